// lsbasm.cpp: the script assembler's command line.
//   lsbasm [-o OUT.lsb] FILE.lsa
// Writes OUT.lsb (FILE with the extension .lsb by default) only when there is
// no error, as one whole: a failed write leaves no file, or the old one, and
// says why. Errors and warnings go to standard error as "file:line:col: error: ..."
// ("warning: ").
// Exit status 0, 1 after errors or when FILE cannot be read or OUT written,
// 2 for a bad command line, which is said ("lsbasm: no FILE") before the usage;
// --help prints the usage on standard output, status 0.
#include <cstdio>
#include <string>

#include "io/safe_output.h"
#include "tools/lsb/assembler.h"
#include "tools/lsb/file_bytes.h"

int main(int argc, char** argv) {
    std::string input, output;
    if (const int status = ParseInputAndOutput(
            argc, argv, "lsbasm", "usage: lsbasm [-o OUT.lsb] FILE.lsa\n", input, output);
        status >= 0)
        return status;
    if (output.empty()) {
        const size_t dot = input.find_last_of('.');
        const size_t slash = input.find_last_of('/');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                      ? input.substr(0, dot)
                      : input) +
                 ".lsb";
    }

    std::vector<uint8_t> source;
    std::string why;
    if (!ReadInputFile(input.c_str(), source, why)) {
        fprintf(stderr, "lsbasm: cannot read %s: %s\n", QuoteText(input).c_str(), why.c_str());
        return 1;
    }
    const AsmResult result =
        Assemble(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()));
    for (const AsmMessage& m : result.messages)
        fprintf(stderr, "%s\n", FormatAsmMessage(input, m).c_str());
    if (!result.ok) return 1;
    if (!WriteFileWhole(output, result.bytes, why)) {
        fprintf(stderr, "lsbasm: cannot write %s: %s\n", QuoteText(output).c_str(), why.c_str());
        return 1;
    }
    return 0;
}
