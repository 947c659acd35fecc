// bench_interp.cpp: the script interpreter's speed beside Lua 5.4, LuaJIT with
// its JIT off and plain C++, on the same algorithms:
//   (a) a tight loop -- counter, real accumulate, compare, branch (loop.lsa,
//       loop.lua, and the loop below in C++);
//   (b) a spawning pattern calling CreateBullet every frame, with the bullet
//       step every frame (spawn.lsa; spawn.lua carries its own host functions
//       and pool in Lua).
// The scripts run as lsbrun runs them: LoadScript, then RunScriptFunction.
// Lua runs as child processes (lua5.4, luajit -joff) that time themselves
// with os.clock. Every figure is the best of three runs.
//   bench_interp [--runs N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/number_text.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "world/bullet_world.h"

namespace {

constexpr int32_t kLoopIterations = 50000000;  // as in loop.lsa and loop.lua
constexpr int kLoopInstructions = 5;           // an iteration of loop.lsa
constexpr int kSpawnFrames = 2000;
constexpr uint32_t kSpawnSeed = 12345;  // spawn.lua starts its generator here too

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a command and returns its standard output, or "" when it failed.
std::string Capture(const std::string& command) {
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    return pclose(p) == 0 ? out : "";
}

BulletWorld world;
ScriptMachine machine(world);

// A script fault ends the benchmark: its figures would mean nothing.
[[noreturn]] void Fatal(const ScriptFault& fault) {
    fprintf(stderr, "bench_interp: %s\n", FormatScriptFault(fault).c_str());
    exit(kScriptFatalStatus);
}

void Load(const char* path) {
    machine.Reset();
    machine.loadTrace = false;
    if (std::optional<ScriptFault> fault = machine.LoadScript(path)) Fatal(*fault);
    world.Reset();
}

void Run(const char* function) {
    if (std::optional<ScriptFault> fault = machine.RunScriptFunction(function)) Fatal(*fault);
}

double LsbLoop() {
    Load(LOOP_LSB);
    const auto start = std::chrono::steady_clock::now();
    Run("update");
    const double s = Seconds(start);
    if (machine.instructionCount != kLoopIterations * kLoopInstructions + 5) {
        fprintf(stderr, "bench_interp: loop.lsb ran %d instructions\n", machine.instructionCount);
        exit(1);
    }
    return s;
}

volatile int32_t loopIterations = kLoopIterations;
volatile double loopSink;

double CppLoop() {
    const auto start = std::chrono::steady_clock::now();
    const int32_t n = loopIterations;
    int32_t i = 0;
    double acc = 0.0;
    while (i != n) {
        ++i;
        acc += 0.5;
    }
    loopSink = acc;
    return Seconds(start);
}

struct Spawn {
    double scriptSeconds = 1e30, frameSeconds = 1e30;
    uint64_t instructions = 0;
    int live = 0, collisions = 0, semis = 0;
};

Spawn LsbSpawn() {
    Load(SPAWN_LSB);
    machine.random.Seed(kSpawnSeed);
    world.playerPos = Vector2{400, 400};
    Spawn r{0, 0};
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kSpawnFrames; frame++) {
        const auto t = std::chrono::steady_clock::now();
        Run("update");
        r.scriptSeconds += Seconds(t);
        r.instructions += static_cast<uint32_t>(machine.instructionCount);
        world.UpdateBullets();
    }
    r.frameSeconds = Seconds(start);
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) r.live += world.bullet(i).active;
    r.collisions = world.collisionCount;
    r.semis = world.semiCollisionCount;
    return r;
}

// "script total live collisions semis" from spawn.lua; false when it failed.
bool LuaSpawn(const std::string& lua, Spawn& r) {
    const std::string out =
        Capture(lua + " " + SPAWN_LUA + " " + std::to_string(kSpawnFrames));
    return sscanf(out.c_str(), "%lf %lf %d %d %d", &r.scriptSeconds, &r.frameSeconds, &r.live,
                  &r.collisions, &r.semis) == 5;
}

double LuaLoop(const std::string& lua) {
    const std::string out = Capture(lua + " " + LOOP_LUA + " " + std::to_string(kLoopIterations));
    return out.empty() ? -1 : atof(out.c_str());
}

template <typename F>
double Best(int runs, F run) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        const double s = run();
        if (s < 0) return -1;
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t given = 3;
    if (argc == 3 && strcmp(argv[1], "--runs") == 0 && !ParseWholeNumber(argv[2], INT32_MAX, given))
        given = 0;
    const int runs = static_cast<int>(given);
    if (runs < 1) {
        fprintf(stderr, "usage: bench_interp [--runs N]\n");
        return 2;
    }
    const char* luas[] = {"lua5.4", "luajit -joff"};

    printf("(a) tight loop: %d iterations of counter, real accumulate, compare, branch "
           "(best of %d)\n", kLoopIterations, runs);
    const double lsb = Best(runs, LsbLoop) / kLoopIterations * 1e9;
    printf("  %-14s %7.2f ns/iteration  (%d instructions: %.0f M instructions/s)\n", "lsb", lsb,
           kLoopInstructions, kLoopInstructions / lsb * 1e3);
    for (const char* lua : luas) {
        const double s = Best(runs, [&] { return LuaLoop(lua); });
        if (s < 0) {
            printf("  %-14s not available\n", lua);
            continue;
        }
        const double ns = s / kLoopIterations * 1e9;
        printf("  %-14s %7.2f ns/iteration  lsb takes %.2fx less time\n", lua, ns, ns / lsb);
    }
    const double cpp = Best(runs, CppLoop) / kLoopIterations * 1e9;
    printf("  %-14s %7.2f ns/iteration  lsb takes %.2fx more time\n", "C++ -O2", cpp, lsb / cpp);

    printf("\n(b) spawning: %d frames, 16 CreateBullet + 16 SetBulletPropi + 16 randr a frame, "
           "UpdateBullets every frame (best of %d)\n", kSpawnFrames, runs);
    Spawn best;
    for (int i = 0; i < runs; i++) {
        const Spawn s = LsbSpawn();
        if (s.scriptSeconds < best.scriptSeconds) best = s;
    }
    const double lsbFrame = best.scriptSeconds / kSpawnFrames * 1e6;
    printf("  %-14s script %7.2f us/frame  (%llu instructions a frame: %.0f M instructions/s); "
           "whole frame %7.2f us; %d live, %d collisions, %d semi-collisions\n",
           "lsb", lsbFrame, static_cast<unsigned long long>(best.instructions / kSpawnFrames),
           best.instructions / best.scriptSeconds / 1e6, best.frameSeconds / kSpawnFrames * 1e6,
           best.live, best.collisions, best.semis);
    for (const char* lua : luas) {
        Spawn l;
        bool ok = true;
        for (int i = 0; i < runs && ok; i++) {
            Spawn s;
            ok = LuaSpawn(lua, s);
            if (ok && s.scriptSeconds < l.scriptSeconds) l = s;
        }
        if (!ok) {
            printf("  %-14s not available\n", lua);
            continue;
        }
        const double frame = l.scriptSeconds / kSpawnFrames * 1e6;
        const bool same = l.live == best.live && l.collisions == best.collisions && l.semis == best.semis;
        printf("  %-14s script %7.2f us/frame  lsb takes %.2fx less time; whole frame %7.2f us; %s\n",
               lua, frame, frame / lsbFrame, l.frameSeconds / kSpawnFrames * 1e6,
               same ? "same bullets and counts as lsb" : "DIFFERENT bullets or counts from lsb");
    }
    return 0;
}
