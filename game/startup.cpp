// startup.cpp: the Testbed's start-up and shut-down, in their fixed stages,
// its frame loop and the thunk through which the engine reaches the running
// Testbed's frame.
//
// Depends on the engine interface, its PNG decoder (engine/hge_png.h, to
// decode the textures side by side) and on the start-up pieces of the other
// parts of the game (overlay font, sprite table, the pattern, scene tables,
// pool, camera). Draws nothing itself.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/hge_png.h"
#include "engine/hge_sprite.h"
#include "game/camera.h"
#include "game/live.h"
#include "game/overlay.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"

namespace {

// Exit status when the window or GL context cannot be made, and when there is
// no display to make it on.
constexpr int kNoDisplayStatus = 2;

// The Testbed whose RunFrameLoop is running. The engine's frame function is
// a plain bool(*)() without a user pointer, so the thunk needs one place to
// find its object; it is set only for the length of System_Start, so any
// number of Testbeds may exist, one running at a time.
Testbed* runningTestbed = nullptr;

void LoadTextures(Testbed& testbed) {
    struct Entry {
        HTEXTURE* texture;
        const char* file;
    };
    const Entry table[] = {
        {&testbed.sheetTexture, "SpriteSheet.png"},
        {&testbed.logoTexture, "fucker.png"},
        {&testbed.fenceTexture, "fence.png"},
        {&testbed.skyTextures[0], "sky/Universe_u.png"},
        {&testbed.skyTextures[1], "sky/Universe_d.png"},
        {&testbed.skyTextures[2], "sky/Universe_l.png"},
        {&testbed.skyTextures[3], "sky/Universe_r.png"},
        {&testbed.skyTextures[4], "sky/Universe_f.png"},
        {&testbed.skyTextures[5], "sky/Universe_b.png"},
    };
    // Decoding the images is most of the start-up's own time (the sky's six
    // faces above all), so they are decoded side by side, a thread each, and
    // made into textures here on the GL thread, in the table's order, with
    // the texels Texture_Load would give them. One that does not decode, or
    // has a side above kSureSide (every GL takes that much; beyond, the
    // engine's own check decides), goes through Texture_Load as before,
    // which loads it or logs why not. A failed load leaves 0; whatever uses
    // it draws untextured.
    constexpr int kSureSide = 1024;
    constexpr size_t kCount = std::size(table);
    std::string paths[kCount];
    PngPixels decoded[kCount];
    bool ok[kCount] = {};
    {
        std::vector<std::thread> threads;
        threads.reserve(kCount);
        for (size_t i = 0; i < kCount; i++) {
            paths[i] = AssetPath(testbed.testbedOptions, table[i].file);
            auto decode = [&paths, &decoded, &ok, i] {
                std::string why;
                ok[i] = DecodePngFile(paths[i].c_str(), kSureSide, decoded[i], why);
            };
            try {
                threads.emplace_back(decode);
            } catch (const std::system_error&) {
                decode();  // no thread to be had: here, then
            }
        }
        for (std::thread& t : threads) t.join();
    }
    HGE* const hge = testbed.hge;
    for (size_t i = 0; i < kCount; i++) {
        HTEXTURE tex = 0;
        if (ok[i] && (tex = hge->Texture_Create(decoded[i].width, decoded[i].height)) != 0) {
            if (DWORD* texels = hge->Texture_Lock(tex, false)) {
                memcpy(texels, decoded[i].texels.data(), decoded[i].texels.size() * sizeof(DWORD));
                hge->Texture_Unlock(tex);
            } else {
                hge->Texture_Free(tex);
                tex = 0;
            }
        }
        *table[i].texture = tex ? tex : hge->Texture_Load(paths[i].c_str(), 0, false);
    }
}

}  // namespace

Testbed::Testbed() = default;

Testbed::~Testbed() {
    if (runningTestbed == this) runningTestbed = nullptr;
    for (SpriteEntry& e : sprites) {
        delete e.depth;
        delete e.flat;
        e = SpriteEntry{};
    }
    if (holdsEngine_) hge->Release();
}

bool Testbed::RunningFrameFunc() { return runningTestbed ? runningTestbed->FrameFunc() : true; }

int Testbed::StartUp(const TestbedOptions& options) {
    testbedOptions = options;
    // A replay's settings replace the command line's before anything runs.
    if (std::string why; !replay.Prepare(testbedOptions, why)) {
        fprintf(stderr, "testbed: %s\n", why.c_str());
        return 1;
    }

    // 1: the engine interface.
    hge = hgeCreate(HGE_VERSION);
    holdsEngine_ = hge != nullptr;

    // 2: its states, in this order.
    hge->System_SetState(HGE_FRAMEFUNC, RunningFrameFunc);
    hge->System_SetState(HGE_DONTSUSPEND, true);
    hge->System_SetState(HGE_TITLE, "Vantorra Framework TestBed");
    hge->System_SetState(HGE_WINDOWED, true);
    hge->System_SetState(HGE_SCREENWIDTH, 800);
    hge->System_SetState(HGE_SCREENHEIGHT, 600);
    hge->System_SetState(HGE_SCREENBPP, 32);
    hge->System_SetState(HGE_FPS, HGEFPS_VSYNC);
    // Without a display only a capture has anything to show for its run: a
    // window on SDL's offscreen driver would spin for ever with no one to
    // close it.
    hge->System_SetState(HGE_NEEDDISPLAY, testbedOptions.captureFrames == 0);

    // 3: the window; without one, straight to shut-down (15).
    initiated_ = hge->System_Initiate();
    if (!initiated_) {
        // Not a success: say why, and let ShutDown give a failing status.
        const char* why = hge->System_GetErrorMessage();
        if (why && strncmp(why, "no display", 10) == 0)
            fprintf(stderr, "testbed: %s; --capture N OUT runs without one\n", why);
        else
            fprintf(stderr, "testbed: cannot open the window: %s\n",
                    why && *why ? why : "System_Initiate failed");
        hge->System_Log("testbed: cannot open the window, exiting");
        return -1;
    }

    LoadTextures(*this);                                              // 4
    if (!LoadOverlayFont(*this, testbedOptions.assetsDir)) return 1;  // 5
    BuildBulletSprites(*this);                                        // 6
    // 7: the player at (400, 400) facing up the screen (a replay's player
    // where it started); the bullet passes' threads, made once for the whole
    // session.
    run.SetPlayer(PlayerPose{Vector2{400, 400}, M_PI / 2});
    replay.BeforeStart(run);
    run.SetThreads(testbedOptions.threads);
    cullBullets = testbedOptions.cull;
    patternClock = testbedOptions.captureFrames > 0;
    BuildLogoSprite(*this);     // 8
    BuildMarkerSprites(*this);  // 9
    // 10: the pattern; a fatal error in init ends the program here, as it
    // would in any run, unless --watch is on.
    if (!livePattern.StartUp(testbedOptions)) return 1;
    if (exitStatus) return *exitStatus;
    renderTarget = hge->Target_Create(1024, 768, false);  // 11
    FillSceneTables(*this);                               // 12
    // 13: (the bullets init created were dropped by the run's start.)
    firstFrame = true;
    trails = testbedOptions.trails;
    cameraState = CameraState::Close;
    if (testbedOptions.overview) StartInOverview(*this);
    if (testbedOptions.field) StartInFieldView(*this);
    return -1;
}

// 14
void Testbed::RunFrameLoop() {
    if (!initiated_) return;
    Testbed* const outer = runningTestbed;
    runningTestbed = this;
    hge->System_Start();
    runningTestbed = outer;
}

// 15
int Testbed::ShutDown() {
    // A capture the closed window cut short is finished and said.
    if (!exitStatus) exitStatus = livePattern.CaptureCut();
    // The recording, whole, whatever ended the program.
    if (std::string said; !replay.Finish(run, said)) {
        fprintf(stderr, "%s\n", said.c_str());
        if (!exitStatus || *exitStatus == 0) exitStatus = 1;
    } else if (!said.empty()) {
        fprintf(stderr, "%s\n", said.c_str());
    }
    hge->System_Shutdown();
    hge->Target_Free(renderTarget);
    hge->Release();
    holdsEngine_ = false;
    if (exitStatus) return *exitStatus;
    return initiated_ ? 0 : kNoDisplayStatus;
}
