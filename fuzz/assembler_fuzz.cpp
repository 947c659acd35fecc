// assembler_fuzz.cpp: any text through the assembler; when it assembles,
// its disassembly must assemble back to the very same bytes.
//
// Depends on the assembler and the disassembler (lsb_tools).
// Covers: tools/lsb/assembler.cpp tools/lsb/disassembler.cpp tools/lsb/mnemonics.cpp
#include "fuzz/fuzz_target.h"
#include "tools/lsb/assembler.h"
#include "tools/lsb/disassembler.h"

FUZZ_TARGET(assembler) {
    const AsmResult first = Assemble(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!first.ok && !first.bytes.empty()) return "a failed assembly kept its bytes";
    for (const AsmMessage& m : first.messages)
        if (m.line < 1 || m.column < 1 || m.text.empty()) return "a message without a place or text";
    if (!first.ok) return "";
    const Disassembly dis = Disassemble(first.bytes);
    const AsmResult again = Assemble(dis.text);
    if (!again.ok)
        return "the disassembly does not assemble: " +
               (again.messages.empty() ? std::string() : FormatAsmMessage("dis", again.messages[0]));
    if (again.bytes != first.bytes) return "the disassembly assembles to other bytes";
    return "";
}
