// file_bytes.cpp: whole-file reading and writing (see file_bytes.h).
#include "tools/lsb/file_bytes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool ParseInputAndOutput(int argc, char** argv, const char* usage, std::string& input,
                         std::string& output) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (argv[i][0] == '-' || !input.empty()) {
            input.clear();
            break;
        } else {
            input = argv[i];
        }
    }
    if (input.empty()) fprintf(stderr, "%s\n", usage);
    return !input.empty();
}
