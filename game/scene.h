// scene.h: the fixed geometry of the test scene as ready-made engine quads
// (sky box, fence, the wash and screen quads of the 2D pass) and the 3D pass
// that draws it into the off-screen target.
//
// The quads (skyFaces, fenceQuad, washQuad, screenQuad) are a Testbed's
// (game/testbed.h), drawn with its engine, textures, target and camera;
// game/sprites.h draws the markers and game/bullet_drawer.h the bullets
// inside the pass. Loads nothing; the textures are start-up's.
#pragma once

class Testbed;

// Start-up stage 12: wash quad, screen quad, fence quad, the six sky faces,
// then the fence quad's texture.
void FillSceneTables(Testbed& testbed);
// Before stage 8: T switches the trails on or off (said in the engine log).
void TakeTrailsKey(Testbed& testbed);
// Frame stage 8: the 3D pass into renderTarget (sky, in the field view the
// outline of the field's edge, markers, bullets, fence) through the
// testbed's camera; without trails it clears the target first.
void RenderScene3D(Testbed& testbed);
// Frame stage 9: the screen quad takes the target's texture.
void AttachTargetTexture(Testbed& testbed);
// 2D pass step 3: the wash quad, then the screen quad.
void DrawScreenQuads(Testbed& testbed);
