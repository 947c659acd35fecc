// bench_pool.cpp: creating bullets in one frame with the pool's allocator
// (a free-slot hint and storage that doubles) beside the plain algorithm it
// replaces (a scan from slot 1 on every call, and storage grown by exactly
// one record each time), both answering the same first-fit slots.
//   BM_OneFrame*/n  n bullets created into an empty pool
//   BM_Refill*/n    n live bullets, every other one retired, n/2 created again
// The pool's own storage is kept between iterations, as start-up's reset
// keeps it; the plain pool starts from nothing every time.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "world/bullet_world.h"

namespace {

// The one-record-at-a-time pool, for comparison.
struct PlainPool {
    Bullet* storage = nullptr;
    int32_t top = 0;

    ~PlainPool() { free(storage); }
    int32_t Alloc() {
        if (top == 0) {
            Grow(2);
            top = 1;
            return 1;
        }
        for (int32_t i = 1; i <= top; i++)
            if (!storage[i].active) return i;
        top++;
        Grow(top + 1);
        return top;
    }
    void Grow(int32_t records) {
        void* grown = realloc(storage, static_cast<size_t>(records) * sizeof(Bullet));
        if (!grown) abort();
        storage = static_cast<Bullet*>(grown);
    }
};

BulletWorld world;

constexpr Bullet kStill{100, 100, 1, 0, 0, 1, 1, 1, 0x80FFFFFF};

void Fill(Bullet& b) { b = kStill; }

void BM_OneFramePlain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PlainPool pool;
        for (int k = 0; k < n; k++) {
            const int32_t slot = pool.Alloc();  // may move the storage
            Fill(pool.storage[slot]);
        }
        benchmark::DoNotOptimize(pool.storage);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_OneFramePool(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        world.ResetBulletPool();
        for (int k = 0; k < n; k++) world.MakeBullet(kStill);  // may move the storage
        benchmark::DoNotOptimize(world.bullets());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RefillPlain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        PlainPool pool;
        pool.Grow(n + 1);
        pool.top = n;
        for (int k = 1; k <= n; k++) {
            Fill(pool.storage[k]);
            pool.storage[k].active = k % 2;
        }
        state.ResumeTiming();
        for (int k = 0; k < n / 2; k++) {
            const int32_t slot = pool.Alloc();
            Fill(pool.storage[slot]);
        }
    }
    state.SetItemsProcessed(state.iterations() * (n / 2));
}

void BM_RefillPool(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        world.ResetBulletPool();
        for (int k = 1; k <= n; k++) {
            Bullet b = kStill;
            if (k % 2 == 0) b.x = -100;  // retired by the update below
            world.MakeBullet(b);
        }
        world.UpdateBullets();
        state.ResumeTiming();
        for (int k = 0; k < n / 2; k++) world.MakeBullet(kStill);
    }
    state.SetItemsProcessed(state.iterations() * (n / 2));
}

}  // namespace

BENCHMARK(BM_OneFramePlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFramePlain)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFramePool)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillPlain)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillPlain)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillPool)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
