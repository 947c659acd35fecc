// camera.h: EasedTween, a value moved from a start to an end over a duration
// along a chosen curve, and the camera transition that glides the camera of
// the 3D pass between the close view and the overview on the Space key, and
// the field view on the F key.
//
// The transition runs on a Testbed (game/testbed.h): it reads the frame's
// keys (Space held, F pressed) and writes its cameraState, cameraTween,
// cameraPos, cameraRot, cameraFov and headingMarkerDistance, and logs the F
// key's changes through the Testbed's engine. Keeps no time of its own: the
// transition is stepped once a frame.
//
// The field view is fixed: straight down on the field's centre, not turning
// with the player, the whole field and a margin round it in the picture. F
// cuts to it from any state and cuts back out of it, to the overview when
// Space is held (or --view overview holds it), else to the close view; no
// glide either way. While it is on, its camera is written whole every frame,
// over what the camera's following of the player wrote.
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
    Field = 3,       // the field view: the whole field from straight above
};

// The close view's and the overview's field of view, in degrees (vertical).
constexpr float kCameraFov = 60;
// The field view: the camera kFieldViewHeight above the field's centre
// (400, 300), untilted, with a kFieldViewFov degree field of view, which on
// the 4 : 3 picture shows x -20.1 .. 820.1, y -15.1 .. 615.1 of the plane
// z = 0: the field and the whole strip where bullets are still kept
// (-10 .. 810 x -10 .. 610). A wider view than the others' keeps the camera
// inside the sky box (edge 1024 round the field's centre) and the sky's far
// face before the far plane. Heading 180: the field as the overview shows it
// with the player at its start heading, y = 0 (the boss row's side) at the
// top of the window and x = 0 on the right. In the 800 x 600 window the
// field is x 780.8 .. 19.2, y 14.4 .. 585.6 (0.952 pixels a unit).
constexpr float kFieldViewFov = 70;
constexpr float kFieldViewHeight = 450;
constexpr float kFieldViewX = 400, kFieldViewY = 300, kFieldViewHeading = 180;
class Testbed;

// Frame stage 5: one frame of the camera transition (CameraState::Close at
// start-up). With --view overview the overview is held as if Space were. F
// first switches the field view on or off ("testbed: field view on" / "off"
// in the engine log); the Space glide then runs on the state that leaves.
void CameraTransition(Testbed& testbed);
// --view overview at start-up: the camera where the glide up ends, in the
// Overview state.
void StartInOverview(Testbed& testbed);
// --view field at start-up: the field view's camera, in the Field state (F
// leaves it as it leaves a field view switched on by F).
void StartInFieldView(Testbed& testbed);
