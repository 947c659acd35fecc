// bench_bulletml.cpp: BulletML files in the reference runner (libbulletml,
// in the reference world of tests/bulletml) and compiled for the machine, in
// one run:
//   1. every corpus file's compile time (translation + compile), the mean
//      and the slowest;
//   2. the five corpus files with the most live bullets (the most at any
//      frame of 600 at rank 1, $rand fixed at 0.5), each run 600 frames both
//      ways, best of 5: ns per frame each and ours / theirs (goal <= 0.5);
//      and every corpus file run once both ways: the total and the three
//      worst ratios of the files that take a measurable time;
//   3. generated files: compile time and peak memory (each in a child
//      process of its own) by size -- N fire and wait pairs, a 2 MB file of
//      20 000 fires, the doubling chain of references by depth -- linear in
//      the file, or one located error at once; then those that compile run
//      240 frames both ways.
// Prints figures; asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bulletml/bulletml_runner.h"
#include "tests/bulletml/crafted_documents.h"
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

// Compiles `xml` in a child process: seconds, the child's peak resident
// kilobytes, and whether it compiled (else the first line of the error).
struct CompileFigures {
    double seconds = 0;
    long peakKb = 0;
    std::string error;
};
CompileFigures CompileApart(const std::string& xml) {
    int fd[2];
    CompileFigures f;
    if (pipe(fd) != 0) return f;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        BulletMLOptions o;
        o.fixedRand = 0.5;
        const auto t0 = Clock::now();
        const CompileResult r = CompileBulletML(xml, "gen.xml", o);
        const double t = Seconds(t0, Clock::now());
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::string line = std::to_string(t) + " " + std::to_string(u.ru_maxrss) + " ";
        if (!r.ok && !r.messages.empty())
            line += std::to_string(r.messages[0].line) + ":" +
                    std::to_string(r.messages[0].column) + ": " + r.messages[0].text.substr(0, 70);
        (void)!write(fd[1], line.data(), line.size());
        _exit(0);
    }
    close(fd[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    close(fd[0]);
    waitpid(pid, nullptr, 0);
    std::istringstream in(got);
    in >> f.seconds >> f.peakKb;
    std::getline(in, f.error);
    if (!f.error.empty() && f.error[0] == ' ') f.error.erase(0, 1);
    return f;
}

// ns per frame of `frames` frames of `file`, theirs and ours (best of 3).
std::pair<double, double> RunBoth(const std::string& file, int frames) {
    BulletMLOptions options;
    options.rank = 0.5;
    options.fixedRand = 0.5;
    double theirs = 1e300, ours = 1e300;
    for (int round = 0; round < 3; round++) {
        {
            const auto t0 = Clock::now();
            ReferenceWorld w(file, 0.5, 0.5);
            for (int i = 0; i < frames; i++) w.Frame();
            theirs = std::min(theirs, Seconds(t0, Clock::now()));
        }
        {
            CompiledBulletML m(file, options);
            const auto t0 = Clock::now();
            for (int i = 0; i < frames; i++)
                if (!m.Frame()) break;
            ours = std::min(ours, Seconds(t0, Clock::now()));
        }
    }
    return {theirs / frames * 1e9, ours / frames * 1e9};
}

void Generated() {
    struct Gen {
        std::string name, xml;
        bool run;
    };
    std::vector<Gen> gens;
    for (int n : {125, 250, 500, 1000, 2000})
        gens.push_back({std::to_string(n) + " fire+wait pairs", Fires(n, false, true), n <= 1000});
    gens.push_back({"170 fires, bullets that act", Fires(170, true, true), true});
    {
        std::string big = Fires(20000, false, true);
        gens.push_back({"20000 fire+wait pairs (" + std::to_string(big.size() / 1000) + " KB)",
                        std::move(big), false});
    }
    // Each action a task of its own: every depth compiles, in time linear
    // in the file.
    for (int d : {9, 10, 12, 20, 40})
        gens.push_back({"doubling chain, depth " + std::to_string(d), Doubling(d), true});
    gens.push_back({"doubling fractal", DoublingFractal(), true});

    printf("\n%-40s %9s %9s %10s  %s\n", "generated file", "bytes", "ms", "peak KB", "result");
    for (const Gen& g : gens) {
        const CompileFigures f = CompileApart(g.xml);
        printf("%-40s %9zu %9.1f %10ld  %s\n", g.name.c_str(), g.xml.size(), f.seconds * 1e3,
               f.peakKb, f.error.empty() ? "compiles" : f.error.c_str());
    }
    printf("\n%-40s %12s %12s %7s\n", "generated file (240 frames, best of 3)", "theirs ns/f",
           "ours ns/f", "ratio");
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("bench-bulletml-" + std::to_string(getpid()) + ".xml"))
                                 .string();
    for (const Gen& g : gens) {
        if (!g.run) continue;
        std::ofstream(file, std::ios::binary) << g.xml;
        const auto [theirs, ours] = RunBoth(file, 240);
        printf("%-40s %12.0f %12.0f %7.3f\n", g.name.c_str(), theirs, ours, ours / theirs);
    }
    std::filesystem::remove(file);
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

    // Every corpus file, once each way: the worst ratio among those that
    // take at least 1 us a frame on the reference runner.
    double allTheirs = 0, allOurs = 0;
    std::vector<std::pair<double, std::string>> ratios;
    for (const std::string& f : files) {
        double theirs = 0, ours = 0;
        {
            const auto t0 = Clock::now();
            ReferenceWorld w(f, 1, 0.5);
            for (int i = 0; i < kFrames; i++) w.Frame();
            theirs = Seconds(t0, Clock::now());
        }
        {
            CompiledBulletML m(f, options);
            const auto t0 = Clock::now();
            for (int i = 0; i < kFrames; i++)
                if (!m.Frame()) break;
            ours = Seconds(t0, Clock::now());
        }
        allTheirs += theirs;
        allOurs += ours;
        if (theirs / kFrames >= 1e-6) ratios.emplace_back(ours / theirs, f);
    }
    std::sort(ratios.rbegin(), ratios.rend());
    printf("every corpus file (rank 1, 600 frames): theirs %.1f ms, ours %.1f ms, ratio %.3f\n",
           allTheirs * 1e3, allOurs * 1e3, allOurs / allTheirs);
    for (size_t i = 0; i < ratios.size() && i < 3; i++)
        printf("  worst %zu: %.3f %s\n", i + 1, ratios[i].first, ratios[i].second.c_str());

    Generated();
    return 0;
}
