// bench_engine_textures.cpp: what glyph-sized textures cost in the real
// engine, as the text overlay uses them: Texture_Create + Texture_Lock +
// filling + Texture_Unlock + Texture_Free of 1x1 .. 20x27 textures, alone and
// with each one drawn (its upload and quad), and whole overlay frames of 304
// such textures. items_per_second counts textures.
//
//   bench_engine_textures [Google Benchmark flags]
//
// Run it under a display, e.g. xvfb-run -a -s "-screen 0 1280x1024x24".
// Not part of the test suite.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/hge.h"

namespace {

HGE* hge = nullptr;
HTARGET surface = 0;  // 800 x 600: the drawing without the window's present

// The i-th glyph size of the cycle: 1..20 wide, 1..27 high.
void GlyphSize(int i, int* w, int* h) {
    *w = 1 + (i * 7) % 20;
    *h = 1 + (i * 11) % 27;
}

// A glyph texture; `salt` changes its texels (0: the same for each i).
HTEXTURE MakeGlyph(int i, uint32_t salt = 0) {
    int w, h;
    GlyphSize(i, &w, &h);
    HTEXTURE t = hge->Texture_Create(w, h);
    DWORD* p = hge->Texture_Lock(t, false, 0, 0, w, h);
    for (int k = 0; k < w * h; k++)
        p[k] = (static_cast<DWORD>(k * 37 + salt) << 24) | (0xFFFFFF ^ (salt & 0xFFFF));
    hge->Texture_Unlock(t);
    return t;
}

hgeQuad GlyphQuad(int i, HTEXTURE t) {
    int w, h;
    GlyphSize(i, &w, &h);
    float x = static_cast<float>((i % 40) * 20), y = static_cast<float>((i / 40 % 20) * 30);
    hgeQuad q{};
    const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) q.v[k] = hgeVertex{xs[k], ys[k], 0, 0xFFAD0000, us[k], vs[k]};
    q.tex = t;
    q.blend = BLEND_DEFAULT;
    return q;
}

// Making and freeing alone: no GL at all. Time per texture.
void BM_CreateLockUnlockFree(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) hge->Texture_Free(MakeGlyph(i++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateLockUnlockFree);

// Each texture with new texels, drawn once (its upload and its quad), 300 to
// a scene: the worst case. Time per texture.
void BM_CreateLockUnlockDrawFree_NewTexels(benchmark::State& state) {
    int i = 0;
    hge->Gfx_BeginScene(surface);
    for (auto _ : state) {
        HTEXTURE t = MakeGlyph(i, static_cast<uint32_t>(i));
        hgeQuad q = GlyphQuad(i, t);
        hge->Gfx_RenderQuad(&q);
        hge->Texture_Free(t);
        if (++i % 300 == 0) {
            hge->Gfx_EndScene();
            hge->Gfx_BeginScene(surface);
        }
    }
    hge->Gfx_EndScene();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateLockUnlockDrawFree_NewTexels);

// The overlay's frame as the glyph font makes it: eight lines of 38
// characters; each line's print frees the textures of the line before (still
// queued) and makes its own, then its quads are queued; one scene (the
// window's present left out). Time per frame. SameText: the glyphs of the
// frame before again (the overlay's usual case); NewText: every texel new
// every frame.
void OverlayFrame(benchmark::State& state, bool newText) {
    std::vector<HTEXTURE> line;
    uint32_t frame = 0;
    for (auto _ : state) {
        hge->Gfx_BeginScene(surface);
        frame++;
        for (int row = 0; row < 8; row++) {
            for (HTEXTURE t : line) hge->Texture_Free(t);
            line.clear();
            for (int c = 0; c < 38; c++) {
                int i = row * 38 + c;
                HTEXTURE t = MakeGlyph(i, newText ? frame * 307 + i : 0);
                line.push_back(t);
            }
            for (int c = 0; c < 38; c++) {
                hgeQuad q = GlyphQuad(row * 38 + c, line[c]);
                hge->Gfx_RenderQuad(&q);
            }
        }
        hge->Gfx_EndScene();
    }
    for (HTEXTURE t : line) hge->Texture_Free(t);
    state.SetItemsProcessed(state.iterations() * 8 * 38);
}
void BM_OverlayFrame_SameText(benchmark::State& state) { OverlayFrame(state, false); }
void BM_OverlayFrame_NewText(benchmark::State& state) { OverlayFrame(state, true); }
BENCHMARK(BM_OverlayFrame_SameText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayFrame_NewText)->Unit(benchmark::kMillisecond);

// Drawing only: 300 quads, each with its own small texture made beforehand.
void BM_Draw300SmallTextures(benchmark::State& state) {
    std::vector<HTEXTURE> cells;
    for (int i = 0; i < 300; i++) cells.push_back(MakeGlyph(i));
    for (auto _ : state) {
        hge->Gfx_BeginScene(surface);
        for (int i = 0; i < 300; i++) {
            hgeQuad q = GlyphQuad(i, cells[i]);
            hge->Gfx_RenderQuad(&q);
        }
        hge->Gfx_EndScene();
    }
    for (HTEXTURE t : cells) hge->Texture_Free(t);
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_Draw300SmallTextures)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    hge = hgeCreate(HGE_VERSION);
    hge->System_SetState(HGE_TITLE, "engine texture benchmark");
    hge->System_SetState(HGE_LOGFILE, "");
    hge->System_SetState(HGE_FPS, HGEFPS_UNLIMITED);
    if (!hge->System_Initiate()) {
        fprintf(stderr, "bench_engine_textures: %s\n", hge->System_GetErrorMessage());
        return 1;
    }
    surface = hge->Target_Create(800, 600, false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hge->System_Shutdown();
    hge->Release();
    return 0;
}

