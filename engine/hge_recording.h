// hge_recording.h: a recording engine backend, linked in place of the real
// one so that game and text logic are tested frame by frame without a window.
//
// It implements the whole HGE interface in memory: textures are pixel buffers
// with their sizes, render targets are records, scenes open and close, keys and
// the timer are set by the test, and every drawing call, scene change, log line
// and screenshot request is appended to `calls` in order. It draws nothing and
// applies neither the rejection test nor the batch; the real engine's tests
// cover those.
//
// Depends on engine/hge.h and the C++ standard library only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/hge.h"

class RecordingEngine final : public HGE {
public:
    enum class Op {
        BeginScene,
        BeginScene3D,
        EndScene,
        Clear,
        RenderLine,
        RenderLine3D,
        RenderTriple,
        RenderTriple3D,
        RenderQuad,
        RenderQuad3D,
        SetClipping,
        SetTransform,
        Snapshot,
    };

    struct Call {
        explicit Call(Op o) : op(o) {}
        Op op;
        hgeQuad quad{};         // quads; triples fill v[0..2]; lines fill v[0..1]
        HTARGET target = 0;     // scenes
        float fov = 0;          // BeginScene3D
        Vector3 position, rotation;
        DWORD color = 0;        // Clear (lines carry it in their vertices)
        std::string text;       // Snapshot file name ("" = engine's choice)
    };

    struct Texture {
        int width = 0, height = 0;
        std::vector<DWORD> texels;  // rows bottom up, as Texture_Lock hands them
        bool locked = false;
        std::string file;           // the file it was loaded from, if any
    };

    struct Target {
        int width = 0, height = 0;
        bool zbuffer = false;
        HTEXTURE texture = 0;
    };

    // The one recording engine (hgeCreate returns it too).
    static RecordingEngine& Instance();

    // Back to the state of a fresh engine: no calls, textures, targets, keys,
    // log lines or states; the reference count is kept.
    void Reset();

    // ---- what the test sets ----
    // Makes Texture_Load(file) succeed with a zeroed texture of that size.
    void AddLoadableFile(const std::string& file, int width, int height);
    void SetKey(int key, bool down) { keys_[key & 255] = down; }
    void SetDelta(float seconds) { delta_ = seconds; }
    void SetAvgFPS(float fps) { fps_ = fps; }
    // A failed System_Initiate gives `why` as its error message.
    void SetInitiateResult(bool ok, const std::string& why = "") {
        initiateOk_ = ok;
        error_ = why;
    }
    // System_Start runs at most this many frames (the window "closes" then).
    void SetFrameLimit(int frames) { frameLimit_ = frames; }
    // Whether Gfx_ReserveShapes3D gives room (as a GL with the shape batch
    // does, the default) or nothing (as one without).
    void SetShapes(bool on) { shapes_ = on; }
    // The room a shape reservation gives at most (1024 unless set).
    void SetShapeRoom(int room) { shapeRoom_ = room; }
    // With a rectangle, the shape batch acts as GL's: Gfx_GetShapeClip3D
    // gives it and Gfx_CommitShapes3D drops what ShapeKeepTest drops. Without
    // (the default), it gives none and every instance is recorded.
    void SetShapeClip(std::optional<ClipRect> clip) { shapeClip_ = clip; }
    // Called before each frame of System_Start with the frame's number (0..).
    std::function<void(int)> beforeFrame;
    // Samples the key states as the real engine does after a frame function.
    void EndFrameInput();

    // ---- what the test reads ----
    std::vector<Call> calls;
    // Instances committed as kept (Gfx_CommitKeptShapes3D and the runs) that
    // the shape clip's test would have dropped: a caller's fault. They are
    // recorded all the same.
    int keptShapesDropped = 0;
    // Commits as kept: of a count, and of runs.
    int keptCommits = 0, keptRunCommits = 0;
    std::vector<std::string> logLines;
    int references() const { return references_; }
    bool sceneOpen() const { return sceneOpen_; }
    bool initiated() const { return initiated_; }
    bool shutDown() const { return shutDown_; }
    int framesRun() const { return framesRun_; }
    int liveTextureCount() const { return static_cast<int>(textures_.size()); }
    const Texture* texture(HTEXTURE tex) const;
    const Target* target(HTARGET handle) const;
    int liveTargetCount() const { return static_cast<int>(targets_.size()); }
    // Calls of one kind, in order.
    std::vector<Call> CallsOf(Op op) const;

    // ---- HGE ----
    void Release() override;
    bool System_Initiate() override;
    void System_Shutdown() override;
    bool System_Start() override;
    const char* System_GetErrorMessage() override { return error_.c_str(); }
    void System_Log(const char* format, ...) override
        __attribute__((format(printf, 2, 3)));
    bool System_Snapshot(const char* filename = nullptr) override;
    // Records nothing and reads nothing: there are no pixels.
    bool Gfx_ReadPixels(HTARGET, int, int, int, int, DWORD*) override { return false; }
    void System_SetState(hgeBoolState state, bool value) override;
    void System_SetState(hgeFuncState state, hgeCallback value) override;
    void System_SetState(hgeIntState state, int value) override;
    void System_SetState(hgeStringState state, const char* value) override;
    bool System_GetState(hgeBoolState state) override;
    hgeCallback System_GetState(hgeFuncState state) override;
    int System_GetState(hgeIntState state) override;
    const char* System_GetState(hgeStringState state) override;
    float Timer_GetTime() override { return time_; }
    float Timer_GetDelta() override { return delta_; }
    float Timer_GetAvgFPS() override { return fps_; }
    bool Input_GetKeyState(int key) override;
    int Input_GetKeyStateEx(int key) override;
    bool Gfx_BeginScene(HTARGET target = 0) override;
    bool Gfx_BeginScene3D(float fov, const Vector3* position,
                          const Vector3* rotation, HTARGET target = 0) override;
    void Gfx_EndScene() override;
    void Gfx_Clear(DWORD color) override;
    void Gfx_RenderLine(float x1, float y1, float x2, float y2,
                        DWORD color = 0xFFFFFFFF, float z = 0.5f) override;
    void Gfx_RenderLine3D(float x1, float y1, float z1, float x2, float y2,
                          float z2, DWORD color = 0xFFFFFFFF) override;
    void Gfx_RenderTriple(const hgeTriple* triple) override;
    void Gfx_RenderTriple3D(const hgeTriple* triple) override;
    void Gfx_RenderQuad(const hgeQuad* quad) override;
    void Gfx_RenderQuad3D(const hgeQuad* quad) override;
    // Recorded as one RenderQuad3D call a committed quad.
    hgeVertex* Gfx_ReserveQuads3D(HTEXTURE tex, int blend, int count, int* room) override;
    void Gfx_CommitQuads3D(int n) override;
    // Recorded as one RenderQuad3D call a committed instance that names a
    // shape (its quad), unless SetShapes(false) makes it refuse them.
    hgeShapeInstance* Gfx_ReserveShapes3D(HTEXTURE tex, int blend, const hgeQuadShape* shapes,
                                          int nShapes, int count, int* room) override;
    void Gfx_CommitShapes3D(int n) override;
    bool Gfx_GetShapeClip3D(ClipRect* clip) override;
    void Gfx_CommitKeptShapes3D(int n) override;
    void Gfx_CommitKeptShapeRuns3D(const int* firsts, const int* counts, int nRuns) override;
    // No turned instances here: callers write quads.
    hgeTurnedInstance* Gfx_ReserveTurned3D(HTEXTURE, int, const hgeQuadShape*, int, int,
                                           int* room) override {
        *room = 0;
        return nullptr;
    }
    void Gfx_CommitKeptTurnedRuns3D(const int*, const int*, int) override {}
    bool Gfx_GetViewTransform3D(double m[16]) override;
    void Gfx_SetClipping(int x = 0, int y = 0, int w = 0, int h = 0) override;
    void Gfx_SetTransform(float x = 0, float y = 0, float dx = 0, float dy = 0,
                          float rot = 0, float hscale = 0,
                          float vscale = 0) override;
    HTARGET Target_Create(int width, int height, bool zbuffer) override;
    void Target_Free(HTARGET target) override;
    HTEXTURE Target_GetTexture(HTARGET target) override;
    HTEXTURE Texture_Create(int width, int height) override;
    HTEXTURE Texture_Load(const char* filename, DWORD size = 0,
                          bool mipmap = false) override;
    void Texture_Free(HTEXTURE tex) override;
    int Texture_GetWidth(HTEXTURE tex, bool original = false) override;
    int Texture_GetHeight(HTEXTURE tex, bool original = false) override;
    DWORD* Texture_Lock(HTEXTURE tex, bool readOnly = true, int left = 0,
                        int top = 0, int width = 0, int height = 0) override;
    void Texture_Unlock(HTEXTURE tex) override;

private:
    friend HGE* hgeCreate(int version);
    RecordingEngine() = default;
    void RecordPrimitive(Op op, const hgeVertex* v, int count, HTEXTURE tex,
                         int blend);
    HTEXTURE NewTexture(int width, int height);

    int references_ = 0;
    bool initiateOk_ = true, initiated_ = false, shutDown_ = false;
    bool sceneOpen_ = false;
    bool scene3D_ = false;             // the open scene is a 3D one
    std::vector<hgeVertex> reserved_;  // a reservation's quads
    bool shapes_ = true;
    int shapeRoom_ = 1024;
    std::optional<ClipRect> shapeClip_;
    // Records the reservation's instances, dropping or counting (kept) what
    // the shape clip's test drops.
    void RecordShapes(const hgeShapeInstance* r, int n, bool kept);
    std::vector<hgeQuadShape> reservedShapes_;
    std::vector<hgeShapeInstance> reservedInstances_;
    HTEXTURE reservedTex_ = 0;
    int reservedBlend_ = 0;
    int frameLimit_ = 1, framesRun_ = 0;
    float delta_ = 1.0f / 60, fps_ = 60, time_ = 0;
    bool keys_[256] = {}, prevKeys_[256] = {};
    std::map<hgeBoolState, bool> boolStates_;
    std::map<hgeIntState, int> intStates_;
    std::map<hgeStringState, std::string> stringStates_;
    hgeCallback frameFunc_ = nullptr;
    std::map<std::string, std::pair<int, int>> loadable_;
    std::map<HTEXTURE, Texture> textures_;
    std::map<HTARGET, Target> targets_;
    HTEXTURE nextHandle_ = 1;
    std::string error_;
};
