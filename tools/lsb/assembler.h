// assembler.h: the script assembly language -> compiled script bytes.
//
// Depends on script/opcodes.h and script/loader.h (format and table sizes).
// Reports errors (nothing is produced) and warnings (faults the script would
// meet when it runs; the bytes are still produced) with line and column.
// Writes no file (lsbasm.cpp does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AsmMessage {
    int line;    // 1-based
    int column;  // 1-based
    bool error;  // false: a warning
    std::string text;
};

struct AsmResult {
    std::vector<uint8_t> bytes;  // empty when there are errors
    std::vector<AsmMessage> messages;
    bool ok = false;  // no errors
};

AsmResult Assemble(std::string_view source);

// "file:line:col: error: message", or "file:line:col: warning: message".
std::string FormatAsmMessage(const std::string& file, const AsmMessage& m);
