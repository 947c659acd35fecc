// embed_host.cpp: a console host on the Vantorra Framework TestBed's core,
// the way a game embeds it. Opens the pattern (.pat, .lsb) or BulletML file
// (.xml) named on the command line, runs it 600 frames with the player
// going round a circle, and prints the counts; then shows that a snapshot
// taken half way and restored runs the second half again exactly.
//   embed_host FILE [SEED [THREADS]]
// Exit status: 0; 1 when the file does not compile (its messages on standard
// error); 2 for a bad command line; 3 for a fatal script error (its one
// line); 4 when the restored run differs.
// Needs only the installed core (find_package(VantorraCore) or
// pkg-config vantorra-core).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "pattern/pattern_run.h"

namespace {

constexpr int64_t kFrames = 600;
constexpr int64_t kSnapshotFrame = 300;
constexpr double kPi = 3.14159265358979323846;

// Where the player is before frame `frame` runs: round (400, 400) at radius
// 100, one turn every 300 frames, facing the way it goes.
PlayerPose CirclePlayer(int64_t frame) {
    const double t = 2 * kPi * static_cast<double>(frame % 300) / 300;
    PlayerPose pose;
    pose.pos = {400 + 100 * std::cos(t), 400 + 100 * std::sin(t)};
    // Forward is (-cos, -sin) of the heading; the way round is (-sin t, cos t).
    pose.angle = std::fmod(t - kPi / 2 + 2 * kPi, 2 * kPi);
    return pose;
}

// What a frame's end leaves, for comparing two runs: the counts, and the
// live bullets' slots and positions folded into one number.
struct Counts {
    int64_t frames = 0;
    int32_t live = 0;
    int32_t collisions = 0;
    int32_t semiCollisions = 0;
    uint64_t bullets = 0;

    bool operator==(const Counts&) const = default;
};

Counts Read(const PatternRun& run) {
    Counts c;
    c.frames = run.frame();
    c.live = run.LiveBullets();
    c.collisions = run.world().collisionCount;
    c.semiCollisions = run.world().semiCollisionCount;
    uint64_t h = 1469598103934665603ull;  // FNV-1a over slot, x and y
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; i++, v >>= 8) h = (h ^ (v & 0xff)) * 1099511628211ull;
    };
    run.world().ForEachActive([&](int32_t slot, const Bullet& b) {
        mix(static_cast<uint64_t>(slot));
        mix(std::bit_cast<uint64_t>(b.x));
        mix(std::bit_cast<uint64_t>(b.y));
    });
    c.bullets = h;
    return c;
}

// Steps `run` up to frame `end`; false (the fault said) when it stops on a
// fatal script error.
bool StepTo(PatternRun& run, int64_t end) {
    while (run.frame() < end) {
        FrameInput input;
        input.player = CirclePlayer(run.frame());
        if (std::optional<ScriptFault> fault = run.Step(input)) {
            std::fprintf(stderr, "%s\n", FormatScriptFault(*fault, run.map()).c_str());
            return false;
        }
    }
    return true;
}

bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long seed = 1, threads = 1;
    if (argc < 2 || argc > 4 || (argc > 2 && !ParseNumber(argv[2], 0xffffffffu, seed)) ||
        (argc > 3 && !ParseNumber(argv[3], 64, threads))) {
        std::fprintf(stderr, "usage: embed_host FILE [SEED [THREADS]]\n");
        return 2;
    }
    const std::string path = argv[1];

    RunOptions options;
    options.threads = static_cast<int>(threads);  // 0: the machine's cores
    PatternRun run(options);

    // The file, read and compiled once; its warnings and messages are
    // values, said here.
    PatternFile file = run.Open(path);
    for (const std::string& warning : file.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    if (!file.ok) {
        for (const std::string& message : file.messages)
            std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }

    // The seed is the host's: the same seed and input give the same run.
    if (std::optional<ScriptFault> fault =
            run.Start(std::move(file), static_cast<uint32_t>(seed))) {
        std::fprintf(stderr, "%s\n", FormatScriptFault(*fault, run.map()).c_str());
        return 3;
    }

    RunSnapshot half;
    if (!StepTo(run, kSnapshotFrame)) return 3;
    if (!run.Snapshot(half)) {
        std::fprintf(stderr, "embed_host: no memory for the snapshot\n");
        return 3;
    }
    if (!StepTo(run, kFrames)) return 3;
    const Counts end = Read(run);
    std::printf("frames: %lld\n", static_cast<long long>(end.frames));
    std::printf("live bullets: %d\n", end.live);
    std::printf("collisions: %d\n", end.collisions);
    std::printf("semi-collisions: %d\n", end.semiCollisions);

    // Back to frame 300 and on to 600 again: the same input gives the same
    // run, bullet for bullet.
    if (!run.Restore(half)) {
        std::fprintf(stderr, "embed_host: the snapshot could not be restored\n");
        return 4;
    }
    if (!StepTo(run, kFrames)) return 3;
    const Counts again = Read(run);
    if (!(again == end)) {
        std::printf(
            "snapshot: the runs differ (restored: %d live, %d collisions, %d semi-collisions)\n",
            again.live, again.collisions, again.semiCollisions);
        return 4;
    }
    std::printf("snapshot: the same run\n");
    return 0;
}
