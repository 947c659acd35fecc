// bullet_world.cpp: the bullet world (see bullet_world.h).
//
// First fit without a scan from slot 1: firstFreeHint_ is a slot number such
// that every slot below it is active. Allocation scans up from the hint and
// leaves it at the slot it returns; UpdateBullets and Retire lower it when
// they free a slot below it. The storage doubles when it is full, so creating n
// bullets costs O(n) time and O(log n) reallocations.
#include "world/bullet_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BulletWorld::~BulletWorld() {
    free(bulletPool);
    free(maybeLive_);
}

namespace {

constexpr size_t Words(int64_t slots) { return static_cast<size_t>((slots + 63) / 64); }

}  // namespace

// Makes room for slots 0 .. slot; false (with the reason kept) when it cannot.
bool BulletWorld::Reserve(int32_t slot) {
    if (slot < capacity_) return true;
    int64_t grown = capacity_ < 16 ? 16 : static_cast<int64_t>(capacity_) * 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    if (slot >= grown) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow beyond %d slots", capacity_ - 1);
        return false;
    }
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
    memset(maybeLive_ + Words(capacity_), 0,
           (Words(grown) - Words(capacity_)) * sizeof(uint64_t));
    // Records never handed out read as zeros (inactive), not as garbage.
    memset(bulletPool + capacity_, 0, static_cast<size_t>(grown - capacity_) * sizeof(Bullet));
    capacity_ = static_cast<int32_t>(grown);
    return true;
}

int32_t BulletWorld::AllocBulletSlot() {
    int32_t slot = firstFreeHint_;
    while (slot <= bulletPoolTop && bulletPool[slot].active) slot++;
    if (slot > bulletPoolTop) {
        if (!Reserve(slot)) return 0;
        bulletPoolTop = slot;
    }
    firstFreeHint_ = slot;
    maybeLive_[slot >> 6] |= uint64_t{1} << (slot & 63);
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
            }
        }
        maybeLive_[w] = keep;
    }
    return t;
}

BulletWorld::PassSplit BulletWorld::SplitPass(int32_t top, int threads) {
    const int32_t words = (top >> 6) + 1;
    const int tasks = static_cast<int>(std::min<int32_t>(words / kGrainWords, threads));
    return PassSplit{std::max(tasks, 1), words};
}

// Each chunk owns whole words of maybeLive_ and its own records, so the
// tasks share nothing they write; the counts are sums and the hint a
// minimum, the same whatever the order they are merged in, and the merge
// goes in chunk order all the same.
void BulletWorld::UpdateBullets() {
    const int32_t top = bulletPoolTop;
    if (top == 0) return;
    const PassSplit split = SplitPass(top, workers_ ? workers_->Threads() : 1);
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
        }
    }
    collisionCount += sum.collisions;
    semiCollisionCount += sum.semiCollisions;
    firstFreeHint_ = std::min(firstFreeHint_, sum.firstFreed);
}

SlotCheck BulletWorld::Retire(int32_t slot) {
    const SlotCheck check = CheckSlot(slot);
    if (check != SlotCheck::Live) return check;
    // Exactly what the pass does to a bullet it culls.
    bulletPool[slot].active = 0;
    maybeLive_[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    if (slot < firstFreeHint_) firstFreeHint_ = slot;
    return check;
}

void BulletWorld::ResetBulletPool() {
    if (maybeLive_) memset(maybeLive_, 0, Words(bulletPoolTop + 1) * sizeof(uint64_t));
    bulletPoolTop = 0;
    firstFreeHint_ = 1;
}

void BulletWorld::Reset() {
    ResetBulletPool();
    collisionCount = semiCollisionCount = 0;
    playerPos = Vector2{};
}
