// lsbdis.cpp: the script disassembler's command line.
//   lsbdis [-o OUT.lsa] FILE.lsb
// Writes the assembly text (to standard output by default); it assembles back
// to the same bytes. Exit status 0, 1 when a file cannot be read or written,
// 2 for a bad command line.
#include <cstdio>
#include <string>

#include "tools/lsb/disassembler.h"
#include "tools/lsb/file_bytes.h"

int main(int argc, char** argv) {
    std::string input, output;
    if (!ParseInputAndOutput(argc, argv, "usage: lsbdis [-o OUT.lsa] FILE.lsb", input, output)) return 2;
    const auto bytes = ReadFileBytes(input);
    if (!bytes) {
        fprintf(stderr, "lsbdis: cannot read %s\n", input.c_str());
        return 1;
    }
    const Disassembly dis = Disassemble(*bytes);
    if (output.empty()) {
        fwrite(dis.text.data(), 1, dis.text.size(), stdout);
        return 0;
    }
    if (!WriteFileBytes(output, std::vector<uint8_t>(dis.text.begin(), dis.text.end()))) {
        fprintf(stderr, "lsbdis: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
