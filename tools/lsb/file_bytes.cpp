// file_bytes.cpp: whole-file reading and writing (see file_bytes.h).
#include "tools/lsb/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/safe_output.h"

bool ReadInputFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason) {
    bytes.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        reason = strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        ok = false;
        reason = strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        ok = false;
        reason = "not a regular file";
    }
    uint8_t buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            reason = strerror(errno);
        } else if (n == 0) {
            break;
        } else {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    close(fd);
    if (!ok) bytes.clear();
    return ok;
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadInputFile(path.c_str(), bytes, reason)) return std::nullopt;
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& reason) {
    return WriteFileWhole(path, bytes, reason);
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
