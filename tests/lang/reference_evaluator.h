// reference_evaluator.h: a second implementation of the pattern language --
// a tree-walking interpreter over the analysed syntax tree -- for the
// differential test against the compiled byte code.
//
// Depends on the compiler's front end (parser, analyser), the language's
// arithmetic (lang/semantics.h), the bullet pool and the script random
// generator (the platform both implementations run on). Tasks run as
// threads that hand a baton back and forth, so exactly one runs at a time.
// A task handle here is a serial number of its own (only running() and
// stop() look at one); the walk over the bullets and clear() are written
// from their rules over the model world's slots and birth numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/ast.h"
#include "tests/lang/pattern_runner.h"
#include "world/bullet_world.h"

struct ReferenceResult {
    bool fatal = false;
    std::string error;
    int framesRun = 0;
    // The evaluator's own bullet world at the end: slots 1 .. bulletPoolTop.
    std::vector<Bullet> bullets;
    // The same slots' shapes (the defaults for those not live).
    std::vector<BulletShape> shapes;
    int32_t bulletPoolTop = 0;
    int32_t collisionCount = 0;
    // Its live lasers in slot order.
    std::vector<LaserState> lasers;
    // What the awaits did (for the generated programs' coverage): awaits
    // run, those whose task waited, those ended by their bullet, stops of a
    // task that awaited, and the deepest chain.
    int awaits = 0, awaitsThatWaited = 0, awaitsEndedByBullet = 0, awaitingStopped = 0,
        deepestAwait = 0;
};

// Runs `program` (analysed without errors) as the test bed runs a compiled
// pattern: init (generator state 0), then the seed, an empty pool, and
// `frames` frames of update, the tasks and the pool's motion against the
// player at `player`, in a bullet world of its own.
ReferenceResult RunReference(lang::Program& program, int frames, uint32_t seed, Vector2 player);

// The byte-code mathematics, step by step as lang/math_routines.h describes.
namespace reference {
double Sin(double degrees);
double Cos(double degrees);
double Tan(double degrees);
double Atan2(double y, double x);
double Sqrt(double x);
double NegativeOne();
}  // namespace reference
