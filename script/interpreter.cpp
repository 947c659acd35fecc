// interpreter.cpp: the script machine -- loading, running, operand
// resolution, the one-instruction step, the plain path and the trace (see
// interpreter.h).
#include "script/interpreter.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "io/file_input.h"
#include "script/opcodes.h"
#include "script/threaded_code.h"
#include "world/bullet_world.h"

namespace {

// A failure that is not the script's: the module that failed and why.
ScriptFault HostFault(const char* module, const char* message) {
    ScriptFault fault;
    fault.kind = ScriptFault::Kind::Host;
    fault.module = module;
    fault.message = message;
    return fault;
}

}  // namespace

ScriptMachine::ScriptMachine(BulletWorld& world) : world(world) {}

// Defined here because deleting the ThreadedCode that threaded_ owns needs its complete type,
// which this file includes.
ScriptMachine::~ScriptMachine() = default;

std::vector<uint8_t> ReadScriptFile(const char* path) {
    // A malformed file runs with what was loaded before the fault; a missing
    // or unreadable one is an empty input.
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadInputFile(path, bytes, why))
        fprintf(stderr, "script: cannot open %s (%s); no script is loaded\n", path, why.c_str());
    return bytes;
}

void RaiseInstructionLimit(int64_t limit, bool chosen) {
    RaiseScriptError("the run would exceed %lld instructions %s", static_cast<long long>(limit),
                     chosen ? "(the limit it was given)" : "(a loop that never ends?)");
}

// RunPlain calls this once every kClockInstructions instructions, so a run can pass its deadline
// by up to that many before it is stopped.
void ScriptMachine::CheckTime() {
    if (TimeBounded() && clock() > deadline_)
        RaiseScriptError(
            "the run took longer than its time bound of %g s %s", timeLimit,
            timeLimitChosen ? "(the bound it was given)" : "(a loop that never ends?)");
}

std::optional<ScriptFault> ScriptMachine::LoadScript(const char* path) {
    return LoadScript(ReadScriptFile(path));
}

std::optional<ScriptFault> ScriptMachine::LoadScript(std::span<const uint8_t> bytes) {
    try {
        ReadScript(program, bytes, loadTrace);
    } catch (const ScriptError& e) {
        return HostFault("script", e.message);
    }
    // All of this comes before init runs: init may itself reserve memory or use bullet handles,
    // and clearing these afterwards would undo what it set up.
    tables.DropExtension();
    handlesUsed = false;
    tables.MarkTableKinds();
    ProgramChanged();
    return RunScriptFunction("init");
}

// Finds the entry slot by the name's hash alone; the first header with an equal hash is taken.
// With no match pc stays 0 and the run starts at slot 0. Errors thrown during the run end here and
// come back as a fault.
std::optional<ScriptFault> ScriptMachine::RunScriptFunction(const char* name) {
    const int32_t h = HashName(name);
    int32_t pc = 0;
    for (int32_t i = 0; i < program.functionCount; i++) {
        if (program.functionIndex[i].hash == h) {
            pc = program.functionIndex[i].slot;
            break;
        }
    }
    runFunction_ = name;
    runSlot = pc;
    // Count and deadline start afresh for each run. A plain run that raises never reaches the
    // assignment below, so its count stays 0.
    instructionCount = 0;
    if (TimeBounded()) deadline_ = clock() + timeLimit;
    std::optional<ScriptFault> fault;
    try {
        // RunPlain is what feeds the trace and the profile, so either of them takes the plain path
        // whatever dispatch says.
        if (dispatch == ScriptDispatch::Plain || traceOut || profile) {
            instructionCount = RunPlain(pc);
        } else {
            // Made at the first threaded run and kept for later ones.
            if (!threaded_) threaded_ = std::make_unique<ThreadedCode>();
            instructionCount = threaded_->Run(*this, pc);
        }
    } catch (const ScriptError& e) {
        fault.emplace();
        fault->message = e.message;
    } catch (const BulletPoolFailure& e) {
        fault = HostFault("bullet pool", e.message);
    }
    if (fault) {
        // Where the run was when it stopped.
        fault->function = name;
        fault->slot = runSlot;
        // runSlot is checked before it indexes the table; -1 stands for no opcode.
        fault->opcode = runSlot >= 0 && runSlot < kInstructionSlots
                            ? program.instructionTable[runSlot].opcode
                            : -1;
    }
    // This is the caller's pointer, so it is dropped before returning, after a fault too.
    runFunction_ = nullptr;
    return fault;
}

// Runs one host function on whatever the argument queue holds, outside a script run, so its fault
// names no function or slot. An unknown name resolves to kHostNone and runs nothing.
std::optional<ScriptFault> ScriptMachine::CallHost(const char* name) {
    try {
        CallHostFunction(*this, FindHostFunction(name));
    } catch (const ScriptError& e) {
        ScriptFault fault;
        fault.message = e.message;
        return fault;
    } catch (const BulletPoolFailure& e) {
        return HostFault("bullet pool", e.message);
    }
    return std::nullopt;
}

void ScriptMachine::Reset() {
    tables.Reset();
    program.Reset();
    random.Seed(0);
    instructionCount = 0;
    handlesUsed = false;
    prints.Clear();
    traceLines_ = 0;
    // Comes last, so that code decoded from the old program and tables is not used for the new
    // ones.
    ProgramChanged();
}

// Returns the register or memory cell itself, so a write through the pointer changes the machine;
// for the two immediates it fills `temporary` and returns that, so the pointer lasts only as long
// as the caller's variable. `which` is the operand's letter in error messages.
ScriptValue* ScriptMachine::ResolveOperand(const ScriptOperand& operand, ScriptValue& temporary,
                                           char which) {
    // Unsigned, so one comparison rejects both ends: an index of -1 becomes 4294967295 and fails
    // the register checks.
    const uint32_t i = static_cast<uint32_t>(operand.payload);
    switch (operand.kind) {
    case IntConst: temporary = ScriptValue::Int(static_cast<int32_t>(i)); return &temporary;
    case RealConst:
        // The payload holds the real's bits, not a number to convert, so they are put in as they
        // are and the value is then marked real.
        temporary = ScriptValue{};
        temporary.SetBits(operand.payload);
        temporary.isReal = 1;
        return &temporary;
    case IntReg:
        if (i >= kIntRegisterCount)
            RaiseScriptError("operand %c: integer register i%u is beyond i100", which, i);
        return &tables.intRegisters[i];
    case RealReg:
        if (i >= kRealRegisterCount)
            RaiseScriptError("operand %c: real register f%u is beyond f102", which, i);
        return &tables.realRegisters[i];
    case IntMem: return &tables.intMemory[i];
    case RealMem: return &tables.realMemory[i];
    case IntMemIndirect:
    case RealMemIndirect: {
        if (i >= kIntRegisterCount)
            RaiseScriptError("operand %c: index register i%u is beyond i100", which, i);
        // The register's integer view is the cell number: with 40 in i3, an indirect operand on i3
        // gives cell 40. MemoryCell answers null outside the memory, whose current size, reserved
        // cells included, sets the bound in the message.
        const int32_t cell = tables.intRegisters[i].intValue;
        const bool real = operand.kind == RealMemIndirect;
        ScriptValue* v = tables.MemoryCell(real, cell);
        if (!v)
            RaiseScriptError("operand %c: memory index %d (in i%u) is outside 0..%d", which, cell,
                             i, tables.MemorySize(real) - 1);
        return v;
    }
    // Loading keeps an instruction the input cut short; it raises an error only when a run reaches
    // it and resolves the operand.
    case -1: RaiseScriptError("operand %c was cut short by the end of the file", which);
    case Name: RaiseScriptError("operand %c is a name, not a value", which);
    default:
        RaiseScriptError("operand %c has kind %d, not an operand kind (0..7)", which, operand.kind);
    }
}

// Resolves an operand that will be written. Immediates are refused first because they would
// resolve to the local `unused`: the write would be lost and the returned pointer would outlive
// its variable.
ScriptValue* ScriptMachine::ResolveTarget(const ScriptOperand& operand, char which) {
    if (operand.kind == IntConst || operand.kind == RealConst)
        RaiseScriptError("operand %c is an immediate", which);
    ScriptValue unused;
    return ResolveOperand(operand, unused, which);
}

namespace {

// Both ends matter: RunPlain's loop tests only the upper bound, so a negative target let through
// here would index before the table.
int32_t JumpTarget(const ScriptValue& v) {
    const int32_t target = v.intValue;
    if (target < 0 || target >= kInstructionSlots)
        RaiseScriptError("jump target %d is outside the table (0..%d)", target,
                         kInstructionSlots - 1);
    return target;
}

// A op= B: B resolved first, then A; the operation gets a copy of B's value.
template <typename Operation>
void Binary(ScriptMachine& m, const ScriptInstruction& inst, Operation operation) {
    ScriptValue temporary;
    // The copy keeps B steady when both operands name the same cell, since the operation writes to
    // A. Resolving B first also means that B's error is the one raised when both are bad.
    const ScriptValue b = *m.ResolveOperand(inst.operandB, temporary, 'B');
    operation(*m.ResolveTarget(inst.operandA, 'A'), b);
}

// Overwrites the tested value with the answer: under IsGreaterZero a 3 becomes 1 and a -3 becomes
// 0. A script that still needs the value must copy it beforehand.
template <typename Test>
void TestAgainstZero(ScriptMachine& m, const ScriptInstruction& inst, Test test) {
    ScriptValue& a = *m.ResolveTarget(inst.operandA, 'A');
    Assign(a, ScriptValue::Int(test(a) ? 1 : 0));
}

}  // namespace

// Runs the instruction in `slot` and returns the slot to run next: the target of a jump that is
// taken, else slot + 1. It does not end a run; OpEndFunction falls to the default here, and the
// loop in RunPlain stops on it.
int32_t ScriptMachine::ExecuteInstruction(int32_t slot) {
    const ScriptInstruction& inst = program.instructionTable[slot];
    ArgumentQueue& queue = tables.argumentQueue;
    // Set before anything can raise, so that a fault or a trace line names this instruction.
    runSlot = slot;
    ScriptValue temporary;
    switch (inst.opcode) {
    case OpPush: queue.PushArgument(*ResolveOperand(inst.operandA, temporary, 'A')); break;
    case OpCallHost: {
        const HostFunction function = FindHostFunction(inst.operandA.text);
        // The counts are shifted by one to make room for kHostNone (-1): an unknown name counts at
        // 0, randi at 1.
        if (profile) profile->hostCalls[function + 1]++;
        CallHostFunction(*this, function);
        break;
    }
    case OpMove: Binary(*this, inst, Assign); break;
    case OpAdd: Binary(*this, inst, AddAssign); break;
    case OpSub: Binary(*this, inst, SubAssign); break;
    case OpMul: Binary(*this, inst, MulAssign); break;
    case OpDiv: Binary(*this, inst, DivAssign); break;
    case OpMod: Binary(*this, inst, ModAssign); break;
    case OpAnd: Binary(*this, inst, AndAssign); break;
    case OpOr: Binary(*this, inst, OrAssign); break;
    case OpXor: Binary(*this, inst, XorAssign); break;
    case OpNot: Complement(*ResolveTarget(inst.operandA, 'A')); break;
    case OpInc: Increment(*ResolveTarget(inst.operandA, 'A')); break;
    case OpDec: Decrement(*ResolveTarget(inst.operandA, 'A')); break;
    case OpClearArgs: queue.ClearArguments(); break;
    case OpLessZero: TestAgainstZero(*this, inst, IsLessZero); break;
    case OpLessEqualZero: TestAgainstZero(*this, inst, IsLessEqualZero); break;
    case OpGreaterZero: TestAgainstZero(*this, inst, IsGreaterZero); break;
    case OpGreaterEqualZero: TestAgainstZero(*this, inst, IsGreaterEqualZero); break;
    case OpEqualZero: TestAgainstZero(*this, inst, IsEqualZero); break;
    case OpNotEqualZero: TestAgainstZero(*this, inst, IsNotEqualZero); break;
    case OpJump: return JumpTarget(*ResolveOperand(inst.operandA, temporary, 'A'));
    case OpJumpZero:
        // The target is resolved only when the jump is taken, so a bad target in a jump not taken
        // raises nothing. `temporary` can serve both operands because the test is done with A by
        // then.
        if (IsEqualZero(*ResolveOperand(inst.operandA, temporary, 'A')))
            return JumpTarget(*ResolveOperand(inst.operandB, temporary, 'B'));
        break;
    case OpJumpNotZero:
        if (IsNotEqualZero(*ResolveOperand(inst.operandA, temporary, 'A')))
            return JumpTarget(*ResolveOperand(inst.operandB, temporary, 'B'));
        break;
    default: break;  // opcodes without a name, headers: nothing
    }
    return slot + 1;
}

// Replaces the routines and clears their counts. Ranges include both ends; where two overlap, the
// later one owns the shared slots.
void ScriptProfile::SetRoutines(const std::vector<RoutineRange>& ranges) {
    routines.clear();
    routineOf.assign(kInstructionSlots, -1);
    for (const RoutineRange& r : ranges) {
        // A skipped range takes no index, so a routine's number is its place in `routines`, which
        // can differ from its place in `ranges`.
        if (r.first < 0 || r.last >= kInstructionSlots || r.first > r.last) continue;
        // routineOf holds int16_t with -1 for no routine; stopping at 32767 routines makes 32766
        // the highest index, which still fits.
        if (routines.size() == INT16_MAX) break;
        for (int32_t slot = r.first; slot <= r.last; slot++)
            routineOf[slot] = static_cast<int16_t>(routines.size());
        routines.push_back(r);
    }
    // One row per routine, one column per return slot: routine 2 returning to slot 10 counts at 2
    // * kInstructionSlots + 10.
    routineCounts.assign(routines.size() * kInstructionSlots, 0);
}

// Counts the instruction at its slot and, inside a routine, also under the slot it will return to,
// as the return register holds it before the instruction runs. A register value outside the table
// is left out of the second count.
void ScriptMachine::CountProfiled(int32_t slot) {
    profile->slotCounts[slot]++;
    if (profile->routines.empty()) return;
    const int16_t routine = profile->routineOf[slot];
    if (routine < 0) return;
    const int32_t back = tables.intRegisters[kLibraryReturnRegister].intValue;
    if (back < 0 || back >= kInstructionSlots) return;
    profile->routineCounts[static_cast<size_t>(routine) * kInstructionSlots + back]++;
}

// Steps from pc to the next OpEndFunction or the end of the table and returns how many
// instructions ran, the OpEndFunction not counted.
int32_t ScriptMachine::RunPlain(int32_t pc) {
    int64_t count = 0;
    // The count never equals -1, so a run without a time bound never reads the clock.
    int64_t clockAt = TimeBounded() ? kClockInstructions : -1;
    while (pc < kInstructionSlots && program.instructionTable[pc].opcode != OpEndFunction) {
        runSlot = pc;
        // Tested before the instruction runs: a limit of 1000 lets 1000 run and raises at the
        // 1001st.
        if (count == instructionLimit) RaiseInstructionLimit(instructionLimit, limitChosen);
        if (count == clockAt) {
            CheckTime();
            clockAt += kClockInstructions;
        }
        count++;
        if (profile) CountProfiled(pc);
        // Written again before every instruction, so a script's own write to this register never
        // reaches a later instruction.
        Assign(tables.realRegisters[kFrameTimeRegister], ScriptValue::Real(kFrameTime));
        if (!traceOut) {
            pc = ExecuteInstruction(pc);
            continue;
        }
        TraceStart(pc);
        try {
            pc = ExecuteInstruction(pc);
        } catch (const ScriptError& e) {
            // The error is only noted in the trace and goes on to RunScriptFunction, which makes
            // the fault.
            TraceEnd(runSlot, nullptr, e.message);
            throw;
        }
        // pc already holds the next slot by now, so the instruction just run is named by runSlot.
        TraceEnd(runSlot, &pc, nullptr);
    }
    return static_cast<int32_t>(count);
}

namespace {

// Must equal the sum of the sizes ForEachFixedTable visits; a table added there but not here would
// be copied past the end of `values`.
constexpr size_t kStateValues =
    kIntRegisterCount + kRealRegisterCount + 2 * static_cast<size_t>(kMemoryCells);

// The tables' fixed arrays in one order, for the copy either way.
template <class Tables, class F>
void ForEachFixedTable(Tables& t, F f) {
    f(t.intRegisters, kIntRegisterCount);
    f(t.realRegisters, kRealRegisterCount);
    f(t.intMemory, kMemoryCells);
    f(t.realMemory, kMemoryCells);
}

bool SaveExtension(const MemoryExtension& e, std::vector<ScriptValue>& into) {
    // size counts from the start of the memory, fixed cells included: a size of kMemoryCells + 100
    // means 100 reserved cells to save.
    const size_t n = static_cast<size_t>(e.size - kMemoryCells);
    try {
        into.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Without reserved cells n is 0 and the cell pointer is left alone.
    if (n) std::copy(e.cells.get(), e.cells.get() + n, into.begin());
    return true;
}

}  // namespace

// Copies the machine's data, but neither its program nor its prints, so a state only makes sense
// with the program it was saved under. On false, `into` may be partly filled and must not be
// restored.
bool ScriptMachine::SaveState(MachineState& into) const {
    try {
        into.values.resize(kStateValues);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ScriptValue* out = into.values.data();
    // `out` moves on past each table, leaving the four back to back in `values`.
    ForEachFixedTable(
        tables, [&](const ScriptValue* table, int n) { out = std::copy(table, table + n, out); });
    if (!SaveExtension(tables.intExtension, into.intCells) ||
        !SaveExtension(tables.realExtension, into.realCells))
        return false;
    into.intSize = tables.intExtension.size;
    into.realSize = tables.realExtension.size;
    into.argumentQueue = tables.argumentQueue;
    into.random = random;
    into.turnCache = turnCache;
    into.instructionCount = instructionCount;
    into.handlesUsed = handlesUsed;
    return true;
}

// Checks and allocates before the first write, so a false leaves the machine as it was.
bool ScriptMachine::RestoreState(const MachineState& from) {
    // Also turns away a state that was never filled.
    if (from.values.size() != kStateValues) return false;
    // The reserved cells first: the only part that can fail.
    auto extension = [](const MemoryExtension& now, int32_t size,
                        const std::vector<ScriptValue>& cells,
                        std::unique_ptr<ScriptValue[]>& fresh) {
        // No new block is needed when the size is unchanged, as the present cells are overwritten,
        // or when the saved state had no reserved cells.
        if (size == now.size || size == kMemoryCells) return true;
        fresh.reset(new (std::nothrow) ScriptValue[size - kMemoryCells]);
        return fresh != nullptr && cells.size() == static_cast<size_t>(size - kMemoryCells);
    };
    std::unique_ptr<ScriptValue[]> ints, reals;
    if (!extension(tables.intExtension, from.intSize, from.intCells, ints) ||
        !extension(tables.realExtension, from.realSize, from.realCells, reals))
        return false;
    // Taken before the assignments below, which make the sizes equal.
    const bool grew =
        from.intSize != tables.intExtension.size || from.realSize != tables.realExtension.size;
    // When the saved state had no reserved cells, `ints` is null and this drops the present ones.
    if (from.intSize != tables.intExtension.size)
        tables.intExtension = MemoryExtension{std::move(ints), from.intSize};
    if (from.realSize != tables.realExtension.size)
        tables.realExtension = MemoryExtension{std::move(reals), from.realSize};
    std::copy(from.intCells.begin(), from.intCells.end(), tables.intExtension.cells.get());
    std::copy(from.realCells.begin(), from.realCells.end(), tables.realExtension.cells.get());
    const ScriptValue* in = from.values.data();
    ForEachFixedTable(tables, [&](ScriptValue* table, int n) {
        std::copy(in, in + n, table);
        in += n;
    });
    tables.argumentQueue = from.argumentQueue;
    random = from.random;
    turnCache = from.turnCache;
    instructionCount = from.instructionCount;
    handlesUsed = from.handlesUsed;
    // The decoded code checked the memories' kinds when it was made; cells
    // that came or went are checked again.
    if (grew) ProgramChanged();
    return true;
}
