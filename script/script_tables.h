// script_tables.h: the storage of the script engine -- two register files,
// two memory arrays and the argument queue that carries values to the host
// functions -- as one record a machine holds.
//
// Depends on script_value.h. Every table is a fixed array; nothing here
// allocates, except for a program that asks for more memory (ReserveMemory,
// a host function): its cells beyond 9999 are kept apart, in a memory
// extension, so the first 10 000 never move. The entries' kinds are set once a load, by
// MarkTableKinds; the interpreter relies on that, so code outside the engine changes values, never
// an entry's isReal.
#pragma once

#include <cstdint>
#include <memory>

#include "script/script_value.h"

constexpr int kIntRegisterCount = 101;   // i0 .. i100
constexpr int kRealRegisterCount = 103;  // f0 .. f102
constexpr int kMemoryCells = 10000;      // im0 .. im9999, fm0 .. fm9999
constexpr int kArgumentQueueSize = 16;
// The most cells of each kind a program may reserve.
constexpr int32_t kMaxMemoryCells = 4194304;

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

// One kind's cells beyond 9999: cell c (kMemoryCells <= c < size) is
// cells[c - kMemoryCells]. size is kMemoryCells (and cells null) until the
// program reserves more.
struct MemoryExtension {
    std::unique_ptr<ScriptValue[]> cells;
    int32_t size = kMemoryCells;
};

struct ScriptTables {
    ScriptValue intRegisters[kIntRegisterCount];
    ScriptValue realRegisters[kRealRegisterCount];
    ScriptValue intMemory[kMemoryCells];
    ScriptValue realMemory[kMemoryCells];
    ArgumentQueue argumentQueue;
    MemoryExtension intExtension;
    MemoryExtension realExtension;

    // The cell of intMemory (real false) or realMemory (real true) numbered
    // `cell`, reaching into the extension beyond 9999; null outside 0 ..
    // size - 1.
    ScriptValue* MemoryCell(bool real, int32_t cell) {
        if (cell >= 0 && cell < kMemoryCells) return real ? &realMemory[cell] : &intMemory[cell];
        const MemoryExtension& e = real ? realExtension : intExtension;
        if (cell < kMemoryCells || cell >= e.size) return nullptr;
        return &e.cells[cell - kMemoryCells];
    }
    // The number of cells of the kind: 10 000 unless more were reserved.
    int32_t MemorySize(bool real) const { return real ? realExtension.size : intExtension.size; }
    // Grows the memories to intCells and realCells (each kMemoryCells ..
    // kMaxMemoryCells, at least what they hold now); the new cells are 0 of
    // their memory's kind. False, with nothing changed, when the storage
    // cannot be had.
    bool GrowMemory(int32_t intCells, int32_t realCells);
    // Back to 10 000 cells of each kind.
    void DropExtension() {
        intExtension = MemoryExtension{};
        realExtension = MemoryExtension{};
    }

    // The load's marking: realRegisters and realMemory (the extension too)
    // become reals (keeping their payloads), intRegisters and intMemory
    // integers.
    void MarkTableKinds();
    // Every entry back to the integer 0, the queue cleared with zero items
    // and the extension dropped: the program-start state.
    void Reset();
};
