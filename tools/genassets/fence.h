// fence.h: the fence texture "fence.png", stretched over each 800 x 16 wall
// round the field (top edge of the image at the top of the wall).
//
// Drawn in wall units, so that it looks right at the wall's 50 : 1 shape
// although the image is 32 : 1. Depends on canvas.
#pragma once

#include "tools/genassets/canvas.h"

namespace genassets {

constexpr int kFenceWidth = 2048;
constexpr int kFenceHeight = 64;

Canvas DrawFence();

}  // namespace genassets
