// hge_gl_internal.h: the real engine backend, GLEngine, on SDL2 and the
// OpenGL compatibility profile (fixed-function pipeline). Internal to the
// backend's files:
//   engine/hge_gl_system.cpp    hgeCreate, states, start-up and shut-down, the
//                               frame loop, timer, keyboard, log, screenshots
//   engine/hge_gl_graphics.cpp  2D scenes, the set-up cache, the batch, the 2D
//                               primitives, clipping and the 2D transform
//   engine/hge_gl_texture.cpp   textures and render targets
//   hge_gl_scene3d.cpp          3D scenes, the perspective, depth primitives
//   engine/hge_gl_shapes.cpp    the shape batch: a record a quad, expanded
//                               into its quad by a vertex shader
//   engine/hge_gl_debug.cpp     test-only hooks (engine/hge_gl_debug.h)
//
// Conventions of this backend:
// - Vertex colours reach GL as they are (GL_BGRA colour arrays read
//   0xAARRGGBB); texture coordinates are flipped by the texture matrix
//   (t = 1 - ty), so neither is touched on the processor. A 2D scene converts
//   queued positions in place when the batch is drawn (y -> H - y, z -> -z)
//   under glOrtho(0, W, 0, H, -1, 1), so a 2D depth z in 0..1 is window depth
//   (1 + z) / 2; a 3D scene hands positions to GL unchanged.
// - Texel rows are kept in GL order, bottom row first, which is the order
//   Texture_Lock hands out; images are loaded upside down into it.
// - A texture's pixels live in a shadow copy on the processor; they are sent
//   to GL (glTexImage2D at the exact size, on a recycled texture name) only
//   when the batch first draws with the texture after a change.
// - Small textures (glyph-sized, up to kAtlasMaxSide texels a side) live in a
//   cell of a shared atlas texture instead, with a one-texel border copied
//   from their edges (so filtering inside 0..1 is that of a texture of their
//   own); the batch maps their texture coordinates into the cell, and
//   primitives with different small textures of one atlas are drawn
//   together. Their texels reach the atlas when the batch is drawn. A freed
//   small texture's cell keeps its texels for a while: a new small texture
//   with exactly those texels takes the cell over without an upload (text
//   drawn again each frame is mostly the same glyphs).
// - Shape instances (Gfx_ReserveShapes3D) are a batch kind of their own,
//   drawn by a vertex shader into the fixed-function fragment stages; a GL
//   without GLSL 4.00 refuses them and callers queue quads instead.
// - A render target is a framebuffer object with an RGB texture (alpha reads
//   as 1, like the window) and optionally a 24-bit depth renderbuffer.
// - Depth tests compare GL_LEQUAL against a depth cleared to 1.
// - Gfx_EndScene on the window only marks the frame for presenting; it is
//   presented (buffers swapped) after the frame function returns, at the next
//   Gfx_BeginScene on the window, or at shut-down. So System_Snapshot after
//   Gfx_EndScene in the same frame saves exactly that frame.
//
// Depends on SDL2, OpenGL and the engine's pure rule files (keys, clock,
// rejection test). It does not hold the sprite classes.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/hge.h"
#include "engine/hge_gl_clock.h"
#include "engine/hge_gl_keys.h"
#include "engine/hge_reject.h"

namespace hgegl {

// Handles of one kind: the slot index + 1 in the low 20 bits, a generation
// count above, so a freed handle does not name the slot's next occupant.
// Freed slots keep their record (and its buffers' capacity) for reuse.
template <class Rec>
class HandleTable {
public:
    uint32_t Add(Rec** rec) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& s = slots_[index];
        s.used = true;
        live_++;
        *rec = &s.rec;
        return (s.gen << kIndexBits) | (index + 1);
    }
    Rec* Find(uint32_t handle) {
        uint32_t index = (handle & kIndexMask) - 1;
        if (handle == 0 || index >= slots_.size()) return nullptr;
        Slot& s = slots_[index];
        return (s.used && s.gen == handle >> kIndexBits) ? &s.rec : nullptr;
    }
    void Remove(uint32_t handle) {
        if (!Find(handle)) return;
        uint32_t index = (handle & kIndexMask) - 1;
        Slot& s = slots_[index];
        s.used = false;
        s.gen = (s.gen + 1) & kGenMask;
        live_--;
        free_.push_back(index);
    }
    template <class F>
    void ForEachHandle(F f) {
        for (uint32_t i = 0; i < slots_.size(); i++)
            if (slots_[i].used) f((slots_[i].gen << kIndexBits) | (i + 1));
    }
    int Live() const { return live_; }

private:
    static constexpr int kIndexBits = 20;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr uint32_t kGenMask = (1u << (32 - kIndexBits)) - 1;
    struct Slot {
        Rec rec;
        uint32_t gen = 0;
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    int live_ = 0;
};

struct TextureRec {
    int w = 0, h = 0;
    GLuint name = 0;            // 0 until first sent to GL
    std::vector<DWORD> pixels;  // shadow copy, bottom row first; empty for a target's
    bool dirty = false;         // pixels changed since they were last sent
    GLuint targetFbo = 0;       // nonzero: the colour texture of that target
    bool mipmap = false;
    int atlas = -1, cell = -1;  // a small texture's place, once it has one
    uint32_t queued = 0;        // batch serial when last queued (small textures)
    bool uploadListed = false;  // on the list of cells to fill at the next draw
    uint64_t hash = 0;          // of the texels, while hashValid
    bool hashValid = false;
    // An open lock: the rectangle in GL rows (ly = its bottom row).
    bool locked = false, lockReadOnly = false, lockWhole = false;
    int lx = 0, ly = 0, lw = 0, lh = 0;
    std::vector<DWORD> lockBuf;  // for part locks and targets' textures
};

struct Atlas {
    GLuint name = 0;
    std::vector<int> freeCells;
};

// A cell of a freed small texture, still holding its texels.
struct KeptCell {
    int atlas = -1, cell = -1, w = 0, h = 0;
    uint64_t hash = 0;
    bool valid = false;  // the cell holds exactly `pixels`
    std::vector<DWORD> pixels;
};

struct TargetRec {
    int w = 0, h = 0;
    bool zbuffer = false;
    GLuint fbo = 0, depth = 0;
    HTEXTURE tex = 0;
};

enum class SceneMode { TwoD, ThreeD };

// Vertices per primitive; also the batch's primitive type.
// kPrimShapes: shape instances (hgeShapeInstance), a record each, in their
// own buffer.
enum Prim { kPrimNone = 0, kPrimShapes = 1, kPrimLines = 2, kPrimTriples = 3, kPrimQuads = 4 };

class GLEngine final : public HGE {
public:
    // The one engine object while it exists (null before hgeCreate and after
    // the last Release).
    static GLEngine* Current();
    static HGE* Create();

    void Release() override;
    bool System_Initiate() override;
    void System_Shutdown() override;
    bool System_Start() override;
    const char* System_GetErrorMessage() override { return error_.c_str(); }
    void System_Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool System_Snapshot(const char* filename = nullptr) override;
    bool Gfx_ReadPixels(HTARGET target, int x, int y, int w, int h, DWORD* out) override;
    void System_SetState(hgeBoolState state, bool value) override;
    void System_SetState(hgeFuncState state, hgeCallback value) override;
    void System_SetState(hgeIntState state, int value) override;
    void System_SetState(hgeStringState state, const char* value) override;
    bool System_GetState(hgeBoolState state) override;
    hgeCallback System_GetState(hgeFuncState state) override;
    int System_GetState(hgeIntState state) override;
    const char* System_GetState(hgeStringState state) override;

    float Timer_GetTime() override;
    float Timer_GetDelta() override { return frameClock_.Delta(); }
    float Timer_GetAvgFPS() override { return frameClock_.AvgFPS(); }

    bool Input_GetKeyState(int key) override { return keys_.Held(key); }
    int Input_GetKeyStateEx(int key) override { return keys_.StateEx(key); }

    bool Gfx_BeginScene(HTARGET target = 0) override;
    bool Gfx_BeginScene3D(float fov, const Vector3* position, const Vector3* rotation,
                          HTARGET target = 0) override;
    void Gfx_EndScene() override;
    void Gfx_Clear(DWORD color) override;
    void Gfx_RenderLine(float x1, float y1, float x2, float y2, DWORD color = 0xFFFFFFFF,
                        float z = 0.5f) override;
    void Gfx_RenderLine3D(float x1, float y1, float z1, float x2, float y2, float z2,
                          DWORD color = 0xFFFFFFFF) override;
    void Gfx_RenderTriple(const hgeTriple* triple) override;
    void Gfx_RenderTriple3D(const hgeTriple* triple) override;
    void Gfx_RenderQuad(const hgeQuad* quad) override;
    void Gfx_RenderQuad3D(const hgeQuad* quad) override;
    hgeVertex* Gfx_ReserveQuads3D(HTEXTURE tex, int blend, int count, int* room) override;
    void Gfx_CommitQuads3D(int n) override;
    hgeShapeInstance* Gfx_ReserveShapes3D(HTEXTURE tex, int blend, const hgeQuadShape* shapes,
                                          int nShapes, int count, int* room) override;
    void Gfx_CommitShapes3D(int n) override;
    bool Gfx_GetShapeClip3D(ClipRect* clip) override;
    void Gfx_CommitKeptShapes3D(int n) override;
    void Gfx_CommitKeptShapeRuns3D(const int* firsts, const int* counts, int nRuns) override;
    hgeTurnedInstance* Gfx_ReserveTurned3D(HTEXTURE tex, int blend, const hgeQuadShape* shapes,
                                           int nShapes, int count, int* room) override;
    void Gfx_CommitKeptTurnedRuns3D(const int* firsts, const int* counts, int nRuns) override;
    bool Gfx_GetViewTransform3D(double m[16]) override;
    void Gfx_SetClipping(int x = 0, int y = 0, int w = 0, int h = 0) override;
    void Gfx_SetTransform(float x = 0, float y = 0, float dx = 0, float dy = 0, float rot = 0,
                          float hscale = 0, float vscale = 0) override;

    HTARGET Target_Create(int width, int height, bool zbuffer) override;
    void Target_Free(HTARGET target) override;
    HTEXTURE Target_GetTexture(HTARGET target) override;

    HTEXTURE Texture_Create(int width, int height) override;
    HTEXTURE Texture_Load(const char* filename, DWORD size = 0, bool mipmap = false) override;
    void Texture_Free(HTEXTURE tex) override;
    int Texture_GetWidth(HTEXTURE tex, bool original = false) override;
    int Texture_GetHeight(HTEXTURE tex, bool original = false) override;
    DWORD* Texture_Lock(HTEXTURE tex, bool readOnly = true, int left = 0, int top = 0,
                        int width = 0, int height = 0) override;
    void Texture_Unlock(HTEXTURE tex) override;

    // Loads the perspective projection of a w x h target into GL_PROJECTION,
    // drops the 2D transform and resets the clipping rectangle to the target.
    void SetPerspectiveProjection(int w, int h, float fov);

private:
    friend struct GLEngineDebug;
    GLEngine();
    ~GLEngine() override;

    // ---- system (hge_gl_system.cpp) ----
    void PostError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteLog(const char* line);
    bool FailInitiate(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // HGE_NEEDDISPLAY's failure: in the log, not on stderr (the caller says it).
    bool FailNoDisplay(const std::string& why);
    // Undoes what System_Initiate made so far.
    void UndoInitiate();
    double Now() const;
    bool PumpEvents();  // false once the window has been closed
    void ApplyFrameRate();
    void PresentIfPending();
    bool WriteSnapshot(const char* filename);

    // ---- graphics (hge_gl_graphics.cpp) ----
    void InitGraphics();
    void ShutdownGraphics();
    // Binds the target (null = window), applies the depth-test rule, the
    // scissor and viewport; records it as curTarget.
    void BindTarget(HTARGET handle, TargetRec* t);
    void SetProjection2D(int w, int h);
    bool CheckBegin(HTARGET target, TargetRec** rec);
    void Queue(Prim prim, const hgeVertex* v, HTEXTURE tex, int blend);
    // Makes the batch one of `prim` with the texture's key and `blend`, with
    // room for one more primitive, drawing it first when it is not; returns
    // the texture's record when it is a small one (an atlas cell), else null.
    TextureRec* Prepare(Prim prim, HTEXTURE tex, int blend);
    // Atlas bookkeeping for n primitives just queued at dst with small texture t.
    void QueuedInCell(TextureRec& t, HTEXTURE tex, hgeVertex* dst, int n);
    void QueueLine(const hgeVertex v[2]);
    void Flush();
    void ApplyTexture(HTEXTURE tex);
    void ApplyBlend(int blend);
    void BindFramebuffer(GLuint fbo);
    // Whether queued primitives draw with this texture.
    bool BatchUses(HTEXTURE tex, const TextureRec& t) const {
        return nPrims_ > 0 && (batchTex_ == tex || (t.atlas >= 0 && t.queued == batchSerial_));
    }

    // ---- the shape batch (hge_gl_shapes.cpp) ----
    // Builds the shader and buffers when GL has what they need (logged
    // either way); shapesAvailable_ says whether it did.
    void InitShapes();
    void ShutdownShapes();
    // Draws the queued instances (shapeRuns_) with one GL call; returns how
    // many there were.
    int DrawShapes();

    // ---- textures (hge_gl_texture.cpp) ----
    GLuint TakeTextureName();
    void ReturnTextureName(TextureRec& t);
    void Upload(TextureRec& t);
    // A texture record of w x h texels: zero, or taken from `texels`.
    HTEXTURE NewTexture(int w, int h, TextureRec** rec, std::vector<DWORD>* texels = nullptr);
    void FreeTarget(HTARGET handle, TargetRec& t);
    static bool Small(const TextureRec& t) {
        return !t.targetFbo && !t.mipmap && t.w <= kAtlasMaxSide && t.h <= kAtlasMaxSide;
    }
    void PlaceInAtlas(TextureRec& t);
    void FillCell(TextureRec& t);
    void ReleaseCell(int atlas, int cell) { atlases_[atlas].freeCells.push_back(cell); }
    void KeepCell(KeptCell&& kept);
    // Takes the oldest kept cell off the kept list; returns (atlas, cell).
    std::pair<int, int> DropOldestKept();
    static uint64_t HashTexels(const TextureRec& t);
    // Texture coordinates of a small texture's vertices, into its cell.
    static void MapIntoCell(const TextureRec& t, hgeVertex* v, int n);

    // ---- states ----
    int refs_ = 0;
    hgeCallback frameFunc_ = nullptr;
    bool zbufferState_ = false, dontSuspend_ = false, needDisplay_ = false;
    int screenW_ = 800, screenH_ = 600, screenBpp_ = 32, hgeFps_ = HGEFPS_UNLIMITED;
    std::string title_ = "HGE";
    std::string logName_ = "hge.log";
    FILE* log_ = nullptr;
    bool logUnwritable_ = false;  // creating logName_ failed (said once)
    std::string error_;

    // ---- window, loop, timer, keys ----
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool sdlUp_ = false;
    bool closed_ = false;
    bool focusLost_ = false, minimized_ = false;  // inactive when either is set
    std::chrono::steady_clock::time_point epoch_;
    FrameClock frameClock_;
    FramePacer pacer_;
    bool swapIntervalAccepted_ = false;
    double refreshHz_ = 0;
    // GL_MAX_TEXTURE_SIZE once there is a context; 0 before (the documented
    // cap kMaxImageSide alone limits Texture_Load then).
    int maxTextureSide_ = 0;
    KeyStates keys_;
    bool presentPending_ = false;

    // ---- textures and targets ----
    HandleTable<TextureRec> textures_;
    HandleTable<TargetRec> targets_;
    std::vector<GLuint> namePool_;
    static constexpr int kAtlasSide = 1024, kCellSide = 32;
    static constexpr int kCellsPerRow = kAtlasSide / kCellSide;
    static constexpr int kAtlasMaxSide = kCellSide - 2;
    std::vector<Atlas> atlases_;
    std::vector<HTEXTURE> cellUploads_;  // small textures to fill at the next draw
    std::vector<KeptCell> releasedCells_;  // freed while queued: kept after the draw
    static constexpr size_t kMaxKeptCells = 2048;
    std::list<KeptCell> keptCells_;  // oldest first
    std::unordered_multimap<uint64_t, std::list<KeptCell>::iterator> keptByHash_;

    // ---- scene state and the set-up cache ----
    bool sceneOpen_ = false;
    SceneMode sceneMode_ = SceneMode::TwoD;
    HTARGET curTarget_ = 0;
    bool cacheValid_ = false;  // false: the next begin runs its set-up
    int curW_ = 0, curH_ = 0;
    ClipRect clip_;
    bool transform_ = false;  // a 2D transform is in force
    GLuint boundFbo_ = 0;

    // ---- the batch ----
    static constexpr int kBatchQuads = 8192;
    static constexpr int kBatchVertices = kBatchQuads * 4;
    std::unique_ptr<hgeVertex[]> vb_;
    std::unique_ptr<GLushort[]> quadIndices_;
    Prim prim_ = kPrimNone;
    int nPrims_ = 0;
    HTEXTURE batchTex_ = 0;  // 0 with an atlas
    int batchAtlas_ = -1;    // the atlas of the batch's small textures
    int batchBlend_ = BLEND_DEFAULT;
    uint32_t batchSerial_ = 1;  // changes each time the batch is drawn
    // The reservation of Gfx_ReserveQuads3D until its commit.
    HTEXTURE reservedTex_ = 0;
    TextureRec* reservedSmall_ = nullptr;
    int reservedRoom_ = 0;

    // ---- the shape batch ----
    static constexpr int kMaxShapes = 16;
    // A million records a draw: a frame of a million bullets is one
    // reservation, filled on as many threads as the caller has.
    static constexpr int kBatchShapes = 1 << 20;
    // The records, kept from frame to frame; they grow with the largest
    // reservation (by doubling, up to kBatchShapes).
    std::unique_ptr<hgeShapeInstance[]> shapeRecs_;
    int shapeRecCapacity_ = 0;
    // Makes room for n records, keeping the first nPrims_; false when the
    // memory cannot be had.
    bool HoldShapeRecs(int n);
    hgeQuadShape shapes_[kMaxShapes] = {};  // the batch's shapes
    int nShapes_ = 0;
    bool shapesSent_ = false;  // shapes_ are the program's uniforms
    bool shapesAvailable_ = false, shapesEnabled_ = true;
    GLuint shapeProgram_ = 0, shapeBuffer_ = 0, shapeBufferTex_ = 0, shapeIndices_ = 0;
    GLint shapeCornersLoc_ = -1, shapeCoordsLoc_ = -1;
    // The turned instances' program (hgeTurnedInstance: three records of the
    // buffer each), and whether it has the batch's shapes as its uniforms.
    GLuint turnedProgram_ = 0;
    GLint turnedCoordsLoc_ = -1;
    bool turnedSent_ = false;
    // Records of shapeRecs_ an instance of the batch takes: 1 for shape
    // instances, kTurnedStride for turned ones (and of the last draw's, for
    // the test hooks).
    static constexpr int kTurnedStride = 3;
    int shapeStride_ = 1, lastShapeStride_ = 1;
    // Gfx_ReserveShapes3D for instances of `stride` records; *room in
    // instances.
    hgeShapeInstance* ReserveShapeRecords(HTEXTURE tex, int blend, const hgeQuadShape* shapes,
                                          int nShapes, int count, int stride, int* room);
    // The quads of one draw call of the shape batch (32 768 vertices: 16-bit
    // indices), and how many calls of one draw may be unfinished at once
    // (see DrawShapes), waited for at most kFenceWaitNs each.
    static constexpr int kDrawQuads = 8192;
    static constexpr int kCallsInFlight = 2;
    static constexpr GLuint64 kFenceWaitNs = 1000000000;
    // Quads the record and index buffers hold: kDrawQuads once the first
    // draw made them.
    int shapeIndexQuads_ = 0;
    // Makes those buffers; false (logged) when GL cannot.
    bool MakeShapeDrawBuffers();
    int reservedShapeRoom_ = 0;
    // The runs (first, count) of shapeRecs_ that hold the batch's instances,
    // in drawing order; nPrims_ is where the last ends. A commit adds one run
    // (two commits end to end make one), Gfx_CommitKeptShapeRuns3D several,
    // with gaps between them that are never sent. The last draw call's runs
    // are kept for the test hooks.
    std::vector<std::pair<int, int>> shapeRuns_, lastShapeRuns_;
    // Appends a run of n instances from shapeRecs_[first] on.
    void AddShapeRun(int first, int n);

    // ---- GL state last applied ----
    bool texEnabled_ = false;
    GLuint boundTexName_ = 0;
    int appliedBlend_ = -1;

    // ---- counters for the test hooks ----
    long drawCalls_ = 0, setups_ = 0, uploads_ = 0;
    int lastDrawVertices_ = 0;
    bool lastDrawShapes_ = false;  // the last draw call was the shape batch's
};

}  // namespace hgegl
