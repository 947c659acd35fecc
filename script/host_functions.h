// host_functions.h: the five host functions a script reaches the game by
// (randi, randr, CreateBullet, SetBulletPropf, SetBulletPropi), the
// extensions beside them (bullet handles, the player's position, reading and
// changing a live bullet, its motion over time, more memory, values printed
// into the machine's log for its host, clearing, counting and walking the
// live bullets, lasers), as one table
// (SCRIPT_HOST_FUNCTIONS) every list of them is expanded from, their
// dispatcher, and the script random generator behind randi and randr.
//
// Depends on the machine's argument queue and registers (script_tables.h),
// on its bullet world (world/bullet_world.h), on HashName (loader.h) and on
// the property numbers (bullet_properties.h). Arguments are taken in
// push order, each read through the view (intValue or realValue) the
// function expects, whatever its isReal says. Errors are raised as
// ScriptErrors (script_error.h); the machine hands them to its caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/bullet_properties.h"
#include "script/loader.h"

class ScriptMachine;

// One 32-bit linear congruential generator; each machine has its own.
struct ScriptRandom {
    uint32_t state = 0;
    void Seed(uint32_t s) { state = s; }
    // A real in [min(a, b), max(a, b)): 65536 steps, never the upper bound
    // (unless a == b).
    double NextReal(double a, double b);
};

// The host functions, defined once: X(Id, name, arguments, result, set).
// Each expands into the enum (kHost##Id), the names and hashes FindHostFunction
// looks a call up by, the bodies' dispatch table (host_functions.cpp defines
// the body of each under its Id), the argument counts and kinds the bodies
// take their values by, and the names the compiler may call (HostCallName).
// docs/scripting.md lists the same functions with the same counts; a test
// holds the two together.
//   arguments: one letter a value, first pushed first: i integer, r real.
//     Print alone takes every value queued, of either kind (its "" says it
//     needs none).
//   result: where the function leaves its result (HostResult).
//   set: Classic (the five every test bed has) or Extension (this machine's).
// A function's number (HostFunction, the profile's counts) is its place
// here: the five first, then the extensions.
// clang-format off: one host function a line
#define SCRIPT_HOST_FUNCTIONS(X)                                   \
    X(Randi, "randi", "ii", Int, Classic)                          \
    X(Randr, "randr", "rr", Real, Classic)                         \
    X(CreateBullet, "CreateBullet", "rrrr", Int, Classic)          \
    X(SetBulletPropf, "SetBulletPropf", "rii", None, Classic)      \
    X(SetBulletPropi, "SetBulletPropi", "iii", None, Classic)      \
    X(BulletHandle, "BulletHandle", "i", Int, Extension)           \
    X(FireBullet, "FireBullet", "rrrri", Int, Extension)           \
    X(PlayerX, "PlayerX", "", Real, Extension)                     \
    X(PlayerY, "PlayerY", "", Real, Extension)                     \
    X(BulletAlive, "BulletAlive", "i", Int, Extension)             \
    X(GetBulletf, "GetBulletf", "ii", Real, Extension)             \
    X(SetBulletf, "SetBulletf", "rii", None, Extension)            \
    X(VanishBullet, "VanishBullet", "i", None, Extension)          \
    X(ReserveMemory, "ReserveMemory", "ii", Int, Extension)        \
    X(TurnBullet, "TurnBullet", "ri", None, Extension)             \
    X(Print, "Print", "", None, Extension)                         \
    X(ClearBullets, "ClearBullets", "rrr", Int, Extension)         \
    X(CountBullets, "CountBullets", "", Int, Extension)            \
    X(BulletMark, "BulletMark", "", Int, Extension)                \
    X(NextBullet, "NextBullet", "ii", Int, Extension)              \
    X(GrowMemory, "GrowMemory", "ii", Int, Extension)              \
    X(FireLaser, "FireLaser", "rrrrrii", Int, Extension)           \
    X(FireLooseLaser, "FireLooseLaser", "rrrrrri", Int, Extension) \
    X(FireCurvyLaser, "FireCurvyLaser", "rrrriri", Int, Extension)
// clang-format on

enum HostFunction : int32_t {
    kHostNone = -1,  // not a host function: a call runs nothing
#define SCRIPT_HOST_ENUM(id, name, arguments, result, set) kHost##id,
    SCRIPT_HOST_FUNCTIONS(SCRIPT_HOST_ENUM)
#undef SCRIPT_HOST_ENUM
};

// Where a host function leaves its result.
enum class HostResult {
    None,
    Int,   // intRegisters[kIntResultRegister] (i100)
    Real,  // realRegisters[kRealResultRegister] (f102)
};

enum class HostSet { Classic, Extension };

struct HostFunctionInfo {
    const char* name;
    const char* arguments;  // one letter a value, first pushed first: i or r
    HostResult result;
    HostSet set;
    int32_t hash;  // HashName(name)

    constexpr int ArgumentCount() const {
        int n = 0;
        while (arguments[n]) n++;
        return n;
    }
};

// In HostFunction order.
inline constexpr HostFunctionInfo kHostFunctions[] = {
#define SCRIPT_HOST_INFO(id, name, arguments, result, set) \
    {name, arguments, HostResult::result, HostSet::set, HashName(name)},
    SCRIPT_HOST_FUNCTIONS(SCRIPT_HOST_INFO)
#undef SCRIPT_HOST_INFO
};
constexpr int kHostFunctionCount =
    static_cast<int>(sizeof kHostFunctions / sizeof kHostFunctions[0]);

constexpr int CountClassicHostFunctions() {
    int n = 0;
    while (n < kHostFunctionCount && kHostFunctions[n].set == HostSet::Classic) n++;
    for (int i = n; i < kHostFunctionCount; i++)
        if (kHostFunctions[i].set == HostSet::Classic)
            return -1;  // a classic one after an extension
    return n;
}
// The five come first; the extensions follow.
constexpr int kHostClassicCount = CountClassicHostFunctions();
static_assert(kHostClassicCount == 5, "the five come first, and there are five");

// FindHostFunction finds a name by its hash first: no two may share one.
constexpr bool HostHashesApart() {
    for (int i = 0; i < kHostFunctionCount; i++)
        for (int j = i + 1; j < kHostFunctionCount; j++)
            if (kHostFunctions[i].hash == kHostFunctions[j].hash) return false;
    return true;
}
static_assert(HostHashesApart(), "every host function's name hashes apart from the others'");

constexpr bool HostArgumentsKnown() {
    for (const HostFunctionInfo& f : kHostFunctions)
        for (const char* a = f.arguments; *a; a++)
            if (*a != 'i' && *a != 'r') return false;
    return true;
}
static_assert(HostArgumentsKnown(), "an argument is i (integer) or r (real)");

// The host function named exactly `name`, or kHostNone; for constant names.
constexpr HostFunction HostFunctionNamed(std::string_view name) {
    for (int i = 0; i < kHostFunctionCount; i++)
        if (name == kHostFunctions[i].name) return static_cast<HostFunction>(i);
    return kHostNone;
}

// The name of a host function a compiler writes into a call, checked
// against the table when that compiler is built: a name the machine has no
// host function for does not compile.
struct HostCallName {
    consteval HostCallName(const char* name) : function(HostFunctionNamed(name)) {
        if (function == kHostNone) throw "not a host function of script/host_functions.h";
    }
    HostFunction function;
};

// TurnBullet's memory of the latest turn: cos and sin of `radians`.
struct TurnCache {
    double radians = 0;
    double cos = 1;
    double sin = 0;
};

// The properties GetBulletf and SetBulletf take, and the five setters':
// bullet_properties.h.

// The table's name ("randi", ..., "TurnBullet"); "(none)" for kHostNone.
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
// property read by GetBulletf and a ReserveMemory or GrowMemory refused raise a script
// error; a bullet pool (or motion table) that cannot grow raises a
// BulletPoolFailure.
void CallHostFunction(ScriptMachine& machine, HostFunction function);

// The bullet world's storage could not grow: not the script's fault, but as
// fatal.
struct BulletPoolFailure {
    const char* message;
};
