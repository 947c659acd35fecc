// fuzz_target.h: the shape of a fuzz target's body, shared by the libFuzzer
// programs (built with -DTESTBED_FUZZ=ON, see fuzz/CMakeLists.txt) and the
// test suite's replay of the seed corpus and of every past finding.
//
// A body is a plain function: it checks one input and returns what went
// wrong, "" when nothing did. It never aborts on its own, so a gtest can
// call it; the libFuzzer driver (libfuzzer_main.cpp) aborts on a non-empty
// answer, which makes it a finding. Crashes, leaks and undefined behaviour
// are the sanitizers' to find, in the fuzzer and in the ASan build's replay.
//
//     FUZZ_TARGET(assembler) {
//         ...  // data, size
//         return "";
//     }
//
// The target is added with add_fuzz_target(assembler assembler_fuzz.cpp
// lsb_tools) in any CMakeLists.txt; its seeds go in
// tests/fuzz/corpus/assembler/, its findings in tests/fuzz/findings/assembler/
// and its dictionary, if any, in tests/fuzz/assembler.dict.
//
// Depends on the C++ library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#define FUZZ_TARGET(name) std::string FuzzTarget_##name(const uint8_t* data, size_t size)

using FuzzBody = std::string (*)(const uint8_t* data, size_t size);
