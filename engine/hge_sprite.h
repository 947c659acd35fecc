// hge_sprite.h: hgeSprite, the engine's 2D sprite: a textured rectangle cut
// from a texture, with a hot spot, corner colours and depths, blend mode and
// mirroring, drawn in a 2D scene through Gfx_RenderQuad.
//
// Corners are numbered 0 top left, 1 top right, 2 bottom right, 3 bottom
// left. A new sprite is white, at z 0.5, BLEND_DEFAULT, hot spot (0, 0), not
// mirrored, so Render(x, y) puts its top-left corner at (x, y). The sprite owns
// nothing (the texture is the caller's); each sprite holds one engine
// reference, taken when it is made and dropped when it is destroyed.
//
// The rectangle, texture coordinates, mirroring and colours are the ones it
// shares with the depth sprite (engine/hge_sprite_base.h); depths and drawing
// are its own. Depends on engine/hge.h and engine/hge_sprite_base.h only (the
// engine comes from hgeCreate, so it works with whichever backend is linked).
// It has no bounding-box queries.
#pragma once

#include "engine/hge.h"
#include "engine/hge_sprite_base.h"

class hgeSprite : public hgeSpriteBase {
public:
    // A sprite on the rectangle (x, y, w, h) of tex, in texels; tex may be 0
    // (then texture coordinates are the rectangle's numbers).
    hgeSprite(HTEXTURE tex, float x, float y, float w, float h);
    hgeSprite(const hgeSprite& other);
    hgeSprite& operator=(const hgeSprite& other) = default;
    ~hgeSprite();

    // Hot spot at (x, y).
    void Render(float x, float y);
    // Rotated by rot radians (from +x towards +y, clockwise on the screen)
    // about the hot spot and scaled; vscale 0 means "the same as hscale".
    void RenderEx(float x, float y, float rot, float hscale = 1.0f, float vscale = 0.0f);
    // Stretched over the rectangle (x1, y1) - (x2, y2); the hot spot is unused.
    void RenderStretch(float x1, float y1, float x2, float y2);
    // Corners 0..3 at the four given points.
    void Render4V(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

    // Changes texture, keeping the rectangle in texels.
    void SetTexture(HTEXTURE tex) { ChangeTexture(hge, tex); }
    // Depth of corner i (0..3), or of all four when i is -1; any other i
    // changes nothing.
    void SetZ(float z, int i = -1);

    // The other editing operations and queries are hgeSpriteBase's.
    float GetZ(int i = 0) const { return quad.v[i & 3].z; }

protected:
    // One engine interface shared by every 2D sprite.
    static HGE* hge;
};
