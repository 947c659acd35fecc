// hge_gl_shapes.cpp: the shape batch of the real engine: many quads of one
// texture and blend mode that differ only in position and colour, sent to GL
// as one 16-byte record a quad (hgeShapeInstance) instead of four 24-byte
// vertices and six indices; or, turned (hgeTurnedInstance), a 48-byte record
// with the corners' offsets, a batch of its own drawn by a second shader.
//
// The records go into a buffer texture; a vertex shader (GLSL 4.00 in the
// compatibility profile) reads record gl_VertexID / 4 and makes corner
// gl_VertexID % 4 of its quad from the shape's corner offsets and texture
// coordinates, in uniforms. The quads are drawn as the quad batch draws
// them: triangles 0, 1, 2 and 2, 3, 0 of each, in order, from a fixed index
// buffer. Only the vertex stage is the shader's: texturing, the colour
// combination of the blend mode, blending and the depth test stay the
// fixed-function state the batch applies. The corner is added in single
// precision and the fixed-function matrices are applied product by product,
// sum by sum, unfused (`precise`), as the fixed-function vertex stage of
// Mesa computes them, so the pixels are those of the quad path.
//
// A GL older than 4.0, or a shader that does not build, leaves the batch
// without it (logged): Gfx_ReserveShapes3D then gives nothing and callers
// write quads.
//
// Depends on engine/hge_gl_internal.h; compiled into hge_gl.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/hge_gl_internal.h"

namespace hgegl {

namespace {

// The end both vertex programs share: the corner (x, y) of the record r's
// shape through the matrices, its texture corner, the colour. GL joins it to
// each program's head as one text (BuildProgram), so both compile to what
// one written out would.
const char* const kVertexTail = R"(    mat4 m = gl_ModelViewProjectionMatrix;
    precise vec4 p = m[0] * x;
    p = p + m[1] * y;
    p = p + m[2] * 0.0;
    p = p + m[3];
    gl_Position = p;
    vec4 t = coords[shape * 2 + (corner >> 1)];
    vec2 st = (corner & 1) == 0 ? t.xy : t.zw;
    mat4 tm = gl_TextureMatrix[0];
    precise vec4 q = tm[0] * st.x;
    q = q + tm[1] * st.y;
    q = q + tm[2] * 0.0;
    q = q + tm[3];
    gl_TexCoord[0] = q;
    uint c = r.z;
    gl_FrontColor = vec4(uvec4(c >> 16, c >> 8, c, c >> 24) & 255u) / 255.0;
}
)";

const char* const kShapeShader = R"(#version 400 compatibility
uniform usamplerBuffer records;  // x and y as float bits, colour 0xAARRGGBB, shape
uniform vec4 corners[16];        // a shape's x1, y1, x2, y2
uniform vec4 coords[32];         // its tx, ty of corners 0 and 1, then of 2 and 3
void main() {
    int corner = gl_VertexID & 3;
    uvec4 r = texelFetch(records, gl_VertexID >> 2);
    int shape = int(r.w);
    vec4 e = corners[shape];
    precise float x = uintBitsToFloat(r.x) + ((corner == 1 || corner == 2) ? e.z : e.x);
    precise float y = uintBitsToFloat(r.y) + (corner >= 2 ? e.w : e.y);
)";

// Turned instances (hgeTurnedInstance): three records each -- x, y, colour,
// shape; the offsets of corners 0 and 1; those of 2 and 3 -- the corner at
// the point plus its offsets, added in single precision as the quad's
// corners are. Two fetches a vertex: the vertex stage is llvmpipe's one
// thread's work.
const char* const kTurnedShader = R"(#version 400 compatibility
uniform usamplerBuffer records;
uniform vec4 coords[32];
void main() {
    int corner = gl_VertexID & 3;
    int i = (gl_VertexID >> 2) * 3;
    uvec4 r = texelFetch(records, i);
    uvec4 d = texelFetch(records, i + 1 + (corner >> 1));
    uvec2 o = (corner & 1) == 0 ? d.xy : d.zw;
    int shape = int(r.w);
    precise float x = uintBitsToFloat(r.x) + uintBitsToFloat(o.x);
    precise float y = uintBitsToFloat(r.y) + uintBitsToFloat(o.y);
)";

// A vertex-shader program of `head` and the shared tail, or 0 with the
// reason in `log`.
GLuint BuildProgram(const char* head, char (&log)[1024]) {
    GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    const char* const parts[2] = {head, kVertexTail};
    glShaderSource(vs, 2, parts, nullptr);
    glCompileShader(vs);
    GLint ok = 0;
    glGetShaderiv(vs, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glGetShaderInfoLog(vs, sizeof log, nullptr, log);
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glLinkProgram(program);
    glDeleteShader(vs);  // freed with the program
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The texture unit of the records; the batch's textures use unit 0.
constexpr int kRecordUnit = 1;

}  // namespace

void GLEngine::InitShapes() {
    shapesAvailable_ = false;
    nShapes_ = 0;
    shapesSent_ = false;
    reservedShapeRoom_ = 0;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (!version || sscanf(version, "%d", &major) != 1 || major < 4) {
        System_Log("hge_gl: OpenGL %s has no GLSL 4.00; shapes are drawn as quads",
                   version ? version : "?");
        return;
    }
    char log[1024] = "";
    shapeProgram_ = BuildProgram(kShapeShader, log);
    if (!shapeProgram_) {
        System_Log("hge_gl: the shape shader does not build (%s); shapes are drawn as quads", log);
        return;
    }
    // Without it only the turned instances are drawn as quads.
    turnedProgram_ = BuildProgram(kTurnedShader, log);
    if (!turnedProgram_)
        System_Log("hge_gl: the turned shape shader does not build (%s); they are drawn as quads",
                   log);
    shapeCornersLoc_ = glGetUniformLocation(shapeProgram_, "corners");
    shapeCoordsLoc_ = glGetUniformLocation(shapeProgram_, "coords");
    glUseProgram(shapeProgram_);
    glUniform1i(glGetUniformLocation(shapeProgram_, "records"), kRecordUnit);
    if (turnedProgram_) {
        turnedCoordsLoc_ = glGetUniformLocation(turnedProgram_, "coords");
        glUseProgram(turnedProgram_);
        glUniform1i(glGetUniformLocation(turnedProgram_, "records"), kRecordUnit);
    }
    glUseProgram(0);

    glGenBuffers(1, &shapeBuffer_);
    glGenTextures(1, &shapeBufferTex_);
    glBindBuffer(GL_TEXTURE_BUFFER, shapeBuffer_);
    glBufferData(GL_TEXTURE_BUFFER, sizeof(hgeShapeInstance), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0 + kRecordUnit);
    glBindTexture(GL_TEXTURE_BUFFER, shapeBufferTex_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, shapeBuffer_);
    glActiveTexture(GL_TEXTURE0);

    // The draw calls' index buffer, and the record buffer's room for a call,
    // are made by the first draw.
    glGenBuffers(1, &shapeIndices_);
    shapeIndexQuads_ = 0;
    if (glGetError() != GL_NO_ERROR) {
        System_Log("hge_gl: the shape buffers cannot be made; shapes are drawn as quads");
        ShutdownShapes();
        return;
    }
    shapesAvailable_ = true;
}

void GLEngine::ShutdownShapes() {
    if (shapeProgram_) glDeleteProgram(shapeProgram_);
    if (turnedProgram_) glDeleteProgram(turnedProgram_);
    turnedProgram_ = 0;
    if (shapeBuffer_) glDeleteBuffers(1, &shapeBuffer_);
    if (shapeBufferTex_) glDeleteTextures(1, &shapeBufferTex_);
    if (shapeIndices_) glDeleteBuffers(1, &shapeIndices_);
    shapeProgram_ = shapeBuffer_ = shapeBufferTex_ = shapeIndices_ = 0;
    shapeIndexQuads_ = 0;
    shapesAvailable_ = false;
}

bool GLEngine::HoldShapeRecs(int n) {
    if (n <= shapeRecCapacity_) return true;
    int records = std::max(shapeRecCapacity_, 4096);
    while (records < n) records = std::min(records * 2, kBatchShapes);
    std::unique_ptr<hgeShapeInstance[]> grown(new (std::nothrow) hgeShapeInstance[records]);
    if (!grown) return false;
    if (nPrims_ > 0) std::copy(shapeRecs_.get(), shapeRecs_.get() + nPrims_, grown.get());
    shapeRecs_ = std::move(grown);
    shapeRecCapacity_ = records;
    return true;
}

// The buffers of one draw call, made by the first draw: room for kDrawQuads
// records, and triangles 0, 1, 2 and 2, 3, 0 of as many quads, in order, as
// 16-bit indices.
bool GLEngine::MakeShapeDrawBuffers() {
    if (shapeIndexQuads_ == kDrawQuads) return true;
    std::vector<GLushort> indices(static_cast<size_t>(kDrawQuads) * 6);
    for (int q = 0; q < kDrawQuads; q++) {
        GLushort* i = &indices[static_cast<size_t>(q) * 6];
        const GLushort v = static_cast<GLushort>(q * 4);
        i[0] = v, i[1] = v + 1, i[2] = v + 2, i[3] = v + 2, i[4] = v + 3, i[5] = v;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shapeIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, shapeBuffer_);
    glBufferData(GL_TEXTURE_BUFFER,
                 static_cast<GLsizeiptr>(kDrawQuads) * kTurnedStride *
                     static_cast<GLsizeiptr>(sizeof(hgeShapeInstance)),
                 nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        System_Log("hge_gl: the shape batch's buffers cannot be made");
        return false;
    }
    shapeIndexQuads_ = kDrawQuads;
    return true;
}

// A reservation joins the batch when it holds shapes of the same texture,
// blend mode and shape table; anything else draws the batch first.
hgeShapeInstance* GLEngine::Gfx_ReserveShapes3D(HTEXTURE tex, int blend, const hgeQuadShape* shapes,
                                                int nShapes, int count, int* room) {
    return ReserveShapeRecords(tex, blend, shapes, nShapes, count, 1, room);
}

// Turned instances are a batch of their own (another program): they join
// only turned ones.
hgeTurnedInstance* GLEngine::Gfx_ReserveTurned3D(HTEXTURE tex, int blend,
                                                 const hgeQuadShape* shapes, int nShapes, int count,
                                                 int* room) {
    static_assert(sizeof(hgeTurnedInstance) == kTurnedStride * sizeof(hgeShapeInstance));
    if (!turnedProgram_) {
        reservedShapeRoom_ = 0;
        *room = 0;
        return nullptr;
    }
    return reinterpret_cast<hgeTurnedInstance*>(
        ReserveShapeRecords(tex, blend, shapes, nShapes, count, kTurnedStride, room));
}

void GLEngine::Gfx_CommitKeptTurnedRuns3D(const int* firsts, const int* counts, int nRuns) {
    const int base = nPrims_, room = reservedShapeRoom_ / kTurnedStride;
    reservedShapeRoom_ = 0;
    if (shapeStride_ != kTurnedStride) return;
    int end = 0;
    for (int r = 0; r < nRuns; r++) {
        if (firsts[r] < end || counts[r] < 0 || counts[r] > room - firsts[r]) break;
        AddShapeRun(base + firsts[r] * kTurnedStride, counts[r] * kTurnedStride);
        end = firsts[r] + counts[r];
    }
}

hgeShapeInstance* GLEngine::ReserveShapeRecords(HTEXTURE tex, int blend, const hgeQuadShape* shapes,
                                                int nShapes, int count, int stride, int* room) {
    reservedShapeRoom_ = 0;
    *room = 0;
    if (!sceneOpen_ || sceneMode_ != SceneMode::ThreeD || !shapesAvailable_ || !shapesEnabled_ ||
        count < 1 || !shapes || nShapes < 1 || nShapes > kMaxShapes)
        return nullptr;
    if (TextureRec* t = tex ? textures_.Find(tex) : nullptr; t && Small(*t)) return nullptr;
    const size_t bytes = static_cast<size_t>(nShapes) * sizeof(hgeQuadShape);
    const bool sameShapes = nShapes == nShapes_ && memcmp(shapes, shapes_, bytes) == 0;
    if (prim_ != kPrimShapes || shapeStride_ != stride || batchTex_ != tex ||
        batchBlend_ != blend || !sameShapes || kBatchShapes - nPrims_ < stride) {
        Flush();
        prim_ = kPrimShapes;
        shapeStride_ = stride;
        batchTex_ = tex;
        batchAtlas_ = -1;
        batchBlend_ = blend;
    }
    if (!sameShapes) {
        memcpy(shapes_, shapes, bytes);
        nShapes_ = nShapes;
        shapesSent_ = turnedSent_ = false;
    }
    int granted = std::min(count, (kBatchShapes - nPrims_) / stride);
    if (!HoldShapeRecs(nPrims_ + granted * stride))
        granted = (shapeRecCapacity_ - nPrims_) / stride;
    if (granted <= 0) return nullptr;
    reservedShapeRoom_ = granted * stride;
    *room = granted;
    return shapeRecs_.get() + nPrims_;
}

// As Gfx_CommitQuads3D: the instances the rejection test drops, and those
// naming no shape, are closed up.
//
// Most commits drop nothing, and a first pass shows it without the test: it
// only compares, so it runs branch-free at memory speed. An instance keeps
// its quad when its shape index is in range and its corner 0 lies inside the
// clipping rectangle; corner 0 is x + x1 rounded to single precision, which
// can only grow with x1, so x + (the smallest x1 of the shapes) >= left + 1
// and x + (the largest x1) <= right - 1 make its truncation strictly inside
// whatever its shape (likewise for y). NaN fails the comparisons and sends
// the commit to the full test.
void GLEngine::Gfx_CommitShapes3D(int n) {
    n = std::clamp(n, 0, reservedShapeRoom_);
    reservedShapeRoom_ = 0;
    if (shapeStride_ != 1) return;  // turned instances commit as kept runs
    // Pointer arithmetic: before the first reservation there are no records.
    hgeShapeInstance* const first = shapeRecs_.get() + nPrims_;
    if (n > 0 && nShapes_ > 0) {
        float lowX1 = shapes_[0].x1, highX1 = lowX1, lowY1 = shapes_[0].y1, highY1 = lowY1;
        for (int s = 1; s < nShapes_; s++) {
            lowX1 = std::min(lowX1, shapes_[s].x1), highX1 = std::max(highX1, shapes_[s].x1);
            lowY1 = std::min(lowY1, shapes_[s].y1), highY1 = std::max(highY1, shapes_[s].y1);
        }
        const float left = static_cast<float>(clip_.x) + 1;
        const float right = static_cast<float>(clip_.x + clip_.w) - 1;
        const float top = static_cast<float>(clip_.y) + 1;
        const float bottom = static_cast<float>(clip_.y + clip_.h) - 1;
        const uint32_t shapes = static_cast<uint32_t>(nShapes_);
        bool all = true;
        for (int i = 0; i < n; i++) {
            const hgeShapeInstance& r = first[i];
            all &= (r.shape < shapes) & (r.x + lowX1 >= left) & (r.x + highX1 <= right) &
                   (r.y + lowY1 >= top) & (r.y + highY1 <= bottom);
        }
        if (all) {
            AddShapeRun(nPrims_, n);
            return;
        }
    }
    const ShapeKeepTest test(shapes_, nShapes_, clip_);
    hgeShapeInstance* kept = first;
    for (int i = 0; i < n; i++) {
        const hgeShapeInstance& r = first[i];
        if (!test.Kept(r)) continue;
        if (kept != &r) *kept = r;
        kept++;
    }
    AddShapeRun(nPrims_, static_cast<int>(kept - first));
}

void GLEngine::AddShapeRun(int first, int n) {
    if (n <= 0) return;
    if (!shapeRuns_.empty() && shapeRuns_.back().first + shapeRuns_.back().second == first)
        shapeRuns_.back().second += n;
    else
        shapeRuns_.emplace_back(first, n);
    nPrims_ = first + n;
}

bool GLEngine::Gfx_GetShapeClip3D(ClipRect* clip) {
    if (reservedShapeRoom_ == 0) return false;
    *clip = clip_;
    return true;
}

void GLEngine::Gfx_CommitKeptShapes3D(int n) {
    if (shapeStride_ == 1) AddShapeRun(nPrims_, std::clamp(n, 0, reservedShapeRoom_));
    reservedShapeRoom_ = 0;
}

// Runs out of order, overlapping or beyond the room end the commit there.
void GLEngine::Gfx_CommitKeptShapeRuns3D(const int* firsts, const int* counts, int nRuns) {
    const int base = nPrims_, room = reservedShapeRoom_;
    reservedShapeRoom_ = 0;
    if (shapeStride_ != 1) return;
    int end = 0;
    for (int r = 0; r < nRuns; r++) {
        if (firsts[r] < end || counts[r] < 0 || counts[r] > room - firsts[r]) break;
        AddShapeRun(base + firsts[r], counts[r]);
        end = firsts[r] + counts[r];
    }
}

// The quads are drawn kDrawQuads a call, each call's records put in the
// record buffer just before it (the runs end to end, gaps left out), and a
// large draw keeps at most kCallsInFlight of its calls unfinished. Why:
// llvmpipe (Mesa's software GL, what the tests run under) shades and bins a
// call's triangles at once and rasterises them later on its own threads,
// and it keeps every binned triangle until then -- a couple of hundred
// bytes a quad, 160 MB and more for a frame of a million bullets. Waiting
// for the call kCallsInFlight back keeps that to a few calls' worth while
// the binning of one still overlaps the rasterising of the one before it.
// The triangles come in the one call's order, so no pixel changes; a GPU
// driver, which keeps its work out of the process, is held back as little.
// Each call a scene of its own costs llvmpipe some of its overlap: a frame
// of a million bullets all in sight takes a few per cent longer. Small calls also need small
// buffers, made once: 16-bit indices for kDrawQuads quads and one call's
// records, where one call of a million quads needed 24 MB of 32-bit indices
// and GL a 16 MB copy of the records.
int GLEngine::DrawShapes() {
    // n instances of `stride` records each.
    const int stride = shapeStride_;
    int records = 0;
    for (const auto& run : shapeRuns_) records += run.second;
    std::swap(shapeRuns_, lastShapeRuns_);
    shapeRuns_.clear();
    lastShapeStride_ = stride;
    const int n = records / stride;
    if (n == 0) return 0;
    if (!MakeShapeDrawBuffers()) return 0;
    const bool turned = stride == kTurnedStride;
    glUseProgram(turned ? turnedProgram_ : shapeProgram_);
    if (turned ? !turnedSent_ : !shapesSent_) {
        float corners[kMaxShapes * 4], coords[kMaxShapes * 8];
        for (int s = 0; s < nShapes_; s++) {
            const hgeQuadShape& q = shapes_[s];
            const float c[4] = {q.x1, q.y1, q.x2, q.y2};
            std::copy(c, c + 4, &corners[s * 4]);
            for (int k = 0; k < 4; k++) {
                coords[s * 8 + k * 2] = q.tx[k];
                coords[s * 8 + k * 2 + 1] = q.ty[k];
            }
        }
        if (turned) {
            glUniform4fv(turnedCoordsLoc_, nShapes_ * 2, coords);
            turnedSent_ = true;
        } else {
            glUniform4fv(shapeCornersLoc_, nShapes_, corners);
            glUniform4fv(shapeCoordsLoc_, nShapes_ * 2, coords);
            shapesSent_ = true;
        }
    }
    // The batch's client arrays are not the shader's inputs.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shapeIndices_);
    glBindBuffer(GL_TEXTURE_BUFFER, shapeBuffer_);
    // A draw of more calls than kCallsInFlight holds each further call back
    // until the one kCallsInFlight before it is done (a fence each call).
    const int calls = (n + kDrawQuads - 1) / kDrawQuads;
    GLsync fences[kCallsInFlight] = {};
    size_t run = 0;  // the run the next record comes from, and where in it
    int inRun = 0;
    for (int c = 0; c < calls; c++) {
        GLsync& fence = fences[c % kCallsInFlight];
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNs);
            glDeleteSync(fence);
            fence = nullptr;
        }
        // The call's records, end to end from the runs, at the buffer's start.
        const int quads = std::min(kDrawQuads, n - c * kDrawQuads);
        constexpr GLsizeiptr kRecord = sizeof(hgeShapeInstance);
        for (int at = 0; at < quads * stride;) {
            const auto [first, count] = lastShapeRuns_[run];
            const int take = std::min(count - inRun, quads * stride - at);
            glBufferSubData(GL_TEXTURE_BUFFER, at * kRecord, take * kRecord,
                            &shapeRecs_[first + inRun]);
            at += take;
            inRun += take;
            if (inRun == count) run++, inRun = 0;
        }
        glDrawRangeElements(GL_TRIANGLES, 0, 4 * quads - 1, 6 * quads, GL_UNSIGNED_SHORT, nullptr);
        if (calls > kCallsInFlight) fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    for (GLsync fence : fences)
        if (fence) glDeleteSync(fence);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glUseProgram(0);
    return n;
}

}  // namespace hgegl
