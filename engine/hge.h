// hge.h: the engine interface of the test bed.
//
// One interface object, reached through hgeCreate(HGE_VERSION), whose
// operations are virtual calls: window and frame loop, timer, keyboard,
// textures, render targets, the primitive batch (2D and its depth twins),
// screenshots and the log. Two backends implement it: the real one on SDL2 and
// OpenGL (engine/hge_gl_*.cpp) and a recording one
// for tests without a window (engine/hge_recording.*). A program links exactly
// one of them; each defines hgeCreate.
//
// This header depends on nothing but the C++ standard library. It does not
// hold the sprite classes (engine/hge_sprite.h, render3d/hge_sprite3d.h).
#pragma once

#include <cstdint>

typedef uint32_t DWORD;
typedef uint32_t HTEXTURE;  // 0 = none
typedef uint32_t HTARGET;   // 0 = none (the window)

#define HGE_VERSION 0x181

// ---- records -------------------------------------------------------------

// x, y: pixels from the top-left corner in a 2D scene, world units in a 3D
// scene; z: depth 0..1 in 2D, world height in 3D. tx, ty: 0 at the image's
// left/top edge, 1 at its right/bottom edge. col: 0xAARRGGBB.
struct hgeVertex {
    float x, y, z;
    DWORD col;
    float tx, ty;
};

struct hgeTriple {
    hgeVertex v[3];
    HTEXTURE tex;
    int blend;
};

// v: 0 top left, 1 top right, 2 bottom right, 3 bottom left; drawn as the
// triangles 0,1,2 and 2,3,0.
struct hgeQuad {
    hgeVertex v[4];
    HTEXTURE tex;
    int blend;
};

// A quad drawn many times at different points (Gfx_ReserveShapes3D): its
// corners relative to the point, corner 0 at (x1, y1), 1 at (x2, y1), 2 at
// (x2, y2), 3 at (x1, y2), and the texture coordinates of the four corners.
struct hgeQuadShape {
    float x1, y1, x2, y2;
    float tx[4], ty[4];
};

// One drawing of a shape: the point (x, y) in the plane z = 0, the colour of
// all four corners, the shape's index among the reservation's shapes.
struct hgeShapeInstance {
    float x, y;
    DWORD col;
    uint32_t shape;
};

// A shape drawn at its point with corners of its own (Gfx_ReserveTurned3D):
// corner c at (x + corner[c].dx, y + corner[c].dy), added in single
// precision, with the
// shape's texture coordinates and col on all four corners -- a sprite turned
// about its point, say, with the turned corner offsets worked out by the
// caller.
struct hgeTurnedInstance {
    float x, y;
    DWORD col;
    uint32_t shape;
    struct Offset {
        float dx, dy;
    } corner[4];
};

// A clipping rectangle in the target's pixels: left, top, width, height.
struct ClipRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ClipRect&) const = default;
};

// The quad an instance stands for: corners in hgeQuad's order, computed in
// single precision, z 0.
inline void hgeShapeQuad(const hgeQuadShape& s, const hgeShapeInstance& r, hgeVertex out[4]) {
    const float xs[4] = {r.x + s.x1, r.x + s.x2, r.x + s.x2, r.x + s.x1};
    const float ys[4] = {r.y + s.y1, r.y + s.y1, r.y + s.y2, r.y + s.y2};
    for (int c = 0; c < 4; c++) out[c] = hgeVertex{xs[c], ys[c], 0, r.col, s.tx[c], s.ty[c]};
}

// Camera position (world units) and rotation (degrees about x, y, z).
struct Vector3 {
    float x = 0, y = 0, z = 0;
};

// ---- blend bits ----------------------------------------------------------

#define BLEND_COLORADD 1    // texture colour + vertex colour
#define BLEND_COLORMUL 0    // texture colour * vertex colour
#define BLEND_ALPHABLEND 2  // src alpha, 1 - src alpha
#define BLEND_ALPHAADD 0    // src alpha, 1
#define BLEND_ZWRITE 4      // depth writes on
#define BLEND_NOZWRITE 0
#define BLEND_DEFAULT (BLEND_COLORMUL | BLEND_ALPHABLEND | BLEND_NOZWRITE)
#define BLEND_DEFAULT_Z (BLEND_COLORMUL | BLEND_ALPHABLEND | BLEND_ZWRITE)

// ---- states --------------------------------------------------------------

enum hgeBoolState {
    HGE_WINDOWED = 1,     // windowed (the only mode this engine has)
    HGE_ZBUFFER = 2,      // depth test on scenes drawn to the window
    HGE_DONTSUSPEND = 5,  // keep running frames while the window is inactive
    // Without a display (neither DISPLAY nor WAYLAND_DISPLAY, or SDL's video
    // driver is "offscreen" or "dummy") System_Initiate fails, saying nothing
    // itself, with the error message "no display to open the window on
    // (WHY)"; false (the default): it runs on SDL's offscreen driver then.
    HGE_NEEDDISPLAY = 6,
};

typedef bool (*hgeCallback)();

enum hgeFuncState {
    HGE_FRAMEFUNC = 8,  // called once a frame; returning true ends the loop
};

enum hgeIntState {
    HGE_SCREENWIDTH = 17,
    HGE_SCREENHEIGHT = 18,
    HGE_SCREENBPP = 19,
    HGE_FPS = 24,  // frames a second; HGEFPS_UNLIMITED or HGEFPS_VSYNC
};

enum hgeStringState {
    HGE_TITLE = 27,
    HGE_LOGFILE = 28,  // engine log file name, "hge.log" by default
};

#define HGEFPS_UNLIMITED 0
#define HGEFPS_VSYNC (-1)

// ---- key codes -----------------------------------------------------------

#define HGEK_BACKSPACE 0x08
#define HGEK_TAB 0x09
#define HGEK_ENTER 0x0D
#define HGEK_SHIFT 0x10
#define HGEK_CTRL 0x11
#define HGEK_ALT 0x12
#define HGEK_ESCAPE 0x1B
#define HGEK_SPACE 0x20
#define HGEK_PGUP 0x21
#define HGEK_PGDN 0x22
#define HGEK_END 0x23
#define HGEK_HOME 0x24
#define HGEK_LEFT 0x25
#define HGEK_UP 0x26
#define HGEK_RIGHT 0x27
#define HGEK_DOWN 0x28
#define HGEK_INSERT 0x2D
#define HGEK_DELETE 0x2E
#define HGEK_0 0x30  // ... HGEK_0 + 9
#define HGEK_A 0x41  // ... HGEK_A + 25
#define HGEK_F 0x46
#define HGEK_N 0x4E
#define HGEK_P 0x50
#define HGEK_R 0x52
#define HGEK_S 0x53
#define HGEK_T 0x54
#define HGEK_F1 0x70  // ... HGEK_F1 + 11

// Input_GetKeyStateEx results.
#define HGEKST_NONE 0     // up
#define HGEKST_HIT 1      // went down since the previous frame
#define HGEKST_KEEP 2     // held
#define HGEKST_RELEASE 3  // went up since the previous frame

// ---- the interface -------------------------------------------------------

class HGE {
public:
    virtual void Release() = 0;

    virtual bool System_Initiate() = 0;
    virtual void System_Shutdown() = 0;
    virtual bool System_Start() = 0;
    virtual const char* System_GetErrorMessage() = 0;
    virtual void System_Log(const char* format, ...)
        __attribute__((format(printf, 2, 3))) = 0;
    // Saves the window as a 24-bit BMP; without a name, "shotNNN.bmp".
    virtual bool System_Snapshot(const char* filename = nullptr) = 0;
    // Reads a w x h rectangle at (x, y), pixels from the top-left corner, of
    // a render target or (target 0) of the window as last ended (what a
    // snapshot would save): w * h 0xAARRGGBB values, top row first. False
    // for a rectangle outside the surface or an unknown target.
    virtual bool Gfx_ReadPixels(HTARGET target, int x, int y, int w, int h, DWORD* out) = 0;

    virtual void System_SetState(hgeBoolState state, bool value) = 0;
    virtual void System_SetState(hgeFuncState state, hgeCallback value) = 0;
    virtual void System_SetState(hgeIntState state, int value) = 0;
    virtual void System_SetState(hgeStringState state, const char* value) = 0;
    virtual bool System_GetState(hgeBoolState state) = 0;
    virtual hgeCallback System_GetState(hgeFuncState state) = 0;
    virtual int System_GetState(hgeIntState state) = 0;
    virtual const char* System_GetState(hgeStringState state) = 0;

    virtual float Timer_GetTime() = 0;   // seconds since System_Initiate
    virtual float Timer_GetDelta() = 0;  // seconds the last frame took
    virtual float Timer_GetAvgFPS() = 0; // frames / seconds, refreshed each second

    virtual bool Input_GetKeyState(int key) = 0;
    virtual int Input_GetKeyStateEx(int key) = 0;

    // Each depth operation stands directly behind its 2D twin.
    virtual bool Gfx_BeginScene(HTARGET target = 0) = 0;
    virtual bool Gfx_BeginScene3D(float fov, const Vector3* position,
                                  const Vector3* rotation, HTARGET target = 0) = 0;
    virtual void Gfx_EndScene() = 0;
    virtual void Gfx_Clear(DWORD color) = 0;
    virtual void Gfx_RenderLine(float x1, float y1, float x2, float y2,
                                DWORD color = 0xFFFFFFFF, float z = 0.5f) = 0;
    virtual void Gfx_RenderLine3D(float x1, float y1, float z1, float x2,
                                  float y2, float z2, DWORD color = 0xFFFFFFFF) = 0;
    virtual void Gfx_RenderTriple(const hgeTriple* triple) = 0;
    virtual void Gfx_RenderTriple3D(const hgeTriple* triple) = 0;
    virtual void Gfx_RenderQuad(const hgeQuad* quad) = 0;
    virtual void Gfx_RenderQuad3D(const hgeQuad* quad) = 0;
    // Many quads of one texture and blend mode at once: room for up to
    // `count` (at least 1) quads, queued as that many Gfx_RenderQuad3D calls
    // would queue them. Returns where their vertices go, four a quad in
    // hgeQuad's corner order, and sets *room to how many fit (1 .. count);
    // null, with *room 0, when none can be queued (no scene open).
    // Gfx_CommitQuads3D(n) then queues the first n written (0 <= n <= *room);
    // no other engine call may come in between.
    virtual hgeVertex* Gfx_ReserveQuads3D(HTEXTURE tex, int blend, int count, int* room) = 0;
    virtual void Gfx_CommitQuads3D(int n) = 0;
    // The same with a record a quad: room for up to `count` instances of
    // `shapes` (nShapes of them, 1 .. 16, read at the call), each queued as
    // the quad of corners (x + x1, y + y1) ... (x + x1, y + y2) computed in
    // single precision, z 0, colour col on all four corners and the shape's
    // texture coordinates, which is what Gfx_ReserveQuads3D would queue for
    // it. Null, with *room 0, when this engine cannot draw them (no scene
    // open, a 2D scene, a texture of the small-texture atlas, a GL without
    // vertex shaders): the caller then writes quads. An instance whose shape
    // index is nShapes or more is not drawn. Gfx_CommitShapes3D(n) queues the
    // first n written; no other engine call may come in between.
    virtual hgeShapeInstance* Gfx_ReserveShapes3D(HTEXTURE tex, int blend,
                                                  const hgeQuadShape* shapes, int nShapes,
                                                  int count, int* room) = 0;
    virtual void Gfx_CommitShapes3D(int n) = 0;
    // For a caller that leaves out, as it writes them (on threads of its
    // own, say), the instances the commit would drop: the rectangle the open
    // shape reservation's commit tests against, to be used with ShapeKeepTest
    // (engine/hge_reject.h) and the reservation's shapes. False, with *clip
    // untouched, when no shape reservation is open or this engine does not
    // say; the caller then commits with Gfx_CommitShapes3D.
    virtual bool Gfx_GetShapeClip3D(ClipRect* clip) = 0;
    // Gfx_CommitShapes3D(n) for n instances every one of which ShapeKeepTest
    // keeps against that rectangle: queued as they are, without the test.
    virtual void Gfx_CommitKeptShapes3D(int n) = 0;
    // The same for runs of the reservation: counts[i] instances from place
    // firsts[i] on, each of them kept, the runs in rising order without
    // overlap, all within the room given. They are drawn run after run;
    // what lies between them is never read. A run that goes back over the
    // one before or past the room ends the commit there.
    virtual void Gfx_CommitKeptShapeRuns3D(const int* firsts, const int* counts, int nRuns) = 0;
    // Shape instances with corners of their own: room for up to `count`,
    // each queued as the quad of corners (x + corner[c].dx, ...) in single
    // precision, z 0, colour col and its shape's texture coordinates. Null,
    // with *room 0, where Gfx_ReserveShapes3D gives none, and in an engine
    // without them: the caller then writes quads. Gfx_GetShapeClip3D gives
    // the open reservation's rectangle; the caller leaves out what the quad
    // commit would drop and commits the rest as kept runs, as
    // Gfx_CommitKeptShapeRuns3D does, in records.
    virtual hgeTurnedInstance* Gfx_ReserveTurned3D(HTEXTURE tex, int blend,
                                                   const hgeQuadShape* shapes, int nShapes,
                                                   int count, int* room) = 0;
    virtual void Gfx_CommitKeptTurnedRuns3D(const int* firsts, const int* counts, int nRuns) = 0;
    // The open 3D scene's whole transform, projection times camera, column
    // by column as GL keeps its matrices: a point (x, y, z) lands in clip
    // coordinates m * (x, y, z, 1), and is seen only when every one of them
    // lies within -w .. w. False, with m untouched, when no 3D scene is open
    // or the engine does not say (a caller then treats everything as seen).
    virtual bool Gfx_GetViewTransform3D(double m[16]) = 0;
    // Clipping rectangle of the current scene; w or h 0 resets it to the
    // whole target.
    virtual void Gfx_SetClipping(int x = 0, int y = 0, int w = 0, int h = 0) = 0;
    // 2D transform of the current scene; all defaults drop it.
    virtual void Gfx_SetTransform(float x = 0, float y = 0, float dx = 0,
                                  float dy = 0, float rot = 0, float hscale = 0,
                                  float vscale = 0) = 0;

    virtual HTARGET Target_Create(int width, int height, bool zbuffer) = 0;
    virtual void Target_Free(HTARGET target) = 0;
    virtual HTEXTURE Target_GetTexture(HTARGET target) = 0;

    virtual HTEXTURE Texture_Create(int width, int height) = 0;
    virtual HTEXTURE Texture_Load(const char* filename, DWORD size = 0,
                                  bool mipmap = false) = 0;
    virtual void Texture_Free(HTEXTURE tex) = 0;
    virtual int Texture_GetWidth(HTEXTURE tex, bool original = false) = 0;
    virtual int Texture_GetHeight(HTEXTURE tex, bool original = false) = 0;
    // Texels as bytes R, G, B, A (0xAABBGGRR read as a little-endian DWORD);
    // rows run bottom up: the first row is drawn at texture coordinate v = 1.
    virtual DWORD* Texture_Lock(HTEXTURE tex, bool readOnly = true, int left = 0,
                                int top = 0, int width = 0, int height = 0) = 0;
    virtual void Texture_Unlock(HTEXTURE tex) = 0;

protected:
    virtual ~HGE() = default;
};

// Returns the one engine object, adding a reference; Release drops one and
// the last one shuts the engine down. Returns null for any other version.
HGE* hgeCreate(int version);
