// input.h: the keys of one test bed frame, read from the engine once at the
// frame's start: the arrows (held) that steer the player, Space (held) that
// lifts the camera, and the keys pressed this frame -- P, N, R, T, S, F. Every
// stage of the frame reads them from here, so a frame sees one set of keys
// and a host that does not read them from the engine (a replay) hands the
// frame the same thing.
//
// Depends on the engine interface (key codes and state) and on the run's
// FrameInput (pattern/pattern_run.h).
#pragma once

#include "engine/hge.h"
#include "pattern/pattern_run.h"

struct TestbedInput {
    FrameInput frame;         // the arrows as kKeyLeft .. kKeyDown
    bool overview = false;    // Space held
    bool pause = false;       // P pressed: pause / resume
    bool step = false;        // N pressed: one frame while paused
    bool restart = false;     // R pressed
    bool trails = false;      // T pressed: trails off / on
    bool screenshot = false;  // S pressed
    bool field = false;       // F pressed: the field view on / off
};

TestbedInput ReadTestbedInput(HGE* hge);
