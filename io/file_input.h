// file_input.h: reading a whole input file, refusing what is not a readable
// regular file with the reason -- for every tool and loader that reads one.
//
// Depends on the C++ library and POSIX only. Reports nothing itself; the
// caller says what failed with its own module prefix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the whole of `path` into `bytes`. Refuses, with the reason, anything
// that is not a readable regular file: a missing file, a folder ("Is a
// directory"), a device or a pipe ("not a regular file"), a read error.
bool ReadInputFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason);
