// number_text_test.cpp: the command lines' numbers -- whole numbers against
// their bound, reals, "X,Y" points -- as tables of texts and what each reads
// as (or that it is refused).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "io/number_text.h"

namespace {

// Each test walks a table of literal texts, hands every text to one parser and compares the
// returned optional with the expected one, where an empty optional means refused. The grammars
// widen from test to test: whole numbers take bare digits, reals also take a sign, an exponent or
// hex notation, and points take two reals around a comma. Surrounding white space is refused in
// all three tables.
TEST(NumberText, WholeNumbersAreDecimalDigitsUpToTheBound) {
    const struct {
        const char* text;
        // The bound is inclusive: with max 10, "10" reads as 10 and "11" is refused.
        uint64_t max;
        std::optional<uint64_t> read;
    } cases[] = {
        {"0", 10, 0},
        {"5", 10, 5},
        {"10", 10, 10},
        {"11", 10, std::nullopt},
        {"010", 10, 10},  // decimal, not octal
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", 4294967295u, std::nullopt},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, std::nullopt},  // beyond 64 bits
        {" 5", 10, std::nullopt},
        {"5 ", 10, std::nullopt},
        {"\t5", 10, std::nullopt},
        {"+5", 10, std::nullopt},
        {"-5", 10, std::nullopt},
        {"-0", 10, std::nullopt},
        {"0x5", 10, std::nullopt},
        {"5.0", 10, std::nullopt},
        {"1e1", 10, std::nullopt},
        {"5,", 10, std::nullopt},
        {"", 10, std::nullopt},
        {"abc", 10, std::nullopt},
    };
    // Comparing optionals keeps a refusal apart from a value of 0, which a plain number could not
    // do.
    for (const auto& c : cases)
        EXPECT_EQ(ParseWholeNumber(c.text, c.max), c.read) << '"' << c.text << '"';
    EXPECT_EQ(ParseWholeNumber(nullptr, 10), std::nullopt);
}

TEST(NumberText, RealsAreFiniteAndTheWholeText) {
    const struct {
        const char* text;
        std::optional<double> read;
    } cases[] = {
        {"0", 0.0},
        {"0.5", 0.5},
        {"-0.25", -0.25},
        {"+2", 2.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"0x1p-2", 0.25},
        {"1e308", 1e308},
        {" 0.5", std::nullopt},
        {"0.5 ", std::nullopt},
        {"\n1", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1,2", std::nullopt},
        {"x", std::nullopt},
    };
    // Equality is exact, with no tolerance: "0x1p-2" is 1 times 2 to the power -2, exactly 0.25.
    // "1e999" exceeds a double's range and must be refused, not read as infinity.
    for (const auto& c : cases) EXPECT_EQ(ParseFiniteReal(c.text), c.read) << '"' << c.text << '"';
    EXPECT_EQ(ParseFiniteReal(nullptr), std::nullopt);
}

TEST(NumberText, PointsAreTwoRealsAndOneComma) {
    const struct {
        const char* text;
        bool ok;
        double x, y;
    } cases[] = {
        {"400,100", true, 400, 100}, {"-1.5,2e2", true, -1.5, 200},
        {"0,-0", true, 0, -0.0},     {"1, 2", false, 0, 0},
        {" 1,2", false, 0, 0},       {"1 ,2", false, 0, 0},
        {"1,2 ", false, 0, 0},       {"1,2,3", false, 0, 0},
        {"1", false, 0, 0},          {",2", false, 0, 0},
        {"1,", false, 0, 0},         {"nan,1", false, 0, 0},
        {"1,inf", false, 0, 0},      {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<NumberPoint> p = ParseNumberPoint(c.text);
        ASSERT_EQ(p.has_value(), c.ok);
        // A refused text has no point to dereference; its x and y in the table are only fillers.
        if (!p) continue;
        EXPECT_EQ(p->x, c.x);
        EXPECT_EQ(p->y, c.y);
        // -0.0 == 0.0 holds, so the comparison above cannot see a lost minus sign; "0,-0" needs
        // this check.
        EXPECT_EQ(std::signbit(p->y), std::signbit(c.y));
    }
}

}  // namespace
