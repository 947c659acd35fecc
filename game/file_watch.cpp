// file_watch.cpp: one file's saves through inotify (see file_watch.h).
#include "game/file_watch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace {

// In the file's own folder: writes in place end with a close after writing;
// a rename over the file is a move into the folder; a file made anew is a
// create (and then writes, which end with the close).
constexpr uint32_t kFileFolderMask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE |
                                     IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF;
// In the other folders of the chain only the entries matter: made, removed,
// renamed (a link retargeted by `ln -sfn` is a new link renamed over the
// old). Writes into them are not asked for, so a busy folder above (/tmp)
// costs nothing but its renames.
constexpr uint32_t kChainFolderMask =
    IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
// Events that change what a name in a folder is.
constexpr uint32_t kEntryChanges = IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
// A watched folder itself deleted or moved (IN_IGNORED follows a deletion).
constexpr uint32_t kFolderEnds = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
// Links followed in one resolution, as the kernel's own limit.
constexpr int kMaxLinks = 40;

std::string Join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The components of a path, in order (empty ones and "." dropped).
std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> out;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") out.push_back(part);
        at = slash + 1;
    }
    return out;
}

// The folder a ".." leads to from `dir`, which names no link (every part
// of it was found to be a folder), so its parent is its text's.
std::string Parent(const std::string& dir) {
    if (dir == "/") return dir;
    if (dir == ".") return "..";
    const size_t slash = dir.rfind('/');
    const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    if (last == "..") return dir + "/..";
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

}  // namespace

FileWatch::~FileWatch() { Close(); }

void FileWatch::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    folders_.clear();
    fileWd_ = -1;
}

bool FileWatch::Start(const std::string& path, std::chrono::milliseconds debounce,
                      std::string& error) {
    Close();
    debounce_ = debounce;
    pending_ = false;
    folderGone_ = false;
    notice_.clear();
    path_ = path;
    identity_ = Identity{};
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("inotify: ") + strerror(errno);
        return false;
    }
    Resolve();
    // The name's own folder must be there to start; a folder a link leads
    // to may come later.
    struct stat st;
    const int folderError = stat(FolderOf(path_).c_str(), &st) != 0 ? errno
                            : !S_ISDIR(st.st_mode)                  ? ENOTDIR
                                                                    : 0;
    const bool ownFolder = folderError == 0;
    if (!ownFolder || (!folderGone_ && fileWd_ < 0)) {
        error = !ownFolder        ? "cannot watch " + FolderOf(path_) + ": " + strerror(folderError)
                : failed_.empty() ? "cannot watch " + path_ + ": " + strerror(EISDIR)
                                  : "cannot watch " + failed_;
        Close();
        return false;
    }
    notice_.clear();
    return true;
}

bool FileWatch::Resolve() {
    // The chain: each name looked up, in the folder it was looked up in.
    std::vector<std::pair<std::string, std::string>> chain;
    std::deque<std::string> rest = Components(path_);
    std::string dir = !path_.empty() && path_[0] == '/' ? "/" : ".";
    bool reached = false;  // the last name is the file's, in a folder that exists
    bool ended = false;    // the walk stopped at a name: the file's, or one not there
    Identity found;
    int links = 0;
    while (!rest.empty() && !ended) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            dir = Parent(dir);
            continue;
        }
        chain.emplace_back(dir, name);
        const std::string full = Join(dir, name);
        struct stat st;
        ended = true;
        if (lstat(full.c_str(), &st) != 0) {
            reached = rest.empty();  // the file missing, not a folder on the way
        } else if (S_ISLNK(st.st_mode)) {
            // A link's target, read from the link's folder (or the root).
            char target[PATH_MAX];
            const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
            if (n <= 0 || ++links > kMaxLinks) {
                reached = rest.empty();
            } else {
                const std::string to(target, static_cast<size_t>(n));
                const std::deque<std::string> more = Components(to);
                rest.insert(rest.begin(), more.begin(), more.end());
                if (to[0] == '/') dir = "/";
                ended = false;
            }
        } else if (rest.empty()) {
            reached = true;
            found = Identity{true, st.st_dev, st.st_ino};
        } else if (S_ISDIR(st.st_mode)) {
            dir = full;
            ended = false;
        }  // else a file where a folder should be: the folder is not there
    }
    if (!ended) {
        // The path (or a link's target) ended in a folder ("..", "/"): that
        // folder is what is watched, through the folder above it.
        reached = true;
        struct stat st;
        if (stat(dir.c_str(), &st) == 0) found = Identity{true, st.st_dev, st.st_ino};
    }

    const bool atFile = reached && ended;  // the chain's last name is the file's
    // Each folder once, with what the chain looks up in it; the file's own
    // folder asks for its writes too.
    std::vector<Folder> folders;
    for (size_t i = 0; i < chain.size(); i++) {
        const auto& [in, name] = chain[i];
        auto f = std::find_if(folders.begin(), folders.end(),
                              [&](const Folder& g) { return g.path == in; });
        if (f == folders.end()) f = folders.insert(folders.end(), Folder{in, -1, 0, {}});
        f->names.push_back(name);
        f->mask |= atFile && i + 1 == chain.size() ? kFileFolderMask : kChainFolderMask;
    }
    complete_ = true;
    failed_.clear();
    fileWd_ = -1;
    fileName_ = atFile ? chain.back().second : "";
    for (Folder& f : folders) {
        f.wd = inotify_add_watch(fd_, f.path.c_str(), f.mask | IN_ONLYDIR);
        if (f.wd < 0) {
            if (complete_) failed_ = f.path + ": " + strerror(errno);
            complete_ = false;
            continue;
        }
        // Two paths of one folder ("." and its absolute name) share a watch,
        // which must ask for what both do.
        for (const Folder& g : folders) {
            if (&g == &f) break;
            if (g.wd == f.wd && (g.mask | f.mask) != f.mask) {
                f.mask |= g.mask;
                inotify_add_watch(fd_, f.path.c_str(), f.mask | IN_ONLYDIR);
            }
        }
        if (atFile && f.path == chain.back().first) fileWd_ = f.wd;
    }
    // The watches the new chain does not use go.
    for (const Folder& old : folders_) {
        if (old.wd < 0) continue;
        const bool kept = std::any_of(folders.begin(), folders.end(),
                                      [&](const Folder& f) { return f.wd == old.wd; });
        if (!kept) inotify_rm_watch(fd_, old.wd);
    }
    folders_ = std::move(folders);

    const std::string gone =
        reached || chain.empty() ? "" : Join(chain.back().first, chain.back().second);
    if (!gone.empty() && !folderGone_)
        notice_ = "the folder " + gone + " is gone; waiting for it to come back";
    if (gone.empty() && folderGone_) notice_ = "the folder " + missing_ + " is back";
    folderGone_ = !gone.empty();
    missing_ = gone;
    const bool changed = found != identity_;
    identity_ = found;
    return changed;
}

std::string FileWatch::TakeNotice() {
    std::string notice;
    notice.swap(notice_);
    return notice;
}

bool FileWatch::Poll(Clock::time_point now) {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[8192];
    bool again = false;  // the chain is to be resolved again
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: the file may have changed, and so may the
                // chain.
                again = pending_ = true;
                lastEvent_ = now;
                continue;
            }
            const int wd = e->wd;
            if (std::none_of(folders_.begin(), folders_.end(),
                             [wd](const Folder& f) { return f.wd == wd; }))
                continue;  // a watch the chain left
            if (e->mask & kFolderEnds) {
                // Gone or moved: the folder of that name may be another now.
                // Moved, it keeps its watch, which Resolve drops.
                if (e->mask & IN_IGNORED)
                    for (Folder& f : folders_)
                        if (f.wd == e->wd) f.wd = -1;
                if (e->wd == fileWd_) {
                    pending_ = true;
                    lastEvent_ = now;
                }
                again = true;
                continue;
            }
            if (e->len == 0) continue;
            const std::string name = e->name;
            if (e->wd == fileWd_ && name == fileName_) {
                pending_ = true;
                lastEvent_ = now;
                if (e->mask & kEntryChanges) again = true;  // it may be a link now
                continue;
            }
            // Two paths of one folder share its watch: any of theirs counts.
            for (const Folder& f : folders_)
                if (f.wd == e->wd &&
                    std::find(f.names.begin(), f.names.end(), name) != f.names.end())
                    again = true;
        }
    }
    if (!again && (folderGone_ || !complete_) && now - lastRetry_ >= kRetryInterval) again = true;
    if (again) {
        lastRetry_ = now;
        if (Resolve()) {
            // What the name means now is new to us: load it once it is quiet.
            pending_ = true;
            lastEvent_ = now;
        }
    }
    if (!pending_ || now - lastEvent_ < debounce_) return false;
    pending_ = false;
    return true;
}
