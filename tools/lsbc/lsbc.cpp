// lsbc.cpp: the pattern compiler's command line:
//   lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--portable] [--rank R] [--time] FILE.pat
//   lsbc --help          (the usage on standard output, status 0)
//   lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--emit-pat OUT.pat] [--rank R]
//        [--fixed-rand C] [--emitter X,Y] [--repeat-as-written] [--time] FILE.xml
// A ".xml" file is BulletML (bulletml/bulletml.h): translated into a pattern,
// which --emit-pat writes (it compiles to the same bytes with the same --rank),
// then compiled. --rank R (0..1, 0.5 by default) is the value of the
// pattern's `rank`, and so of a BulletML file's $rank. --time prints what
// each phase took on standard error (a table: scan, parse, analyse, lower,
// emit, map, then the messages' text and the files written, and the total),
// also after errors (a phase that did not run shows 0); for a BulletML file
// the phases are those of the pattern made of it.
// Compiles FILE (see docs/language.md) into OUT (FILE with .lsb by default)
// and writes its source map beside it as OUT.map (OUT.lsb.map), and with
// --emit-asm the assembly lsbasm turns into the same bytes. Errors and
// warnings go to standard error. Every file is written under a temporary
// name in its folder and renamed into place once complete; after an error
// nothing is written. --portable refuses (as located errors) every use of the
// machine's extensions, so that the output runs on any test bed. Exit status 0; 1 after errors or
// when a file cannot be read or written; 2 for a bad command line, which is
// said ("lsbc: --rank takes a number 0..1, not "2"") before the usage.
//
// Depends on the compiler library (lang/compiler.h), the source map's file
// writer and the command lines' numbers (io/number_text.h).
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "bulletml/bulletml.h"
#include "io/number_text.h"
#include "io/safe_output.h"
#include "lang/compiler.h"
#include "tools/lsb/file_bytes.h"

namespace {

const char kUsage[] =
    "usage: lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--portable] [--rank R] [--time] FILE.pat\n"
    "       lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--emit-pat OUT.pat] [--rank R]\n"
    "            [--fixed-rand C] [--emitter X,Y] [--repeat-as-written] [--time] FILE.xml\n"
    "--time: what each phase took (scan, parse, analyse, lower, emit, map, the\n"
    "        messages, the files written), in milliseconds on standard error\n";

// A bad command line: what is wrong ("lsbc: --rank takes ..., not "2""),
// then the usage text; status 2.
int BadCommandLine(const std::string& what) {
    fprintf(stderr, "lsbc: %s\n", QuoteText(what).c_str());
    fputs(kUsage, stderr);
    return 2;
}

std::string Takes(const char* option, const char* what, const char* given) {
    return std::string(option) + " takes " + what + ", not \"" + given + "\"";
}

// The options that take a value, which must follow them.
bool TakesValue(const char* word) {
    for (const char* name :
         {"--rank", "--fixed-rand", "--emitter", "--emit-pat", "-o", "--emit-asm"})
        if (strcmp(word, name) == 0) return true;
    return false;
}

// Writes the script, its map and what else was asked for; 0, or 1 after
// saying what could not be written.
int WriteAll(const CompileResult& result, const std::string& output, const std::string& pattern,
             const std::string& patternSource, const std::string& assembly) {
    std::string why;
    if (!WriteFileWhole(output, result.bytes, why)) {
        fprintf(stderr, "lsbc: cannot write %s: %s\n", QuoteText(output).c_str(), why.c_str());
        return 1;
    }
    if (!(result.mapText.empty() ? result.map.Save(output + ".map", why)
                                 : WriteFileWhole(output + ".map", result.mapText, why))) {
        fprintf(stderr, "lsbc: cannot write %s.map: %s\n", QuoteText(output).c_str(), why.c_str());
        return 1;
    }
    if (!pattern.empty() && !WriteFileWhole(pattern, patternSource, why)) {
        fprintf(stderr, "lsbc: cannot write %s: %s\n", QuoteText(pattern).c_str(), why.c_str());
        return 1;
    }
    if (!assembly.empty() && !WriteFileWhole(assembly, result.assembly, why)) {
        fprintf(stderr, "lsbc: cannot write %s: %s\n", QuoteText(assembly).c_str(), why.c_str());
        return 1;
    }
    return 0;
}

// A real of the command line (io/number_text.h), or false.
bool Number(const char* text, double& out) {
    const std::optional<double> v = ParseFiniteReal(text);
    if (v) out = *v;
    return v.has_value();
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// --time's table on standard error: each phase of the compile, then what
// lsbc itself did with the result.
void PrintTimes(const CompileTimes& t, double messages, double write) {
    const struct {
        const char* phase;
        double seconds;
    } rows[] = {
        {"scan", t.scan},       {"parse", t.parse}, {"analyse", t.analyse},
        {"lower", t.lower},     {"emit", t.emit},   {"map", t.map},
        {"messages", messages}, {"write", write},   {"total", t.Total() + messages + write}};
    fputs("phase         ms\n", stderr);
    for (const auto& r : rows) fprintf(stderr, "%-8s %7.3f\n", r.phase, r.seconds * 1e3);
}

// The heap a compile of `sourceBytes` will use, faulted in by one call
// rather than a page at a time: a compile writes about 45 bytes of heap
// (tokens, tree, instructions) for each byte of its source, and a page
// fault for each 4 KB of it cost as much as the scanner and the parser
// together. Taken a little short of that (what is still needed faults in
// as usual), at most 24 MB (below the mmap threshold set in main, so the
// block freed stays in the heap for the compile). A kernel without
// MADV_POPULATE_WRITE (before Linux 5.14) refuses it, and nothing changes.
void PrefaultHeap(size_t sourceBytes) {
    const size_t bytes = std::min<size_t>(sourceBytes * 40, 24u << 20);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (bytes < 16 * page) return;  // a small file: nothing worth a call
    void* block = malloc(bytes);
    if (!block) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    free(block);
}

}  // namespace

int main(int argc, char** argv) {
    // A compile makes many blocks and frees them phase by phase (the tokens
    // after the parse, the tree at the end): freed memory is kept for the
    // next phase rather than handed back to the system and faulted in anew.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most it takes
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    std::string input, output, assembly, pattern;
    CompileOptions options;
    BulletMLOptions bml;
    bool bmlOption = false;
    bool timed = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (TakesValue(argv[i]) && i + 1 == argc)
            return BadCommandLine(std::string("missing value: ") + argv[i]);
        if (strcmp(argv[i], "--rank") == 0) {
            if (!Number(argv[++i], bml.rank) || bml.rank < 0 || bml.rank > 1)
                return BadCommandLine(Takes("--rank", "a number 0..1", argv[i]));
            options.rank = bml.rank;
        } else if (strcmp(argv[i], "--fixed-rand") == 0) {
            double c = 0;
            if (!Number(argv[++i], c))
                return BadCommandLine(Takes("--fixed-rand", "a number", argv[i]));
            bml.fixedRand = c;
            bmlOption = true;
        } else if (strcmp(argv[i], "--emitter") == 0) {
            const std::optional<NumberPoint> xy = ParseNumberPoint(argv[++i]);
            if (!xy) return BadCommandLine(Takes("--emitter", "X,Y", argv[i]));
            bml.emitterX = xy->x;
            bml.emitterY = xy->y;
            bmlOption = true;
        } else if (strcmp(argv[i], "--repeat-as-written") == 0) {
            bml.repeatAsWritten = true;
            bmlOption = true;
        } else if (strcmp(argv[i], "--portable") == 0) {
            options.portable = true;
        } else if (strcmp(argv[i], "--time") == 0) {
            timed = true;
        } else if (std::string* file = strcmp(argv[i], "-o") == 0           ? &output
                                       : strcmp(argv[i], "--emit-asm") == 0 ? &assembly
                                       : strcmp(argv[i], "--emit-pat") == 0 ? &pattern
                                                                            : nullptr) {
            if (!file->empty()) return BadCommandLine(std::string("more than one ") + argv[i]);
            *file = argv[++i];
            if (file == &pattern) bmlOption = true;
        } else if (argv[i][0] == '-') {
            return BadCommandLine(std::string("unknown option: ") + argv[i]);
        } else if (!input.empty()) {
            return BadCommandLine(std::string("more than one FILE: ") + argv[i]);
        } else {
            input = argv[i];
        }
    }
    if (input.empty()) return BadCommandLine("no FILE");
    const bool bulletml = IsBulletMLFile(input);
    if (bmlOption && !bulletml)
        return BadCommandLine(
            "--emit-pat, --fixed-rand, --emitter and --repeat-as-written are for BulletML files "
            "(.xml)");
    if (bulletml && options.portable)
        return BadCommandLine(
            "a BulletML file needs the machine's extensions: --portable cannot hold");
    if (output.empty()) {
        const size_t dot = input.rfind('.');
        const size_t slash = input.rfind('/');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? input.substr(0, dot) : input) +
                 ".lsb";
    }
    std::vector<uint8_t> sourceBytes;
    std::string why;
    if (!ReadInputFile(input.c_str(), sourceBytes, why)) {
        fprintf(stderr, "lsbc: cannot read %s: %s\n", QuoteText(input).c_str(), why.c_str());
        return 1;
    }
    PrefaultHeap(sourceBytes.size());
    // The bytes read are the source: not copied again.
    const std::string_view source(reinterpret_cast<const char*>(sourceBytes.data()),
                                  sourceBytes.size());

    std::string patternSource;
    // The listing costs as much as the bytes: made only when it is written.
    options.assembly = !assembly.empty();
    options.mapAsText = true;  // written, never read
    // The pattern a BulletML file becomes is printed only when it is written.
    const CompileResult result =
        bulletml ? CompileBulletML(source, input, bml, pattern.empty() ? nullptr : &patternSource)
                 : CompilePattern(source, input, options);
    const Clock::time_point messagesStart = Clock::now();
    for (const std::string& m : FormatCompileMessages(result.messages, source))
        fputs(m.c_str(), stderr);
    const double messages = Seconds(messagesStart);
    const int status = result.ok ? WriteAll(result, output, pattern, patternSource, assembly) : 1;
    if (timed)
        PrintTimes(result.times, messages, result.ok ? Seconds(messagesStart) - messages : 0);
    // Done: the system takes the memory back whole, faster than the map's
    // and the source's thousands of blocks are freed one by one.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}
