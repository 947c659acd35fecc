// value_test.cpp: ScriptValue's conversions, operations and tests against
// zero as tables of cases, and the operations' fatal errors.
#include <cmath>
#include <limits>

#include "script_fixture.h"

namespace {

// The tests against zero use this tolerance at half, exactly one and two times its size, so their
// rows follow the constant if it changes.
constexpr double kEps = kZeroEpsilon;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

ScriptValue I(int32_t v) { return ScriptValue::Int(v); }
ScriptValue R(double v) { return ScriptValue::Real(v); }
// The value parameter is the function's own copy, so a case can build an operand or an expected
// result with a chosen 8-byte payload inside its initializer.
ScriptValue WithBits(ScriptValue v, uint64_t bits) {
    v.SetBits(bits);
    return v;
}

// Comparing kind and raw bits as text is stricter than comparing numbers: a NaN matches itself
// when its bits agree, 0.0 differs from -0.0, and the upper four bytes of an integer's payload
// count too.
std::string Show(const ScriptValue& v) {
    char text[80];
    snprintf(text, sizeof text, "%s bits %016llx", v.isReal ? "real" : "int",
             static_cast<unsigned long long>(v.Bits()));
    return text;
}

using Operation = ScriptValue (*)(ScriptValue&, ScriptValue);

// The operation is applied to d as destination and s as source; expected is what d must hold
// afterwards, kind included.
struct BinaryCase {
    const char* what;
    Operation op;
    ScriptValue d, s, expected;
};

// An integer destination takes a real truncated toward zero, and the range is judged after
// truncation: 2147483647.9 becomes 2147483647 and fits, while 2147483648.0 does not and gives
// INT32_MIN, as NaN and the infinities do. That store touches only the low four bytes, so
// 0xAAAAAAAA00000001 assigned 2.5 becomes 0xAAAAAAAA00000002. Between two integers the whole
// payload is copied.
TEST(ScriptValueTest, AssignmentKeepsTheDestinationKind) {
    const BinaryCase cases[] = {
        {"int = real -2.7 truncates", Assign, I(9), R(-2.7), I(-2)},
        {"int = real 3.9e10 is out of range", Assign, I(9), R(3.9e10), I(INT32_MIN)},
        {"int = NaN", Assign, I(9), R(kNaN), I(INT32_MIN)},
        {"int = inf", Assign, I(9), R(INFINITY), I(INT32_MIN)},
        {"int = -inf", Assign, I(9), R(-INFINITY), I(INT32_MIN)},
        {"int = 2147483647.9 truncates into range", Assign, I(0), R(2147483647.9), I(INT32_MAX)},
        {"int = -2147483648.9 truncates into range", Assign, I(0), R(-2147483648.9), I(INT32_MIN)},
        {"int = 2147483648.0 is out of range", Assign, I(0), R(2147483648.0), I(INT32_MIN)},
        {"real = int 7", Assign, R(1.5), I(7), R(7.0)},
        {"int = int copies all 8 payload bytes", Assign, I(1),
         WithBits(I(0), 0x1234567800000005), WithBits(I(0), 0x1234567800000005)},
        {"int = real keeps the other 4 bytes", Assign, WithBits(I(0), 0xAAAAAAAA00000001), R(2.5),
         WithBits(I(0), 0xAAAAAAAA00000002)},
        {"real = real copies a NaN's bits", Assign, R(0), WithBits(R(0), 0x7FF8000000000123),
         WithBits(R(0), 0x7FF8000000000123)},
    };
    for (const BinaryCase& c : cases) {
        // The operation writes through its first parameter, so it needs a mutable copy of the
        // const table row.
        ScriptValue d = c.d;
        const ScriptValue copy = c.op(d, c.s);
        EXPECT_EQ(Show(d), Show(c.expected)) << c.what;
        EXPECT_EQ(Show(copy), Show(d)) << c.what << ": returns a copy of the destination";
    }
}

// The destination's kind picks the arithmetic. With an integer destination a real source is
// truncated first, so 10 / 2.5 is 10 / 2 = 5, not 4. Integer results keep their low 32 bits: 65536
// * 65536 is 2^32, which leaves 0. INT32_MIN / -1 and INT32_MIN % -1 are undefined for a plain C++
// int, so the operations cannot simply use the built-in operators there.
TEST(ScriptValueTest, ArithmeticTables) {
    const BinaryCase cases[] = {
        {"7 / -2 truncates toward zero", DivAssign, I(7), I(-2), I(-3)},
        {"-7 % 2 has the dividend's sign", ModAssign, I(-7), I(2), I(-1)},
        {"7 % -2", ModAssign, I(7), I(-2), I(1)},
        {"2147483647 + 1 wraps", AddAssign, I(INT32_MAX), I(1), I(INT32_MIN)},
        {"0 - -2147483648 wraps", SubAssign, I(0), I(INT32_MIN), I(INT32_MIN)},
        {"65536 * 65536 wraps", MulAssign, I(65536), I(65536), I(0)},
        {"-2147483648 / -1 wraps", DivAssign, I(INT32_MIN), I(-1), I(INT32_MIN)},
        {"-2147483648 % -1 is 0", ModAssign, I(INT32_MIN), I(-1), I(0)},
        {"real 1.0 + int 2", AddAssign, R(1.0), I(2), R(3.0)},
        {"int 1 + real 2.9 takes 2", AddAssign, I(1), R(2.9), I(3)},
        {"int 10 / real 2.5 divides by 2", DivAssign, I(10), R(2.5), I(5)},
        {"int 5 - real 0.5 subtracts 0", SubAssign, I(5), R(0.5), I(5)},
        {"real 10 - real 0.5", SubAssign, R(10), R(0.5), R(9.5)},
        {"real 3 * int -2", MulAssign, R(3), I(-2), R(-6)},
        {"real 1 / int 0 is inf", DivAssign, R(1), I(0), R(INFINITY)},
        {"real -1 / real 0 is -inf", DivAssign, R(-1), R(0), R(-INFINITY)},
        {"d op s, d on the left", SubAssign, I(3), I(10), I(-7)},
        {"and", AndAssign, I(0b1100), I(0b1010), I(0b1000)},
        {"or", OrAssign, I(0b1100), I(0b1010), I(0b1110)},
        {"xor", XorAssign, I(-1), I(0b1010), I(~0b1010)},
    };
    for (const BinaryCase& c : cases) {
        ScriptValue d = c.d;
        c.op(d, c.s);
        EXPECT_EQ(Show(d), Show(c.expected)) << c.what;
    }
    // This case stays out of the table because the sign and payload of a NaN made by 0.0 / 0.0 can
    // differ between platforms, and the table compares exact bits.
    ScriptValue nan = R(0);
    DivAssign(nan, R(0));
    EXPECT_TRUE(nan.isReal && std::isnan(nan.realValue)) << "0.0 / 0.0 is a NaN, no error";
}

TEST(ScriptValueTest, UnaryIntegerOperationsWrap) {
    struct Case {
        Operation op;
        int32_t d, expected;
    };
    // These captureless lambdas convert to Operation pointers, giving the one-operand functions
    // the two-operand signature; the second argument is ignored.
    auto complement = [](ScriptValue& d, ScriptValue) { return Complement(d); };
    auto increment = [](ScriptValue& d, ScriptValue) { return Increment(d); };
    auto decrement = [](ScriptValue& d, ScriptValue) { return Decrement(d); };
    const Case cases[] = {
        {complement, 0, -1}, {complement, 5, -6},
        {increment, INT32_MAX, INT32_MIN}, {increment, -1, 0},
        {decrement, INT32_MIN, INT32_MAX}, {decrement, 1, 0},
    };
    for (const Case& c : cases) {
        ScriptValue d = I(c.d);
        c.op(d, I(0));
        EXPECT_EQ(d.intValue, c.expected) << c.d;
        EXPECT_EQ(d.isReal, 0);
    }
}

// Reals within the tolerance count as zero, but at exactly plus or minus kEps all six tests are
// false, as they are for NaN. For reals, then, "not equal" must not be written as the negation of
// "equal", nor "less or equal" as the negation of "greater".
TEST(ScriptValueTest, TestsAgainstZero) {
    struct Case {
        const char* what;
        ScriptValue v;
        // The rows fill these flags by position, so reordering them changes what every row means.
        bool lt, le, gt, ge, eq, ne;
    };
    const Case cases[] = {
        {"int -1", I(-1), true, true, false, false, false, true},
        {"int 0", I(0), false, true, false, true, true, false},
        {"int 1", I(1), false, false, true, true, false, true},
        {"real eps/2 is zero", R(kEps / 2), false, true, false, true, true, false},
        {"real -2 eps", R(-2 * kEps), true, true, false, false, false, true},
        {"real 2 eps", R(2 * kEps), false, false, true, true, false, true},
        {"real eps passes none", R(kEps), false, false, false, false, false, false},
        {"real -eps passes none", R(-kEps), false, false, false, false, false, false},
        {"real NaN passes none", R(kNaN), false, false, false, false, false, false},
        {"real -0.0", R(-0.0), false, true, false, true, true, false},
        {"real 0.5", R(0.5), false, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLessZero(c.v), c.lt) << c.what;
        EXPECT_EQ(IsLessEqualZero(c.v), c.le) << c.what;
        EXPECT_EQ(IsGreaterZero(c.v), c.gt) << c.what;
        EXPECT_EQ(IsGreaterEqualZero(c.v), c.ge) << c.what;
        EXPECT_EQ(IsEqualZero(c.v), c.eq) << c.what;
        EXPECT_EQ(IsNotEqualZero(c.v), c.ne) << c.what;
    }
}

// Operand A in the messages is the destination and B the source. A real is refused for its kind,
// not its value: 2.0 is whole and still fails.
TEST(ScriptValueDeathTest, IntegerOnlyOperationsRefuseReals) {
    ScriptValue r = R(1), i = I(1);
    EXPECT_SCRIPT_ERROR(ModAssign(r, I(2)),
                        "script error: operand A is a real; OpMod takes integers only");
    EXPECT_SCRIPT_ERROR(AndAssign(i, R(2)),
                        "script error: operand B is a real; OpAnd takes integers only");
    EXPECT_SCRIPT_ERROR(Increment(r), "script error: operand A is a real; OpInc takes integers only");
    EXPECT_SCRIPT_ERROR(Complement(r), "script error: operand A is a real; OpNot takes integers only");
}

TEST(ScriptValueDeathTest, IntegerDivisionByZero) {
    ScriptValue i = I(7);
    EXPECT_SCRIPT_ERROR(DivAssign(i, I(0)), "script error: integer division by zero");
    // The source is truncated before the division, so 0.5 becomes a divisor of 0. Only integer
    // destinations fail this way; a real one divided by zero gives an infinity or a NaN.
    EXPECT_SCRIPT_ERROR(DivAssign(i, R(0.5)), "script error: integer division by zero");
    EXPECT_SCRIPT_ERROR(ModAssign(i, I(0)), "script error: integer remainder by zero");
}

TEST(ScriptValueDeathTest, AnInvalidKindFailsEveryTest) {
    ScriptValue bad = I(0);
    // The kind is overwritten directly to get a value that is neither integer nor real. The
    // payload stays 0, so a test that skipped the kind check could still return a plausible
    // answer.
    bad.isReal = 2;
    const std::string message = "script error: operand A has isReal 2, neither integer (0) nor real (1)";
    for (bool (*test)(const ScriptValue&) : {IsLessZero, IsLessEqualZero, IsGreaterZero,
                                             IsGreaterEqualZero, IsEqualZero, IsNotEqualZero})
        EXPECT_SCRIPT_ERROR(test(bad), message);
}

}  // namespace
