// worker_pool.cpp: the fork-join pool (see worker_pool.h).
//
// Both sides spin a little before they sleep: a job of the bullet passes
// lasts tens of microseconds to a few milliseconds, and a futex wake-up costs
// about as much as the shortest of them. The spin is bounded in time, and
// the pool never runs more threads than the process has CPUs, so a spinning
// thread holds no core that another of its threads needs.
//
// Why blocks with taking over, not one shared counter that every thread
// claims from: a call's chunk of bullets is written by the update and read
// again by the drawing a little later, and the next frame does both again;
// with one counter the chunk went to whichever thread came first, so most
// frames read their bullets out of another core's cache. A block per thread
// keeps them where they were; taking over only what has not started keeps
// the counter's one virtue, that a thread the system does not run holds
// back nothing but the call it is in.
//
// Why not oneTBB's work-stealing scheduler (libtbb-dev): its
// affinity_partitioner replays the mapping of one loop's last run, as a
// hint, per partitioner, while here two different loops (the update and the
// drawing) must put the same slots on the same thread; and it brings its
// own worker arena besides the pool the runs already own. What the passes
// need -- a fixed owner a chunk, taking over only what has not started, no
// allocation a job -- is this file.
#include "world/worker_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WORKER_POOL_PAUSE() _mm_pause()
#else
#define WORKER_POOL_PAUSE() ((void)0)
#endif

namespace {

constexpr auto kJobSpin = std::chrono::microseconds(WorkerPool::kJobSpinMicroseconds);
constexpr auto kReadySpin = std::chrono::microseconds(WorkerPool::kReadySpinMicroseconds);

// Spins until `ready()` holds or `spin` is over; true when it holds.
template <class Ready>
bool SpinFor(std::chrono::microseconds spin, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + spin;
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready()) return true;
            WORKER_POOL_PAUSE();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

// The CPUs this process may run on (its affinity), or the machine's cores
// where that cannot be asked.
int UsableCpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

// A block word: generation (48 bits), the next call, the block's end.
constexpr uint64_t kGenerationMask = (uint64_t{1} << 48) - 1;
constexpr uint64_t BlockWord(uint64_t generation, int next, int end) {
    return (generation & kGenerationMask) << 16 | static_cast<uint64_t>(next) << 8 |
           static_cast<uint64_t>(end);
}

// The first call of thread t's block in a job of n calls on `threads`:
// the least k with k * threads / n >= t.
int BlockStart(int t, int n, int threads) {
    return static_cast<int>((static_cast<int64_t>(t) * n + threads - 1) / threads);
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    threads_ = std::clamp(threads, 1, kMaxThreads);
    const int owners = std::min(threads_, UsableCpus());
    blocks_ = std::make_unique<Block[]>(static_cast<size_t>(owners));
    workers_.reserve(static_cast<size_t>(owners - 1));
    for (int i = 1; i < owners; i++) workers_.emplace_back([this, i] { WorkerLoop(i); });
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

int WorkerPool::Claim(int from, uint64_t generation, bool last) {
    std::atomic<uint64_t>& word = blocks_[static_cast<size_t>(from)].word;
    uint64_t w = word.load(std::memory_order_acquire);
    for (;;) {
        if ((w >> 16) != (generation & kGenerationMask)) return -1;
        const int next = static_cast<int>(w >> 8 & 0xFF), end = static_cast<int>(w & 0xFF);
        if (next >= end) return -1;
        // The owner moves the start up, a thread taking over moves the end
        // down: one word, so the two never get the same call.
        const uint64_t claimed = last ? w - 1 : w + (uint64_t{1} << 8);
        if (word.compare_exchange_weak(w, claimed, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
            return last ? end - 1 : next;
    }
}

void WorkerPool::RunCall(int k, int thread) {
    if (watch_) watch_(watchContext_, k, thread);
    task_(fn_, k);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
}

void WorkerPool::RunCalls(int thread, uint64_t generation) {
    for (int k; (k = Claim(thread, generation, false)) >= 0;) RunCall(k, thread);
    // Blocks only shrink, so one round over the others finds every call
    // still to start.
    const int threads = Owners();
    for (int i = 1; i < threads; i++) {
        const int from = (thread + i) % threads;
        for (int k; (k = Claim(from, generation, true)) >= 0;) {
            takenOver_.fetch_add(1, std::memory_order_relaxed);
            RunCall(k, thread);
        }
    }
}

void WorkerPool::RunJob(int n, Task task, const void* fn) {
    n = std::min(n, kMaxThreads);
    const int threads = Owners();
    const uint64_t generation = (job_.load(std::memory_order_relaxed) >> 8) + 1;
    task_ = task;
    fn_ = fn;
    pending_.store(n, std::memory_order_relaxed);
    for (int t = 0; t < threads; t++)
        blocks_[static_cast<size_t>(t)].word.store(
            BlockWord(generation, BlockStart(t, n, threads), BlockStart(t + 1, n, threads)),
            std::memory_order_release);
    job_.store(generation << 8 | static_cast<uint64_t>(n), std::memory_order_release);
    job_.notify_all();
    RunCalls(0, generation);
    if (!SpinFor(kJobSpin, [this] { return pending_.load(std::memory_order_acquire) == 0; })) {
        for (int left; (left = pending_.load(std::memory_order_acquire)) != 0;)
            pending_.wait(left, std::memory_order_acquire);
    }
}

// Only the caller announces, and only between jobs, so a get-ready never
// hides a job from a worker: a worker that misses one job (it saw the next
// announcement first) finds that job's calls taken and nothing is lost.
void WorkerPool::GetReady() {
    if (workers_.empty()) return;
    const uint64_t generation = (job_.load(std::memory_order_relaxed) >> 8) + 1;
    job_.store(generation << 8 | kReady, std::memory_order_release);
    // A syscall only when some worker sleeps (libstdc++ counts the waiters).
    job_.notify_all();
}

void WorkerPool::WorkerLoop(int thread) {
    uint64_t seen = 0;
    std::chrono::microseconds spin = kJobSpin;
    for (;;) {
        uint64_t job = job_.load(std::memory_order_acquire);
        if (job == seen) {
            if (!SpinFor(spin, [&] { return job_.load(std::memory_order_acquire) != seen; }))
                job_.wait(seen, std::memory_order_acquire);
            job = job_.load(std::memory_order_acquire);
            if (job == seen) continue;  // woken without a new job
        }
        seen = job;
        const uint64_t n = job & 0xFF;
        if (n == 0) return;
        if (n == kReady) {
            spin = kReadySpin;
            continue;
        }
        RunCalls(thread, job >> 8);
        spin = kJobSpin;
    }
}
