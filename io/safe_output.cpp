// safe_output.cpp: whole-file writes, checked standard output, quoting (see
// safe_output.h).
#include "io/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writes all of `size` bytes to `fd`, through short writes and interrupts.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than it was asked to, so the loop moves on by what was taken:
        // of 10 bytes with 4 written, `data` advances by 4 and 6 remain.
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing sets no errno. EIO gives the caller, which turns errno into
        // its reason, something to report, and returning keeps the loop from spinning.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The permission bits a new file would get: 0666 less the umask.
mode_t NewFileMode() {
    // POSIX reads the mask by setting it, so it is set to 0 and put back at once. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool WriteFileWhole(const std::string& path, const void* data, size_t size, std::string& reason) {
    if (path.empty()) {
        reason = strerror(ENOENT);
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // The folder keeps its slash: "out/a.png" splits into "out/" and "a.png". A bare name leaves
    // it empty, which stands for the working directory below.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        reason = strerror(EISDIR);
        return false;
    }
    // ".NAME.XXXXXX" must itself be a name the folder takes: a long NAME
    // is cut for the temporary (not inside a UTF-8 character).
    const long nameMax = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // The 8 bytes are the two dots and the six X's: a limit of 255 leaves 247 for the name.
    const size_t room = (nameMax > 0 ? static_cast<size_t>(nameMax) : 255) - 8;
    size_t cut = std::min(base.size(), room);
    while (cut > 0 && cut < base.size() && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        cut--;
    std::string temporary = folder + "." + base.substr(0, cut) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        reason = strerror(errno);
        return false;
    }

    struct stat existing;
    const mode_t mode = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? existing.st_mode & 07777
                            : NewFileMode();
    // mkstemp creates the file with mode 0600, hence the fchmod. The data is synced before the
    // rename, so that the new name does not reach the disk ahead of its contents.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, static_cast<const uint8_t*>(data), size) &&
              fsync(fd) == 0;
    // errno is saved here because close and unlink below may overwrite it; the first failure is
    // the one reported.
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        reason = strerror(error);
        return false;
    }
    // The rename itself reaches the disk with the folder's entries.
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened or synced is not a failure: the rename has already happened.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool WriteFileWhole(const std::string& path, std::string_view data, std::string& reason) {
    return WriteFileWhole(path, data.data(), data.size(), reason);
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& data,
                    std::string& reason) {
    return WriteFileWhole(path, data.data(), data.size(), reason);
}

bool WriteStandardOutput(std::string_view data, std::string& reason) {
    // Cleared so that an old error is not given as the reason; a failure that sets no errno reads
    // as EIO.
    errno = 0;
    if (fwrite(data.data(), 1, data.size(), stdout) != data.size() || fflush(stdout) != 0 ||
        ferror(stdout)) {
        reason = strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

std::string QuoteText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (b) {
        case '\\': out += "\\\\"; break;
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (b >= 0x20 && b < 0x7f) {
                out += c;
            } else {
                // Two lower-case digits, high half first: byte 0xE9 becomes \xe9.
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        }
    }
    return out;
}
