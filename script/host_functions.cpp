// host_functions.cpp: the host functions, their dispatcher and the script
// random generator (see host_functions.h).
#include "script/host_functions.h"

#include <cmath>
#include <cstring>

#include "script/interpreter.h"
#include "script/loader.h"
#include "script/script_error.h"
#include "script/script_tables.h"
#include "world/bullet_world.h"

double ScriptRandom::NextReal(double a, double b) {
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

// Takes `count` values for `function` off the queue and returns them in push
// order, read in place; the count is checked before any is taken, so a short
// call stops with the queue as it was.
const ScriptValue* TakeArguments(ArgumentQueue& queue, const char* function, int count) {
    const int queued = queue.Queued();
    if (queued < count)
        RaiseScriptError("%s takes %d values, but the argument queue holds %d", function, count,
                    queued);
    const ScriptValue* values = &queue.items[queue.head];
    queue.head += count;
    return values;
}

// What a setter's slot check means to the script: a slot outside
// 1 .. bulletPoolTop stops it; a free slot (its bullet gone) does nothing.
void RaiseIfOutside(const BulletWorld& world, SlotCheck check, const char* function, int32_t slot) {
    if (check == SlotCheck::AboveTop)
        RaiseScriptError("%s: bullet slot %d is above bulletPoolTop %d", function, slot,
                         world.bulletPoolTop);
    if (check == SlotCheck::BelowOne)
        RaiseScriptError("%s: bullet slot %d is below 1", function, slot);
}

void Randi(ScriptMachine& m) {
    ArgumentQueue& queue = m.tables.argumentQueue;
    const ScriptValue* args = TakeArguments(queue, "randi", 2);
    const int32_t a = args[0].intValue;
    const int32_t b = args[1].intValue;
    const double r = m.random.NextReal(a, b);
    Assign(m.tables.intRegisters[kIntResultRegister], ScriptValue::Int(TruncateToInt(r)));
}

void Randr(ScriptMachine& m) {
    ArgumentQueue& queue = m.tables.argumentQueue;
    const ScriptValue* args = TakeArguments(queue, "randr", 2);
    const double a = args[0].realValue;
    const double b = args[1].realValue;
    Assign(m.tables.realRegisters[kRealResultRegister], ScriptValue::Real(m.random.NextReal(a, b)));
}

void CreateBullet(ScriptMachine& m) {
    ArgumentQueue& queue = m.tables.argumentQueue;
    const ScriptValue* args = TakeArguments(queue, "CreateBullet", 4);
    const double angle = args[0].realValue;
    const double speed = args[1].realValue;
    const double y = args[2].realValue;
    const double x = args[3].realValue;
    const int32_t slot = m.world.MakeBullet(x, y, angle, speed);
    if (slot == 0) throw BulletPoolFailure{m.world.AllocFailure()};
    Assign(m.tables.intRegisters[kIntResultRegister], ScriptValue::Int(slot));
}

void SetBulletPropf(ScriptMachine& m) {
    ArgumentQueue& queue = m.tables.argumentQueue;
    const ScriptValue* args = TakeArguments(queue, "SetBulletPropf", 3);
    const double value = args[0].realValue;
    const int32_t property = args[1].intValue;
    const int32_t slot = args[2].intValue;
    if (property != 1 && property != 2) return;
    const SlotCheck check = property == 1 ? m.world.SetX(slot, value) : m.world.SetY(slot, value);
    RaiseIfOutside(m.world, check, "SetBulletPropf", slot);
}

void SetBulletPropi(ScriptMachine& m) {
    ArgumentQueue& queue = m.tables.argumentQueue;
    const ScriptValue* args = TakeArguments(queue, "SetBulletPropi", 3);
    const int32_t value = args[0].intValue;
    const int32_t property = args[1].intValue;
    const int32_t slot = args[2].intValue;
    if (property < 3 || property > 7) return;
    // 4..7 check the slot and change no field.
    const SlotCheck check =
        property == 3 ? m.world.SetSpriteIndex(slot, value) : m.world.CheckSlot(slot);
    RaiseIfOutside(m.world, check, "SetBulletPropi", slot);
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

const char* HostFunctionName(HostFunction function) {
    return function == kHostNone ? "(none)" : kHostNames[function];
}

void CallHostFunction(ScriptMachine& machine, HostFunction function) {
    switch (function) {
    case kHostRandi: Randi(machine); break;
    case kHostRandr: Randr(machine); break;
    case kHostCreateBullet: CreateBullet(machine); break;
    case kHostSetBulletPropf: SetBulletPropf(machine); break;
    case kHostSetBulletPropi: SetBulletPropi(machine); break;
    case kHostNone: break;
    }
    ArgumentQueue& queue = machine.tables.argumentQueue;
    if (queue.ArgumentsEmpty()) queue.ClearArguments();
}
