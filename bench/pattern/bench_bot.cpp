// bench_bot: the dodging player (pattern/bot.h) against a player that
// stands still and one that moves at random, on the patterns given: the
// collisions a minute (3 600 frames) of each, with the same seed, and the
// bot's speed as a multiple of real time (60 frames a second). With --dense,
// also a pattern of its own that keeps about 2 000 bullets alive.
//   bench_bot [--frames N] [--depth D] [--threads T] [--seed S] [--dense] FILE...
// Prints one Markdown table row a pattern. A program, not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/compiler.h"
#include "pattern/bot.h"
#include "pattern/pattern_run.h"

namespace {

// Rings of 48 from the middle every 10 frames, slow: about 2 000 alive.
const char kDense[] = R"(
update {
    if frame % 10 == 0 {
        for k in 0..48 { fire(400.0, 300.0, 0.9, k * 7.5 + frame * 1.3, PELLET) }
    }
}
)";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class Player { Still, Random, Bot };

struct Outcome {
    int32_t collisions = 0, nearMisses = 0, live = 0;
    double seconds = 0;
};

Outcome Play(const PatternFile& file, Player who, int frames, int depth, int threads,
             uint32_t seed) {
    RunOptions options;
    options.threads = who == Player::Bot ? 1 : threads;
    PatternRun run(options);
    run.SetPlayer(PlayerPose{{400, 400}, PlayerPose{}.angle});
    run.Start(file, seed);
    BotOptions botOptions;
    botOptions.depth = depth;
    botOptions.threads = threads;
    DodgeBot bot(botOptions);
    // The random player: one of the nine key choices, held 10 to 40 frames.
    uint32_t lcg = seed * 2654435761u + 1;
    auto next = [&lcg] {
        lcg = lcg * 1664525u + 1013904223u;
        return lcg >> 8;
    };
    uint32_t keys = 0;
    int hold = 0;
    Outcome out;
    const double start = Now();
    for (int f = 0; f < frames; f++) {
        FrameInput input;
        if (who == Player::Bot) {
            input.keys = bot.Choose(run).keys;
        } else if (who == Player::Random) {
            if (hold-- <= 0) {
                keys = kKeyChoices[next() % 9];
                hold = 10 + static_cast<int>(next() % 31);
            }
            input.keys = keys;
        }
        run.Step(input);
        out.live = std::max(out.live, run.LiveBullets());
    }
    out.seconds = Now() - start;
    out.collisions = run.world().collisionCount;
    out.nearMisses = run.world().semiCollisionCount;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 3600, depth = 16, threads = 4;
    uint32_t seed = 1;
    bool dense = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        const bool more = i + 1 < argc;
        if (strcmp(argv[i], "--frames") == 0 && more)
            frames = atoi(argv[++i]);
        else if (strcmp(argv[i], "--depth") == 0 && more)
            depth = atoi(argv[++i]);
        else if (strcmp(argv[i], "--threads") == 0 && more)
            threads = atoi(argv[++i]);
        else if (strcmp(argv[i], "--seed") == 0 && more)
            seed = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (strcmp(argv[i], "--dense") == 0)
            dense = true;
        else
            files.push_back(argv[i]);
    }
    if (frames < 1 || depth < 1 || threads < 1 || (files.empty() && !dense)) {
        fprintf(stderr,
                "usage: bench_bot [--frames N] [--depth D] [--threads T] [--seed S] [--dense] "
                "FILE...\n");
        return 2;
    }
    const double minutes = frames / 3600.0;
    printf("| pattern | most live | still | random | bot | bot's speed |\n");
    printf("|---|---:|---:|---:|---:|---:|\n");
    auto row = [&](const std::string& name, const PatternFile& file) {
        const Outcome still = Play(file, Player::Still, frames, depth, threads, seed);
        const Outcome random = Play(file, Player::Random, frames, depth, threads, seed);
        const Outcome bot = Play(file, Player::Bot, frames, depth, threads, seed);
        printf("| %s | %d | %.1f | %.1f | %.1f | %.0fx |\n", name.c_str(), still.live,
               still.collisions / minutes, random.collisions / minutes, bot.collisions / minutes,
               frames / 60.0 / bot.seconds);
        fflush(stdout);
    };
    for (const std::string& path : files) {
        PatternRun opener;
        const PatternFile file = opener.Open(path);
        if (!file.ok || !file.readError.empty()) {
            fprintf(stderr, "bench_bot: cannot run %s\n", path.c_str());
            return 1;
        }
        const size_t slash = path.find_last_of('/');
        row(slash == std::string::npos ? path : path.substr(slash + 1), file);
    }
    if (dense) {
        const CompileResult compiled = CompilePattern(kDense, "dense.pat");
        PatternFile file;
        file.bytes = compiled.bytes;
        file.ok = compiled.ok;
        row("(2 000 bullets)", file);
    }
    return 0;
}
