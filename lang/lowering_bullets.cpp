// lowering_bullets.cpp: the lowering of what is done to bullets -- fire and
// the handles it gives, the handle checks, reading and writing a bullet's
// fields, and the extensions (aim, alive, vanish, sprite, move_to,
// change_speed, turn_to, turn_by, accelerate, home) -- as members of the Lowering of
// lowering.h, beside the core in lowering.cpp.
//
// Depends on lowering.h and lowering_internal.h, semantics.h (the
// language's angles against the machine's, the bullet properties) and
// math_routines.h (atan2, which aim and home call).
//
// Invariants: without the extensions the program keeps its own handle
// table (the tail of Fire), and a stale handle skips what it was given for
// (HandleCheck); with them the world keeps the handles, every access is a
// host call, and a stale handle makes a write do nothing and a read a
// fatal error at its line. The changes over time (change_speed, turn_to,
// turn_by, accelerate) set a step and a count of frames, which the world applies;
// the language's units (degrees, the direction of flight) are converted
// here, both ways. A plain assignment of a motion field (accel, spin, ax,
// ay) sets its part for ever from now, ending a timed change, in one call.
#include "lang/lowering.h"

#include <algorithm>

#include "lang/lowering_internal.h"
#include "lang/math_routines.h"
#include "lang/semantics.h"

namespace lang::gen {

// Checks a bullet handle: on to the label returned when it is stale (the
// table holds a newer handle for its slot, or it is 0); otherwise its slot
// is in kAddressB.
int Lowering::HandleCheck(const Operand& handle) {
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

Lowering::Val Lowering::Fire(Expr& e, const Operand* dest) {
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
    if (ctx_.program.extended()) {
        // The world keeps the handles: FireBullet gives one, look and all.
        E(OpPush, vals.size() > 4 ? vals[4].op : Imm(1));
        Host("FireBullet");
        FreeAll(extras);
        FreeAll(vals);
        if (discard) return Val{Operand{}, Type::Void, false};
        return HostIntResult(dest);
    }
    Host("CreateBullet");
    if (vals.size() > 4) {
        E(OpPush, vals[4].op);
        E(OpPush, Imm(kClassicPropSprite));
        E(OpPush, IReg(reg::kHostResult));
        Host("SetBulletPropi");
    }
    FreeAll(extras);
    FreeAll(vals);
    discard_ = false;
    if (discard && !ctx_.program.usesHandles) return Val{Operand{}, Type::Void, false};
    Val target = discard ? Val{IReg(reg::kNewRecord), Type::Int, false} : Result(dest, Type::Int);
    if (!ctx_.program.usesHandles) {
        Move(target.op, IReg(reg::kHostResult));
        return target;
    }
    // The handle: the slot's generation (kept in the table) in the high
    // bits, the slot in the low ones. A slot beyond the table gets 0. The
    // table holds each slot's last handle (0 before its first bullet): one
    // generation more, with the slot or-ed in. A fire whose handle is
    // dropped still counts, so that older handles of its slot go stale.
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
    ctx_.cold.Add(none, e.pos, [this, h, done] {
        E(OpMove, h, Imm(0));
        Jump(done);
    });
    return target;
}

// The values in the language's order, each pushed as the host function
// takes it: reals (the angle in the machine's units), the look, warning
// frames and nodes as integers; a laser without warning frames gets 0.
Lowering::Val Lowering::FireLaser(Builtin b, Expr& e, const Operand* dest) {
    const bool discard = discard_;
    discard_ = false;
    std::vector<Val> vals = EvalList(e.args);
    discard_ = discard;
    std::vector<Val> extras;
    // 'r' real, 'a' the angle, 'i' integer.
    const char* kinds = b == Builtin::Laser        ? "rrarrii"
                        : b == Builtin::LooseLaser ? "rrrarri"
                                                   : "rrrairi";
    std::vector<Operand> ops;
    for (size_t i = 0; i < 7; i++) {
        if (i >= vals.size()) {
            ops.push_back(Imm(0));
            continue;
        }
        if (kinds[i] == 'i') {
            ops.push_back(vals[i].op);
        } else if (kinds[i] == 'r') {
            ops.push_back(AsReal(vals[i], extras));
        } else {
            const Expr& a = *e.args[i];
            if (a.isConst) {
                ops.push_back(RImm(MachineAngle(
                    a.type == Type::Real ? a.realValue : static_cast<double>(a.intValue))));
            } else {
                Val tv = TempVal(Type::Real);
                Move(tv.op, vals[i].op);
                em_.SetPos(e.pos);
                E(OpMul, tv.op, RImm(kRadiansPerDegree));
                E(OpAdd, tv.op, RImm(kPi));
                extras.push_back(tv);
                ops.push_back(tv.op);
            }
        }
    }
    em_.SetPos(e.pos);
    for (const Operand& o : ops) E(OpPush, o);
    Host(b == Builtin::Laser        ? HostCallName("FireLaser")
         : b == Builtin::LooseLaser ? HostCallName("FireLooseLaser")
                                    : HostCallName("FireCurvyLaser"));
    FreeAll(extras);
    FreeAll(vals);
    if (discard) return Val{Operand{}, Type::Void, false};
    return HostIntResult(dest);
}

// ---- the extensions ----
// A program that uses any extension runs on the extension host functions
// throughout (docs/scripting.md, "Extensions"): the world keeps the
// handles, GetBulletf / SetBulletf read and write a bullet's properties
// (stale: a read is a fatal error at its line, a write does nothing), and
// the language's units (degrees, the direction of flight) are converted here.
void Lowering::GetProperty(int p, const Operand& handle) {
    E(OpPush, Imm(p));
    E(OpPush, handle);
    Host("GetBulletf");
}

void Lowering::SetProperty(int p, const Operand& handle, const Operand& value) {
    E(OpPush, value);
    E(OpPush, Imm(p));
    E(OpPush, handle);
    Host("SetBulletf");
}

Lowering::Val Lowering::ReadField(Expr& e, const Operand* dest) {
    Val h = Eval(*e.args[0], nullptr);
    em_.SetPos(e.pos);
    GetProperty(FieldProperty(FindField(e.name)), h.op);
    Free(h);
    Val target = Result(dest, e.type);
    FieldFromMachine(FindField(e.name), target.op);
    return target;
}

// target = the field's value in the language's units, from f102.
void Lowering::FieldFromMachine(BulletField f, const Operand& target) {
    const Operand got = FReg(reg::kRandomResult);
    Move(target, got);
    if (f == BulletField::Spin) E(OpMul, target, RImm(math::kDegreesPerRadian));
    if (f == BulletField::Angle) {
        // The machine's direction d is in (-pi, pi] and the bullet flies
        // toward d + pi: the angle is d in degrees, plus or minus 180, in
        // (-180, 180].
        const int low = em_.NewLabel(), done = em_.NewLabel();
        E(OpMul, target, RImm(math::kDegreesPerRadian));
        E(OpGreaterZero, got);
        E(OpJumpZero, got, Operand::Lbl(low));
        E(OpSub, target, RImm(180.0));
        Jump(done);
        em_.Bind(low);
        E(OpAdd, target, RImm(180.0));
        em_.Bind(done);
    }
}

Operand Lowering::MachineValue(BulletField f, const Val& value, std::vector<Val>& extras) {
    if (f != BulletField::Angle && f != BulletField::Spin) return AsReal(value, extras);
    if (value.op.IsImmediate()) {
        const double v = value.op.k == K::RealImm ? value.op.r : static_cast<double>(value.op.i);
        return RImm(f == BulletField::Angle ? MachineAngle(v) : v * kRadiansPerDegree);
    }
    Val t = TempVal(Type::Real);
    Move(t.op, value.op);
    E(OpMul, t.op, RImm(kRadiansPerDegree));
    if (f == BulletField::Angle) E(OpAdd, t.op, RImm(kPi));
    extras.push_back(t);
    return t.op;
}

// b.F = v, b.F op= v: the handle, then the value; a compound assignment
// then reads the field (a stale handle is the read's error) and writes it.
// Turning by += and -= adds the radians to the machine's own value with no
// conversion there and back: spin's directly, the angle's by TurnBullet.
void Lowering::GenFieldAssign(Stmt& s) {
    Expr& t = *s.target;
    Expr& v = *s.exprs[0];
    const BulletField f = FindField(t.name);
    Val h = Eval(*t.args[0], nullptr);
    if (ContainsUserCall(v) && !h.temp && !h.op.IsImmediate()) {
        Val copy = TempVal(Type::Int);
        Move(copy.op, h.op);
        h = copy;
    }
    Val vv = Eval(v, nullptr);
    std::vector<Val> extras;
    em_.SetPos(s.pos);
    const int p = FieldProperty(f);
    if (s.op == Op::None) {
        const Operand m = MachineValue(f, vv, extras);
        em_.SetPos(s.pos);
        SetProperty(p, h.op, m);
    } else if ((f == BulletField::Angle || f == BulletField::Spin) &&
               (s.op == Op::Add || s.op == Op::Sub)) {
        // The angle turns by rotating the direction vector (TurnBullet: no
        // atan2, sin and cos there and back), by the radians negated for -=.
        const bool rotate = f == BulletField::Angle;
        const double k = rotate && s.op == Op::Sub ? -kRadiansPerDegree : kRadiansPerDegree;
        Operand turn;
        if (vv.op.IsImmediate()) {
            const double d = vv.op.k == K::RealImm ? vv.op.r : static_cast<double>(vv.op.i);
            turn = RImm(d * k);
        } else {
            Val tv = TempVal(Type::Real);
            Move(tv.op, vv.op);
            E(OpMul, tv.op, RImm(k));
            extras.push_back(tv);
            turn = tv.op;
        }
        if (rotate) {
            E(OpPush, turn);
            E(OpPush, h.op);
            Host("TurnBullet");
        } else {
            GetProperty(p, h.op);
            E(ArithmeticOpcode(s.op), FReg(reg::kRandomResult), turn);
            SetProperty(p, h.op, FReg(reg::kRandomResult));
        }
    } else {
        Val cur = TempVal(t.type);
        GetProperty(p, h.op);
        FieldFromMachine(f, cur.op);
        E(ArithmeticOpcode(s.op), cur.op, vv.op);
        std::vector<Val> more;
        const Operand m = MachineValue(f, cur, more);
        SetProperty(p, h.op, m);
        FreeAll(more);
        Free(cur);
    }
    FreeAll(extras);
    Free(vv);
    Free(h);
}

int Lowering::StaleJump(const Operand& handle) {
    const int skip = em_.NewLabel();
    E(OpPush, handle);
    Host("BulletAlive");
    E(OpJumpZero, IReg(reg::kHostResult), Operand::Lbl(skip));
    return skip;
}

Lowering::Val Lowering::Frames(const Operand& n) {
    Val c = TempVal(Type::Real);
    if (n.k == K::IntImm) {
        Move(c.op, RImm(static_cast<double>(std::max(n.i, 1))));
        return c;
    }
    const int ok = em_.NewLabel();
    Move(c.op, n);
    CompareJump(c.op, RImm(1.0), false, Op::Ge, true, ok);
    Move(c.op, RImm(1.0));
    em_.Bind(ok);
    return c;
}

void Lowering::NormalizeTurn(const Operand& t) {
    Val u = TempVal(Type::Real);
    Val k = TempVal(Type::Int);
    Move(u.op, t);
    E(OpMul, u.op, RImm(kInvTwoPi));
    Move(k.op, u.op);
    Move(u.op, k.op);
    E(OpMul, u.op, RImm(kTwoPi));
    E(OpSub, t, u.op);
    Free(k);
    Free(u);
    const int below = em_.NewLabel(), above = em_.NewLabel();
    CompareJump(t, RImm(kPi), true, Op::Lt, true, below);
    E(OpSub, t, RImm(kTwoPi));
    em_.Bind(below);
    CompareJump(t, RImm(-kPi), true, Op::Ge, true, above);
    E(OpAdd, t, RImm(kTwoPi));
    em_.Bind(above);
}

Lowering::Val Lowering::CallExtension(Builtin b, Expr& e, const Operand* dest) {
    const Val none{Operand{}, Type::Void, false};
    const Operand got = FReg(reg::kRandomResult);
    if (b == Builtin::PlayerX || b == Builtin::PlayerY) {
        Host(b == Builtin::PlayerX ? HostCallName("PlayerX") : HostCallName("PlayerY"));
        Val target = Result(dest, Type::Real);
        Move(target.op, got);
        return target;
    }
    std::vector<Val> vals = EvalList(e.args);
    std::vector<Val> extras;
    em_.SetPos(e.pos);
    const Operand h = vals[0].op;
    switch (b) {
    case Builtin::Aim: {
        const Operand x = vals[0].op, y = vals[1].op;
        Host("PlayerY");
        Move(FReg(reg::kMathReal), got);
        E(OpSub, FReg(reg::kMathReal), y);
        Host("PlayerX");
        Move(FReg(reg::kMathReal + 1), got);
        E(OpSub, FReg(reg::kMathReal + 1), x);
        FreeAll(vals);
        return CallMath(Builtin::Atan2, dest);
    }
    case Builtin::Alive: {
        E(OpPush, h);
        Host("BulletAlive");
        FreeAll(vals);
        return HostIntResult(dest);
    }
    case Builtin::Vanish:
        E(OpPush, h);
        Host("VanishBullet");
        break;
    case Builtin::Sprite: SetProperty(prop::kSprite, h, AsReal(vals[1], extras)); break;
    case Builtin::MoveTo: {
        const Operand x = AsReal(vals[1], extras);
        const Operand y = AsReal(vals[2], extras);
        SetProperty(prop::kX, h, x);
        SetProperty(prop::kY, h, y);
        break;
    }
    case Builtin::ChangeSpeed: {
        // accel = (v - speed) / n for n frames, stopping at v.
        const int skip = StaleJump(h);
        const Operand v = AsReal(vals[1], extras);
        Val n = Frames(vals[2].op);
        Val a = TempVal(Type::Real);
        GetProperty(prop::kSpeed, h);
        Move(a.op, v);
        E(OpSub, a.op, got);
        E(OpDiv, a.op, n.op);
        SetProperty(prop::kAccel, h, a.op);
        SetProperty(prop::kSpeedLimit, h, v);
        SetProperty(prop::kAccelFrames, h, n.op);
        em_.Bind(skip);
        Free(a);
        Free(n);
        break;
    }
    case Builtin::TurnTo:
    case Builtin::TurnBy: {
        // A n-th of the turn each frame. turn_to takes the shorter way
        // round to the angle; turn_by takes the angle as it is, so a turn
        // of any size goes the way its sign says.
        const int skip = StaleJump(h);
        Val n = Frames(vals[2].op);
        Val t = TempVal(Type::Real);
        Move(t.op, vals[1].op);
        E(OpMul, t.op, RImm(kRadiansPerDegree));
        if (b == Builtin::TurnTo) {
            E(OpAdd, t.op, RImm(kPi));
            GetProperty(prop::kDirection, h);
            E(OpSub, t.op, got);
            NormalizeTurn(t.op);
        }
        E(OpDiv, t.op, n.op);
        SetProperty(prop::kSpin, h, t.op);
        SetProperty(prop::kSpinFrames, h, n.op);
        em_.Bind(skip);
        Free(t);
        Free(n);
        break;
    }
    case Builtin::Accelerate: {
        // (ax, ay) added to the velocity in all, a n-th of it each frame.
        const int skip = StaleJump(h);
        Val n = Frames(vals[3].op);
        Val a = TempVal(Type::Real);
        Move(a.op, vals[1].op);
        E(OpDiv, a.op, n.op);
        SetProperty(prop::kAx, h, a.op);
        Move(a.op, vals[2].op);
        E(OpDiv, a.op, n.op);
        SetProperty(prop::kAy, h, a.op);
        SetProperty(prop::kComponentFrames, h, n.op);
        em_.Bind(skip);
        Free(a);
        Free(n);
        break;
    }
    case Builtin::Home: {
        // Turns toward the player by at most `rate` degrees, now.
        const int skip = StaleJump(h);
        Val bx = TempVal(Type::Real), cur = TempVal(Type::Real), t = TempVal(Type::Real),
            r = TempVal(Type::Real);
        GetProperty(prop::kX, h);
        Move(bx.op, got);
        GetProperty(prop::kY, h);
        Move(cur.op, got);
        Host("PlayerY");
        Move(FReg(reg::kMathReal), got);
        E(OpSub, FReg(reg::kMathReal), cur.op);
        Host("PlayerX");
        Move(FReg(reg::kMathReal + 1), got);
        E(OpSub, FReg(reg::kMathReal + 1), bx.op);
        math_.EmitCall(Builtin::Atan2);
        Move(t.op, FReg(reg::kMathReal));
        E(OpMul, t.op, RImm(kRadiansPerDegree));
        E(OpAdd, t.op, RImm(kPi));
        GetProperty(prop::kDirection, h);
        Move(cur.op, got);
        E(OpSub, t.op, cur.op);
        NormalizeTurn(t.op);
        Move(r.op, vals[1].op);
        E(OpMul, r.op, RImm(kRadiansPerDegree));
        const int notAbove = em_.NewLabel(), notBelow = em_.NewLabel();
        CompareJump(t.op, r.op, true, Op::Gt, false, notAbove);
        Move(t.op, r.op);
        em_.Bind(notAbove);
        E(OpMul, r.op, RImm(-1.0));
        CompareJump(t.op, r.op, true, Op::Lt, false, notBelow);
        Move(t.op, r.op);
        em_.Bind(notBelow);
        E(OpAdd, t.op, cur.op);
        SetProperty(prop::kDirection, h, t.op);
        em_.Bind(skip);
        Free(r);
        Free(t);
        Free(cur);
        Free(bx);
        break;
    }
    default: break;
    }
    FreeAll(extras);
    FreeAll(vals);
    return none;
}

}  // namespace lang::gen
