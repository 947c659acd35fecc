// lsbrun.cpp: runs a compiled script headless, as the test bed's script side
// does, with the test bed's own code:
//   lsbrun [--frames N] [--seed S] [--player X,Y] [--dump] [--quiet] FILE.lsb
// Loads FILE as LoadScript loads "test.lsb" (reads it, marks the tables, runs
// init, seeds the generator -- with S when given), empties the pool as
// start-up does, then N times (600) runs update and UpdateBullets with the
// player at X,Y (400,400). Prints a summary, or with --dump the final state
// as one JSON object. "got inst id" lines go to standard error unless
// --quiet. Exit status 0; kScriptFatalStatus after a fatal script error; 1
// when FILE is not a readable regular file; 2 for a bad command line.
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "game/bullet_pool.h"
#include "game/world.h"
#include "script/host_functions.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "tools/lsb/file_bytes.h"
#include "tools/lsb/state_dump.h"

namespace {

int Usage() {
    fprintf(stderr,
            "usage: lsbrun [--frames N] [--seed S] [--player X,Y] [--dump] [--quiet] FILE.lsb\n");
    return 2;
}

bool ParseUnsigned(const char* text, uint64_t max, uint64_t& out) {
    if (!*text || *text == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 0);
    if (*end || errno || v > max) return false;
    out = v;
    return true;
}

bool ParsePoint(const char* text, Vector2& out) {
    char* end = nullptr;
    out.x = strtod(text, &end);
    if (end == text || *end != ',') return false;
    const char* second = end + 1;
    out.y = strtod(second, &end);
    return end != second && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t frames = 600;
    std::optional<uint32_t> seed;
    Vector2 player{400, 400};
    bool dump = false, quiet = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        uint64_t v;
        if (strcmp(arg, "--frames") == 0 && i + 1 < argc) {
            if (!ParseUnsigned(argv[++i], INT64_MAX, frames)) return Usage();
        } else if (strcmp(arg, "--seed") == 0 && i + 1 < argc) {
            if (!ParseUnsigned(argv[++i], UINT32_MAX, v)) return Usage();
            seed = static_cast<uint32_t>(v);
        } else if (strcmp(arg, "--player") == 0 && i + 1 < argc) {
            if (!ParsePoint(argv[++i], player)) return Usage();
        } else if (strcmp(arg, "--dump") == 0) {
            dump = true;
        } else if (strcmp(arg, "--quiet") == 0) {
            quiet = true;
        } else if (arg[0] == '-' || file) {
            return Usage();
        } else {
            file = arg;
        }
    }
    if (!file) return Usage();
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadInputFile(file, bytes, why)) {
        fprintf(stderr, "lsbrun: cannot read %s: %s\n", file, why.c_str());
        return 1;
    }

    scriptLoadTrace = !quiet;
    playerPos = player;
    LoadScript(file);
    const int32_t initInstructions = instructionCount;
    if (seed) ScriptRandom.Seed(*seed);
    ResetBulletPool();

    uint64_t instructions = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t frame = 0; frame < frames; frame++) {
        RunScriptFunction("update");
        instructions += static_cast<uint32_t>(instructionCount);
        UpdateBullets();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (dump) {
        printf("%s\n", DumpScriptState().c_str());
        return 0;
    }
    int32_t live = 0;
    for (int32_t i = 1; i <= bulletPoolTop; i++) live += bulletPool[i].active != 0;
    printf("frames: %" PRIu64 "\n", frames);
    printf("instructions: %" PRIu64 " (init: %d)\n", instructions, initInstructions);
    printf("instructions per second: %.4g (%.3f s of wall time)\n",
           seconds > 0 ? static_cast<double>(instructions) / seconds : 0.0, seconds);
    printf("live bullets: %d\n", live);
    printf("bulletPoolTop: %d\n", bulletPoolTop);
    printf("collisions: %d\n", collisionCount);
    printf("semi-collisions: %d\n", semiCollisionCount);
    return 0;
}
