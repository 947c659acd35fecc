// hge_sprite_base.cpp: the sprites' shared rectangle, texture coordinates,
// mirroring and colours (see hge_sprite_base.h).
#include "engine/hge_sprite_base.h"

#include <utility>

namespace {

// The size of tex in texels, as floats; 1 x 1 without a texture.
void TextureSize(HGE* engine, HTEXTURE tex, float* w, float* h) {
    *w = tex ? static_cast<float>(engine->Texture_GetWidth(tex, false)) : 1.0f;
    *h = tex ? static_cast<float>(engine->Texture_GetHeight(tex, false)) : 1.0f;
}

void SwapTexCoords(hgeVertex& a, hgeVertex& b) {
    std::swap(a.tx, b.tx);
    std::swap(a.ty, b.ty);
}

}  // namespace

hgeSpriteBase::hgeSpriteBase(HGE*& classEngine, HTEXTURE tex, float x, float y, float w, float h)
    : texX(x),
      texY(y),
      width(w),
      height(h),
      hotX(0),
      hotY(0),
      flipX(false),
      flipY(false),
      flipHotSpot(false) {
    classEngine = hgeCreate(HGE_VERSION);
    TextureSize(classEngine, tex, &texWidth, &texHeight);
    quad.tex = tex;
    CutRect(x, y, w, h);
    for (hgeVertex& v : quad.v) v.col = 0xFFFFFFFF;
    quad.blend = BLEND_DEFAULT;
}

hgeSpriteBase::hgeSpriteBase(HGE*& classEngine, const hgeSpriteBase& other) : hgeSpriteBase(other) {
    classEngine = hgeCreate(HGE_VERSION);
}

void hgeSpriteBase::SetTexCoords(float left, float top, float right, float bottom) {
    quad.v[0].tx = left, quad.v[0].ty = top;
    quad.v[1].tx = right, quad.v[1].ty = top;
    quad.v[2].tx = right, quad.v[2].ty = bottom;
    quad.v[3].tx = left, quad.v[3].ty = bottom;
}

void hgeSpriteBase::CutRect(float x, float y, float w, float h) {
    SetTexCoords(x / texWidth, y / texHeight, (x + w) / texWidth, (y + h) / texHeight);
}

void hgeSpriteBase::SetCorners(float x1, float y1, float x2, float y2) {
    SetCorners(x1, y1, x2, y1, x2, y2, x1, y2);
}

void hgeSpriteBase::SetCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                               float y3) {
    quad.v[0].x = x0, quad.v[0].y = y0;
    quad.v[1].x = x1, quad.v[1].y = y1;
    quad.v[2].x = x2, quad.v[2].y = y2;
    quad.v[3].x = x3, quad.v[3].y = y3;
}

void hgeSpriteBase::SetFlip(bool bX, bool bY, bool bHotSpot) {
    // The hot spot moves with the mirroring in force before this call: undone
    // under the old flipHotSpot, redone under the new one. So it moves only
    // when flipHotSpot changes while that axis is mirrored.
    if (flipHotSpot && flipX) hotX = width - hotX;
    if (flipHotSpot && flipY) hotY = height - hotY;
    flipHotSpot = bHotSpot;
    if (flipHotSpot && flipX) hotX = width - hotX;
    if (flipHotSpot && flipY) hotY = height - hotY;

    if (bX != flipX) {
        SwapTexCoords(quad.v[0], quad.v[1]);
        SwapTexCoords(quad.v[3], quad.v[2]);
        flipX = !flipX;
    }
    if (bY != flipY) {
        SwapTexCoords(quad.v[0], quad.v[3]);
        SwapTexCoords(quad.v[1], quad.v[2]);
        flipY = !flipY;
    }
}

void hgeSpriteBase::ChangeTexture(HGE* engine, HTEXTURE tex) {
    quad.tex = tex;
    float tw, th;
    TextureSize(engine, tex, &tw, &th);
    if (tw == texWidth && th == texHeight) return;

    // Corners 0 and 2 carry the rectangle and its mirroring; rescale them.
    float a = quad.v[0].tx * texWidth, b = quad.v[0].ty * texHeight;
    float c = quad.v[2].tx * texWidth, d = quad.v[2].ty * texHeight;
    texWidth = tw;
    texHeight = th;
    SetTexCoords(a / tw, b / th, c / tw, d / th);
}

void hgeSpriteBase::SetTextureRect(float x, float y, float w, float h, bool adjSize) {
    texX = x;
    texY = y;
    if (adjSize) {
        width = w;
        height = h;
    }
    CutRect(texX, texY, w, h);

    // Mirror the fresh coordinates again; the hot spot keeps its value.
    bool bX = flipX, bY = flipY, bHotSpot = flipHotSpot;
    flipX = flipY = false;
    SetFlip(bX, bY, bHotSpot);
}

std::span<hgeVertex> hgeSpriteBase::Corners(int i) {
    if (i == -1) return quad.v;
    if (i >= 0 && i < 4) return {&quad.v[i], 1};
    return {};
}

void hgeSpriteBase::SetColor(DWORD col, int i) {
    for (hgeVertex& v : Corners(i)) v.col = col;
}
