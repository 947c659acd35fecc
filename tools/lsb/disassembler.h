// disassembler.h: compiled script bytes -> script assembly text that
// assembles back to the same bytes.
//
// Depends on script/byte_format.h (the bytes and the operands' text),
// script/opcodes.h and script/loader.h (table sizes).
// Follows the loader's rules to say where it would stop on a malformed file
// and writes everything from there on as raw .byte lines. Reads no file.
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
