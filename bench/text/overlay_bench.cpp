// overlay_bench.cpp: what the statistics overlay costs a frame with the real
// engine. Frames run through the engine's own frame loop (System_Start, so
// each is presented as in the test bed): an empty window scene, and the same
// scene with the eight overlay lines printed (one fresh texture per character,
// the previous ones freed) and rendered. The overlay's cost is the
// difference, printed at the end in microseconds a frame; printing alone
// (FreeType images into engine textures, no drawing) and drawing alone (no
// texture made or freed) are measured apart.
//
// Run under a display, e.g.: xvfb-run -a build/bench/text/overlay_bench
// Depends on the overlay (testbed_game), the glyph font and the GL engine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "world/bullet_world.h"
#include "game/overlay.h"
#include "game/testbed.h"

namespace {

// The bench's test bed, for the whole run: the frame callbacks below are
// plain functions and reach it here.
Testbed& tb = *new Testbed;

benchmark::State* running = nullptr;
void (*frameWork)() = nullptr;

// One frame of the engine's loop per benchmark iteration.
bool BenchFrame() {
    if (!running->KeepRunning()) return true;
    tb.hge->Gfx_BeginScene();
    frameWork();
    tb.hge->Gfx_EndScene();
    return false;
}

void RunFrames(benchmark::State& state, void (*work)()) {
    running = &state;
    frameWork = work;
    tb.hge->System_SetState(HGE_FRAMEFUNC, BenchFrame);
    tb.hge->System_Start();
}

void EmptyFrame(benchmark::State& state) {
    RunFrames(state, [] {});
}

void OverlayFrame(benchmark::State& state) {
    RunFrames(state, [] { DrawOverlay(tb); });
    int glyphs = 0;
    for (int line = 0; line < kOverlayLines; line++) {
        PrintOverlayLine(tb, line);
        glyphs += static_cast<int>(std::char_traits<char16_t>::length(tb.hudFont.textBuffer));
    }
    state.counters["glyphs"] = glyphs;
}

// Drawing alone: the last line, printed once, rendered eight times a frame
// (as many quads as the overlay, no texture made or freed).
void RenderOnlyFrame(benchmark::State& state) {
    PrintOverlayLine(tb, kOverlayLines - 1);
    RunFrames(state, [] {
        for (int line = 0; line < kOverlayLines; line++)
            tb.hudFont.Render(0, OverlayLineY(line), kOverlayColour, 0);
    });
}

void PrintEightLines(benchmark::State& state) {
    for (auto _ : state)
        for (int line = 0; line < kOverlayLines; line++) PrintOverlayLine(tb, line);
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(OverlayFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RenderOnlyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PrintEightLines)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The console report, keeping each run's real time a frame for the summary.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                microseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> microseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tb.hge = hgeCreate(HGE_VERSION);
    tb.hge->System_SetState(HGE_WINDOWED, true);
    tb.hge->System_SetState(HGE_DONTSUSPEND, true);
    tb.hge->System_SetState(HGE_SCREENWIDTH, 800);
    tb.hge->System_SetState(HGE_SCREENHEIGHT, 600);
    tb.hge->System_SetState(HGE_SCREENBPP, 32);
    tb.hge->System_SetState(HGE_FPS, HGEFPS_UNLIMITED);
    tb.hge->System_SetState(HGE_TITLE, "overlay_bench");
    tb.hge->System_SetState(HGE_FRAMEFUNC, BenchFrame);
    if (!tb.hge->System_Initiate()) {
        std::fprintf(stderr, "overlay_bench: no window: %s\n", tb.hge->System_GetErrorMessage());
        return 1;
    }
    if (!tb.hudFont.Load(FREEMONO_TTF, 20)) {
        std::fprintf(stderr, "overlay_bench: cannot load %s\n", FREEMONO_TTF);
        return 1;
    }
    // Figures of a busy frame, so the lines are as long as in a real run.
    tb.run.world().bulletPoolTop = 1234;
    tb.ipsFigure = 98765.43;
    tb.cameraRot = Vector3{45, 0, 180.5f};
    tb.cameraPos = Vector3{408.4f, 408.4f, 80};
    tb.run.world().playerPos = Vector2{400, 400};
    tb.run.SetPlayer(PlayerPose{tb.run.world().playerPos, 1.5707963267948966});
    tb.run.world().collisionCount = 12;
    tb.run.world().semiCollisionCount = 345;

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto empty = reporter.microseconds.find("EmptyFrame");
    auto overlay = reporter.microseconds.find("OverlayFrame");
    if (empty != reporter.microseconds.end() && overlay != reporter.microseconds.end())
        std::printf("overlay: %.1f us a frame (%.1f with it, %.1f without)\n",
                    overlay->second - empty->second, overlay->second, empty->second);
    tb.hge->System_Shutdown();
    tb.hge->Release();
    return 0;
}
