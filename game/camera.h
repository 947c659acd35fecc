// camera.h: EasedTween, a value moved from a start to an end over a duration
// along a chosen curve, and the camera transition that glides the camera of
// the 3D pass between the close view and the overview on the Space key.
//
// The transition runs on a Testbed (game/testbed.h): it reads the Space key
// through the Testbed's engine and writes its cameraState, cameraTween,
// cameraPos, cameraRot and headingMarkerDistance. Keeps no time of its own:
// the transition is stepped once a frame.
#pragma once

#include <cstdint>

// A plain record: the caller runs Init, Start, then Step once a tick, reading
// Value and IsDone after each step.
struct EasedTween {
    double from = 0;      // start value
    double to = 0;        // end value
    double value = 0;     // current value
    int32_t curve = 0;    // 0 linear; 1..63 ease-out, -1..-63 ease-in, more
                          // bent as |curve| grows; beyond +-63 a quarter circle
    double elapsed = 0;   // time stepped since Start
    double duration = 0;  // time from start to end
    bool done = false;    // the end has been reached

    // Stores the parameters only; value, elapsed and done are untouched.
    void Init(double from, double to, double duration, int32_t curve);
    void Start();
    // Advances by dt; a step that reaches duration lands exactly on `to`.
    void Step(double dt);
    double Value() const { return value; }
    bool IsDone() const { return done; }
    // The curve: progress 0..1 to 0..1.
    double Ease(double x) const;
};

// The camera transition's states, with their numbers.
enum class CameraState : int32_t {
    Close = 0,       // close view: 80 above the field, tilted 45 degrees
    Rising = 1,      // gliding up to the overview
    Overview = 2,    // 300 above the field, untilted
    Returning = -1,  // gliding back down
};
class Testbed;

// Frame stage 5: one frame of the camera transition (CameraState::Close at
// start-up). With --view overview the overview is held as if Space were.
void CameraTransition(Testbed& testbed);
// --view overview at start-up: the camera where the glide up ends, in the
// Overview state.
void StartInOverview(Testbed& testbed);
