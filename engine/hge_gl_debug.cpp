// hge_gl_debug.cpp: the test-only hooks of hge_gl_debug.h.
#include "engine/hge_gl_debug.h"

#include <cstring>
#include <vector>

#include "engine/hge_gl_internal.h"
#include "engine/hge_gl_keymap.h"

namespace hgegl {

// Reads and changes the engine's private state through static functions, so the engine needs no
// public accessors for tests. The free functions below first ask Live for the engine and, when it
// gives null, return 0 or false; otherwise they pass the engine on by reference.
struct GLEngineDebug {
    static GLEngine* Live() {
        GLEngine* e = GLEngine::Current();
        // An engine without a window counts as none.
        return e && e->window_ ? e : nullptr;
    }
    static int LiveTextures(GLEngine& e) { return e.textures_.Live(); }
    static int LiveTargets(GLEngine& e) { return e.targets_.Live(); }
    static SDL_Window* Window(GLEngine& e) { return e.window_; }
    static long DrawCalls(GLEngine& e) { return e.drawCalls_; }
    static long Setups(GLEngine& e) { return e.setups_; }
    static long Uploads(GLEngine& e) { return e.uploads_; }
    static constexpr int kBatchQuads = GLEngine::kBatchQuads;
    static bool Software(GLEngine& e) { return e.pacer_.Software(); }

    static int LastDraw(GLEngine& e, hgeVertex* out, int max) {
        if (!e.lastDrawShapes_) {
            // Flush resets the primitive count but leaves the vertices in vb_, already converted
            // in 2D. The next queued primitive overwrites them from the start, so read them before
            // queueing more.
            for (int i = 0; i < e.lastDrawVertices_ && i < max; i++) out[i] = e.vb_[i];
            return e.lastDrawVertices_;
        }
        // The instances are still in their buffer, run after run: their quads
        // as the shader makes them.
        const int stride = e.lastShapeStride_;
        int q = 0;
        // Runs are measured in records, and one instance spans stride records: first 10, count 4,
        // stride 2 visits records 10 and 12, which makes two quads.
        for (const auto& [first, count] : e.lastShapeRuns_)
            for (int i = first; i < first + count && 4 * q < max; i += stride, q++) {
                hgeVertex v[4];
                const hgeShapeInstance& r = e.shapeRecs_[i];
                if (stride == 1) {
                    hgeShapeQuad(e.shapes_[r.shape], r, v);
                } else {
                    hgeTurnedInstance t;
                    // Copied out because reading the records through a pointer to another type
                    // would be undefined behaviour.
                    memcpy(&t, &e.shapeRecs_[i], sizeof t);
                    const hgeQuadShape& s = e.shapes_[t.shape];
                    for (int c = 0; c < 4; c++)
                        v[c] = hgeVertex{
                            t.x + t.corner[c].dx, t.y + t.corner[c].dy, 0, t.col, s.tx[c], s.ty[c]};
                }
                // The last quad may be cut short: with max 6, the first quad gives 4 vertices and
                // the second 2.
                for (int c = 0; c < 4 && 4 * q + c < max; c++) out[4 * q + c] = v[c];
            }
        // The full count, even when max let fewer through.
        return e.lastDrawVertices_;
    }
    static bool SetShapeBatch(GLEngine& e, bool on) {
        // What is queued must be drawn before the switch.
        e.Flush();
        e.shapesEnabled_ = on;
        return e.shapesAvailable_;
    }

    static unsigned TextureName(GLEngine& e, HTEXTURE tex) {
        TextureRec* t = e.textures_.Find(tex);
        if (!t) return 0;
        // Index 0 is a valid atlas, and a negative one means the texture has no cell.
        return t->atlas >= 0 ? e.atlases_[t->atlas].name : t->name;
    }
};

}  // namespace hgegl

using hgegl::GLEngineDebug;

int hgeGL_LiveTextureCount() {
    auto* e = GLEngineDebug::Live();
    return e ? GLEngineDebug::LiveTextures(*e) : 0;
}

int hgeGL_LiveTargetCount() {
    auto* e = GLEngineDebug::Live();
    return e ? GLEngineDebug::LiveTargets(*e) : 0;
}

bool hgeGL_InjectKey(int hgeKey, bool down) {
    auto* e = GLEngineDebug::Live();
    SDL_Keycode key = SDLKeyFromHge(hgeKey);
    if (!e || key == SDLK_UNKNOWN) return false;
    // Zeroed, so the event carries no modifiers and isn't a key repeat.
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.timestamp = SDL_GetTicks();
    ev.key.windowID = SDL_GetWindowID(GLEngineDebug::Window(*e));
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    // SDL returns 0 for a filtered event and a negative value on error; both give false.
    return SDL_PushEvent(&ev) == 1;
}

bool hgeGL_InjectQuit() {
    auto* e = GLEngineDebug::Live();
    if (!e) return false;
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.timestamp = SDL_GetTicks();
    ev.window.windowID = SDL_GetWindowID(GLEngineDebug::Window(*e));
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    return SDL_PushEvent(&ev) == 1;
}

long hgeGL_DrawCallCount() {
    auto* e = GLEngineDebug::Live();
    // Flush counts a batch when it draws it, so primitives still queued aren't included.
    return e ? GLEngineDebug::DrawCalls(*e) : 0;
}

long hgeGL_TextureUploadCount() {
    auto* e = GLEngineDebug::Live();
    return e ? GLEngineDebug::Uploads(*e) : 0;
}

// A compile-time constant, so this needs no engine.
int hgeGL_BatchCapacityQuads() { return GLEngineDebug::kBatchQuads; }

long hgeGL_SetupCount() {
    auto* e = GLEngineDebug::Live();
    // Rises in BindTarget, which a 2D scene skips when the cached set-up already fits its target.
    return e ? GLEngineDebug::Setups(*e) : 0;
}

int hgeGL_LastDrawVertices(hgeVertex* out, int max) {
    auto* e = GLEngineDebug::Live();
    return e ? GLEngineDebug::LastDraw(*e, out, max) : 0;
}

bool hgeGL_SetShapeBatch(bool on) {
    auto* e = GLEngineDebug::Live();
    // False means either no live engine or no shape batch.
    return e && GLEngineDebug::SetShapeBatch(*e, on);
}

bool hgeGL_ReadPixels(HTARGET target, int x, int y, int w, int h, DWORD* out) {
    auto* e = GLEngineDebug::Live();
    return e && e->Gfx_ReadPixels(target, x, y, w, h, out);
}

unsigned hgeGL_TextureName(HTEXTURE tex) {
    auto* e = GLEngineDebug::Live();
    return e ? GLEngineDebug::TextureName(*e, tex) : 0;
}

bool hgeGL_SoftwarePacing() {
    auto* e = GLEngineDebug::Live();
    return e && GLEngineDebug::Software(*e);
}
