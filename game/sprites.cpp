// sprites.cpp: the sprite table, sheet cells, markers, bullets and logo (see
// sprites.h).
#include "game/sprites.h"

#include <cassert>
#include <cmath>

#include "engine/hge_sprite.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"

namespace {

// Bullet graphics: 24 x 24 cells of the sheet's top rows, in graphic order.
constexpr double kCellSize = 24;
constexpr double kCellOrigins[kBulletGraphicCount][2] = {
    {48, 0}, {0, 0}, {192, 0}, {120, 0}, {144, 0},
    {168, 0}, {24, 0}, {72, 0}, {96, 0}, {24, 24},
};

// Markers and bullets are drawn displaced from the positions the collision
// tests use.
constexpr double kMarkerOffset = 8.4;
constexpr double kBulletOffset = 7.2;
constexpr float kBulletScale = 0.6f;
constexpr float kPlayerMarkerDepth = -5;
constexpr double kSpinStep = 0.004;
constexpr float kLogoX = 533, kLogoY = 540;

struct MarkerSpec {
    int entry;
    float x, y, w, h;
    float hotX, hotY;
    DWORD color;
};

// The direction line's hot spot is the right end of its 248 x 8 cell, so the
// line reaches forward from the point where it is drawn.
constexpr MarkerSpec kMarkers[] = {
    {kPlayerMarker, 63, 71, 193, 193, 96.5f, 96.5f, 0xC0FF0000},
    {kHeadingMarker, 0, 24, 24, 24, 12, 12, 0xC0FFFFFF},
    {kDirectionLine, 0, 264, 248, 8, 248, 4, 0xC0FF9999},
};

}  // namespace

SheetCell GetSheetCell(int32_t group, uint32_t index) {
    if (group != 0 || index >= kBulletGraphicCount) return SheetCell{};
    return SheetCell{kCellOrigins[index][0], kCellOrigins[index][1], kCellSize,
                     kCellSize};
}

hgeSprite3D* DepthSprite(const Testbed& testbed, int32_t index) {
    if (index < 0 || index >= kSpriteCount) return nullptr;
    return testbed.sprites[index].depth;
}

void BuildBulletSprites(Testbed& testbed) {
    for (uint32_t i = 0; i < kBulletGraphicCount; i++) {
        const SheetCell cell = GetSheetCell(0, i);
        auto* s = new hgeSprite3D(testbed.sheetTexture, static_cast<float>(cell.x),
                                  static_cast<float>(cell.y), static_cast<float>(cell.width),
                                  static_cast<float>(cell.height));
        s->SetHotSpot(12, 12);
        s->SetBlendMode(BLEND_DEFAULT);
        testbed.sprites[i].depth = s;
    }
}

void BuildLogoSprite(Testbed& testbed) {
    // Hot spot, colour and blend mode stay at the constructor's defaults.
    testbed.sprites[kLogoSprite].flat = new hgeSprite(testbed.logoTexture, 0, 0, 267, 60);
}

void BuildMarkerSprites(Testbed& testbed) {
    for (const MarkerSpec& m : kMarkers) {
        auto* s = new hgeSprite3D(testbed.sheetTexture, m.x, m.y, m.w, m.h);
        s->SetHotSpot(m.hotX, m.hotY);
        s->SetColor(m.color, -1);
        s->SetBlendMode(BLEND_DEFAULT);
        testbed.sprites[m.entry].depth = s;
    }
}

void DrawMarkers(Testbed& testbed) {
    const SpriteEntry(&sprites)[kSpriteCount] = testbed.sprites;
    const BulletWorld& bulletWorld = testbed.bulletWorld;
    const double playerAngle = testbed.playerAngle;
    const float headingMarkerDistance = testbed.headingMarkerDistance;
    double& spinAngle = testbed.spinAngle;
    assert(sprites[kPlayerMarker].depth && sprites[kHeadingMarker].depth &&
           sprites[kDirectionLine].depth);
    const double x = bulletWorld.playerPos.x + kMarkerOffset;
    const double y = bulletWorld.playerPos.y + kMarkerOffset;

    sprites[kPlayerMarker].depth->RenderEx(
        static_cast<float>(x), static_cast<float>(y), kPlayerMarkerDepth,
        static_cast<float>(spinAngle), 1, 0);

    const double headingX =
        bulletWorld.playerPos.x - std::cos(playerAngle) * headingMarkerDistance + kMarkerOffset;
    const double headingY =
        bulletWorld.playerPos.y - std::sin(playerAngle) * headingMarkerDistance + kMarkerOffset;
    sprites[kHeadingMarker].depth->RenderEx(
        static_cast<float>(headingX), static_cast<float>(headingY), 0,
        static_cast<float>(spinAngle * -2), 1, 0);

    sprites[kDirectionLine].depth->RenderEx(
        static_cast<float>(x), static_cast<float>(y), 0,
        static_cast<float>(playerAngle), 1, 0);

    spinAngle += kSpinStep;
}

void SpinMarkers(Testbed& testbed) { testbed.spinAngle += kSpinStep; }

// The bullets go into the batch in bulk: one reservation for as many as fit,
// each written in place as RenderEx(x + 7.2, y + 7.2, 0, 0, 0.6) would queue
// it, with the bullet's colour on its corners: as a shape instance (a record
// the engine expands into that quad) when the engine takes them, else as the
// quad itself. A sprite's colour is set once at the end, to the last
// bullet's drawn with it, which is the colour the per-bullet SetColor would
// have left.
void DrawBullets(Testbed& testbed) {
    HGE* hge = testbed.hge;
    const BulletWorld& bulletWorld = testbed.bulletWorld;
    struct Look {
        hgeSprite3D* sprite;
        HTEXTURE tex;
        int blend;
        DWORD lastColor;
        bool drawn;
    };
    Look looks[kSpriteCount];
    hgeQuadShape shapes[kSpriteCount] = {};  // by sprite index
    for (int32_t i = 0; i < kSpriteCount; i++) {
        Look& l = looks[i];
        l.sprite = DepthSprite(testbed, i);
        l.drawn = false;
        if (!l.sprite) continue;
        const hgeQuad& q = l.sprite->GetQuad();
        l.tex = q.tex;
        l.blend = q.blend;
        const hgeSprite3D::Extent e = l.sprite->ScaledExtent(kBulletScale);
        hgeQuadShape& s = shapes[i];
        s.x1 = e.x1, s.y1 = e.y1, s.x2 = e.x2, s.y2 = e.y2;
        for (int c = 0; c < 4; c++) {
            s.tx[c] = q.v[c].tx;
            s.ty[c] = q.v[c].ty;
        }
    }

    // The reservation: instances[0 .. room) or quads[0 .. 4 * room).
    hgeShapeInstance* instances = nullptr;
    hgeVertex* quads = nullptr;
    bool useShapes = true;
    int room = 0, written = 0;
    HTEXTURE tex = 0;
    int blend = 0;
    bool noScene = false;
    auto commit = [&] {
        if (instances) hge->Gfx_CommitShapes3D(written);
        if (quads) hge->Gfx_CommitQuads3D(written);
        instances = nullptr;
        quads = nullptr;
    };
    bulletWorld.ForEachActive([&](int32_t, const Bullet& b) {
        // The script may set any spriteIndex. One that names no depth sprite
        // (13, the 2D logo; a negative index; 14 and above, beyond the table)
        // is skipped: the bullet is not drawn and no sprite is touched.
        if (static_cast<uint32_t>(b.spriteIndex) >= kSpriteCount) return;
        Look& l = looks[b.spriteIndex];
        if (!l.sprite) return;
        l.lastColor = b.color;
        l.drawn = true;
        if (noScene) return;
        if (written == room || l.tex != tex || l.blend != blend) {
            commit();
            written = 0;
            tex = l.tex;
            blend = l.blend;
            const int want = bulletWorld.bulletPoolTop;
            if (useShapes)
                instances =
                    hge->Gfx_ReserveShapes3D(l.tex, l.blend, shapes, kSpriteCount, want, &room);
            if (!instances) {
                useShapes = false;
                quads = hge->Gfx_ReserveQuads3D(l.tex, l.blend, want, &room);
            }
            if (!instances && !quads) {
                noScene = true;
                return;
            }
        }
        const hgeShapeInstance r{static_cast<float>(b.x + kBulletOffset),
                                 static_cast<float>(b.y + kBulletOffset), b.color,
                                 static_cast<uint32_t>(b.spriteIndex)};
        if (instances)
            instances[written++] = r;
        else
            hgeShapeQuad(shapes[b.spriteIndex], r, quads + 4 * written++);
    });
    commit();
    for (Look& l : looks)
        if (l.drawn) l.sprite->SetColor(l.lastColor, -1);
}

void DrawLogo(Testbed& testbed) {
    assert(testbed.sprites[kLogoSprite].flat);
    testbed.sprites[kLogoSprite].flat->Render(kLogoX, kLogoY);
}
