// worker_pool.h: a fixed set of worker threads, made once, that run one
// fork-join job at a time: Run(n, f) calls f(0) .. f(n - 1), each once, on
// the calling thread and the workers, and returns when all are done. The
// calls are claimed one by one, so a worker the system has not scheduled
// yet leaves its share to the threads that run: on a machine with fewer
// free cores than threads the job takes no longer than on one thread. The
// bullet passes split their slots into n chunks and merge the chunks'
// results in chunk order, so what they compute does not depend on which
// thread ran which chunk, nor on how many threads there are.
//
// A worker that finished a job spins for a short while before it sleeps
// (C++20 atomic wait, a futex on Linux), so the passes of one frame, which
// come a few microseconds apart, find it awake; between frames it sleeps.
//
// Depends on the C++ standard library only. Each pool is separate; a pool of
// one thread has no workers and runs every job on the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // A pool that runs jobs on `threads` threads in all: the caller and
    // threads - 1 workers (at least 1, at most kMaxThreads).
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    static constexpr int kMaxThreads = 64;

    // The threads a job can run on, the caller's included.
    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls f(k) for k = 0 .. n - 1, each once, spread over the threads (n
    // at most kMaxThreads), and returns when every call has returned. f
    // must not call Run. No allocation.
    template <class F>
    void Run(int n, const F& f) {
        if (n <= 1 || workers_.empty()) {
            for (int k = 0; k < n; k++) f(k);
            return;
        }
        RunJob(
            n, [](const void* fn, int k) { (*static_cast<const F*>(fn))(k); }, &f);
    }

    // The default thread count: the machine's cores, at most 8.
    static int DefaultThreads();

private:
    using Task = void (*)(const void* fn, int k);
    void RunJob(int n, Task task, const void* fn);
    void WorkerLoop();
    // Claims and runs calls of job `generation` (n calls) until none is left.
    void RunCalls(uint32_t generation, int n);

    std::vector<std::thread> workers_;
    // A job is announced by a new value of job_: its generation above the
    // low byte, its call count n in it (0 asks the workers to end). claim_
    // holds the generation in its high half and the next call to claim in
    // its low half; a claim is a compare-and-swap that fails once the job is
    // another, so a thread that woke late never runs a call of a job it did
    // not see published, and reads task_ and fn_ only after a claim. pending_
    // counts the calls not yet done; the caller writes task_ and fn_ only
    // when it is 0.
    alignas(64) std::atomic<uint64_t> job_{0};
    alignas(64) std::atomic<uint64_t> claim_{0};
    Task task_ = nullptr;
    const void* fn_ = nullptr;
    alignas(64) std::atomic<int> pending_{0};
};
