// file_input.cpp: whole input files (see file_input.h).
#include "io/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
