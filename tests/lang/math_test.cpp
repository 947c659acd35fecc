// math_test.cpp: the byte-code mathematics against the C library, 10^5
// points each: sin and cos within 1e-9 for |x| <= 10^5 degrees, tan within
// 1e-9 relative where |cos| >= 1e-3, atan2 within 1e-9 degrees, sqrt within
// one ulp from 1e-305 to 1e295; and their special values.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/lang/lang_fixture.h"

namespace {

// Also the number of bullets a run must hold at once, since every point fires one that stands
// still with its result as x.
constexpr int kPoints = 100000;

// Runs `body` (the loop's statement, which fires the result at x) for
// i in 0 .. kPoints-1 on the first frame; returns the results.
std::vector<double> Results(const std::string& prelude, const std::string& body) {
    // `prelude` stands outside `update`, for a variable that must keep its value from one turn of
    // the loop to the next.
    const std::string source = prelude + "update { if frame == 0 { for i in 0.." + std::to_string(kPoints) +
                               " { " + body + " } } }\n";
    const CompileResult r = CompileOk(source);
    const RunOutcome run = RunPattern(r.bytes, 1);
    EXPECT_EQ(run.exitStatus, 0) << run.fatal;
    // An EXPECT does not leave the function, so the callers assert the size again before they
    // index the results.
    EXPECT_EQ(run.bullets.size(), static_cast<size_t>(kPoints));
    return run.Xs();
}

// The same expression as in the patterns, so both sides start from the same angle. It runs from
// -100000 to 99998.99999, and the step just off 2 keeps later turns from repeating the same
// angles: 180 steps make 360.0018 degrees.
double Degrees(int i) { return -100000.0 + static_cast<double>(i) * 2.00001; }

TEST(Math, SinAndCosWithin1e9OfTheCLibrary) {
    const std::vector<double> s = Results("", "fire(sin(-100000.0 + i * 2.00001), 0.0, 0.0, 0.0)");
    const std::vector<double> c = Results("", "fire(cos(-100000.0 + i * 2.00001), 0.0, 0.0, 0.0)");
    ASSERT_EQ(s.size(), static_cast<size_t>(kPoints));
    ASSERT_EQ(c.size(), static_cast<size_t>(kPoints));
    double worstSin = 0, worstCos = 0;
    for (int i = 0; i < kPoints; i++) {
        // 10^5 degrees are about 1745 radians, where doubles lie 2.3e-13 apart, so rounding here
        // stays far below the 1e-9 allowed.
        const double radians = Degrees(i) * M_PI / 180.0;
        worstSin = std::max(worstSin, std::fabs(s[i] - std::sin(radians)));
        worstCos = std::max(worstCos, std::fabs(c[i] - std::cos(radians)));
    }
    EXPECT_LE(worstSin, 1e-9);
    EXPECT_LE(worstCos, 1e-9);
    std::printf("math: sin worst %.3g, cos worst %.3g\n", worstSin, worstCos);
}

TEST(Math, TanWithin1e9RelativeAwayFromItsPoles) {
    const std::vector<double> t = Results("", "fire(tan(-100000.0 + i * 2.00001), 0.0, 0.0, 0.0)");
    ASSERT_EQ(t.size(), static_cast<size_t>(kPoints));
    double worst = 0;
    int compared = 0;
    for (int i = 0; i < kPoints; i++) {
        const double radians = Degrees(i) * M_PI / 180.0;
        if (std::fabs(std::cos(radians)) < 1e-3) continue;  // near a pole the degrees-to-radians rounding dominates
        const double expected = std::tan(radians);
        // The error is absolute where |tan| is below 1, as a relative one would blow up near zero,
        // and relative above: at 500 it may be 5e-7.
        worst = std::max(worst, std::fabs(t[i] - expected) / std::max(1.0, std::fabs(expected)));
        compared++;
    }
    // Keeps the skipping near poles from emptying the test: more than 90000 points must be
    // compared.
    EXPECT_GT(compared, kPoints * 9 / 10);
    EXPECT_LE(worst, 1e-9);
}

TEST(Math, Atan2Within1e9DegreesInEveryQuadrantAndForTinyValues) {
    // y runs through -999.5 .. 998.5 a hundred times while x falls slowly from 1000 to about
    // -1000, which covers the four quadrants. Every fourth point shrinks both by 1e-9, which
    // leaves the angle as it was.
    const char* body =
        "let y = real(i % 1000) * 2.0 - 999.5 let x = 1000.0 - i * 0.0200007 "
        "if i % 4 == 0 { y *= 0.000000001 x *= 0.000000001 } fire(atan2(y, x), 0.0, 0.0, 0.0)";
    const std::vector<double> a = Results("", body);
    ASSERT_EQ(a.size(), static_cast<size_t>(kPoints));
    double worst = 0;
    for (int i = 0; i < kPoints; i++) {
        double y = static_cast<double>(i % 1000) * 2.0 - 999.5;
        double x = 1000.0 - static_cast<double>(i) * 0.0200007;
        if (i % 4 == 0) {
            y *= 0.000000001;
            x *= 0.000000001;
        }
        // A plain difference will do, with no wrap at 180 degrees: y is never nearer to 0 than 0.5
        // before the shrinking, so no angle comes close enough to flip its sign.
        worst = std::max(worst, std::fabs(a[i] - std::atan2(y, x) * 180.0 / M_PI));
    }
    EXPECT_LE(worst, 1e-9);
    std::printf("math: atan2 worst %.3g degrees\n", worst);
}

TEST(Math, SqrtWithinOneUlpOverThe600Decades) {
    // x is fired before it grows, so result i belongs to 1e-305 * 1.0139^i. The last is near
    // 1e294.5, so x neither overflows nor becomes subnormal.
    const std::vector<double> r = Results("let x = 1e-305\n", "fire(sqrt(x), 0.0, 0.0, 0.0) x *= 1.0139");
    ASSERT_EQ(r.size(), static_cast<size_t>(kPoints));
    double x = 1e-305;
    int exact = 0;
    for (int i = 0; i < kPoints; i++) {
        const double expected = std::sqrt(x);
        const bool withinUlp = r[i] == expected || r[i] == std::nextafter(expected, INFINITY) ||
                               r[i] == std::nextafter(expected, 0.0);
        ASSERT_TRUE(withinUlp) << "sqrt(" << x << ") gave " << r[i] << ", not " << expected;
        exact += r[i] == expected;
        // Multiplied step by step as in the pattern, so that the rounding errors build up alike on
        // both sides; a power would drift away.
        x *= 1.0139;
    }
    std::printf("math: sqrt correctly rounded at %d of %d points\n", exact, kPoints);
}

TEST(Math, SpecialValues) {
    const RunOutcome run = RunSource(
        "update { if frame == 0 { out(sqrt(0.0)) out(sqrt(4.0)) out(sqrt(1e308 * 10.0)) out(sqrt(-1.0)) "
        "out(atan2(0.0, 0.0)) out(atan2(0.0, -1.0)) out(atan2(-1.0, 0.0)) out(sin(30.0)) out(cos(60.0)) "
        "out(sin(180.0)) out(atan2(1.0, 1.0)) out(sqrt(5)) } }", 1);
    const std::vector<double> v = run.Xs();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], INFINITY);
    EXPECT_TRUE(std::isnan(v[3]));
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 180.0);
    EXPECT_EQ(v[6], -90.0);
    EXPECT_NEAR(v[7], 0.5, 1e-15);
    EXPECT_NEAR(v[8], 0.5, 1e-15);
    // Exactly 0, which std::sin(M_PI) does not give, since pi is rounded there and 180 degrees are
    // not.
    EXPECT_EQ(v[9], 0.0);
    EXPECT_NEAR(v[10], 45.0, 1e-13);
    // Doubles near 2.236 lie 4.4e-16 apart, so this tolerance admits just the same double. The
    // argument is an integer, which sqrt must take as a real.
    EXPECT_NEAR(v[11], std::sqrt(5.0), 4e-16);
}

// What atan2 gives where the C library's signed zeros and infinities would
// decide: a zero's sign is not looked at (y = -0 is y = 0), and two
// infinities give NaN. The sign of a zero result is checked through its
// reciprocal (a bullet's x keeps no sign of zero).
TEST(Math, Atan2AtSignedZerosAndInfinities) {
    // The arguments are source text: literals, or the names z, nz and inf that the program below
    // declares.
    struct Case {
        const char *y, *x;
        double expected;  // NaN: NaN
    };
    const Case cases[] = {
        {"z", "z", 0.0},        {"nz", "z", 0.0},         {"z", "nz", 0.0},
        {"nz", "nz", 0.0},      {"nz", "1.0", 0.0},       {"z", "-1.0", 180.0},
        {"nz", "-1.0", 180.0},  {"1.0", "inf", 0.0},      {"-1.0", "inf", -0.0},
        {"1.0", "-inf", 180.0}, {"-1.0", "-inf", -180.0}, {"z", "-inf", 180.0},
        {"nz", "-inf", 180.0},  {"inf", "1.0", 90.0},     {"-inf", "z", -90.0},
        {"inf", "inf", NAN},    {"inf", "-inf", NAN},     {"-inf", "-inf", NAN},
    };
    std::string body = "update { if frame == 0 { let z = 0.0 let nz = -0.0 let inf = 1e308 * 10.0 ";
    for (const Case& c : cases) {
        const std::string call = std::string("atan2(") + c.y + ", " + c.x + ")";
        // Case i fires two bullets, its value at index 2i and its reciprocal at 2i + 1.
        body += "out(" + call + ") out(1.0 / " + call + ") ";
    }
    const RunOutcome run = RunSource(body + "} }", 1);
    const std::vector<double> v = run.Xs();
    ASSERT_EQ(v.size(), 2 * std::size(cases)) << run.fatal;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const std::string what = std::string("atan2(") + c.y + ", " + c.x + ")";
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(v[2 * i])) << what << " = " << v[2 * i];
            continue;
        }
        EXPECT_EQ(v[2 * i], c.expected) << what;
        // -0.0 == 0.0 holds, so the check above cannot tell them apart; 1 / -0 is -infinity and
        // can.
        if (c.expected == 0.0) {
            EXPECT_EQ(v[2 * i + 1], std::signbit(c.expected) ? -INFINITY : INFINITY) << what;
        }
    }
}

}  // namespace
