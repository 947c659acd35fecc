// host_functions.h: the five host functions a script reaches the game by
// (randi, randr, CreateBullet, SetBulletPropf, SetBulletPropi), the
// extensions beside them (bullet handles, the player's position, reading and
// changing a live bullet, its motion over time, more memory), their
// dispatcher, and the script random generator behind randi and randr.
//
// Depends on the machine's argument queue and registers (script_tables.h),
// on its bullet world (world/bullet_world.h) and on the property numbers
// (bullet_properties.h). Arguments are taken in
// push order, each read through the view (intValue or realValue) the
// function expects, whatever its isReal says. Errors are raised as
// ScriptErrors (script_error.h); the machine hands them to its caller.
#pragma once

#include <cstdint>

#include "script/bullet_properties.h"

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
    // The extensions (docs/scripting.md, "Extensions").
    kHostBulletHandle,
    kHostFireBullet,
    kHostPlayerX,
    kHostPlayerY,
    kHostBulletAlive,
    kHostGetBulletf,
    kHostSetBulletf,
    kHostVanishBullet,
    kHostReserveMemory,
    kHostTurnBullet,
};
constexpr int kHostFunctionCount = 15;
// The five come first; the extensions follow.
constexpr int kHostClassicCount = 5;

// TurnBullet's memory of the latest turn: cos and sin of `radians`.
struct TurnCache {
    double radians = 0;
    double cos = 1;
    double sin = 0;
};

// The properties GetBulletf and SetBulletf take: BulletProperty, kProp*
// (bullet_properties.h).

// "randi", ..., "SetBulletPropi", "BulletHandle", ..., "ReserveMemory", "TurnBullet";
// "(none)" for kHostNone.
const char* HostFunctionName(HostFunction function);

// The host function called `name`: its hash must equal one of the names'
// hashes and the name must be that name, so a name that only shares a hash
// calls nothing. A null name (a call the loader rejected) is none.
HostFunction FindHostFunction(const char* name);

// The body of a host function (of kHostNone: nothing), as CallHostFunction
// runs it before it clears an emptied queue; for a caller that finds the
// function once and calls it many times (the threaded code).
using HostEntry = void (*)(ScriptMachine&);
HostEntry HostFunctionEntry(HostFunction function);

// Runs the host function (nothing for kHostNone) on the machine's queue,
// registers, generator and world; then, whatever it was, if the argument
// queue is empty, clears it. Too few values queued, a bullet slot above
// bulletPoolTop or below 1 in the setters, a stale handle or an unknown
// property read by GetBulletf and a ReserveMemory refused raise a script
// error; a bullet pool (or motion table) that cannot grow raises a
// BulletPoolFailure.
void CallHostFunction(ScriptMachine& machine, HostFunction function);

// The bullet world's storage could not grow: not the script's fault, but as
// fatal.
struct BulletPoolFailure {
    const char* message;
};
