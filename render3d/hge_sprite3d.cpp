// hge_sprite3d.cpp: the depth sprite's drawing (see hge_sprite3d.h).
#include "render3d/hge_sprite3d.h"

#include <cmath>

// Draws a textured quad at one depth, the same z on all four vertices. Render and RenderEx compute
// the corners, pass them through SetCorners into quad and submit it. The shared hge pointer starts
// null and both draws go through it, so it must be set first.
HGE* hgeSprite3D::hge = nullptr;

hgeSprite3D::hgeSprite3D(HTEXTURE tex, float x, float y, float w, float h)
    : hgeSpriteBase(hge, tex, x, y, w, h) {}

hgeSprite3D::hgeSprite3D(const hgeSprite3D& other) : hgeSpriteBase(hge, other) {}

void hgeSprite3D::SetCorners(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4, float z) {
    hgeSpriteBase::SetCorners(x1, y1, x2, y2, x3, y3, x4, y4);
    for (hgeVertex& v : quad.v) v.z = z;
}

void hgeSprite3D::Render(float x, float y, float z) {
    // The hot spot lands on (x, y): with x 100, hotX 8 and width 32, the quad spans 92 to 124.
    float x1 = x - hotX, y1 = y - hotY;
    float x2 = x + width - hotX, y2 = y + height - hotY;
    SetCorners(x1, y1, x2, y1, x2, y2, x1, y2, z);
    hge->Gfx_RenderQuad3D(&quad);
}

void hgeSprite3D::RenderEx(float x, float y, float z, float rot, float hscale,
                           float vscale) {
    const Extent e = ScaledExtent(hscale, vscale);
    const float tx1 = e.x1, ty1 = e.y1, tx2 = e.x2, ty2 = e.y2;
    if (rot != 0) {
        // Corners turn about the origin before x and y are added, so the sprite pivots on its draw
        // position.
        float c = std::cos(rot), s = std::sin(rot);
        SetCorners(tx1 * c - ty1 * s + x, tx1 * s + ty1 * c + y,
                   tx2 * c - ty1 * s + x, tx2 * s + ty1 * c + y,
                   tx2 * c - ty2 * s + x, tx2 * s + ty2 * c + y,
                   tx1 * c - ty2 * s + x, tx1 * s + ty2 * c + y, z);
    } else {
        SetCorners(tx1 + x, ty1 + y, tx2 + x, ty1 + y, tx2 + x, ty2 + y,
                   tx1 + x, ty2 + y, z);
    }
    hge->Gfx_RenderQuad3D(&quad);
}
