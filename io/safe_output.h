// safe_output.h: output that never leaves half a file behind, standard
// output whose failures are seen, and hostile text made fit for a message.
//
// Every file the project writes (assembled scripts, disassembly,
// screenshots, captures, source maps) goes through WriteFileWhole: a reader
// of the file sees either its old contents or all of the new ones, never a
// truncated mix, also when the disk fills up or the folder cannot be
// written. The functions report nothing themselves: they hand back the
// reason, and the caller says what failed with its own module prefix, e.g.
//     std::string why;
//     if (!WriteFileWhole(out, bytes, why))
//         fprintf(stderr, "lsbasm: cannot write %s: %s\n", QuoteText(out).c_str(), why.c_str());
//
// Depends on the C++ library and POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes `size` bytes to the file `path` as one whole: into a new temporary
// file in the same folder (".NAME.XXXXXX"), written in full, flushed to the
// disk (fsync), then renamed onto `path`. The file gets the permissions of
// the file it replaces, or 0666 less the umask when it is new. On any failure
// the temporary file is removed, a file already at `path` is left as it was,
// `reason` is set to what failed (the system's text, "No space left on
// device") and the result is false.
bool WriteFileWhole(const std::string& path, const void* data, size_t size, std::string& reason);
bool WriteFileWhole(const std::string& path, std::string_view data, std::string& reason);
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& data,
                    std::string& reason);

// Writes all of `data` to standard output (the C stream stdout) and flushes
// it. False, with the reason, when a write or the flush fails (a full disk,
// /dev/full, a closed pipe); a program then exits with status 1.
bool WriteStandardOutput(std::string_view data, std::string& reason);

// `text` for a message, every byte visible: printable ASCII stays as it is
// except the backslash ("\\"); NUL is "\0", tab "\t", line feed "\n",
// carriage return "\r", and every other byte below 0x20 or from 0x7f up is
// "\xHH". No quotes are added.
std::string QuoteText(std::string_view text);
