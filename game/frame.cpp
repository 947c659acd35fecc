// frame.cpp: FrameFunc, the test bed's frame in its fixed stages.
//
// Depends on every other part of the game; each stage is specified where it
// lives (see testbed.h). Returns false always: the loop ends only when the
// window is closed.
#include "game/bullet_pool.h"
#include "game/camera.h"
#include "game/overlay.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "script/interpreter.h"

bool FrameFunc() {
    RunScriptFunction("update");
    UpdateBullets();
    GatherInstructionRate();
    CameraFollowPlayer();
    CameraTransition();
    SteerPlayer();
    RenderScene3D();
    AttachTargetTexture();

    hge->Gfx_BeginScene(0);
    if (firstFrame) {
        hge->Gfx_Clear(0xCC000000);
        firstFrame = false;
    }
    DrawScreenQuads();
    DrawOverlay();
    DrawLogo();
    hge->Gfx_EndScene();

    if (hge->Input_GetKeyStateEx(HGEK_S) == HGEKST_HIT) hge->System_Snapshot();
    return false;
}
