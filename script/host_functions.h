// host_functions.h: the five host functions a script reaches the game by
// (randi, randr, CreateBullet, SetBulletPropf, SetBulletPropi), their
// dispatcher, and the script random generator behind randi and randr.
//
// Depends on the argument queue and registers (script_tables.h) and the
// bullet pool (game/bullet_pool.h). Arguments are taken in push order, each
// read through the view (intValue or realValue) the function expects,
// whatever its isReal says.
#pragma once

#include <cstdint>

// One 32-bit linear congruential generator serving every script.
struct ScriptRandomGenerator {
    uint32_t state = 0;
    void Seed(uint32_t s) { state = s; }
    // A real in [min(a, b), max(a, b)): 65536 steps, never the upper bound
    // (unless a == b).
    double NextReal(double a, double b);
};
extern ScriptRandomGenerator ScriptRandom;

enum HostFunction : int32_t {
    kHostNone = -1,  // not a host function: a call runs nothing
    kHostRandi = 0,
    kHostRandr,
    kHostCreateBullet,
    kHostSetBulletPropf,
    kHostSetBulletPropi,
};

// The host function called `name`: its hash must equal one of the five
// names' hashes and the name must be that name, so a name that only shares
// a hash calls nothing. A null name (a call the loader rejected) is none.
HostFunction FindHostFunction(const char* name);

// Runs the host function (nothing for kHostNone); then, whatever it was, if
// the argument queue is empty, clears it. Too few values queued, and a bullet
// slot above bulletPoolTop or below 1 in the setters, are fatal script errors.
void CallHostFunction(HostFunction function);

// CallHostFunction(FindHostFunction(name)).
void CallHost(const char* name);
