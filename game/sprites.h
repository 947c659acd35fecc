// sprites.h: the sprite table (ten bullet graphics, three player markers and
// the logo), the sprite-sheet cells of the bullet graphics, and the drawing of
// the markers in the 3D pass and of the logo in the 2D pass. The bullets are
// drawn with the table's depth sprites by game/bullet_drawer.h.
//
// Depends on render3d/hge_sprite3d.h (entries 0-12) and engine/hge_sprite.h
// (the logo, entry 13). The table (sprites, spinAngle) is a Testbed's
// (game/testbed.h), drawn with its textures, player, camera and bullet world;
// the sprites are built once at start-up and deleted with the Testbed.
#pragma once

#include <cstdint>

#include "engine/hge.h"

class hgeSprite;
class hgeSprite3D;

// A rectangle on the sprite sheet, in texels.
struct SheetCell {
    double x = 0, y = 0, width = 0, height = 0;
};

// The rectangle of bullet graphic `index` of `group`; only group 0 has cells
// (indexes 0-9), anything else is the zero rectangle.
SheetCell GetSheetCell(int32_t group, uint32_t index);

// One entry of the sprite table. Entries 0-12 hold a depth sprite, entry 13 a
// 2D sprite; the other pointer stays null, so a depth-sprite lookup can never
// land on the logo.
struct SpriteEntry {
    hgeSprite3D* depth = nullptr;
    hgeSprite* flat = nullptr;
};

constexpr int kSpriteCount = 14;
constexpr int kBulletGraphicCount = 10;  // entries 0-9
constexpr int kPlayerMarker = 10;
constexpr int kHeadingMarker = 11;
constexpr int kDirectionLine = 12;
constexpr int kLogoSprite = 13;

class Testbed;

// The depth sprite entry `index` of the testbed's sprites holds, or null when
// it names none (13, a negative index, 14 and above, or an entry not built
// yet).
hgeSprite3D* DepthSprite(const Testbed& testbed, int32_t index);

// Start-up stage 6: entries 0-9 from the sheet cells of group 0.
void BuildBulletSprites(Testbed& testbed);
// Start-up stage 8: entry 13, the 267 x 60 logo.
void BuildLogoSprite(Testbed& testbed);
// Start-up stage 9: entries 10, 11, 12.
void BuildMarkerSprites(Testbed& testbed);

// 3D pass step 3: player marker, heading marker, direction line; then the
// spin advances.
void DrawMarkers(Testbed& testbed);
// The markers' turn of a frame that is not drawn (running ahead to
// --capture-from), so that the drawn frames after it turn as in a run drawn
// all along.
void SpinMarkers(Testbed& testbed);
// 2D pass step 5: the logo in the window's bottom-right corner.
void DrawLogo(Testbed& testbed);
