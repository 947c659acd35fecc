// hge_sprite3d.h: hgeSprite3D, a textured rectangle cut from a texture that is
// drawn lying flat in a 3D scene, in the plane z = depth, with its x and y axes
// along world x and y (it does not turn towards the camera).
//
// It has the fields and the construction and editing operations of the 2D
// sprite (hot spot, corner colours, blend mode, mirroring), shared with it in
// engine/hge_sprite_base.h; its two drawing operations take a depth after x
// and y, write it into all four corners and queue the quad with
// Gfx_RenderQuad3D. Depends on engine/hge.h and engine/hge_sprite_base.h.
//
// It does not stretch, draw by four free corners, keep a z of its own or
// answer bounding-box queries, and it owns nothing: the texture is the
// caller's. Every sprite takes one engine reference that is never released.
#pragma once

#include "engine/hge.h"
#include "engine/hge_sprite_base.h"

class hgeSprite3D : public hgeSpriteBase {
public:
    // A sprite on the rectangle (x, y, w, h) of tex, in texels; tex may be 0
    // (then texture coordinates are the rectangle's numbers). White corners,
    // BLEND_DEFAULT, hot spot (0, 0), no mirroring.
    hgeSprite3D(HTEXTURE tex, float x, float y, float w, float h);
    hgeSprite3D(const hgeSprite3D& other);
    hgeSprite3D& operator=(const hgeSprite3D& other) = default;

    // Hot spot at (x, y), depth z.
    void Render(float x, float y, float z);
    // Rotated by rot radians (from +x towards +y) about the hot spot and
    // scaled; vscale 0 means "the same as hscale".
    void RenderEx(float x, float y, float z, float rot, float hscale = 1.0f, float vscale = 0.0f);

    // The unrotated corners of RenderEx with these scales, relative to its
    // (x, y): corner 0 at (x1, y1), 2 at (x2, y2). For callers that write
    // the quad into the batch themselves (Gfx_ReserveQuads3D): corner + x
    // in single precision is exactly what RenderEx queues.
    struct Extent {
        float x1, y1, x2, y2;
    };
    Extent ScaledExtent(float hscale, float vscale = 0.0f) const {
        if (vscale == 0) vscale = hscale;
        return Extent{-hotX * hscale, -hotY * vscale, (width - hotX) * hscale,
                      (height - hotY) * vscale};
    }

    // Changes texture, keeping the rectangle in texels.
    void SetTexture(HTEXTURE tex) { ChangeTexture(hge, tex); }
    // The other editing operations and queries are hgeSpriteBase's; this
    // sprite also tells its texture's size (1 x 1 without a texture).
    using hgeSpriteBase::GetTextureSize;

protected:
    // One engine interface shared by every depth sprite (apart from the one
    // the 2D sprite class keeps).
    static HGE* hge;

private:
    void SetCorners(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    float z);
};
