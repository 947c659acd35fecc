// number_text.h: the numbers of a command line, read one way for every tool
// (the test bed, lsbrun, lsbc, the benchmarks, the replay): a count, a seed,
// a limit; a real; an "X,Y" point.
//
// Depends on nothing but the C++ library. The whole text is the number:
// nothing before it (no space, no sign on a whole number) and nothing after
// it; a text that is not entirely a number is refused, never read in part.
// Null or empty text is refused.
#pragma once

#include <cstdint>
#include <optional>

// A whole decimal number 0..max: decimal digits only -- no sign, no space, no
// 0x (a leading 0 is still decimal: "010" is ten). Beyond max (or beyond
// 2^64 - 1) is refused.
std::optional<uint64_t> ParseWholeNumber(const char* text, uint64_t max);
// The same into `out` (left alone when refused): true when read.
inline bool ParseWholeNumber(const char* text, uint64_t max, uint64_t& out) {
    const std::optional<uint64_t> v = ParseWholeNumber(text, max);
    if (v) out = *v;
    return v.has_value();
}

// A finite real as strtod reads it in the C locale ("2", "-0.5", "1e3",
// "0x1p-2"), starting at the first character (no space before it). NaN and
// the infinities, and a text beyond the reals' range, are refused.
std::optional<double> ParseFiniteReal(const char* text);

// "X,Y": two finite reals (ParseFiniteReal) and one comma between them.
struct NumberPoint {
    double x = 0, y = 0;
};
std::optional<NumberPoint> ParseNumberPoint(const char* text);
