// hge_gl_debug.h: test-only hooks into the real engine (library hge_gl), for
// the engine's own tests, the glyph font's tests and the replay harness. The
// game itself never includes this.
//
// Every hook works on the engine object of hgeCreate while it exists and
// after System_Initiate; otherwise it returns 0 / false and does nothing.
//
// Depends on engine/hge.h only.
#pragma once

#include "engine/hge.h"

// Live texture handles: created, loaded and render targets' textures.
int hgeGL_LiveTextureCount();
// Live render targets.
int hgeGL_LiveTargetCount();

// Queues a key event for the engine's key code (HGEK_*) on the SDL event
// queue, exactly as the window system would deliver it: the frame loop picks
// it up before the next frame function. False for a code without an SDL key.
bool hgeGL_InjectKey(int hgeKey, bool down);
// Queues a window-close request (what the window's close button sends).
bool hgeGL_InjectQuit();

// GL draw calls the batch has issued since System_Initiate.
long hgeGL_DrawCallCount();
// Texel uploads to GL (a texture's, or a small texture's cell) since
// System_Initiate.
long hgeGL_TextureUploadCount();
// Quads the batch holds before it must be drawn.
int hgeGL_BatchCapacityQuads();
// Full scene set-ups (target bound, depth-test rule, scissor, viewport) since
// System_Initiate, the graphics start-up's own one included.
long hgeGL_SetupCount();
// Copies up to `max` vertices of the last draw call, as handed to GL (after
// the 2D conversion; for the shape batch, the quads its shader makes), into
// out; returns how many that draw call had.
int hgeGL_LastDrawVertices(hgeVertex* out, int max);

// Lets Gfx_ReserveShapes3D use the shape batch (on, as the engine starts) or
// refuse, as on a GL without it, so callers write quads; what is queued is
// drawn first. Returns whether this GL has the shape batch.
bool hgeGL_SetShapeBatch(bool on);

// Reads a w x h rectangle at (x, y), pixels from the top-left corner, of a
// render target or (target 0) of the window's back buffer, which holds the
// frame last ended on the window until it is presented. out gets w * h
// 0xAARRGGBB values, top row first. Draws what is queued for that surface
// first. False for a rectangle outside the surface or an unknown target.
bool hgeGL_ReadPixels(HTARGET target, int x, int y, int w, int h, DWORD* out);

// The GL texture name a texture is drawn with (a small texture's atlas);
// 0 before it is first drawn.
unsigned hgeGL_TextureName(HTEXTURE tex);

// True when the frame loop keeps the rate with its own timer (a fixed
// HGE_FPS, or HGEFPS_VSYNC on a driver that does not block on the swap).
bool hgeGL_SoftwarePacing();
