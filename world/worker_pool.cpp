// worker_pool.cpp: the fork-join pool (see worker_pool.h).
//
// Both sides spin a little before they sleep: a job of the bullet passes
// lasts tens of microseconds to a few milliseconds, and a futex wake-up costs
// about as much as the shortest of them. The spin is bounded in time, so a
// machine with fewer cores than threads loses at most that much a job to a
// spinning worker.
#include "world/worker_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WORKER_POOL_PAUSE() _mm_pause()
#else
#define WORKER_POOL_PAUSE() ((void)0)
#endif

namespace {

constexpr auto kSpin = std::chrono::microseconds(50);

// Spins until `ready()` holds or the spin time is over; true when it holds.
template <class Ready>
bool SpinFor(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready()) return true;
            WORKER_POOL_PAUSE();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    threads = std::clamp(threads, 1, kMaxThreads);
    workers_.reserve(static_cast<size_t>(threads - 1));
    for (int i = 0; i < threads - 1; i++) workers_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
    // A new generation with a call count of 0: every worker ends.
    job_.store(((job_.load(std::memory_order_relaxed) >> 8) + 1) << 8, std::memory_order_release);
    job_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int WorkerPool::DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

void WorkerPool::RunCalls(uint32_t generation, int n) {
    for (;;) {
        uint64_t c = claim_.load(std::memory_order_acquire);
        for (;;) {
            if (static_cast<uint32_t>(c >> 32) != generation ||
                static_cast<int>(c & 0xFFFFFFFF) >= n)
                return;
            if (claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                break;
        }
        task_(fn_, static_cast<int>(c & 0xFFFFFFFF));
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}

void WorkerPool::RunJob(int n, Task task, const void* fn) {
    n = std::min(n, kMaxThreads);
    const uint64_t generation = (job_.load(std::memory_order_relaxed) >> 8) + 1;
    task_ = task;
    fn_ = fn;
    pending_.store(n, std::memory_order_relaxed);
    claim_.store(generation << 32, std::memory_order_release);
    job_.store(generation << 8 | static_cast<uint64_t>(n), std::memory_order_release);
    job_.notify_all();
    RunCalls(static_cast<uint32_t>(generation), n);
    if (!SpinFor([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
        for (int left; (left = pending_.load(std::memory_order_acquire)) != 0;)
            pending_.wait(left, std::memory_order_acquire);
    }
}

void WorkerPool::WorkerLoop() {
    uint64_t seen = 0;
    for (;;) {
        uint64_t job = job_.load(std::memory_order_acquire);
        if (job == seen) {
            if (!SpinFor([&] { return job_.load(std::memory_order_acquire) != seen; }))
                job_.wait(seen, std::memory_order_acquire);
            job = job_.load(std::memory_order_acquire);
            if (job == seen) continue;  // woken without a new job
        }
        seen = job;
        const int n = static_cast<int>(job & 0xFF);
        if (n == 0) return;
        RunCalls(static_cast<uint32_t>(job >> 8), n);
    }
}
