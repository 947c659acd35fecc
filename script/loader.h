// loader.h: the loaded program -- the instruction table, the function index,
// the name hash -- and ReadScript, the reader of the compiled script format.
//
// Depends on opcodes.h. The reader is a single forward pass, byte by byte,
// over standard input (or a given stream). It does not run anything and does
// not mark the tables (LoadScript in interpreter.h does both).
#pragma once

#include <cstdint>
#include <cstdio>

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

extern ScriptInstruction instructionTable[kInstructionSlots];
extern int32_t instructionTop;  // slot of the last instruction loaded; 0 before loading
extern FunctionEntry functionIndex[kFunctionIndexSize];
extern int32_t functionCount;

// When true (the default) the reader writes "got inst id: 0x%x\n" on standard
// error for every instruction it loads. lsbrun --quiet turns it off.
extern bool scriptLoadTrace;

// djb2 over signed bytes, wrapping in 32 bits: h = 5381; h = h * 33 + c.
int32_t HashName(const char* name);

// Reads one operand from in.
void ReadOperand(ScriptOperand& operand, FILE* in = stdin);

// Reads the whole input into the instruction table and the function index.
// Returns 0 when the input ended at an instruction boundary, 1 when the
// reading stopped at a malformed instruction: a header inside a function;
// OpCallHost, OpClearArgs or OpEndFunction outside one; the end of the input
// right after OpCallHost or OpFunction; or a full table (a 65537th
// instruction or a 9th function header, said once on standard error).
// Whatever was read before the stop stays loaded.
int32_t ReadScript(FILE* in = stdin);

// Frees the names and empties the table and the index: the program-start
// state. The test bed never calls it (it loads once).
void ResetLoadedProgram();

// Bumped whenever the instruction table changes (here) or the tables' kinds
// do (MarkTableKinds, ResetTables), so the interpreter decodes the program
// again before its next run.
extern uint32_t scriptProgramGeneration;
