// sprite_sheet.h: the sprite sheet "SpriteSheet.png": its size, the cells the
// test bed's sprite table cuts from it, and the artwork drawn into them.
//
// Ten bullet graphics (24 x 24), the player marker (193 x 193), the heading
// marker (24 x 24) and the direction line (248 x 8). Every graphic keeps the
// outermost texel ring of its cell transparent, so filtered lookups never
// pull in a neighbouring cell. Depends on canvas and shapes.
#pragma once

#include <array>

#include "tools/genassets/canvas.h"

namespace genassets {

struct SheetRect {
  int x, y, width, height;
};

constexpr int kSheetWidth = 256;
constexpr int kSheetHeight = 512;

// Bullet graphic i lies in kBulletCells[i].
constexpr std::array<SheetRect, 10> kBulletCells = {{{48, 0, 24, 24},
                                                     {0, 0, 24, 24},
                                                     {192, 0, 24, 24},
                                                     {120, 0, 24, 24},
                                                     {144, 0, 24, 24},
                                                     {168, 0, 24, 24},
                                                     {24, 0, 24, 24},
                                                     {72, 0, 24, 24},
                                                     {96, 0, 24, 24},
                                                     {24, 24, 24, 24}}};
constexpr SheetRect kPlayerMarkerCell = {63, 71, 193, 193};
constexpr SheetRect kHeadingMarkerCell = {0, 24, 24, 24};
constexpr SheetRect kDirectionLineCell = {0, 264, 248, 8};

Canvas DrawSpriteSheet();

}  // namespace genassets
