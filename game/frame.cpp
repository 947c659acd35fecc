// frame.cpp: FrameFunc, the test bed's frame in its fixed stages.
//
// Depends on every other part of the game; each stage is specified where it
// lives (see testbed.h). Returns false always: the loop ends only when the
// window is closed.
#include "game/camera.h"
#include "game/overlay.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"

bool FrameFunc() {
    // 1: the script's update; a fatal error ends the program.
    if (std::optional<ScriptFault> fault = scriptMachine.RunScriptFunction("update"))
        ExitOnScriptFault(*fault, scriptSourceMap ? &*scriptSourceMap : nullptr);
    bulletWorld.UpdateBullets();  // 2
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
    hge->Gfx_EndScene();

    // 11: the screenshot key.
    if (hge->Input_GetKeyStateEx(HGEK_S) == HGEKST_HIT) hge->System_Snapshot();
    return false;  // 12
}
