// bench_compile.cpp: the pattern compiler's speed, printed (not a timed
// test), against luac5.4 -p on the same program written in Lua
// (tests/lang/generated_programs.h) at 1 000, 8 000 and 50 000 lines:
//   1. each phase of the compile in-process (CompileResult::times), the
//      best of the rounds;
//   2. whole runs of `lsbc FILE -o OUT` (what a person waits for: start-up,
//      compile, the script and its map written) and of `luac5.4 -p FILE`,
//      and with --old, another lsbc beside them (an earlier build, to see a
//      change side by side): the commands take turns, round after round,
//      each round starting with the next command, and each row gives the
//      median and the range; the goal is lsbc at most 3 times luac at 1k
//      and 8k lines. The 50 000-line program is more than the machine's
//      65 536 instructions: lsbc ends in that error after the code
//      generator, and writes nothing;
//   3. blocks of 5 000 to 40 000 declarations (each a warning): lsbc's run
//      should grow as the count does.
// Without luac5.4 on the PATH (Debian's lua5.4) its column says so.
//
//   bench_compile [--old PATH/TO/lsbc] [--rounds N] [--phases]
// (--phases: the first part only, in-process, for a profiler)
//
// Pin it for steady figures (taskset -c 2 bench_compile ...); the runs it
// starts inherit the pinning. Depends on the compiler library, the
// generated programs and lsbc (LSBC, the build's own).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lang/compiler.h"
#include "tests/lang/generated_programs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program `name` on the PATH, or "".
std::string OnPath(const char* name) {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return "";
}

// Runs `argv` with its output thrown away; the milliseconds it took, and
// its exit status in `status`.
double RunMs(const std::vector<std::string>& argv, int& status) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        fprintf(stderr, "bench_compile: cannot run %s\n", args[0]);
        exit(1);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return ms;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Spread{v[v.size() / 2], v.front(), v.back()};
}
std::string Shown(const Spread& s) {
    char text[64];
    snprintf(text, sizeof text, "%7.2f [%.2f-%.2f]", s.median, s.low, s.high);
    return text;
}

// A command of the side-by-side runs and the times it took.
struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> ms;
    int status = 0;
};

// Runs the commands in turn, `rounds` times, round r starting with command
// r mod n, so that none always runs first (after another's writes) or last.
void TakeTurns(std::vector<Command>& commands, int rounds) {
    for (int r = 0; r < rounds; r++)
        for (size_t k = 0; k < commands.size(); k++) {
            Command& c = commands[(k + static_cast<size_t>(r)) % commands.size()];
            c.ms.push_back(RunMs(c.argv, c.status));
        }
}

void Phases(const std::vector<int>& sizes, int rounds) {
    printf("phases of the compile, in-process (best of %d), ms\n", rounds);
    printf("%7s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "lines", "scan", "parse", "analyse",
           "lower", "emit", "map", "total", "freeing", "slots");
    for (const int lines : sizes) {
        const std::string source = lang_test::GenerateTwinPrograms(lines).pattern;
        CompileOptions options;
        options.assembly = false;  // as lsbc without --emit-asm
        struct : CompileTimes {
            double rest = 1e9;
        } best;
        best.scan = best.parse = best.analyse = best.lower = best.emit = best.map = 1e9;
        size_t slots = 0;
        for (int i = 0; i < rounds; i++) {
            const auto start = std::chrono::steady_clock::now();
            const CompileResult r = CompilePattern(source, "twin.pat", options);
            const double whole =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const CompileTimes& t = r.times;
            // What the phases do not hold: the tree and the instructions freed.
            best.rest = std::min(best.rest, whole - t.Total());
            best.scan = std::min(best.scan, t.scan);
            best.parse = std::min(best.parse, t.parse);
            best.analyse = std::min(best.analyse, t.analyse);
            best.lower = std::min(best.lower, t.lower);
            best.emit = std::min(best.emit, t.emit);
            best.map = std::min(best.map, t.map);
            slots = r.map.size();
        }
        printf("%7d %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8zu\n", lines, best.scan * 1e3,
               best.parse * 1e3, best.analyse * 1e3, best.lower * 1e3, best.emit * 1e3,
               best.map * 1e3, best.Total() * 1e3, best.rest * 1e3, slots);
    }
    printf(
        "(each phase's best; total: their sum; lower holds the tree freed after it;\n"
        " freeing: the rest of the call, the instruction list given back and the\n"
        " messages sorted; slots 0: over the machine's instructions, no bytes made)\n");
}

void WholeRuns(const std::vector<int>& sizes, int rounds, const fs::path& dir,
               const std::string& old) {
    const std::string luac = OnPath("luac5.4");
    printf("\nwhole runs, ms: median [range] of %d runs each, taking turns\n", rounds);
    if (luac.empty())
        printf("(no luac5.4 on the PATH: Debian's lua5.4 has it; its column is left out)\n");
    printf("%7s %24s %24s %24s %9s %9s\n", "lines", "luac5.4 -p", old.empty() ? "" : "old lsbc",
           "lsbc", "lsbc/luac", old.empty() ? "" : "old/luac");
    for (const int lines : sizes) {
        const lang_test::TwinPrograms twin = lang_test::GenerateTwinPrograms(lines);
        const std::string name = "twin" + std::to_string(lines);
        WriteText(dir / (name + ".pat"), twin.pattern);
        WriteText(dir / (name + ".lua"), twin.lua);
        std::vector<Command> commands;
        if (!luac.empty())
            commands.push_back({"luac", {luac, "-p", (dir / (name + ".lua")).string()}, {}, 0});
        if (!old.empty())
            commands.push_back({"old",
                                {old, "-o", (dir / (name + ".old.lsb")).string(),
                                 (dir / (name + ".pat")).string()},
                                {},
                                0});
        commands.push_back(
            {"new",
             {LSBC, "-o", (dir / (name + ".new.lsb")).string(), (dir / (name + ".pat")).string()},
             {},
             0});
        TakeTurns(commands, rounds);
        auto find = [&](const char* label) -> const Command* {
            for (const Command& c : commands)
                if (c.label == label) return &c;
            return nullptr;
        };
        const Command* l = find("luac");
        const Command* o = find("old");
        const Command* n = find("new");
        const double lm = l ? Of(l->ms).median : 0;
        printf("%7d %24s %24s %24s", lines, l ? Shown(Of(l->ms)).c_str() : "",
               o ? Shown(Of(o->ms)).c_str() : "", Shown(Of(n->ms)).c_str());
        printf(" %8.2fx", l ? Of(n->ms).median / lm : 0.0);
        if (o && l) printf(" %8.2fx", Of(o->ms).median / lm);
        if (n->status != 0) printf("  (lsbc: status %d)", n->status);
        if (o && n->status == 0) {
            const bool same =
                ReadText(dir / (name + ".old.lsb")) == ReadText(dir / (name + ".new.lsb")) &&
                ReadText(dir / (name + ".old.lsb.map")) == ReadText(dir / (name + ".new.lsb.map"));
            printf("  %s", same ? "(old and new: the same bytes and map)" : "(OUTPUTS DIFFER)");
        }
        printf("\n");
    }
}

void Declarations(int rounds, const fs::path& dir, const std::string& old) {
    printf("\nlsbc on N unused lets in one block (a warning each), ms: median [range] of %d\n",
           rounds);
    printf("%7s %24s %24s\n", "lets", old.empty() ? "" : "old lsbc", "lsbc");
    for (const int count : {5000, 10000, 20000, 40000}) {
        const fs::path file = dir / ("lets" + std::to_string(count) + ".pat");
        WriteText(file, lang_test::ManyLets(count));
        std::vector<Command> commands;
        if (!old.empty()) commands.push_back({"old", {old, file.string()}, {}, 0});
        commands.push_back({"new", {LSBC, file.string()}, {}, 0});
        TakeTurns(commands, rounds);
        printf("%7d %24s %24s\n", count, old.empty() ? "" : Shown(Of(commands[0].ms)).c_str(),
               Shown(Of(commands.back().ms)).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string old;
    int rounds = 11;
    bool phasesOnly = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--old") == 0 && i + 1 < argc) {
            old = fs::absolute(argv[++i]).string();
        } else if (strcmp(argv[i], "--phases") == 0) {
            phasesOnly = true;
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            rounds = atoi(argv[++i]);
        } else {
            fprintf(stderr, "usage: bench_compile [--old PATH/TO/lsbc] [--rounds N] [--phases]\n");
            return 2;
        }
    }
    const std::vector<int> sizes = {1000, 8000, 50000};
    if (phasesOnly) {
        Phases(sizes, rounds);
        return 0;
    }
    // In memory when the machine has /dev/shm: the disk's flushes (lsbc
    // writes its files whole and flushed, io/safe_output.h) vary with
    // whatever else the disk is doing, and are not the compiler's.
    std::error_code ec;
    std::string pattern =
        (fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path().string()) +
        "/bench_compile.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("bench_compile: mkdtemp");
        return 1;
    }
    printf("(the programs and lsbc's files in %s)\n\n", pattern.c_str());
    // The runs name their files as a person would, from the folder they are
    // in (the map holds the name once for each instruction).
    const fs::path home = fs::current_path();
    fs::current_path(pattern);
    const fs::path dir = ".";
    Phases(sizes, rounds);
    WholeRuns(sizes, rounds, dir, old);
    Declarations(std::max(3, rounds / 3), dir, old);
    fs::current_path(home);
    fs::remove_all(pattern);
    return 0;
}
