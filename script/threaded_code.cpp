// threaded_code.cpp: decoding the instruction table into threaded code, and
// the threaded step loop (see threaded_code.h).
//
// Invariants the handlers rely on:
// - An entry's kind (isReal) changes only when the tables are marked, which
//   bumps scriptProgramGeneration; the code is decoded again after that.
// - realRegisters[100] holds 0.01667 whenever an instruction starts. The loop
//   sets it when a run starts; handlers never write it (instructions that do
//   go to the step, after which the loop sets it again unless the run ends,
//   so the value written stays visible after the last instruction, as it
//   would if the register were set before every instruction).
// - A handler that meets an error case (a zero divisor, a full queue) has
//   changed nothing yet and hands the instruction to the step, which raises
//   the error with its message.
// - A fused pair (sub, then jz/jnz on its result) runs from its first slot;
//   its second slot keeps its own handler, and counting by slot position
//   counts both.
#include "script/threaded_code.h"

#include <cstring>

#include "script/host_functions.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/script_tables.h"

namespace {

// The handlers. For two-operand ones the suffix gives A's kind, then B's
// (I integer, R real).
#define SCRIPT_HANDLERS(X)                                                          \
    X(End) X(TableEnd) X(Trap) X(Nop) X(Step) X(Push) X(Host) X(Clear)              \
    X(MovII) X(MovIR) X(MovRI) X(MovRR) X(AddII) X(AddIR) X(AddRI) X(AddRR)         \
    X(SubII) X(SubIR) X(SubRI) X(SubRR) X(MulII) X(MulIR) X(MulRI) X(MulRR)         \
    X(DivII) X(DivIR) X(DivRI) X(DivRR) X(ModII) X(AndII) X(OrII) X(XorII)          \
    X(NotI) X(IncI) X(DecI) X(LtzI) X(LtzR) X(LezI) X(LezR) X(GtzI) X(GtzR)         \
    X(GezI) X(GezR) X(EqzI) X(EqzR) X(NezI) X(NezR) X(Jmp) X(JzI) X(JzR) X(JnzI)    \
    X(JnzR) X(SubJzII) X(SubJnzII)

enum Handler : int {
#define SCRIPT_HANDLER_ENUM(name) H##name,
    SCRIPT_HANDLERS(SCRIPT_HANDLER_ENUM)
#undef SCRIPT_HANDLER_ENUM
};

struct Threaded {
    const void* handler;
    ScriptValue* a;  // operand A's value (a table entry or a decoded immediate)
    ScriptValue* b;  // operand B's value
    union {
        Threaded* jump;         // a jump's target
        HostFunction function;  // OpCallHost's host function
    };
};

// One entry per slot, plus the end of the table.
Threaded code[kInstructionSlots + 1];
// The decoded immediates: two per slot.
ScriptValue immediates[2 * kInstructionSlots];
uint32_t decodedGeneration = UINT32_MAX;

// An operand read as a plain value: an immediate or a table entry by direct
// index. Sets value and its kind (0 integer, 1 real); false for anything the
// step must resolve (indirect memory, bad kinds and indexes).
bool DirectOperand(const ScriptOperand& operand, ScriptValue* immediate, ScriptValue*& value,
                   int& kind) {
    const uint32_t i = static_cast<uint32_t>(operand.payload);
    switch (operand.kind) {
    case IntConst:
        *immediate = ScriptValue::Int(static_cast<int32_t>(i));
        value = immediate;
        break;
    case RealConst:
        *immediate = ScriptValue::Real(0);
        immediate->SetBits(operand.payload);
        value = immediate;
        break;
    case IntReg:
        if (i >= kIntRegisterCount) return false;
        value = &intRegisters[i];
        break;
    case RealReg:
        if (i >= kRealRegisterCount) return false;
        value = &realRegisters[i];
        break;
    case IntMem: value = &intMemory[i]; break;
    case RealMem: value = &realMemory[i]; break;
    default: return false;
    }
    if (value->isReal != 0 && value->isReal != 1) return false;
    kind = value->isReal;
    return true;
}

// An operand that is written: a table entry by direct index, not the frame
// time register.
bool DirectTarget(const ScriptOperand& operand, ScriptValue*& value, int& kind) {
    if (operand.kind < IntReg || operand.kind > RealMem) return false;
    if (operand.kind == RealReg && operand.payload == kFrameTimeRegister) return false;
    return DirectOperand(operand, nullptr, value, kind);
}

// A jump target given as an integer immediate inside the table.
bool ConstantTarget(const ScriptOperand& operand, Threaded*& jump) {
    if (operand.kind != IntConst) return false;
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(operand.payload));
    if (target < 0 || target >= kInstructionSlots) return false;
    jump = &code[target];
    return true;
}

Handler DecodeSlot(int32_t slot, Threaded& t) {
    const ScriptInstruction& inst = instructionTable[slot];
    ScriptValue* immA = &immediates[2 * slot];
    ScriptValue* immB = &immediates[2 * slot + 1];
    int ka = 0, kb = 0;
    switch (inst.opcode) {
    case OpEndFunction: return HEnd;
    case OpPush: return DirectOperand(inst.operandA, immA, t.a, ka) ? HPush : HStep;
    case OpCallHost: t.function = FindHostFunction(inst.operandA.text); return HHost;
    case OpClearArgs: return HClear;
    case OpMove: case OpAdd: case OpSub: case OpMul: case OpDiv: {
        if (!DirectOperand(inst.operandB, immB, t.b, kb) || !DirectTarget(inst.operandA, t.a, ka))
            return HStep;
        static constexpr Handler kFirst[] = {HMovII, HAddII, HSubII, HMulII, HDivII};
        return static_cast<Handler>(kFirst[inst.opcode - OpMove] + 2 * ka + kb);
    }
    case OpMod: case OpAnd: case OpOr: case OpXor: {
        if (!DirectOperand(inst.operandB, immB, t.b, kb) || !DirectTarget(inst.operandA, t.a, ka) ||
            ka || kb)
            return HStep;  // a real here is the step's error
        static constexpr Handler kHandler[] = {HModII, HAndII, HOrII, HXorII};
        return kHandler[inst.opcode - OpMod];
    }
    case OpNot: case OpInc: case OpDec: {
        if (!DirectTarget(inst.operandA, t.a, ka) || ka) return HStep;
        static constexpr Handler kHandler[] = {HNotI, HIncI, HDecI};
        return kHandler[inst.opcode - OpNot];
    }
    case OpLessZero: case OpLessEqualZero: case OpGreaterZero:
    case OpGreaterEqualZero: case OpEqualZero: case OpNotEqualZero: {
        if (!DirectTarget(inst.operandA, t.a, ka)) return HStep;
        static constexpr Handler kFirst[] = {HLtzI, HLezI, HGtzI, HGezI, HEqzI, HNezI};
        return static_cast<Handler>(kFirst[inst.opcode - OpLessZero] + ka);
    }
    case OpJump: return ConstantTarget(inst.operandA, t.jump) ? HJmp : HStep;
    case OpJumpZero: case OpJumpNotZero:
        if (!DirectOperand(inst.operandA, immA, t.a, ka) || !ConstantTarget(inst.operandB, t.jump))
            return HStep;
        return static_cast<Handler>((inst.opcode == OpJumpZero ? HJzI : HJnzI) + ka);
    default:
        return HNop;  // headers and the opcodes without a name do nothing
    }
}

// Pairs run by one handler: "sub X, Y" then "jz X, T" or "jnz X, T" on the
// same integer X -- how a script compares two values. The jump keeps its own
// handler in its own slot, for runs that jump straight to it.
Handler Fuse(Handler first, const Threaded& a, Handler second, const Threaded& b) {
    if (first != HSubII || a.a != b.a) return first;
    if (second == HJzI) return HSubJzII;
    if (second == HJnzI) return HSubJnzII;
    return first;
}

void Decode(const void* const* labels) {
    static Handler handlers[kInstructionSlots];
    for (int32_t slot = 0; slot < kInstructionSlots; slot++) {
        code[slot] = Threaded{};
        handlers[slot] = DecodeSlot(slot, code[slot]);
    }
    for (int32_t slot = 0; slot + 1 < kInstructionSlots; slot++) {
        const Handler fused = Fuse(handlers[slot], code[slot], handlers[slot + 1], code[slot + 1]);
        if (fused == handlers[slot]) continue;
        handlers[slot] = fused;
        code[slot].jump = code[slot + 1].jump;  // the pair's target
    }
    for (int32_t slot = 0; slot < kInstructionSlots; slot++) code[slot].handler = labels[handlers[slot]];
    code[kInstructionSlots] = Threaded{};
    code[kInstructionSlots].handler = labels[HTableEnd];
}

// Copies the 8 payload bytes as two 4-byte halves: an integer entry is
// mostly written 4 bytes at a time (intValue), and an 8-byte load right after
// such a store could not be forwarded from it and would stall the loop.
inline void CopyPayload(ScriptValue& d, const ScriptValue& s) {
    uint32_t half[2];
    memcpy(half, &s.realValue, 4);
    memcpy(reinterpret_cast<char*>(&d.realValue), half, 4);
    memcpy(half + 1, reinterpret_cast<const char*>(&s.realValue) + 4, 4);
    memcpy(reinterpret_cast<char*>(&d.realValue) + 4, half + 1, 4);
}

void SetFrameTime() { Assign(realRegisters[kFrameTimeRegister], ScriptValue::Real(kFrameTime)); }

}  // namespace

int32_t RunThreadedCode(int32_t slot) {
    static const void* const labels[] = {
#define SCRIPT_HANDLER_LABEL(name) &&L##name,
        SCRIPT_HANDLERS(SCRIPT_HANDLER_LABEL)
#undef SCRIPT_HANDLER_LABEL
    };
    if (decodedGeneration != scriptProgramGeneration) {
        Decode(labels);
        decodedGeneration = scriptProgramGeneration;
    }

    // Counting without a count in every handler: a run is a chain of
    // straight runs of slots joined by taken jumps, and the instructions of a
    // straight run are counted when it ends (at the next taken jump or at
    // the end). A straight run holds at most kInstructionSlots instructions,
    // so the limit can only be passed in a run that starts within that many
    // of it; such a run gets a trap: the slot that would be the
    // (kInstructionLimit + 1)th instruction has its handler swapped for LTrap
    // until the straight run ends.
    constexpr int64_t kNearLimit = kInstructionLimit - kInstructionSlots;
    Threaded* d = &code[slot];
    Threaded* segment = d;         // where the current straight run began
    int64_t before = 0;            // instructions executed before it
    Threaded* trap = nullptr;      // the trapped slot, while there is one
    const void* trapped = nullptr;  // its own handler
    if (d->handler != labels[HEnd]) SetFrameTime();

#define NEXT()               \
    do {                     \
        ++d;                 \
        goto* d->handler;    \
    } while (0)
// A taken jump from d to `target`.
#define TRANSFER(target)                                               \
    do {                                                               \
        before += (d - segment) + 1;                                   \
        segment = d = (target);                                        \
        if (__builtin_expect(before > kNearLimit, 0)) goto LNearLimit; \
        goto* d->handler;                                              \
    } while (0)
#define A (d->a)
#define B (d->b)

    goto* d->handler;

LEnd:
LTableEnd:
    // The end marker, or the end of the table, is not counted.
    if (trap) trap->handler = trapped;
    return static_cast<int32_t>(before + (d - segment));

LNearLimit: {
    if (trap) trap->handler = trapped;
    trap = nullptr;
    // d is instruction number before + 1; the one going straight on from it
    // `left` slots further would be the first beyond the limit.
    const int64_t left = kInstructionLimit - before;
    if (left < kInstructionSlots - (d - code) && d[left].handler != labels[HEnd]) {
        trap = d + left;
        trapped = trap->handler;
        trap->handler = labels[HTrap];
    }
    goto* d->handler;
}

LTrap:
    scriptRunLocation.slot = static_cast<int32_t>(d - code);
    ScriptFatal("the run would exceed %d instructions (a loop that never ends?)",
                kInstructionLimit);

LNop:
    NEXT();

LStep: {
    Threaded* next = &code[ExecuteInstruction(static_cast<int32_t>(d - code))];
    if (next->handler != labels[HEnd] && next->handler != labels[HTableEnd]) SetFrameTime();
    if (next != d + 1) TRANSFER(next);
    NEXT();
}

LPush:
    if (argumentQueue.tail >= kArgumentQueueSize - 1) goto LStep;
    {
        ScriptValue& item = argumentQueue.items[++argumentQueue.tail];
        CopyPayload(item, *A);
        item.isReal = A->isReal;
    }
    NEXT();
LHost:
    scriptRunLocation.slot = static_cast<int32_t>(d - code);
    CallHostFunction(d->function);
    NEXT();
LClear:
    ClearArguments();
    NEXT();

LMovII: CopyPayload(*A, *B); NEXT();
LMovIR: A->intValue = TruncateToInt(B->realValue); NEXT();
LMovRI: A->realValue = static_cast<double>(B->intValue); NEXT();
LMovRR: A->SetBits(B->Bits()); NEXT();

LAddII: A->intValue = WrapAdd(A->intValue, B->intValue); NEXT();
LAddIR: A->intValue = WrapAdd(A->intValue, TruncateToInt(B->realValue)); NEXT();
LAddRI: A->realValue = A->realValue + static_cast<double>(B->intValue); NEXT();
LAddRR: A->realValue = A->realValue + B->realValue; NEXT();
LSubII: A->intValue = WrapSub(A->intValue, B->intValue); NEXT();
LSubIR: A->intValue = WrapSub(A->intValue, TruncateToInt(B->realValue)); NEXT();
LSubRI: A->realValue = A->realValue - static_cast<double>(B->intValue); NEXT();
LSubRR: A->realValue = A->realValue - B->realValue; NEXT();
LMulII: A->intValue = WrapMul(A->intValue, B->intValue); NEXT();
LMulIR: A->intValue = WrapMul(A->intValue, TruncateToInt(B->realValue)); NEXT();
LMulRI: A->realValue = A->realValue * static_cast<double>(B->intValue); NEXT();
LMulRR: A->realValue = A->realValue * B->realValue; NEXT();
LDivII: {
    const int32_t s = B->intValue;
    if (s == 0) goto LStep;
    A->intValue = WrapDiv(A->intValue, s);
    NEXT();
}
LDivIR: {
    const int32_t s = TruncateToInt(B->realValue);
    if (s == 0) goto LStep;
    A->intValue = WrapDiv(A->intValue, s);
    NEXT();
}
LDivRI: A->realValue = A->realValue / static_cast<double>(B->intValue); NEXT();
LDivRR: A->realValue = A->realValue / B->realValue; NEXT();
LModII: {
    const int32_t s = B->intValue;
    if (s == 0) goto LStep;
    A->intValue = WrapMod(A->intValue, s);
    NEXT();
}
LAndII: A->intValue = A->intValue & B->intValue; NEXT();
LOrII: A->intValue = A->intValue | B->intValue; NEXT();
LXorII: A->intValue = A->intValue ^ B->intValue; NEXT();

LNotI: A->intValue = ~A->intValue; NEXT();
LIncI: A->intValue = WrapAdd(A->intValue, 1); NEXT();
LDecI: A->intValue = WrapSub(A->intValue, 1); NEXT();

    // Tests against zero assign the integer 1 or 0: all 8 payload bytes of
    // an integer A, the real 1.0 or 0.0 of a real A.
LLtzI: A->SetBits(A->intValue < 0); NEXT();
LLtzR: A->realValue = RealLessZero(A->realValue) ? 1.0 : 0.0; NEXT();
LLezI: A->SetBits(A->intValue <= 0); NEXT();
LLezR: A->realValue = RealLessEqualZero(A->realValue) ? 1.0 : 0.0; NEXT();
LGtzI: A->SetBits(A->intValue > 0); NEXT();
LGtzR: A->realValue = RealGreaterZero(A->realValue) ? 1.0 : 0.0; NEXT();
LGezI: A->SetBits(A->intValue >= 0); NEXT();
LGezR: A->realValue = RealGreaterEqualZero(A->realValue) ? 1.0 : 0.0; NEXT();
LEqzI: A->SetBits(A->intValue == 0); NEXT();
LEqzR: A->realValue = RealEqualZero(A->realValue) ? 1.0 : 0.0; NEXT();
LNezI: A->SetBits(A->intValue != 0); NEXT();
LNezR: A->realValue = RealNotEqualZero(A->realValue) ? 1.0 : 0.0; NEXT();

LJmp:
    TRANSFER(d->jump);
LJzI:
    if (A->intValue == 0) TRANSFER(d->jump);
    NEXT();
LJzR:
    if (RealEqualZero(A->realValue)) TRANSFER(d->jump);
    NEXT();
LJnzI:
    if (A->intValue != 0) TRANSFER(d->jump);
    NEXT();
LJnzR:
    if (RealNotEqualZero(A->realValue)) TRANSFER(d->jump);
    NEXT();

    // sub X, Y with the jz/jnz X, T after it. When the jump would be the first
    // instruction beyond the limit (the trap is on it), one at a time.
#define SUB_AND_JUMP(jumpIf)                                 \
    do {                                                     \
        if (d + 1 == trap) goto LSubII;                      \
        ScriptValue* x = A;                                  \
        x->intValue = WrapSub(x->intValue, B->intValue);     \
        Threaded* target = d->jump;                          \
        ++d; /* the jump's slot */                           \
        if (x->intValue jumpIf 0) TRANSFER(target);          \
        NEXT();                                              \
    } while (0)
LSubJzII: SUB_AND_JUMP(==);
LSubJnzII: SUB_AND_JUMP(!=);
#undef SUB_AND_JUMP

#undef A
#undef B
#undef TRANSFER
#undef NEXT
}
