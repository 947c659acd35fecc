// scene.h: the fixed geometry of the test scene as ready-made engine quads
// (sky box, fence, the wash and screen quads of the 2D pass) and the 3D pass
// that draws it into the off-screen target.
//
// Depends on engine/hge.h, game/testbed.h (engine, textures, target, camera)
// and game/sprites.h (markers and bullets drawn inside the pass). Loads
// nothing; the textures are start-up's.
#pragma once

#include "engine/hge.h"

// Face i textured with skyTextures[i]: up, down, left, right, front, back.
extern hgeQuad skyFaces[6];
// One quad reused for the four fence walls; its corners are rewritten per wall.
extern hgeQuad fenceQuad;
// Untextured, additive, a little larger than the window on every side.
extern hgeQuad washQuad;
// The 800 x 600 window quad that shows the render target's texture.
extern hgeQuad screenQuad;

// Start-up stage 12: wash quad, screen quad, fence quad, the six sky faces,
// then the fence quad's texture.
void FillSceneTables();
// Frame stage 8: the 3D pass into renderTarget (sky, markers, bullets, fence).
void RenderScene3D();
// Frame stage 9: the screen quad takes the target's texture.
void AttachTargetTexture();
// 2D pass step 3: the wash quad, then the screen quad.
void DrawScreenQuads();
