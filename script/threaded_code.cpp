// threaded_code.cpp: decoding the instruction table into threaded code, and
// the threaded step loop (see threaded_code.h).
//
// Invariants the handlers rely on:
// - An entry's kind (isReal) changes only when the tables are marked, which
//   bumps the machine's program generation; the code is decoded again after
//   that.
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

#include <algorithm>
#include <cstring>

#include <new>

#include "script/host_functions.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/script_tables.h"

namespace {

// The handlers. For two-operand ones the suffix gives A's kind, then B's
// (I integer, R real).
// clang-format off: the list, and below the handlers, one a line
#define SCRIPT_HANDLERS(X)                                                                        \
    X(End)                                                                                        \
    X(TableEnd) X(Trap) X(Nop) X(Step) X(PushI) X(PushR) X(Host) X(Clear) X(MovII) X(MovIR)       \
        X(MovRI) X(MovRR) X(AddII) X(AddIR) X(AddRI) X(AddRR) X(SubII) X(SubIR) X(SubRI) X(SubRR) \
            X(MulII) X(MulIR) X(MulRI) X(MulRR) X(DivII) X(DivIR) X(DivRI) X(DivRR) X(ModII)      \
                X(AndII) X(OrII) X(XorII) X(NotI) X(IncI) X(DecI) X(LtzI) X(LtzR) X(LezI) X(LezR) \
                    X(GtzI) X(GtzR) X(GezI) X(GezR) X(EqzI) X(EqzR) X(NezI) X(NezR) X(Jmp) X(JzI) \
                        X(JzR) X(JnzI) X(JnzR) X(SubJzII) X(SubJnzII) X(JmpV) X(JzIV) X(JzRV)     \
                            X(JnzIV) X(JnzRV) X(Indirect) X(Beyond) X(LoadCellII) X(LoadCellRR)   \
                                X(StoreCellII) X(StoreCellRR) X(JmpCell) X(NextTask)
// clang-format on

enum Handler : int {
#define SCRIPT_HANDLER_ENUM(name) H##name,
    SCRIPT_HANDLERS(SCRIPT_HANDLER_ENUM)
#undef SCRIPT_HANDLER_ENUM
};

using Threaded = ThreadedSlot;

// The decoder's arithmetic on opcode and handler numbers relies on these
// orders.
static_assert(OpAdd == OpMove + 1 && OpSub == OpMove + 2 && OpMul == OpMove + 3 &&
              OpDiv == OpMove + 4);
static_assert(OpAnd == OpMod + 1 && OpOr == OpMod + 2 && OpXor == OpMod + 3);
static_assert(OpInc == OpNot + 1 && OpDec == OpNot + 2);
static_assert(OpLessEqualZero == OpLessZero + 1 && OpGreaterZero == OpLessZero + 2 &&
              OpGreaterEqualZero == OpLessZero + 3 && OpEqualZero == OpLessZero + 4 &&
              OpNotEqualZero == OpLessZero + 5);
static_assert(IntConst == 0 && RealConst == 1 && IntReg == 2 && RealReg == 3 && IntMem == 4 &&
              RealMem == 5 && IntMemIndirect == 6 && RealMemIndirect == 7);
// Per opcode, the handlers for A's kind then B's kind: II, IR, RI, RR.
#define SCRIPT_KIND_ORDER(op)                                                         \
    static_assert(H##op##IR == H##op##II + 1 && H##op##RI == H##op##II + 2 &&          \
                  H##op##RR == H##op##II + 3)
SCRIPT_KIND_ORDER(Mov);
SCRIPT_KIND_ORDER(Add);
SCRIPT_KIND_ORDER(Sub);
SCRIPT_KIND_ORDER(Mul);
SCRIPT_KIND_ORDER(Div);
#undef SCRIPT_KIND_ORDER
// The tests: the integer handler, then the real one.
static_assert(HLtzR == HLtzI + 1 && HLezR == HLezI + 1 && HGtzR == HGtzI + 1 &&
              HGezR == HGezI + 1 && HEqzR == HEqzI + 1 && HNezR == HNezI + 1 &&
              HJzR == HJzI + 1 && HJnzR == HJnzI + 1 && HJzRV == HJzIV + 1 &&
              HJnzRV == HJnzIV + 1);

// What decoding one slot needs beyond the slot itself.
struct DecodeContext {
    ScriptTables& tables;
    Threaded* code;
    IndirectSlot* indirect;   // the slot's entry, filled when an operand is indirect
    int32_t decodedEnd;       // slots from here on are empty
    bool intMemoryUniform;    // every intMemory entry is an integer
    bool realMemoryUniform;   // every realMemory entry is a real
};

// An operand read as a plain value: an immediate, a table entry by direct
// index, or (with `which` 0 for A, 1 for B) a memory cell by an index
// register, found when the slot runs and recorded in the context's indirect
// entry. Sets value and its kind (0 integer, 1 real); false for anything the
// step must resolve (bad kinds and indexes, memory of mixed kinds).
bool DirectOperand(DecodeContext& c, const ScriptOperand& operand, ScriptValue* immediate,
                   ScriptValue*& value, int& kind, int which = -1) {
    ScriptTables& t = c.tables;
    const uint32_t i = static_cast<uint32_t>(operand.payload);
    switch (operand.kind) {
    case IntConst:
        value = new (immediate) ScriptValue(ScriptValue::Int(static_cast<int32_t>(i)));
        break;
    case RealConst:
        value = new (immediate) ScriptValue(ScriptValue::Real(0));
        immediate->SetBits(operand.payload);
        break;
    case IntMemIndirect:
    case RealMemIndirect: {
        const bool real = operand.kind == RealMemIndirect;
        if (which < 0 || i >= kIntRegisterCount) return false;
        if (!(real ? c.realMemoryUniform : c.intMemoryUniform)) return false;
        c.indirect->index[which] = static_cast<int32_t>(i);
        c.indirect->base[which] = real ? t.realMemory : t.intMemory;
        c.indirect->extension[which] = real ? &t.realExtension : &t.intExtension;
        value = c.indirect->base[which];  // until the slot runs
        kind = real;
        return true;
    }
    case IntReg:
        if (i >= kIntRegisterCount) return false;
        value = &t.intRegisters[i];
        break;
    case RealReg:
        if (i >= kRealRegisterCount) return false;
        value = &t.realRegisters[i];
        break;
    case IntMem: value = &t.intMemory[i]; break;
    case RealMem: value = &t.realMemory[i]; break;
    default: return false;
    }
    if (value->isReal != 0 && value->isReal != 1) return false;
    kind = value->isReal;
    return true;
}

// An operand that is written: a table entry by direct index, not the frame
// time register.
bool DirectTarget(DecodeContext& c, const ScriptOperand& operand, ScriptValue*& value, int& kind,
                  int which) {
    if (operand.kind < IntReg || operand.kind > RealMemIndirect) return false;
    if (operand.kind == RealReg && operand.payload == kFrameTimeRegister) return false;
    return DirectOperand(c, operand, nullptr, value, kind, which);
}

// A jump target given as an integer immediate inside the decoded part.
bool ConstantTarget(DecodeContext& c, const ScriptOperand& operand, Threaded*& jump) {
    if (operand.kind != IntConst) return false;
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(operand.payload));
    if (target < 0 || target >= c.decodedEnd) return false;
    jump = &c.code[target];
    return true;
}

Handler DecodeOne(DecodeContext& c, const ScriptInstruction& inst, Threaded& t, ScriptValue* immA,
                  ScriptValue* immB) {
    int ka = 0, kb = 0;
    switch (inst.opcode) {
    case OpEndFunction: return HEnd;
    case OpPush:
        if (!DirectOperand(c, inst.operandA, immA, t.a, ka, 0)) return HStep;
        return ka ? HPushR : HPushI;  // the kind the item gets
    case OpCallHost: t.host = HostFunctionEntry(FindHostFunction(inst.operandA.text)); return HHost;
    case OpClearArgs: return HClear;
    case OpMove: case OpAdd: case OpSub: case OpMul: case OpDiv: {
        if (!DirectOperand(c, inst.operandB, immB, t.b, kb, 1) || !DirectTarget(c, inst.operandA, t.a, ka, 0))
            return HStep;
        static constexpr Handler kFirst[] = {HMovII, HAddII, HSubII, HMulII, HDivII};
        return static_cast<Handler>(kFirst[inst.opcode - OpMove] + 2 * ka + kb);
    }
    case OpMod: case OpAnd: case OpOr: case OpXor: {
        if (!DirectOperand(c, inst.operandB, immB, t.b, kb, 1) || !DirectTarget(c, inst.operandA, t.a, ka, 0) ||
            ka || kb)
            return HStep;  // a real here is the step's error
        static constexpr Handler kHandler[] = {HModII, HAndII, HOrII, HXorII};
        return kHandler[inst.opcode - OpMod];
    }
    case OpNot: case OpInc: case OpDec: {
        if (!DirectTarget(c, inst.operandA, t.a, ka, 0) || ka) return HStep;
        static constexpr Handler kHandler[] = {HNotI, HIncI, HDecI};
        return kHandler[inst.opcode - OpNot];
    }
    case OpLessZero: case OpLessEqualZero: case OpGreaterZero:
    case OpGreaterEqualZero: case OpEqualZero: case OpNotEqualZero: {
        if (!DirectTarget(c, inst.operandA, t.a, ka, 0)) return HStep;
        static constexpr Handler kFirst[] = {HLtzI, HLezI, HGtzI, HGezI, HEqzI, HNezI};
        return static_cast<Handler>(kFirst[inst.opcode - OpLessZero] + ka);
    }
    case OpJump:
        if (ConstantTarget(c, inst.operandA, t.jump)) return HJmp;
        return DirectOperand(c, inst.operandA, immA, t.a, ka, 0) ? HJmpV : HStep;
    case OpJumpZero: case OpJumpNotZero: {
        if (!DirectOperand(c, inst.operandA, immA, t.a, ka, 0)) return HStep;
        const bool zero = inst.opcode == OpJumpZero;
        if (ConstantTarget(c, inst.operandB, t.jump))
            return static_cast<Handler>((zero ? HJzI : HJnzI) + ka);
        // The target's value, read when the jump is taken.
        if (!DirectOperand(c, inst.operandB, immB, t.b, kb, 1)) return HStep;
        return static_cast<Handler>((zero ? HJzIV : HJnzIV) + ka);
    }
    default:
        return HNop;  // headers and the opcodes without a name do nothing
    }
}

// The moves of a task's round and of its records -- a register loaded from
// a cell by index, a cell by index stored from a register or an immediate,
// and a jump to the slot a cell by index holds -- run in one handler that
// finds the cell itself: operand A's or B's value is then the index
// register, not the cell. HIndirect for every other slot (LIndirect runs
// those).
Handler CellHandler(DecodeContext& c, Handler h, Threaded& t, const IndirectSlot& ind) {
    const bool a = ind.index[0] >= 0, b = ind.index[1] >= 0;
    if (a == b) return HIndirect;
    const int which = a ? 0 : 1;
    const bool intCell = ind.base[which] == c.tables.intMemory;
    Handler cell = HIndirect;
    if (h == HMovII) cell = a ? HStoreCellII : HLoadCellII;
    if (h == HMovRR) cell = a ? HStoreCellRR : HLoadCellRR;
    if (h == HJmpV && intCell) cell = HJmpCell;
    if (cell != HIndirect) (a ? t.a : t.b) = &c.tables.intRegisters[ind.index[which]];
    return cell;
}

// A slot with an indirect operand runs LIndirect first, which finds the
// cells and goes on to the handler decoded here.
Handler DecodeSlot(DecodeContext& c, const ScriptProgram& program, ScriptValue* immediates,
                   IndirectSlot* indirect, int32_t slot) {
    Threaded& t = c.code[slot];
    IndirectSlot& ind = indirect[slot];
    ind.index[0] = ind.index[1] = -1;
    c.indirect = &ind;
    const Handler h = DecodeOne(c, program.instructionTable[slot], t, &immediates[2 * slot],
                                &immediates[2 * slot + 1]);
    if (h == HStep || (ind.index[0] < 0 && ind.index[1] < 0)) return h;
    const Handler cell = CellHandler(c, h, t, ind);
    if (cell != HIndirect) return cell;
    ind.handler = reinterpret_cast<const void*>(static_cast<intptr_t>(h));  // a label after Decode
    return HIndirect;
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

// A task scheduler's step to the next task: "inc X", "mov T, im[X]",
// "jz T, DONE", "jmp im[T]" -- on to the next entry of the task list, and
// to the end of the round at a 0, else to the slot the task's record holds.
// Run by one handler from the first slot; the others keep their own.
bool NextTask(const Handler* h, const Threaded* t) {
    return h[0] == HIncI && h[1] == HLoadCellII && t[1].b == t[0].a && h[2] == HJzI &&
           t[2].a == t[1].a && h[3] == HJmpCell && t[3].a == t[1].a;
}

}  // namespace

// The arrays are left as allocated (no page is touched before a decode
// writes it), so a small program costs only the slots it loaded.
ThreadedCode::ThreadedCode()
    : code_(new Threaded[kInstructionSlots + 1]),
      immediates_(static_cast<ScriptValue*>(::operator new[](2 * kInstructionSlots * sizeof(ScriptValue)))),
      indirect_(new IndirectSlot[kInstructionSlots]) {}

ThreadedCode::~ThreadedCode() { ::operator delete[](immediates_); }

// Slots 0 .. instructionTop are decoded, and the first slot after them marks
// the empty rest of the table (LBeyond); nothing after it is written.
void ThreadedCode::Decode(ScriptMachine& m, const void* const* labels) {
    Threaded* const code = code_.get();
    const int32_t end = m.program.instructionTop + 1;
    decodedEnd_ = end;
    DecodeContext c{m.tables, code, nullptr, end, true, true};
    for (const ScriptValue& v : m.tables.intMemory) c.intMemoryUniform &= v.isReal == 0;
    for (const ScriptValue& v : m.tables.realMemory) c.realMemoryUniform &= v.isReal == 1;
    const MemoryExtension& ints = m.tables.intExtension;
    const MemoryExtension& reals = m.tables.realExtension;
    for (int32_t i = 0; i < ints.size - kMemoryCells; i++)
        c.intMemoryUniform &= ints.cells[i].isReal == 0;
    for (int32_t i = 0; i < reals.size - kMemoryCells; i++)
        c.realMemoryUniform &= reals.cells[i].isReal == 1;
    std::unique_ptr<Handler[]> handlers(new Handler[end]);
    for (int32_t slot = 0; slot < end; slot++) {
        code[slot] = Threaded{};
        handlers[slot] = DecodeSlot(c, m.program, immediates_, indirect_.get(), slot);
    }
    for (int32_t slot = 0; slot + 3 < end; slot++)
        if (NextTask(&handlers[slot], &code[slot])) handlers[slot] = HNextTask;
    for (int32_t slot = 0; slot + 1 < end; slot++) {
        if (handlers[slot] == HNextTask) continue;
        const Handler fused = Fuse(handlers[slot], code[slot], handlers[slot + 1], code[slot + 1]);
        if (fused == handlers[slot]) continue;
        handlers[slot] = fused;
        code[slot].jump = code[slot + 1].jump;  // the pair's target
    }
    for (int32_t slot = 0; slot < end; slot++) {
        code[slot].handler = labels[handlers[slot]];
        if (handlers[slot] == HIndirect)
            indirect_[slot].handler = labels[reinterpret_cast<intptr_t>(indirect_[slot].handler)];
    }
    code[end] = Threaded{};
    code[end].handler = labels[end < kInstructionSlots ? HBeyond : HTableEnd];
}

namespace {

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

void SetFrameTime(ScriptTables& t) {
    Assign(t.realRegisters[kFrameTimeRegister], ScriptValue::Real(kFrameTime));
}

}  // namespace

int32_t ThreadedCode::Run(ScriptMachine& m, int32_t slot) {
    static const void* const labels[] = {
#define SCRIPT_HANDLER_LABEL(name) &&L##name,
        SCRIPT_HANDLERS(SCRIPT_HANDLER_LABEL)
#undef SCRIPT_HANDLER_LABEL
    };
    if (decodedGeneration_ != m.ProgramGeneration()) {
        Decode(m, labels);
        decodedGeneration_ = m.ProgramGeneration();
    }
    Threaded* const code = code_.get();
    const IndirectSlot* const indirect = indirect_.get();
    const int32_t end = decodedEnd_;
    ScriptTables& tables = m.tables;
    ArgumentQueue& queue = tables.argumentQueue;

    // Counting without a count in every handler: a run is a chain of
    // straight runs of slots joined by taken jumps, and the instructions of a
    // straight run are counted when it ends (at the next taken jump or at
    // the end). A straight run holds at most kInstructionSlots instructions,
    // so the limit can only be passed in a run that starts within that many
    // of it (and every run does when the limit is that small); such a run
    // gets a trap: the slot that would be the (limit + 1)th instruction has
    // its handler swapped for LTrap until the straight run ends. A run with
    // a time bound is trapped the same way at each of its clock checkpoints
    // (every kClockInstructions): the clock is read there, the run goes on
    // from the trapped slot, and the next checkpoint is armed.
    const int64_t limit = m.instructionLimit;
    int64_t checkpoint = m.TimeBounded() ? std::min(limit, kClockInstructions) : limit;
    int64_t nearLimit = checkpoint - kInstructionSlots;
    Threaded* d = &code[slot];
    Threaded* segment = d;         // where the current straight run began
    int64_t before = 0;            // instructions executed before it
    Threaded* trap = nullptr;      // the trapped slot, while there is one
    const void* trapped = nullptr;  // its own handler
    if (d->handler != labels[HEnd]) SetFrameTime(tables);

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
        if (__builtin_expect(before > nearLimit, 0)) goto LNearLimit;  \
        goto* d->handler;                                              \
    } while (0)
// A taken jump to a slot number already checked to lie in the table.
#define TRANSFER_SLOT(t)                                \
    do {                                                \
        if ((t) > end) {                                \
            before += (d - segment) + 1;                \
            segment = d = &code[t];                     \
            goto LBeyond;                               \
        }                                               \
        TRANSFER(&code[t]);                             \
    } while (0)
#define A (d->a)
#define B (d->b)

    // An error leaves the loop by an exception; the trap goes with it.
    // clang-format off
    try {
    if (nearLimit < 0) goto LNearLimit;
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
    // `left` slots further would be the first beyond the checkpoint.
    const int64_t left = checkpoint - before;
    if (left < end - (d - code) && d[left].handler != labels[HEnd]) {
        trap = d + left;
        trapped = trap->handler;
        trap->handler = labels[HTrap];
    }
    goto* d->handler;
}

LBeyond: {
    // d and every slot after it up to the table's end are empty: each is one
    // instruction that does nothing.
    if (trap) trap->handler = trapped;
    trap = nullptr;
    const int64_t executed = before + (d - segment);
    const int64_t rest = kInstructionSlots - (d - code);
    if (executed + rest <= limit) return static_cast<int32_t>(executed + rest);
    d += limit - executed;
    goto LOverLimit;
}
LTrap:
    if (checkpoint < limit) {
        // A clock checkpoint: d would be instruction checkpoint + 1.
        m.runSlot = static_cast<int32_t>(d - code);
        before += d - segment;
        segment = d;
        m.CheckTime();
        checkpoint = std::min(limit, checkpoint + kClockInstructions);
        nearLimit = checkpoint - kInstructionSlots;
        goto LNearLimit;  // puts the slot's own handler back and runs it
    }
LOverLimit:
    m.runSlot = static_cast<int32_t>(d - code);
    RaiseInstructionLimit(limit, m.limitChosen);

LNop:
    NEXT();

LStep: {
    const int32_t nextSlot = m.ExecuteInstruction(static_cast<int32_t>(d - code));
    if (nextSlot > end) {
        SetFrameTime(tables);  // an empty slot comes next
        TRANSFER_SLOT(nextSlot);
    }
    Threaded* next = &code[nextSlot];
    if (next->handler != labels[HEnd] && next->handler != labels[HTableEnd]) SetFrameTime(tables);
    if (next != d + 1) TRANSFER(next);
    NEXT();
}

    // A's kind is the one it had when decoded (see the invariants).
#define PUSH(kind)                                                  \
    do {                                                            \
        if (queue.tail >= kArgumentQueueSize - 1) goto LStep;       \
        ScriptValue& item = queue.items[++queue.tail];              \
        CopyPayload(item, *A);                                      \
        item.isReal = kind;                                         \
        NEXT();                                                     \
    } while (0)
LPushI: PUSH(0);
LPushR: PUSH(1);
#undef PUSH
LHost:
    m.runSlot = static_cast<int32_t>(d - code);
    d->host(m);  // what CallHostFunction does, the function found at decoding
    if (queue.ArgumentsEmpty()) queue.ClearArguments();
    NEXT();
LClear:
    queue.ClearArguments();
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
LJmpV: {
    const int32_t t = A->intValue;
    if (t < 0 || t >= kInstructionSlots) goto LStep;  // the step's error
    TRANSFER_SLOT(t);
}
    // A jump whose target is a value: read only when it is taken.
#define JUMP_TO_VALUE_IF(condition)                                 \
    do {                                                            \
        if (condition) {                                            \
            const int32_t t = B->intValue;                          \
            if (t < 0 || t >= kInstructionSlots) goto LStep;        \
            TRANSFER_SLOT(t);                                       \
        }                                                           \
        NEXT();                                                     \
    } while (0)
LJzIV: JUMP_TO_VALUE_IF(A->intValue == 0);
LJzRV: JUMP_TO_VALUE_IF(RealEqualZero(A->realValue));
LJnzIV: JUMP_TO_VALUE_IF(A->intValue != 0);
LJnzRV: JUMP_TO_VALUE_IF(RealNotEqualZero(A->realValue));
#undef JUMP_TO_VALUE_IF

    // Memory cells by index register, found before the slot's own handler;
    // an index outside the memory is the step's error. Cells beyond 9999
    // (a program that reserved more memory) are in the extension, whose
    // size is read when the slot runs: a reservation made during this run
    // counts at once.
#define FIND_CELL(which, value)                                                               \
    do {                                                                                      \
        const uint32_t cell = static_cast<uint32_t>(tables.intRegisters[s.index[which]].intValue); \
        if (__builtin_expect(cell >= kMemoryCells, 0)) {                                      \
            const MemoryExtension& e = *s.extension[which];                                   \
            if (cell >= static_cast<uint32_t>(e.size)) goto LStep;                            \
            value = &e.cells[cell - kMemoryCells];                                            \
        } else {                                                                              \
            value = s.base[which] + cell;                                                     \
        }                                                                                     \
    } while (0)
LIndirect: {
    const IndirectSlot& s = indirect[d - code];
    if (s.index[0] >= 0) FIND_CELL(0, d->a);
    if (s.index[1] >= 0) FIND_CELL(1, d->b);
    goto* s.handler;
}
#undef FIND_CELL

    // The cell handlers (CellHandler): the index register's value picks the
    // cell, as FIND_CELL does.
#define CELL_AT(memory, extension, number, out)                                \
    do {                                                                       \
        const uint32_t cell = static_cast<uint32_t>(number);                   \
        if (cell < kMemoryCells) {                                             \
            out = tables.memory + cell;                                        \
        } else {                                                               \
            const MemoryExtension& e = tables.extension;                       \
            if (cell >= static_cast<uint32_t>(e.size)) goto LStep;             \
            out = &e.cells[cell - kMemoryCells];                               \
        }                                                                      \
    } while (0)
LLoadCellII: {
    ScriptValue* p;
    CELL_AT(intMemory, intExtension, B->intValue, p);
    CopyPayload(*A, *p);
    NEXT();
}
LLoadCellRR: {
    ScriptValue* p;
    CELL_AT(realMemory, realExtension, B->intValue, p);
    A->SetBits(p->Bits());
    NEXT();
}
LStoreCellII: {
    ScriptValue* p;
    CELL_AT(intMemory, intExtension, A->intValue, p);
    CopyPayload(*p, *B);
    NEXT();
}
LStoreCellRR: {
    ScriptValue* p;
    CELL_AT(realMemory, realExtension, A->intValue, p);
    p->SetBits(B->Bits());
    NEXT();
}
LJmpCell: {
    ScriptValue* p;
    CELL_AT(intMemory, intExtension, A->intValue, p);
    const int32_t t = p->intValue;
    if (t < 0 || t >= kInstructionSlots) goto LStep;  // the step's error
    TRANSFER_SLOT(t);
}
LNextTask: {
    // With a trap near the limit the four run one at a time.
    if (trap) goto LIncI;
    // d moves on with each instruction done, so that one the step must
    // run (an index outside the memory, a bad target) is the one it meets.
    ScriptValue* const x = A;
    x->intValue = WrapAdd(x->intValue, 1);
    ++d;  // the load's slot
    ScriptValue* p;
    CELL_AT(intMemory, intExtension, x->intValue, p);
    ScriptValue* const task = A;
    CopyPayload(*task, *p);
    ++d;  // the jz's slot
    if (task->intValue == 0) TRANSFER(d->jump);
    ++d;  // the jmp's slot
    CELL_AT(intMemory, intExtension, task->intValue, p);
    const int32_t t = p->intValue;
    if (t < 0 || t >= kInstructionSlots) goto LStep;
    TRANSFER_SLOT(t);
}
#undef CELL_AT

LSubJzII: SUB_AND_JUMP(==);
LSubJnzII: SUB_AND_JUMP(!=);
#undef SUB_AND_JUMP
    } catch (...) {
        if (trap) trap->handler = trapped;
        throw;
    }
    // clang-format on

#undef A
#undef B
#undef TRANSFER_SLOT
#undef TRANSFER
#undef NEXT
}
