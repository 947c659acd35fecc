// fuzz_registry.h: every fuzz target of the build by name (the generated
// fuzz_registry.cpp lists what add_fuzz_target added).
//
// Depends on fuzz/fuzz_target.h.
#pragma once

#include <vector>

#include "fuzz/fuzz_target.h"

struct FuzzEntry {
    const char* name;
    FuzzBody body;
};

const std::vector<FuzzEntry>& FuzzTargets();
