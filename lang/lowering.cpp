// lowering.cpp: expressions and statements into instructions, and the
// routines made of them (see lowering.h for how values, temporaries and
// calls work). What is done to bullets -- fire and its handles, the
// fields, the extensions -- is in lowering_bullets.cpp.
#include "lang/lowering.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "lang/lowering_internal.h"
#include "lang/math_routines.h"
#include "lang/memory_layout.h"
#include "lang/semantics.h"

namespace lang::gen {

namespace {

bool IsArithmetic(Op op) {
    return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod;
}
bool IsComparison(Op op) {
    return op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge || op == Op::Eq ||
           op == Op::Ne;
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

// A call that changes registers beyond the caller's frame: a user function or the mathematics.
bool ContainsCall(const Expr& e) {
    if (e.kind == ExprKind::Call) {
        const Builtin b = FindBuiltin(e.name);
        // aim and home run atan2.
        if (e.callee || IsMathRoutine(b) || b == Builtin::Aim || b == Builtin::Home) return true;
    }
    for (const auto& a : e.args)
        if (ContainsCall(*a)) return true;
    return false;
}

Operand Constant(const Expr& e) {
    return e.type == Type::Real ? RImm(e.realValue) : Imm(static_cast<int32_t>(e.intValue));
}

bool IsZero(const Expr& e) {
    return e.isConst && (e.type == Type::Real ? e.realValue == 0.0 : e.intValue == 0);
}

// Whether (a op b) can subtract two infinities of one sign, a NaN that the
// plain test would take for "different": ==, <= and >= between reals of
// which neither is a finite constant. (An integer converts to a finite
// real; a finite constant minus an infinity is that infinity; < > and !=
// are false on the NaN, which is their answer for equal infinities too.)
bool Infinities(const Expr& a, const Expr& b, Op op) {
    if (op != Op::Eq && op != Op::Le && op != Op::Ge) return false;
    if (a.type != Type::Real || b.type != Type::Real) return false;
    auto finite = [](const Expr& e) { return e.isConst && std::isfinite(e.realValue); };
    return !finite(a) && !finite(b);
}

bool IntegerEquality(const Expr& e) {
    return (e.op == Op::Eq || e.op == Op::Ne) && e.args[0]->type == Type::Int &&
           e.args[1]->type == Type::Int;
}

}  // namespace

void Lowering::Begin(Routine* r) {
    cur_ = ctx_.frames.Of(r);
    tempTop_[0] = tempTop_[1] = 0;
    live_.clear();
    loops_.clear();
}

Operand Lowering::Temp(Type t) {
    const int k = t == Type::Real ? 1 : 0;
    const int slot = tempTop_[k]++;
    FrameInfo& f = ctx_.frames[cur_];
    f.temps[k] = std::max(f.temps[k], tempTop_[k]);
    return Operand::Frame(cur_, 2, slot, k == 1);
}

void Lowering::Free(const Val& v) {
    if (!v.temp) return;
    const int k = v.op.real ? 1 : 0;
    tempTop_[k]--;
    assert(v.op.slot == tempTop_[k]);
}

void Lowering::FreeAll(std::vector<Val>& vals) {
    for (auto it = vals.rbegin(); it != vals.rend(); ++it) Free(*it);
    vals.clear();
}

// A value a loop keeps over its body: in a task a hidden local (kept
// over waits), elsewhere a temporary.
Lowering::Val Lowering::Hidden(Type t) {
    if (!InTask()) return TempVal(t);
    // The frame's locals grow by one; the sections' offsets are fixed only
    // at the layout, so the operands made so far stay right.
    const int k = t == Type::Real ? 1 : 0;
    const int slot = ctx_.frames[cur_].locals[k]++;
    live_.push_back(LiveValue{slot, k == 1});
    return Val{Operand::Frame(cur_, 0, slot, k == 1), t, false};
}

Lowering::Val Lowering::Finish(Val target, const Operand* dest, bool direct) {
    if (dest && !direct) {
        Move(*dest, target.op);
        Free(target);
        return Val{*dest, target.type, false};
    }
    return target;
}

// ---- expressions ----
bool Lowering::Mentions(const Expr& e, const Operand& dest) const {
    if ((e.kind == ExprKind::Name) && e.symbol && e.symbol->kind != Symbol::Kind::Const &&
        Home(e.symbol) == dest)
        return true;
    for (const auto& a : e.args)
        if (Mentions(*a, dest)) return true;
    return false;
}

// Whether evaluating `e` straight into `dest` could read dest after writing it.
bool Lowering::Unsafe(const Expr& e, const Operand& dest) const {
    // A temporary is taken fresh for this value: nothing in `e` names it,
    // and a callee's frame lies beyond it.
    if (dest.k == K::Frame && dest.section == 2) return false;
    // A global or a register outside the frames may also be written by a
    // function `e` calls (or by the mathematics); a local of this routine
    // only by `e` naming it.
    const bool shared = dest.k != K::Frame || dest.owner == -1;
    return Mentions(e, dest) || (shared && ContainsCall(e));
}

// dest = e, converting to dest's kind.
void Lowering::Store(const Operand& dest, Expr& e) {
    const bool sameKind = (e.type == Type::Real) == dest.IsReal();
    // Arithmetic and negation check their own operands (the first operand
    // may name dest: x = x + 1 is one add), so they always get dest.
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
Operand Lowering::AsReal(const Val& v, std::vector<Val>& extras) {
    if (v.type == Type::Real) return v.op;
    if (v.op.k == K::IntImm) return RImm(static_cast<double>(v.op.i));
    Val t = TempVal(Type::Real);
    Move(t.op, v.op);
    extras.push_back(t);
    return t.op;
}

std::vector<Lowering::Val> Lowering::EvalList(std::vector<ExprPtr>& args) {
    // A value left in a variable's home may change before the call it is
    // for reads it, when a later argument calls a function (which may write
    // a global, or the places of another callee of this routine, which
    // overlap): such a value is copied into a temporary first. Constants
    // and the frame counter cannot change meanwhile.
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

// e's value, written into *dest when dest is given (the caller has checked
// that this is safe), else wherever it is (a constant, a home, a temporary).
Lowering::Val Lowering::Eval(Expr& e, const Operand* dest) {
    const Pos saved = em_.CurrentPos();
    em_.SetPos(e.pos);
    Val v = EvalInner(e, dest);
    em_.SetPos(saved);
    return v;
}

Lowering::Val Lowering::EvalInner(Expr& e, const Operand* dest) {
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
    case ExprKind::Field: return ReadField(e, dest);
    default: return Val{};
    }
}

Lowering::Val Lowering::Arithmetic(Expr& e, const Operand* dest) {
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
// so that the machine's tests see its exact sign. With `keep`, the values of
// a and b stay where they are until FreeCompared (a copied first when b
// could change it), for the code that tells equal infinities from a NaN.
Lowering::Compared Lowering::Difference(Expr& a, Expr& b, bool integer, bool keep) {
    Compared c;
    if (keep) {
        c.kept = true;
        c.a = Eval(a, nullptr);
        if (!c.a.temp && !c.a.op.IsImmediate() && ContainsUserCall(b)) {
            Val copy = TempVal(c.a.type);
            Move(copy.op, c.a.op);
            c.a = copy;
        }
        c.d = TempVal(Type::Real);
        Move(c.d.op, c.a.op);
        c.b = Eval(b, nullptr);
        E(OpSub, c.d.op, c.b.op);
    } else {
        c.d = TempVal(integer ? Type::Int : Type::Real);
        Store(c.d.op, a);
        if (!IsZero(b)) {
            Val vb = Eval(b, nullptr);
            E(OpSub, c.d.op, vb.op);
            Free(vb);
        }
    }
    // Integers subtract exactly in a real (no wrap), and a whole difference
    // other than 0 is beyond the machine's epsilon: only reals need scaling.
    if (!integer && (a.type == Type::Real || b.type == Type::Real)) {
        E(OpMul, c.d.op, RImm(math::kScale));
        E(OpMul, c.d.op, RImm(math::kScale));
    }
    return c;
}

void Lowering::FreeCompared(const Compared& c) {
    Free(c.b);
    Free(c.d);
    Free(c.a);
}

// The scaled difference d of a kept comparison is 0 (equal), far from 0
// (the sign decides) or NaN: then a + b is an infinity when a and b are
// the same infinity (equal) and NaN when either is NaN (false). The common
// cases cost one jump more than the plain test at most.
void Lowering::InfinityJump(const Compared& c, Op op, bool when, int label) {
    const Operand& d = c.d.op;
    const int skip = em_.NewLabel(), nonzero = em_.NewLabel();
    const int holds = when ? label : skip;
    const int fails = when ? skip : label;
    E(OpJumpNotZero, d, Operand::Lbl(op == Op::Eq ? fails : nonzero));
    E(OpJumpZero, d, Operand::Lbl(holds));
    Move(d, c.a.op);
    E(OpAdd, d, c.b.op);
    E(OpJumpNotZero, d, Operand::Lbl(holds));
    if (op == Op::Eq) {
        if (fails != skip) Jump(fails);
    } else {
        Jump(fails);
        em_.Bind(nonzero);
        TestJump(d, op, when, label);
    }
    em_.Bind(skip);
}

// The same as a value: d becomes 1.0 or 0.0.
void Lowering::InfinityValue(const Compared& c, Op op) {
    const Operand& d = c.d.op;
    const int test = em_.NewLabel(), done = em_.NewLabel();
    E(OpJumpNotZero, d, Operand::Lbl(test));
    E(OpJumpZero, d, Operand::Lbl(test));
    Move(d, c.a.op);
    E(OpAdd, d, c.b.op);
    E(OpNotEqualZero, d);
    Jump(done);
    em_.Bind(test);
    E(TestOpcode(op), d);
    em_.Bind(done);
}

Lowering::Val Lowering::CondValue(Expr& e, const Operand* dest) {
    const bool direct = dest && !Unsafe(e, *dest);
    Val target = direct ? Val{*dest, Type::Int, false} : TempVal(Type::Int);
    if (e.kind == ExprKind::Binary && IsComparison(e.op)) {
        if (IntegerEquality(e)) {
            // A wrapping integer difference is still 0 exactly when the two
            // are equal, and it needs no real temporary.
            Store(target.op, *e.args[0]);
            if (!IsZero(*e.args[1])) {
                Val vb = Eval(*e.args[1], nullptr);
                E(OpSub, target.op, vb.op);
                Free(vb);
            }
            E(e.op == Op::Eq ? OpEqualZero : OpNotEqualZero, target.op);
        } else {
            const bool keep = Infinities(*e.args[0], *e.args[1], e.op);
            Compared c = Difference(*e.args[0], *e.args[1], false, keep);
            em_.SetPos(e.pos);
            if (keep)
                InfinityValue(c, e.op);
            else
                E(TestOpcode(e.op), c.d.op);
            Move(target.op, c.d.op);
            FreeCompared(c);
        }
    } else if (e.kind == ExprKind::Unary && e.op == Op::Not) {
        Store(target.op, *e.args[0]);
        E(OpEqualZero, target.op);
    } else {
        // `and` / `or`: their right side runs only when it decides, so the
        // value is made by jumps.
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
void Lowering::CondJump(Expr& c, bool when, int label) {
    const Pos saved = em_.CurrentPos();
    em_.SetPos(c.pos);
    CondJumpInner(c, when, label);
    em_.SetPos(saved);
}

void Lowering::CondJumpInner(Expr& c, bool when, int label) {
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
                Compared d = Difference(a, b, true);
                E(jump, d.d.op, Operand::Lbl(label));
                FreeCompared(d);
            }
            return;
        }
        const bool keep = Infinities(a, b, c.op);
        Compared d = Difference(a, b, false, keep);
        em_.SetPos(c.pos);
        if (keep)
            InfinityJump(d, c.op, when, label);
        else
            TestJump(d.d.op, c.op, when, label);
        FreeCompared(d);
        return;
    }
    Val v = Eval(c, nullptr);
    E(when ? OpJumpNotZero : OpJumpZero, v.op, Operand::Lbl(label));
    Free(v);
}

// Jumps when (d op 0) is `when`; d is changed.
void Lowering::TestJump(const Operand& d, Op op, bool when, int label) {
    if (when && op == Op::Eq) {
        E(OpJumpZero, d, Operand::Lbl(label));
    } else if (when && op == Op::Ne) {
        E(OpJumpNotZero, d, Operand::Lbl(label));
    } else {
        E(TestOpcode(op), d);
        E(when ? OpJumpNotZero : OpJumpZero, d, Operand::Lbl(label));
    }
}

// Jumps when (a op b) is `when`, for operands already evaluated. Its
// callers (loops, min, max, clamp) compare integers, or reals with < and >,
// which no pair of infinities gets wrong.
void Lowering::CompareJump(const Operand& a, const Operand& b, bool real, Op op, bool when,
                           int label) {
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
Operand Lowering::ElementAddress(Expr& e, int address) {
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
            // Both bounds in one test: (i + size) / size - 1 is 0 exactly
            // when 0 <= i < size (the division truncates toward zero, and
            // a sum that wraps is negative).
            E(OpMove, IReg(reg::kCheck), v.op);
            E(OpAdd, IReg(reg::kCheck), Imm(array->size));
            E(OpDiv, IReg(reg::kCheck), Imm(array->size));
            E(OpDec, IReg(reg::kCheck));
            E(OpJumpNotZero, IReg(reg::kCheck),
              Operand::Lbl(ctx_.cold.IndexTrap(e.pos, v.op, array->name, array->size)));
        }
        // At cell 0, an index in a register is the address itself. Only a
        // variable's: a temporary's register is free again once this returns.
        const int r = KnownRegister(ctx_, v.op);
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

bool Lowering::KnownInRange(const Expr& index, int size) const {
    if (index.kind != ExprKind::Name || !index.symbol) return false;
    const auto it = ranges_.find(index.symbol);
    return it != ranges_.end() && it->second.first >= 0 && it->second.second < size;
}

Lowering::Val Lowering::Call(Expr& e, const Operand* dest) {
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
        Host(real ? HostCallName("randr") : HostCallName("randi"));
        FreeAll(extras);
        FreeAll(vals);
        Val target = Result(dest, e.type);
        Move(target.op, real ? FReg(reg::kRandomResult) : IReg(reg::kHostResult));
        return target;
    }
    case Builtin::Fire: return Fire(e, dest);
    case Builtin::Laser:
    case Builtin::LooseLaser:
    case Builtin::CurvyLaser: return FireLaser(b, e, dest);
    case Builtin::Sprite:
    case Builtin::MoveTo: {
        if (ctx_.program.extended()) return CallExtension(b, e, dest);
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
            E(OpPush, Imm(kClassicPropSprite));
            E(OpPush, IReg(reg::kAddressB));
            Host("SetBulletPropi");
        } else {
            E(OpPush, x);
            E(OpPush, Imm(kClassicPropX));
            E(OpPush, IReg(reg::kAddressB));
            Host("SetBulletPropf");
            E(OpPush, y);
            E(OpPush, Imm(kClassicPropY));
            E(OpPush, IReg(reg::kAddressB));
            Host("SetBulletPropf");
        }
        em_.Bind(skip);
        FreeAll(extras);
        FreeAll(vals);
        return Val{Operand{}, Type::Void, false};
    }
    case Builtin::Print: {
        // Every value onto the queue, in order; the machine keeps the line.
        std::vector<Val> vals = EvalList(e.args);
        em_.SetPos(e.pos);
        for (const Val& v : vals) E(OpPush, v.op);
        Host("Print");
        FreeAll(vals);
        return Val{Operand{}, Type::Void, false};
    }
    case Builtin::Clear: {
        // clear(): every bullet, as a clear within an infinite radius.
        const bool discard = discard_;
        discard_ = false;  // not for the calls in the arguments
        std::vector<Val> vals = EvalList(e.args);
        std::vector<Val> extras;
        std::vector<Operand> xyr;
        for (Val& v : vals) xyr.push_back(AsReal(v, extras));
        if (xyr.empty())
            xyr = {RImm(0.0), RImm(0.0), RImm(std::numeric_limits<double>::infinity())};
        em_.SetPos(e.pos);
        for (const Operand& o : xyr) E(OpPush, o);
        Host("ClearBullets");
        FreeAll(extras);
        FreeAll(vals);
        // As a statement its count is not kept.
        if (discard) return Val{Operand{}, Type::Void, false};
        return HostIntResult(dest);
    }
    case Builtin::Count: {
        em_.SetPos(e.pos);
        Host("CountBullets");
        return HostIntResult(dest);
    }
    case Builtin::Stop:
    case Builtin::Running: {
        Val h = Eval(*e.args[0], nullptr);
        em_.SetPos(e.pos);
        if (b == Builtin::Stop) {
            tasks_.EmitStop(h.op);
            Free(h);
            return Val{Operand{}, Type::Void, false};
        }
        Free(h);
        // The result is written after the last read of the handle.
        Val target = Result(dest, Type::Int);
        tasks_.EmitRunning(h.op, target.op);
        return target;
    }
    case Builtin::None: break;
    default: return CallExtension(b, e, dest);
    }
    return Val{};
}

Lowering::Val Lowering::CallMath(Builtin b, const Operand* dest) {
    math_.EmitCall(b);
    Val target = Result(dest, Type::Real);
    Move(target.op, FReg(reg::kMathReal));
    return target;
}

Lowering::Val Lowering::CallFunction(Expr& e, const Operand* dest) {
    Routine* f = e.callee;
    ctx_.frames[cur_].callees.insert(ctx_.frames.Of(f));
    // The parameters are f's first locals. Stored one by one, a call in a
    // later argument could overwrite an earlier one (the same function, or
    // another callee whose frame overlaps f's), so then all are evaluated
    // first.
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
    E(OpMove, ctx_.frames.RetSlot(f), Operand::Lbl(back));
    Jump(ctx_.entry.at(f));
    em_.Bind(back);
    if (f->returns == Type::Void) return Val{Operand{}, Type::Void, false};
    Val target = Result(dest, f->returns);
    Move(target.op, ctx_.frames.RetVal(f));
    return target;
}

// ---- statements ----
void Lowering::GenBlock(Block& b) {
    const size_t live = live_.size();
    for (auto& s : b) GenStmt(*s);
    live_.resize(live);
}

// A loop's body at `top`; break goes to `exit`, continue to `next`,
// which is bound after the body (unless it is `top` itself).
void Lowering::LoopBody(Block& body, int top, int exit, int next, Pos pos) {
    em_.Bind(top);
    loops_.push_back(Loop{exit, next});
    GenBlock(body);
    loops_.pop_back();
    if (next != top) em_.Bind(next);
    em_.SetPos(pos);
}

void Lowering::GenStmt(Stmt& s) {
    em_.SetPos(s.pos);
    switch (s.kind) {
    case StmtKind::Let: {
        const Operand home = Home(s.symbol);
        if (s.spawn)
            GenSpawnStmt(*s.spawn, &home);
        else if (s.exprs[0])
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
        Routine* r = ctx_.frames[cur_].routine;
        if (r->kind == Routine::Kind::Function) {
            if (!s.exprs.empty())
                Store(ctx_.frames.RetVal(r), *s.exprs[0]);
            else if (r->returns != Type::Void)  // a function of no value used as one: 0
                Move(ctx_.frames.RetVal(r), Imm(0));
            E(OpJump, ctx_.frames.RetSlot(r));
        } else if (r->kind == Routine::Kind::Task) {
            tasks_.EmitEnd(r);
        } else {
            Jump(routineEnd_);
        }
        return;
    }
    case StmtKind::Wait: GenWait(s); return;
    case StmtKind::Spawn:
    case StmtKind::Await: GenSpawnStmt(s, nullptr); return;
    case StmtKind::ExprStmt: {
        Expr& e = *s.exprs[0];
        discard_ = e.kind == ExprKind::Call && !e.callee &&
                   (FindBuiltin(e.name) == Builtin::Fire || FindBuiltin(e.name) == Builtin::Clear);
        Val v = Eval(e, nullptr);
        discard_ = false;
        Free(v);
        return;
    }
    case StmtKind::Block: GenBlock(s.blocks[0]); return;
    }
}

void Lowering::GenSpawnStmt(Stmt& s, const Operand* handle) {
    // The bullet is evaluated after the arguments, as if it were the last.
    const bool on = s.on != nullptr;
    if (on) s.exprs.push_back(std::move(s.on));
    std::vector<Val> vals = EvalList(s.exprs);
    if (on) {
        s.on = std::move(s.exprs.back());
        s.exprs.pop_back();
    }
    em_.SetPos(s.pos);
    std::vector<Operand> operands;
    for (size_t j = 0; j < s.exprs.size(); j++) operands.push_back(vals[j].op);
    const Operand bound = on ? vals.back().op : Imm(0);
    if (s.kind == StmtKind::Await)
        tasks_.EmitAwait(s.task, operands, on ? &bound : nullptr, live_, cur_,
                         ctx_.frames[cur_].routine);
    else
        tasks_.EmitSpawn(s.task, operands, on ? &bound : nullptr, handle);
    FreeAll(vals);
}

void Lowering::GenAssign(Stmt& s) {
    if (s.spawn) {
        const Operand home = Home(s.target->symbol);
        GenSpawnStmt(*s.spawn, &home);
        return;
    }
    Expr& t = *s.target;
    Expr& v = *s.exprs[0];
    if (t.kind == ExprKind::Field) {
        GenFieldAssign(s);
        return;
    }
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

// `for b in bullets`: b walks the live bullets from the mark taken at the
// start (NextBullet from the previous handle), so bullets fired in the body
// are not visited; 6 instructions a bullet.
void Lowering::GenForBullets(Stmt& s) {
    const Operand home = Home(s.symbol);
    Val mark = Hidden(Type::Int);
    Host("BulletMark");
    E(OpMove, mark.op, IReg(reg::kHostResult));
    E(OpMove, home, Imm(0));
    if (InTask()) live_.push_back(LiveValue{s.symbol->slot, false});
    const int fetch = em_.NewLabel(), top = em_.NewLabel(), next = em_.NewLabel(),
              exit = em_.NewLabel();
    em_.Bind(fetch);
    E(OpPush, home);
    E(OpPush, mark.op);
    Host("NextBullet");
    E(OpMove, home, IReg(reg::kHostResult));
    E(OpJumpZero, home, Operand::Lbl(exit));
    LoopBody(s.blocks[0], top, exit, next, s.pos);
    Jump(fetch);
    em_.Bind(exit);
    Free(mark);
}

void Lowering::GenFor(Stmt& s) {
    if (s.bullets) {
        GenForBullets(s);
        return;
    }
    const Type type = s.symbol->type;
    const bool real = type == Type::Real;
    const Operand home = Home(s.symbol);
    Expr& from = *s.exprs[0];
    Expr& to = *s.exprs[1];
    double stepValue = 1;
    Operand step = Imm(1);
    if (s.exprs.size() > 2) {
        const Expr& st = *s.exprs[2];
        stepValue = st.type == Type::Real ? st.realValue : static_cast<double>(st.intValue);
        step = real ? RImm(stepValue) : Imm(static_cast<int32_t>(st.intValue));
    }
    const bool up = stepValue > 0;
    const bool unit = !real && (stepValue == 1 || stepValue == -1);
    Store(home, from);
    if (InTask()) live_.push_back(LiveValue{s.symbol->slot, real});
    // The end, as the loop's kind; an integer loop with a longer step
    // compares against end - step instead (below).
    Val end;
    if (to.isConst) {
        end.op = real
                     ? RImm(to.type == Type::Real ? to.realValue : static_cast<double>(to.intValue))
                     : Imm(static_cast<int32_t>(to.intValue));
    } else if (real || unit) {
        end = Hidden(type);
        Store(end.op, to);
    }
    const int top = em_.NewLabel(), next = em_.NewLabel(), exit = em_.NewLabel();
    // Over constant limits the variable's range is known (unless the body
    // assigns it, which the analyser refuses: loop variables are read-only),
    // and an index by it needs no check.
    if (!real && from.isConst && to.isConst) {
        const int64_t f = from.intValue, t = to.intValue;
        ranges_[s.symbol] =
            up ? std::pair<int64_t, int64_t>{f, t - 1} : std::pair<int64_t, int64_t>{t + 1, f};
    }
    if (unit && from.isConst && to.isConst) {
        // A known number of rounds: count them down beside the variable.
        // Up to 2^32 - 1 of them: the count wraps through the negatives
        // and still reaches 0 after that many decrements.
        const int64_t rounds = up ? to.intValue - from.intValue : from.intValue - to.intValue;
        if (rounds > 0) {
            Val count = Hidden(Type::Int);
            E(OpMove, count.op, Imm(WrapInt(rounds)));
            LoopBody(s.blocks[0], top, exit, next, s.pos);
            E(up ? OpInc : OpDec, home);
            E(OpDec, count.op);
            E(OpJumpNotZero, count.op, Operand::Lbl(top));
            Free(count);
        }
    } else if (unit) {
        // Steps of one meet the end exactly (the test at the top has ruled
        // out starting past it, so the variable never steps beyond the
        // integers), and the bottom tests home != end: an integer
        // difference, no real comparison.
        CompareJump(home, end.op, false, up ? Op::Ge : Op::Le, true, exit);
        LoopBody(s.blocks[0], top, exit, next, s.pos);
        E(up ? OpInc : OpDec, home);
        Val d = TempVal(Type::Int);
        Move(d.op, home);
        E(OpSub, d.op, end.op);
        E(OpJumpNotZero, d.op, Operand::Lbl(top));
        Free(d);
    } else if (!real) {
        // An integer step longer than one: home + step could wrap past
        // either end of the integers, so the bottom asks before adding
        // whether the next value is still short of the end, as
        // home < end - step (> going down) with end - step a real, exact
        // and beyond wrapping. The add sits above the body, which the
        // first round enters past it.
        Operand limit;
        Val lim;
        if (to.isConst) {
            const int64_t f = from.intValue, t = to.intValue;
            if (from.isConst && !(up ? f < t : f > t)) {
                ranges_.erase(s.symbol);
                return;  // not one round
            }
            if (!from.isConst) CompareJump(home, end.op, false, up ? Op::Ge : Op::Le, true, exit);
            limit = RImm(static_cast<double>(to.intValue) - stepValue);
        } else {
            lim = Hidden(Type::Real);
            Store(lim.op, to);
            CompareJump(home, lim.op, false, up ? Op::Ge : Op::Le, true, exit);
            E(OpSub, lim.op, step);
            limit = lim.op;
        }
        const int again = em_.NewLabel();
        Jump(top);
        em_.Bind(again);
        E(OpAdd, home, step);
        LoopBody(s.blocks[0], top, exit, next, s.pos);
        CompareJump(home, limit, false, up ? Op::Lt : Op::Gt, true, again);
        Free(lim);
    } else {
        // A real step: the variable is start + rounds * step, computed
        // afresh each round rather than summed, so 0.0..1.0 step 0.1 runs
        // the ten rounds a reader counts (ten added steps make
        // 0.9999999999999999, an eleventh round). The count is a real,
        // exact up to 2^53 rounds; past the largest real the variable is an
        // infinity, which is never below (above) the end. The test at the
        // bottom, entered from the top.
        Val start;
        Operand first;
        if (from.isConst) {
            first =
                RImm(from.type == Type::Real ? from.realValue : static_cast<double>(from.intValue));
        } else {
            start = Hidden(Type::Real);
            E(OpMove, start.op, home);
            first = start.op;
        }
        Val rounds = Hidden(Type::Real);
        E(OpMove, rounds.op, RImm(0.0));
        const int test = em_.NewLabel();
        Jump(test);
        LoopBody(s.blocks[0], top, exit, next, s.pos);
        E(OpAdd, rounds.op, RImm(1.0));
        E(OpMove, home, rounds.op);
        E(OpMul, home, step);
        E(OpAdd, home, first);
        em_.Bind(test);
        CompareJump(home, end.op, real, up ? Op::Lt : Op::Gt, true, top);
        Free(rounds);
        Free(start);
    }
    em_.Bind(exit);
    ranges_.erase(s.symbol);
    Free(end);
}

void Lowering::GenRepeat(Stmt& s) {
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

void Lowering::GenWait(Stmt& s) {
    // `wait` and `wait 1` are the next frame: no count to keep.
    bool counted = false;
    if (!s.exprs.empty()) {
        Expr& n = *s.exprs[0];
        counted = !(n.isConst && n.intValue <= 1);
        if (counted) {
            Val v = Eval(n, nullptr);
            em_.SetPos(s.pos);
            tasks_.EmitWakeAfter(v.op);
            Free(v);
        }
    }
    em_.SetPos(s.pos);
    tasks_.EmitWait(live_, cur_, counted, ctx_.frames[cur_].routine);
}

void Lowering::GenSpawn(Routine* task, const std::vector<Val>& args) {
    std::vector<Operand> operands;
    for (const Val& v : args) operands.push_back(v.op);
    tasks_.EmitSpawn(task, operands);
}

// ---- routines ----
void Lowering::LowerInit(Routine* r) {
    Begin(r);
    routineEnd_ = em_.NewLabel();
    if (ctx_.program.extended()) {
        // Before anything else uses memory: the cells the layout found the
        // program needs (at least the machine's 10000 of each kind).
        E(OpPush, Sym(kSymIntCells));
        E(OpPush, Sym(kSymRealCells));
        Host("ReserveMemory");
    }
    tasks_.EmitStart();
    if (ctx_.program.usesHandles) {
        // Slot 0 is never a bullet's, so handle 0 (what a fire gives for a
        // slot past the table) must never match the generation kept there.
        E(OpMove, IReg(reg::kAddress), Sym(kSymTable));
        E(OpMove, Operand::IInd(reg::kAddress), Imm(-1));
    }
    for (Global& g : ctx_.program.globals) {
        Stmt& s = *g.decl;
        if (g.isConst || !s.symbol) continue;
        em_.SetPos(s.pos);
        if (s.symbol->kind == Symbol::Kind::Array) {
            // Memory starts at zero: only an array with a value is filled.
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
    if (ctx_.program.mainTask) {
        em_.SetPos(ctx_.program.mainTask->pos);
        GenSpawn(ctx_.program.mainTask, {});
    }
    GenBlock(r->body);
    em_.Bind(routineEnd_);
}

void Lowering::LowerUpdate(Routine* r) {
    Begin(r);
    routineEnd_ = em_.NewLabel();
    GenBlock(r->body);
    em_.Bind(routineEnd_);
}

void Lowering::LowerFunction(Routine* f) {
    Begin(f);
    em_.SetPos(f->pos);
    em_.Bind(ctx_.entry.at(f));
    GenBlock(f->body);
    em_.SetPos(f->pos);
    // Falling off the end returns zero.
    if (f->returns != Type::Void)
        Move(ctx_.frames.RetVal(f), f->returns == Type::Real ? RImm(0.0) : Imm(0));
    E(OpJump, ctx_.frames.RetSlot(f));
}

void Lowering::LowerTask(Routine* t) {
    Begin(t);
    em_.SetPos(t->pos);
    em_.Bind(ctx_.entry.at(t));
    // The spawn left the arguments in the record; they are kept like lets.
    for (const Param& p : t->params)
        live_.push_back(LiveValue{p.symbol->slot, p.symbol->type == Type::Real});
    // A bound task whose bullet is already gone does not run at all.
    if (!tasks_.ChecksLoaded(t)) tasks_.EmitBindingCheck(t);
    tasks_.EmitTransfer(live_, cur_, false);
    if (tasks_.ChecksLoaded(t)) tasks_.EmitBindingCheck(t, cur_, true);
    GenBlock(t->body);
    em_.SetPos(t->pos);
    tasks_.EmitEnd(t);
}

}  // namespace lang::gen
