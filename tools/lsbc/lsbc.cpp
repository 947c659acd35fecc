// lsbc.cpp: the pattern compiler's command line:
//   lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--portable] FILE.pat
//   lsbc --help          (the usage on standard output, status 0)
// Compiles FILE (see docs/language.md) into OUT (FILE with .lsb by default)
// and writes its source map beside it as OUT.map (OUT.lsb.map), and with
// --emit-asm the assembly lsbasm turns into the same bytes. Errors and
// warnings go to standard error. Every file is written under a temporary
// name in its folder and renamed into place once complete; after an error
// nothing is written. --portable refuses (as located errors) every use of the
// machine's extensions, so that the output runs on any test bed. Exit status 0; 1 after errors or
// when a file cannot be read or written; 2 for a bad command line.
//
// Depends on the compiler library (lang/compiler.h) and the source map's
// file writer.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "io/safe_output.h"
#include "lang/compiler.h"
#include "tools/lsb/file_bytes.h"

namespace {

const char kUsage[] = "usage: lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--portable] FILE.pat\n";

int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output, assembly;
    CompileOptions options;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--portable") == 0) {
            options.portable = true;
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc && output.empty()) {
            output = argv[++i];
        } else if (strcmp(argv[i], "--emit-asm") == 0 && i + 1 < argc && assembly.empty()) {
            assembly = argv[++i];
        } else if (argv[i][0] == '-' || !input.empty()) {
            return Usage();
        } else {
            input = argv[i];
        }
    }
    if (input.empty()) return Usage();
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
    const std::string source(sourceBytes.begin(), sourceBytes.end());

    const CompileResult result = CompilePattern(source, input, options);
    for (const CompileMessage& m : result.messages) fputs(FormatCompileMessage(m, source).c_str(), stderr);
    if (!result.ok) return 1;

    if (!WriteFileWhole(output, result.bytes, why)) {
        fprintf(stderr, "lsbc: cannot write %s: %s\n", QuoteText(output).c_str(), why.c_str());
        return 1;
    }
    if (!result.map.Save(output + ".map", why)) {
        fprintf(stderr, "lsbc: cannot write %s.map: %s\n", QuoteText(output).c_str(), why.c_str());
        return 1;
    }
    if (!assembly.empty() && !WriteFileWhole(assembly, result.assembly, why)) {
        fprintf(stderr, "lsbc: cannot write %s: %s\n", QuoteText(assembly).c_str(), why.c_str());
        return 1;
    }
    return 0;
}
