// frame.cpp: Testbed::FrameFunc, the test bed's frame in its fixed stages,
// and the thunk the engine calls it through.
//
// Depends on every other part of the game; each stage is specified where it
// lives (see testbed.h). Returns false: the loop ends when the window is
// closed -- or true when the program is to end (a fatal script error without
// --watch ends the frame where it happened; a --capture has its frames).
// Before stage 1 the live loop takes its keys and a save of the watched file;
// while paused or stopped by a fault, stages 1 and 2 are left out (N runs
// them once). Before stage 8, T switches the trails. The frames that run
// ahead to --capture-from end after stage 7.
#include "game/camera.h"
#include "game/live.h"
#include "game/overlay.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"

bool Testbed::FrameFunc() {
    input = ReadTestbedInput(hge);
    livePattern.BeginFrame();
    if (exitStatus) return true;  // a restart's init failed without --watch
    if (livePattern.RunsThisFrame()) {
        // 1: the script's update; 2: the bullets; 6, 7: the player steered.
        // A fatal error ends the program (unless --watch is on: then the
        // pattern stops).
        const FrameInput frameInput = replay.Input(input.frame, run);
        std::optional<ScriptFault> fault = run.Step(frameInput);
        const std::string news = replay.Stepped(frameInput, run);
        livePattern.FrameRan(fault ? &*fault : nullptr);
        livePattern.ReplayNews(news);
        if (exitStatus) return true;
    } else {
        // No run this frame: 6, 7 alone (a replay's player moves only with
        // its frames).
        run.StepPlayer(replay.replaying() ? FrameInput{} : input.frame);
    }
    GatherInstructionRate(*this);                  // 3
    CameraFollowPlayer(*this, run.framePlayer());  // 4: before this frame's steering
    CameraTransition(*this);                       // 5
    TakeTrailsKey(*this);
    // Running ahead to --capture-from: the frame is not drawn.
    if (!livePattern.DrawsThisFrame()) {
        SpinMarkers(*this);
        return livePattern.CaptureDone();
    }
    RenderScene3D(*this);        // 8
    AttachTargetTexture(*this);  // 9

    // 10: the 2D pass on the window.
    hge->Gfx_BeginScene(0);
    if (firstFrame) {
        hge->Gfx_Clear(0xCC000000);
        firstFrame = false;
    }
    DrawScreenQuads(*this);
    DrawOverlay(*this);
    DrawLogo(*this);
    livePattern.Draw();
    hge->Gfx_EndScene();

    // 11: the screenshot key.
    if (input.screenshot) hge->System_Snapshot();
    return livePattern.CaptureDone();  // 12: false but for a capture's end
}
