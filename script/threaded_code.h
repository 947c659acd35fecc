// threaded_code.h: the fast step loop. A loaded program is decoded once into
// threaded code -- a handler per slot, specialised by opcode and by the kinds
// of its operands, with the operands resolved to table addresses and the
// immediates and jump targets decoded, and a subtraction fused with the
// conditional jump on its result -- and run with direct threading (computed
// goto).
//
// Only the loaded slots (0 .. instructionTop) are decoded; the empty rest of
// the table is run as a count. Depends on the machine (interpreter.h): its program, tables, host
// functions and its one-instruction step, to which every case the handlers
// do not cover goes (bad operands, memory of mixed kinds, every error), so
// that the results are exactly those of running the step on every
// slot. Belongs to one machine; decoded again whenever the machine's program
// generation changes.
#pragma once

#include <cstdint>
#include <memory>

#include "script/host_functions.h"
#include "script/script_value.h"

class ScriptMachine;
struct MemoryExtension;

// One decoded slot.
struct ThreadedSlot {
    const void* handler;
    ScriptValue* a;  // operand A's value (a table entry or a decoded immediate)
    ScriptValue* b;  // operand B's value
    union {
        ThreadedSlot* jump;     // a jump's target
        HostEntry host;         // OpCallHost's host function
    };
};

// A slot with a memory operand by index register: the handler to go on to
// once the cells are found, and for A and B the memory and the register.
struct IndirectSlot {
    const void* handler;
    ScriptValue* base[2];  // intMemory or realMemory
    const MemoryExtension* extension[2];  // the same memory's cells beyond 9999
    int32_t index[2];      // the index register; -1 for a direct operand
};

class ThreadedCode {
public:
    ThreadedCode();
    ~ThreadedCode();

    // Runs from `slot` to the end marker it meets (or the end of the table)
    // and returns the number of instructions executed, the end marker not
    // counted. realRegisters[100] reads 0.01667 at every instruction. A run
    // that would exceed the machine's instructionLimit raises a script error
    // at the first instruction beyond it.
    int32_t Run(ScriptMachine& machine, int32_t slot);

private:
    void Decode(ScriptMachine& machine, const void* const* labels);

    std::unique_ptr<ThreadedSlot[]> code_;        // one per slot, plus the end of the table
    ScriptValue* immediates_;                     // the decoded immediates: two per slot
    std::unique_ptr<IndirectSlot[]> indirect_;    // per slot, written for indirect slots only
    int32_t decodedEnd_ = 0;                      // slots from here on are empty (not decoded)
    uint32_t decodedGeneration_ = 0;              // machine generations start at 1
};
