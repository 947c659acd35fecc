// worker_pool.h: a fixed set of worker threads, made once, that run one
// fork-join job at a time: Run(n, f) calls f(0) .. f(n - 1), each once, on
// the calling thread and the workers, and returns when all are done.
//
// Every call has an owner: with T threads (the caller is thread 0, the
// workers 1 .. T - 1), thread t owns the calls k with k * T / n == t, a block
// of neighbours, the first block the caller's. Each thread runs its own
// block in rising order. A job with the same n goes to the same threads
// every time, so the bullet passes, which cut the slots into the same chunks
// for the update and for the drawing, find a chunk's records in the cache of
// the core that had them last. Only a thread that has run all its own calls
// takes over calls of another that are not started yet, from the far end of
// that thread's block: a worker the system has not scheduled (a machine
// with fewer free cores than threads) leaves its share to the threads that
// run, so the job takes no longer than on one thread, and one that is only
// a little late loses only its last calls. The passes merge the chunks'
// results in chunk order, so what they compute does not depend on which
// thread ran which chunk, nor on how many threads there are.
//
// A worker that finished a job spins for a short while before it sleeps
// (C++20 atomic wait, a futex on Linux), so the passes of one frame, which
// come a few microseconds apart, find it awake; between frames it sleeps.
// Waking one costs tens of microseconds (more in a virtual machine), as
// much as a whole pass of 100 000 bullets on four threads, so a host that
// knows a job is coming calls GetReady first -- the test bed before the
// script's update of a frame -- and the workers are spinning when the
// first pass starts. With no job they sleep again after a bounded spin.
//
// A pool asked for more threads than the process may run at once (its CPU
// affinity, as taskset sets it, when the pool is made) starts only as many:
// more would only take turns on the same cores, each turn a started call
// the others wait for. Threads() still says how many were asked for -- the
// passes cut their chunks by it, and their results do not depend on it.
//
// Depends on the C++ standard library (and sched_getaffinity on Linux)
// only. Each pool is separate; a pool of one thread has no workers and runs
// every job on the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // A pool for `threads` threads in all (at least 1, at most
    // kMaxThreads): the caller and up to threads - 1 workers (see Owners).
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    static constexpr int kMaxThreads = 64;

    // The threads the pool was asked for, the caller's included.
    int Threads() const { return threads_; }
    // The threads that run its jobs, the caller's included: Threads(), or
    // the CPUs the process could use when the pool was made, if fewer.
    int Owners() const { return static_cast<int>(workers_.size()) + 1; }

    // The thread that owns call k of a job of n calls on `threads` running
    // threads (Owners()): k * threads / n (0, the caller, for the first
    // block).
    static int Owner(int k, int n, int threads) {
        return static_cast<int>(static_cast<int64_t>(k) * threads / n);
    }

    // Calls f(k) for k = 0 .. n - 1, each once, spread over the threads (n
    // at most kMaxThreads), and returns when every call has returned. f
    // must not call Run. No allocation.
    template <class F>
    void Run(int n, const F& f) {
        if (n <= 1 || workers_.empty()) {
            for (int k = 0; k < n; k++) {
                if (watch_) watch_(watchContext_, k, 0);
                f(k);
            }
            return;
        }
        RunJob(
            n, [](const void* fn, int k) { (*static_cast<const F*>(fn))(k); }, &f);
    }

    // Wakes the workers that sleep, to spin (for at most kReadySpin) until
    // the next job: a call a little ahead of a Run spares that Run their
    // wake-up. Results do not change: a worker that is not awake in time
    // has its calls taken over as ever. Call it where Run may be called
    // (never from within a job). No allocation; a pool without workers
    // does nothing.
    void GetReady();

    // How long a worker spins for the next job before it sleeps: after a
    // job (the passes of a frame come back to back), and after GetReady
    // (which comes before the frame's script update, whose length is the
    // script's).
    static constexpr int kJobSpinMicroseconds = 50;
    static constexpr int kReadySpinMicroseconds = 1000;

    // How many calls a thread other than their owner has run, over the
    // pool's life (for the benchmarks' reports).
    uint64_t TakenOver() const { return takenOver_.load(std::memory_order_relaxed); }

    // watch(context, k, thread) runs on the thread about to make call k,
    // right before it (null: none, the default). For tests, which hold one
    // thread back inside its first call to see the others take over the
    // rest, and for tools that want to see where the calls go. Set it only
    // between jobs.
    using Watch = void (*)(void* context, int k, int thread);
    void SetWatch(Watch watch, void* context) {
        watch_ = watch;
        watchContext_ = context;
    }

    // The default thread count: the machine's cores, at most 8.
    static int DefaultThreads();

private:
    using Task = void (*)(const void* fn, int k);
    void RunJob(int n, Task task, const void* fn);
    void WorkerLoop(int thread);
    // Runs thread `thread`'s calls of job `generation`, then takes over the
    // others' until none is left to start.
    void RunCalls(int thread, uint64_t generation);
    // Claims the first call of the block of thread `from` (or its last, when
    // `last`) if job `generation` still has one there not started: its number,
    // else -1.
    int Claim(int from, uint64_t generation, bool last);
    void RunCall(int k, int thread);

    std::vector<std::thread> workers_;
    // A job is announced by a new value of job_: its generation above the
    // low byte, its call count n in it (0 asks the workers to end, kReady
    // only to get ready: a generation with no calls). Each
    // thread's block lives in its own word of blocks_: the generation above
    // the low 16 bits, the next call to start in bits 8..15 and the end of
    // the block in bits 0..7. The owner takes the next call, a thread taking
    // over takes the last: both by a compare-and-swap that fails once the
    // job is another, so a thread that woke late never runs a call of a job
    // it did not see published, and reads task_ and fn_ only after a claim.
    // pending_ counts the calls not yet done; the caller writes task_ and fn_
    // only when it is 0.
    static constexpr uint64_t kReady = 0xFF;
    struct alignas(64) Block {
        std::atomic<uint64_t> word{0};
    };
    alignas(64) std::atomic<uint64_t> job_{0};
    std::unique_ptr<Block[]> blocks_;
    Task task_ = nullptr;
    const void* fn_ = nullptr;
    Watch watch_ = nullptr;
    void* watchContext_ = nullptr;
    int threads_ = 1;
    alignas(64) std::atomic<int> pending_{0};
    alignas(64) std::atomic<uint64_t> takenOver_{0};
};
