// disassembler_fuzz.cpp: any bytes through the disassembler: its text must
// assemble back to exactly those bytes, and where it says the loader stops
// (the slots filled, ReadScript's result) must be where ReadScript, run on
// the same bytes into a program, does stop.
//
// Depends on the disassembler, the assembler and the script loader (the last
// and the first read through one reader, script/instruction_stream.h).
// Covers: tools/lsb/disassembler.cpp tools/lsb/assembler.cpp script/loader.cpp
// Covers: script/instruction_stream.cpp
#include <cstdio>

#include "fuzz/fuzz_target.h"
#include "script/loader.h"
#include "tools/lsb/assembler.h"
#include "tools/lsb/disassembler.h"

FUZZ_TARGET(disassembler) {
    const std::vector<uint8_t> bytes(data, data + size);
    const Disassembly dis = Disassemble(bytes);
    const AsmResult again = Assemble(dis.text);
    if (!again.ok)
        return "the disassembly does not assemble: " +
               (again.messages.empty() ? std::string() : FormatAsmMessage("dis", again.messages[0]));
    if (again.bytes != bytes) return "the disassembly assembles to other bytes";

    // One program for every input (its table is 65537 slots), emptied after
    // each read.
    static ScriptProgram program;
    const int32_t result = ReadScript(program, {data, size}, false);
    const int32_t top = program.instructionTop;
    program.Reset();
    if (top != dis.instructionTop)
        return "the loader filled " + std::to_string(top) + " slots, the disassembler says " +
               std::to_string(dis.instructionTop);
    if (result != dis.loaderResult)
        return "ReadScript returned " + std::to_string(result) + ", the disassembler says " +
               std::to_string(dis.loaderResult);
    return "";
}
