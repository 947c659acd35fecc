// scratch_mount.h: test folders that fail the way real disks do: a tiny
// tmpfs that fills up after a few kilobytes, and a folder no one can write.
//
// Mounting needs root (CAP_SYS_ADMIN); where it is refused the fixture says
// why, for GTEST_SKIP(). A read-only folder is a read-only mount when we are
// root (root writes through permission bits), else a folder with mode 0555.
//
// Depends on POSIX, Linux's mount(2) and the C++ library.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

class ScratchMount {
public:
    ScratchMount() = default;
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) {
            chmod(path_.c_str(), 0755);
            rmdir(path_.c_str());
        }
    }

    // A tmpfs of `kib` kilobytes. False, with `why` set, when it cannot be
    // mounted here.
    bool MountFull(int kib) { return Mount("size=" + std::to_string(kib) + "k", 0); }

    // A folder that cannot be written. False, with `why` set, when none can
    // be made here.
    bool MakeReadOnly() {
        if (geteuid() == 0) return Mount("size=64k", MS_RDONLY);
        if (!MakeFolder()) return false;
        if (chmod(path_.c_str(), 0555) != 0) return Fail("chmod");
        return true;
    }

    const std::string& path() const { return path_; }
    const std::string& why() const { return why_; }

private:
    bool MakeFolder() {
        char tmpl[] = "/tmp/scratch_mount_XXXXXX";
        if (!mkdtemp(tmpl)) return Fail("mkdtemp");
        path_ = tmpl;
        return true;
    }
    bool Mount(const std::string& options, unsigned long flags) {
        if (!MakeFolder()) return false;
        if (mount("scratch", path_.c_str(), "tmpfs", flags, options.c_str()) != 0)
            return Fail("cannot mount a tmpfs (root with CAP_SYS_ADMIN needed)");
        mounted_ = true;
        return true;
    }
    bool Fail(const char* what) {
        why_ = std::string(what) + ": " + strerror(errno);
        return false;
    }

    std::string path_, why_;
    bool mounted_ = false;
};
