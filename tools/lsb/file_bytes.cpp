// file_bytes.cpp: whole-file reading and the shared command line (see file_bytes.h).
#include "tools/lsb/file_bytes.h"

#include <cstdio>
#include <cstring>

// Loads a file as bytes, dropping the reason for a refusal, and sorts command-line arguments into
// an input and an output path.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadInputFile(path.c_str(), bytes, reason)) return std::nullopt;
    return bytes;
}

bool ParseInputAndOutput(int argc, char** argv, const char* usage, std::string& input,
                         std::string& output) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (argv[i][0] == '-' || !input.empty()) {
            // An empty input doubles as the failure mark tested below. A final -o without a path
            // ends up here too, as it starts with a dash.
            input.clear();
            break;
        } else {
            input = argv[i];
        }
    }
    if (input.empty()) fprintf(stderr, "%s\n", usage);
    return !input.empty();
}
