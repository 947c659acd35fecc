// math_library.cpp: the byte-code mathematics (see math_library.h for the
// calling convention, math_routines.h for the steps and the constants).
//
// Register use inside the routines, f80 + k written F(k):
//   sin/cos/tan: F(0) x in, result out; F(1) scratch; F(2) t (radians);
//                F(3) t^2; F(4), F(5) the polynomials; i88 scratch, i89 the
//                quadrant.
//   atan2:       F(0) y, F(1) x in; F(2) sign tests; F(3) |x|, F(4) |y|;
//                F(5) the ratio z, then u; F(6) the divisor, then u^2;
//                F(7), F(8) u's numerator and denominator, then F(7) the
//                polynomial; F(9) the base angle; i88 x < 0, i89 y < 0,
//                i90 swapped.
//   sqrt:        F(0) x in, result out; F(1) tests; F(2) m (the mantissa
//                scaled into [1, 4)); F(3) s (the scale of the result);
//                F(4), F(5) Newton's iteration.
// Every test of a real against a bound is a subtraction and a machine test
// of the difference: the machine compares reals only against zero, within
// its epsilon, so a difference that may be small is first scaled by 1e300
// twice (ExactSign), which makes the test exact for any finite value.
#include "lang/math_library.h"

#include <cmath>

#include "lang/math_routines.h"
#include "lang/semantics.h"
#include "script/interpreter.h"

namespace lang::gen {

// A profile finds a routine's caller in this register.
static_assert(reg::kMathReturn == kLibraryReturnRegister);

bool IsMathRoutine(Builtin b) {
    return b == Builtin::Sin || b == Builtin::Cos || b == Builtin::Tan || b == Builtin::Atan2 ||
           b == Builtin::Sqrt;
}

const char* RoutineName(Builtin b) {
    switch (b) {
    case Builtin::Sin: return "sin";
    case Builtin::Cos: return "cos";
    case Builtin::Tan: return "tan";
    case Builtin::Atan2: return "atan2";
    case Builtin::Sqrt: return "sqrt";
    default: return "";
    }
}

void MathLibrary::EmitCall(Builtin b) {
    used_.insert(b);
    if (!entry_.count(b)) entry_[b] = em_.NewLabel();
    const int back = em_.NewLabel();
    E(OpMove, IReg(reg::kMathReturn), Operand::Lbl(back));
    Jump(entry_[b]);
    em_.Bind(back);
}

void MathLibrary::EmitRoutines() {
    for (Builtin b : {Builtin::Sin, Builtin::Cos, Builtin::Tan, Builtin::Atan2, Builtin::Sqrt}) {
        if (!used_.count(b)) continue;
        em_.SetPos(Pos{});
        em_.Bind(entry_[b]);
        const size_t first = em_.size();
        if (b == Builtin::Sin || b == Builtin::Cos) EmitSinCos(b == Builtin::Cos ? 1 : 0);
        if (b == Builtin::Tan) EmitTan();
        if (b == Builtin::Atan2) EmitAtan2();
        if (b == Builtin::Sqrt) EmitSqrt();
        em_.MarkRoutine(first, RoutineName(b));
    }
}

// f80 = x degrees -> f82 = t radians in [-pi/4, pi/4], f83 = t^2, i89 = the quadrant count.
void MathLibrary::Reduce(int shift) {
    // r = x - int(x / 360) * 360: a move of a real into an integer register
    // truncates, and back it is exact; r keeps x's sign, in (-360, 360).
    E(OpMove, F(1), F(0));
    E(OpDiv, F(1), RImm(360.0));
    E(OpMove, IReg(reg::kMathInt2), F(1));
    E(OpMove, F(1), IReg(reg::kMathInt2));
    E(OpMul, F(1), RImm(360.0));
    E(OpMove, F(2), F(0));
    E(OpSub, F(2), F(1));
    // The nearest multiple of 90: r / 90 + 4.5 is positive, so truncation
    // rounds it down, and the 4 added keeps the quadrant count positive (4
    // is a whole turn, so "and 3" below still gives the quadrant).
    E(OpMove, F(1), F(2));
    E(OpDiv, F(1), RImm(90.0));
    E(OpAdd, F(1), RImm(4.5));
    E(OpMove, IReg(reg::kMathInt2), F(1));
    E(OpMove, F(1), IReg(reg::kMathInt2));
    E(OpSub, F(1), RImm(4.0));
    E(OpMul, F(1), RImm(90.0));
    E(OpSub, F(2), F(1));
    // cos x = sin(x + 90): one quadrant further on.
    if (shift) E(OpAdd, IReg(reg::kMathInt2), Imm(shift));
    E(OpMul, F(2), RImm(kRadiansPerDegree));
    E(OpMove, F(3), F(2));
    E(OpMul, F(3), F(2));
}
// p = S(t), Horner from the highest coefficient (f82 = t, f83 = t^2).
void MathLibrary::SinPoly(const Operand& p) {
    E(OpMove, p, RImm(math::kSin[7]));
    for (int k = 6; k >= 0; k--) {
        E(OpMul, p, F(3));
        E(OpAdd, p, RImm(math::kSin[k]));
    }
    E(OpMul, p, F(2));
}
// p = C(t).
void MathLibrary::CosPoly(const Operand& p) {
    E(OpMove, p, RImm(math::kCos[8]));
    for (int k = 7; k >= 0; k--) {
        E(OpMul, p, F(3));
        E(OpAdd, p, RImm(math::kCos[k]));
    }
}
// sin (shift 0) or cos (shift 1) of f80 degrees.
void MathLibrary::EmitSinCos(int shift) {
    const int cosine = em_.NewLabel(), sign = em_.NewLabel(), done = em_.NewLabel();
    Reduce(shift);
    // Quadrants 1 and 3 take the cosine polynomial, 2 and 3 the minus sign.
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
void MathLibrary::EmitTan() {
    const int odd = em_.NewLabel();
    Reduce(0);
    SinPoly(F(4));
    CosPoly(F(5));
    // tan has period 180: only whether the quadrant is odd matters, where
    // tan(t + 90) = -cos t / sin t.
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
// scratch = value scaled so that the machine's tests against zero see its
// exact sign (see the banner).
void MathLibrary::ExactSign(const Operand& scratch, const Operand& value) {
    E(OpMove, scratch, value);
    E(OpMul, scratch, RImm(math::kScale));
    E(OpMul, scratch, RImm(math::kScale));
}
void MathLibrary::EmitAtan2() {
    const Operand xNeg = IReg(reg::kMathInt1), yNeg = IReg(reg::kMathInt2),
                  swap = IReg(reg::kMathInt3);
    const int l1 = em_.NewLabel(), l2 = em_.NewLabel(), l3 = em_.NewLabel(), l4 = em_.NewLabel();
    const int zero = em_.NewLabel(), small = em_.NewLabel(), poly = em_.NewLabel();
    const int l5 = em_.NewLabel(), l6 = em_.NewLabel(), l7 = em_.NewLabel();
    // Fold the plane into the first octant: keep the signs of x and y (the
    // machine's test leaves 1 or 0 in the real, moved to an integer), take
    // the magnitudes, and divide the smaller by the larger so z <= 1.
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
    // The larger magnitude is zero only when both are: atan2(0, 0) = 0.
    ExactSign(F(2), F(6));
    E(OpJumpZero, F(2), Operand::Lbl(zero));
    E(OpDiv, F(5), F(6));
    E(OpMove, F(2), F(5));
    E(OpSub, F(2), RImm(math::kTan15));
    E(OpGreaterZero, F(2));
    E(OpJumpZero, F(2), Operand::Lbl(small));
    // Above tan 15 degrees the series converges slowly: atan z = 30 degrees
    // + atan u, u = (z - 1/sqrt3) / (1 + z/sqrt3), which brings |u| under
    // tan 15 again.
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
    // Unfold: the octant (90 - a), the left half (180 - a), the lower half (-a).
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
void MathLibrary::EmitSqrt() {
    const int positive = em_.NewLabel(), done = em_.NewLabel(), big = em_.NewLabel(),
              small = em_.NewLabel();
    const int range = em_.NewLabel(), down = em_.NewLabel(), newton = em_.NewLabel();
    // Not above zero: zero (either sign) is its own root, the rest
    // (negative, NaN) gives NaN.
    ExactSign(F(1), F(0));
    E(OpGreaterZero, F(1));
    E(OpJumpNotZero, F(1), Operand::Lbl(positive));
    ExactSign(F(1), F(0));
    E(OpJumpZero, F(1), Operand::Lbl(done));
    E(OpMove, F(0), RImm(0.0));
    E(OpDiv, F(0), RImm(0.0));
    E(OpJump, IReg(reg::kMathReturn));
    em_.Bind(positive);
    // Infinity is its own root (the scaling below would never end).
    E(OpMove, F(1), F(0));
    E(OpSub, F(1), RImm(math::kMaxReal));
    E(OpGreaterZero, F(1));
    E(OpJumpNotZero, F(1), Operand::Lbl(done));
    E(OpMove, F(2), F(0));
    E(OpMove, F(3), RImm(1.0));
    // sqrt x = sqrt m * s with x = m * s^2: scale m by even powers of two
    // (exact) into [1, 4), where four Newton steps from a linear guess are
    // enough. First by 2^64 at a time into [2^-64, 2^64) ...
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
    // ... then by 2^32 .. 2^2 (a binary search of the exponent) down from
    // m >= 1, or up from m < 1.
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
    // Scaling up can stop in [1/4, 1): once more by 4.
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

}  // namespace lang::gen
