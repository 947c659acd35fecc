// interpreter.h: loading the script and running its functions -- LoadScript,
// RunScriptFunction, the instruction counter, and the operand resolution and
// one-instruction step that define what every opcode does.
//
// Depends on the loader, the tables, the host functions and the threaded code
// (threaded_code.h), which runs the step loop fast. A run is single-threaded
// and allocates nothing.
#pragma once

#include <cstdint>

#include "script/loader.h"
#include "script/script_value.h"

// A run that would execute more than this many instructions is a fatal
// script error (a script stuck in a loop).
constexpr int32_t kInstructionLimit = 2147483647;

// The number of instructions executed by the latest RunScriptFunction.
extern int32_t instructionCount;
inline int32_t GetInstructionCount() { return instructionCount; }

// Start-up: reopens standard input on "test.lsb" in the working directory
// (saying once on standard error when it cannot be opened; the input is then
// empty), reads it, marks the tables' kinds, runs "init", then seeds
// ScriptRandom with the calendar time in seconds.
void LoadScript();
// The same with another file: lsbrun and the tests load their scripts here.
void LoadScript(const char* path);

// Runs the function whose name hashes like `name` (the first such entry of
// the index; slot 0, i.e. the file's first instruction, when there is none)
// up to the end marker it meets, or to the end of the table.
void RunScriptFunction(const char* name);

// The value an operand denotes: a table entry, or `temporary` holding an
// immediate. which ('A' or 'B') names the operand in error messages. A kind
// other than 0..7, a register index beyond its file and an indirect memory
// index outside 0..9999 are fatal script errors.
ScriptValue* ResolveOperand(const ScriptOperand& operand, ScriptValue& temporary, char which);
// As ResolveOperand for an operand that is written: immediates are refused.
ScriptValue* ResolveTarget(const ScriptOperand& operand, char which);

// Executes the instruction in `slot` (not an end marker) and returns the
// slot to run next: slot + 1, or a jump's target. A jump target outside
// 0..65536 is a fatal script error. The threaded code runs the common cases
// itself and hands every other instruction to this step.
int32_t ExecuteInstruction(int32_t slot);

// Back to the program-start state: tables integer 0, queue cleared, nothing
// loaded, generator state 0, counter 0. The test bed never calls it; tests
// and tools that load several scripts in one process do.
void ResetScriptState();
