// file_watch.h: notices when one file is saved, however an editor saves it
// (writing it in place, truncating and writing, or writing a temporary file
// and renaming it over), and reports each save once.
//
// Watches the file's folder with inotify (so a file replaced by a rename, or
// deleted and made again, stays watched) and keeps the events for the file's
// name. A save is reported once the events for it have been quiet for the
// debounce time, so the several writes of one save give one report. Polled:
// nothing runs between calls.
//
// The watch follows what the name means, not the inode it first found:
//   - when the folder itself goes (deleted, or moved away), the watch waits
//     for a folder of that name to come back, trying again at most every
//     kRetryInterval, and reports a save when it does and the file is there;
//   - when the name is a symbolic link, the link's target is watched too
//     (in its own folder), and the target is found again whenever the link
//     changes, so editing the file the link points at is a save.
// Each change of that kind is said once through TakeNotice().
//
// Depends on Linux inotify and the C++ library.
#pragma once

#include <chrono>
#include <string>

class FileWatch {
public:
    using Clock = std::chrono::steady_clock;
    // How often a watch whose folder is gone looks for it again.
    static constexpr std::chrono::milliseconds kRetryInterval{100};

    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Starts watching `path`; false (with the reason in `error`) when its
    // folder cannot be watched.
    bool Start(const std::string& path, std::chrono::milliseconds debounce, std::string& error);

    // True once for each save whose events ended at least the debounce time
    // before `now`.
    bool Poll(Clock::time_point now = Clock::now());

    bool Watching() const { return fd_ >= 0; }
    // The folder is gone and the watch is waiting for it.
    bool FolderGone() const { return folderGone_; }

    // A line to tell the user about the watch itself ("the folder ... is
    // gone; waiting for it to come back", "... is back"), once; empty when
    // there is nothing new.
    std::string TakeNotice();

private:
    // Watches the folder again; false while it does not exist.
    bool WatchFolder();
    // Finds the target of the file when it is a symbolic link and watches
    // its folder (dropping the previous target's watch).
    void FollowLink();
    void Close();

    int fd_ = -1;
    int folderWd_ = -1;
    int targetWd_ = -1;
    std::string dir_;        // the file's folder, as given (ends in '/', or ".")
    std::string name_;       // the file's name within it
    std::string targetDir_;  // when the file is a link: its target's folder and name
    std::string targetName_;
    std::chrono::milliseconds debounce_{100};
    bool pending_ = false;
    Clock::time_point lastEvent_;
    bool folderGone_ = false;
    Clock::time_point lastRetry_;
    std::string notice_;
};
