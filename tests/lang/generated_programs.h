// generated_programs.h: programs made to measure the compiler by, of any
// length: the same program in the pattern language and in Lua (functions,
// loops, arithmetic, locals and calls, line for line the same shape), and
// a block of many declarations.
//
// Depends on nothing but the C++ library. Used by the compiler's benchmark
// (bench/lang/bench_compile.cpp, against luac5.4 -p) and by the tests that
// hold the compiler's output and its growth with the input.
#pragma once

#include <string>

namespace lang_test {

// The same program twice, each `lines` lines long (give or take a
// function's 14): functions f0, f1 ... of a loop, an `if`, three locals and
// arithmetic of both types, each calling the one before it in runs of four
// (a longer chain would outgrow a pattern's places for one routine), and a
// per-frame part that calls them.
struct TwinPrograms {
    std::string pattern;  // a .pat
    std::string lua;      // a .lua, for luac5.4 -p
};
TwinPrograms GenerateTwinPrograms(int lines);

// `update { let a0 = 0 ... }`: `count` locals in one block, none of them
// used, so each is also a warning.
std::string ManyLets(int count);

}  // namespace lang_test
