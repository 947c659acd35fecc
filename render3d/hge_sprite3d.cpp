// hge_sprite3d.cpp: the depth sprite (see hge_sprite3d.h).
#include "render3d/hge_sprite3d.h"

#include <cmath>
#include <utility>

HGE* hgeSprite3D::hge = nullptr;

hgeSprite3D::hgeSprite3D(HTEXTURE tex, float x, float y, float w, float h)
    : texX(x), texY(y), width(w), height(h), hotX(0), hotY(0), flipX(false),
      flipY(false), flipHotSpot(false) {
    hge = hgeCreate(HGE_VERSION);
    if (tex) {
        texWidth = static_cast<float>(hge->Texture_GetWidth(tex, false));
        texHeight = static_cast<float>(hge->Texture_GetHeight(tex, false));
    } else {
        texWidth = 1.0f;
        texHeight = 1.0f;
    }
    quad.tex = tex;
    SetTexCoords(x, y, w, h);
    for (hgeVertex& v : quad.v) v.col = 0xFFFFFFFF;
    quad.blend = BLEND_DEFAULT;
}

hgeSprite3D::hgeSprite3D(const hgeSprite3D& other)
    : quad(other.quad), texX(other.texX), texY(other.texY), width(other.width),
      height(other.height), texWidth(other.texWidth),
      texHeight(other.texHeight), hotX(other.hotX), hotY(other.hotY),
      flipX(other.flipX), flipY(other.flipY), flipHotSpot(other.flipHotSpot) {
    hge = hgeCreate(HGE_VERSION);
}

void hgeSprite3D::SetTexCoords(float x, float y, float w, float h) {
    float left = x / texWidth, top = y / texHeight;
    float right = (x + w) / texWidth, bottom = (y + h) / texHeight;
    quad.v[0].tx = left;
    quad.v[0].ty = top;
    quad.v[1].tx = right;
    quad.v[1].ty = top;
    quad.v[2].tx = right;
    quad.v[2].ty = bottom;
    quad.v[3].tx = left;
    quad.v[3].ty = bottom;
}

void hgeSprite3D::SetCorners(float x1, float y1, float x2, float y2, float x3,
                             float y3, float x4, float y4, float z) {
    quad.v[0].x = x1;
    quad.v[0].y = y1;
    quad.v[1].x = x2;
    quad.v[1].y = y2;
    quad.v[2].x = x3;
    quad.v[2].y = y3;
    quad.v[3].x = x4;
    quad.v[3].y = y4;
    for (hgeVertex& v : quad.v) v.z = z;
}

void hgeSprite3D::Render(float x, float y, float z) {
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

static void SwapTexCoords(hgeVertex& a, hgeVertex& b) {
    std::swap(a.tx, b.tx);
    std::swap(a.ty, b.ty);
}

void hgeSprite3D::SetFlip(bool bX, bool bY, bool bHotSpot) {
    // The hot spot moves with the mirroring in force before this call: undone
    // under the old flipHotSpot, redone under the new one.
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

void hgeSprite3D::SetTexture(HTEXTURE tex) {
    quad.tex = tex;
    float tw = 1.0f, th = 1.0f;
    if (tex) {
        tw = static_cast<float>(hge->Texture_GetWidth(tex, false));
        th = static_cast<float>(hge->Texture_GetHeight(tex, false));
    }
    if (tw == texWidth && th == texHeight) return;

    // Corners 0 and 2 carry the rectangle and its mirroring; rescale them.
    float a = quad.v[0].tx * texWidth, b = quad.v[0].ty * texHeight;
    float c = quad.v[2].tx * texWidth, d = quad.v[2].ty * texHeight;
    texWidth = tw;
    texHeight = th;
    quad.v[0].tx = a / tw;
    quad.v[0].ty = b / th;
    quad.v[1].tx = c / tw;
    quad.v[1].ty = b / th;
    quad.v[2].tx = c / tw;
    quad.v[2].ty = d / th;
    quad.v[3].tx = a / tw;
    quad.v[3].ty = d / th;
}

void hgeSprite3D::SetTextureRect(float x, float y, float w, float h,
                                 bool adjSize) {
    texX = x;
    texY = y;
    if (adjSize) {
        width = w;
        height = h;
    }
    SetTexCoords(texX, texY, w, h);

    // Mirror the fresh coordinates again; the hot spot keeps its value.
    bool bX = flipX, bY = flipY, bHotSpot = flipHotSpot;
    flipX = flipY = false;
    SetFlip(bX, bY, bHotSpot);
}

void hgeSprite3D::SetColor(DWORD col, int i) {
    if (i == -1) {
        for (hgeVertex& v : quad.v) v.col = col;
    } else if (i >= 0 && i < 4) {
        quad.v[i].col = col;
    }
}
