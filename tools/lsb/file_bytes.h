// file_bytes.h: whole-file reading and writing for the script tools.
//
// Depends on nothing but the C++ library. Reports nothing itself; the tools
// say what failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
