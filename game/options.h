// options.h: the test bed's command line,
//   testbed [--seed S] [--watch] [--assets DIR] [--capture N OUT] [--no-trails]
//           [--rank R] [--fixed-rand C] [--emitter X,Y] [FILE]
// parsed with getopt_long. Without arguments every option has the value that
// makes the test bed behave as it always has: "test.lsb" from the working
// directory, images and font from the working directory, the calendar-time
// seed, no watching, no capture, trails.
//
// Depends on the C library and pattern/pattern_file.h (the BulletML
// options).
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
    std::string captureOut;         // "NAME.gif": an animated GIF; else a folder of PNGs
    bool trails = true;             // false (--no-trails): the 3D pass clears its target
    BulletMLOptions bulletml;       // --rank, --fixed-rand, --emitter: how an ".xml" is compiled
};

// The usage text (several lines, each ending in a newline).
const char* TestbedUsage();

// Parses argv. On a bad command line returns null and puts the reason in
// `error` (the program then prints it with the usage and exits with 2).
std::optional<TestbedOptions> ParseTestbedOptions(int argc, char** argv, std::string& error);

// Where an asset file `name` ("SpriteSheet.png", "sky/Universe_u.png") is
// read from: "./NAME" in the working directory, or DIR/NAME.
std::string AssetPath(const TestbedOptions& options, const char* name);
