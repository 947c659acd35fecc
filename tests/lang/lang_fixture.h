// lang_fixture.h: helpers for the pattern-language tests -- compile a
// pattern (which must compile), run it through the pattern runner, and the
// `out(v)` convention: a bullet standing at x = v, y = 0, so a test reads a
// program's results as the x of its bullets in slot order.
//
// Depends on the compiler library and the pattern runner.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/compiler.h"
#include "tests/lang/pattern_runner.h"

// A function every test program may call: out(v) fires a bullet that stands
// still at (v, 0).
inline const char* kOutPrelude = "fn out(v: real) { fire(v, 0.0, 0.0, 0.0) }\n";

inline std::string Messages(const CompileResult& r, const std::string& source) {
    std::string text;
    for (const CompileMessage& m : r.messages) text += FormatCompileMessage(m, source);
    return text;
}

inline CompileResult CompileOk(const std::string& source, const std::string& file = "t.pat") {
    CompileResult r = CompilePattern(source, file);
    EXPECT_TRUE(r.ok) << Messages(r, source);
    return r;
}

// Compiles kOutPrelude + body and runs it.
inline RunOutcome RunSource(const std::string& body, int frames, uint32_t seed = 1) {
    const std::string source = std::string(kOutPrelude) + body;
    const CompileResult r = CompileOk(source);
    if (!r.ok) return RunOutcome{};
    return RunPattern(r.bytes, frames, seed, Vector2{400, 400}, &r.map);
}
