// bench_engine_quads.cpp: frames per second of N textured, alpha-blended
// quads a frame drawn into a 1024 x 768 render target and shown on the
// 800 x 600 window, through the real engine (Gfx_RenderQuad per quad, its
// batch, System_Start's loop) and through a minimal raw GL loop (the same
// quads prebuilt in client arrays, one draw call), side by side in one run
// and one GL context. Prints both rates and their ratio for each N.
//
//   bench_engine_quads [seconds per run, default 1] [N ...]   (default 1000 10000 100000)
//
// Each N runs kRounds rounds of one engine run and one raw run next to each
// other (their order swapped every round), so both see the same machine
// load; the figures are the medians over the rounds, the ratio the median of
// the rounds' ratios.
//
// Frame pacing is off (HGE_FPS = HGEFPS_UNLIMITED). Run it under a display,
// e.g. xvfb-run -a -s "-screen 0 1280x1024x24". Depends on the real engine
// and its test hooks only for set-up; not part of the test suite.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "engine/hge.h"
#include "io/number_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Quads cover 16 pixels but sample a 32-texel texture, so both runs shrink the disc 2:1 through
// the texture filter.
constexpr int kTargetW = 1024, kTargetH = 768, kQuadSize = 16, kTexSize = 32;

HGE* hge = nullptr;
HTARGET target = 0;
HTEXTURE sprite = 0;
// MakeQuads fills this list; EngineFrame draws straight from it and RawInit converts it, so both
// loops show the same geometry.
std::vector<hgeQuad> quads;
hgeQuad screen{};

// A soft white disc: alpha falls off towards the edge.
std::vector<DWORD> DiscTexels() {
    std::vector<DWORD> t(kTexSize * kTexSize);
    for (int y = 0; y < kTexSize; y++)
        for (int x = 0; x < kTexSize; x++) {
            // Distances are taken from texel centres, and the divisor 32 * 32 / 4 = 256 is the
            // squared radius. Corner texel (0, 0) has dx = dy = -15.5, so a = 1 - 480.5 / 256 is
            // negative and clamps to 0; texel (16, 16) has dx = dy = 0.5, so a = 0.998 and alpha
            // 254.
            float dx = x + 0.5f - kTexSize / 2.0f, dy = y + 0.5f - kTexSize / 2.0f;
            float a = 1.0f - (dx * dx + dy * dy) / (kTexSize * kTexSize / 4.0f);
            DWORD alpha = a <= 0 ? 0 : static_cast<DWORD>(a * 255);
            // Colour stays white where alpha is 0, so filtering brings no dark fringe to the edge.
            // With red and blue equal, the same words also serve RawInit's RGBA upload on a
            // little-endian machine.
            t[y * kTexSize + x] = (alpha << 24) | 0xFFFFFF;
        }
    return t;
}

// The fixed seed gives the same layout whenever N is the same. Top-left corners stay within 1008 x
// 752, so no quad is clipped by the target's edge.
void MakeQuads(int n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> px(0, kTargetW - kQuadSize), py(0, kTargetH - kQuadSize);
    std::uniform_int_distribution<uint32_t> col(0, 0xFFFFFF);
    quads.resize(n);
    for (hgeQuad& q : quads) {
        float x = px(rng), y = py(rng);
        // Alpha 0xC0 is about 0.75, so even the disc's middle has to be blended with what lies
        // below it.
        DWORD c = 0xC0000000 | col(rng);
        // Corners run top-left, top-right, bottom-right, bottom-left; the triangle indices in
        // RawInit rely on this order.
        const float xs[4] = {x, x + kQuadSize, x + kQuadSize, x};
        const float ys[4] = {y, y, y + kQuadSize, y + kQuadSize};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) q.v[i] = hgeVertex{xs[i], ys[i], 0.5f, c, us[i], vs[i]};
        q.tex = sprite;
        q.blend = BLEND_DEFAULT;
    }
}

// ---- through the engine --------------------------------------------------

double g_seconds = 1;
// Odd, so that Median picks a true middle value: index 7 / 2 = 3 of 0..6.
constexpr int kRounds = 7;
long g_frames = 0;
Clock::time_point g_start;

// The engine's frame function: returning true ends System_Start's loop. The clock is checked after
// drawing, so a run holds at least one frame and the rate is never 0.
bool EngineFrame() {
    hge->Gfx_BeginScene(target);
    hge->Gfx_Clear(0xFF000000);
    for (const hgeQuad& q : quads) hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    // Without a target the scene goes to the window; the target's texture is drawn there as one
    // quad.
    hge->Gfx_BeginScene();
    hge->Gfx_RenderQuad(&screen);
    hge->Gfx_EndScene();
    g_frames++;
    return std::chrono::duration<double>(Clock::now() - g_start).count() >= g_seconds;
}

// System_Start blocks until EngineFrame returns true, so the counter and the start time must be
// set before it. The clock is read again afterwards, which counts the time the loop takes to
// finish.
double EngineFPS() {
    g_frames = 0;
    g_start = Clock::now();
    hge->System_SetState(HGE_FRAMEFUNC, EngineFrame);
    hge->System_Start();
    return g_frames / std::chrono::duration<double>(Clock::now() - g_start).count();
}

// ---- the raw loop --------------------------------------------------------

struct RawVertex {
    float x, y;
    GLubyte rgba[4];
    float u, v;
};

// Holds GL names, which RawFree must release, and the client-side arrays that GL reads at each
// draw, so these must outlive the runs.
struct Raw {
    GLuint fbo = 0, colour = 0, tex = 0;
    std::vector<RawVertex> vertices;
    std::vector<GLuint> indices;
    RawVertex screen[4];
};

// Needs a current GL context and quads already filled by MakeQuads, since it converts a copy of
// them.
void RawInit(Raw& r) {
    glGenTextures(1, &r.colour);
    glBindTexture(GL_TEXTURE_2D, r.colour);
    // The default minifying filter expects mipmaps; with a single level the texture would be
    // incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Null allocates storage without contents. RGB8 has no alpha, so it samples as 1 and the
    // blended copy to the window comes out opaque.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kTargetW, kTargetH, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &r.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, r.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.colour, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<DWORD> texels = DiscTexels();
    glGenTextures(1, &r.tex);
    glBindTexture(GL_TEXTURE_2D, r.tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSize, kTexSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
    // The quads in GL's bottom-left pixels, colours as R, G, B, A bytes.
    r.vertices.clear();
    r.indices.clear();
    for (const hgeQuad& q : quads) {
        GLuint base = static_cast<GLuint>(r.vertices.size());
        for (const hgeVertex& v : q.v) {
            // Both axes of "down" are flipped: a corner at y = 0 becomes 768, and ty = 0 becomes
            // 1.
            RawVertex rv{v.x, kTargetH - v.y, {}, v.tx, 1 - v.ty};
            // The colour word is 0xAARRGGBB: 0xC0123456 becomes the bytes 12, 34, 56, C0.
            rv.rgba[0] = (v.col >> 16) & 0xFF, rv.rgba[1] = (v.col >> 8) & 0xFF;
            rv.rgba[2] = v.col & 0xFF, rv.rgba[3] = v.col >> 24;
            r.vertices.push_back(rv);
        }
        // Two triangles share the diagonal 0-2. The second quad has base 4 and gives 4, 5, 6, 6,
        // 7, 4.
        for (GLuint i : {0u, 1u, 2u, 2u, 3u, 0u}) r.indices.push_back(base + i);
    }
    // The window's corners with y upwards: the top edge is y = 600 and takes v = 1, the top row of
    // a texture GL has rendered into.
    const float sx[4] = {0, 800, 800, 0}, sy[4] = {600, 600, 0, 0}, su[4] = {0, 1, 1, 0},
                sv[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; i++) r.screen[i] = RawVertex{sx[i], sy[i], {255, 255, 255, 255}, su[i], sv[i]};
}

void RawFree(Raw& r) {
    glDeleteFramebuffers(1, &r.fbo);
    glDeleteTextures(1, &r.colour);
    glDeleteTextures(1, &r.tex);
}

// GL keeps these addresses rather than the data, so they are set again whenever the drawing
// switches between the quads and the screen.
void RawPointers(const RawVertex* v) {
    glVertexPointer(2, GL_FLOAT, sizeof(RawVertex), &v->x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(RawVertex), v->rgba);
    glTexCoordPointer(2, GL_FLOAT, sizeof(RawVertex), &v->u);
}

// One unit is one pixel with the origin at the bottom left, which is why RawInit flips y. glOrtho
// multiplies the current matrix, hence the identity first.
void Ortho(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
}

// Draws in the engine's own context, so it saves the state it changes and puts it back for the
// next engine run.
double RawFPS(Raw& r) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // The attribute stack does not hold matrix contents, so each matrix is pushed on its own
    // stack.
    for (GLenum m : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(m);
        glPushMatrix();
        glLoadIdentity();
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    // Texel times vertex colour, so the disc's alpha scales the quad's 0.75.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    long frames = 0;
    Clock::time_point start = Clock::now();
    do {
        SDL_Event e;
        // Events are drained and dropped to keep the queue from filling during a run.
        while (SDL_PollEvent(&e)) {
        }
        glBindFramebuffer(GL_FRAMEBUFFER, r.fbo);
        Ortho(kTargetW, kTargetH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, r.tex);
        RawPointers(r.vertices.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r.indices.size()), GL_UNSIGNED_INT,
                       r.indices.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Ortho(800, 600);
        glBindTexture(GL_TEXTURE_2D, r.colour);
        RawPointers(r.screen);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        SDL_GL_SwapWindow(window);
        frames++;
    } while (std::chrono::duration<double>(Clock::now() - start).count() < g_seconds);
    double fps = frames / std::chrono::duration<double>(Clock::now() - start).count();

    // Matrices come back before the attributes, because glPopAttrib also restores the matrix mode
    // that this loop changes.
    for (GLenum m : {GL_TEXTURE, GL_MODELVIEW, GL_PROJECTION}) {
        glMatrixMode(m);
        glPopMatrix();
    }
    glPopClientAttrib();
    glPopAttrib();
    // The framebuffer binding is not among the pushed attributes, so it is set by hand.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return fps;
}

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty; an
// even count would give the upper of the two middle values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    auto usage = [] {
        fprintf(stderr, "usage: bench_engine_quads [SECONDS] [N ...]\n");
        return 2;
    };
    if (argc > 1) {
        const std::optional<double> seconds = ParseFiniteReal(argv[1]);
        if (!seconds) return usage();
        g_seconds = *seconds;
    }
    std::vector<int> counts;
    for (int i = 2; i < argc; i++) {
        uint64_t n = 0;
        if (!ParseWholeNumber(argv[i], INT32_MAX, n)) return usage();
        counts.push_back(static_cast<int>(n));
    }
    if (counts.empty()) counts = {1000, 10000, 100000};

    hge = hgeCreate(HGE_VERSION);
    hge->System_SetState(HGE_TITLE, "engine quad benchmark");
    hge->System_SetState(HGE_LOGFILE, "");
    // Keeps the loop running when the window loses focus, which would otherwise stall a timed run.
    hge->System_SetState(HGE_DONTSUSPEND, true);
    hge->System_SetState(HGE_FPS, HGEFPS_UNLIMITED);
    // This creates the window and GL context that the raw loop borrows, so it must come before any
    // RawInit.
    if (!hge->System_Initiate()) {
        fprintf(stderr, "bench_engine_quads: %s\n", hge->System_GetErrorMessage());
        return 1;
    }
    target = hge->Target_Create(kTargetW, kTargetH, false);
    sprite = hge->Texture_Create(kTexSize, kTexSize);
    std::vector<DWORD> texels = DiscTexels();
    DWORD* p = hge->Texture_Lock(sprite, false);
    // The flat copy takes the locked rows as kTexSize texels each, with no padding between them.
    for (size_t i = 0; i < texels.size(); i++) p[i] = texels[i];
    hge->Texture_Unlock(sprite);
    // The same window quad as in RawInit, here with y downwards, so the top edge is y = 0 with v =
    // 0.
    const float sx[4] = {0, 800, 800, 0}, sy[4] = {0, 0, 600, 600}, su[4] = {0, 1, 1, 0},
                sv[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) screen.v[i] = hgeVertex{sx[i], sy[i], 0, 0xFFFFFFFF, su[i], sv[i]};
    screen.tex = hge->Target_GetTexture(target);
    screen.blend = BLEND_DEFAULT;

    printf("%d x %d textured alpha-blended quads a frame into a %d x %d target, shown on the "
           "800 x 600 window; %d rounds of %.1f s runs, medians\n",
           kQuadSize, kQuadSize, kTargetW, kTargetH, kRounds, g_seconds);
    printf("%8s %12s %12s %8s\n", "N", "engine fps", "raw fps", "ratio");
    for (int n : counts) {
        MakeQuads(n);
        Raw raw;
        RawInit(raw);
        std::vector<double> engine, direct, ratio;
        for (int round = 0; round < kRounds; round++) {
            double e, d;
            if (round % 2 == 0) {
                e = EngineFPS();
                d = RawFPS(raw);
            } else {
                d = RawFPS(raw);
                e = EngineFPS();
            }
            engine.push_back(e);
            direct.push_back(d);
            // Kept per round, so the printed ratio need not equal the quotient of the two printed
            // medians.
            ratio.push_back(e / d);
        }
        // Must run while the engine's GL context still exists, so before System_Shutdown.
        RawFree(raw);
        printf("%8d %12.1f %12.1f %8.3f\n", n, Median(engine), Median(direct), Median(ratio));
        // Shows each row as soon as its N is done, even when the output goes to a pipe.
        fflush(stdout);
    }
    hge->Target_Free(target);
    hge->System_Shutdown();
    hge->Release();
    return 0;
}
