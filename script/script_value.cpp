// script_value.cpp: the ScriptValue operations (see script_value.h).
#include "script/script_value.h"

#include "script/script_error.h"

namespace {

// The arithmetic of + - * /: real destinations compute in reals, integer
// destinations in wrapping 32-bit integers, taking a real source truncated.
template <typename IntOp, typename RealOp>
ScriptValue Arithmetic(ScriptValue& d, const ScriptValue& s, IntOp intOp, RealOp realOp) {
    if (d.isReal) {
        d.realValue = realOp(d.realValue, s.isReal ? s.realValue : static_cast<double>(s.intValue));
    } else {
        // Integer 7 plus real -2.9 gives 5: the source is truncated to -2 before the addition, not
        // the sum afterwards.
        d.intValue = intOp(d.intValue, s.isReal ? TruncateToInt(s.realValue) : s.intValue);
    }
    return d;
}

// Both kinds are checked before d is written, so a refused operation leaves it unchanged. The
// caller's opcode name goes into the message through what.
template <typename IntOp>
ScriptValue IntegerOnly(ScriptValue& d, const ScriptValue& s, const char* what, IntOp intOp) {
    if (d.isReal) RaiseScriptError("operand A is a real; %s takes integers only", what);
    if (s.isReal) RaiseScriptError("operand B is a real; %s takes integers only", what);
    d.intValue = intOp(d.intValue, s.intValue);
    return d;
}

// The zero tests call this first because they would otherwise treat any nonzero isReal as a real.
void CheckValid(const ScriptValue& v) {
    if (v.isReal != 0 && v.isReal != 1)
        RaiseScriptError("operand A has isReal %d, neither integer (0) nor real (1)", v.isReal);
}

}  // namespace

ScriptValue Assign(ScriptValue& d, ScriptValue s) {
    // The negations reduce each flag to zero or nonzero, so 1 and 2 count as the same kind. Equal
    // kinds copy all 8 payload bytes, which for integers includes the 4 above intValue.
    if (!d.isReal == !s.isReal) {
        d.SetBits(s.Bits());
    } else if (d.isReal) {
        d.realValue = static_cast<double>(s.intValue);
    } else {
        d.intValue = TruncateToInt(s.realValue);  // the other 4 bytes keep theirs
    }
    return d;
}

// s is taken by value here and in the other operations, so one cell may serve as both operands: d
// changes while s keeps the old value.
ScriptValue AddAssign(ScriptValue& d, ScriptValue s) {
    return Arithmetic(d, s, WrapAdd, [](double a, double b) { return a + b; });
}
ScriptValue SubAssign(ScriptValue& d, ScriptValue s) {
    return Arithmetic(d, s, WrapSub, [](double a, double b) { return a - b; });
}
ScriptValue MulAssign(ScriptValue& d, ScriptValue s) {
    return Arithmetic(d, s, WrapMul, [](double a, double b) { return a * b; });
}
ScriptValue DivAssign(ScriptValue& d, ScriptValue s) {
    return Arithmetic(
        d, s,
        [](int32_t a, int32_t b) {
            // Raised before Arithmetic stores the result, so d keeps its value. Real division has
            // no such check: 1.0 / 0.0 gives infinity and 0.0 / 0.0 a NaN.
            if (b == 0) RaiseScriptError("integer division by zero");
            return WrapDiv(a, b);
        },
        [](double a, double b) { return a / b; });
}

ScriptValue ModAssign(ScriptValue& d, ScriptValue s) {
    return IntegerOnly(d, s, "OpMod", [](int32_t a, int32_t b) {
        if (b == 0) RaiseScriptError("integer remainder by zero");
        // The remainder takes the sign of the dividend: -7 and 3 give -1.
        return WrapMod(a, b);
    });
}
ScriptValue AndAssign(ScriptValue& d, ScriptValue s) {
    return IntegerOnly(d, s, "OpAnd", [](int32_t a, int32_t b) { return a & b; });
}
ScriptValue OrAssign(ScriptValue& d, ScriptValue s) {
    return IntegerOnly(d, s, "OpOr", [](int32_t a, int32_t b) { return a | b; });
}
ScriptValue XorAssign(ScriptValue& d, ScriptValue s) {
    return IntegerOnly(d, s, "OpXor", [](int32_t a, int32_t b) { return a ^ b; });
}

ScriptValue Complement(ScriptValue& d) {
    if (d.isReal) RaiseScriptError("operand A is a real; OpNot takes integers only");
    d.intValue = ~d.intValue;
    return d;
}
ScriptValue Increment(ScriptValue& d) {
    if (d.isReal) RaiseScriptError("operand A is a real; OpInc takes integers only");
    // Wraps at the top of the range: 2147483647 becomes -2147483648.
    d.intValue = WrapAdd(d.intValue, 1);
    return d;
}
ScriptValue Decrement(ScriptValue& d) {
    if (d.isReal) RaiseScriptError("operand A is a real; OpDec takes integers only");
    d.intValue = WrapSub(d.intValue, 1);
    return d;
}

// Reals go through the epsilon helpers and integers compare exactly, so real -0.0000005 is not
// less than zero although its sign is negative.
bool IsLessZero(const ScriptValue& v) {
    CheckValid(v);
    return v.isReal ? RealLessZero(v.realValue) : v.intValue < 0;
}
// Holds for small positive reals as well: 0.0000005 counts as equal to zero and so passes.
bool IsLessEqualZero(const ScriptValue& v) {
    CheckValid(v);
    return v.isReal ? RealLessEqualZero(v.realValue) : v.intValue <= 0;
}
bool IsGreaterZero(const ScriptValue& v) {
    CheckValid(v);
    return v.isReal ? RealGreaterZero(v.realValue) : v.intValue > 0;
}
bool IsGreaterEqualZero(const ScriptValue& v) {
    CheckValid(v);
    return v.isReal ? RealGreaterEqualZero(v.realValue) : v.intValue >= 0;
}
bool IsEqualZero(const ScriptValue& v) {
    CheckValid(v);
    return v.isReal ? RealEqualZero(v.realValue) : v.intValue == 0;
}
// Not the negation of IsEqualZero for reals: a NaN fails both, so neither test can be replaced by
// the other inverted.
bool IsNotEqualZero(const ScriptValue& v) {
    CheckValid(v);
    return v.isReal ? RealNotEqualZero(v.realValue) : v.intValue != 0;
}
