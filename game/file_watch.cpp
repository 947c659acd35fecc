// file_watch.cpp: one file's saves through inotify (see file_watch.h).
#include "game/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Writes in place end with a close after writing; a rename over the file is
// a move into the folder; a file made anew is a create (and then writes,
// which end with the close). The folder's own deletion or move ends the
// watch (IN_IGNORED follows).
constexpr uint32_t kFolderMask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                 IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderEnds = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

void Split(const std::string& path, std::string& dir, std::string& name) {
    const size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileWatch::~FileWatch() { Close(); }

void FileWatch::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = folderWd_ = targetWd_ = -1;
}

bool FileWatch::Start(const std::string& path, std::chrono::milliseconds debounce,
                      std::string& error) {
    Close();
    debounce_ = debounce;
    pending_ = false;
    folderGone_ = false;
    notice_.clear();
    targetDir_.clear();
    targetName_.clear();
    Split(path, dir_, name_);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("inotify: ") + strerror(errno);
        return false;
    }
    if (!WatchFolder()) {
        error = "cannot watch " + dir_ + ": " + strerror(errno);
        Close();
        return false;
    }
    FollowLink();
    return true;
}

bool FileWatch::WatchFolder() {
    folderWd_ = inotify_add_watch(fd_, dir_.c_str(), kFolderMask);
    return folderWd_ >= 0;
}

void FileWatch::FollowLink() {
    const std::string path = dir_ == "." ? name_ : dir_ + name_;
    std::string dir, name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The final target, through every link in between; a dangling link
        // has none until it is made good.
        if (char* real = realpath(path.c_str(), nullptr)) {
            Split(real, dir, name);
            free(real);
        }
    }
    if (dir == targetDir_ && name == targetName_) return;
    // The same folder as the link's gives the same watch descriptor, which
    // must stay.
    if (targetWd_ >= 0 && targetWd_ != folderWd_) inotify_rm_watch(fd_, targetWd_);
    targetWd_ = -1;
    targetDir_ = dir;
    targetName_ = name;
    if (!dir.empty()) targetWd_ = inotify_add_watch(fd_, dir.c_str(), kFolderMask & ~IN_MOVE_SELF);
}

std::string FileWatch::TakeNotice() {
    std::string notice;
    notice.swap(notice_);
    return notice;
}

bool FileWatch::Poll(Clock::time_point now) {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[8192];
    bool linkChanged = false;
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->wd == folderWd_ && (e->mask & kFolderEnds)) {
                // A moved folder would keep its watch under its new name:
                // drop it, so the name is what is watched.
                if (!(e->mask & IN_IGNORED)) inotify_rm_watch(fd_, folderWd_);
                if (targetWd_ == folderWd_) targetWd_ = -1;
                folderWd_ = -1;
                if (!folderGone_)
                    notice_ = "the folder " + dir_ + " is gone; waiting for it to come back";
                folderGone_ = true;
                lastRetry_ = now;
                continue;
            }
            if (e->wd == targetWd_ && targetWd_ != folderWd_ && (e->mask & IN_IGNORED)) {
                targetWd_ = -1;
                targetDir_.clear();
                linkChanged = true;
                continue;
            }
            if (e->len == 0) continue;
            const bool isFile = e->wd == folderWd_ && name_ == e->name;
            const bool isTarget = e->wd == targetWd_ && targetName_ == e->name;
            if (!isFile && !isTarget) continue;
            if (isFile) linkChanged = true;
            pending_ = true;
            lastEvent_ = now;
        }
    }
    if (folderGone_ && now - lastRetry_ >= kRetryInterval) {
        lastRetry_ = now;
        if (WatchFolder()) {
            folderGone_ = false;
            notice_ = "the folder " + dir_ + " is back";
            linkChanged = true;
            // What is there now is new to us: load it once it is quiet.
            const std::string path = dir_ == "." ? name_ : dir_ + name_;
            if (access(path.c_str(), F_OK) == 0) {
                pending_ = true;
                lastEvent_ = now;
            }
        }
    }
    if (linkChanged && !folderGone_) FollowLink();
    if (!pending_ || now - lastEvent_ < debounce_) return false;
    pending_ = false;
    return true;
}
