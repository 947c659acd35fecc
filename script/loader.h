// loader.h: the loaded program -- the instruction table, the function index,
// the name hash -- and ReadScript, the reader of the compiled script format.
//
// Depends on byte_format.h (the operands' bytes) and opcodes.h; ReadScript
// reads through instruction_stream.h, which holds the rules of where a file
// stops loading (the disassembler reads through it too). The reader is a
// single forward pass, byte by byte, over bytes in memory. It does not run
// anything and does not mark the tables (the machine's LoadScript in
// interpreter.h does both).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "script/byte_format.h"

constexpr int kInstructionSlots = 65537;  // slots 0 .. 65536; slot 0 is never loaded
constexpr int kMaxInstructions = kInstructionSlots - 1;
constexpr int kFunctionIndexSize = 8;

struct ScriptInstruction {
    int32_t opcode = 0;
    ScriptOperand operandA;
    ScriptOperand operandB;
};

struct FunctionEntry {
    int32_t hash = 0;  // HashName of the function's name
    int32_t slot = 0;  // slot of its header instruction
};

// djb2 over signed bytes, wrapping in 32 bits: h = 5381; h = h * 33 + c.
// A constant expression for a constant name (the host functions' table).
constexpr int32_t HashName(const char* name) {
    uint32_t h = 5381;
    for (const char* p = name; *p; p++)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return static_cast<int32_t>(h);
}

// What a reader fills: the instruction table, the function index and the
// names they own. A program starts empty (every slot zero) and is emptied
// again by Reset.
class ScriptProgram {
public:
    ScriptProgram();
    ~ScriptProgram();
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    ScriptInstruction* instructionTable;  // kInstructionSlots slots
    int32_t instructionTop = 0;           // slot of the last instruction loaded; 0 before loading
    FunctionEntry functionIndex[kFunctionIndexSize];
    int32_t functionCount = 0;

    // Frees the names and empties the table and the index.
    void Reset();

private:
    struct Free {
        void operator()(ScriptInstruction* p) const { free(p); }
    };
    std::unique_ptr<ScriptInstruction, Free> storage_;
};

// Reads the whole input into the program's table and index (after what it
// already holds). Returns 0 when the input ended at an instruction boundary,
// 1 when the reading stopped at a malformed instruction: a header inside a
// function; OpCallHost, OpClearArgs or OpEndFunction outside one; the end of
// the input right after OpCallHost or OpFunction; or a full table (a 65537th
// instruction or a 9th function header, said once on standard error).
// Whatever was read before the stop stays loaded. With `trace`, writes "got
// inst id: 0x%x\n" on standard error for every instruction it loads.
int32_t ReadScript(ScriptProgram& program, std::span<const uint8_t> in, bool trace);
