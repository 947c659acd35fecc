// math_routines.h: the constants of the byte-code mathematics (sin, cos,
// tan, atan2, sqrt) that the compiler emits, and what each routine does,
// step by step, so that a second implementation can follow it exactly.
//
// Depends on nothing. The routines themselves are emitted by math_library.cpp.
//
// sin/cos/tan of x degrees:
//   k = int(x / 360); r = x - real(k) * 360          (exact)
//   q4 = int(r / 90 + 4.5); r -= (real(q4) - 4) * 90 (exact; r in [-45, 45])
//   quadrant = (q4 + shift) and 3, shift 0 for sin, 1 for cos
//   t = r * kRadiansPerDegree; t2 = t * t
//   S(t) = t * (1 + t2 * (S1 + t2 * (S2 + ... + t2 * S7)))   (Horner from S7)
//   C(t) = 1 + t2 * (C1 + t2 * (C2 + ... + t2 * C8))
//   sin/cos: quadrant 0 S, 1 C, 2 -S, 3 -C (negation: * -1.0)
//   tan: q4 even S / C, odd (C / S) * -1.0
// atan2(y, x) in degrees (the signs tested exactly, on values scaled by 1e300 twice):
//   ax = |x|, ay = |y|; if ay > ax: swap, z = ax / ay, else z = ay / ax
//   (both zero: the result is 0)
//   if z > tan 15 degrees (machine test): u = (z - 1/sqrt3) / (z * 1/sqrt3 + 1), base = 30
//   else u = z, base = 0
//   a = base + u * (1 + u2 * (A1 + ... + u2 * A11)) * kDegreesPerRadian
//   swapped: a = 90 - a; x < 0: a = 180 - a; y < 0: a = a * -1.0
// sqrt(x): not x > 0: x == 0 gives x, else NaN (0.0 / 0.0); x > max real: x.
//   m = x, s = 1: scale m by 2^-64 (s by 2^32) while m >= 2^64, by 2^64 (s by
//   2^-32) while m * 2^64 - 1 < 0; then m >= 1: for e = 32, 16, 8, 4, 2:
//   m - 2^e >= 0 -> m *= 2^-e, s *= 2^(e/2); else for e = 32, 16, 8, 4, 2:
//   m * 2^e - 1 < 0 -> m *= 2^e, s *= 2^-(e/2), then m - 1 < 0 -> m *= 4, s *= 0.5.
//   y = (m + 2) * (1/3); four times y = (y + m / y) * 0.5; the result y * s.
// "machine test" means the machine's own tests against zero, with their
// epsilon of 1e-6, on the difference.
#pragma once

namespace lang::math {

// (-1)^k / (2k+1)!, k = 1 .. 7.
constexpr double kSin[8] = {1.0,
                            -1.0 / 6.0,
                            1.0 / 120.0,
                            -1.0 / 5040.0,
                            1.0 / 362880.0,
                            -1.0 / 39916800.0,
                            1.0 / 6227020800.0,
                            -1.0 / 1307674368000.0};
// (-1)^k / (2k)!, k = 1 .. 8.
constexpr double kCos[9] = {1.0,
                            -1.0 / 2.0,
                            1.0 / 24.0,
                            -1.0 / 720.0,
                            1.0 / 40320.0,
                            -1.0 / 3628800.0,
                            1.0 / 479001600.0,
                            -1.0 / 87178291200.0,
                            1.0 / 20922789888000.0};
// (-1)^k / (2k+1), k = 1 .. 11.
constexpr double kAtan[12] = {1.0,        -1.0 / 3.0,  1.0 / 5.0,  -1.0 / 7.0,
                              1.0 / 9.0,  -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0,
                              1.0 / 17.0, -1.0 / 19.0, 1.0 / 21.0, -1.0 / 23.0};
constexpr double kTan15 = 0.2679491924311227;
constexpr double kInvSqrt3 = 0.5773502691896258;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kScale = 1e300;
constexpr double kMaxReal = 1.7976931348623157e308;
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kTwoMinus64 = 1.0 / 18446744073709551616.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwoMinus32 = 1.0 / 4294967296.0;
constexpr double kThird = 1.0 / 3.0;

}  // namespace lang::math
