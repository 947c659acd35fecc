// file_input.h: reading a whole input file, refusing what is not a readable
// regular file with the reason -- for every tool and loader that reads one.
//
// Depends on the C++ library and POSIX only. Reports nothing itself; the
// caller says what failed with its own module prefix.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Reads the whole of `path` into `bytes`. Refuses, with the reason, anything
// that is not a readable regular file: a missing file, a folder ("Is a
// directory"), a device or a pipe ("not a regular file"; a pipe with no
// writer is refused at once, not waited on), a read error, and a file of
// more than `maxBytes` bytes ("larger than N bytes").
bool ReadInputFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason,
                   size_t maxBytes = std::numeric_limits<size_t>::max());
