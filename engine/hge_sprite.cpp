// hge_sprite.cpp: the 2D sprite's depths and drawing (see hge_sprite.h).
#include "engine/hge_sprite.h"

#include <cmath>

// Places a sprite's rectangle on screen and hands it to the engine. Each draw overwrites the
// corners of the sprite's one quad and submits it, so positions don't persist between draws, while
// depth set by SetZ does. The shared engine pointer must be set before drawing or destroying a
// sprite.
HGE* hgeSprite::hge = nullptr;

hgeSprite::hgeSprite(HTEXTURE tex, float x, float y, float w, float h)
    : hgeSpriteBase(hge, tex, x, y, w, h) {
    SetZ(0.5f);
}

hgeSprite::hgeSprite(const hgeSprite& other) : hgeSpriteBase(hge, other) {}

hgeSprite::~hgeSprite() { hge->Release(); }

void hgeSprite::Render(float x, float y) {
    SetCorners(x - hotX, y - hotY, x + width - hotX, y + height - hotY);
    hge->Gfx_RenderQuad(&quad);
}

// Scales and turns about the hot spot, which lands on (x, y). A 32 x 32 sprite with hot spot (16,
// 16) at scale 2 spans -32 to 32 around it.
void hgeSprite::RenderEx(float x, float y, float rot, float hscale, float vscale) {
    // A vertical scale of 0 means the same as the horizontal one.
    if (vscale == 0) vscale = hscale;
    float tx1 = -hotX * hscale, ty1 = -hotY * vscale;
    float tx2 = (width - hotX) * hscale, ty2 = (height - hotY) * vscale;
    if (rot != 0) {
        float c = std::cos(rot), s = std::sin(rot);
        SetCorners(tx1 * c - ty1 * s + x, tx1 * s + ty1 * c + y,  //
                   tx2 * c - ty1 * s + x, tx2 * s + ty1 * c + y,  //
                   tx2 * c - ty2 * s + x, tx2 * s + ty2 * c + y,  //
                   tx1 * c - ty2 * s + x, tx1 * s + ty2 * c + y);
    } else {
        SetCorners(tx1 + x, ty1 + y, tx2 + x, ty2 + y);
    }
    hge->Gfx_RenderQuad(&quad);
}

void hgeSprite::RenderStretch(float x1, float y1, float x2, float y2) {
    SetCorners(x1, y1, x2, y2);
    hge->Gfx_RenderQuad(&quad);
}

void hgeSprite::Render4V(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                         float y3) {
    SetCorners(x0, y0, x1, y1, x2, y2, x3, y3);
    hge->Gfx_RenderQuad(&quad);
}

void hgeSprite::SetZ(float z, int i) {
    for (hgeVertex& v : Corners(i)) v.z = z;
}
