// startup.cpp: the test bed's start-up and shut-down, in their fixed stages,
// and the engine-side globals of testbed.h.
//
// Depends on the engine interface and on the start-up pieces of the other
// parts of the game (overlay font, sprite table, the pattern, scene tables,
// pool, camera). Draws nothing itself.
#include <cmath>
#include <cstdio>

#include "game/camera.h"
#include "game/live.h"
#include "game/overlay.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"

HGE* hge = nullptr;
BulletWorld bulletWorld;
ScriptMachine scriptMachine(bulletWorld);
double playerAngle = 0;
HTEXTURE sheetTexture = 0;
HTEXTURE logoTexture = 0;
HTEXTURE fenceTexture = 0;
HTEXTURE skyTextures[6] = {};
HTARGET renderTarget = 0;
Vector3 cameraPos{0, 0, 80};
Vector3 cameraRot{45, 0, 0};
float headingMarkerDistance = 20;
bool firstFrame = false;

namespace {

// Exit status when the window or GL context cannot be made.
constexpr int kNoDisplayStatus = 2;

bool initiated = false;

void LoadTextures() {
    struct Entry {
        HTEXTURE* texture;
        const char* file;
    };
    const Entry table[] = {
        {&sheetTexture, "SpriteSheet.png"},
        {&logoTexture, "fucker.png"},
        {&fenceTexture, "fence.png"},
        {&skyTextures[0], "sky/Universe_u.png"},
        {&skyTextures[1], "sky/Universe_d.png"},
        {&skyTextures[2], "sky/Universe_l.png"},
        {&skyTextures[3], "sky/Universe_r.png"},
        {&skyTextures[4], "sky/Universe_f.png"},
        {&skyTextures[5], "sky/Universe_b.png"},
    };
    // A failed load leaves 0; whatever uses it draws untextured.
    for (const Entry& e : table)
        *e.texture = hge->Texture_Load(AssetPath(testbedOptions, e.file).c_str(), 0, false);
}

}  // namespace

int StartUp(const TestbedOptions& options) {
    testbedOptions = options;

    // 1: the engine interface.
    hge = hgeCreate(HGE_VERSION);

    // 2: its states, in this order.
    hge->System_SetState(HGE_FRAMEFUNC, FrameFunc);
    hge->System_SetState(HGE_DONTSUSPEND, true);
    hge->System_SetState(HGE_TITLE, "Vantorra Framework TestBed");
    hge->System_SetState(HGE_WINDOWED, true);
    hge->System_SetState(HGE_SCREENWIDTH, 800);
    hge->System_SetState(HGE_SCREENHEIGHT, 600);
    hge->System_SetState(HGE_SCREENBPP, 32);
    hge->System_SetState(HGE_FPS, HGEFPS_VSYNC);

    // 3: the window; without one, straight to shut-down (15).
    initiated = hge->System_Initiate();
    if (!initiated) {
        // Not a success: say why, and let ShutDown give a failing status.
        const char* why = hge->System_GetErrorMessage();
        fprintf(stderr, "testbed: cannot open the window: %s\n",
                why && *why ? why : "System_Initiate failed");
        hge->System_Log("testbed: cannot open the window, exiting");
        return -1;
    }

    LoadTextures();                           // 4
    if (!LoadOverlayFont(testbedOptions.assetsDir)) return 1;  // 5
    BuildBulletSprites();                     // 6
    bulletWorld.playerPos = Vector2{400, 400};  // 7
    playerAngle = M_PI / 2;
    BuildLogoSprite();                        // 8
    BuildMarkerSprites();                     // 9
    // 10: the pattern; a fatal error in init ends the program here, as it
    // would in any run, unless --watch is on.
    if (!livePattern.StartUp(testbedOptions)) return 1;
    renderTarget = hge->Target_Create(1024, 768, false);  // 11
    FillSceneTables();                        // 12
    // 13: bullets that init created do not survive start-up.
    firstFrame = true;
    bulletWorld.ResetBulletPool();
    cameraState = CameraState::Close;
    return -1;
}

// 14
void RunFrameLoop() {
    if (initiated) hge->System_Start();
}

// 15
int ShutDown() {
    hge->System_Shutdown();
    hge->Target_Free(renderTarget);
    hge->Release();
    return initiated ? 0 : kNoDisplayStatus;
}
