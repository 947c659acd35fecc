// lsbrun.cpp: runs a compiled script headless, as the test bed's script side
// does, with the test bed's own code:
//   lsbrun [--frames N] [--seed S] [--player X,Y] [--limit N]
//          [--engine plain|threaded] [--trace] [--trace-limit N]
//          [--dump] [--quiet] FILE.lsb
// Loads FILE as the test bed loads "test.lsb" (reads it, marks the tables,
// runs init, seeds the generator -- with S when given), empties the pool as
// start-up does, then N times (600) runs update and UpdateBullets with the
// player at X,Y (400,400). --limit caps every run at N instructions
// (2147483647); --engine picks the execution path (threaded); --trace
// prints every executed instruction on standard output, at most
// --trace-limit lines (10000), and runs the plain path. Prints a summary, or
// with --dump the final state as one JSON object. "got inst id" lines go to
// standard error unless --quiet. Exit status 0; kScriptFatalStatus after a
// fatal script error (its line on standard error); 1 when FILE is not a
// readable regular file; 2 for a bad command line.
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "script/interpreter.h"
#include "script/source_map.h"
#include "tools/lsb/file_bytes.h"
#include "tools/lsb/state_dump.h"
#include "world/bullet_world.h"

namespace {

int Usage() {
    fprintf(stderr,
            "usage: lsbrun [--frames N] [--seed S] [--player X,Y] [--limit N]\n"
            "              [--engine plain|threaded] [--trace] [--trace-limit N]\n"
            "              [--dump] [--quiet] FILE.lsb\n");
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
    bool dump = false, quiet = false, trace = false;
    uint64_t limit = kInstructionLimit, traceLimit = 10000;
    ScriptEngine engine = ScriptEngine::Threaded;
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
        } else if (strcmp(arg, "--limit") == 0 && i + 1 < argc) {
            if (!ParseUnsigned(argv[++i], kInstructionLimit, limit)) return Usage();
        } else if (strcmp(arg, "--engine") == 0 && i + 1 < argc) {
            const char* name = argv[++i];
            if (strcmp(name, "plain") == 0)
                engine = ScriptEngine::Plain;
            else if (strcmp(name, "threaded") == 0)
                engine = ScriptEngine::Threaded;
            else
                return Usage();
        } else if (strcmp(arg, "--trace") == 0) {
            trace = true;
        } else if (strcmp(arg, "--trace-limit") == 0 && i + 1 < argc) {
            if (!ParseUnsigned(argv[++i], INT64_MAX, traceLimit)) return Usage();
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

    BulletWorld world;
    ScriptMachine machine(world);
    machine.loadTrace = !quiet;
    machine.instructionLimit = static_cast<int32_t>(limit);
    machine.engine = engine;
    if (trace) {
        machine.traceOut = stdout;
        machine.traceLimit = static_cast<int64_t>(traceLimit);
    }
    world.playerPos = player;
    // A compiled pattern's map beside it names the source of a fatal error.
    const std::optional<SourceMap> map = SourceMap::Load(std::string(file) + ".map");
    const SourceMap* source = map ? &*map : nullptr;
    if (std::optional<ScriptFault> fault = machine.LoadScriptBytes(bytes.data(), bytes.size()))
        ExitOnScriptFault(*fault, source);
    const int32_t initInstructions = machine.instructionCount;
    if (seed) machine.random.Seed(*seed);
    world.ResetBulletPool();

    uint64_t instructions = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t frame = 0; frame < frames; frame++) {
        if (std::optional<ScriptFault> fault = machine.RunScriptFunction("update"))
            ExitOnScriptFault(*fault, source);
        instructions += static_cast<uint32_t>(machine.instructionCount);
        world.UpdateBullets();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (dump) {
        printf("%s\n", DumpScriptState(machine).c_str());
        return 0;
    }
    int32_t live = 0;
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) live += world.bulletPool[i].active != 0;
    printf("frames: %" PRIu64 "\n", frames);
    printf("instructions: %" PRIu64 " (init: %d)\n", instructions, initInstructions);
    printf("instructions per second: %.4g (%.3f s of wall time)\n",
           seconds > 0 ? static_cast<double>(instructions) / seconds : 0.0, seconds);
    printf("live bullets: %d\n", live);
    printf("bulletPoolTop: %d\n", world.bulletPoolTop);
    printf("collisions: %d\n", world.collisionCount);
    printf("semi-collisions: %d\n", world.semiCollisionCount);
    return 0;
}
