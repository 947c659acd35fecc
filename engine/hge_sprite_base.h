// hge_sprite_base.h: hgeSpriteBase, what the 2D sprite (hgeSprite) and the
// depth sprite (hgeSprite3D) have in common: the quad, the rectangle cut from
// the texture (in texels), the texture's size, the hot spot and the mirroring,
// with the operations that edit and read them. Drawing is left to each sprite.
//
// Corners are numbered 0 top left, 1 top right, 2 bottom right, 3 bottom left.
// A new sprite has white corners, BLEND_DEFAULT, hot spot (0, 0) and no
// mirroring; every other vertex field is 0.
//
// The base has no engine pointer of its own: each sprite class keeps its own
// class-wide one and hands it in where the engine is needed (construction and
// SetTexture). It cannot be made, copied or destroyed on its own, only as
// part of a sprite. Depends on engine/hge.h.
#pragma once

#include <span>

#include "engine/hge.h"

class hgeSpriteBase {
public:
    // Changes the rectangle; adjSize also changes the drawn size. The new
    // coordinates use w and h either way, and keep the mirroring.
    void SetTextureRect(float x, float y, float w, float h, bool adjSize = true);
    // Colour of corner i (0..3), or of all four when i is -1; any other i
    // changes nothing.
    void SetColor(DWORD col, int i = -1);
    void SetBlendMode(int blend) { quad.blend = blend; }
    void SetHotSpot(float x, float y) {
        hotX = x;
        hotY = y;
    }
    // Mirrors the texture on either axis; bHotSpot makes the hot spot follow
    // the mirroring.
    void SetFlip(bool bX, bool bY, bool bHotSpot = false);

    // ---- queries ----
    const hgeQuad& GetQuad() const { return quad; }
    HTEXTURE GetTexture() const { return quad.tex; }
    int GetBlendMode() const { return quad.blend; }
    DWORD GetColor(int i = 0) const { return quad.v[i & 3].col; }
    void GetTextureRect(float* x, float* y, float* w, float* h) const {
        *x = texX;
        *y = texY;
        *w = width;
        *h = height;
    }
    void GetHotSpot(float* x, float* y) const {
        *x = hotX;
        *y = hotY;
    }
    void GetFlip(bool* bX, bool* bY, bool* bHotSpot) const {
        *bX = flipX;
        *bY = flipY;
        *bHotSpot = flipHotSpot;
    }
    float GetWidth() const { return width; }
    float GetHeight() const { return height; }

protected:
    // Takes an engine reference into classEngine (the sprite class's own
    // pointer), then cuts the rectangle (x, y, w, h), in texels, from tex;
    // tex may be 0 (then texture coordinates are the rectangle's numbers).
    hgeSpriteBase(HGE*& classEngine, HTEXTURE tex, float x, float y, float w, float h);
    // Copies every field of other, then takes an engine reference into
    // classEngine.
    hgeSpriteBase(HGE*& classEngine, const hgeSpriteBase& other);
    hgeSpriteBase(const hgeSpriteBase& other) = default;
    hgeSpriteBase& operator=(const hgeSpriteBase& other) = default;
    ~hgeSpriteBase() = default;

    // The texture's size in texels, 1 x 1 without a texture (the depth sprite
    // offers it).
    void GetTextureSize(float* w, float* h) const {
        *w = texWidth;
        *h = texHeight;
    }
    // Changes texture through engine, keeping the rectangle in texels.
    void ChangeTexture(HGE* engine, HTEXTURE tex);

    // Texture coordinates of the four corners, in texture units.
    void SetTexCoords(float left, float top, float right, float bottom);
    // The corners corner index i names: all four for -1, corner i for 0..3,
    // none for any other i.
    std::span<hgeVertex> Corners(int i);
    // Positions of the four corners of the axis-aligned rectangle (x1, y1) -
    // (x2, y2), corner 0 at (x1, y1), 2 at (x2, y2).
    void SetCorners(float x1, float y1, float x2, float y2);
    // Positions of corners 0..3 at four free points.
    void SetCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

    hgeQuad quad{};
    float texX, texY;           // rectangle's top-left corner in the texture, texels
    float width, height;        // rectangle's size, texels (drawn size at scale 1)
    float texWidth, texHeight;  // texture's size; 1 without a texture
    float hotX, hotY;           // hot spot from the rectangle's top-left corner
    bool flipX, flipY, flipHotSpot;

private:
    // Texture coordinates of the rectangle (x, y, w, h), in texels, on the
    // current texture size, before mirroring.
    void CutRect(float x, float y, float w, float h);
};
