// pattern_runner.cpp: the headless run in a child process (see pattern_runner.h).
#include "tests/lang/pattern_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/host_functions.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "world/bullet_world.h"

namespace {

std::string TempPath(const char* what) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("pattern-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + what))
        .string();
}

template <typename T>
void Put(std::ofstream& out, const T& v) {
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
bool Get(std::ifstream& in, T& v) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&v), sizeof v));
}

// In the child: run, then write the state to `statePath`.
[[noreturn]] void RunChild(const std::vector<uint8_t>& bytes, const std::string& statePath, int frames,
                           uint32_t seed, Vector2 player) {
    BulletWorld world;
    ScriptMachine machine(world);
    machine.loadTrace = false;
    world.playerPos = player;
    std::ofstream out(statePath, std::ios::binary | std::ios::trunc);
    if (std::optional<ScriptFault> fault = machine.LoadScript(bytes)) ExitOnScriptFault(*fault);
    const int64_t initInstructions = machine.instructionCount;
    machine.random.Seed(seed);
    world.ResetBulletPool();
    Put(out, initInstructions);
    out.flush();
    for (int f = 0; f < frames; f++) {
        // A fatal error in a later frame ends the process at once.
        if (std::optional<ScriptFault> fault = machine.RunScriptFunction("update"))
            ExitOnScriptFault(*fault);
        const int64_t n = static_cast<uint32_t>(machine.instructionCount);
        Put(out, n);
        out.flush();
        world.UpdateBullets();
    }
    const int64_t end = -1;
    Put(out, end);
    Put(out, world.bulletPoolTop);
    Put(out, world.collisionCount);
    Put(out, world.semiCollisionCount);
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) {
        const Bullet& b = world.bulletPool[i];
        BulletState s;
        s.slot = i;
        s.active = b.active;
        s.spriteIndex = b.spriteIndex;
        s.x = b.x;
        s.y = b.y;
        s.dirX = b.dirX;
        s.dirY = b.dirY;
        s.speed = b.speed;
        Put(out, s);
    }
    out.close();
    _exit(out ? 0 : 1);
}

}  // namespace

std::vector<double> PatternRun::Xs() const {
    std::vector<double> xs;
    for (const BulletState& b : bullets) xs.push_back(b.x);
    return xs;
}

PatternRun RunPattern(const std::vector<uint8_t>& bytes, int frames, uint32_t seed, Vector2 player,
                      const SourceMap* map) {
    PatternRun run;
    const std::string statePath = TempPath(".state");
    const std::string errorPath = TempPath(".err");
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(errorPath.c_str(), "w", stderr)) _exit(1);
        RunChild(bytes, statePath, frames, seed, player);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::ifstream in(statePath, std::ios::binary);
    Get(in, run.initInstructions);
    for (int64_t n; Get(in, n) && n >= 0;) run.instructionsPerFrame.push_back(n);
    if (Get(in, run.poolTop)) {
        Get(in, run.collisions);
        Get(in, run.semiCollisions);
        for (BulletState s; Get(in, s);) {
            run.bullets.push_back(s);
            run.live += s.active != 0;
        }
    }
    std::ifstream err(errorPath);
    std::ostringstream text;
    text << err.rdbuf();
    run.fatal = text.str();
    while (!run.fatal.empty() && run.fatal.back() == '\n') run.fatal.pop_back();
    // "script error: slot 17 (...)": the slot's source, from the map.
    if (map && run.fatal.rfind("script error: slot ", 0) == 0) {
        const int slot = atoi(run.fatal.c_str() + strlen("script error: slot "));
        if (const SourceLocation* loc = map->Find(slot))
            run.fatalLocation = loc->file + ":" + std::to_string(loc->line) + ":" + std::to_string(loc->column);
    }
    std::filesystem::remove(statePath);
    std::filesystem::remove(errorPath);
    return run;
}
