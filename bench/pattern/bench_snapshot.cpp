// bench_snapshot: what a run's Snapshot and Restore cost with 100 000 live
// bullets (4 096 of them spinning, each with a waiting task bound to
// it) -- the run a player that plans ahead, or a
// replay's checker, copies and puts back many times a second. Prints the
// median and the range of each over R rounds (default 200), into a snapshot
// that keeps its buffers, beside one Step of the same run.
//   bench_snapshot [ROUNDS] [--threads N]
// A program, not a test; needs no display.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/compiler.h"
#include "pattern/pattern_run.h"

namespace {

// 100 000 still bullets over the first 100 frames (1 000 a frame); the first
// 4 096 spin, each with a task bound to it that waits.
const char kPattern[] = R"(
const MAX_TASKS = 5000
task turner(b) {
    b.spin = 0.5
    while true { wait(1000) }
}
update {
    if frame < 100 {
        for k in 0..1000 {
            let b = fire(20.0 + (k % 38) * 20.0, 20.0 + (frame % 28) * 20.0 + (k / 38) * 0.5, 0.0, k * 0.36, PELLET)
            if frame * 1000 + k < 4096 { spawn turner(b) on b }
        }
    }
}
)";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Range {
    double median, low, high;
};

Range Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 200, threads = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = atoi(argv[++i]);
        else
            rounds = atoi(argv[i]);
    }
    if (rounds < 1 || threads < 1) {
        fprintf(stderr, "usage: bench_snapshot [ROUNDS] [--threads N]\n");
        return 2;
    }
    const CompileResult compiled = CompilePattern(kPattern, "snapshot.pat");
    if (!compiled.ok) {
        fprintf(stderr, "bench_snapshot: the pattern does not compile: %s\n",
                compiled.messages.empty() ? "?" : compiled.messages[0].text.c_str());
        return 1;
    }
    RunOptions options;
    options.threads = threads;
    PatternRun run(options);
    PatternFile file;
    file.bytes = compiled.bytes;
    run.Start(std::move(file), 1);
    FrameInput input;
    for (int f = 0; f < 101; f++)
        if (std::optional<ScriptFault> fault = run.Step(input)) {
            fprintf(stderr, "bench_snapshot: %s\n", FormatScriptFault(*fault).c_str());
            return 1;
        }
    printf("live bullets: %d, with motion: %d, on %d thread%s\n", run.LiveBullets(),
           run.world().motionCount(), threads, threads == 1 ? "" : "s");

    RunSnapshot snap;
    std::vector<double> save, restore, step;
    for (int r = 0; r < rounds; r++) {
        double t = Now();
        if (!run.Snapshot(snap)) return 1;
        save.push_back(Now() - t);
        t = Now();
        run.Step(input);
        step.push_back(Now() - t);
        t = Now();
        if (!run.Restore(snap)) return 1;
        restore.push_back(Now() - t);
    }
    const size_t bytes = snap.world.top() * sizeof(Bullet) + snap.machine.values.size() * 16;
    printf("snapshot holds about %.1f MB\n", bytes / 1e6);
    const Range s = Of(save), r = Of(restore), st = Of(step);
    printf("%-9s %9s %9s %9s  (ms, %d rounds)\n", "", "median", "low", "high", rounds);
    printf("%-9s %9.3f %9.3f %9.3f\n", "snapshot", s.median * 1e3, s.low * 1e3, s.high * 1e3);
    printf("%-9s %9.3f %9.3f %9.3f\n", "restore", r.median * 1e3, r.low * 1e3, r.high * 1e3);
    printf("%-9s %9.3f %9.3f %9.3f\n", "step", st.median * 1e3, st.low * 1e3, st.high * 1e3);
    return 0;
}
