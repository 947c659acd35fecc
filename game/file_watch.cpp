// file_watch.cpp: one file's saves through inotify (see file_watch.h).
#include "game/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileWatch::~FileWatch() {
    if (fd_ >= 0) close(fd_);
}

bool FileWatch::Start(const std::string& path, std::chrono::milliseconds debounce,
                      std::string& error) {
    if (fd_ >= 0) close(fd_);
    debounce_ = debounce;
    pending_ = false;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("inotify: ") + strerror(errno);
        return false;
    }
    // Writes in place end with a close after writing; a rename over the file
    // is a move into the folder; a file made anew is a create (and then
    // writes, which end with the close).
    const uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                          IN_MOVED_FROM | IN_ATTRIB;
    if (inotify_add_watch(fd_, dir.c_str(), mask) < 0) {
        error = "cannot watch " + dir + ": " + strerror(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool FileWatch::Poll(Clock::time_point now) {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->len == 0 || name_ != e->name) continue;
            pending_ = true;
            lastEvent_ = now;
        }
    }
    if (!pending_ || now - lastEvent_ < debounce_) return false;
    pending_ = false;
    return true;
}
