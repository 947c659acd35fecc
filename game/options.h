// options.h: the test bed's command line,
//   testbed [--seed S] [--watch] [--budget N] [--assets DIR] [--capture N OUT]
//           [--capture-from F] [--view close|overview|field] [--no-trails]
//           [--threads N] [--no-cull] [--rank R] [--fixed-rand C] [--emitter X,Y]
//           [--repeat-as-written] [FILE]
// parsed with getopt_long. Without arguments every option has the value that
// makes the test bed behave as it always has: "test.lsb" from the working
// directory, images and font from the working directory, the calendar-time
// seed, no watching, no capture, the close view, trails, the bullet passes on
// as many threads as the machine has cores (at most 8), bullets out of sight
// not drawn.
//
// Depends on the C library, pattern/pattern_file.h (the BulletML options)
// and io/number_text.h: every number is read as every tool reads it, the
// whole text or nothing (--seed " 5" is a bad command line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pattern/pattern_file.h"

struct TestbedOptions {
    std::string file = "test.lsb";  // a ".lsb", or a ".pat" or ".xml" compiled in the process
    std::string assetsDir;          // empty: the working directory ("./NAME")
    std::optional<uint32_t> seed;   // replaces the calendar-time seed
    bool watch = false;             // reload FILE when it is saved
    int captureFrames = 0;          // > 0: write that many frames to captureOut, then exit 0
    std::string captureOut;         // NAME.gif, NAME.mp4, NAME.webm; else a folder of PNGs
    // The capture starts at this pattern frame; the frames before it run as
    // fast as the machine goes.
    int64_t captureFrom = 0;
    // The camera starts in the overview and stays there.
    bool overview = false;
    // The camera starts in the field view (--view field; F leaves it).
    bool field = false;
    bool trails = true;             // false (--no-trails): the 3D pass clears its target
    // --budget N: the most instructions one run of init or update may take
    // before it is a fault; unset, kWatchBudget under --watch (so a loop
    // that never ends turns into the banner within a second) and the
    // machine's own limit otherwise.
    std::optional<int32_t> budget;
    int threads = 0;   // --threads N: the bullet passes' threads; 0: the cores, at most 8
    bool cull = true;  // false (--no-cull): every bullet goes to the driver
    // --rank, --fixed-rand, --emitter: how an ".xml" is compiled; the rank
    // is also a ".pat"'s `rank`.
    BulletMLOptions bulletml;
    // --record R.rep: what the person did, written when the program ends;
    // --replay R.rep: a recorded run played back (game/replay_session.h).
    std::string recordPath, replayPath;
    bool fileGiven = false;  // FILE was on the command line
};

// The per-run instruction budget of a watched pattern unless --budget says
// otherwise: about a tenth of a second of the machine's fastest code.
constexpr int32_t kWatchBudget = 100000000;
// The budget a run gets with these options.
int32_t RunBudget(const TestbedOptions& options);
// The time bound of a watched pattern's every run of init or update, in
// seconds: a frame that fires for ever turns into the banner within half a
// second. Without --watch a run has none.
constexpr double kWatchTimeLimit = 0.25;

// The usage text (several lines, each ending in a newline).
const char* TestbedUsage();

// Parses argv. On a bad command line returns null and puts the reason in
// `error` (the program then prints it with the usage and exits with 2).
std::optional<TestbedOptions> ParseTestbedOptions(int argc, char** argv, std::string& error);

// Where an asset file `name` ("SpriteSheet.png", "sky/Universe_u.png") is
// read from: "./NAME" in the working directory, or DIR/NAME.
std::string AssetPath(const TestbedOptions& options, const char* name);
