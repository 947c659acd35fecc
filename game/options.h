// options.h: the test bed's command line,
//   testbed [--seed S] [--watch] [--assets DIR] [--capture N OUT] [--no-trails]
//           [--threads N] [--no-cull] [FILE]
// parsed with getopt_long. Without arguments every option has the value that
// makes the test bed behave as it always has: "test.lsb" from the working
// directory, images and font from the working directory, the calendar-time
// seed, no watching, no capture, trails, the bullet passes on as many threads
// as the machine has cores (at most 8), bullets out of sight not drawn.
//
// Depends on nothing but the C library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TestbedOptions {
    std::string file = "test.lsb";  // a ".lsb", or a ".pat" compiled in the process
    std::string assetsDir;          // empty: the working directory ("./NAME")
    std::optional<uint32_t> seed;   // replaces the calendar-time seed
    bool watch = false;             // reload FILE when it is saved
    int captureFrames = 0;          // > 0: write that many frames to captureOut, then exit 0
    std::string captureOut;         // "NAME.gif": an animated GIF; else a folder of PNGs
    bool trails = true;             // false (--no-trails): the 3D pass clears its target
    int threads = 0;   // --threads N: the bullet passes' threads; 0: the cores, at most 8
    bool cull = true;  // false (--no-cull): every bullet goes to the driver
};

// The usage text (several lines, each ending in a newline).
const char* TestbedUsage();

// Parses argv. On a bad command line returns null and puts the reason in
// `error` (the program then prints it with the usage and exits with 2).
std::optional<TestbedOptions> ParseTestbedOptions(int argc, char** argv, std::string& error);

// Where an asset file `name` ("SpriteSheet.png", "sky/Universe_u.png") is
// read from: "./NAME" in the working directory, or DIR/NAME.
std::string AssetPath(const TestbedOptions& options, const char* name);
