// bench_bulletml.cpp: BulletML files in the reference runner (libbulletml,
// in the reference world of tests/bulletml) and compiled for the machine, in
// one run:
//   1. every corpus file's compile time (translation + compile), the mean
//      and the slowest;
//   2. the five corpus files with the most live bullets (the most at any
//      frame of 600 at rank 1, $rand fixed at 0.5), each run 600 frames both
//      ways, best of 5: ns per frame each and ours / theirs (goal <= 0.5).
// Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bulletml/bulletml_runner.h"
#include "tests/bulletml/reference_world.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

constexpr int kFrames = 600;

size_t LiveTheirs(const ReferenceWorld& w) {
    size_t n = 0;
    for (const ReferenceBullet& b : w.bullets()) n += b.alive;
    return n;
}

}  // namespace

int main() {
    const std::vector<std::string> files = BulletMLCorpus();
    if (files.empty()) {
        printf("no BulletML corpus installed (tools/install-deps.sh)\n");
        return 0;
    }
    BulletMLOptions options;
    options.rank = 1;
    options.fixedRand = 0.5;

    double total = 0, slowest = 0;
    std::string slowestFile;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string xml = s.str();
        const auto t0 = Clock::now();
        const CompileResult r = CompileBulletML(xml, f, options);
        const double t = Seconds(t0, Clock::now());
        if (!r.ok) printf("does not compile: %s\n", f.c_str());
        total += t;
        if (t > slowest) slowest = t, slowestFile = f;
    }
    printf("compile: %zu files, mean %.2f ms, slowest %.2f ms (%s)\n", files.size(),
           total / files.size() * 1e3, slowest * 1e3, slowestFile.c_str());

    // The heaviest by live bullets, in the reference world.
    std::vector<std::pair<size_t, std::string>> heavy;
    for (const std::string& f : files) {
        ReferenceWorld w(f, 1, 0.5);
        size_t most = 0;
        for (int i = 0; i < kFrames; i++) {
            w.Frame();
            most = std::max(most, LiveTheirs(w));
        }
        heavy.emplace_back(most, f);
    }
    std::sort(heavy.rbegin(), heavy.rend());
    heavy.resize(std::min<size_t>(5, heavy.size()));

    printf("%-60s %8s %12s %12s %7s\n", "file (rank 1, 600 frames, best of 5)", "most",
           "theirs ns/f", "ours ns/f", "ratio");
    for (const auto& [most, f] : heavy) {
        double theirs = 1e300, ours = 1e300;
        for (int round = 0; round < 5; round++) {
            {
                const auto t0 = Clock::now();
                ReferenceWorld w(f, 1, 0.5);
                for (int i = 0; i < kFrames; i++) w.Frame();
                theirs = std::min(theirs, Seconds(t0, Clock::now()));
            }
            {
                CompiledBulletML m(f, options);
                const auto t0 = Clock::now();
                for (int i = 0; i < kFrames; i++)
                    if (!m.Frame()) {
                        printf("fault: %s\n", m.error().c_str());
                        break;
                    }
                ours = std::min(ours, Seconds(t0, Clock::now()));
            }
        }
        // The package's folder and the file: some files are in two packages.
        const size_t cut = f.rfind('/', f.rfind('/') - 1);
        const std::string name = f.substr(cut + 1);
        printf("%-60s %8zu %12.0f %12.0f %7.3f\n", name.c_str(), most, theirs / kFrames * 1e9,
               ours / kFrames * 1e9, ours / theirs);
    }
    return 0;
}
