// interpreter_fuzz.cpp: any bytes as a compiled script, loaded and run for a
// few frames (init, then update and the bullet step) under a small
// instruction limit in two machines side by side -- the threaded path and
// the plain step -- which must agree on every fault line, instruction count,
// table entry (the memory a program reserved too), the queue, the generator
// and every bullet.
//
// Depends on the script machine and the bullet world.
// Covers: script/*.cpp world/bullet_world.cpp
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "script/interpreter.h"
#include "world/bullet_world.h"

namespace {

constexpr int kFrames = 4;
constexpr int32_t kLimit = 5000;

// One pair of machines for every input, made afresh by Reset.
struct Pair {
    BulletWorld fastWorld, plainWorld;
    ScriptMachine fast{fastWorld}, plain{plainWorld};
    Pair() {
        plain.dispatch = ScriptDispatch::Plain;
        for (ScriptMachine* m : {&fast, &plain}) {
            m->loadTrace = false;
            m->instructionLimit = kLimit;
        }
    }
};

std::string FaultText(const std::optional<ScriptFault>& f) {
    return f ? FormatScriptFault(*f) : "none";
}

bool SameValues(const ScriptValue* a, const ScriptValue* b, int count) {
    for (int i = 0; i < count; i++)
        if (a[i].Bits() != b[i].Bits() || a[i].isReal != b[i].isReal) return false;
    return true;
}

// What differs between the two machines, or "".
std::string Compare(const ScriptMachine& a, const ScriptMachine& b) {
    if (a.instructionCount != b.instructionCount)
        return "instruction counts " + std::to_string(a.instructionCount) + " and " +
               std::to_string(b.instructionCount);
    const ScriptTables &ta = a.tables, &tb = b.tables;
    if (!SameValues(ta.intRegisters, tb.intRegisters, kIntRegisterCount)) return "integer registers";
    if (!SameValues(ta.realRegisters, tb.realRegisters, kRealRegisterCount)) return "real registers";
    if (!SameValues(ta.intMemory, tb.intMemory, kMemoryCells)) return "integer memory";
    if (!SameValues(ta.realMemory, tb.realMemory, kMemoryCells)) return "real memory";
    // The cells a program reserved beyond them (ReserveMemory, GrowMemory).
    for (const bool real : {false, true}) {
        const MemoryExtension& ea = real ? ta.realExtension : ta.intExtension;
        const MemoryExtension& eb = real ? tb.realExtension : tb.intExtension;
        if (ea.size != eb.size)
            return real ? "reserved real memory sizes" : "reserved integer memory sizes";
        if (ea.cells && !SameValues(ea.cells.get(), eb.cells.get(), ea.size - kMemoryCells))
            return real ? "reserved real memory" : "reserved integer memory";
    }
    if (ta.argumentQueue.head != tb.argumentQueue.head ||
        ta.argumentQueue.tail != tb.argumentQueue.tail ||
        !SameValues(ta.argumentQueue.items, tb.argumentQueue.items, kArgumentQueueSize))
        return "argument queue";
    if (a.random.state != b.random.state) return "generator state";
    const BulletWorld &wa = a.world, &wb = b.world;
    if (wa.bulletPoolTop != wb.bulletPoolTop) return "bulletPoolTop";
    if (wa.collisionCount != wb.collisionCount || wa.semiCollisionCount != wb.semiCollisionCount)
        return "collision counts";
    for (int32_t i = 1; i <= wa.bulletPoolTop; i++)
        if (memcmp(&wa.bullet(i), &wb.bullet(i), sizeof(Bullet)) != 0)
            return "bullet " + std::to_string(i);
    return "";
}

}  // namespace

FUZZ_TARGET(interpreter) {
    static Pair pair;
    ScriptMachine* machines[] = {&pair.fast, &pair.plain};
    for (ScriptMachine* m : machines) {
        m->Reset();
        m->world.Reset();
        m->world.playerPos = Vector2{400, 400};
    }
    std::optional<ScriptFault> faults[2];
    for (int k = 0; k < 2; k++) {
        faults[k] = machines[k]->LoadScript(std::span<const uint8_t>(data, size));
        machines[k]->random.Seed(7);  // seeded alike after the load, as a caller does
        machines[k]->world.ResetBulletPool();
    }
    for (int frame = 0;; frame++) {
        if (FaultText(faults[0]) != FaultText(faults[1]))
            return "frame " + std::to_string(frame) + ": faults differ: threaded " +
                   FaultText(faults[0]) + ", plain " + FaultText(faults[1]);
        const std::string differs = Compare(pair.fast, pair.plain);
        if (!differs.empty()) return "frame " + std::to_string(frame) + ": " + differs + " differ";
        if (frame == kFrames || faults[0]) return "";
        for (int k = 0; k < 2; k++) {
            faults[k] = machines[k]->RunScriptFunction("update");
            machines[k]->world.UpdateBullets();
        }
    }
}
