// semantics.h: the arithmetic of the pattern language as the machine does
// it, in one place: 32-bit integer operations that wrap, division that
// truncates, real-to-integer truncation, and real comparisons. The compiler
// folds constants with these, and the tests' reference evaluator runs with
// them, so both agree bit for bit with the compiled byte code.
//
// Depends on the C++ library and script/bullet_properties.h (the property
// numbers).
#pragma once

#include <cmath>
#include <cstdint>

#include "script/bullet_properties.h"

namespace lang {

inline int32_t WrapInt(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

inline int32_t IntAdd(int32_t a, int32_t b) { return WrapInt(int64_t{a} + b); }
inline int32_t IntSub(int32_t a, int32_t b) { return WrapInt(int64_t{a} - b); }
inline int32_t IntMul(int32_t a, int32_t b) { return WrapInt(int64_t{a} * b); }
// b != 0; -2147483648 / -1 wraps to -2147483648 (and % gives 0), as the machine does.
inline int32_t IntDiv(int32_t a, int32_t b) { return WrapInt(int64_t{a} / b); }
inline int32_t IntMod(int32_t a, int32_t b) { return WrapInt(int64_t{a} % b); }

// The machine's real -> integer conversion: truncation toward zero; out of
// range, infinite or NaN gives -2147483648.
inline int32_t RealToInt(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The machine's tests against zero for a real (|v| within 1e-6 counts as 0).
constexpr double kZeroEpsilon = 0.000001;
inline bool RealIsZero(double v) { return std::fabs(v) < kZeroEpsilon; }
inline bool RealIsBelowZero(double v) { return std::fabs(v) > kZeroEpsilon && v < 0; }
inline bool RealIsAboveZero(double v) { return std::fabs(v) > kZeroEpsilon && v > 0; }

// A real comparison is the sign of (a - b) scaled by 1e300 twice, so that any
// difference the reals can hold is beyond the machine's epsilon: exact for
// finite values. The difference is NaN when an operand is NaN (every
// comparison is then false, `!=` included) or when both are the same
// infinity (inf - inf): those are equal, so ==, <= and >= hold.
inline double ScaledDifference(double a, double b) { return (a - b) * 1e300 * 1e300; }

enum class Compare { Lt, Le, Gt, Ge, Eq, Ne };

inline bool CompareReal(double a, double b, Compare c) {
    const double d = ScaledDifference(a, b);
    if (std::isnan(d) && !std::isnan(a) && !std::isnan(b))
        return c == Compare::Eq || c == Compare::Le || c == Compare::Ge;
    switch (c) {
    case Compare::Lt: return RealIsBelowZero(d);
    case Compare::Le: return RealIsZero(d) || RealIsBelowZero(d);
    case Compare::Gt: return RealIsAboveZero(d);
    case Compare::Ge: return RealIsZero(d) || RealIsAboveZero(d);
    case Compare::Eq: return RealIsZero(d);
    case Compare::Ne: return RealIsAboveZero(d) || RealIsBelowZero(d);
    }
    return false;
}

// Integers compare exactly (the compiler subtracts them as reals, where the
// difference cannot wrap).
inline bool CompareInt(int32_t a, int32_t b, Compare c) {
    switch (c) {
    case Compare::Lt: return a < b;
    case Compare::Le: return a <= b;
    case Compare::Gt: return a > b;
    case Compare::Ge: return a >= b;
    case Compare::Eq: return a == b;
    case Compare::Ne: return a != b;
    }
    return false;
}

// The language's angles are degrees in the direction of flight; the
// machine's are radians against it: radians = degrees * kRadiansPerDegree + pi.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
inline double MachineAngle(double degrees) { return degrees * kRadiansPerDegree + kPi; }

// The extensions' turns (turn_to, home) reduce a difference of directions
// to [-pi, pi): truncate a multiple of 2 pi, then one step either way.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// The properties of GetBulletf / SetBulletf (docs/scripting.md, "Extensions"):
// the machine's numbers (script/bullet_properties.h) under the compiler's names.
namespace prop {
#define LANG_BULLET_PROPERTY(id, number, name) constexpr int k##id = kProp##id;
SCRIPT_BULLET_PROPERTIES(LANG_BULLET_PROPERTY)
SCRIPT_LASER_PROPERTIES(LANG_BULLET_PROPERTY)
#undef LANG_BULLET_PROPERTY
}  // namespace prop

}  // namespace lang
