// codegen.cpp: the code generator (see codegen.h).
//
// Layout. Every routine (init, update, each function and task) has a frame:
// its locals, its own values (a function's return slot and result) and its
// temporaries, in places taken from a pool -- integer registers i0..i79 and
// cells im0..im255, real registers f0..f79 and cells fm0..fm255 -- after
// the globals. Routines that can be running at the same time get disjoint
// places: init, update and the tasks start at the same place (they never
// run inside one another), and a function's frame lies beyond the frames of
// every routine that calls it (there is no recursion). Arrays, the task
// records and the bullet-handle table are memory from cell 256 on.
//
// Tasks. A task record holds the resume slot (field 0), the frame it waits
// for (field 1) and the task's locals (fields 2 ..; integers in im, reals in
// fm at the same index). A wait stores the locals in scope, the resume slot,
// and goes back to the scheduler at the end of update, which resumes every
// live task in spawn order; the task loads its locals again where it goes on.
#include "lang/codegen.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <map>
#include <set>

#include "lang/analyzer.h"
#include "lang/math_routines.h"
#include "lang/parser.h"
#include "lang/semantics.h"
#include "script/loader.h"

namespace lang {

namespace {

using K = Operand::K;

enum SymbolicValue {
    kSymRecordSize,
    kSymRecordLimit,
    kSymOrder,
    kSymRecordBase,
    kSymTable,
    kSymCap,
    kSymCapHighMask,  // -CAP: the bits of a slot too large for the table
    kSymCapMask,      // CAP - 1
    kSymCount,
};

constexpr int kMemoryCells = 10000;
constexpr int kDefaultMaxTasks = 256;

struct Val {
    Operand op;
    Type type = Type::Int;
    bool temp = false;
};

struct FrameInfo {
    Routine* routine = nullptr;
    int locals[2] = {0, 0};  // [integer, real]
    int own[2] = {0, 0};
    int temps[2] = {0, 0};  // the most in use at once
    std::set<int> callees;
    int offset[2] = {0, 0};
    bool isTask = false;
};

struct LiveValue {
    int slot;
    bool real;
};

struct Loop {
    int exit, next;
};

struct ColdBlock {
    int label;
    Pos pos;
    std::function<void()> emit;
};

Operand IReg(int n) { return Operand::IReg(n); }
Operand FReg(int n) { return Operand::FReg(n); }
Operand Imm(int32_t v) { return Operand::Int(v); }
Operand RImm(double v) { return Operand::Real(v); }
Operand Sym(int id) { return Operand::Symbolic(id); }

bool IsArithmetic(Op op) {
    return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod;
}
bool IsComparison(Op op) {
    return op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge || op == Op::Eq ||
           op == Op::Ne;
}
int32_t ArithmeticOpcode(Op op) {
    switch (op) {
    case Op::Add: return OpAdd;
    case Op::Sub: return OpSub;
    case Op::Mul: return OpMul;
    case Op::Div: return OpDiv;
    default: return OpMod;
    }
}
int32_t TestOpcode(Op op) {
    switch (op) {
    case Op::Lt: return OpLessZero;
    case Op::Le: return OpLessEqualZero;
    case Op::Gt: return OpGreaterZero;
    case Op::Ge: return OpGreaterEqualZero;
    case Op::Eq: return OpEqualZero;
    default: return OpNotEqualZero;
    }
}

bool IsMath(Builtin b) {
    return b == Builtin::Sin || b == Builtin::Cos || b == Builtin::Tan || b == Builtin::Atan2 ||
           b == Builtin::Sqrt;
}

bool ContainsUserCall(const Expr& e) {
    if (e.kind == ExprKind::Call && e.callee) return true;
    for (const auto& a : e.args)
        if (ContainsUserCall(*a)) return true;
    return false;
}
// A call that changes registers beyond the caller's frame: a user function or the mathematics.
bool ContainsCall(const Expr& e) {
    if (e.kind == ExprKind::Call && (e.callee || IsMath(FindBuiltin(e.name)))) return true;
    for (const auto& a : e.args)
        if (ContainsCall(*a)) return true;
    return false;
}

class Gen {
public:
    Gen(Program& p, const std::string& file, Emitter& out, std::vector<CompileMessage>& messages)
        : program_(p), file_(file), em_(out), messages_(messages) {}

    void Run() {
        // Every program has an init and an update; the file may leave them out.
        init_ = program_.init ? program_.init : Synthesize(Routine::Kind::Init, "init");
        update_ = program_.update ? program_.update : Synthesize(Routine::Kind::Update, "update");
        for (auto& r : program_.routines) AddFrame(r.get());
        for (auto& r : synthesized_) AddFrame(r.get());
        for (auto& r : program_.routines)
            if (r->kind == Routine::Kind::Task) hasTasks_ = true;
        LayOutArrays();
        schedKeep_ = em_.NewLabel();
        schedDrop_ = em_.NewLabel();
        for (auto& [r, id] : frameOf_) entry_[r] = em_.NewLabel();

        GenerateInit();
        GenerateUpdate();
        GenerateLibrary();
        if (failed_) return;
        LayOutTasksAndHandles();
        LayOutFrames();
        if (failed_) return;
        if (em_.size() > static_cast<size_t>(kMaxInstructions))
            Error(Pos{1, 1}, "the compiled pattern has " + std::to_string(em_.size()) +
                                 " instructions; the machine holds " +
                                 std::to_string(kMaxInstructions));
        em_.Resolve([this](const Operand& o) { return ResolveOperand(o); });
    }

private:
    // ---- bookkeeping ----
    void Error(Pos p, std::string text, std::string hint = "") {
        messages_.push_back(MakeMessage(file_, p, true, std::move(text), std::move(hint)));
        failed_ = true;
    }

    Routine* Synthesize(Routine::Kind kind, const char* name) {
        auto r = std::make_unique<Routine>();
        r->kind = kind;
        r->name = name;
        Routine* raw = r.get();
        synthesized_.push_back(std::move(r));
        return raw;
    }

    void AddFrame(Routine* r) {
        FrameInfo f;
        f.routine = r;
        f.locals[0] = r->intLocals;
        f.locals[1] = r->realLocals;
        f.isTask = r->kind == Routine::Kind::Task;
        if (r->kind == Routine::Kind::Function) {
            f.own[0] = 1 + (r->returns == Type::Int ? 1 : 0);
            f.own[1] = r->returns == Type::Real ? 1 : 0;
        }
        frameOf_[r] = static_cast<int>(frames_.size());
        frames_.push_back(f);
    }

    void E(int32_t op, Operand a = {}, Operand b = {}) { em_.Emit(op, a, b); }
    void Move(const Operand& dest, const Operand& src) {
        if (!(dest == src)) E(OpMove, dest, src);
    }
    void Jump(int label) { E(OpJump, Operand::Lbl(label)); }

    Operand Temp(Type t) {
        const int k = t == Type::Real ? 1 : 0;
        const int slot = tempTop_[k]++;
        FrameInfo& f = frames_[cur_];
        f.temps[k] = std::max(f.temps[k], tempTop_[k]);
        return Operand::Frame(cur_, 2, slot, k == 1);
    }
    Val TempVal(Type t) { return Val{Temp(t), t, true}; }
    void Free(const Val& v) {
        if (!v.temp) return;
        const int k = v.op.real ? 1 : 0;
        tempTop_[k]--;
        assert(v.op.slot == tempTop_[k]);
    }
    void FreeAll(std::vector<Val>& vals) {
        for (auto it = vals.rbegin(); it != vals.rend(); ++it) Free(*it);
        vals.clear();
    }

    Operand Home(const Symbol* s) const {
        if (s->kind == Symbol::Kind::Global) {
            if (s->slot < 0) return IReg(reg::kFrame);
            return Operand::Frame(-1, 0, s->slot, s->type == Type::Real);
        }
        return Operand::Frame(frameOf_.at(s->owner), 0, s->slot, s->type == Type::Real);
    }

    Operand RetSlot(Routine* f) const { return Operand::Frame(frameOf_.at(f), 1, 0, false); }
    Operand RetVal(Routine* f) const {
        return f->returns == Type::Real ? Operand::Frame(frameOf_.at(f), 1, 0, true)
                                        : Operand::Frame(frameOf_.at(f), 1, 1, false);
    }

    void AddCold(int label, Pos pos, std::function<void()> emit) {
        cold_.push_back(ColdBlock{label, pos, std::move(emit)});
    }
    // A fatal error at `pos` when the code jumps to the label returned: it
    // reads memory cell -1, which the machine refuses.
    int Trap(Pos pos) {
        const int label = em_.NewLabel();
        AddCold(label, pos, [this] {
            E(OpMove, IReg(reg::kAddress), Imm(-1));
            E(OpMove, IReg(reg::kAddress), Operand::IInd(reg::kAddress));
        });
        return label;
    }

    // ---- expressions ----
    bool Mentions(const Expr& e, const Operand& dest) const {
        if ((e.kind == ExprKind::Name) && e.symbol && e.symbol->kind != Symbol::Kind::Const &&
            Home(e.symbol) == dest)
            return true;
        for (const auto& a : e.args)
            if (Mentions(*a, dest)) return true;
        return false;
    }
    // Whether evaluating `e` straight into `dest` could read dest after writing it.
    bool Unsafe(const Expr& e, const Operand& dest) const {
        if (dest.k == K::Frame && dest.section == 2) return false;
        const bool shared = dest.k != K::Frame || dest.owner == -1;
        return Mentions(e, dest) || (shared && ContainsCall(e));
    }

    Operand Constant(const Expr& e) const {
        return e.type == Type::Real ? RImm(e.realValue) : Imm(static_cast<int32_t>(e.intValue));
    }

    // dest = e, converting to dest's kind.
    void Store(const Operand& dest, Expr& e) {
        const bool sameKind = (e.type == Type::Real) == dest.IsReal();
        if (sameKind && (e.kind == ExprKind::Binary && IsArithmetic(e.op) && !e.isConst)) {
            Eval(e, &dest);
            return;
        }
        if (sameKind && e.kind == ExprKind::Unary && e.op == Op::Neg && !e.isConst) {
            Eval(e, &dest);
            return;
        }
        if (sameKind && !Unsafe(e, dest)) {
            Eval(e, &dest);
            return;
        }
        Val v = Eval(e, nullptr);
        Move(dest, v.op);
        Free(v);
    }

    // A real operand for a host call that reads a real.
    Operand AsReal(const Val& v, std::vector<Val>& extras) {
        if (v.type == Type::Real) return v.op;
        if (v.op.k == K::IntImm) return RImm(static_cast<double>(v.op.i));
        Val t = TempVal(Type::Real);
        Move(t.op, v.op);
        extras.push_back(t);
        return t.op;
    }

    std::vector<Val> EvalList(std::vector<ExprPtr>& args) {
        std::vector<Val> vals;
        for (size_t i = 0; i < args.size(); i++) {
            bool laterCall = false;
            for (size_t j = i + 1; j < args.size(); j++)
                laterCall = laterCall || ContainsUserCall(*args[j]);
            Val v = Eval(*args[i], nullptr);
            if (laterCall && !v.temp && !v.op.IsImmediate() &&
                !(v.op.k == K::IntReg && v.op.i == reg::kFrame)) {
                Val t = TempVal(v.type);
                Move(t.op, v.op);
                v = t;
            }
            vals.push_back(v);
        }
        return vals;
    }

    Val Result(const Operand* dest, Type t) { return dest ? Val{*dest, t, false} : TempVal(t); }

    Val Eval(Expr& e, const Operand* dest) {
        const Pos saved = em_.CurrentPos();
        em_.SetPos(e.pos);
        Val v = EvalInner(e, dest);
        em_.SetPos(saved);
        return v;
    }

    Val EvalInner(Expr& e, const Operand* dest) {
        if (e.isConst) {
            const Operand c = Constant(e);
            if (dest) {
                Move(*dest, c);
                return Val{*dest, e.type, false};
            }
            return Val{c, e.type, false};
        }
        switch (e.kind) {
        case ExprKind::Name: {
            const Operand h = Home(e.symbol);
            if (dest) {
                Move(*dest, h);
                return Val{*dest, e.type, false};
            }
            return Val{h, e.type, false};
        }
        case ExprKind::Index: {
            Val target = dest ? Val{*dest, e.type, false} : Val{};
            const Operand element = ElementAddress(e, reg::kAddress);
            if (!dest) target = TempVal(e.type);
            Move(target.op, element);
            return target;
        }
        case ExprKind::Unary:
            if (e.op == Op::Neg) {
                Val target = Result(dest, e.type);
                Store(target.op, *e.args[0]);
                E(OpMul, target.op, e.type == Type::Real ? RImm(-1.0) : Imm(-1));
                return target;
            }
            return CondValue(e, dest);
        case ExprKind::Binary:
            if (IsArithmetic(e.op)) return Arithmetic(e, dest);
            return CondValue(e, dest);
        case ExprKind::Call: return Call(e, dest);
        default: return Val{};
        }
    }

    Val Arithmetic(Expr& e, const Operand* dest) {
        Expr& a = *e.args[0];
        Expr& b = *e.args[1];
        const bool direct = dest && !Unsafe(b, *dest);
        Val target = direct ? Val{*dest, e.type, false} : TempVal(e.type);
        Store(target.op, a);
        Val vb = Eval(b, nullptr);
        em_.SetPos(e.pos);
        E(ArithmeticOpcode(e.op), target.op, vb.op);
        Free(vb);
        if (dest && !direct) {
            Move(*dest, target.op);
            Free(target);
            return Val{*dest, e.type, false};
        }
        return target;
    }

    // d = a - b as a real (or as an integer for == and != of integers), scaled
    // so that the machine's tests see its exact sign.
    Val Difference(Expr& a, Expr& b, bool integer) {
        Val d = TempVal(integer ? Type::Int : Type::Real);
        Store(d.op, a);
        if (!IsZero(b)) {
            Val vb = Eval(b, nullptr);
            E(OpSub, d.op, vb.op);
            Free(vb);
        }
        if (!integer && (a.type == Type::Real || b.type == Type::Real)) {
            E(OpMul, d.op, RImm(math::kScale));
            E(OpMul, d.op, RImm(math::kScale));
        }
        return d;
    }

    static bool IsZero(const Expr& e) {
        return e.isConst && (e.type == Type::Real ? e.realValue == 0.0 : e.intValue == 0);
    }

    static bool IntegerEquality(const Expr& e) {
        return (e.op == Op::Eq || e.op == Op::Ne) && e.args[0]->type == Type::Int &&
               e.args[1]->type == Type::Int;
    }

    Val CondValue(Expr& e, const Operand* dest) {
        const bool direct = dest && !Unsafe(e, *dest);
        Val target = direct ? Val{*dest, Type::Int, false} : TempVal(Type::Int);
        if (e.kind == ExprKind::Binary && IsComparison(e.op)) {
            if (IntegerEquality(e)) {
                Store(target.op, *e.args[0]);
                if (!IsZero(*e.args[1])) {
                    Val vb = Eval(*e.args[1], nullptr);
                    E(OpSub, target.op, vb.op);
                    Free(vb);
                }
                E(e.op == Op::Eq ? OpEqualZero : OpNotEqualZero, target.op);
            } else {
                Val d = Difference(*e.args[0], *e.args[1], false);
                em_.SetPos(e.pos);
                E(TestOpcode(e.op), d.op);
                Move(target.op, d.op);
                Free(d);
            }
        } else if (e.kind == ExprKind::Unary && e.op == Op::Not) {
            Store(target.op, *e.args[0]);
            E(OpEqualZero, target.op);
        } else {
            const int end = em_.NewLabel();
            E(OpMove, target.op, Imm(0));
            CondJump(e, false, end);
            E(OpMove, target.op, Imm(1));
            em_.Bind(end);
        }
        if (dest && !direct) {
            Move(*dest, target.op);
            Free(target);
            return Val{*dest, Type::Int, false};
        }
        return target;
    }

    // Jumps to `label` when the condition is `when`.
    void CondJump(Expr& c, bool when, int label) {
        const Pos saved = em_.CurrentPos();
        em_.SetPos(c.pos);
        CondJumpInner(c, when, label);
        em_.SetPos(saved);
    }

    void CondJumpInner(Expr& c, bool when, int label) {
        if (c.isConst) {
            if ((c.intValue != 0) == when) Jump(label);
            return;
        }
        if (c.kind == ExprKind::Unary && c.op == Op::Not) {
            CondJump(*c.args[0], !when, label);
            return;
        }
        if (c.kind == ExprKind::Binary && (c.op == Op::And || c.op == Op::Or)) {
            const bool isAnd = c.op == Op::And;
            if (when == isAnd) {
                // and, jump when true / or, jump when false: both must hold.
                const int skip = em_.NewLabel();
                CondJump(*c.args[0], !when, skip);
                CondJump(*c.args[1], when, label);
                em_.Bind(skip);
            } else {
                CondJump(*c.args[0], when, label);
                CondJump(*c.args[1], when, label);
            }
            return;
        }
        if (c.kind == ExprKind::Binary && IsComparison(c.op)) {
            Expr& a = *c.args[0];
            Expr& b = *c.args[1];
            if (IntegerEquality(c)) {
                const bool jumpOnZero = (c.op == Op::Eq) == when;
                const int32_t jump = jumpOnZero ? OpJumpZero : OpJumpNotZero;
                if (b.isConst && b.intValue == 0) {
                    Val v = Eval(a, nullptr);
                    E(jump, v.op, Operand::Lbl(label));
                    Free(v);
                } else if (a.isConst && a.intValue == 0) {
                    Val v = Eval(b, nullptr);
                    E(jump, v.op, Operand::Lbl(label));
                    Free(v);
                } else {
                    Val d = Difference(a, b, true);
                    E(jump, d.op, Operand::Lbl(label));
                    Free(d);
                }
                return;
            }
            Val d = Difference(a, b, false);
            em_.SetPos(c.pos);
            TestJump(d.op, c.op, when, label);
            Free(d);
            return;
        }
        Val v = Eval(c, nullptr);
        E(when ? OpJumpNotZero : OpJumpZero, v.op, Operand::Lbl(label));
        Free(v);
    }

    // Jumps when (d op 0) is `when`; d is changed.
    void TestJump(const Operand& d, Op op, bool when, int label) {
        if (when && op == Op::Eq) {
            E(OpJumpZero, d, Operand::Lbl(label));
        } else if (when && op == Op::Ne) {
            E(OpJumpNotZero, d, Operand::Lbl(label));
        } else {
            E(TestOpcode(op), d);
            E(when ? OpJumpNotZero : OpJumpZero, d, Operand::Lbl(label));
        }
    }

    // Jumps when (a op b) is `when`, for operands already evaluated.
    void CompareJump(const Operand& a, const Operand& b, bool real, Op op, bool when, int label) {
        Val d = TempVal(Type::Real);
        Move(d.op, a);
        E(OpSub, d.op, b);
        if (real) {
            E(OpMul, d.op, RImm(math::kScale));
            E(OpMul, d.op, RImm(math::kScale));
        }
        TestJump(d.op, op, when, label);
        Free(d);
    }

    // The element e (an Index) as an indirect operand through register `address`.
    Operand ElementAddress(Expr& e, int address) {
        const Symbol* array = e.symbol;
        Expr& index = *e.args[0];
        const bool real = array->type == Type::Real;
        if (index.isConst) {
            const int32_t cell = array->base + static_cast<int32_t>(index.intValue);
            if (cell <= 255) {
                Operand direct;
                direct.k = real ? K::RealMem : K::IntMem;
                direct.i = cell;
                direct.real = real;
                return direct;
            }
            E(OpMove, IReg(address), Imm(cell));
        } else {
            Val v = Eval(index, nullptr);
            em_.SetPos(e.pos);
            if (!KnownInRange(index, array->size)) {
                E(OpMove, IReg(reg::kCheck), v.op);
                E(OpAdd, IReg(reg::kCheck), Imm(array->size));
                E(OpDiv, IReg(reg::kCheck), Imm(array->size));
                E(OpDec, IReg(reg::kCheck));
                E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(Trap(e.pos)));
            }
            // At cell 0, an index in a register is the address itself.
            const int r = KnownRegister(v.op);
            if (array->base == 0 && index.kind == ExprKind::Name && r >= 0) {
                Free(v);
                return real ? Operand::FInd(r) : Operand::IInd(r);
            }
            E(OpMove, IReg(address), v.op);
            if (array->base) E(OpAdd, IReg(address), Imm(array->base));
            Free(v);
        }
        return real ? Operand::FInd(address) : Operand::IInd(address);
    }

    // The integer register an operand is, when that is known before the
    // layout: a register, a global, or a local of a routine that runs at
    // the bottom of the frames (init, update, a task); else -1.
    int KnownRegister(const Operand& o) const {
        if (o.k == K::IntReg) return o.i;
        if (o.k != K::Frame || o.real || o.section != 0) return -1;
        int index = o.slot;
        if (o.owner >= 0) {
            if (frames_[o.owner].routine->kind == Routine::Kind::Function) return -1;
            index += program_.intGlobals;
        }
        return index < reg::kIntPool ? index : -1;
    }

    bool KnownInRange(const Expr& index, int size) const {
        if (index.kind != ExprKind::Name || !index.symbol) return false;
        const auto it = ranges_.find(index.symbol);
        return it != ranges_.end() && it->second.first >= 0 && it->second.second < size;
    }

    Val Call(Expr& e, const Operand* dest) {
        if (e.callee) return CallFunction(e, dest);
        const Builtin b = FindBuiltin(e.name);
        switch (b) {
        case Builtin::Sin:
        case Builtin::Cos:
        case Builtin::Tan:
        case Builtin::Sqrt: {
            Store(FReg(reg::kMathReal), *e.args[0]);
            return CallMath(b, dest);
        }
        case Builtin::Atan2: {
            std::vector<Val> vals = EvalList(e.args);
            Move(FReg(reg::kMathReal), vals[0].op);
            Move(FReg(reg::kMathReal + 1), vals[1].op);
            FreeAll(vals);
            return CallMath(b, dest);
        }
        case Builtin::Abs: {
            Val target = Result(dest, e.type);
            Store(target.op, *e.args[0]);
            const int skip = em_.NewLabel();
            if (e.type == Type::Int) {
                Move(IReg(reg::kCheck), target.op);
                E(OpLessZero, IReg(reg::kCheck));
                E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(skip));
                E(OpMul, target.op, Imm(-1));
            } else {
                Val d = TempVal(Type::Real);
                Move(d.op, target.op);
                E(OpMul, d.op, RImm(math::kScale));
                E(OpMul, d.op, RImm(math::kScale));
                E(OpLessZero, d.op);
                E(OpJumpZero, d.op, Operand::Lbl(skip));
                E(OpMul, target.op, RImm(-1.0));
                Free(d);
            }
            em_.Bind(skip);
            return target;
        }
        case Builtin::Floor: {
            if (e.args[0]->type == Type::Int) {
                Val target = Result(dest, Type::Int);
                Store(target.op, *e.args[0]);
                return target;
            }
            const bool direct = dest && !Unsafe(e, *dest);
            Val target = direct ? Val{*dest, Type::Int, false} : TempVal(Type::Int);
            Val v = Eval(*e.args[0], nullptr);
            Move(target.op, v.op);
            Val d = TempVal(Type::Real);
            Move(d.op, target.op);
            E(OpSub, d.op, v.op);
            E(OpMul, d.op, RImm(math::kScale));
            E(OpMul, d.op, RImm(math::kScale));
            E(OpGreaterZero, d.op);
            const int skip = em_.NewLabel();
            E(OpJumpZero, d.op, Operand::Lbl(skip));
            E(OpDec, target.op);
            em_.Bind(skip);
            Free(d);
            Free(v);
            return Finish(target, dest, direct);
        }
        case Builtin::Min:
        case Builtin::Max:
        case Builtin::Clamp:
        case Builtin::Lerp: {
            const bool direct = dest && !Unsafe(e, *dest);
            Val target = direct ? Val{*dest, e.type, false} : TempVal(e.type);
            std::vector<Val> vals = EvalList(e.args);
            const bool real = e.type == Type::Real;
            if (b == Builtin::Lerp) {
                Move(target.op, vals[1].op);
                E(OpSub, target.op, vals[0].op);
                E(OpMul, target.op, vals[2].op);
                E(OpAdd, target.op, vals[0].op);
            } else {
                Move(target.op, vals[0].op);
                auto limit = [&](const Operand& bound, Op op) {
                    // target = bound when (target op bound)
                    const int skip = em_.NewLabel();
                    CompareJump(target.op, bound, real, op, false, skip);
                    Move(target.op, bound);
                    em_.Bind(skip);
                };
                if (b == Builtin::Min) limit(vals[1].op, Op::Gt);
                if (b == Builtin::Max) limit(vals[1].op, Op::Lt);
                if (b == Builtin::Clamp) {
                    limit(vals[1].op, Op::Lt);
                    limit(vals[2].op, Op::Gt);
                }
            }
            FreeAll(vals);
            return Finish(target, dest, direct);
        }
        case Builtin::Int:
        case Builtin::Real: {
            Val target = Result(dest, e.type);
            Store(target.op, *e.args[0]);
            return target;
        }
        case Builtin::Rand:
        case Builtin::Randi: {
            std::vector<Val> vals = EvalList(e.args);
            std::vector<Val> extras;
            const bool real = b == Builtin::Rand;
            const Operand lo = real ? AsReal(vals[0], extras) : vals[0].op;
            const Operand hi = real ? AsReal(vals[1], extras) : vals[1].op;
            em_.SetPos(e.pos);
            E(OpPush, lo);
            E(OpPush, hi);
            em_.EmitName(OpCallHost, real ? "randr" : "randi");
            FreeAll(extras);
            FreeAll(vals);
            Val target = Result(dest, e.type);
            Move(target.op, real ? FReg(reg::kRandomResult) : IReg(reg::kHostResult));
            return target;
        }
        case Builtin::Fire: return Fire(e, dest);
        case Builtin::Sprite:
        case Builtin::MoveTo: {
            std::vector<Val> vals = EvalList(e.args);
            std::vector<Val> extras;
            Operand x, y;
            if (b == Builtin::MoveTo) {
                x = AsReal(vals[1], extras);
                y = AsReal(vals[2], extras);
            }
            em_.SetPos(e.pos);
            const int skip = HandleCheck(vals[0].op);
            if (b == Builtin::Sprite) {
                E(OpPush, vals[1].op);
                E(OpPush, Imm(3));
                E(OpPush, IReg(reg::kAddressB));
                em_.EmitName(OpCallHost, "SetBulletPropi");
            } else {
                E(OpPush, x);
                E(OpPush, Imm(1));
                E(OpPush, IReg(reg::kAddressB));
                em_.EmitName(OpCallHost, "SetBulletPropf");
                E(OpPush, y);
                E(OpPush, Imm(2));
                E(OpPush, IReg(reg::kAddressB));
                em_.EmitName(OpCallHost, "SetBulletPropf");
            }
            em_.Bind(skip);
            FreeAll(extras);
            FreeAll(vals);
            return Val{Operand{}, Type::Void, false};
        }
        case Builtin::None: break;
        }
        return Val{};
    }

    Val Finish(Val target, const Operand* dest, bool direct) {
        if (dest && !direct) {
            Move(*dest, target.op);
            Free(target);
            return Val{*dest, target.type, false};
        }
        return target;
    }

    Val CallMath(Builtin b, const Operand* dest) {
        mathUsed_.insert(b);
        if (!mathEntry_.count(b)) mathEntry_[b] = em_.NewLabel();
        const int back = em_.NewLabel();
        E(OpMove, IReg(reg::kMathReturn), Operand::Lbl(back));
        Jump(mathEntry_[b]);
        em_.Bind(back);
        Val target = Result(dest, Type::Real);
        Move(target.op, FReg(reg::kMathReal));
        return target;
    }

    Val CallFunction(Expr& e, const Operand* dest) {
        Routine* f = e.callee;
        frames_[cur_].callees.insert(frameOf_.at(f));
        bool anyCall = false;
        for (auto& a : e.args) anyCall = anyCall || ContainsCall(*a);
        if (anyCall) {
            std::vector<Val> vals = EvalList(e.args);
            for (size_t j = 0; j < vals.size(); j++) Move(Home(f->params[j].symbol), vals[j].op);
            FreeAll(vals);
        } else {
            for (size_t j = 0; j < e.args.size(); j++) Store(Home(f->params[j].symbol), *e.args[j]);
        }
        em_.SetPos(e.pos);
        const int back = em_.NewLabel();
        E(OpMove, RetSlot(f), Operand::Lbl(back));
        Jump(entry_.at(f));
        em_.Bind(back);
        if (f->returns == Type::Void) return Val{Operand{}, Type::Void, false};
        Val target = Result(dest, f->returns);
        Move(target.op, RetVal(f));
        return target;
    }

    // Checks a bullet handle: on to the label returned when it is stale;
    // otherwise its slot is in kAddressB.
    int HandleCheck(const Operand& handle) {
        const int skip = em_.NewLabel();
        E(OpMove, IReg(reg::kAddress), handle);
        E(OpAnd, IReg(reg::kAddress), Sym(kSymCapMask));
        E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
        E(OpAdd, IReg(reg::kAddress), Sym(kSymTable));
        E(OpMove, IReg(reg::kCheck), Operand::IInd(reg::kAddress));
        E(OpSub, IReg(reg::kCheck), handle);
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(skip));
        return skip;
    }

    Val Fire(Expr& e, const Operand* dest) {
        const bool discard = discard_;
        discard_ = false;  // not for the calls in the arguments
        std::vector<Val> vals = EvalList(e.args);
        discard_ = discard;
        std::vector<Val> extras;
        const Operand x = AsReal(vals[0], extras);
        const Operand y = AsReal(vals[1], extras);
        const Operand speed = AsReal(vals[2], extras);
        Operand angle;
        const Expr& a = *e.args[3];
        if (a.isConst) {
            angle = RImm(
                MachineAngle(a.type == Type::Real ? a.realValue : static_cast<double>(a.intValue)));
        } else {
            Operand t;
            if (vals[3].temp && vals[3].type == Type::Real) {
                t = vals[3].op;
            } else {
                Val tv = TempVal(Type::Real);
                Move(tv.op, vals[3].op);
                extras.push_back(tv);
                t = tv.op;
            }
            em_.SetPos(e.pos);
            E(OpMul, t, RImm(kRadiansPerDegree));
            E(OpAdd, t, RImm(kPi));
            angle = t;
        }
        em_.SetPos(e.pos);
        E(OpPush, angle);
        E(OpPush, speed);
        E(OpPush, y);
        E(OpPush, x);
        em_.EmitName(OpCallHost, "CreateBullet");
        if (vals.size() > 4) {
            E(OpPush, vals[4].op);
            E(OpPush, Imm(3));
            E(OpPush, IReg(reg::kHostResult));
            em_.EmitName(OpCallHost, "SetBulletPropi");
        }
        FreeAll(extras);
        FreeAll(vals);
        discard_ = false;
        if (discard && !program_.usesHandles) return Val{Operand{}, Type::Void, false};
        Val target =
            discard ? Val{IReg(reg::kNewRecord), Type::Int, false} : Result(dest, Type::Int);
        if (!program_.usesHandles) {
            Move(target.op, IReg(reg::kHostResult));
            return target;
        }
        // The handle: the slot's generation (kept in the table) in the high
        // bits, the slot in the low ones. A slot beyond the table gets 0.
        const int none = em_.NewLabel();
        const int done = em_.NewLabel();
        E(OpMove, IReg(reg::kCheck), IReg(reg::kHostResult));
        E(OpAnd, IReg(reg::kCheck), Sym(kSymCapHighMask));
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(none));
        E(OpMove, IReg(reg::kAddress), IReg(reg::kHostResult));
        E(OpAdd, IReg(reg::kAddress), Sym(kSymTable));
        E(OpMove, target.op, Operand::IInd(reg::kAddress));
        E(OpAdd, target.op, Sym(kSymCap));
        E(OpOr, target.op, IReg(reg::kHostResult));
        E(OpMove, Operand::IInd(reg::kAddress), target.op);
        em_.Bind(done);
        const Operand h = target.op;
        AddCold(none, e.pos, [this, h, done] {
            E(OpMove, h, Imm(0));
            Jump(done);
        });
        return target;
    }

    // ---- statements ----
    void GenBlock(Block& b) {
        const size_t live = live_.size();
        for (auto& s : b) GenStmt(*s);
        live_.resize(live);
    }

    bool InTask() const { return frames_[cur_].isTask; }

    // A loop's body at `top`; break goes to `exit`, continue to `next`,
    // which is bound after the body (unless it is `top` itself).
    void LoopBody(Block& body, int top, int exit, int next, Pos pos) {
        em_.Bind(top);
        loops_.push_back(Loop{exit, next});
        GenBlock(body);
        loops_.pop_back();
        if (next != top) em_.Bind(next);
        em_.SetPos(pos);
    }

    // A value a loop keeps over its body: in a task a hidden local (kept
    // over waits), elsewhere a temporary.
    Val Hidden(Type t) {
        if (!InTask()) return TempVal(t);
        const int k = t == Type::Real ? 1 : 0;
        const int slot = frames_[cur_].locals[k]++;
        live_.push_back(LiveValue{slot, k == 1});
        return Val{Operand::Frame(cur_, 0, slot, k == 1), t, false};
    }

    void GenStmt(Stmt& s) {
        em_.SetPos(s.pos);
        switch (s.kind) {
        case StmtKind::Let: {
            const Operand home = Home(s.symbol);
            if (s.exprs[0])
                Store(home, *s.exprs[0]);
            else
                Move(home, s.symbol->type == Type::Real ? RImm(0.0) : Imm(0));
            if (InTask()) live_.push_back(LiveValue{s.symbol->slot, s.symbol->type == Type::Real});
            return;
        }
        case StmtKind::Assign: GenAssign(s); return;
        case StmtKind::If: {
            const int end = em_.NewLabel();
            for (size_t i = 0; i < s.exprs.size(); i++) {
                const bool last = i + 1 == s.exprs.size();
                const int next = last && !s.hasElse ? end : em_.NewLabel();
                CondJump(*s.exprs[i], false, next);
                GenBlock(s.blocks[i]);
                if (!last || s.hasElse) Jump(end);
                if (next != end) em_.Bind(next);
            }
            if (s.hasElse) GenBlock(s.blocks.back());
            em_.Bind(end);
            return;
        }
        case StmtKind::While: {
            Expr& c = *s.exprs[0];
            if (c.isConst && c.intValue == 0) return;
            const int top = em_.NewLabel(), test = em_.NewLabel(), exit = em_.NewLabel();
            if (c.isConst) {
                LoopBody(s.blocks[0], top, exit, top, s.pos);
                Jump(top);
            } else {
                Jump(test);
                LoopBody(s.blocks[0], top, exit, test, s.pos);
                CondJump(c, true, top);
            }
            em_.Bind(exit);
            return;
        }
        case StmtKind::For: GenFor(s); return;
        case StmtKind::Repeat: GenRepeat(s); return;
        case StmtKind::Break: Jump(loops_.back().exit); return;
        case StmtKind::Continue: Jump(loops_.back().next); return;
        case StmtKind::Return: {
            Routine* r = frames_[cur_].routine;
            if (r->kind == Routine::Kind::Function) {
                if (!s.exprs.empty()) Store(RetVal(r), *s.exprs[0]);
                E(OpJump, RetSlot(r));
            } else if (r->kind == Routine::Kind::Task) {
                EndTask();
            } else {
                Jump(routineEnd_);
            }
            return;
        }
        case StmtKind::Wait: GenWait(s); return;
        case StmtKind::Spawn: {
            std::vector<Val> vals = EvalList(s.exprs);
            em_.SetPos(s.pos);
            Spawn(s.task, vals);
            FreeAll(vals);
            return;
        }
        case StmtKind::ExprStmt: {
            Expr& e = *s.exprs[0];
            discard_ =
                e.kind == ExprKind::Call && !e.callee && FindBuiltin(e.name) == Builtin::Fire;
            Val v = Eval(e, nullptr);
            discard_ = false;
            Free(v);
            return;
        }
        case StmtKind::Block: GenBlock(s.blocks[0]); return;
        }
    }

    void GenAssign(Stmt& s) {
        Expr& t = *s.target;
        Expr& v = *s.exprs[0];
        if (t.kind == ExprKind::Name) {
            const Operand home = Home(t.symbol);
            if (s.op == Op::None) {
                Store(home, v);
                return;
            }
            Val vv = Eval(v, nullptr);
            em_.SetPos(s.pos);
            E(ArithmeticOpcode(s.op), home, vv.op);
            Free(vv);
            return;
        }
        // An element: the value first, then the index (a call in the index
        // must not change the value already taken).
        Val vv = Eval(v, nullptr);
        if (ContainsUserCall(*t.args[0]) && !vv.temp && !vv.op.IsImmediate()) {
            Val copy = TempVal(vv.type);
            Move(copy.op, vv.op);
            vv = copy;
        }
        std::vector<Val> extras;
        Operand value = vv.op;
        if (t.type == Type::Real && vv.type == Type::Int && s.op == Op::None)
            value = AsReal(vv, extras);
        em_.SetPos(t.pos);
        const Operand element = ElementAddress(t, reg::kAddress);
        if (s.op == Op::None) {
            E(OpMove, element, value);
        } else {
            Val tmp = TempVal(t.type);
            Move(tmp.op, element);
            em_.SetPos(s.pos);
            E(ArithmeticOpcode(s.op), tmp.op, value);
            E(OpMove, element, tmp.op);
            Free(tmp);
        }
        FreeAll(extras);
        Free(vv);
    }

    void GenFor(Stmt& s) {
        const Type type = s.symbol->type;
        const bool real = type == Type::Real;
        const Operand home = Home(s.symbol);
        Expr& from = *s.exprs[0];
        Expr& to = *s.exprs[1];
        Store(home, from);
        if (InTask()) live_.push_back(LiveValue{s.symbol->slot, real});
        Val end;
        if (to.isConst) {
            end.op =
                real ? RImm(to.type == Type::Real ? to.realValue : static_cast<double>(to.intValue))
                     : Imm(static_cast<int32_t>(to.intValue));
        } else {
            end = Hidden(type);
            Store(end.op, to);
        }
        double stepValue = 1;
        Operand step = Imm(1);
        if (s.exprs.size() > 2) {
            const Expr& st = *s.exprs[2];
            stepValue = st.type == Type::Real ? st.realValue : static_cast<double>(st.intValue);
            step = real ? RImm(stepValue) : Imm(static_cast<int32_t>(st.intValue));
        }
        const bool up = stepValue > 0;
        const int top = em_.NewLabel(), next = em_.NewLabel(), exit = em_.NewLabel();
        if (!real && from.isConst && to.isConst) {
            const int64_t f = from.intValue, t = to.intValue;
            ranges_[s.symbol] =
                up ? std::pair<int64_t, int64_t>{f, t - 1} : std::pair<int64_t, int64_t>{t + 1, f};
        }
        if (!real && (stepValue == 1 || stepValue == -1) && from.isConst && to.isConst) {
            // A known number of rounds: count them down beside the variable.
            const int64_t rounds = up ? to.intValue - from.intValue : from.intValue - to.intValue;
            if (rounds > 0) {
                Val count = Hidden(Type::Int);
                E(OpMove, count.op, Imm(static_cast<int32_t>(rounds)));
                LoopBody(s.blocks[0], top, exit, next, s.pos);
                E(up ? OpInc : OpDec, home);
                E(OpDec, count.op);
                E(OpJumpNotZero, count.op, Operand::Lbl(top));
                Free(count);
            }
        } else if (!real && (stepValue == 1 || stepValue == -1)) {
            CompareJump(home, end.op, false, up ? Op::Ge : Op::Le, true, exit);
            LoopBody(s.blocks[0], top, exit, next, s.pos);
            E(up ? OpInc : OpDec, home);
            Val d = TempVal(Type::Int);
            Move(d.op, home);
            E(OpSub, d.op, end.op);
            E(OpJumpNotZero, d.op, Operand::Lbl(top));
            Free(d);
        } else {
            const int test = em_.NewLabel();
            Jump(test);
            LoopBody(s.blocks[0], top, exit, next, s.pos);
            E(OpAdd, home, step);
            em_.Bind(test);
            CompareJump(home, end.op, real, up ? Op::Lt : Op::Gt, true, top);
        }
        em_.Bind(exit);
        ranges_.erase(s.symbol);
        Free(end);
    }

    void GenRepeat(Stmt& s) {
        Expr& count = *s.exprs[0];
        if (count.isConst && count.intValue <= 0) return;
        const int top = em_.NewLabel(), next = em_.NewLabel(), exit = em_.NewLabel();
        const size_t live = live_.size();
        Val c = Hidden(Type::Int);
        Store(c.op, count);
        if (!count.isConst) CompareJump(c.op, Imm(0), false, Op::Le, true, exit);
        LoopBody(s.blocks[0], top, exit, next, s.pos);
        E(OpDec, c.op);
        E(OpJumpNotZero, c.op, Operand::Lbl(top));
        em_.Bind(exit);
        Free(c);
        live_.resize(live);
    }

    // Stores (or loads) the live locals of the running task in its record.
    void TransferLive(bool save) {
        std::vector<LiveValue> values = live_;
        std::sort(values.begin(), values.end(), [](const LiveValue& a, const LiveValue& b) {
            return a.slot != b.slot ? a.slot < b.slot : a.real < b.real;
        });
        int at = -1;
        for (const LiveValue& v : values) {
            const int field = 2 + v.slot;
            if (at < 0) {
                E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
                E(OpAdd, IReg(reg::kAddress), Imm(field));
            } else if (field == at + 1) {
                E(OpInc, IReg(reg::kAddress));
            } else if (field != at) {
                E(OpAdd, IReg(reg::kAddress), Imm(field - at));
            }
            at = field;
            const Operand cell =
                v.real ? Operand::FInd(reg::kAddress) : Operand::IInd(reg::kAddress);
            const Operand home = Operand::Frame(cur_, 0, v.slot, v.real);
            if (save)
                E(OpMove, cell, home);
            else
                E(OpMove, home, cell);
        }
    }

    void GenWait(Stmt& s) {
        bool counted = false;
        if (!s.exprs.empty()) {
            Expr& n = *s.exprs[0];
            counted = !(n.isConst && n.intValue <= 1);
            if (counted) {
                Val v = Eval(n, nullptr);
                em_.SetPos(s.pos);
                E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
                E(OpInc, IReg(reg::kAddress));
                E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kFrame));
                E(OpAdd, Operand::IInd(reg::kAddress), v.op);
                Free(v);
            }
        }
        em_.SetPos(s.pos);
        TransferLive(true);
        const int resume = em_.NewLabel();
        E(OpMove, Operand::IInd(reg::kTask), Operand::Lbl(resume));
        Jump(schedKeep_);
        em_.Bind(resume);
        if (counted) {
            E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
            E(OpInc, IReg(reg::kAddress));
            E(OpMove, IReg(reg::kCheck), Operand::IInd(reg::kAddress));
            E(OpSub, IReg(reg::kCheck), IReg(reg::kFrame));
            E(OpGreaterZero, IReg(reg::kCheck));
            E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(schedKeep_));
        }
        TransferLive(false);
    }

    void EndTask() {
        E(OpMove, Operand::IInd(reg::kTask), IReg(reg::kFreeRecord));
        E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kTask));
        Jump(schedDrop_);
    }

    void Spawn(Routine* task, const std::vector<Val>& args) {
        const Pos pos = em_.CurrentPos();
        const int fresh = em_.NewLabel();
        const int got = em_.NewLabel();
        E(OpMove, IReg(reg::kNewRecord), IReg(reg::kFreeRecord));
        E(OpJumpZero, IReg(reg::kNewRecord), Operand::Lbl(fresh));
        E(OpMove, IReg(reg::kFreeRecord), Operand::IInd(reg::kNewRecord));
        em_.Bind(got);
        AddCold(fresh, pos, [this, got, pos] {
            // A record never used yet, if there is one left.
            E(OpMove, IReg(reg::kNewRecord), IReg(reg::kNextRecord));
            E(OpAdd, IReg(reg::kNextRecord), Sym(kSymRecordSize));
            E(OpMove, IReg(reg::kCheck), IReg(reg::kNextRecord));
            E(OpSub, IReg(reg::kCheck), Sym(kSymRecordLimit));
            E(OpGreaterZero, IReg(reg::kCheck));
            E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(Trap(pos)));
            Jump(got);
        });
        for (size_t j = 0; j < args.size(); j++) {
            const Symbol* p = task->params[j].symbol;
            const bool real = p->type == Type::Real;
            E(OpMove, IReg(reg::kAddress), IReg(reg::kNewRecord));
            E(OpAdd, IReg(reg::kAddress), Imm(2 + p->slot));
            E(OpMove, real ? Operand::FInd(reg::kAddress) : Operand::IInd(reg::kAddress),
              args[j].op);
        }
        E(OpMove, Operand::IInd(reg::kNewRecord), Operand::Lbl(entry_.at(task)));
        E(OpMove, IReg(reg::kAddress), IReg(reg::kTaskCount));
        E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
        E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kNewRecord));
        E(OpInc, IReg(reg::kTaskCount));
    }

    // ---- routines ----
    void Begin(Routine* r) {
        cur_ = frameOf_.at(r);
        tempTop_[0] = tempTop_[1] = 0;
        live_.clear();
        loops_.clear();
    }

    void GenerateInit() {
        Routine* r = init_;
        Begin(r);
        em_.SetPos(Pos{});
        em_.EmitName(OpFunction, "init");
        routineEnd_ = em_.NewLabel();
        if (hasTasks_) E(OpMove, IReg(reg::kNextRecord), Sym(kSymRecordBase));
        if (program_.usesHandles) {
            E(OpMove, IReg(reg::kAddress), Sym(kSymTable));
            E(OpMove, Operand::IInd(reg::kAddress), Imm(-1));
        }
        for (Global& g : program_.globals) {
            Stmt& s = *g.decl;
            if (g.isConst || !s.symbol) continue;
            em_.SetPos(s.pos);
            if (s.symbol->kind == Symbol::Kind::Array) {
                const Symbol* a = s.symbol;
                if (!a->hasInit) continue;
                const bool real = a->type == Type::Real;
                const int loop = em_.NewLabel();
                E(OpMove, IReg(reg::kAddress), Imm(a->base));
                em_.Bind(loop);
                E(OpMove, real ? Operand::FInd(reg::kAddress) : Operand::IInd(reg::kAddress),
                  real ? RImm(a->realValue) : Imm(static_cast<int32_t>(a->intValue)));
                E(OpInc, IReg(reg::kAddress));
                E(OpMove, IReg(reg::kCheck), IReg(reg::kAddress));
                E(OpSub, IReg(reg::kCheck), Imm(a->base + a->size));
                E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(loop));
            } else if (s.exprs[0]) {
                Store(Home(s.symbol), *s.exprs[0]);
            }
        }
        if (program_.mainTask) {
            em_.SetPos(program_.mainTask->pos);
            Spawn(program_.mainTask, {});
        }
        GenBlock(r->body);
        em_.Bind(routineEnd_);
        em_.SetPos(Pos{});
        E(OpEndFunction);
    }

    void GenerateUpdate() {
        Routine* r = update_;
        Begin(r);
        em_.SetPos(Pos{});
        em_.EmitName(OpFunction, "update");
        routineEnd_ = em_.NewLabel();
        GenBlock(r->body);
        em_.Bind(routineEnd_);
        em_.SetPos(Pos{});
        if (hasTasks_) {
            const int loop = em_.NewLabel(), done = em_.NewLabel();
            E(OpMove, IReg(reg::kReadIndex), Imm(0));
            E(OpMove, IReg(reg::kWriteIndex), Imm(0));
            em_.Bind(loop);
            E(OpMove, IReg(reg::kCheck), IReg(reg::kReadIndex));
            E(OpSub, IReg(reg::kCheck), IReg(reg::kTaskCount));
            E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(done));
            E(OpMove, IReg(reg::kAddress), IReg(reg::kReadIndex));
            E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
            E(OpMove, IReg(reg::kTask), Operand::IInd(reg::kAddress));
            E(OpJump, Operand::IInd(reg::kTask));
            em_.Bind(schedKeep_);
            E(OpMove, IReg(reg::kAddress), IReg(reg::kWriteIndex));
            E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
            E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kTask));
            E(OpInc, IReg(reg::kWriteIndex));
            em_.Bind(schedDrop_);
            E(OpInc, IReg(reg::kReadIndex));
            Jump(loop);
            em_.Bind(done);
            E(OpMove, IReg(reg::kTaskCount), IReg(reg::kWriteIndex));
        }
        E(OpInc, IReg(reg::kFrame));
        E(OpEndFunction);
    }

    void GenerateLibrary() {
        bool any = false;
        for (auto& r : program_.routines)
            any = any || r->kind == Routine::Kind::Function || r->kind == Routine::Kind::Task;
        if (!any && mathUsed_.empty() && cold_.empty()) return;
        em_.SetPos(Pos{});
        em_.EmitName(OpFunction, "lib");
        for (auto& r : program_.routines) {
            if (r->kind == Routine::Kind::Function) {
                Begin(r.get());
                em_.SetPos(r->pos);
                em_.Bind(entry_.at(r.get()));
                GenBlock(r->body);
                em_.SetPos(r->pos);
                if (r->returns != Type::Void)
                    Move(RetVal(r.get()), r->returns == Type::Real ? RImm(0.0) : Imm(0));
                E(OpJump, RetSlot(r.get()));
            } else if (r->kind == Routine::Kind::Task) {
                Begin(r.get());
                em_.SetPos(r->pos);
                em_.Bind(entry_.at(r.get()));
                for (const Param& p : r->params)
                    live_.push_back(LiveValue{p.symbol->slot, p.symbol->type == Type::Real});
                TransferLive(false);
                GenBlock(r->body);
                em_.SetPos(r->pos);
                EndTask();
            }
        }
        // Functions may use mathematics the rest does not; emit after them.
        for (Builtin b :
             {Builtin::Sin, Builtin::Cos, Builtin::Tan, Builtin::Atan2, Builtin::Sqrt}) {
            if (!mathUsed_.count(b)) continue;
            em_.SetPos(Pos{});
            em_.Bind(mathEntry_[b]);
            if (b == Builtin::Sin || b == Builtin::Cos) EmitSinCos(b == Builtin::Cos ? 1 : 0);
            if (b == Builtin::Tan) EmitTan();
            if (b == Builtin::Atan2) EmitAtan2();
            if (b == Builtin::Sqrt) EmitSqrt();
        }
        for (size_t i = 0; i < cold_.size(); i++) {
            ColdBlock c = cold_[i];
            em_.SetPos(c.pos);
            em_.Bind(c.label);
            c.emit();
        }
        em_.SetPos(Pos{});
        E(OpEndFunction);
    }

    // ---- the mathematics (see math_routines.h) ----
    Operand F(int k) const { return FReg(reg::kMathReal + k); }

    // f80 = x degrees -> f82 = t radians in [-pi/4, pi/4], f83 = t^2, i89 = the quadrant count.
    void Reduce(int shift) {
        E(OpMove, F(1), F(0));
        E(OpDiv, F(1), RImm(360.0));
        E(OpMove, IReg(reg::kMathInt2), F(1));
        E(OpMove, F(1), IReg(reg::kMathInt2));
        E(OpMul, F(1), RImm(360.0));
        E(OpMove, F(2), F(0));
        E(OpSub, F(2), F(1));
        E(OpMove, F(1), F(2));
        E(OpDiv, F(1), RImm(90.0));
        E(OpAdd, F(1), RImm(4.5));
        E(OpMove, IReg(reg::kMathInt2), F(1));
        E(OpMove, F(1), IReg(reg::kMathInt2));
        E(OpSub, F(1), RImm(4.0));
        E(OpMul, F(1), RImm(90.0));
        E(OpSub, F(2), F(1));
        if (shift) E(OpAdd, IReg(reg::kMathInt2), Imm(shift));
        E(OpMul, F(2), RImm(kRadiansPerDegree));
        E(OpMove, F(3), F(2));
        E(OpMul, F(3), F(2));
    }
    void SinPoly(const Operand& p) {
        E(OpMove, p, RImm(math::kSin[7]));
        for (int k = 6; k >= 0; k--) {
            E(OpMul, p, F(3));
            E(OpAdd, p, RImm(math::kSin[k]));
        }
        E(OpMul, p, F(2));
    }
    void CosPoly(const Operand& p) {
        E(OpMove, p, RImm(math::kCos[8]));
        for (int k = 7; k >= 0; k--) {
            E(OpMul, p, F(3));
            E(OpAdd, p, RImm(math::kCos[k]));
        }
    }
    void EmitSinCos(int shift) {
        const int cosine = em_.NewLabel(), sign = em_.NewLabel(), done = em_.NewLabel();
        Reduce(shift);
        E(OpAnd, IReg(reg::kMathInt2), Imm(3));
        E(OpMove, IReg(reg::kMathInt1), IReg(reg::kMathInt2));
        E(OpAnd, IReg(reg::kMathInt1), Imm(1));
        E(OpJumpNotZero, IReg(reg::kMathInt1), Operand::Lbl(cosine));
        SinPoly(F(4));
        Jump(sign);
        em_.Bind(cosine);
        CosPoly(F(4));
        em_.Bind(sign);
        E(OpAnd, IReg(reg::kMathInt2), Imm(2));
        E(OpJumpZero, IReg(reg::kMathInt2), Operand::Lbl(done));
        E(OpMul, F(4), RImm(-1.0));
        em_.Bind(done);
        E(OpMove, F(0), F(4));
        E(OpJump, IReg(reg::kMathReturn));
    }
    void EmitTan() {
        const int odd = em_.NewLabel();
        Reduce(0);
        SinPoly(F(4));
        CosPoly(F(5));
        E(OpAnd, IReg(reg::kMathInt2), Imm(1));
        E(OpJumpNotZero, IReg(reg::kMathInt2), Operand::Lbl(odd));
        E(OpMove, F(0), F(4));
        E(OpDiv, F(0), F(5));
        E(OpJump, IReg(reg::kMathReturn));
        em_.Bind(odd);
        E(OpMove, F(0), F(5));
        E(OpDiv, F(0), F(4));
        E(OpMul, F(0), RImm(-1.0));
        E(OpJump, IReg(reg::kMathReturn));
    }
    void ExactSign(const Operand& scratch, const Operand& value) {
        E(OpMove, scratch, value);
        E(OpMul, scratch, RImm(math::kScale));
        E(OpMul, scratch, RImm(math::kScale));
    }
    void EmitAtan2() {
        const Operand xNeg = IReg(reg::kMathInt1), yNeg = IReg(reg::kMathInt2),
                      swap = IReg(reg::kMathInt3);
        const int l1 = em_.NewLabel(), l2 = em_.NewLabel(), l3 = em_.NewLabel(),
                  l4 = em_.NewLabel();
        const int zero = em_.NewLabel(), small = em_.NewLabel(), poly = em_.NewLabel();
        const int l5 = em_.NewLabel(), l6 = em_.NewLabel(), l7 = em_.NewLabel();
        ExactSign(F(2), F(1));
        E(OpLessZero, F(2));
        E(OpMove, xNeg, F(2));
        ExactSign(F(2), F(0));
        E(OpLessZero, F(2));
        E(OpMove, yNeg, F(2));
        E(OpMove, F(3), F(1));
        E(OpJumpZero, xNeg, Operand::Lbl(l1));
        E(OpMul, F(3), RImm(-1.0));
        em_.Bind(l1);
        E(OpMove, F(4), F(0));
        E(OpJumpZero, yNeg, Operand::Lbl(l2));
        E(OpMul, F(4), RImm(-1.0));
        em_.Bind(l2);
        E(OpMove, F(2), F(4));
        E(OpSub, F(2), F(3));
        E(OpMul, F(2), RImm(math::kScale));
        E(OpMul, F(2), RImm(math::kScale));
        E(OpGreaterZero, F(2));
        E(OpMove, swap, F(2));
        E(OpJumpZero, swap, Operand::Lbl(l3));
        E(OpMove, F(5), F(3));
        E(OpMove, F(6), F(4));
        Jump(l4);
        em_.Bind(l3);
        E(OpMove, F(5), F(4));
        E(OpMove, F(6), F(3));
        em_.Bind(l4);
        ExactSign(F(2), F(6));
        E(OpJumpZero, F(2), Operand::Lbl(zero));
        E(OpDiv, F(5), F(6));
        E(OpMove, F(2), F(5));
        E(OpSub, F(2), RImm(math::kTan15));
        E(OpGreaterZero, F(2));
        E(OpJumpZero, F(2), Operand::Lbl(small));
        E(OpMove, F(7), F(5));
        E(OpSub, F(7), RImm(math::kInvSqrt3));
        E(OpMove, F(8), F(5));
        E(OpMul, F(8), RImm(math::kInvSqrt3));
        E(OpAdd, F(8), RImm(1.0));
        E(OpDiv, F(7), F(8));
        E(OpMove, F(5), F(7));
        E(OpMove, F(9), RImm(30.0));
        Jump(poly);
        em_.Bind(small);
        E(OpMove, F(9), RImm(0.0));
        em_.Bind(poly);
        E(OpMove, F(6), F(5));
        E(OpMul, F(6), F(5));
        E(OpMove, F(7), RImm(math::kAtan[11]));
        for (int k = 10; k >= 0; k--) {
            E(OpMul, F(7), F(6));
            E(OpAdd, F(7), RImm(math::kAtan[k]));
        }
        E(OpMul, F(7), F(5));
        E(OpMul, F(7), RImm(math::kDegreesPerRadian));
        E(OpAdd, F(7), F(9));
        E(OpJumpZero, swap, Operand::Lbl(l5));
        E(OpMul, F(7), RImm(-1.0));
        E(OpAdd, F(7), RImm(90.0));
        em_.Bind(l5);
        E(OpJumpZero, xNeg, Operand::Lbl(l6));
        E(OpMul, F(7), RImm(-1.0));
        E(OpAdd, F(7), RImm(180.0));
        em_.Bind(l6);
        E(OpJumpZero, yNeg, Operand::Lbl(l7));
        E(OpMul, F(7), RImm(-1.0));
        em_.Bind(l7);
        E(OpMove, F(0), F(7));
        E(OpJump, IReg(reg::kMathReturn));
        em_.Bind(zero);
        E(OpMove, F(0), RImm(0.0));
        E(OpJump, IReg(reg::kMathReturn));
    }
    void EmitSqrt() {
        const int positive = em_.NewLabel(), done = em_.NewLabel(), big = em_.NewLabel(),
                  small = em_.NewLabel();
        const int range = em_.NewLabel(), down = em_.NewLabel(), newton = em_.NewLabel();
        ExactSign(F(1), F(0));
        E(OpGreaterZero, F(1));
        E(OpJumpNotZero, F(1), Operand::Lbl(positive));
        ExactSign(F(1), F(0));
        E(OpJumpZero, F(1), Operand::Lbl(done));
        E(OpMove, F(0), RImm(0.0));
        E(OpDiv, F(0), RImm(0.0));
        E(OpJump, IReg(reg::kMathReturn));
        em_.Bind(positive);
        E(OpMove, F(1), F(0));
        E(OpSub, F(1), RImm(math::kMaxReal));
        E(OpGreaterZero, F(1));
        E(OpJumpNotZero, F(1), Operand::Lbl(done));
        E(OpMove, F(2), F(0));
        E(OpMove, F(3), RImm(1.0));
        em_.Bind(big);
        E(OpMove, F(1), F(2));
        E(OpSub, F(1), RImm(math::kTwo64));
        E(OpGreaterEqualZero, F(1));
        E(OpJumpZero, F(1), Operand::Lbl(small));
        E(OpMul, F(2), RImm(math::kTwoMinus64));
        E(OpMul, F(3), RImm(math::kTwo32));
        Jump(big);
        em_.Bind(small);
        E(OpMove, F(1), F(2));
        E(OpMul, F(1), RImm(math::kTwo64));
        E(OpSub, F(1), RImm(1.0));
        E(OpLessZero, F(1));
        E(OpJumpZero, F(1), Operand::Lbl(range));
        E(OpMul, F(2), RImm(math::kTwo64));
        E(OpMul, F(3), RImm(math::kTwoMinus32));
        Jump(small);
        em_.Bind(range);
        E(OpMove, F(1), F(2));
        E(OpSub, F(1), RImm(1.0));
        E(OpLessZero, F(1));
        E(OpJumpNotZero, F(1), Operand::Lbl(down));
        for (int e : {32, 16, 8, 4, 2}) {
            const int next = em_.NewLabel();
            E(OpMove, F(1), F(2));
            E(OpSub, F(1), RImm(std::ldexp(1.0, e)));
            E(OpGreaterEqualZero, F(1));
            E(OpJumpZero, F(1), Operand::Lbl(next));
            E(OpMul, F(2), RImm(std::ldexp(1.0, -e)));
            E(OpMul, F(3), RImm(std::ldexp(1.0, e / 2)));
            em_.Bind(next);
        }
        Jump(newton);
        em_.Bind(down);
        for (int e : {32, 16, 8, 4, 2}) {
            const int next = em_.NewLabel();
            E(OpMove, F(1), F(2));
            E(OpMul, F(1), RImm(std::ldexp(1.0, e)));
            E(OpSub, F(1), RImm(1.0));
            E(OpLessZero, F(1));
            E(OpJumpZero, F(1), Operand::Lbl(next));
            E(OpMul, F(2), RImm(std::ldexp(1.0, e)));
            E(OpMul, F(3), RImm(std::ldexp(1.0, -e / 2)));
            em_.Bind(next);
        }
        E(OpMove, F(1), F(2));
        E(OpSub, F(1), RImm(1.0));
        E(OpLessZero, F(1));
        E(OpJumpZero, F(1), Operand::Lbl(newton));
        E(OpMul, F(2), RImm(4.0));
        E(OpMul, F(3), RImm(0.5));
        em_.Bind(newton);
        E(OpMove, F(4), F(2));
        E(OpAdd, F(4), RImm(2.0));
        E(OpMul, F(4), RImm(math::kThird));
        for (int i = 0; i < 4; i++) {
            E(OpMove, F(5), F(2));
            E(OpDiv, F(5), F(4));
            E(OpAdd, F(4), F(5));
            E(OpMul, F(4), RImm(0.5));
        }
        E(OpMul, F(4), F(3));
        E(OpMove, F(0), F(4));
        em_.Bind(done);
        E(OpJump, IReg(reg::kMathReturn));
    }

    // ---- layout ----
    void LayOutArrays() {
        for (Global& g : program_.globals) {
            Stmt& s = *g.decl;
            if (g.isConst || !s.symbol || s.symbol->kind != Symbol::Kind::Array) continue;
            Symbol* a = s.symbol;
            const int k = a->type == Type::Real ? 1 : 0;
            int& top = k ? realTop_ : intTop_;
            if (directStart_[k] == 0) {
                // The first array of each kind starts at cell 0, so that an
                // element indexed by a register is one operand (fm[i4]);
                // the frames' direct cells begin after it.
                a->base = 0;
                directStart_[k] = std::min(a->size, reg::kDirectCells);
                top = std::max(top, a->size);
            } else {
                a->base = top;
                top += a->size;
            }
            uses_.push_back(MemoryUse{"the array `" + a->name + "`",
                                      a->type == Type::Int ? a->size : 0,
                                      a->type == Type::Real ? a->size : 0});
        }
    }

    void LayOutTasksAndHandles() {
        if (hasTasks_) {
            int recordSize = 2;
            for (const FrameInfo& f : frames_)
                if (f.isTask) recordSize = std::max({recordSize, 2 + f.locals[0], 2 + f.locals[1]});
            const int maxTasks = program_.maxTasks ? program_.maxTasks : kDefaultMaxTasks;
            sym_[kSymOrder] = intTop_;
            intTop_ += maxTasks;
            const int base = std::max(intTop_, realTop_);
            sym_[kSymRecordBase] = base;
            sym_[kSymRecordSize] = recordSize;
            const int64_t limit = base + int64_t{maxTasks} * recordSize;
            sym_[kSymRecordLimit] = static_cast<int32_t>(std::min<int64_t>(limit, 1 << 30));
            uses_.push_back(
                MemoryUse{"the tasks (" + std::to_string(maxTasks) + " records of " +
                              std::to_string(recordSize) + " cells, MAX_TASKS)",
                          static_cast<int>(std::min<int64_t>(limit - sym_[kSymOrder], 1 << 30)),
                          static_cast<int>(std::min<int64_t>(limit - base, 1 << 30))});
            intTop_ = realTop_ = static_cast<int>(std::min<int64_t>(limit, 1 << 30));
        }
        if (program_.usesHandles) {
            int cap = 8192;
            while (cap > 64 && cap > kMemoryCells - intTop_) cap /= 2;
            sym_[kSymCap] = cap;
            sym_[kSymCapHighMask] = -cap;
            sym_[kSymCapMask] = cap - 1;
            sym_[kSymTable] = kMemoryCells - cap;
            uses_.push_back(
                MemoryUse{"the bullet handles (" + std::to_string(cap) + " slots)", cap, 0});
            intTop_ += cap;
        }
        if (intTop_ > kMemoryCells || realTop_ > kMemoryCells) {
            std::string list;
            for (const MemoryUse& u : uses_) {
                if (!list.empty()) list += ", ";
                list += u.what + ": " + std::to_string(u.intCells) + " integer and " +
                        std::to_string(u.realCells) + " real cells";
            }
            Error(
                Pos{1, 1},
                "the pattern needs more memory than the machine has (10000 cells of each kind): " +
                    list,
                hasTasks_ ? "make the arrays smaller or set a smaller `const MAX_TASKS`"
                          : "make the arrays smaller");
        }
    }

    void LayOutFrames() {
        // Longest path from the roots: a function lies beyond every caller.
        bool changed = true;
        // Each round carries the offsets one call further; a call graph without
        // recursion settles within one round per routine (a chain of them).
        for (size_t round = 0; changed && round <= frames_.size(); round++) {
            changed = false;
            for (size_t i = 0; i < frames_.size(); i++) {
                const FrameInfo& f = frames_[i];
                for (int k = 0; k < 2; k++) {
                    const int end = f.offset[k] + f.locals[k] + f.own[k] + f.temps[k];
                    for (int c : f.callees) {
                        if (frames_[c].offset[k] < end) {
                            frames_[c].offset[k] = end;
                            changed = true;
                        }
                    }
                }
            }
        }
        const int globals[2] = {program_.intGlobals, program_.realGlobals};
        const int capacity[2] = {reg::kIntPool + reg::kDirectCells - directStart_[0],
                                 reg::kRealPool + reg::kDirectCells - directStart_[1]};
        for (int k = 0; k < 2; k++) {
            if (globals[k] > capacity[k]) {
                Error(Pos{1, 1}, std::string("the program has ") + std::to_string(globals[k]) +
                                     (k ? " real" : " integer") +
                                     " global variables; the machine has places for " +
                                     std::to_string(capacity[k]));
                continue;
            }
            for (const FrameInfo& f : frames_) {
                const int end = globals[k] + f.offset[k] + f.locals[k] + f.own[k] + f.temps[k];
                if (end > capacity[k]) {
                    const Routine* r = f.routine;
                    Error(r->pos.line ? r->pos : Pos{1, 1},
                          "`" + r->name + "` needs more " + (k ? "real" : "integer") +
                              " places than the machine has: " + std::to_string(end) + " (its " +
                              std::to_string(f.locals[k]) + " variables, " +
                              std::to_string(f.temps[k]) + " for the values of its expressions" +
                              (f.own[k] ? " and " + std::to_string(f.own[k]) + " for its return"
                                        : std::string()) +
                              ", after the " + std::to_string(globals[k]) + " globals and " +
                              std::to_string(f.offset[k]) +
                              " places of the routines that call it), against " +
                              std::to_string(capacity[k]) +
                              (k ? " (f0..f79, fm" : " (i0..i79, im") +
                              std::to_string(directStart_[k]) + (k ? "..fm255)" : "..im255)"),
                          "use fewer variables, or split the work into smaller functions");
                }
            }
        }
    }

    Operand ResolveOperand(const Operand& o) {
        if (o.k == K::Sym) return Imm(sym_[o.i]);
        const int k = o.real ? 1 : 0;
        int index = o.slot;
        if (o.owner >= 0) {
            const FrameInfo& f = frames_[o.owner];
            index += (k ? program_.realGlobals : program_.intGlobals) + f.offset[k];
            if (o.section >= 1) index += f.locals[k];
            if (o.section >= 2) index += f.own[k];
        }
        const int pool = k ? reg::kRealPool : reg::kIntPool;
        if (index < pool) return k ? FReg(index) : IReg(index);
        index = index - pool + directStart_[k];
        Operand cell;
        cell.k = k ? K::RealMem : K::IntMem;
        cell.i = std::min(index, 255);
        cell.real = k == 1;
        return cell;
    }

    Program& program_;
    const std::string& file_;
    Emitter& em_;
    std::vector<CompileMessage>& messages_;
    std::vector<std::unique_ptr<Routine>> synthesized_;
    Routine* init_ = nullptr;
    Routine* update_ = nullptr;
    std::vector<FrameInfo> frames_;
    std::map<Routine*, int> frameOf_;
    std::map<Routine*, int> entry_;
    std::map<Builtin, int> mathEntry_;
    std::set<Builtin> mathUsed_;
    std::vector<ColdBlock> cold_;
    std::vector<LiveValue> live_;
    std::vector<Loop> loops_;
    std::map<const Symbol*, std::pair<int64_t, int64_t>> ranges_;
    std::vector<MemoryUse> uses_;
    int32_t sym_[kSymCount] = {};
    int cur_ = 0;
    int tempTop_[2] = {0, 0};
    int schedKeep_ = -1, schedDrop_ = -1, routineEnd_ = -1;
    int intTop_ = 256, realTop_ = 256;
    int directStart_[2] = {0, 0};  // the first direct cell the frames may use
    bool hasTasks_ = false;
    bool discard_ = false;  // the fire being generated is a statement: its handle is not kept
    bool failed_ = false;
};

}  // namespace

void GenerateCode(Program& program, const std::string& fileName, Emitter& out,
                  std::vector<CompileMessage>& messages) {
    Gen gen(program, fileName, out, messages);
    gen.Run();
}

}  // namespace lang
