// address_cap.h: runs code that must not allocate much under a cap, so a
// regression fails the test instead of eating the machine, and crafts PNG
// files whose header claims any size.
//
// Without AddressSanitizer the cap is RLIMIT_AS (an allocation past it
// throws std::bad_alloc). ASan reserves terabytes of address space up front,
// so under it the cap is ASan's own largest allocation instead: put
// TESTS_CAP_ASAN_ALLOCATIONS() once in the test program.
//
// Depends on POSIX (fork, setrlimit) and the C++ library.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTS_UNDER_ASAN 1
#endif
#endif

// An allocation of more than 1 GiB is reported as an error and ends the
// program (allocator_may_return_null=0).
#define TESTS_CAP_ASAN_ALLOCATIONS() \
    extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024"; }

// The address space this process uses now, in bytes.
inline size_t AddressSpaceInUse() {
    FILE* f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Caps this process's address space at what it uses now plus `extra` bytes
// (nothing under ASan, where TESTS_CAP_ASAN_ALLOCATIONS caps allocations).
inline bool CapAddressSpace(size_t extra) {
#ifdef TESTS_UNDER_ASAN
    (void)extra;
    return true;
#else
    const rlim_t cap = AddressSpaceInUse() + extra;
    rlimit limit{cap, cap};
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

// Caps this process's address space (its soft limit) at what it uses now
// plus `extra` bytes for the scope's lifetime, for code that must run in
// this process (it holds a GL context). Nothing under ASan.
class ScopedAddressCap {
public:
    explicit ScopedAddressCap(size_t extra) {
#ifndef TESTS_UNDER_ASAN
        ok_ = getrlimit(RLIMIT_AS, &saved_) == 0;
        rlimit limit = saved_;
        limit.rlim_cur = AddressSpaceInUse() + extra;
        ok_ = ok_ && setrlimit(RLIMIT_AS, &limit) == 0;
#else
        (void)extra;
#endif
    }
    ~ScopedAddressCap() {
#ifndef TESTS_UNDER_ASAN
        if (ok_) setrlimit(RLIMIT_AS, &saved_);
#endif
    }
    ScopedAddressCap(const ScopedAddressCap&) = delete;
    ScopedAddressCap& operator=(const ScopedAddressCap&) = delete;
    bool ok() const { return ok_; }

private:
#ifndef TESTS_UNDER_ASAN
    rlimit saved_{};
#endif
    bool ok_ = true;
};

// The child's status when `body` ran out of memory under the cap.
constexpr int kOutOfMemoryUnderCap = 99;

// Runs `body` in a child process under the cap; its result is the child's
// exit status: body's result, kOutOfMemoryUnderCap after std::bad_alloc, 1
// after an ASan report, or 128 + the signal that ended it.
inline int RunUnderAddressCap(size_t extra, const std::function<int()>& body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!CapAddressSpace(extra)) _exit(125);
        try {
            _exit(body());
        } catch (const std::bad_alloc&) {
            _exit(kOutOfMemoryUnderCap);
        } catch (...) {
            _exit(126);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A PNG file of a signature, an IHDR chunk of `width` x `height` (8-bit
// RGBA), one IDAT chunk holding a single compressed zero byte, and IEND: 74
// bytes whatever size the header claims.
inline std::string PngWithHeader(uint32_t width, uint32_t height) {
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 17);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", "");
}
