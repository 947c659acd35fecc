// disassembler.h: compiled script bytes -> script assembly text that
// assembles back to the same bytes.
//
// Depends on script/byte_format.h (the operands' text), script/opcodes.h and
// script/instruction_stream.h, the reader the loader reads with: where it
// stops on a malformed file, the disassembler says so and writes everything
// from there on as raw .byte lines. Reads no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Disassembly {
    std::string text;
    int32_t instructionTop = 0;  // the slots the loader fills
    int32_t loaderResult = 0;    // what ReadScript returns for these bytes
};

Disassembly Disassemble(const std::vector<uint8_t>& bytes);
