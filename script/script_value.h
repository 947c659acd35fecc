// script_value.h: ScriptValue, the script engine's one data type (a 32-bit
// integer or a 64-bit real with a flag saying which), its conversions and
// its operations.
//
// Depends on script_error.h: the operations raise a ScriptError for a broken
// rule (the machine turns it into a fault for its caller). The
// rule of every operation: the destination's kind decides the kind of the
// result, and a destination never changes its kind. The arithmetic rules
// live in the small inline helpers below so that the interpreter's
// specialised handlers and these general operations share one definition.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "intValue is the first 4 payload bytes: a little-endian layout");

struct ScriptValue {
    union {
        double realValue = 0.0;  // all 8 payload bytes
        int32_t intValue;        // the first 4 payload bytes
    };
    int32_t isReal = 0;  // 0 integer, 1 real; anything else is invalid

    static ScriptValue Int(int32_t v) {
        ScriptValue s;
        s.intValue = v;
        return s;
    }
    static ScriptValue Real(double v) {
        ScriptValue s;
        s.realValue = v;
        s.isReal = 1;
        return s;
    }
    // The 8 payload bytes as a little-endian unsigned number.
    uint64_t Bits() const {
        uint64_t b;
        memcpy(&b, &realValue, 8);
        return b;
    }
    void SetBits(uint64_t b) { memcpy(&realValue, &b, 8); }
};
static_assert(sizeof(ScriptValue) == 16);

// The 64-bit real nearest to 1e-6: reals closer to zero than this count as zero.
constexpr double kZeroEpsilon = 0.000001;

// Real to integer: truncation toward zero; a real whose truncation lies
// outside the 32-bit signed range, an infinity or a NaN gives -2147483648.
inline int32_t TruncateToInt(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    return INT32_MIN;
}

// 32-bit integer arithmetic that wraps around.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Division and remainder for b != 0 (b == 0 is a fatal error, raised by the
// callers). -2147483648 / -1 wraps to -2147483648, and its remainder is 0.
inline int32_t WrapDiv(int32_t a, int32_t b) {
    if (b == -1) return WrapSub(0, a);
    return a / b;
}
inline int32_t WrapMod(int32_t a, int32_t b) {
    if (b == -1) return 0;
    return a % b;
}

// Tests against zero of a real, with kZeroEpsilon; strict on both sides, so
// |v| == epsilon and NaN pass none of them.
inline bool RealLessZero(double v) { return (v > kZeroEpsilon || v < -kZeroEpsilon) && v < 0; }
inline bool RealGreaterZero(double v) { return (v > kZeroEpsilon || v < -kZeroEpsilon) && v > 0; }
inline bool RealEqualZero(double v) { return v < kZeroEpsilon && v > -kZeroEpsilon; }
inline bool RealNotEqualZero(double v) { return v > kZeroEpsilon || v < -kZeroEpsilon; }
inline bool RealLessEqualZero(double v) { return RealEqualZero(v) || RealLessZero(v); }
inline bool RealGreaterEqualZero(double v) { return RealEqualZero(v) || RealGreaterZero(v); }

// Assignment d = s, the arithmetic d op= s and the integer-only operations.
// Each changes d in place and returns a copy of it. A real on either side of
// % & | ^, or a real d of ~ ++ --, is a fatal script error, as is an integer
// division or remainder by zero. isReal other than 0 counts as real here.
ScriptValue Assign(ScriptValue& d, ScriptValue s);
ScriptValue AddAssign(ScriptValue& d, ScriptValue s);
ScriptValue SubAssign(ScriptValue& d, ScriptValue s);
ScriptValue MulAssign(ScriptValue& d, ScriptValue s);
ScriptValue DivAssign(ScriptValue& d, ScriptValue s);
ScriptValue ModAssign(ScriptValue& d, ScriptValue s);
ScriptValue AndAssign(ScriptValue& d, ScriptValue s);
ScriptValue OrAssign(ScriptValue& d, ScriptValue s);
ScriptValue XorAssign(ScriptValue& d, ScriptValue s);
ScriptValue Complement(ScriptValue& d);
ScriptValue Increment(ScriptValue& d);
ScriptValue Decrement(ScriptValue& d);

// The six tests against zero; a value whose isReal is neither 0 nor 1 is a
// fatal script error.
bool IsLessZero(const ScriptValue& v);
bool IsLessEqualZero(const ScriptValue& v);
bool IsGreaterZero(const ScriptValue& v);
bool IsGreaterEqualZero(const ScriptValue& v);
bool IsEqualZero(const ScriptValue& v);
bool IsNotEqualZero(const ScriptValue& v);
