// camera.cpp: EasedTween and the camera transition (see camera.h).
#include "game/camera.h"

#include <cmath>

#include "game/testbed.h"

void EasedTween::Init(double from_, double to_, double duration_,
                      int32_t curve_) {
    from = from_;
    to = to_;
    duration = duration_;
    curve = curve_;
}

void EasedTween::Start() {
    elapsed = 0;
    value = from;
    done = false;
}

void EasedTween::Step(double dt) {
    double t = elapsed + dt;
    if (t >= duration) {
        value = to;
        elapsed = duration;
        done = true;
    } else {
        elapsed = t;
        value = from + Ease(elapsed / duration) * (to - from);
    }
}

double EasedTween::Ease(double x) const {
    const int32_t k = curve;
    if (k > 63) return std::sqrt(1 - (x - 1) * (x - 1));
    if (k >= 1) {
        // Arc of radius r through (0, 0) and (1, 1), centre (b, 1 - b) below
        // the diagonal; r = 1 is the quarter circle above.
        const int32_t r = 64 - k;
        const int32_t r2 = r * r;
        const double b = (std::sqrt(static_cast<double>(2 * r2 - 1)) + 1) / 2;
        return std::sqrt(r2 - (x - b) * (x - b)) + (1 - b);
    }
    if (k == 0) return x;
    if (k < -63) return 1 - std::sqrt(1 - x * x);
    // Mirror image: centre above the diagonal, the arc bulges below it.
    const int32_t r = k + 64;
    const int32_t r2 = r * r;
    const double b = (1 - std::sqrt(static_cast<double>(2 * r2 - 1))) / 2;
    return (1 - b) - std::sqrt(r2 - (x - b) * (x - b));
}

namespace {

// Close view: 80 above the field, tilted 45 degrees, heading marker 20 ahead;
// the overview is 220 higher, untilted, with the marker on the player.
constexpr double kLowHeight = 80, kRise = 220, kTilt = 45, kMarkerAhead = 20;
constexpr double kFrames = 30;
constexpr int32_t kCurve = 63;

void StartGlide(EasedTween& cameraTween) {
    cameraTween.Init(0, 1, kFrames, kCurve);
    cameraTween.Start();
}

// The whole camera of the field view: position, turn and lens, the heading
// marker on the player as in the overview.
void SetFieldCamera(Testbed& testbed) {
    testbed.cameraPos = Vector3{kFieldViewX, kFieldViewY, kFieldViewHeight};
    testbed.cameraRot = Vector3{0, 0, kFieldViewHeading};
    testbed.cameraFov = kFieldViewFov;
    testbed.headingMarkerDistance = 0;
}

// Out of the field view: cut to where a glide to `state` (Close or
// Overview) ends. The camera's x, y and heading are the follow's, written
// earlier in the frame.
void CutTo(Testbed& testbed, CameraState state) {
    const bool up = state == CameraState::Overview;
    testbed.cameraState = state;
    testbed.cameraPos.z = static_cast<float>(up ? kLowHeight + kRise : kLowHeight);
    testbed.cameraRot.x = static_cast<float>(up ? 0 : kTilt);
    testbed.cameraFov = kCameraFov;
    testbed.headingMarkerDistance = static_cast<float>(up ? 0 : kMarkerAhead);
}

}  // namespace

void CameraTransition(Testbed& testbed) {
    CameraState& cameraState = testbed.cameraState;
    EasedTween& cameraTween = testbed.cameraTween;
    Vector3& cameraPos = testbed.cameraPos;
    Vector3& cameraRot = testbed.cameraRot;
    float& headingMarkerDistance = testbed.headingMarkerDistance;
    // --view overview holds the overview as a held Space key would.
    const bool held = testbed.testbedOptions.overview || testbed.input.overview;
    if (testbed.input.field) {
        const bool on = cameraState != CameraState::Field;
        if (on) {
            cameraState = CameraState::Field;
        } else {
            CutTo(testbed, held ? CameraState::Overview : CameraState::Close);
        }
        testbed.hge->System_Log("testbed: field view %s", on ? "on" : "off");
    }
    if (cameraState == CameraState::Field) {
        SetFieldCamera(testbed);
        return;
    }
    // Four tests in a row: a state entered by one is handled by the next in
    // the same frame.
    if (cameraState == CameraState::Close && held) {
        StartGlide(cameraTween);
        cameraState = CameraState::Rising;
    }
    if (cameraState == CameraState::Rising) {
        cameraTween.Step(1);
        const double t = cameraTween.Value();
        cameraPos.z = static_cast<float>(t * kRise + kLowHeight);
        headingMarkerDistance = static_cast<float>((1 - t) * kMarkerAhead);
        cameraRot.x = static_cast<float>((1 - t) * kTilt);
        if (cameraTween.IsDone()) cameraState = CameraState::Overview;
    }
    if (cameraState == CameraState::Overview && !held) {
        StartGlide(cameraTween);
        cameraState = CameraState::Returning;
    }
    if (cameraState == CameraState::Returning) {
        cameraTween.Step(1);
        const double t = cameraTween.Value();
        cameraPos.z = static_cast<float>((1 - t) * kRise + kLowHeight);
        headingMarkerDistance = static_cast<float>(t * kMarkerAhead);
        cameraRot.x = static_cast<float>(t * kTilt);
        if (cameraTween.IsDone()) cameraState = CameraState::Close;
    }
}

void StartInOverview(Testbed& testbed) {
    testbed.cameraState = CameraState::Overview;
    testbed.cameraPos.z = static_cast<float>(kLowHeight + kRise);
    testbed.cameraRot.x = 0;
    testbed.headingMarkerDistance = 0;
}

void StartInFieldView(Testbed& testbed) {
    testbed.cameraState = CameraState::Field;
    SetFieldCamera(testbed);
}
