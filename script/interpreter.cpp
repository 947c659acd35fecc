// interpreter.cpp: LoadScript, RunScriptFunction, operand resolution and the
// one-instruction step (see interpreter.h).
#include "script/interpreter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "script/host_functions.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/script_tables.h"
#include "script/threaded_code.h"

int32_t instructionCount = 0;

void LoadScript() { LoadScript("test.lsb"); }

void LoadScript(const char* path) {
    // A malformed file runs with what was loaded before the fault; a missing
    // one is an empty input (a failed reopen leaves no stream to read).
    if (freopen(path, "rb", stdin))
        ReadScript(stdin);
    else
        fprintf(stderr, "script: cannot open %s (%s); no script is loaded\n", path,
                strerror(errno));
    MarkTableKinds();
    RunScriptFunction("init");
    ScriptRandom.Seed(static_cast<uint32_t>(time(nullptr)));
}

void RunScriptFunction(const char* name) {
    const int32_t h = HashName(name);
    int32_t pc = 0;
    for (int32_t i = 0; i < functionCount; i++) {
        if (functionIndex[i].hash == h) {
            pc = functionIndex[i].slot;
            break;
        }
    }
    scriptRunLocation.function = name;
    instructionCount = RunThreadedCode(pc);
    scriptRunLocation.function = nullptr;
}

ScriptValue* ResolveOperand(const ScriptOperand& operand, ScriptValue& temporary, char which) {
    const uint32_t i = static_cast<uint32_t>(operand.payload);
    switch (operand.kind) {
    case IntConst:
        temporary = ScriptValue::Int(static_cast<int32_t>(i));
        return &temporary;
    case RealConst:
        temporary = ScriptValue{};
        temporary.SetBits(operand.payload);
        temporary.isReal = 1;
        return &temporary;
    case IntReg:
        if (i >= kIntRegisterCount)
            ScriptFatal("operand %c: integer register i%u is beyond i100", which, i);
        return &intRegisters[i];
    case RealReg:
        if (i >= kRealRegisterCount)
            ScriptFatal("operand %c: real register f%u is beyond f102", which, i);
        return &realRegisters[i];
    case IntMem:
        return &intMemory[i];
    case RealMem:
        return &realMemory[i];
    case IntMemIndirect:
    case RealMemIndirect: {
        if (i >= kIntRegisterCount)
            ScriptFatal("operand %c: index register i%u is beyond i100", which, i);
        const int32_t cell = intRegisters[i].intValue;
        if (cell < 0 || cell >= kMemoryCells)
            ScriptFatal("operand %c: memory index %d (in i%u) is outside 0..9999", which, cell, i);
        return operand.kind == IntMemIndirect ? &intMemory[cell] : &realMemory[cell];
    }
    case -1:
        ScriptFatal("operand %c was cut short by the end of the file", which);
    case Name:
        ScriptFatal("operand %c is a name, not a value", which);
    default:
        ScriptFatal("operand %c has kind %d, not an operand kind (0..7)", which, operand.kind);
    }
}

ScriptValue* ResolveTarget(const ScriptOperand& operand, char which) {
    if (operand.kind == IntConst || operand.kind == RealConst)
        ScriptFatal("operand %c is an immediate", which);
    ScriptValue unused;
    return ResolveOperand(operand, unused, which);
}

namespace {

int32_t JumpTarget(const ScriptValue& v) {
    const int32_t target = v.intValue;
    if (target < 0 || target >= kInstructionSlots)
        ScriptFatal("jump target %d is outside the table (0..%d)", target, kInstructionSlots - 1);
    return target;
}

// A op= B: B resolved first, then A; the operation gets a copy of B's value.
template <typename Operation>
void Binary(const ScriptInstruction& inst, Operation operation) {
    ScriptValue temporary;
    const ScriptValue b = *ResolveOperand(inst.operandB, temporary, 'B');
    operation(*ResolveTarget(inst.operandA, 'A'), b);
}

template <typename Test>
void TestAgainstZero(const ScriptInstruction& inst, Test test) {
    ScriptValue& a = *ResolveTarget(inst.operandA, 'A');
    Assign(a, ScriptValue::Int(test(a) ? 1 : 0));
}

}  // namespace

int32_t ExecuteInstruction(int32_t slot) {
    const ScriptInstruction& inst = instructionTable[slot];
    scriptRunLocation.slot = slot;
    ScriptValue temporary;
    switch (inst.opcode) {
    case OpPush: PushArgument(*ResolveOperand(inst.operandA, temporary, 'A')); break;
    case OpCallHost: CallHost(inst.operandA.text); break;
    case OpMove: Binary(inst, Assign); break;
    case OpAdd: Binary(inst, AddAssign); break;
    case OpSub: Binary(inst, SubAssign); break;
    case OpMul: Binary(inst, MulAssign); break;
    case OpDiv: Binary(inst, DivAssign); break;
    case OpMod: Binary(inst, ModAssign); break;
    case OpAnd: Binary(inst, AndAssign); break;
    case OpOr: Binary(inst, OrAssign); break;
    case OpXor: Binary(inst, XorAssign); break;
    case OpNot: Complement(*ResolveTarget(inst.operandA, 'A')); break;
    case OpInc: Increment(*ResolveTarget(inst.operandA, 'A')); break;
    case OpDec: Decrement(*ResolveTarget(inst.operandA, 'A')); break;
    case OpClearArgs: ClearArguments(); break;
    case OpLessZero: TestAgainstZero(inst, IsLessZero); break;
    case OpLessEqualZero: TestAgainstZero(inst, IsLessEqualZero); break;
    case OpGreaterZero: TestAgainstZero(inst, IsGreaterZero); break;
    case OpGreaterEqualZero: TestAgainstZero(inst, IsGreaterEqualZero); break;
    case OpEqualZero: TestAgainstZero(inst, IsEqualZero); break;
    case OpNotEqualZero: TestAgainstZero(inst, IsNotEqualZero); break;
    case OpJump: return JumpTarget(*ResolveOperand(inst.operandA, temporary, 'A'));
    case OpJumpZero:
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

void ResetScriptState() {
    ResetTables();
    ResetLoadedProgram();
    ScriptRandom.Seed(0);
    instructionCount = 0;
}
