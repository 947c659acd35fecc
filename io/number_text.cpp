// number_text.cpp: the command lines' numbers (see number_text.h).
#include "io/number_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

std::optional<uint64_t> ParseWholeNumber(const char* text, uint64_t max) {
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 10);
    if (*end || errno || v > max) return std::nullopt;
    return v;
}

namespace {

// Reads a real from the start of `text`; `end` is where it stops (text when
// nothing is read). strtod would skip leading space: refused here first.
bool RealAt(const char* text, double& out, const char*& end) {
    end = text;
    if (!text || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* stop = nullptr;
    out = strtod(text, &stop);
    end = stop;
    return stop != text && std::isfinite(out);
}

}  // namespace

std::optional<double> ParseFiniteReal(const char* text) {
    double v;
    const char* end;
    if (!RealAt(text, v, end) || *end) return std::nullopt;
    return v;
}

std::optional<NumberPoint> ParseNumberPoint(const char* text) {
    NumberPoint p;
    const char* end;
    if (!RealAt(text, p.x, end) || *end != ',') return std::nullopt;
    if (!RealAt(end + 1, p.y, end) || *end) return std::nullopt;
    return p;
}
