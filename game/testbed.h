// testbed.h: the test bed's global engine-side state and its start-up and
// frame entry points.
//
// Start-up runs in fixed stages (game/startup.cpp); the frame runs in fixed
// stages (game/frame.cpp). The other parts of the game hang off these:
//   world/bullet_world.h the bullets, UpdateBullets   (frame stage 2; start-up 7, 13)
//   game/overlay.h      font, IPS figure, eight lines (start-up 5, frame 3, 2D step 4)
//   game/camera.h       EasedTween, CameraTransition  (frame stage 5)
//   game/scene.h        scene tables, the 3D pass     (start-up 12, frame 8, 9, 2D step 3)
//   game/sprites.h      sprite table, markers, bullets, logo (start-up 6, 8, 9; 3D pass; 2D step 5)
//   script/interpreter.h the script machine, LoadScript, RunScriptFunction (start-up 10, frame 1)
//   game/live.h         the pattern file, reload on save, P / N / R, banner, capture
//                       (start-up 10; frame 0, 1, 2, 2D step 6, 12)
//   game/options.h      the command line
#pragma once

#include <optional>

#include "engine/hge.h"
#include "game/options.h"
#include "script/interpreter.h"
#include "world/bullet_world.h"

// The engine interface, kept for the whole run.
extern HGE* hge;

// The test bed's bullets and the player position they are tested against,
// and the script machine whose host functions change them.
extern BulletWorld bulletWorld;
extern ScriptMachine scriptMachine;
// The player's heading: radians, 0 .. 2 pi; pi/2 faces towards smaller y.
// Set at start-up, steered every frame.
extern double playerAngle;

// Textures, loaded at start-up in this order from the working directory (or
// the --assets folder); 0 where a file failed to load.
extern HTEXTURE sheetTexture;    // "./SpriteSheet.png"
extern HTEXTURE logoTexture;     // "./fucker.png"
extern HTEXTURE fenceTexture;    // "./fence.png"
extern HTEXTURE skyTextures[6];  // "./sky/Universe_{u,d,l,r,f,b}.png"

// The 1024 x 768 off-screen target of the 3D pass, without a depth buffer.
extern HTARGET renderTarget;

// The camera handed to Gfx_BeginScene3D: (0, 0, 80) and (45, 0, 0) at start.
extern Vector3 cameraPos;
extern Vector3 cameraRot;
// How far ahead of the player the heading marker is drawn (20 at start).
extern float headingMarkerDistance;

// True from start-up until the first frame has cleared the window.
extern bool firstFrame;

// Start-up stages 1..13 with the command line's options (the defaults are
// the plain start-up). Returns -1 when the frame loop should run, else the
// exit status main should return at once.
int StartUp(const TestbedOptions& options = TestbedOptions());
// Stage 14: the engine's frame loop, until the window is closed.
void RunFrameLoop();
// Stage 15: shut-down; returns the exit status.
int ShutDown();

// The frame function handed to the engine; returns false, so that the loop
// ends when the window is closed -- except after the last frame of a
// --capture.
bool FrameFunc();

// Frame stages 4, 6 and 7, kept apart so they can be tested one by one.
void CameraFollowPlayer();
void SteerPlayer();
