// capture_file.h: the file a capture streams its GIF or video into: a
// temporary file beside OUT, written as the frames come and renamed onto
// OUT only when the caller commits it, so that OUT holds either a whole clip
// or what it held before -- also when the program is stopped or killed.
//
// OUT is a local path and nothing else: it is opened with open(2), so
// "pipe:/x.webm" is the file x.webm in the folder "pipe:", never a URL.
//
// The temporary is ".NAME.partial-PID" in OUT's folder (NAME cut short, with
// a hash of the whole of it, where the name would pass the folder's longest
// name), and the process holds an flock on it while it writes. A capture
// that was killed leaves its temporary without a lock; the next capture to
// the same OUT removes every such one (a lock is let go when its process
// ends, however it ends) and says which it removed. A temporary whose lock
// is held belongs to a capture still running and is left alone.
//
// Depends on POSIX only (open, flock, fsync, rename).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CaptureFile {
public:
    CaptureFile() = default;
    // Removes the temporary when it was not committed.
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Removes the stale temporaries of `out` (their names go to `removed`),
    // then makes and locks this process's one. False with the reason in
    // `error` ("No such file or directory" when OUT's folder is missing).
    bool Open(const std::string& out, std::string& error);
    // Writes all of `size` bytes at the current offset; false with the
    // reason in `error` (a full disk).
    bool Write(const void* data, size_t size, std::string& error);
    // lseek on the temporary (whence SEEK_SET, SEEK_CUR, SEEK_END); -1 with
    // errno set on failure.
    int64_t Seek(int64_t offset, int whence);
    // The temporary's size, or -1.
    int64_t Size() const;
    // Flushes the temporary to the disk and renames it onto OUT.
    bool Commit(std::string& error);
    // Closes and removes the temporary (nothing happens to OUT).
    void Discard();

    bool open() const { return fd_ >= 0; }
    const std::string& out() const { return out_; }
    const std::string& temporary() const { return temporary_; }
    // The stale temporaries Open removed, by path.
    const std::vector<std::string>& removed() const { return removed_; }

    // The temporary's name (without its folder) for OUT's base name `base`
    // in a folder whose names may be `nameMax` bytes long, for process
    // `pid`: ".BASE.partial-PID", or when that is too long the base cut
    // short (at a character's start) followed by "~" and 8 hex digits of a
    // hash of the whole base.
    static std::string TemporaryName(const std::string& base, long pid, size_t nameMax);
    // The part of TemporaryName before the digits of the process id: what
    // every temporary of that OUT starts with.
    static std::string TemporaryPrefix(const std::string& base, size_t nameMax);

private:
    void RemoveStale(const std::string& folder, const std::string& base, size_t nameMax);

    std::string out_, temporary_;
    std::vector<std::string> removed_;
    int fd_ = -1;
};
