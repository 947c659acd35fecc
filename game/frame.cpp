// frame.cpp: FrameFunc, the test bed's frame in its fixed stages.
//
// Depends on every other part of the game; each stage is specified where it
// lives (see testbed.h). Returns false: the loop ends when the window is
// closed (or a --capture has its frames). Before stage 1 the live loop takes
// its keys and a save of the watched file; while paused or stopped by a
// fault, stages 1 and 2 are left out (N runs them once).
#include "game/camera.h"
#include "game/live.h"
#include "game/overlay.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"

bool FrameFunc() {
    livePattern.BeginFrame();
    if (livePattern.RunsThisFrame()) {
        // 1: the script's update; a fatal error ends the program (unless
        // --watch is on: then the pattern stops).
        std::optional<ScriptFault> fault = scriptMachine.RunScriptFunction("update");
        if (!fault) bulletWorld.UpdateBullets();  // 2
        livePattern.FrameRan(fault ? &*fault : nullptr);
    } else {
        scriptMachine.instructionCount = 0;  // no run this frame
    }
    GatherInstructionRate();      // 3
    CameraFollowPlayer();         // 4
    CameraTransition();           // 5
    SteerPlayer();                // 6, 7
    RenderScene3D();              // 8
    AttachTargetTexture();        // 9

    // 10: the 2D pass on the window.
    hge->Gfx_BeginScene(0);
    if (firstFrame) {
        hge->Gfx_Clear(0xCC000000);
        firstFrame = false;
    }
    DrawScreenQuads();
    DrawOverlay();
    DrawLogo();
    livePattern.Draw();
    hge->Gfx_EndScene();

    // 11: the screenshot key.
    if (hge->Input_GetKeyStateEx(HGEK_S) == HGEKST_HIT) hge->System_Snapshot();
    return livePattern.CaptureDone();  // 12: false but for a capture's last frame
}
