// reference_evaluator.h: a second implementation of the pattern language --
// a tree-walking interpreter over the analysed syntax tree -- for the
// differential test against the compiled byte code.
//
// Depends on the compiler's front end (parser, analyser), the language's
// arithmetic (lang/semantics.h), the bullet pool and the script random
// generator (the platform both implementations run on). Tasks run as
// threads that hand a baton back and forth, so exactly one runs at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "world/bullet_world.h"
#include "lang/ast.h"

struct ReferenceResult {
    bool fatal = false;
    std::string error;
    int framesRun = 0;
    std::unique_ptr<BulletWorld> world;  // the bullets the run left
};

// Runs `program` (analysed without errors) as the test bed runs a compiled
// pattern: init (generator state 0), then the seed, an empty pool, and
// `frames` frames of update, the tasks and the pool's motion against the
// player at `player`, in a bullet world of its own (the result's).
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
