// codegen.h: the pattern language's code generator: an analysed program ->
// the instruction list of emitter.h, laid out in registers and memory.
//
// Depends on ast.h, compiler.h, emitter.h and script/script_tables.h (the
// registers with a fixed role). The generator is spread over several files
// (codegen.cpp lists them and the order of its passes). How the language maps
// onto the machine is described in docs/language.md ("What compiles to
// what").
#pragma once

#include <string>
#include <vector>

#include "lang/ast.h"
#include "lang/compiler.h"
#include "lang/emitter.h"
#include "script/script_tables.h"

namespace lang {

// The machine's fixed registers as the generated code uses them.
namespace reg {
constexpr int kIntPool = 80;       // i0 .. i79: variables and temporaries
constexpr int kRealPool = 80;      // f0 .. f79
constexpr int kDirectCells = 256;  // im0 .. im255, fm0 .. fm255: more of them
constexpr int kFrame = 80;         // the frame counter
constexpr int kTaskCount = 81;     // live tasks
constexpr int kFreeRecord = 82;    // first free task record (0: none)
constexpr int kNextRecord = 83;    // next record never used
constexpr int kTask = 84;          // the running task's record
constexpr int kReadIndex = 85;     // the scheduler's position in the task list
constexpr int kWriteIndex = 86;
constexpr int kMathReturn = 87;
constexpr int kMathInt1 = 88, kMathInt2 = 89, kMathInt3 = 90;
// A growing task table's places (task_scheduler.h): the list's first cell,
// its end, and the first cell past the records.
constexpr int kOrderStart = 91, kOrderEnd = 92, kRecordEnd = 93;
constexpr int kNewRecord = 96;
constexpr int kCheck = 97;
constexpr int kAddressB = 98;
constexpr int kAddress = 99;
constexpr int kHostResult = 100;
constexpr int kMathReal = 80;  // f80 .. f99: the mathematics' own
constexpr int kFrameTime = 100;
constexpr int kRandomResult = 102;
}  // namespace reg
// The registers the machine gives results and the frame time in.
static_assert(reg::kHostResult == kIntResultRegister && reg::kRandomResult == kRealResultRegister);
static_assert(reg::kFrameTime == kFrameTimeRegister);

// The memory the program uses, for the compile errors that name it.
struct MemoryUse {
    std::string what;
    int intCells = 0, realCells = 0;
};

// Generates the code of `program` (analysed without errors) into `out`.
// Errors (the machine is too small for the program) go to `messages`.
void GenerateCode(Program& program, const std::string& fileName, Emitter& out,
                  std::vector<CompileMessage>& messages);

}  // namespace lang
