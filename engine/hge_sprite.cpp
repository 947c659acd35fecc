// hge_sprite.cpp: the 2D sprite (see hge_sprite.h).
#include "engine/hge_sprite.h"

#include <cmath>
#include <utility>

HGE* hgeSprite::hge = nullptr;

hgeSprite::hgeSprite(HTEXTURE tex, float x, float y, float w, float h) {
    hge = hgeCreate(HGE_VERSION);
    texX = x;
    texY = y;
    width = w;
    height = h;
    texWidth = tex ? static_cast<float>(hge->Texture_GetWidth(tex, false)) : 1.0f;
    texHeight = tex ? static_cast<float>(hge->Texture_GetHeight(tex, false)) : 1.0f;
    hotX = hotY = 0;
    flipX = flipY = flipHotSpot = false;
    quad.tex = tex;
    SetTexCoords(x / texWidth, y / texHeight, (x + w) / texWidth, (y + h) / texHeight);
    for (hgeVertex& v : quad.v) {
        v.col = 0xFFFFFFFF;
        v.z = 0.5f;
        v.x = v.y = 0;
    }
    quad.blend = BLEND_DEFAULT;
}

hgeSprite::hgeSprite(const hgeSprite& other)
    : quad(other.quad),
      texX(other.texX),
      texY(other.texY),
      width(other.width),
      height(other.height),
      texWidth(other.texWidth),
      texHeight(other.texHeight),
      hotX(other.hotX),
      hotY(other.hotY),
      flipX(other.flipX),
      flipY(other.flipY),
      flipHotSpot(other.flipHotSpot) {
    hge = hgeCreate(HGE_VERSION);
}

hgeSprite::~hgeSprite() { hge->Release(); }

void hgeSprite::SetTexCoords(float left, float top, float right, float bottom) {
    quad.v[0].tx = left, quad.v[0].ty = top;
    quad.v[1].tx = right, quad.v[1].ty = top;
    quad.v[2].tx = right, quad.v[2].ty = bottom;
    quad.v[3].tx = left, quad.v[3].ty = bottom;
}

void hgeSprite::SetCorners(float x1, float y1, float x2, float y2) {
    quad.v[0].x = x1, quad.v[0].y = y1;
    quad.v[1].x = x2, quad.v[1].y = y1;
    quad.v[2].x = x2, quad.v[2].y = y2;
    quad.v[3].x = x1, quad.v[3].y = y2;
}

void hgeSprite::Render(float x, float y) {
    SetCorners(x - hotX, y - hotY, x + width - hotX, y + height - hotY);
    hge->Gfx_RenderQuad(&quad);
}

void hgeSprite::RenderEx(float x, float y, float rot, float hscale, float vscale) {
    if (vscale == 0) vscale = hscale;
    float tx1 = -hotX * hscale, ty1 = -hotY * vscale;
    float tx2 = (width - hotX) * hscale, ty2 = (height - hotY) * vscale;
    if (rot != 0) {
        float c = std::cos(rot), s = std::sin(rot);
        quad.v[0].x = tx1 * c - ty1 * s + x, quad.v[0].y = tx1 * s + ty1 * c + y;
        quad.v[1].x = tx2 * c - ty1 * s + x, quad.v[1].y = tx2 * s + ty1 * c + y;
        quad.v[2].x = tx2 * c - ty2 * s + x, quad.v[2].y = tx2 * s + ty2 * c + y;
        quad.v[3].x = tx1 * c - ty2 * s + x, quad.v[3].y = tx1 * s + ty2 * c + y;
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
    quad.v[0].x = x0, quad.v[0].y = y0;
    quad.v[1].x = x1, quad.v[1].y = y1;
    quad.v[2].x = x2, quad.v[2].y = y2;
    quad.v[3].x = x3, quad.v[3].y = y3;
    hge->Gfx_RenderQuad(&quad);
}

void hgeSprite::SetFlip(bool bX, bool bY, bool bHotSpot) {
    // The hot spot moves only when flipHotSpot changes while that axis is
    // mirrored: undo the old following, then apply the new one.
    if (flipHotSpot && flipX) hotX = width - hotX;
    if (flipHotSpot && flipY) hotY = height - hotY;
    flipHotSpot = bHotSpot;
    if (flipHotSpot && flipX) hotX = width - hotX;
    if (flipHotSpot && flipY) hotY = height - hotY;
    auto swapTex = [this](int a, int b) {
        std::swap(quad.v[a].tx, quad.v[b].tx);
        std::swap(quad.v[a].ty, quad.v[b].ty);
    };
    if (bX != flipX) {
        swapTex(0, 1);
        swapTex(3, 2);
        flipX = !flipX;
    }
    if (bY != flipY) {
        swapTex(0, 3);
        swapTex(1, 2);
        flipY = !flipY;
    }
}

void hgeSprite::SetTexture(HTEXTURE tex) {
    quad.tex = tex;
    float tw = tex ? static_cast<float>(hge->Texture_GetWidth(tex, false)) : 1.0f;
    float th = tex ? static_cast<float>(hge->Texture_GetHeight(tex, false)) : 1.0f;
    if (tw == texWidth && th == texHeight) return;
    // Corners 0 and 2 carry the mirroring; keep their texel positions.
    float a = quad.v[0].tx * texWidth, b = quad.v[0].ty * texHeight;
    float c = quad.v[2].tx * texWidth, d = quad.v[2].ty * texHeight;
    texWidth = tw;
    texHeight = th;
    quad.v[0].tx = a / tw, quad.v[0].ty = b / th;
    quad.v[1].tx = c / tw, quad.v[1].ty = b / th;
    quad.v[2].tx = c / tw, quad.v[2].ty = d / th;
    quad.v[3].tx = a / tw, quad.v[3].ty = d / th;
}

void hgeSprite::SetTextureRect(float x, float y, float w, float h, bool adjSize) {
    texX = x;
    texY = y;
    if (adjSize) {
        width = w;
        height = h;
    }
    SetTexCoords(texX / texWidth, texY / texHeight, (texX + w) / texWidth, (texY + h) / texHeight);
    bool bX = flipX, bY = flipY, bHot = flipHotSpot;
    flipX = flipY = false;
    SetFlip(bX, bY, bHot);
}

void hgeSprite::SetColor(DWORD col, int i) {
    if (i == -1)
        for (hgeVertex& v : quad.v) v.col = col;
    else if (i >= 0 && i < 4)
        quad.v[i].col = col;
}

void hgeSprite::SetZ(float z, int i) {
    if (i == -1)
        for (hgeVertex& v : quad.v) v.z = z;
    else if (i >= 0 && i < 4)
        quad.v[i].z = z;
}
