// overlay.h: the statistics overlay: eight lines in the window's top-left
// corner (banner, frame rate, bullet count, the script's instructions per
// second, camera, player, collision counts).
//
// Start-up stage 5 loads its font, frame stage 3 gathers the instruction
// rate, step 4 of the 2D pass draws the lines. Runs on a Testbed
// (game/testbed.h), whose hudFont and IPS figures it keeps; reads its engine,
// the bullet pool's counters, the script machine's instruction counter, the
// camera and the player, and changes none of them. The font is the glyph font
// of text/glyph_font.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/hge.h"

class Testbed;

constexpr int kOverlayLines = 8;
constexpr DWORD kOverlayColour = 0xFFAD0000;

// Start-up stage 5: "FreeMono.ttf" from the working directory, or from
// `assetsDir` when it is not empty. False when the font cannot be loaded;
// the reason is then in the engine log and on standard error, and the
// program is to end with 1.
bool LoadOverlayFont(Testbed& testbed, const std::string& assetsDir = "");

// The pattern's rate: it steps once a frame, 60 frames a second.
constexpr int kPatternFramesPerSecond = 60;

// Frame stage 3: adds this frame's instruction count and frame time; once
// more than a second has gathered, refreshes ipsFigure and starts again.
// With the Testbed's patternClock the frame time is 1/60 s exactly (a
// refresh every 61 frames: more than a second), and until the first refresh
// ipsFigure is the rate of the frames gathered so far.
void GatherInstructionRate(Testbed& testbed);

// The frame rate line 1 shows: the engine's average, or 60 on the pattern's
// clock.
double OverlayFps(const Testbed& testbed);

// Prints line `line` (0 = top .. 7) with its current figures into hudFont,
// without drawing it; hudFont.textBuffer then holds the line's text.
void PrintOverlayLine(Testbed& testbed, int line);

// Baseline of line `line`: 20, 40, ... 160.
constexpr double OverlayLineY(int line) { return 20.0 * (line + 1); }

// Step 4 of the 2D pass: prints and renders the eight lines at x 0, left
// aligned, in kOverlayColour. Call inside the window's scene.
void DrawOverlay(Testbed& testbed);
