// logo.h: the logo "fucker.png", 267 x 60, shown in the window's bottom-right
// corner over the scene: an emblem and the words "VANTORRA" / "FRAMEWORK
// TESTBED", on a transparent ground with a soft dark shadow for contrast.
//
// Letters come from the FreeFont faces (FreeSansBold, FreeSans) rendered with
// FreeType. Depends on canvas, shapes and FreeType.
#pragma once

#include <optional>
#include <string>

#include "tools/genassets/canvas.h"

namespace genassets {

constexpr int kLogoWidth = 267;
constexpr int kLogoHeight = 60;

// fontDir holds FreeSansBold.ttf and FreeSans.ttf; nothing when a face
// cannot be loaded (the reason goes to standard error).
std::optional<Canvas> DrawLogo(const std::string& fontDir);

}  // namespace genassets
