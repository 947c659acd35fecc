// replay_test.cpp: each fuzz target's seed corpus and past findings, file by
// file, through the target's body: one test per target, which fails naming
// the file and what the body found. Under the ASan build the sanitizers
// watch the same runs.
//
// Depends on the registry of fuzz targets and GoogleTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_registry.h"
#include "tests/support/address_cap.h"

TESTS_CAP_ASAN_ALLOCATIONS()

namespace fs = std::filesystem;

void PrintTo(const FuzzEntry& entry, std::ostream* os) { *os << entry.name; }

namespace {

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public testing::TestWithParam<FuzzEntry> {};

TEST_P(FuzzReplay, EverySeedAndPastFindingPasses) {
    const FuzzEntry& target = GetParam();
    const fs::path data = FUZZ_DATA_DIR;
    const std::vector<fs::path> seeds = FilesIn(data / "corpus" / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seed corpus in " << (data / "corpus" / target.name);
    std::vector<fs::path> files = seeds;
    for (const fs::path& f : FilesIn(data / "findings" / target.name)) files.push_back(f);
    // A body that allocated what a hostile input claims fails here (an
    // exception, or ASan's report) instead of taking the machine's memory.
    ScopedAddressCap cap(size_t(1) << 30);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string why =
            target.body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(why, "") << file.lexically_relative(data);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(FuzzTargets()),
                         [](const testing::TestParamInfo<FuzzEntry>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
