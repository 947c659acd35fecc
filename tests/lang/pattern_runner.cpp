// pattern_runner.cpp: the headless run (see pattern_runner.h).
#include "tests/lang/pattern_runner.h"

#include "script/interpreter.h"

// Loads and runs byte code in a fresh world, then copies the bullet slots into a plain result from
// which Xs picks the x values. The script's init runs while loading, before the seed and the pool
// reset, so neither its random draws nor its bullets reach the frames. Each frame calls update and
// then moves the bullets; a fault ends the run.
std::vector<double> PatternRun::Xs() const {
    std::vector<double> xs;
    for (const BulletState& b : bullets) xs.push_back(b.x);
    return xs;
}

PatternRun RunPattern(const std::vector<uint8_t>& bytes, int frames, uint32_t seed, Vector2 player,
                      const SourceMap* map) {
    PatternRun run;
    BulletWorld world;
    ScriptMachine machine(world);
    machine.loadTrace = false;
    world.playerPos = player;
    std::optional<ScriptFault> fault = machine.LoadScript(bytes);
    run.initInstructions = machine.instructionCount;
    machine.random.Seed(seed);
    world.ResetBulletPool();
    for (int f = 0; f < frames && !fault; f++) {
        fault = machine.RunScriptFunction("update");
        // A frame that faults adds no instruction count.
        if (fault) break;
        run.instructionsPerFrame.push_back(static_cast<uint32_t>(machine.instructionCount));
        world.UpdateBullets();
    }
    if (fault) {
        run.exitStatus = kScriptFatalStatus;
        run.fatal = FormatScriptFault(*fault, map);
        if (const SourceLocation* loc = map && fault->kind == ScriptFault::Kind::Script &&
                                                !fault->function.empty()
                                            ? map->Find(fault->slot)
                                            : nullptr)
            run.fatalLocation =
                loc->file + ":" + std::to_string(loc->line) + ":" + std::to_string(loc->column);
        // After a fault the bullet list, pool top and counters keep their defaults; the
        // instruction counts gathered so far stay.
        return run;
    }
    run.poolTop = world.bulletPoolTop;
    run.collisions = world.collisionCount;
    run.semiCollisions = world.semiCollisionCount;
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) {
        const Bullet& b = world.bullet(i);
        run.bullets.push_back(
            BulletState{i, b.active, b.spriteIndex, b.x, b.y, b.dirX, b.dirY, b.speed});
        run.live += b.active != 0;
    }
    return run;
}
