// file_input.cpp: whole input files (see file_input.h).
#include "io/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ReadInputFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason,
                   size_t maxBytes) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO that no one writes would otherwise wait for
    // a writer for ever, before the file's kind could be looked at.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        ok = false;
        reason = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        bytes.reserve(static_cast<size_t>(info.st_size));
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
        } else if (static_cast<size_t>(n) > maxBytes - bytes.size()) {
            // The file grew past the cap while it was read.
            ok = false;
            reason = "larger than " + std::to_string(maxBytes) + " bytes";
        } else {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    close(fd);
    if (!ok) std::vector<uint8_t>().swap(bytes);
    return ok;
}
