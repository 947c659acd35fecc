// main.cpp: the test bed's entry, and the only place the program ends.
// Without arguments it runs the plain start-up (test.lsb and every file from
// the working directory); the command line (game/options.h) names another
// pattern, the assets' folder, a seed, watching and capture. The stages live
// in game/startup.cpp; the exit status is the one the Testbed gives back.
#include <cstdio>
#include <memory>

#include "game/testbed.h"

int main(int argc, char** argv) {
    std::string error;
    std::optional<TestbedOptions> options = ParseTestbedOptions(argc, argv, error);
    if (!options) {
        if (!error.empty()) fprintf(stderr, "testbed: %s\n", error.c_str());
        fputs(TestbedUsage(), error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    // On the heap: the world, the machine and the font are large.
    auto testbed = std::make_unique<Testbed>();
    int status = testbed->StartUp(*options);
    if (status >= 0) return status;
    testbed->RunFrameLoop();
    return testbed->ShutDown();
}
