// loader.h: the loaded program -- the instruction table, the function index,
// the name hash -- and ReadScript, the reader of the compiled script format.
//
// Depends on opcodes.h. The reader is a single forward pass, byte by byte,
// over a stream. It does not run anything and does not mark the tables (the
// machine's LoadScript in interpreter.h does both).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

constexpr int kInstructionSlots = 65537;  // slots 0 .. 65536; slot 0 is never loaded
constexpr int kMaxInstructions = kInstructionSlots - 1;
constexpr int kFunctionIndexSize = 8;

struct ScriptOperand {
    // kind 0: the 32-bit integer as read; kind 1: the bits of a binary64 real;
    // kinds 2..255: the index byte; kind 8 (a name): 0.
    uint64_t payload = 0;
    // The kind byte (0..255); 8 for a name; -1 when the end of the input cut
    // the operand short (the interpreter rejects it when it evaluates it).
    int32_t kind = 0;
    // The name of OpCallHost and OpFunction, NUL-terminated; null otherwise.
    // Owned by the program.
    char* text = nullptr;
};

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
int32_t HashName(const char* name);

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

// Reads one operand from in.
void ReadOperand(ScriptOperand& operand, FILE* in);

// Reads the whole input into the program's table and index (after what it
// already holds). Returns 0 when the input ended at an instruction boundary,
// 1 when the reading stopped at a malformed instruction: a header inside a
// function; OpCallHost, OpClearArgs or OpEndFunction outside one; the end of
// the input right after OpCallHost or OpFunction; or a full table (a 65537th
// instruction or a 9th function header, said once on standard error).
// Whatever was read before the stop stays loaded. With `trace`, writes "got
// inst id: 0x%x\n" on standard error for every instruction it loads.
int32_t ReadScript(ScriptProgram& program, FILE* in, bool trace);
