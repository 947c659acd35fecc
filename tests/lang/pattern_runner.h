// pattern_runner.h: runs compiled script bytes headless, as lsbrun and the
// test bed do, and hands back the final state -- the one place the pattern
// tests and the benchmark run byte code.
//
// Depends on the script machine and the bullet world: each run has a machine
// and a world of its own, and a fatal script error comes back as its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/bullet_world.h"
#include "script/source_map.h"

struct BulletState {
    int32_t slot = 0;
    int32_t active = 0;
    int32_t spriteIndex = 0;
    int32_t semiCollidable = 0;
    double x = 0, y = 0, dirX = 0, dirY = 0, speed = 0;
    uint32_t color = 0;
    BulletShape shape;  // the default unless live with a shape of its own
};

// A live laser as a run leaves it (body: a curvy laser's nodes, newest
// first).
struct LaserState {
    int32_t slot = 0, kind = 0, look = 0, warn = 0, touching = 0, semiCollidable = 0, nodes = 0;
    double x = 0, y = 0, dirX = 0, dirY = 0, speed = 0, length = 0, width = 0;
    std::vector<Vector2> body;
};

struct RunOutcome {
    std::vector<LaserState> lasers;            // the live lasers in slot order
    std::vector<BulletState> bullets;          // slots 1 .. poolTop, live or not
    int32_t poolTop = 0;
    int32_t live = 0;
    int32_t collisions = 0, semiCollisions = 0;
    int64_t initInstructions = 0;
    std::vector<int64_t> instructionsPerFrame;  // one entry a frame run
    int exitStatus = 0;                         // as lsbrun's: 0, or 3 after a fatal error
    std::string fatal;                          // the fatal error's line (with its source when a map was given)
    std::string fatalLocation;                  // "file:line:col" from the map, when one was given

    std::vector<double> Xs() const;             // x of every bullet, in slot order
};

// Loads `bytes` as LoadScript loads test.lsb (with generator state 0 during
// init), seeds the generator with `seed`, empties the pool, then `frames`
// times runs update and moves the bullets with the player at `player`.
RunOutcome RunPattern(const std::vector<uint8_t>& bytes, int frames, uint32_t seed = 1,
                      Vector2 player = {400, 400}, const SourceMap* map = nullptr);
