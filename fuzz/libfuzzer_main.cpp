// libfuzzer_main.cpp: the libFuzzer entry of one fuzz target; FUZZ_NAME and
// FUZZ_ENTRY name the target and its body (add_fuzz_target sets them).
//
// Depends on fuzz_target.h and libFuzzer (-fsanitize=fuzzer).
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

std::string FUZZ_ENTRY(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string why = FUZZ_ENTRY(data, size);
    if (!why.empty()) {
        fprintf(stderr, "fuzz %s: %s\n", FUZZ_NAME, why.c_str());
        abort();
    }
    return 0;
}
