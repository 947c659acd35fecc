// overlay.h: the statistics overlay: eight lines in the window's top-left
// corner (banner, frame rate, bullet count, the script's instructions per
// second, camera, player, collision counts).
//
// Start-up stage 5 loads its font, frame stage 3 gathers the instruction
// rate, step 4 of the 2D pass draws the lines. Depends on the glyph font
// (text/hgeft.h), the engine global `hge`, the bullet pool's counters, the
// interpreter's instruction counter, the camera and the player. Changes none
// of them.
#pragma once

#include <cstdint>
#include <string>

#include "text/hgeft.h"

// The overlay's font: "FreeMono.ttf" at size 20, loaded at start-up.
extern GlyphFont hudFont;

// The instructions-per-second figure: instructions and frame seconds gathered
// since the last refresh, and the figure shown (0 until the first refresh).
// The sum is 64-bit: a busy script runs more than 2^31 instructions within
// one gathering second, which would wrap a 32-bit sum into a wrong figure.
extern int64_t ipsInstructionSum;
extern double ipsElapsed;
extern double ipsFigure;

constexpr int kOverlayLines = 8;
constexpr DWORD kOverlayColour = 0xFFAD0000;

// Start-up stage 5: "FreeMono.ttf" from the working directory, or from
// `assetsDir` when it is not empty. False when the font cannot be loaded;
// the reason is then in the engine log and on standard error, and the
// program is to end with 1.
bool LoadOverlayFont(const std::string& assetsDir = "");

// Frame stage 3: adds this frame's instruction count and frame time; once
// more than a second has gathered, refreshes ipsFigure and starts again.
void GatherInstructionRate();

// Prints line `line` (0 = top .. 7) with its current figures into hudFont,
// without drawing it; hudFont.textBuffer then holds the line's text.
void PrintOverlayLine(int line);

// Baseline of line `line`: 20, 40, ... 160.
constexpr double OverlayLineY(int line) { return 20.0 * (line + 1); }

// Step 4 of the 2D pass: prints and renders the eight lines at x 0, left
// aligned, in kOverlayColour. Call inside the window's scene.
void DrawOverlay();
