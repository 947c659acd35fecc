// state_dump.cpp: lsbrun --dump's JSON (see state_dump.h).
#include "tools/lsb/state_dump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "script/interpreter.h"
#include "world/bullet_world.h"

namespace {

std::string Hex(uint64_t bits) {
    char text[24];
    snprintf(text, sizeof text, "\"%016" PRIx64 "\"", bits);
    return text;
}

std::string Hex(double v) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    return Hex(bits);
}

template <size_t N>
std::string ValueList(const ScriptValue (&values)[N]) {
    std::string out = "[";
    for (size_t i = 0; i < N; i++) out += (i ? ", " : "") + Hex(values[i].Bits());
    return out + "]";
}

template <size_t N>
std::string NonZeroCells(const ScriptValue (&values)[N]) {
    std::string out = "{";
    bool first = true;
    for (size_t i = 0; i < N; i++) {
        if (values[i].Bits() == 0) continue;
        out += (first ? "\"" : ", \"") + std::to_string(i) + "\": " + Hex(values[i].Bits());
        first = false;
    }
    return out + "}";
}

}  // namespace

std::string DumpScriptState(const ScriptMachine& machine) {
    const ScriptProgram& program = machine.program;
    const ScriptTables& tables = machine.tables;
    const ArgumentQueue& argumentQueue = tables.argumentQueue;
    const BulletWorld& world = machine.world;
    const int32_t instructionTop = program.instructionTop;
    const int32_t functionCount = program.functionCount;
    const FunctionEntry* functionIndex = program.functionIndex;
    std::string out = "{\"instructionTop\": " + std::to_string(instructionTop) +
                      ", \"functionCount\": " + std::to_string(functionCount) + ", \"functions\": [";
    for (int32_t i = 0; i < functionCount; i++)
        out += (i ? ", [" : "[") + std::to_string(functionIndex[i].hash) + ", " +
               std::to_string(functionIndex[i].slot) + "]";
    out += "], \"instructionCount\": " + std::to_string(machine.instructionCount);
    out += ", \"intRegisters\": " + ValueList(tables.intRegisters);
    out += ", \"realRegisters\": " + ValueList(tables.realRegisters);
    out += ", \"intMemory\": " + NonZeroCells(tables.intMemory);
    out += ", \"realMemory\": " + NonZeroCells(tables.realMemory);
    out += ", \"argumentQueue\": {\"head\": " + std::to_string(argumentQueue.head) +
           ", \"tail\": " + std::to_string(argumentQueue.tail) + ", \"items\": [";
    for (int i = 0; i < kArgumentQueueSize; i++)
        out += (i ? ", [" : "[") + std::to_string(argumentQueue.items[i].isReal) + ", " +
               Hex(argumentQueue.items[i].Bits()) + "]";
    out += "]}, \"random\": " + std::to_string(machine.random.state);
    out += ", \"bulletPoolTop\": " + std::to_string(world.bulletPoolTop) + ", \"bullets\": [";
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) {
        const Bullet& b = world.bulletPool[i];
        out += (i > 1 ? ", [" : "[") + std::to_string(i) + ", " + std::to_string(b.active) + ", " +
               std::to_string(b.semiCollidable) + ", " + std::to_string(b.spriteIndex) + ", " +
               std::to_string(b.color) + ", " + Hex(b.x) + ", " + Hex(b.y) + ", " + Hex(b.dirX) +
               ", " + Hex(b.dirY) + ", " + Hex(b.speed) + "]";
    }
    out += "], \"collisionCount\": " + std::to_string(world.collisionCount) +
           ", \"semiCollisionCount\": " + std::to_string(world.semiCollisionCount) + "}";
    return out;
}
