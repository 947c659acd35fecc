// pattern_runner.cpp: the headless run (see pattern_runner.h).
#include "tests/lang/pattern_runner.h"

#include "pattern/pattern_run.h"

// Plays a compiled script with no key input and copies what is left into plain structs. Start
// comes first, then one Step a frame, until the frames are done or a fault comes back. After a
// fault the outcome holds the fault's text and the instruction counts, while its bullets, lasers
// and totals keep their defaults.
std::vector<double> RunOutcome::Xs() const {
    std::vector<double> xs;
    for (const BulletState& b : bullets) xs.push_back(b.x);
    return xs;
}

RunOutcome RunPattern(const std::vector<uint8_t>& bytes, int frames, uint32_t seed, Vector2 player,
                      const SourceMap* map) {
    RunOutcome run;
    PatternRun pattern;
    pattern.SetPlayer(PlayerPose{player, PlayerPose{}.angle});
    PatternFile file;
    file.bytes = bytes;
    std::optional<ScriptFault> fault = pattern.Start(std::move(file), seed);
    run.initInstructions = pattern.initInstructions();
    FrameInput still;  // no keys: the player stands where it was put
    // A fault from Start already fails this condition, so no frame runs.
    for (int f = 0; f < frames && !fault; f++) {
        fault = pattern.Step(still);
        if (fault) break;
        // Reached after a good Step, so the faulting frame gets no entry.
        run.instructionsPerFrame.push_back(static_cast<uint32_t>(pattern.frameInstructions()));
    }
    if (fault) {
        run.exitStatus = kScriptFatalStatus;
        run.fatal = FormatScriptFault(*fault, map);
        // The map is asked about script faults that name a function; Find may still return null.
        if (const SourceLocation* loc =
                map && fault->kind == ScriptFault::Kind::Script && !fault->function.empty()
                    ? map->Find(fault->slot)
                    : nullptr)
            run.fatalLocation =
                loc->file + ":" + std::to_string(loc->line) + ":" + std::to_string(loc->column);
        return run;
    }
    const BulletWorld& world = pattern.world();
    run.poolTop = world.bulletPoolTop;
    run.collisions = world.collisionCount;
    run.semiCollisions = world.semiCollisionCount;
    // Slot 0 is skipped, so slot i lands at bullets[i - 1]; dead slots are copied too.
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) {
        const Bullet& b = world.bullet(i);
        run.bullets.push_back(BulletState{i, b.active, b.spriteIndex, b.semiCollidable, b.x, b.y,
                                          b.dirX, b.dirY, b.speed, b.color, world.ShapeOf(i)});
        run.live += b.active != 0;
    }
    const LaserWorld& lasers = world.lasers();
    lasers.ForEachLive([&](int32_t slot, const Laser& l) {
        LaserState s{slot, l.kind, l.look, l.warn,  l.touching, l.semiCollidable, l.nodes, l.x,
                     l.y,  l.dirX, l.dirY, l.speed, l.length,   l.width,          {}};
        for (int32_t i = 0; i < lasers.BodyCount(slot); i++)
            s.body.push_back(lasers.BodyNode(slot, i));
        run.lasers.push_back(s);
    });
    return run;
}
