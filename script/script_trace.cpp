// script_trace.cpp: the machine's instruction trace (see traceOut in
// interpreter.h). One line an executed instruction:
//   update     12  add i3, 5              A i3: 7 -> 12  B: 5
//   update     14  jnz i3, 9              A i3: 12  B: 9  -> 9
//   update     20  callhost CreateBullet  i100: 0 -> 4  f102: 0
// Values are the operands' before the instruction and, for what it may
// write, after it; reals print with 17 significant digits. Depends on the
// machine, its tables, the opcode table and the format's operand text
// (byte_format.h).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "script/byte_format.h"
#include "script/interpreter.h"
#include "script/opcodes.h"

namespace {

// A real as the assembly language writes it, with 17 significant digits.
void RealText(double v, char* out, size_t size) {
    snprintf(out, size, "%s", ::RealText(v, RealForm::Digits17).c_str());
}

// The operand as the assembly language writes it; a name as it is.
void OperandText(const ScriptOperand& o, char* out, size_t size) {
    if (o.kind == Name && o.text)
        snprintf(out, size, "%s", o.text);
    else
        snprintf(out, size, "%s", ::OperandText(o, RealForm::Digits17).c_str());
}

// The value an operand denotes, without raising anything: "?" where the
// step would refuse it.
void ValueText(ScriptMachine& m, const ScriptOperand& o, char* out, size_t size) {
    const uint32_t i = static_cast<uint32_t>(o.payload);
    const ScriptValue* v = nullptr;
    ScriptValue immediate;
    ScriptTables& t = m.tables;
    switch (o.kind) {
    case IntConst: immediate = ScriptValue::Int(static_cast<int32_t>(i)); v = &immediate; break;
    case RealConst:
        immediate.SetBits(o.payload);
        immediate.isReal = 1;
        v = &immediate;
        break;
    case IntReg: v = i < kIntRegisterCount ? &t.intRegisters[i] : nullptr; break;
    case RealReg: v = i < kRealRegisterCount ? &t.realRegisters[i] : nullptr; break;
    case IntMem: v = &t.intMemory[i]; break;
    case RealMem: v = &t.realMemory[i]; break;
    case IntMemIndirect:
    case RealMemIndirect:
        if (i < kIntRegisterCount) {
            v = t.MemoryCell(o.kind == RealMemIndirect, t.intRegisters[i].intValue);
        }
        break;
    default: break;
    }
    if (!v)
        snprintf(out, size, "?");
    else if (v->isReal == 1)
        RealText(v->realValue, out, size);
    else if (v->isReal == 0)
        snprintf(out, size, "%d", v->intValue);
    else
        snprintf(out, size, "(isReal %d)", v->isReal);
}

// Which operands an opcode reads (1) or may write (2).
int UseOfA(int32_t opcode) {
    switch (OpcodeCarries(opcode)) {
    case Carries::OneOperand:
        return opcode == OpPush || opcode == OpJump ? 1 : 2;
    case Carries::TwoOperands:
        return opcode == OpJumpZero || opcode == OpJumpNotZero ? 1 : 2;
    default: return 0;
    }
}

}  // namespace

void ScriptMachine::TraceStart(int32_t slot) {
    if (traceLines_ > traceLimit) return;
    const ScriptInstruction& inst = program.instructionTable[slot];
    if (inst.opcode == OpCallHost) {
        ValueText(*this, ScriptOperand{kIntResultRegister, IntReg, nullptr}, traceBefore_[0],
                  sizeof traceBefore_[0]);
        ValueText(*this, ScriptOperand{kRealResultRegister, RealReg, nullptr}, traceBefore_[1],
                  sizeof traceBefore_[1]);
        return;
    }
    ValueText(*this, inst.operandA, traceBefore_[0], sizeof traceBefore_[0]);
    ValueText(*this, inst.operandB, traceBefore_[1], sizeof traceBefore_[1]);
}

void ScriptMachine::TraceEnd(int32_t slot, const int32_t* next, const char* error) {
    if (traceLines_ > traceLimit) return;
    if (traceLines_++ == traceLimit) {
        fprintf(traceOut, "trace: stopped after %" PRId64 " lines (--trace-limit)\n", traceLimit);
        return;
    }
    const ScriptInstruction& inst = program.instructionTable[slot];
    const Carries carries = OpcodeCarries(inst.opcode);
    char text[192], a[64], b[64], after[48];
    const char* mnemonic = OpcodeMnemonic(inst.opcode);
    char opText[16];
    if (!mnemonic) {
        snprintf(opText, sizeof opText, "op %d", inst.opcode);
        mnemonic = opText;
    }
    OperandText(inst.operandA, a, sizeof a);
    OperandText(inst.operandB, b, sizeof b);
    if (carries == Carries::TwoOperands)
        snprintf(text, sizeof text, "%s %s, %s", mnemonic, a, b);
    else if (carries == Carries::OneOperand || carries == Carries::Name)
        snprintf(text, sizeof text, "%s %s", mnemonic, a);
    else
        snprintf(text, sizeof text, "%s", mnemonic);

    char values[320] = "";
    if (inst.opcode == OpCallHost) {
        char i100[48], f102[48];
        ValueText(*this, ScriptOperand{kIntResultRegister, IntReg, nullptr}, i100, sizeof i100);
        ValueText(*this, ScriptOperand{kRealResultRegister, RealReg, nullptr}, f102, sizeof f102);
        snprintf(values, sizeof values, "i100: %s -> %s  f102: %s -> %s", traceBefore_[0], i100,
                 traceBefore_[1], f102);
    } else if (carries == Carries::OneOperand || carries == Carries::TwoOperands) {
        int used = 0;
        if (UseOfA(inst.opcode) == 2 && !error) {
            ValueText(*this, inst.operandA, after, sizeof after);
            used = snprintf(values, sizeof values, "A %s: %s -> %s", a, traceBefore_[0], after);
        } else {
            used = snprintf(values, sizeof values, "A %s: %s", a, traceBefore_[0]);
        }
        if (carries == Carries::TwoOperands && used > 0 && used < static_cast<int>(sizeof values))
            snprintf(values + used, sizeof values - used, "  B%s%s: %s",
                     inst.operandB.kind >= IntReg ? " " : "", inst.operandB.kind >= IntReg ? b : "",
                     traceBefore_[1]);
    }
    const char* function = runFunction_ ? runFunction_ : "";
    if (error)
        fprintf(traceOut, "%-10s %5d  %-22s %s  error: %s\n", function, slot, text, values, error);
    else if (next && *next != slot + 1)
        fprintf(traceOut, "%-10s %5d  %-22s %s  -> %d\n", function, slot, text, values, *next);
    else
        fprintf(traceOut, "%-10s %5d  %-22s %s\n", function, slot, text, values);
}
