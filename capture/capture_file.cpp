// capture_file.cpp: a capture's temporary file beside OUT (see
// capture_file.h).
//
// Invariants:
// - fd_ is open, locked and names temporary_ from Open until Commit renames
//   it onto OUT or Discard removes it; then fd_ is -1 and temporary_ empty.
// - A temporary is removed by another process only while that process
//   holds its lock, which it can take only when no writer holds it: a
//   writer's file is never removed under it. The lock is taken just after
//   the file is made, so a cleaner may come between; the writer therefore
//   checks, holding its lock, that the name still leads to its file, and
//   makes another when it does not.
#include "capture/capture_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kPartial[] = ".partial-";
// The most digits a process id (and the "-N" of a second capture to the
// same OUT in one process) takes in a temporary's name.
constexpr size_t kIdRoom = 16;

// FNV-1a: a stable hash, so that every run cuts a long name the same way.
uint32_t NameHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (const unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}

size_t NameMax(const std::string& folder) {
    const long max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : 255;
}

// "12345" or "12345-2": the id part of a temporary's name.
bool IsIdPart(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == 0) return false;
    if (i == s.size()) return true;
    if (s[i] != '-' || i + 1 == s.size()) return false;
    for (i++; i < s.size(); i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

mode_t NewFileMode(const std::string& out) {
    struct stat existing;
    if (stat(out.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

CaptureFile::~CaptureFile() { Discard(); }

std::string CaptureFile::TemporaryPrefix(const std::string& base, size_t nameMax) {
    const std::string whole = "." + base + kPartial;
    if (whole.size() + kIdRoom <= nameMax) return whole;
    // ".", the cut base, "~" and 8 hex digits, the mark and the id.
    const size_t fixed = 1 + 9 + (sizeof kPartial - 1) + kIdRoom;
    size_t cut = nameMax > fixed ? nameMax - fixed : 0;
    if (cut > base.size()) cut = base.size();
    // Not inside a UTF-8 character: the name stays readable.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) cut--;
    char hash[16];
    snprintf(hash, sizeof hash, "~%08x", NameHash(base));
    return "." + base.substr(0, cut) + hash + kPartial;
}

std::string CaptureFile::TemporaryName(const std::string& base, long pid, size_t nameMax) {
    return TemporaryPrefix(base, nameMax) + std::to_string(pid);
}

void CaptureFile::RemoveStale(const std::string& folder, const std::string& base, size_t nameMax) {
    const std::string prefix = TemporaryPrefix(base, nameMax);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;  // Open's own file then says what is wrong
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || !IsIdPart(name.substr(prefix.size())))
            continue;
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info;
        // A lock that can be had: its writer is gone.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlink(path.c_str()) == 0)
            removed_.push_back(path);
        close(fd);
    }
    closedir(dir);
}

bool CaptureFile::Open(const std::string& out, std::string& error) {
    Discard();
    removed_.clear();
    out_ = out;
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    if (base.empty()) {
        error = strerror(EISDIR);
        return false;
    }
    const size_t nameMax = NameMax(folder);
    // Refused now rather than by the rename at the end.
    if (base.size() > nameMax) {
        error = strerror(ENAMETOOLONG);
        return false;
    }
    RemoveStale(folder, base, nameMax);
    const mode_t mode = NewFileMode(out);
    const std::string name = TemporaryName(base, static_cast<long>(getpid()), nameMax);
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string path =
            folder + name + (attempt == 0 ? "" : "-" + std::to_string(attempt));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another capture of this process to the same OUT has it.
            if (errno == EEXIST) continue;
            error = strerror(errno);
            return false;
        }
        struct stat mine, named;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &mine) != 0 ||
            stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            // Removed by a cleaner before the lock was ours.
            close(fd);
            continue;
        }
        if (fchmod(fd, mode) != 0) {
            error = strerror(errno);
            close(fd);
            unlink(path.c_str());
            return false;
        }
        fd_ = fd;
        temporary_ = path;
        return true;
    }
    error = "no temporary file could be made beside it";
    return false;
}

bool CaptureFile::Write(const void* data, size_t size, std::string& error) {
    if (fd_ < 0) {
        error = strerror(EBADF);
        errno = EBADF;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            error = strerror(errno);
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int64_t CaptureFile::Seek(int64_t offset, int whence) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return lseek(fd_, static_cast<off_t>(offset), whence);
}

int64_t CaptureFile::Size() const {
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

bool CaptureFile::Commit(std::string& error) {
    if (fd_ < 0) {
        error = strerror(EBADF);
        return false;
    }
    // On the disk before it takes OUT's name, so that a crash leaves the
    // old file or the whole new one.
    bool ok = fsync(fd_) == 0;
    int why = ok ? 0 : errno;
    if (close(fd_) != 0 && ok) {
        ok = false;
        why = errno;
    }
    fd_ = -1;
    if (ok && rename(temporary_.c_str(), out_.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        unlink(temporary_.c_str());
        temporary_.clear();
        error = strerror(why);
        return false;
    }
    temporary_.clear();
    const size_t slash = out_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : out_.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void CaptureFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}
