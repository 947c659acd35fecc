// host_functions.h: the five host functions a script reaches the game by
// (randi, randr, CreateBullet, SetBulletPropf, SetBulletPropi), their
// dispatcher, and the script random generator behind randi and randr.
//
// Depends on the machine's argument queue and registers (script_tables.h)
// and on its bullet world (world/bullet_world.h). Arguments are taken in
// push order, each read through the view (intValue or realValue) the
// function expects, whatever its isReal says. Errors are raised as
// ScriptErrors (script_error.h); the machine hands them to its caller.
#pragma once

#include <cstdint>

class ScriptMachine;

// One 32-bit linear congruential generator; each machine has its own.
struct ScriptRandom {
    uint32_t state = 0;
    void Seed(uint32_t s) { state = s; }
    // A real in [min(a, b), max(a, b)): 65536 steps, never the upper bound
    // (unless a == b).
    double NextReal(double a, double b);
};

enum HostFunction : int32_t {
    kHostNone = -1,  // not a host function: a call runs nothing
    kHostRandi = 0,
    kHostRandr,
    kHostCreateBullet,
    kHostSetBulletPropf,
    kHostSetBulletPropi,
};
constexpr int kHostFunctionCount = 5;

// "randi", ..., "SetBulletPropi"; "(none)" for kHostNone.
const char* HostFunctionName(HostFunction function);

// The host function called `name`: its hash must equal one of the five
// names' hashes and the name must be that name, so a name that only shares
// a hash calls nothing. A null name (a call the loader rejected) is none.
HostFunction FindHostFunction(const char* name);

// Runs the host function (nothing for kHostNone) on the machine's queue,
// registers, generator and world; then, whatever it was, if the argument
// queue is empty, clears it. Too few values queued, and a bullet slot above
// bulletPoolTop or below 1 in the setters, raise a script error; a bullet
// pool that cannot grow raises a BulletPoolFailure.
void CallHostFunction(ScriptMachine& machine, HostFunction function);

// The bullet world's storage could not grow: not the script's fault, but as
// fatal.
struct BulletPoolFailure {
    const char* message;
};
