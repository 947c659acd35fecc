// hge_recording.cpp: the recording engine backend (see hge_recording.h).
#include "engine/hge_recording.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/hge_reject.h"

// Stands in for a real engine by turning calls into data a test can read. Drawing goes through
// RecordPrimitive, which appends to `calls` only while a scene is open; reservations hand out a
// buffer that the matching commit turns into the same records and then empties. System_Start
// drives the frame function, advancing the clock before each frame and sampling keys after it.
// Textures and targets live in maps keyed by handles from one counter. All state sits in this
// single static object, so it carries over between tests until Reset.
RecordingEngine& RecordingEngine::Instance() {
    static RecordingEngine engine;
    return engine;
}

// A wrong version gives nullptr and takes no reference. Every successful call returns the same
// engine and raises the count, to be matched by Release.
HGE* hgeCreate(int version) {
    if (version != HGE_VERSION) return nullptr;
    RecordingEngine& engine = RecordingEngine::Instance();
    engine.references_++;
    return &engine;
}

// Assigning a fresh engine also clears the public members, `beforeFrame` included, and restarts
// handles at 1. The count survives because earlier holders will still call Release.
void RecordingEngine::Reset() {
    int references = references_;
    *this = RecordingEngine();
    references_ = references;
}

void RecordingEngine::AddLoadableFile(const std::string& file, int width,
                                      int height) {
    loadable_[file] = {width, height};
}

void RecordingEngine::EndFrameInput() {
    for (int i = 0; i < 256; i++) prevKeys_[i] = keys_[i];
}

// The pointer stays valid while other textures come and go, since map nodes don't move; freeing
// this texture or Reset ends it.
const RecordingEngine::Texture* RecordingEngine::texture(HTEXTURE tex) const {
    auto it = textures_.find(tex);
    return it == textures_.end() ? nullptr : &it->second;
}

const RecordingEngine::Target* RecordingEngine::target(HTARGET handle) const {
    auto it = targets_.find(handle);
    return it == targets_.end() ? nullptr : &it->second;
}

std::vector<RecordingEngine::Call> RecordingEngine::CallsOf(Op op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

// The count stops at 0 and nothing is destroyed there, so a test can still read the records after
// the last release.
void RecordingEngine::Release() {
    if (references_ > 0) references_--;
}

bool RecordingEngine::System_Initiate() {
    if (!initiateOk_) {
        System_Log("Engine: recording backend told to fail System_Initiate");
        return false;
    }
    initiated_ = true;
    return true;
}

// `shutDown_` stays set through a later System_Initiate; only Reset clears it.
void RecordingEngine::System_Shutdown() {
    shutDown_ = true;
    initiated_ = false;
}

// Needs a successful System_Initiate and a frame function. A frame that returns true still counts:
// stopping in frame 1 with a limit of 3 leaves framesRun_ 2 higher.
bool RecordingEngine::System_Start() {
    if (!initiated_ || !frameFunc_) return false;
    for (int frame = 0; frame < frameLimit_; frame++) {
        // Keys set here are seen by this frame as HIT if they were up before, because prevKeys_
        // still holds the last frame's sample.
        if (beforeFrame) beforeFrame(frame);
        time_ += delta_;
        bool stop = frameFunc_();
        framesRun_++;
        EndFrameInput();
        if (stop) break;
    }
    return true;
}

void RecordingEngine::System_Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Bounded by the buffer: a message longer than 1023 characters is cut, not overrun.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    logLines.push_back(line);
}

bool RecordingEngine::System_Snapshot(const char* filename) {
    Call c{Op::Snapshot};
    c.text = filename ? filename : "";
    calls.push_back(c);
    return true;
}

void RecordingEngine::System_SetState(hgeBoolState state, bool value) {
    boolStates_[state] = value;
}
// Only the frame function is kept; other callbacks are ignored and read back as null.
void RecordingEngine::System_SetState(hgeFuncState state, hgeCallback value) {
    if (state == HGE_FRAMEFUNC) frameFunc_ = value;
}
void RecordingEngine::System_SetState(hgeIntState state, int value) {
    intStates_[state] = value;
}
void RecordingEngine::System_SetState(hgeStringState state, const char* value) {
    stringStates_[state] = value ? value : "";
}
bool RecordingEngine::System_GetState(hgeBoolState state) {
    auto it = boolStates_.find(state);
    return it != boolStates_.end() && it->second;
}
hgeCallback RecordingEngine::System_GetState(hgeFuncState state) {
    return state == HGE_FRAMEFUNC ? frameFunc_ : nullptr;
}
int RecordingEngine::System_GetState(hgeIntState state) {
    auto it = intStates_.find(state);
    return it == intStates_.end() ? 0 : it->second;
}
// The pointer refers to the stored string, so setting the same state again may invalidate it.
const char* RecordingEngine::System_GetState(hgeStringState state) {
    auto it = stringStates_.find(state);
    return it == stringStates_.end() ? "" : it->second.c_str();
}

bool RecordingEngine::Input_GetKeyState(int key) {
    return key >= 0 && key < 256 && keys_[key];
}

// Compares now with the last sample. A key held for two frames and then let go reads HIT, KEEP,
// RELEASE, then NONE.
int RecordingEngine::Input_GetKeyStateEx(int key) {
    if (key < 0 || key >= 256) return HGEKST_NONE;
    bool now = keys_[key], before = prevKeys_[key];
    if (now && !before) return HGEKST_HIT;
    if (now) return HGEKST_KEEP;
    if (before) return HGEKST_RELEASE;
    return HGEKST_NONE;
}

// Scenes don't nest: a second begin fails, sets the error text, logs it and records no call,
// leaving the open scene as it was.
bool RecordingEngine::Gfx_BeginScene(HTARGET target) {
    if (sceneOpen_) {
        error_ = "Gfx_BeginScene: Scene is already being rendered";
        System_Log("%s", error_.c_str());
        return false;
    }
    Call c{Op::BeginScene};
    c.target = target;
    calls.push_back(c);
    sceneOpen_ = true;
    scene3D_ = false;
    return true;
}

bool RecordingEngine::Gfx_BeginScene3D(float fov, const Vector3* position,
                                       const Vector3* rotation, HTARGET target) {
    if (sceneOpen_) {
        error_ = "Gfx_BeginScene: Scene is already being rendered";
        System_Log("%s", error_.c_str());
        return false;
    }
    Call c{Op::BeginScene3D};
    c.target = target;
    c.fov = fov;
    if (position) c.position = *position;
    if (rotation) c.rotation = *rotation;
    calls.push_back(c);
    sceneOpen_ = true;
    // Gfx_ReserveShapes3D gives room only when this is set; a 2D begin clears it.
    scene3D_ = true;
    return true;
}

void RecordingEngine::Gfx_EndScene() {
    if (!sceneOpen_) return;
    calls.push_back(Call{Op::EndScene});
    sceneOpen_ = false;
}

// Unlike the primitives, a clear is recorded even with no scene open.
void RecordingEngine::Gfx_Clear(DWORD color) {
    Call c{Op::Clear};
    c.color = color;
    calls.push_back(c);
}

// The shared end of all drawing calls. `count` may be at most 4, the corners a Call's quad holds;
// unused corners stay zeroed.
void RecordingEngine::RecordPrimitive(Op op, const hgeVertex* v, int count,
                                      HTEXTURE tex, int blend) {
    if (!sceneOpen_) return;
    Call c{op};
    for (int i = 0; i < count; i++) c.quad.v[i] = v[i];
    c.quad.tex = tex;
    c.quad.blend = blend;
    calls.push_back(c);
}

void RecordingEngine::Gfx_RenderLine(float x1, float y1, float x2, float y2,
                                     DWORD color, float z) {
    hgeVertex v[2] = {{x1, y1, z, color, 0, 0}, {x2, y2, z, color, 0, 0}};
    RecordPrimitive(Op::RenderLine, v, 2, 0, BLEND_DEFAULT);
}

void RecordingEngine::Gfx_RenderLine3D(float x1, float y1, float z1, float x2,
                                       float y2, float z2, DWORD color) {
    hgeVertex v[2] = {{x1, y1, z1, color, 0, 0}, {x2, y2, z2, color, 0, 0}};
    RecordPrimitive(Op::RenderLine3D, v, 2, 0, BLEND_DEFAULT);
}

void RecordingEngine::Gfx_RenderTriple(const hgeTriple* t) {
    RecordPrimitive(Op::RenderTriple, t->v, 3, t->tex, t->blend);
}
void RecordingEngine::Gfx_RenderTriple3D(const hgeTriple* t) {
    RecordPrimitive(Op::RenderTriple3D, t->v, 3, t->tex, t->blend);
}
void RecordingEngine::Gfx_RenderQuad(const hgeQuad* q) {
    RecordPrimitive(Op::RenderQuad, q->v, 4, q->tex, q->blend);
}
void RecordingEngine::Gfx_RenderQuad3D(const hgeQuad* q) {
    RecordPrimitive(Op::RenderQuad3D, q->v, 4, q->tex, q->blend);
}

hgeVertex* RecordingEngine::Gfx_ReserveQuads3D(HTEXTURE tex, int blend, int count,
                                               int* room) {
    // A new reservation discards an uncommitted one, even when it is then refused.
    reserved_.clear();
    if (!sceneOpen_ || count < 1) {
        *room = 0;
        return nullptr;
    }
    // A bounded room, so that callers meet the end of a reservation.
    *room = count < shapeRoom_ ? count : shapeRoom_;
    // Four vertices a quad: asking for 3000 with the default room of 1024 gives 4096 vertices. The
    // pointer returned holds until the next reservation or commit.
    reserved_.resize(static_cast<size_t>(*room) * 4);
    reservedTex_ = tex;
    reservedBlend_ = blend;
    return reserved_.data();
}

void RecordingEngine::Gfx_CommitQuads3D(int n) {
    // Stops at the end of the reservation. With room for 2 quads (8 vertices) and n = 5, i = 2
    // fails 8 < 8, so two are recorded; a negative n records none.
    for (int i = 0; i < n && static_cast<size_t>(i) * 4 < reserved_.size(); i++)
        RecordPrimitive(Op::RenderQuad3D, &reserved_[static_cast<size_t>(i) * 4], 4, reservedTex_,
                        reservedBlend_);
    reserved_.clear();
}

hgeShapeInstance* RecordingEngine::Gfx_ReserveShapes3D(HTEXTURE tex, int blend,
                                                       const hgeQuadShape* shapes, int nShapes,
                                                       int count, int* room) {
    reservedInstances_.clear();
    *room = 0;
    if (!shapes_ || !sceneOpen_ || !scene3D_ || count < 1 || !shapes || nShapes < 1 || nShapes > 16)
        return nullptr;
    // Copied, because the shapes are needed again at commit, when the caller's array may be gone.
    reservedShapes_.assign(shapes, shapes + nShapes);
    *room = count < shapeRoom_ ? count : shapeRoom_;
    reservedInstances_.resize(static_cast<size_t>(*room));
    reservedTex_ = tex;
    reservedBlend_ = blend;
    return reservedInstances_.data();
}

void RecordingEngine::RecordShapes(const hgeShapeInstance* r, int n, bool kept) {
    const int nShapes = static_cast<int>(reservedShapes_.size());
    // Without a clip the test is built on an empty rectangle but never asked.
    const ShapeKeepTest test(reservedShapes_.data(), nShapes, shapeClip_.value_or(ClipRect{}));
    for (int i = 0; i < n; i++) {
        // An index past the shapes has no quad to expand, so it is skipped in both modes. `kept`
        // adds 1 to the count when true, clip or no clip.
        if (r[i].shape >= static_cast<uint32_t>(nShapes)) {
            keptShapesDropped += kept;
            continue;
        }
        // A plain commit drops the instance here; a kept one is counted and falls through to be
        // recorded.
        if (shapeClip_ && !test.Kept(r[i])) {
            keptShapesDropped += kept;
            if (!kept) continue;
        }
        hgeVertex v[4];
        hgeShapeQuad(reservedShapes_[r[i].shape], r[i], v);
        RecordPrimitive(Op::RenderQuad3D, v, 4, reservedTex_, reservedBlend_);
    }
}

void RecordingEngine::Gfx_CommitShapes3D(int n) {
    RecordShapes(reservedInstances_.data(),
                 std::min(std::max(n, 0), static_cast<int>(reservedInstances_.size())), false);
    reservedInstances_.clear();
}

// Answers only between a successful shape reservation and its commit; otherwise `clip` is left
// untouched.
bool RecordingEngine::Gfx_GetShapeClip3D(ClipRect* clip) {
    if (!shapeClip_ || reservedInstances_.empty()) return false;
    *clip = *shapeClip_;
    return true;
}

void RecordingEngine::Gfx_CommitKeptShapes3D(int n) {
    keptCommits++;
    RecordShapes(reservedInstances_.data(),
                 std::min(std::max(n, 0), static_cast<int>(reservedInstances_.size())), true);
    reservedInstances_.clear();
}

// Runs must ascend without overlapping and fit the reservation. The first bad one ends the loop,
// but earlier runs stay recorded. With room 10, runs (0,3), (5,2), (6,1) record five instances:
// `end` is 7 when the third starts at 6.
void RecordingEngine::Gfx_CommitKeptShapeRuns3D(const int* firsts, const int* counts, int nRuns) {
    keptRunCommits++;
    const int room = static_cast<int>(reservedInstances_.size());
    int end = 0;
    for (int r = 0; r < nRuns; r++) {
        // Subtracting from `room` avoids the overflow that firsts[r] + counts[r] could hit.
        // Starting `end` at 0 also rules out negative firsts.
        if (firsts[r] < end || counts[r] < 0 || counts[r] > room - firsts[r]) break;
        RecordShapes(reservedInstances_.data() + firsts[r], counts[r], true);
        end = firsts[r] + counts[r];
    }
    reservedInstances_.clear();
}

// The recording engine keeps no matrices: everything counts as seen.
bool RecordingEngine::Gfx_GetViewTransform3D(double*) { return false; }

// Only the fact of the call is recorded, not its rectangle.
void RecordingEngine::Gfx_SetClipping(int, int, int, int) {
    calls.push_back(Call{Op::SetClipping});
}
void RecordingEngine::Gfx_SetTransform(float, float, float, float, float, float,
                                       float) {
    calls.push_back(Call{Op::SetTransform});
}

HTEXTURE RecordingEngine::NewTexture(int width, int height) {
    // Textures and targets share this counter, so a handle never names both; it starts at 1
    // because 0 means none.
    HTEXTURE handle = nextHandle_++;
    Texture& t = textures_[handle];
    t.width = width;
    t.height = height;
    // Widened before multiplying, so a large area doesn't overflow int.
    t.texels.assign(static_cast<size_t>(width) * height, 0);
    return handle;
}

// Takes two handles: on a fresh engine the target is 1 and its texture 2.
HTARGET RecordingEngine::Target_Create(int width, int height, bool zbuffer) {
    HTARGET handle = nextHandle_++;
    Target& t = targets_[handle];
    t.width = width;
    t.height = height;
    t.zbuffer = zbuffer;
    t.texture = NewTexture(width, height);
    return handle;
}

void RecordingEngine::Target_Free(HTARGET handle) {
    auto it = targets_.find(handle);
    if (it == targets_.end()) return;
    // The texture goes with its target, and goes first because erasing the target invalidates
    // `it`.
    textures_.erase(it->second.texture);
    targets_.erase(it);
}

HTEXTURE RecordingEngine::Target_GetTexture(HTARGET handle) {
    auto it = targets_.find(handle);
    return it == targets_.end() ? 0 : it->second.texture;
}

HTEXTURE RecordingEngine::Texture_Create(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return NewTexture(width, height);
}

// No file is opened: the name must match one given to AddLoadableFile exactly, and that entry
// supplies the size.
HTEXTURE RecordingEngine::Texture_Load(const char* filename, DWORD, bool) {
    auto it = loadable_.find(filename ? filename : "");
    if (it == loadable_.end()) {
        System_Log("Engine: Can't load texture %s", filename ? filename : "(null)");
        return 0;
    }
    HTEXTURE handle = NewTexture(it->second.first, it->second.second);
    textures_[handle].file = it->first;
    return handle;
}

void RecordingEngine::Texture_Free(HTEXTURE tex) { textures_.erase(tex); }

int RecordingEngine::Texture_GetWidth(HTEXTURE tex, bool) {
    const Texture* t = texture(tex);
    return t ? t->width : 0;
}

int RecordingEngine::Texture_GetHeight(HTEXTURE tex, bool) {
    const Texture* t = texture(tex);
    return t ? t->height : 0;
}

// One lock at a time: a second gets nullptr until Texture_Unlock. For a 64 x 64 texture a width of
// 0 or 64 passes and 32 is refused.
DWORD* RecordingEngine::Texture_Lock(HTEXTURE tex, bool, int left, int top,
                                     int width, int height) {
    auto it = textures_.find(tex);
    if (it == textures_.end() || it->second.locked) return nullptr;
    Texture& t = it->second;
    // The recording backend hands out the whole texture; callers here lock
    // it whole (0, 0, width, height) or with a zero rectangle.
    if (left != 0 || top != 0 || (width && width != t.width) ||
        (height && height != t.height))
        return nullptr;
    t.locked = true;
    return t.texels.data();
}

void RecordingEngine::Texture_Unlock(HTEXTURE tex) {
    auto it = textures_.find(tex);
    if (it != textures_.end()) it->second.locked = false;
}
