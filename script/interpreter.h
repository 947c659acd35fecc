// interpreter.h: the script machine -- one object holding everything a
// script runs on: the tables (registers, memory, argument queue), the loaded
// program and its function index, the decoded threaded code, the random
// generator, the instruction counter and limit -- with loading, running a
// function by name, and the operand resolution and one-instruction step that
// define what every opcode does.
//
// Depends on the loader, the tables, the host functions, the threaded code
// (threaded_code.h) and the bullet world the host functions change. Several
// machines may live at once; each works on the world it was made with. A run
// is single-threaded and allocates nothing. A fatal script error never ends
// the process here: a load, a run or a host call returns it as a
// ScriptFault, leaving the machine as the error found it (every change made
// before it stays; the next run starts afresh from its function's header).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "script/host_functions.h"
#include "script/loader.h"
#include "script/script_error.h"
#include "script/script_tables.h"
#include "script/script_value.h"
#include "script/source_map.h"

class BulletWorld;
class ThreadedCode;

// The instruction limit of a run unless a caller sets another: a run that
// would execute more instructions is a fatal script error (a script stuck in
// a loop).
constexpr int32_t kInstructionLimit = 2147483647;

// How runs execute: the decoded threaded code, or the plain step on every
// slot. Both give the same results, counts and faults.
enum class ScriptDispatch { Threaded, Plain };

// The register compiled code puts a library routine's return slot in before
// it jumps to the routine; a routine leaves it alone (lang/math_library.h).
constexpr int kLibraryReturnRegister = 87;

// What a profiled machine counts over every run while it is profiled: how
// often each slot was executed and each host function called (a call to a
// name that is none counts under kHostNone). When the library routines are
// known (SetRoutines, from the source map), every executed slot of one is
// also counted under the call it serves: the slot its return register names
// (which a routine does not change, so it is the same value it held at the
// routine's entry).
struct ScriptProfile {
    std::vector<uint64_t> slotCounts = std::vector<uint64_t>(kInstructionSlots, 0);
    uint64_t hostCalls[kHostFunctionCount + 1] = {};  // [function + 1]
    std::vector<RoutineRange> routines;
    // Per slot: the index in `routines` of the routine it lies in, or -1.
    std::vector<int16_t> routineOf;
    // [routine * kInstructionSlots + return slot]: the routine's instructions
    // run for the call returning there. A return register that names no slot
    // counts in slotCounts alone.
    std::vector<uint64_t> routineCounts;

    // Set before the runs (it allocates); ranges outside the table and
    // beyond the first 32767 are dropped.
    void SetRoutines(const std::vector<RoutineRange>& ranges);
};

// Reads a compiled script file whole, as LoadScript(path) does: when it
// cannot be opened or is not a readable file, says so once on standard
// error ("script: cannot open ...; no script is loaded") and gives an empty
// input.
std::vector<uint8_t> ReadScriptFile(const char* path);

// The script error of a run that would execute instruction number limit + 1,
// raised by both paths with the same message. A limit the host chose on
// purpose (`chosen`: a command line's --limit or --budget) is named as
// such; only the default's message asks whether a loop never ends.
[[noreturn]] void RaiseInstructionLimit(int64_t limit, bool chosen);

// What the script's Print calls said since the host last cleared them: at
// most kLines lines (each the values of one call, as text, and the slot of
// the call, which the source map turns into a line), and how many more calls
// there were. The lines' storage is made with the machine: a call copies into
// it and allocates nothing. The machine writes none of it anywhere; its host
// reads it after a run (pattern/pattern_run.h) and clears it.
struct PrintLog {
    static constexpr int kLines = 100;
    // A call's values, each as the shortest text that reads back as it
    // (integers in decimal, reals with a point or an exponent), separated
    // by one space; kArgumentQueueSize values always fit.
    static constexpr int kTextSize = 16 * 26;
    struct Line {
        int32_t slot;
        char text[kTextSize];
    };
    std::unique_ptr<Line[]> lines{new Line[kLines]};
    int count = 0;        // lines held
    int64_t dropped = 0;  // calls after the kLines-th
    void Clear() {
        count = 0;
        dropped = 0;
    }
};

// A run's time is read every kClockInstructions instructions, and every
// kClockBullets bullets made (CreateBullet and FireBullet), when the run has
// a time bound (ScriptMachine::timeLimit).
constexpr int64_t kClockInstructions = int64_t{1} << 24;
constexpr uint32_t kClockBullets = 4096;

// A copy of everything a machine's later runs depend on besides its program:
// the registers, the memory with what the program reserved, the argument
// queue, the generator, the turn cache, the counters and the handle flag.
// Taken by ScriptMachine::SaveState, given back by RestoreState; its buffers
// are kept from one save to the next. The program itself is not in it: a
// state goes back into a machine that holds the same program.
struct MachineState {
    std::vector<ScriptValue> values;  // the registers and the first 10 000 cells of each memory
    std::vector<ScriptValue> intCells, realCells;  // the reserved cells beyond them
    int32_t intSize = kMemoryCells, realSize = kMemoryCells;
    ArgumentQueue argumentQueue;
    ScriptRandom random;
    TurnCache turnCache;
    int32_t instructionCount = 0;
    bool handlesUsed = false;
};

class ScriptMachine {
public:
    explicit ScriptMachine(BulletWorld& world);
    ~ScriptMachine();
    ScriptMachine(const ScriptMachine&) = delete;
    ScriptMachine& operator=(const ScriptMachine&) = delete;

    BulletWorld& world;     // what CreateBullet and the setters change
    ScriptTables tables;    // intRegisters, realRegisters, intMemory, realMemory, argumentQueue
    ScriptProgram program;  // instructionTable, instructionTop, functionIndex, functionCount
    ScriptRandom random;    // the generator behind randi and randr
    int32_t instructionCount = 0;  // instructions executed by the latest run
    int32_t instructionLimit = kInstructionLimit;
    // The host set instructionLimit / timeLimit on purpose: their faults
    // then say so instead of asking "(a loop that never ends?)".
    bool limitChosen = false;
    bool timeLimitChosen = false;
    ScriptDispatch dispatch = ScriptDispatch::Threaded;
    // "got inst id: 0x%x" on standard error for every instruction loaded.
    bool loadTrace = true;
    // When set, every executed instruction is written here (function, slot,
    // mnemonic, operand values before and after), at most traceLimit lines
    // over the machine's life; runs then take the plain step.
    FILE* traceOut = nullptr;
    int64_t traceLimit = 10000;
    // When set, every run takes the plain step and adds its counts here.
    ScriptProfile* profile = nullptr;
    // Set by the first call of a host function that takes or gives a bullet
    // handle since the load; ReserveMemory is refused after it.
    bool handlesUsed = false;
    // TurnBullet's cosine and sine of the angle it turned by last.
    TurnCache turnCache;
    // What Print said (see PrintLog); cleared by the host, not by a run.
    PrintLog prints;
    // A run's time bound: with a clock (seconds, any origin) and a limit
    // above 0, a run that is still going timeLimit seconds after it started
    // is a fatal script error ("the run took longer than its time bound of
    // 0.25 s"). The clock is read at the points kClockInstructions and
    // kClockBullets name, never in the step loop's handlers.
    double (*clock)() = nullptr;
    double timeLimit = 0;
    bool TimeBounded() const { return clock && timeLimit > 0; }
    // Raises the time bound's error when the run is past it.
    void CheckTime();
    // A bullet made by a host function: the time is checked every
    // kClockBullets of them.
    void CountBullet() {
        if (++bulletsMade_ % kClockBullets == 0 && TimeBounded()) CheckTime();
    }

    // Start-up's load: reads the file at `path` whole (saying once on
    // standard error when it cannot be opened or is not a readable file; the
    // input is then empty), then loads its bytes as below.
    std::optional<ScriptFault> LoadScript(const char* path);
    // Reads the bytes into the program, drops memory an earlier program
    // reserved, marks the tables' kinds and runs "init". A fault of init is returned. The generator
    // is not seeded: the caller seeds it (with the calendar time, or a seed it was given) after the
    // load, so init's draws come from the state the machine had.
    std::optional<ScriptFault> LoadScript(std::span<const uint8_t> bytes);

    // Runs the function whose name hashes like `name` (the first such entry
    // of the index; slot 0, i.e. the file's first instruction, when there is
    // none) up to the end marker it meets, or to the end of the table.
    std::optional<ScriptFault> RunScriptFunction(const char* name);

    // A host call made from outside a run (tests): as OpCallHost does it.
    std::optional<ScriptFault> CallHost(const char* name);

    int32_t GetInstructionCount() const { return instructionCount; }

    // Back to the program-start state: tables integer 0, queue cleared, no
    // memory beyond 9999, nothing loaded, generator state 0, counter 0. The world is not touched.
    void Reset();

    // Copies the machine's state into `into` (see MachineState), reusing its
    // buffers; false when they cannot grow.
    bool SaveState(MachineState& into) const;
    // Puts the state back: the next run gives what the run after the save
    // gave, to the bit. False, with nothing changed, when the reserved
    // memory cannot be had.
    bool RestoreState(const MachineState& from);

    // Code that changes the program or an entry's kind by hand calls this, so
    // that the decoded code is made again before the next run.
    void ProgramChanged() { programGeneration_++; }
    uint32_t ProgramGeneration() const { return programGeneration_; }

    // The value an operand denotes: a table entry, or `temporary` holding an
    // immediate. which ('A' or 'B') names the operand in error messages. A
    // kind other than 0..7, a register index beyond its file and an indirect
    // memory index outside the memory (0..9999 unless the program reserved
    // more) raise script errors.
    ScriptValue* ResolveOperand(const ScriptOperand& operand, ScriptValue& temporary, char which);
    // As ResolveOperand for an operand that is written: immediates are refused.
    ScriptValue* ResolveTarget(const ScriptOperand& operand, char which);

    // Executes the instruction in `slot` (not an end marker) and returns the
    // slot to run next: slot + 1, or a jump's target. A jump target outside
    // 0..65536 raises a script error. The threaded code runs the common cases
    // itself and hands every other instruction to this step.
    int32_t ExecuteInstruction(int32_t slot);

    // The slot the current run is at, kept up to date wherever an error can
    // be raised, so a fault can say where.
    int32_t runSlot = 0;

private:
    // The plain path: ExecuteInstruction on every slot, counting and limiting.
    int32_t RunPlain(int32_t slot);
    // The profile's counts of one executed slot.
    void CountProfiled(int32_t slot);
    // The trace of one instruction: its operands' values before it runs,
    // then the line with the values after it (or the error it raised).
    void TraceStart(int32_t slot);
    void TraceEnd(int32_t slot, const int32_t* next, const char* error);

    std::unique_ptr<ThreadedCode> threaded_;
    uint32_t programGeneration_ = 1;
    int64_t traceLines_ = 0;
    char traceBefore_[2][48] = {};
    const char* runFunction_ = nullptr;
    double deadline_ = 0;
    uint32_t bulletsMade_ = 0;
};
