// overlay.cpp: the statistics overlay (see overlay.h).
#include "game/overlay.h"

#include <cassert>
#include <cstdio>

#include "game/testbed.h"
#include "script/interpreter.h"

// Keeps the figures of the text overlay and puts them on screen. The font has to load first, since
// printing and rendering both go through testbed.hudFont. GatherInstructionRate sums instruction
// counts in the Testbed and settles them into ipsFigure, which DrawOverlay shows through
// PrintOverlayLine. The Testbed's patternClock decides whether rates rest on counted frames or on
// the engine's timer.
bool LoadOverlayFont(Testbed& testbed, const std::string& assetsDir) {
    GlyphFont& hudFont = testbed.hudFont;
    const std::string path = assetsDir.empty() ? "FreeMono.ttf" : assetsDir + "/FreeMono.ttf";
    if (hudFont.Load(path.c_str(), 20)) return true;
    // Says where it looked and the two ways out, as the README does.
    std::fprintf(stderr,
                 "testbed: cannot load the overlay font \"FreeMono.ttf\" from %s (start the "
                 "test bed in its run directory, or name that directory with --assets DIR)\n",
                 assetsDir.empty() ? "the working directory" : assetsDir.c_str());
    return false;
}

// On the pattern's clock the figure is a constant, so the line's text does not depend on how fast
// frames are really drawn.
double OverlayFps(const Testbed& testbed) {
    return testbed.patternClock ? kPatternFramesPerSecond
                                : static_cast<double>(testbed.hge->Timer_GetAvgFPS());
}

void GatherInstructionRate(Testbed& testbed) {
    if (testbed.patternClock) {
        // Counted in whole frames: sixty additions of 1/60 need not make 1.
        testbed.ipsInstructionSum += testbed.run.machine().instructionCount;
        testbed.ipsFrames++;
        // Instructions per frame times frames per second: 61 frames of 1000 instructions give
        // 61000 * 60 / 61 = 60000. ipsFrames was just raised, so the divisor is at least 1.
        const double rate = static_cast<double>(testbed.ipsInstructionSum) *
                            kPatternFramesPerSecond / static_cast<double>(testbed.ipsFrames);
        if (testbed.ipsFrames > kPatternFramesPerSecond) {
            testbed.ipsFigure = rate;
            testbed.ipsRefreshed = true;
            testbed.ipsInstructionSum = 0;
            testbed.ipsFrames = 0;
        } else if (!testbed.ipsRefreshed) {
            // A first frame of 500 instructions shows 30000 at once; after the first refresh the
            // figure stands still between refreshes.
            testbed.ipsFigure = rate;
        }
        return;
    }
    int64_t& ipsInstructionSum = testbed.ipsInstructionSum;
    double& ipsElapsed = testbed.ipsElapsed;
    ipsInstructionSum += testbed.run.machine().instructionCount;
    ipsElapsed += testbed.hge->Timer_GetDelta();
    if (ipsElapsed > 1.0) {
        // Divides by the time really gathered, which overshoots one second: 50000 instructions in
        // 1.25 s give 40000.
        testbed.ipsFigure = static_cast<double>(ipsInstructionSum) / ipsElapsed;
        ipsInstructionSum = 0;
        ipsElapsed = 0;
    }
}

void PrintOverlayLine(Testbed& testbed, int line) {
    GlyphFont& hudFont = testbed.hudFont;
    const BulletWorld& bulletWorld = testbed.run.world();
    const Vector3& cameraPos = testbed.cameraPos;
    const Vector3& cameraRot = testbed.cameraRot;
    // With asserts compiled out, an out-of-range line matches no case and prints nothing.
    assert(line >= 0 && line < kOverlayLines);
    switch (line) {
    case 0:
        hudFont.Print(u" Vantorra Framework+3D test rev23 ");
        break;
    case 1: hudFont.Print(u" FPS: %.2f                              ", OverlayFps(testbed)); break;
    case 2:
        hudFont.Print(u" BUL: %d                                ", bulletWorld.bulletPoolTop);
        break;
    case 3: hudFont.Print(u" IPS: %.2f                              ", testbed.ipsFigure); break;
    case 4:
        hudFont.Print(u" Camdir: %.2f,%.2f,%.2f                 ",
                      static_cast<double>(cameraRot.x), static_cast<double>(cameraRot.y),
                      static_cast<double>(cameraRot.z));
        break;
    case 5:
        hudFont.Print(u" Campos: %.2f,%.2f,%.2f                 ",
                      static_cast<double>(cameraPos.x), static_cast<double>(cameraPos.y),
                      static_cast<double>(cameraPos.z));
        break;
    // The position comes from the bullet world but the angle from the run's player, in radians:
    // the start angle M_PI / 2 shows as 1.57.
    case 6:
        hudFont.Print(u" Player: (%.2f,%.2f),%.2f               ", bulletWorld.playerPos.x,
                      bulletWorld.playerPos.y, testbed.run.player().angle);
        break;
    case 7:
        hudFont.Print(u" Collision: %d Semi-Collision: %d       ", bulletWorld.collisionCount,
                      bulletWorld.semiCollisionCount);
        break;
    }
}

void DrawOverlay(Testbed& testbed) {
    for (int line = 0; line < kOverlayLines; line++) {
        // All lines share hudFont's one text buffer, so each is rendered before the next is
        // printed.
        PrintOverlayLine(testbed, line);
        testbed.hudFont.Render(0, OverlayLineY(line), kOverlayColour, 0);
    }
}
