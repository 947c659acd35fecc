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
// The watch follows what the name means, not the inodes it first found. The
// name is resolved by hand, one folder entry at a time, through every
// symbolic link on the way (in the folders or at the end, a link's target
// resolved from the link's folder), and every folder it looked a name up
// in is watched for that name: the folders of the path as given, up to the
// root (or the working folder, for a relative name), the folders of every
// link and of every link's target. When any entry of that chain changes --
// a link retargeted (`ln -sfn`), a folder deleted, moved away, swapped for
// another of its name, a dangling link's target made -- the whole chain is
// resolved again and the watches follow. A new chain that ends at another
// file (or at one where there was none) is a save; one that ends at the
// same file is not.
//   - When a folder on the way is gone, the watch waits for it to come back
//     (seen through the folder above it, and tried again at most every
//     kRetryInterval), and reports a save when it does and the file is
//     there. That change is said once through TakeNotice(), and so is its
//     return.
//
// Depends on Linux inotify and the C++ library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class FileWatch {
public:
    using Clock = std::chrono::steady_clock;
    // How often a watch whose chain is incomplete (a folder gone, or one
    // that could not be watched) resolves it again.
    static constexpr std::chrono::milliseconds kRetryInterval{100};

    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Starts watching `path`; false (with the reason in `error`) when its
    // folder cannot be reached or watched.
    bool Start(const std::string& path, std::chrono::milliseconds debounce, std::string& error);

    // True once for each save whose events ended at least the debounce time
    // before `now`.
    bool Poll(Clock::time_point now = Clock::now());

    bool Watching() const { return fd_ >= 0; }
    // A folder on the way to the file is gone and the watch is waiting for it.
    bool FolderGone() const { return folderGone_; }

    // A line to tell the user about the watch itself ("the folder ... is
    // gone; waiting for it to come back", "... is back"), once; empty when
    // there is nothing new.
    std::string TakeNotice();

private:
    // What the chain ends at: the file, or nothing.
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    // A folder the chain looked names up in, and its inotify watch.
    struct Folder {
        std::string path;
        int wd = -1;
        uint32_t mask = 0;
        std::vector<std::string> names;  // the entries the chain looked up in it
    };

    // Resolves the path again and moves the watches to the folders of the
    // new chain; true when it now ends at another file than before. Sets
    // folderGone_ (with the notices), missing_ and complete_.
    bool Resolve();
    void Close();

    int fd_ = -1;
    std::string path_;
    std::vector<Folder> folders_;
    int fileWd_ = -1;       // the file's own folder's watch, when the chain reached it
    std::string fileName_;  // the file's name within that folder
    Identity identity_;
    bool complete_ = true;  // every folder of the chain is watched
    std::string missing_;   // when a folder is gone: the first one the chain did not find
    std::string failed_;    // the first folder that could not be watched, and why
    std::chrono::milliseconds debounce_{100};
    bool pending_ = false;
    Clock::time_point lastEvent_;
    bool folderGone_ = false;
    Clock::time_point lastRetry_;
    std::string notice_;
};
