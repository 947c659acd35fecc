// file_bytes.h: whole-file reading for the script tools, and the command
// line lsbasm and lsbdis share.
//
// Depends on io/ (whole-file reads) and the C++ library. Reports nothing
// itself; the tools say what failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/file_input.h"

// ReadInputFile (io/file_input.h), or nothing when it refuses the file.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path);

// Parses "[-o OUT] FILE" and "--help": exactly one input and at most one -o.
// Returns -1 when the tool goes on; else the status `tool` exits with at
// once: 0 after --help (`usage` on standard output), 2 after a bad command
// line (what is wrong, "TOOL: ...", then `usage` on standard error).
int ParseInputAndOutput(int argc, char** argv, const char* tool, const char* usage,
                        std::string& input, std::string& output);
