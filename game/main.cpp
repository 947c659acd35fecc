// main.cpp: the test bed's entry. Takes no arguments and reads none; the
// stages live in game/startup.cpp.
#include "game/testbed.h"

int main() {
    int status = StartUp();
    if (status >= 0) return status;
    RunFrameLoop();
    return ShutDown();
}
