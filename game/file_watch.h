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
// Depends on Linux inotify and the C++ library.
#pragma once

#include <chrono>
#include <string>

class FileWatch {
public:
    using Clock = std::chrono::steady_clock;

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

private:
    int fd_ = -1;
    std::string name_;  // the file's name within its folder
    std::chrono::milliseconds debounce_{100};
    bool pending_ = false;
    Clock::time_point lastEvent_;
};
