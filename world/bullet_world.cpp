// bullet_world.cpp: the bullet world (see bullet_world.h).
//
// First fit without a scan from slot 1: firstFreeHint_ is a slot number such
// that every slot below it is active. Allocation scans up from the hint and
// leaves it at the slot it returns; UpdateBullets and Retire lower it when
// they free a slot below it. The storage doubles when it is full, so creating n
// bullets costs O(n) time and O(log n) reallocations.
//
// Motion over time is a dense table beside the records, with a per-slot
// index into it. The frame's motion pass runs over the table alone, so
// bullets without motion pay nothing for it; the plain pass after it is the
// same loop as ever, and the motion of the bullets it retired is dropped by
// a sweep over the table afterwards rather than by a test inside it.
#include "world/bullet_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BulletWorld::~BulletWorld() { ReleaseStorage(); }

namespace {

constexpr size_t Words(int64_t slots) { return static_cast<size_t>((slots + 63) / 64); }

}  // namespace

// Makes room for slots 0 .. slot; false (with the reason kept) when it cannot.
bool BulletWorld::Reserve(int32_t slot) {
    if (slot < capacity_) return true;
    const int32_t limit = SlotLimit();
    int64_t grown = capacity_ < 16 ? 16 : static_cast<int64_t>(capacity_) * 2;
    // Slots 0 .. the limit, and not a record more.
    if (grown > int64_t{limit} + 1) grown = int64_t{limit} + 1;
    void* storage = realloc(bulletPool, static_cast<size_t>(grown) * sizeof(Bullet));
    if (!storage) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow the storage to %lld records",
                 static_cast<long long>(grown));
        return false;
    }
    bulletPool = static_cast<Bullet*>(storage);
    void* bits = realloc(maybeLive_, Words(grown) * sizeof(uint64_t));
    if (!bits) {
        // The records grew but stay unused beyond capacity_.
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow the slot map to %lld slots",
                 static_cast<long long>(grown));
        return false;
    }
    maybeLive_ = static_cast<uint64_t*>(bits);
    memset(maybeLive_ + Words(capacity_), 0, (Words(grown) - Words(capacity_)) * sizeof(uint64_t));
    void* generations = realloc(generations_, static_cast<size_t>(grown) * sizeof(uint16_t));
    if (generations) generations_ = static_cast<uint16_t*>(generations);
    void* motionOf =
        generations ? realloc(motionOf_, static_cast<size_t>(grown) * sizeof(int32_t)) : nullptr;
    if (motionOf) motionOf_ = static_cast<int32_t*>(motionOf);
    if (!generations || !motionOf) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow the slot tables to %lld slots",
                 static_cast<long long>(grown));
        return false;
    }
    memset(generations_ + capacity_, 0, static_cast<size_t>(grown - capacity_) * sizeof(uint16_t));
    memset(motionOf_ + capacity_, 0, static_cast<size_t>(grown - capacity_) * sizeof(int32_t));
    // Records never handed out read as zeros (inactive), not as garbage.
    memset(bulletPool + capacity_, 0, static_cast<size_t>(grown - capacity_) * sizeof(Bullet));
    capacity_ = static_cast<int32_t>(grown);
    return true;
}

int32_t BulletWorld::AllocBulletSlot() {
    int32_t slot = firstFreeHint_;
    while (slot <= bulletPoolTop && bulletPool[slot].active) slot++;
    if (slot > bulletPoolTop) {
        if (slot > SlotLimit()) {
            snprintf(allocFailure_, sizeof allocFailure_,
                     "more than %d live bullets, the pool's limit", SlotLimit());
            return 0;
        }
        if (!Reserve(slot)) return 0;
        bulletPoolTop = slot;
    }
    firstFreeHint_ = slot;
    maybeLive_[slot >> 6] |= uint64_t{1} << (slot & 63);
    generations_[slot] = static_cast<uint16_t>(generations_[slot] % kMaxGeneration + 1);
    return slot;
}

namespace {

inline double SquaredDistance(double x1, double y1, double x2, double y2) {
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

}  // namespace

double Distance(double x1, double y1, double x2, double y2) {
    return std::sqrt(SquaredDistance(x1, y1, x2, y2));
}

// The distance tests on s = (x - px)^2 + (y - py)^2, the very sum Distance
// takes the root of. sqrt is correctly rounded and monotonic, so s >= 256.5
// gives Distance > 16 (neither test passes) and s < 35.5 gives Distance < 6
// (a collision); only between the two, a bullet near one of the radii, is
// the root taken and compared as Distance's result is. A NaN sum fails
// every comparison, as its root does.
BulletWorld::PassTotals BulletWorld::PassWords(int32_t w0, int32_t w1) {
    const double px = playerPos.x, py = playerPos.y;
    const int32_t top = bulletPoolTop;
    PassTotals t;
    for (int32_t w = w0; w < w1; w++) {
        uint64_t bits = maybeLive_[w];
        if (!bits) continue;
        uint64_t keep = bits;
        for (; bits; bits &= bits - 1) {
            const int32_t i = (w << 6) | __builtin_ctzll(bits);
            if (i > top) break;
            Bullet& b = bulletPool[i];
            if (!b.active) {
                keep &= ~(uint64_t{1} << (i & 63));
                continue;
            }
            b.x = b.x - b.speed * b.dirX;
            b.y = b.y - b.speed * b.dirY;
            if (b.x < -10 || b.x > 810 || b.y < -10 || b.y > 610) b.active = 0;
            const double s = SquaredDistance(b.x, b.y, px, py);
            if (s < 256.5) {
                const double d = s < 35.5 ? 0 : std::sqrt(s);
                if (d < 6) {
                    b.active = 0;
                    t.collisions++;
                } else if (d < 16 && b.semiCollidable) {
                    t.semiCollisions++;
                    b.semiCollidable = 0;
                }
            }
            if (!b.active) {
                keep &= ~(uint64_t{1} << (i & 63));
                if (i < t.firstFreed) t.firstFreed = i;
                t.motionFreed += motionOf_[i] != 0;
            }
        }
        maybeLive_[w] = keep;
    }
    return t;
}

BulletWorld::PassSplit BulletWorld::SplitPass(int32_t top, int threads) {
    const int32_t words = (top >> 6) + 1;
    const int tasks = static_cast<int>(std::min<int32_t>(words / kGrainWords, ChunksFor(threads)));
    return PassSplit{std::max(tasks, 1), words};
}

// A few chunks a thread, so that a worker the system keeps waiting holds
// back only a small part of the pass (the others claim the rest).
int BulletWorld::ChunksFor(int threads) {
    return threads > 1 ? std::min(threads * kChunksPerThread, WorkerPool::kMaxThreads) : 1;
}

// Each chunk owns whole words of maybeLive_ and its own records, so the
// tasks share nothing they write; the counts are sums and the hint a
// minimum, the same whatever the order they are merged in, and the merge
// goes in chunk order all the same.
//
// The motion pass goes first, split by ranges of the table: each entry
// changes only its own bullet and its own entry. The sweep of step 3 is left
// out when the pass freed no bullet with motion (it would find nothing to
// drop); else it runs here, in table order, as on one thread.
void BulletWorld::UpdateBullets() {
    const int threads = workers_ ? workers_->Threads() : 1;
    if (motionCount_ != 0) {
        const int32_t count = motionCount_;
        const int tasks = std::max(1, std::min<int>(ChunksFor(threads), count / kMotionGrain));
        if (tasks == 1) {
            MotionPass(0, count);
        } else {
            workers_->Run(tasks, [&](int k) {
                MotionPass(static_cast<int32_t>(static_cast<int64_t>(count) * k / tasks),
                           static_cast<int32_t>(static_cast<int64_t>(count) * (k + 1) / tasks));
            });
        }
    }
    const int32_t top = bulletPoolTop;
    if (top == 0) return;
    const PassSplit split = SplitPass(top, threads);
    PassTotals sum;
    if (split.tasks == 1) {
        sum = PassWords(0, split.words);
    } else {
        struct alignas(64) Slot {
            PassTotals t;
        };
        Slot totals[WorkerPool::kMaxThreads];
        workers_->Run(split.tasks, [&](int k) {
            totals[k].t = PassWords(split.FirstSlot(k) >> 6, split.FirstSlot(k + 1) >> 6);
        });
        for (int k = 0; k < split.tasks; k++) {
            sum.collisions += totals[k].t.collisions;
            sum.semiCollisions += totals[k].t.semiCollisions;
            sum.firstFreed = std::min(sum.firstFreed, totals[k].t.firstFreed);
            sum.motionFreed += totals[k].t.motionFreed;
        }
    }
    collisionCount += sum.collisions;
    semiCollisionCount += sum.semiCollisions;
    firstFreeHint_ = std::min(firstFreeHint_, sum.firstFreed);
    if (sum.motionFreed != 0) DropDeadMotion();
}

// The parts with a zero value are skipped rather than applied: adding 0 or
// turning by cos 0 / sin 0 can still change a value (-0 + 0 is +0, an
// infinite dirY times sin 0 is NaN), and a part that is not there must not.
void BulletWorld::MotionPass(int32_t first, int32_t last) {
    Bullet* __restrict const pool = bulletPool;
    BulletMotion* __restrict const motions = motions_;
    for (int32_t e = first; e < last; e++) {
        BulletMotion& m = motions[e];
        Bullet& b = pool[m.slot];
        if (m.accelFrames != 0) {
            if (m.accel != 0) {
                double speed = b.speed + m.accel;
                // NaN limit: neither comparison holds.
                if (m.accel > 0 ? speed > m.speedLimit : speed < m.speedLimit) speed = m.speedLimit;
                b.speed = speed;
            }
            if (m.accelFrames > 0) m.accelFrames--;
        }
        if (m.spinFrames != 0) {
            if (m.spin != 0) {
                const double dx = b.dirX, dy = b.dirY, c = m.spinCos, s = m.spinSin;
                b.dirX = dx * c - dy * s;
                b.dirY = dx * s + dy * c;
            }
            if (m.spinFrames > 0) m.spinFrames--;
        }
        if (m.componentFrames != 0) {
            if (m.ax != 0 || m.ay != 0) {
                m.vx += m.ax;
                m.vy += m.ay;
            }
            if (m.componentFrames > 0) m.componentFrames--;
        }
        const double vx = m.vx, vy = m.vy;
        if (vx != 0 || vy != 0) {
            b.x += vx;
            b.y += vy;
        }
    }
}

BulletMotion* BulletWorld::EditMotion(int32_t slot) {
    if (CheckSlot(slot) != SlotCheck::Live) return nullptr;
    if (motionOf_[slot] != 0) return &motions_[motionOf_[slot] - 1];
    if (motionCount_ == motionCapacity_) {
        const int64_t grown = motionCapacity_ < 64 ? 64 : static_cast<int64_t>(motionCapacity_) * 2;
        if (grown > INT32_MAX) return nullptr;
        void* storage = realloc(motions_, static_cast<size_t>(grown) * sizeof(BulletMotion));
        if (!storage) return nullptr;
        motions_ = static_cast<BulletMotion*>(storage);
        motionCapacity_ = static_cast<int32_t>(grown);
    }
    BulletMotion& m = motions_[motionCount_++];
    m = BulletMotion{};
    m.slot = slot;
    motionOf_[slot] = motionCount_;
    return &m;
}

void BulletWorld::DropMotion(int32_t slot) {
    const int32_t at = motionOf_[slot];
    if (at == 0) return;
    motionOf_[slot] = 0;
    const BulletMotion& last = motions_[--motionCount_];
    if (at - 1 == motionCount_) return;
    motions_[at - 1] = last;
    motionOf_[last.slot] = at;
}

void BulletWorld::DropDeadMotion() {
    // An entry moved into a hole is looked at again before going on.
    for (int32_t e = 0; e < motionCount_;) {
        const int32_t slot = motions_[e].slot;
        if (bulletPool[slot].active)
            e++;
        else
            DropMotion(slot);
    }
}

SlotCheck BulletWorld::Retire(int32_t slot) {
    const SlotCheck check = CheckSlot(slot);
    if (check != SlotCheck::Live) return check;
    // Exactly what the pass does to a bullet it culls.
    bulletPool[slot].active = 0;
    maybeLive_[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    if (slot < firstFreeHint_) firstFreeHint_ = slot;
    DropMotion(slot);
    return check;
}

void BulletWorld::ResetBulletPool() {
    if (maybeLive_) memset(maybeLive_, 0, Words(bulletPoolTop + 1) * sizeof(uint64_t));
    for (int32_t e = 0; e < motionCount_; e++) motionOf_[motions_[e].slot] = 0;
    motionCount_ = 0;
    bulletPoolTop = 0;
    firstFreeHint_ = 1;
}

void BulletWorld::ReleaseStorage() {
    ResetBulletPool();
    free(bulletPool);
    free(maybeLive_);
    free(generations_);
    free(motionOf_);
    free(motions_);
    bulletPool = nullptr;
    maybeLive_ = nullptr;
    generations_ = nullptr;
    motionOf_ = nullptr;
    motions_ = nullptr;
    capacity_ = 0;
    motionCapacity_ = 0;
}

void BulletWorld::Reset() {
    ResetBulletPool();
    collisionCount = semiCollisionCount = 0;
    playerPos = Vector2{};
}
