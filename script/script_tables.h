// script_tables.h: the storage of the script engine -- two register files,
// two memory arrays and the argument queue that carries values to the host
// functions -- as one record a machine holds.
//
// Depends on script_value.h. Every table is a fixed array; nothing here
// allocates. The entries' kinds are set once a load, by MarkTableKinds; the
// interpreter relies on that, so code outside the engine changes values,
// never an entry's isReal.
#pragma once

#include <cstdint>

#include "script/script_value.h"

constexpr int kIntRegisterCount = 101;   // i0 .. i100
constexpr int kRealRegisterCount = 103;  // f0 .. f102
constexpr int kMemoryCells = 10000;      // im0 .. im9999, fm0 .. fm9999
constexpr int kArgumentQueueSize = 16;

// Registers with a fixed role.
constexpr int kIntResultRegister = 100;   // randi, CreateBullet
constexpr int kFrameTimeRegister = 100;   // realRegisters[100]: 0.01667 before every instruction
constexpr int kRealResultRegister = 102;  // randr
constexpr double kFrameTime = 0.01667;

// First in, first out, not circular: after a clear, values fill items 0, 1,
// 2, ...; at most 16 between two clears.
struct ArgumentQueue {
    int32_t head = 0;   // next value to take
    int32_t tail = -1;  // last value put in; -1 when nothing since the clear
    ScriptValue items[kArgumentQueueSize];

    // A 17th value since the last clear raises a script error.
    void PushArgument(ScriptValue value);
    // Taking from an empty queue raises a script error.
    ScriptValue PopArgument();
    // head = 0, tail = -1; the items keep their contents.
    void ClearArguments() {
        head = 0;
        tail = -1;
    }
    bool ArgumentsEmpty() const { return head == tail + 1; }
    int32_t Queued() const { return tail + 1 - head; }
};

struct ScriptTables {
    ScriptValue intRegisters[kIntRegisterCount];
    ScriptValue realRegisters[kRealRegisterCount];
    ScriptValue intMemory[kMemoryCells];
    ScriptValue realMemory[kMemoryCells];
    ArgumentQueue argumentQueue;

    // The load's marking: realRegisters and realMemory become reals (keeping
    // their payloads), intRegisters and intMemory integers.
    void MarkTableKinds();
    // Every entry back to the integer 0 and the queue cleared with zero
    // items: the program-start state.
    void Reset();
};
