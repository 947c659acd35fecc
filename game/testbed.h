// testbed.h: the Testbed, the one object that holds everything the test bed
// has -- the engine handle, the textures, the render target, the camera, the
// sprite table, the scene tables, the overlay, the pattern's run (bullet
// world, script machine, player), the live pattern and the options -- with its start-up, its frame
// and its shut-down.
//
// Start-up runs in fixed stages (game/startup.cpp); the frame runs in fixed
// stages (game/frame.cpp). The other parts of the game are functions over a
// Testbed, each in its own file:
//   pattern/pattern_run.h the run: update, bullets, steering (frame 1, 2, 6, 7; start-up 7, 10)
//   game/input.h        the frame's keys, read once   (frame 0)
//   game/overlay.h      font, IPS figure, eight lines (start-up 5, frame 3, 2D step 4)
//   game/camera.h       EasedTween, CameraTransition, F (frame stage 5)
//   game/scene.h        scene tables, the 3D pass, T  (start-up 12, frame 8, 9, 2D step 3)
//   game/sprites.h      sprite table, markers, logo   (start-up 6, 8, 9; 3D pass; 2D step 5)
//   game/bullet_drawer.h DrawBullets, its chunks, view culling (3D pass step 4)
//   game/live.h         the pattern file, reload on save, P / N / R, banner, capture
//                       (start-up 10; frame 0, 1, 2, 2D step 6, 12)
//   game/options.h      the command line
//
// A Testbed ends nothing: when the program is to end (a fatal script error
// without --watch, a capture's last frame or its failure) it records the exit
// status and its frame returns true, which ends the engine's loop; `main`
// returns the status that StartUp or ShutDown gives. Two Testbeds can be made
// in one process, one after the other (the engine backend is shared).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/hge.h"
#include "game/bullet_drawer.h"
#include "game/camera.h"
#include "game/input.h"
#include "game/laser_drawer.h"
#include "game/live.h"
#include "game/options.h"
#include "game/overlay.h"
#include "game/replay_session.h"
#include "game/sprites.h"
#include "pattern/pattern_run.h"
#include "text/glyph_font.h"
#include "world/bullet_world.h"

class Testbed {
public:
    Testbed();
    // Deletes the sprites it built; releases the engine when StartUp took it
    // and ShutDown did not give it back.
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Start-up stages 1..13 with the command line's options (the defaults are
    // the plain start-up). Returns -1 when the frame loop should run, else the
    // exit status main should return at once (1: no font, or --watch or
    // --capture cannot be set up; 3: a fatal script error without --watch).
    int StartUp(const TestbedOptions& options = TestbedOptions());
    // Stage 14: the engine's frame loop, until the window is closed or a
    // frame ends the program.
    void RunFrameLoop();
    // Stage 15: shut-down; returns the exit status (the one a frame recorded,
    // else 1 when the window was closed before a capture had its frames, else
    // 0, or 2 when there was no window).
    int ShutDown();

    // One frame. Returns true when the program is to end (exitStatus is then
    // set): a fatal script error without --watch, or a --capture that has its
    // frames, failed or was stopped by SIGINT or SIGTERM; false otherwise, so
    // that the loop ends only when the window is closed.
    bool FrameFunc();

    // The frame function handed to the engine: the engine takes a plain
    // bool(*)(), with no room for an object, so this runs FrameFunc of the
    // Testbed whose RunFrameLoop is running (true -- end the loop -- when
    // none is).
    static bool RunningFrameFunc();

    // ---- the engine ----
    // The engine interface, from start-up to shut-down.
    HGE* hge = nullptr;

    // ---- the pattern's run ----
    // The bullets, the script machine, the player and the threads the
    // bullet passes are split over (UpdateBullets and DrawBullets; set at
    // start-up from --threads), started over by the live loop on a reload.
    PatternRun run;
    // The frame's keys, read at its start (game/input.h).
    TestbedInput input;

    // ---- textures and the render target ----
    // Loaded at start-up in this order from the working directory (or the
    // --assets folder); 0 where a file failed to load.
    HTEXTURE sheetTexture = 0;     // "./SpriteSheet.png"
    HTEXTURE logoTexture = 0;      // "./fucker.png"
    HTEXTURE fenceTexture = 0;     // "./fence.png"
    HTEXTURE skyTextures[6] = {};  // "./sky/Universe_{u,d,l,r,f,b}.png"
    // The 1024 x 768 off-screen target of the 3D pass, without a depth buffer.
    HTARGET renderTarget = 0;

    // ---- the camera (game/camera.h, game/steering.cpp) ----
    // The camera handed to Gfx_BeginScene3D: (0, 0, 80) and (45, 0, 0) at start,
    // and its field of view in degrees (kCameraFov but in the field view).
    Vector3 cameraPos{0, 0, 80};
    Vector3 cameraRot{45, 0, 0};
    float cameraFov = kCameraFov;
    // How far ahead of the player the heading marker is drawn (20 at start).
    float headingMarkerDistance = 20;
    CameraState cameraState = CameraState::Close;
    EasedTween cameraTween;

    // ---- sprites (game/sprites.h) ----
    SpriteEntry sprites[kSpriteCount];
    // Rotation of the player marker; grows by 0.004 a frame, never wrapped.
    double spinAngle = 0;
    // Whether DrawBullets leaves out the bullets the camera cannot see (on
    // unless --no-cull), and its chunks' storage on several threads.
    bool cullBullets = true;
    std::vector<BulletDrawChunk> bulletDrawChunks;
    // The runs DrawBullets commits (where each chunk's records start in the
    // reservation, and how many), kept for their storage.
    std::vector<int> bulletRunFirsts, bulletRunCounts;
    // DrawBullets splits its work over the workers from this many slots on;
    // below, waking the workers costs more than they save.
    // (Tests lower it.)
    int32_t drawSplitFrom = 1 << 14;
    // DrawLasers's list of the lasers it sends (slot, sprite, first quad),
    // kept for its storage; it splits over the workers from this many quads.
    std::vector<LaserDrawItem> laserDrawItems;
    int32_t laserDrawSplitFrom = 4096;

    // ---- the scene tables (game/scene.h) ----
    // Face i textured with skyTextures[i]: up, down, left, right, front, back.
    hgeQuad skyFaces[6] = {};
    // One quad reused for the four fence walls; its corners are rewritten per wall.
    hgeQuad fenceQuad = {};
    // Untextured, additive, a little larger than the window on every side.
    hgeQuad washQuad = {};
    // The 800 x 600 window quad that shows the render target's texture.
    hgeQuad screenQuad = {};

    // ---- the overlay (game/overlay.h) ----
    // The overlay's font: "FreeMono.ttf" at size 20, loaded at start-up.
    GlyphFont hudFont{};
    // The instructions-per-second figure: instructions and frame seconds
    // gathered since the last refresh, and the figure shown (0 until the
    // first refresh). The sum is 64-bit: a busy script runs more than 2^31
    // instructions within one gathering second, which would wrap a 32-bit
    // sum into a wrong figure.
    int64_t ipsInstructionSum = 0;
    double ipsElapsed = 0;
    double ipsFigure = 0;
    // The figures on the pattern's own clock instead of the machine's: every
    // frame lasts 1/60 s, so FPS reads 60.00 and IPS the gathered frames'
    // instructions times 60 over their count, and a capture (or the replay
    // harness's pictures) shows the same figures on every machine however
    // fast it drew them. On for a --capture (start-up stage 7).
    bool patternClock = false;
    // On the pattern's clock: the frames gathered since the last refresh,
    // and whether a refresh has happened (before it the figure is that of
    // the frames so far, not 0).
    int64_t ipsFrames = 0;
    bool ipsRefreshed = false;

    // ---- the frame ----
    // True from start-up until the first frame has cleared the window.
    bool firstFrame = false;
    // Whether the 3D pass draws over what the frames before left in the
    // target (the streaks behind moving bullets), or clears it first. From
    // --no-trails at start-up; T switches it.
    bool trails = true;

    // ---- the pattern and the options ----
    LivePattern livePattern{*this};
    // --record and --replay (game/replay_session.h).
    ReplaySession replay;
    // The options the test bed was started with (defaults when none).
    TestbedOptions testbedOptions;

    // The status the program is to end with, once something decided it
    // (empty while it runs on).
    std::optional<int> exitStatus;

private:
    // Whether System_Initiate opened the window (stage 3).
    bool initiated_ = false;
    // Whether this Testbed holds a reference to the engine that ShutDown has
    // not given back yet.
    bool holdsEngine_ = false;
};

// Frame stage 4 (game/steering.cpp): the camera over the player the frame's
// bullets were tested against (stages 6 and 7, the steering, are the run's).
void CameraFollowPlayer(Testbed& testbed, const PlayerPose& player);
