// file_bytes.h: whole-file reading and writing for the script tools, and the
// command line lsbasm and lsbdis share.
//
// Depends on io/ (whole-file writes) and the C++ library. Reports nothing
// itself; the tools say what failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads the whole of `path` into `bytes`. Refuses, with the reason, anything
// that is not a readable regular file: a missing file, a folder ("Is a
// directory"), a device or a pipe ("not a regular file"), a read error.
bool ReadInputFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason);
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path);

// Writes `bytes` to `path` as one whole (WriteFileWhole): on failure nothing
// changes there and `reason` says why.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& reason);

// Parses "[-o OUT] FILE": exactly one input and at most one -o. On a bad
// command line prints `usage` to standard error and returns false.
bool ParseInputAndOutput(int argc, char** argv, const char* usage, std::string& input,
                         std::string& output);
