// sprites.cpp: the sprite table, sheet cells, markers and logo (see
// sprites.h; the bullets are drawn in bullet_drawer.cpp).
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

// Markers are drawn displaced from the positions the collision tests use
// (the bullets too, by their own offset: bullet_drawer.cpp).
constexpr double kMarkerOffset = 8.4;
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
    const BulletWorld& bulletWorld = testbed.run.world();
    const double playerAngle = testbed.run.player().angle;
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

void DrawLogo(Testbed& testbed) {
    assert(testbed.sprites[kLogoSprite].flat);
    testbed.sprites[kLogoSprite].flat->Render(kLogoX, kLogoY);
}
