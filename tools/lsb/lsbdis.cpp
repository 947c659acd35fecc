// lsbdis.cpp: the script disassembler's command line.
//   lsbdis [-o OUT.lsa] FILE.lsb
// Writes the assembly text (to standard output by default; OUT as one
// whole); it assembles back to the same bytes. Exit status 0, 1 when FILE
// cannot be read or the text cannot be written (a full disk, standard output
// on /dev/full), 2 for a bad command line, which is said ("lsbdis: no FILE")
// before the usage; --help prints the usage on standard output, status 0.
#include <cstdio>
#include <string>

#include "io/safe_output.h"
#include "tools/lsb/disassembler.h"
#include "tools/lsb/file_bytes.h"

int main(int argc, char** argv) {
    std::string input, output;
    if (const int status = ParseInputAndOutput(
            argc, argv, "lsbdis", "usage: lsbdis [-o OUT.lsa] FILE.lsb\n", input, output);
        status >= 0)
        return status;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadInputFile(input.c_str(), bytes, why)) {
        fprintf(stderr, "lsbdis: cannot read %s: %s\n", QuoteText(input).c_str(), why.c_str());
        return 1;
    }
    const Disassembly dis = Disassemble(bytes);
    if (output.empty()) {
        if (!WriteStandardOutput(dis.text, why)) {
            fprintf(stderr, "lsbdis: cannot write the standard output: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    if (!WriteFileWhole(output, dis.text, why)) {
        fprintf(stderr, "lsbdis: cannot write %s: %s\n", QuoteText(output).c_str(), why.c_str());
        return 1;
    }
    return 0;
}
