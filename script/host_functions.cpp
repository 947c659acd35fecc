// host_functions.cpp: the host functions, their dispatcher and the script
// random generator (see host_functions.h).
#include "script/host_functions.h"

#include <cmath>
#include <cstring>

#include "game/bullet_pool.h"
#include "script/loader.h"
#include "script/script_error.h"
#include "script/script_tables.h"

ScriptRandomGenerator ScriptRandom;

double ScriptRandomGenerator::NextReal(double a, double b) {
    if (a > b) {
        const double t = a;
        a = b;
        b = t;
    }
    state = state * 214013u + 2531011u;
    const uint32_t t = state >> 16;
    // t times 65537 / 2^32, the single-precision number nearest 1/65535: exact.
    const double u = static_cast<double>(t) * 65537.0 / 4294967296.0;
    return a + u * (b - a);
}

namespace {

const char* const kHostNames[] = {"randi", "randr", "CreateBullet", "SetBulletPropf",
                                  "SetBulletPropi"};

// The queue must hold `count` values for `function`; checked before any is
// taken, so a short call stops with the queue as it was.
void NeedArguments(const char* function, int count) {
    const int queued = argumentQueue.tail + 1 - argumentQueue.head;
    if (queued < count)
        ScriptFatal("%s takes %d values, but the argument queue holds %d", function, count,
                    queued);
}

// The bullet a setter changes, or null when the slot's bullet is not active.
Bullet* SetterTarget(const char* function, int32_t slot) {
    if (slot > bulletPoolTop)
        ScriptFatal("%s: bullet slot %d is above bulletPoolTop %d", function, slot,
                    bulletPoolTop);
    if (slot < 1) ScriptFatal("%s: bullet slot %d is below 1", function, slot);
    Bullet& b = bulletPool[slot];
    return b.active ? &b : nullptr;
}

void Randi() {
    NeedArguments("randi", 2);
    const int32_t a = PopArgument().intValue;
    const int32_t b = PopArgument().intValue;
    const double r = ScriptRandom.NextReal(a, b);
    Assign(intRegisters[kIntResultRegister], ScriptValue::Int(TruncateToInt(r)));
}

void Randr() {
    NeedArguments("randr", 2);
    const double a = PopArgument().realValue;
    const double b = PopArgument().realValue;
    Assign(realRegisters[kRealResultRegister], ScriptValue::Real(ScriptRandom.NextReal(a, b)));
}

void CreateBullet() {
    NeedArguments("CreateBullet", 4);
    const double angle = PopArgument().realValue;
    const double speed = PopArgument().realValue;
    const double y = PopArgument().realValue;
    const double x = PopArgument().realValue;
    const int32_t slot = AllocBulletSlot();
    Bullet& b = bulletPool[slot];
    b.active = 1;
    b.x = x;
    b.y = y;
    b.dirX = std::cos(angle);
    b.dirY = std::sin(angle);
    b.speed = speed;
    b.spriteIndex = 1;
    b.color = 0x80FFFFFF;
    b.semiCollidable = 1;
    Assign(intRegisters[kIntResultRegister], ScriptValue::Int(slot));
}

void SetBulletPropf() {
    NeedArguments("SetBulletPropf", 3);
    const double value = PopArgument().realValue;
    const int32_t property = PopArgument().intValue;
    const int32_t slot = PopArgument().intValue;
    if (property != 1 && property != 2) return;
    Bullet* b = SetterTarget("SetBulletPropf", slot);
    if (!b) return;
    (property == 1 ? b->x : b->y) = value;
}

void SetBulletPropi() {
    NeedArguments("SetBulletPropi", 3);
    const int32_t value = PopArgument().intValue;
    const int32_t property = PopArgument().intValue;
    const int32_t slot = PopArgument().intValue;
    if (property < 3 || property > 7) return;
    Bullet* b = SetterTarget("SetBulletPropi", slot);
    if (b && property == 3) b->spriteIndex = value;  // 4..7 change no field
}

}  // namespace

HostFunction FindHostFunction(const char* name) {
    if (!name) return kHostNone;
    const int32_t h = HashName(name);
    for (int i = 0; i < 5; i++)
        if (h == HashName(kHostNames[i]))
            return strcmp(name, kHostNames[i]) == 0 ? static_cast<HostFunction>(i) : kHostNone;
    return kHostNone;
}

void CallHostFunction(HostFunction function) {
    switch (function) {
    case kHostRandi: Randi(); break;
    case kHostRandr: Randr(); break;
    case kHostCreateBullet: CreateBullet(); break;
    case kHostSetBulletPropf: SetBulletPropf(); break;
    case kHostSetBulletPropi: SetBulletPropi(); break;
    case kHostNone: break;
    }
    if (ArgumentsEmpty()) ClearArguments();
}

void CallHost(const char* name) { CallHostFunction(FindHostFunction(name)); }
