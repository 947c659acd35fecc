// threads_test.cpp: the pass split over a WorkerPool against the same pass
// on one thread and against the plain pass: the distance boundaries (6 and
// 16 and their nearest neighbours), the culls at -10, 810 and 610 and just
// past them, and freed slots, all placed on the seams between the chunks;
// generated pools over many frames; motion over time, its table entry by
// entry; the hint and slot bits left behind (the next allocations, the live
// slots visited). And the pool itself: every task
// once per job, over many jobs, on pools made and ended one after another;
// each call on its owner's thread unless a thread that was held back left it
// to the others, and a pass whose chunks were taken over that way giving
// the same bits; get-readies among the jobs changing none of that, and
// workers got ready for no job going back to sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "world/bullet_world.h"
#include "world/plain_pass.h"
#include "world/worker_pool.h"

namespace {

constexpr Vector2 kPlayer{400, 300};

Bullet Still(double x, double y) { return Bullet{x, y, 1, 0, 0, 1, 1, 1, 0x80FFFFFF}; }

// The records are made in slot order 1, 2, ...; then the slots in `retired`
// are retired.
void Build(BulletWorld& w, const std::vector<Bullet>& records,
           const std::vector<int32_t>& retired) {
    w.Reset();
    w.playerPos = kPlayer;
    for (const Bullet& b : records) ASSERT_NE(w.MakeBullet(b), 0);
    for (int32_t s : retired) w.Retire(s);
}

// Everything a pass leaves: the top, the counts, every record's bytes, the
// live slots in order (the slot bits), and where the next bullets go (the
// hint). The last changes the worlds, so it comes last.
void ExpectSameWorlds(BulletWorld& a, BulletWorld& b, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(a.bulletPoolTop, b.bulletPoolTop);
    EXPECT_EQ(a.collisionCount, b.collisionCount);
    EXPECT_EQ(a.semiCollisionCount, b.semiCollisionCount);
    ASSERT_EQ(memcmp(a.bullets() + 1, b.bullets() + 1, sizeof(Bullet) * a.bulletPoolTop), 0);
    std::vector<int32_t> liveA, liveB;
    a.ForEachActive([&](int32_t s, const Bullet&) { liveA.push_back(s); });
    b.ForEachActive([&](int32_t s, const Bullet&) { liveB.push_back(s); });
    EXPECT_EQ(liveA, liveB);
}

// Every slot's motion, to the bit.
void ExpectSameMotion(const BulletWorld& a, const BulletWorld& b) {
    ASSERT_EQ(a.bulletPoolTop, b.bulletPoolTop);
    for (int32_t s = 1; s <= a.bulletPoolTop; s++) {
        const std::optional<BulletMotion> ma = a.FindMotion(s), mb = b.FindMotion(s);
        ASSERT_EQ(ma.has_value(), mb.has_value()) << "slot " << s;
        if (ma) {
            ASSERT_EQ(memcmp(&*ma, &*mb, sizeof(BulletMotion)), 0) << "slot " << s;
        }
    }
}

void ExpectSameNextSlots(BulletWorld& a, BulletWorld& b, int count) {
    for (int k = 0; k < count; k++) {
        const int32_t sa = a.MakeBullet(Still(100, 100)), sb = b.MakeBullet(Still(100, 100));
        ASSERT_EQ(sa, sb) << "allocation " << k;
    }
}

// The cases the pass decides at a boundary, each a still bullet: at the
// radii 6 and 16 from the player and their neighbours, on the axes and a
// diagonal; at the culling edges and just past them; NaN.
std::vector<Bullet> BoundaryCases() {
    std::vector<Bullet> out;
    const double inf = std::numeric_limits<double>::infinity();
    for (double radius : {6.0, 16.0}) {
        for (double r : {std::nextafter(radius, 0.0), radius, std::nextafter(radius, inf)}) {
            out.push_back(Still(kPlayer.x + r, kPlayer.y));
            out.push_back(Still(kPlayer.x, kPlayer.y - r));
            const double d = r * std::sqrt(0.5);
            out.push_back(Still(kPlayer.x - d, kPlayer.y + d));
        }
    }
    for (double x : {-10.0, 810.0}) {
        out.push_back(Still(x, 300));
        out.push_back(Still(std::nextafter(x, x < 0 ? -inf : inf), 300));
    }
    for (double y : {-10.0, 610.0}) {
        out.push_back(Still(300, y));
        out.push_back(Still(300, std::nextafter(y, y < 0 ? -inf : inf)));
    }
    out.push_back(Still(std::nan(""), 300));
    // One that moves onto the edge in the pass: 811 - 1 * 1 = 810 stays.
    Bullet onto = Still(811, 300);
    onto.speed = 1;
    out.push_back(onto);
    return out;
}

// A pool of `slots` slow bullets away from the player and the edges, with
// the boundary cases on the slots around every seam of a `threads`-way
// split, and the seam slots themselves and their left neighbours freed in
// every third chunk.
void SeamPool(int threads, int32_t slots, std::vector<Bullet>& records,
              std::vector<int32_t>& retired) {
    std::mt19937 rng(static_cast<uint32_t>(threads));
    std::uniform_real_distribution<double> u(0, 1);
    records.clear();
    retired.clear();
    for (int32_t s = 1; s <= slots; s++) {
        const double a = 6.283185307179586 * u(rng);
        Bullet b{100 + 100 * u(rng),
                 100 + 100 * u(rng),
                 std::cos(a),
                 std::sin(a),
                 0.25 * u(rng),
                 1,
                 1,
                 static_cast<int32_t>(rng() % 10),
                 static_cast<uint32_t>(rng())};
        records.push_back(b);
    }
    const BulletWorld::PassSplit split = BulletWorld::SplitPass(slots, threads);
    ASSERT_EQ(split.tasks, threads);
    const std::vector<Bullet> cases = BoundaryCases();
    size_t next = 0;
    for (int k = 1; k < split.tasks; k++) {
        const int32_t seam = split.FirstSlot(k);
        for (int32_t s = seam - 3; s <= seam + 3; s++)
            records[s - 1] = cases[next++ % cases.size()];
        if (k % 3 == 0) {
            retired.push_back(seam - 1);
            retired.push_back(seam);
        }
    }
}

TEST(WorldThreads, TheSplitCutsWholeWordsInOrder) {
    for (int threads : {1, 2, 3, 4, 7, 8}) {
        for (int32_t top : {1, 63, 64, 4095, 4096 * 8 - 1, 4096 * 8, 1000000}) {
            const BulletWorld::PassSplit s = BulletWorld::SplitPass(top, threads);
            ASSERT_GE(s.tasks, 1);
            ASSERT_LE(s.tasks, BulletWorld::ChunksFor(threads));
            EXPECT_EQ(s.FirstSlot(0), 0);
            EXPECT_GT(s.FirstSlot(s.tasks), top);
            for (int k = 0; k < s.tasks; k++) {
                EXPECT_EQ(s.FirstSlot(k) % 64, 0);
                if (s.tasks > 1) {
                    EXPECT_GE(s.FirstSlot(k + 1) - s.FirstSlot(k), BulletWorld::kGrainWords * 64);
                }
            }
        }
    }
    EXPECT_EQ(BulletWorld::SplitPass(1000000, 8).tasks, 8 * BulletWorld::kChunksPerThread);
    EXPECT_EQ(BulletWorld::SplitPass(1000000, 1).tasks, 1);
    EXPECT_EQ(BulletWorld::SplitPass(100000000, 64).tasks, WorkerPool::kMaxThreads);
    EXPECT_EQ(BulletWorld::SplitPass(BulletWorld::kGrainWords * 64 * 2 - 65, 4).tasks, 1);
    EXPECT_EQ(BulletWorld::SplitPass(BulletWorld::kGrainWords * 64 * 2 - 64, 4).tasks, 2);
}

TEST(WorldThreads, BoundariesOnTheSeamsDecideAsOneThreadDoes) {
    for (int threads : {2, 3, 4, 8}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        std::vector<Bullet> records;
        std::vector<int32_t> retired;
        SeamPool(threads, BulletWorld::kGrainWords * 64 * threads + 100, records, retired);
        BulletWorld one, split;
        Build(one, records, retired);
        Build(split, records, retired);
        split.SetWorkers(&pool);
        // The plain pass on the same records, freed slots included.
        std::vector<Bullet> plain(records.size() + 1);
        memcpy(plain.data() + 1, one.bullets() + 1, sizeof(Bullet) * records.size());
        int32_t collisions = 0, semis = 0;
        for (int frame = 0; frame < 3; frame++) {
            one.UpdateBullets();
            split.UpdateBullets();
            PlainUpdateBullets(plain.data(), static_cast<int32_t>(records.size()), kPlayer,
                               collisions, semis);
            ExpectSameWorlds(one, split, "after a pass");
            EXPECT_EQ(split.collisionCount, collisions);
            EXPECT_EQ(split.semiCollisionCount, semis);
            ASSERT_EQ(
                memcmp(split.bullets() + 1, plain.data() + 1, sizeof(Bullet) * records.size()), 0);
        }
        // The cases collided and semi-collided where the chunks meet (the
        // pool's other bullets are far from the player).
        EXPECT_GT(split.collisionCount, 0);
        EXPECT_GT(split.semiCollisionCount, 0);
        ExpectSameNextSlots(one, split, 40);
        ExpectSameWorlds(one, split, "after the allocations");
    }
}

// A freed slot only in a later chunk, with every slot below it live: the
// hint must come from that chunk, not stay where it was.
TEST(WorldThreads, TheLowestFreedSlotMayComeFromAnyChunk) {
    for (int chunk : {1, 2, 3}) {
        SCOPED_TRACE(chunk);
        WorkerPool pool(4);
        std::vector<Bullet> records(BulletWorld::kGrainWords * 64 * 4 + 10, Still(200, 200));
        const BulletWorld::PassSplit split =
            BulletWorld::SplitPass(static_cast<int32_t>(records.size()), 4);
        const int32_t victim = split.FirstSlot(chunk) + 5;
        records[victim - 1] = Still(900, 300);               // culled
        records[victim + 99] = Still(kPlayer.x, kPlayer.y);  // collides
        BulletWorld one, threaded;
        Build(one, records, {});
        Build(threaded, records, {});
        threaded.SetWorkers(&pool);
        one.UpdateBullets();
        threaded.UpdateBullets();
        ExpectSameWorlds(one, threaded, "after the pass");
        EXPECT_EQ(threaded.MakeBullet(Still(1, 1)), victim);
        EXPECT_EQ(threaded.MakeBullet(Still(1, 1)), victim + 100);
        const int32_t fresh = threaded.MakeBullet(Still(1, 1));
        EXPECT_EQ(fresh, static_cast<int32_t>(records.size()) + 1);
    }
}

TEST(WorldThreads, GeneratedPoolsOverManyFramesMatchOneThread) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    WorkerPool pools[] = {WorkerPool(2), WorkerPool(3), WorkerPool(4), WorkerPool(8)};
    for (int round = 0; round < 6; round++) {
        const int32_t n = 20000 + static_cast<int32_t>(rng() % 40000);
        std::vector<Bullet> records;
        std::vector<int32_t> retired;
        for (int32_t s = 1; s <= n; s++) {
            const double a = 6.283185307179586 * u(rng);
            // Many near the player, many leaving the field.
            const bool near = rng() % 4 == 0;
            records.push_back(Bullet{near ? kPlayer.x + 40 * (u(rng) - 0.5) : 820 * u(rng) - 10,
                                     near ? kPlayer.y + 40 * (u(rng) - 0.5) : 620 * u(rng) - 10,
                                     std::cos(a), std::sin(a), 3 * u(rng), 1, 1, 1, 0});
            if (rng() % 7 == 0) retired.push_back(s);
        }
        BulletWorld one;
        Build(one, records, retired);
        std::vector<std::unique_ptr<BulletWorld>> others;
        for (WorkerPool& p : pools) {
            others.push_back(std::make_unique<BulletWorld>());
            Build(*others.back(), records, retired);
            others.back()->SetWorkers(&p);
        }
        for (int frame = 0; frame < 30; frame++) {
            one.UpdateBullets();
            // New bullets between the passes, as the script makes them.
            const Bullet fresh = Still(820 * u(rng) - 10, 620 * u(rng) - 10);
            one.MakeBullet(fresh);
            for (auto& w : others) {
                w->UpdateBullets();
                w->MakeBullet(fresh);
            }
        }
        for (auto& w : others) ExpectSameWorlds(one, *w, "after 30 frames");
        EXPECT_GT(one.collisionCount, 0);
        EXPECT_GT(one.semiCollisionCount, 0);
    }
}

// Motion over time on the threads: many bullets with motion (so the table
// is split too), some on the seams, many dying each frame (so the sweep runs
// and compacts the table), new ones given motion between frames. The table
// itself, entry by entry in its order, must match one thread's, and so must
// everything the pass leaves.
TEST(WorldThreads, MotionOverTimeMatchesOneThread) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    const int32_t n = BulletWorld::kGrainWords * 64 * 8 + 300;
    std::vector<Bullet> records;
    for (int32_t s = 1; s <= n; s++) {
        const double a = 6.283185307179586 * u(rng);
        records.push_back(Bullet{820 * u(rng) - 10, 620 * u(rng) - 10, std::cos(a), std::sin(a),
                                 2 * u(rng), 1, 1, 1, 0});
    }
    auto give = [&](BulletWorld& w, int32_t slot, uint32_t seed) {
        std::mt19937 r(seed);
        BulletMotion motion;
        BulletMotion* const m = &motion;
        const uint32_t parts = r() % 8;
        if (parts & 1) {
            m->accel = (r() % 2 ? 0.05 : -0.05);
            m->speedLimit = r() % 3 ? 4.0 : std::nan("");
            m->accelFrames = static_cast<int32_t>(r() % 40) - 1;
        }
        if (parts & 2) {
            m->SetSpin(0.02 * (static_cast<double>(r() % 11) - 5));
            m->spinFrames = static_cast<int32_t>(r() % 40) - 1;
        }
        if (parts & 4) {
            m->vx = 0.5 * (static_cast<double>(r() % 5) - 2);
            m->ax = 0.01;
            m->componentFrames = static_cast<int32_t>(r() % 40) - 1;
        }
        w.SetMotion(slot, motion);
    };
    for (int threads : {2, 3, 4}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        BulletWorld one, split;
        Build(one, records, {});
        Build(split, records, {});
        split.SetWorkers(&pool);
        const BulletWorld::PassSplit cut = BulletWorld::SplitPass(n, threads);
        for (int32_t s = 1; s <= n; s++) {
            bool onSeam = false;
            for (int k = 1; k < cut.tasks; k++) onSeam |= std::abs(s - cut.FirstSlot(k)) <= 2;
            if (!onSeam && s % 3 == 0) continue;
            give(one, s, static_cast<uint32_t>(s));
            give(split, s, static_cast<uint32_t>(s));
        }
        const int32_t given = one.motionCount();
        ASSERT_GT(given, n / 2);
        for (int frame = 0; frame < 40; frame++) {
            one.UpdateBullets();
            split.UpdateBullets();
            const Bullet fresh = Still(820 * u(rng) - 10, 620 * u(rng) - 10);
            const int32_t a = one.MakeBullet(fresh), b = split.MakeBullet(fresh);
            ASSERT_EQ(a, b);
            give(one, a, static_cast<uint32_t>(frame));
            give(split, b, static_cast<uint32_t>(frame));
            ASSERT_EQ(one.motionCount(), split.motionCount()) << "frame " << frame;
            ExpectSameMotion(one, split);
            if (HasFatalFailure()) return;
        }
        ExpectSameWorlds(one, split, "after 40 frames");
        EXPECT_LT(one.motionCount() + 1000, given);  // the sweep dropped the dead
        ExpectSameNextSlots(one, split, 50);
    }
}

TEST(WorkerPool, EveryTaskRunsOnceInEveryJob) {
    for (int threads : {1, 2, 4, 8}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        std::vector<int> counts(static_cast<size_t>(threads) * 64, 0);
        for (int job = 0; job < 3000; job++) {
            const int n = 1 + job % threads;
            // Get-readies before some jobs, none, one or two in a row, and
            // never one job to the next the same way: none may hide a job.
            for (int r = 0; r < job % 7 % 3; r++) pool.GetReady();
            // Each task writes its own line; a task run twice, or run after
            // Run returned, shows in the sums.
            pool.Run(n, [&](int k) { counts[static_cast<size_t>(k) * 64]++; });
        }
        for (int k = 0; k < threads; k++) {
            int expected = 0;
            for (int job = 0; job < 3000; job++) expected += k < 1 + job % threads;
            EXPECT_EQ(counts[static_cast<size_t>(k) * 64], expected) << threads << " " << k;
        }
    }
}

// More calls than threads, and a pool on a machine that runs only some of
// its threads: every call still runs once.
TEST(WorkerPool, MoreCallsThanThreadsRunEachOnce) {
    WorkerPool pool(3);
    for (int job = 0; job < 500; job++) {
        std::vector<int> ran(static_cast<size_t>(WorkerPool::kMaxThreads) * 16, 0);
        const int n = 1 + job % WorkerPool::kMaxThreads;
        pool.Run(n, [&](int k) { ran[static_cast<size_t>(k) * 16]++; });
        for (int k = 0; k < WorkerPool::kMaxThreads; k++)
            ASSERT_EQ(ran[static_cast<size_t>(k) * 16], k < n ? 1 : 0) << job << " " << k;
    }
}

// A thread held back inside its first call: until every other call has
// started, call `held` waits (on an atomic, woken by the last of them), so
// the rest of the held thread's block can only run elsewhere. Records which
// thread made each call.
struct HoldBack {
    int held = 0;  // the call that waits
    int calls = 0;
    std::atomic<int> started{0};
    std::vector<int> ranOn = std::vector<int>(WorkerPool::kMaxThreads, -1);

    static void Watch(void* context, int k, int thread) {
        HoldBack& h = *static_cast<HoldBack*>(context);
        h.ranOn[static_cast<size_t>(k)] = thread;
        if (k != h.held) {
            if (h.started.fetch_add(1) + 1 == h.calls - 1) h.started.notify_all();
            return;
        }
        for (int n; (n = h.started.load()) < h.calls - 1;) h.started.wait(n);
    }
};

// Every thread starts its own block, and a thread's number is the same
// system thread in every job: each thread's first call waits until every
// thread has begun one, so none can be done early and take over another's.
TEST(WorkerPool, EveryThreadStartsItsOwnBlockOnTheSameThreadEachJob) {
    for (int threads : {2, 3, 4, 8}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        // The threads that run the jobs: fewer on a machine with fewer CPUs.
        const int owners = pool.Owners();
        if (owners < 2) GTEST_SKIP() << "one CPU: every call runs on the caller";
        const int n = threads * BulletWorld::kChunksPerThread;
        std::vector<int> ranOn(static_cast<size_t>(n), -1);
        pool.SetWatch(
            [](void* c, int k, int thread) {
                (*static_cast<std::vector<int>*>(c))[static_cast<size_t>(k)] = thread;
            },
            &ranOn);
        std::vector<std::thread::id> idOf(static_cast<size_t>(owners));
        for (int job = 0; job < 200; job++) {
            // A job after a get-ready goes where any other goes.
            if (job % 3 == 1) pool.GetReady();
            std::vector<std::thread::id> ids(static_cast<size_t>(n));
            std::atomic<int> arrived{0};
            auto starts = [&](int k) {
                return k == 0 ||
                       WorkerPool::Owner(k - 1, n, owners) != WorkerPool::Owner(k, n, owners);
            };
            pool.Run(n, [&](int k) {
                ids[static_cast<size_t>(k)] = std::this_thread::get_id();
                if (!starts(k)) return;
                arrived.fetch_add(1);
                arrived.notify_all();
                for (int a; (a = arrived.load()) < owners;) arrived.wait(a);
            });
            for (int k = 0; k < n; k++) {
                const int t = ranOn[static_cast<size_t>(k)];
                ASSERT_GE(t, 0);
                ASSERT_LT(t, owners);
                if (starts(k)) {
                    ASSERT_EQ(t, WorkerPool::Owner(k, n, owners)) << k;
                }
                if (job == 0 && starts(k))
                    idOf[static_cast<size_t>(t)] = ids[static_cast<size_t>(k)];
            }
            for (int k = 0; k < n; k++) {
                const int t = ranOn[static_cast<size_t>(k)];
                ASSERT_EQ(ids[static_cast<size_t>(k)], idOf[static_cast<size_t>(t)])
                    << job << " " << k;
            }
        }
        EXPECT_EQ(idOf[0], std::this_thread::get_id());
        pool.SetWatch(nullptr, nullptr);
    }
}

#if defined(__linux__)
// Thread `tid` of this process: its state letter (R running, S sleeping)
// and how many times it has blocked (voluntary context switches).
struct ThreadSeen {
    char state = '?';
    long blocked = -1;
};
ThreadSeen SeeThread(pid_t tid) {
    ThreadSeen seen;
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return seen;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "State:", 6) == 0) sscanf(line + 6, " %c", &seen.state);
        if (strncmp(line, "voluntary_ctxt_switches:", 24) == 0)
            seen.blocked = strtol(line + 24, nullptr, 10);
    }
    fclose(f);
    return seen;
}

// Workers got ready with no job to follow wake, spin only for a while and
// sleep again: each, asleep before, blocks once more after the get-ready
// (waited for, however long the machine takes; a get-ready that wakes no
// one, or a spin that never ends, never gets there). A job after that
// still runs every call once, and a pool ended right after a get-ready ends.
TEST(WorkerPool, WorkersGotReadyWithNoJobSleepAgain) {
    WorkerPool pool(4);
    if (pool.Owners() < 2) GTEST_SKIP() << "one CPU: no workers";
    // Each worker's system thread id, from a job whose calls wait until
    // every thread has begun one, so that each thread runs its own.
    const int owners = pool.Owners();
    std::vector<pid_t> tids(static_cast<size_t>(owners), 0);
    std::atomic<int> arrived{0};
    pool.Run(owners, [&](int k) {
        tids[static_cast<size_t>(k)] = static_cast<pid_t>(syscall(SYS_gettid));
        arrived.fetch_add(1);
        arrived.notify_all();
        for (int a; (a = arrived.load()) < owners;) arrived.wait(a);
    });
    for (int round = 0; round < 3; round++) {
        std::vector<long> before(static_cast<size_t>(owners), 0);
        for (int t = 1; t < owners; t++) {
            ThreadSeen seen;
            while ((seen = SeeThread(tids[static_cast<size_t>(t)])).state != 'S')
                std::this_thread::yield();
            ASSERT_GE(seen.blocked, 0);
            before[static_cast<size_t>(t)] = seen.blocked;
        }
        pool.GetReady();
        for (int t = 1; t < owners; t++) {
            for (;;) {
                const ThreadSeen seen = SeeThread(tids[static_cast<size_t>(t)]);
                if (seen.state == 'S' && seen.blocked > before[static_cast<size_t>(t)]) break;
                std::this_thread::yield();
            }
        }
        std::vector<int> ran(16, 0);
        pool.Run(16, [&](int k) { ran[static_cast<size_t>(k)]++; });
        EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), 16) << round;
    }
    WorkerPool ended(4);
    ended.GetReady();
}
#endif

TEST(WorkerPool, TheOwnersBlocksAreNeighboursTheCallersFirst) {
    for (int threads : {1, 2, 3, 4, 7, 8, 64})
        for (int n : {1, 2, 3, 5, 8, 13, 32, 64}) {
            EXPECT_EQ(WorkerPool::Owner(0, n, threads), 0);
            for (int k = 1; k < n; k++) {
                const int a = WorkerPool::Owner(k - 1, n, threads),
                          b = WorkerPool::Owner(k, n, threads);
                EXPECT_TRUE(b == a || b > a) << threads << " " << n << " " << k;
                EXPECT_LT(b, threads);
            }
            // As many calls a thread as can be, give or take one.
            std::vector<int> per(static_cast<size_t>(threads), 0);
            for (int k = 0; k < n; k++)
                per[static_cast<size_t>(WorkerPool::Owner(k, n, threads))]++;
            const auto [lo, hi] = std::minmax_element(per.begin(), per.end());
            EXPECT_LE(*hi - *lo, 1) << threads << " " << n;
        }
}

// One thread held back in its first call: the rest of its block is taken
// over by the others, every call still runs once.
TEST(WorkerPool, CallsOfAThreadHeldBackAreTakenOver) {
    for (int threads : {2, 3, 4, 8}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        const int owners = pool.Owners();
        if (owners < 2) GTEST_SKIP() << "one CPU: no thread to take over";
        const int n = threads * BulletWorld::kChunksPerThread;
        for (int victim = 0; victim < owners; victim++) {
            HoldBack hold;
            hold.calls = n;
            // The victim's first call: its block starts where the owners change.
            while (WorkerPool::Owner(hold.held, n, owners) != victim) hold.held++;
            pool.SetWatch(HoldBack::Watch, &hold);
            const uint64_t before = pool.TakenOver();
            std::vector<int> ran(static_cast<size_t>(n) * 16, 0);
            pool.Run(n, [&](int k) { ran[static_cast<size_t>(k) * 16]++; });
            pool.SetWatch(nullptr, nullptr);
            int mine = 0;
            for (int k = 0; k < n; k++) {
                ASSERT_EQ(ran[static_cast<size_t>(k) * 16], 1) << k;
                if (WorkerPool::Owner(k, n, owners) != victim || k == hold.held) continue;
                mine++;
                // The held thread's later calls: all of them elsewhere.
                EXPECT_NE(hold.ranOn[static_cast<size_t>(k)], victim) << k;
            }
            ASSERT_GT(mine, 0);
            EXPECT_GE(pool.TakenOver() - before, static_cast<uint64_t>(mine));
        }
    }
}

// The pass with a thread held back in its first chunk, so that the rest of
// its chunks run on the others: every bit as on one thread, frame after
// frame, with motion, retirements and the sweep.
TEST(WorldThreads, ChunksTakenOverGiveTheSameBits) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(0, 1);
    const int threads = 4;
    const int32_t n = BulletWorld::kGrainWords * 64 * threads * BulletWorld::kChunksPerThread + 77;
    std::vector<Bullet> records;
    std::vector<int32_t> retired;
    for (int32_t s = 1; s <= n; s++) {
        const double a = 6.283185307179586 * u(rng);
        const bool near = rng() % 5 == 0;
        records.push_back(Bullet{near ? kPlayer.x + 40 * (u(rng) - 0.5) : 820 * u(rng) - 10,
                                 near ? kPlayer.y + 40 * (u(rng) - 0.5) : 620 * u(rng) - 10,
                                 std::cos(a), std::sin(a), 3 * u(rng), 1, 1, 1, 0});
        if (rng() % 9 == 0) retired.push_back(s);
    }
    WorkerPool pool(threads);
    const int owners = pool.Owners();
    if (owners < 2) GTEST_SKIP() << "one CPU: no thread to take over";
    BulletWorld one, split;
    Build(one, records, retired);
    Build(split, records, retired);
    split.SetWorkers(&pool);
    for (int32_t s = 3; s <= n; s += 4) {
        if (one.CheckSlot(s) != SlotCheck::Live) continue;
        BulletMotion m;
        m.SetSpin(0.01 * static_cast<double>(s % 7));
        m.accel = s % 3 ? 0.02 : -0.02;
        m.accelFrames = static_cast<int32_t>(s % 30);
        ASSERT_TRUE(one.SetMotion(s, m));
        ASSERT_TRUE(split.SetMotion(s, m));
    }
    const BulletWorld::PassSplit cut = BulletWorld::SplitPass(n, threads);
    ASSERT_EQ(cut.tasks, threads * BulletWorld::kChunksPerThread);
    uint64_t taken = 0;
    for (int frame = 0; frame < 12; frame++) {
        HoldBack hold;
        hold.calls = cut.tasks;
        // A different thread held back each frame, the caller too.
        const int victim = frame % owners;
        while (WorkerPool::Owner(hold.held, cut.tasks, owners) != victim) hold.held++;
        pool.SetWatch(HoldBack::Watch, &hold);
        const uint64_t before = pool.TakenOver();
        one.UpdateBullets();
        split.UpdateBullets();
        pool.SetWatch(nullptr, nullptr);
        taken += pool.TakenOver() - before;
        for (int k = 0; k < cut.tasks; k++)
            if (k != hold.held && WorkerPool::Owner(k, cut.tasks, owners) == victim) {
                ASSERT_NE(hold.ranOn[static_cast<size_t>(k)], victim) << "frame " << frame;
            }
        ExpectSameWorlds(one, split, "after a pass with chunks taken over");
        ExpectSameMotion(one, split);
        ASSERT_EQ(one.motionCount(), split.motionCount());
        ASSERT_EQ(one.LiveCount(), split.LiveCount());
        const Bullet fresh = Still(820 * u(rng) - 10, 620 * u(rng) - 10);
        ASSERT_EQ(one.MakeBullet(fresh), split.MakeBullet(fresh));
    }
    // Each frame the held thread's block less its first call.
    EXPECT_GE(taken, 12u);
    EXPECT_GT(one.collisionCount, 0);
    EXPECT_GT(one.semiCollisionCount, 0);
    ExpectSameNextSlots(one, split, 40);
}

TEST(WorkerPool, PoolsCanBeMadeAndEndedAgain) {
    long total = 0;
    for (int round = 0; round < 20; round++) {
        WorkerPool pool(3);
        long parts[3] = {};
        pool.Run(3, [&](int k) { parts[k] = k + 1; });
        total += parts[0] + parts[1] + parts[2];
    }
    EXPECT_EQ(total, 20 * 6);
    EXPECT_EQ(WorkerPool(0).Threads(), 1);
    // Never more running threads than asked for, nor than the CPUs.
    WorkerPool many(64);
    EXPECT_EQ(many.Threads(), 64);
    EXPECT_GE(many.Owners(), 1);
    EXPECT_LE(many.Owners(), static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)));
    EXPECT_GE(WorkerPool::DefaultThreads(), 1);
    EXPECT_LE(WorkerPool::DefaultThreads(), 8);
}

}  // namespace
