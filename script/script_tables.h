// script_tables.h: the storage of the script engine -- two register files,
// two memory arrays and the argument queue that carries values to the host
// functions.
//
// Depends on script_value.h. Every table is a fixed array that lives for the
// whole program; nothing here allocates. The entries' kinds are set once, by
// LoadScript (interpreter.h); the interpreter relies on that, so code outside
// the engine changes values, never an entry's isReal.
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

extern ScriptValue intRegisters[kIntRegisterCount];
extern ScriptValue realRegisters[kRealRegisterCount];
extern ScriptValue intMemory[kMemoryCells];
extern ScriptValue realMemory[kMemoryCells];

// First in, first out, not circular: after a clear, values fill items 0, 1,
// 2, ...; at most 16 between two clears.
struct ArgumentQueue {
    int32_t head = 0;   // next value to take
    int32_t tail = -1;  // last value put in; -1 when nothing since the clear
    ScriptValue items[kArgumentQueueSize];
};
extern ArgumentQueue argumentQueue;

// A 17th value since the last clear is a fatal script error.
void PushArgument(ScriptValue value);
// Taking from an empty queue is a fatal script error.
ScriptValue PopArgument();
// head = 0, tail = -1; the items keep their contents.
void ClearArguments();
inline bool ArgumentsEmpty() { return argumentQueue.head == argumentQueue.tail + 1; }

// LoadScript's marking: realRegisters and realMemory become reals (keeping
// their payloads), intRegisters and intMemory integers.
void MarkTableKinds();
// Every entry back to the integer 0 and the queue cleared with zero items:
// the program-start state.
void ResetTables();
