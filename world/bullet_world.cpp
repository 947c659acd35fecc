// bullet_world.cpp: the bullet world (see bullet_world.h).
//
// First fit without a scan from slot 1: firstFreeHint_ is a slot number such
// that every slot below it is active. Allocation scans up from the hint and
// leaves it at the slot it returns; UpdateBullets and Retire lower it when
// they free a slot below it. The storage doubles when it is full, so creating n
// bullets costs O(n) time and O(log n) reallocations.
//
// Motion over time is kept in parts -- acceleration, spin, components --
// each a dense table with a per-slot index and a bit per slot, beside the
// records. The pass reads a bit word of each part beside the live bits; a
// word with no part in it takes the plain loop, one with some applies each
// bullet's parts right before its move, so every record is touched once and
// a bullet that only spins reads a 24-byte entry. A world where no bullet
// has motion runs the pass it always ran, without even those words. The
// entries of the bullets the pass retired are dropped by a sweep over the
// tables afterwards, rather than by the pass, which writes only the entries
// of its own chunk's bullets.
#include "world/bullet_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

BulletWorld::~BulletWorld() { ReleaseStorage(); }

namespace {

constexpr size_t Words(int64_t slots) { return static_cast<size_t>((slots + 63) / 64); }

// Grows an array of `from` elements to `to`, the new ones zero; false, with
// the array as it was, when it cannot.
template <class T>
bool GrowZeroed(T*& array, size_t from, size_t to) {
    void* grown = realloc(array, to * sizeof(T));
    if (!grown) return false;
    array = static_cast<T*>(grown);
    memset(array + from, 0, (to - from) * sizeof(T));
    return true;
}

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
    uint64_t** const wordMaps[] = {&hasMotion_,       &accel_.bits, &spin_.bits,
                                   &components_.bits, &mixed_.bits, &shape_.bits};
    for (uint64_t** map : wordMaps) {
        if (!GrowZeroed(*map, Words(capacity_), Words(grown))) {
            snprintf(allocFailure_, sizeof allocFailure_,
                     "cannot grow the motion map to %lld slots", static_cast<long long>(grown));
            return false;
        }
    }
    // The parts' page indexes exist once the part has had an entry.
    int32_t** const indexes[] = {&accel_.pageOf, &spin_.pageOf, &components_.pageOf, &mixed_.pageOf,
                                 &shape_.pageOf};
    for (int32_t** of : indexes) {
        if (*of && !GrowZeroed(*of, Words(capacity_), Words(grown))) {
            snprintf(allocFailure_, sizeof allocFailure_,
                     "cannot grow the motion index to %lld slots", static_cast<long long>(grown));
            return false;
        }
    }
    void* generations = realloc(generations_, static_cast<size_t>(grown) * sizeof(uint16_t));
    if (!generations) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow the slot tables to %lld slots",
                 static_cast<long long>(grown));
        return false;
    }
    generations_ = static_cast<uint16_t*>(generations);
    memset(generations_ + capacity_, 0, static_cast<size_t>(grown - capacity_) * sizeof(uint16_t));
    if (!GrowZeroed(births_, static_cast<size_t>(capacity_), static_cast<size_t>(grown))) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow the slot tables to %lld slots",
                 static_cast<long long>(grown));
        return false;
    }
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
    births_[slot] = made_++;
    return slot;
}

namespace {

// The parts' tables: find, add, remove, sweep, empty.

// The page holding the slot's entry, or null when it has none.
template <class Table>
auto* PageOf(const Table& t, int32_t slot) {
    const int32_t w = slot >> 6;
    const bool has = t.pageOf && (t.bits[w] >> (slot & 63) & 1);
    return has ? &t.pages[t.pageOf[w] - 1] : nullptr;
}

// Room for the slot's entry (a page for its word, the page index made if it
// was not); false when either cannot be had (nothing changed that matters).
template <class Table>
bool RoomFor(Table& t, int32_t slot, size_t words) {
    if (!t.pageOf) {
        t.pageOf = static_cast<int32_t*>(calloc(words, sizeof(int32_t)));
        if (!t.pageOf) return false;
    }
    if (t.pageOf[slot >> 6] != 0 || t.pageCount < t.pageCapacity) return true;
    const int64_t grown = t.pageCapacity < 4 ? 4 : static_cast<int64_t>(t.pageCapacity) * 2;
    if (grown > INT32_MAX) return false;
    using Page = std::remove_pointer_t<decltype(t.pages)>;
    void* pages = realloc(t.pages, static_cast<size_t>(grown) * sizeof(Page));
    if (!pages) return false;
    t.pages = static_cast<Page*>(pages);
    t.pageCapacity = static_cast<int32_t>(grown);
    return true;
}

// The page for the slot's entry, the entry (contents to be written by the
// caller) counted in when it had none; RoomFor must have said yes.
template <class Table>
auto* EntryFor(Table& t, int32_t slot) {
    const int32_t w = slot >> 6;
    if (t.pageOf[w] == 0) {
        t.pages[t.pageCount].word = w;
        t.pages[t.pageCount].forever = 0;
        t.pages[t.pageCount].capped = 0;
        t.pageOf[w] = ++t.pageCount;
    }
    const uint64_t bit = uint64_t{1} << (slot & 63);
    if (!(t.bits[w] & bit)) {
        t.bits[w] |= bit;
        t.count++;
    }
    return &t.pages[t.pageOf[w] - 1];
}

// Drops page p, moving the last one into its place.
template <class Table>
void RemovePage(Table& t, int32_t p) {
    t.pageOf[t.pages[p].word] = 0;
    if (p != --t.pageCount) {
        t.pages[p] = t.pages[t.pageCount];
        t.pageOf[t.pages[p].word] = p + 1;
    }
}

template <class Table>
void RemoveSlot(Table& t, int32_t slot) {
    if (!PageOf(t, slot)) return;
    const int32_t w = slot >> 6;
    t.bits[w] &= ~(uint64_t{1} << (slot & 63));
    t.count--;
    if (t.bits[w] == 0) RemovePage(t, t.pageOf[w] - 1);
}

// After a pass that cleared the bits of `freed` entries: drops the pages
// left without any, in page order.
template <class Table>
void Sweep(Table& t, int32_t freed) {
    t.count -= freed;
    for (int32_t p = 0; p < t.pageCount;) {
        if (t.bits[t.pages[p].word] == 0)
            RemovePage(t, p);
        else
            p++;
    }
}

template <class Table>
void Empty(Table& t, size_t words) {
    for (int32_t p = 0; p < t.pageCount; p++) t.pageOf[t.pages[p].word] = 0;
    t.pageCount = 0;
    t.count = 0;
    if (t.bits) memset(t.bits, 0, words * sizeof(uint64_t));
}

template <class Table>
void Release(Table& t) {
    free(t.pages);
    free(t.pageOf);
    free(t.bits);
    t = Table{};
}

template <class T>
bool SameBits(const T& a, const T& b) {
    return memcmp(&a, &b, sizeof(T)) == 0;
}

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
//
// The parts with a zero value are skipped rather than applied: adding 0 or
// turning by cos 0 / sin 0 can still change a value (-0 + 0 is +0, an
// infinite dirY times sin 0 is NaN), and a part that is not there must not.
namespace {

// kForever: the entry's frames are known to be -1. kCapped: the entry has
// a cap (>= 0), `cap`; the others never read it.
template <bool kForever = false, bool kCapped = false>
inline void ApplyAccel(Bullet& b, BulletWorld::AccelHot& m, double cap = 0) {
    if (!kForever && m.frames == 0) return;
    if (m.accel != 0) {
        double speed = b.speed + m.accel;
        // NaN limit: neither comparison holds.
        if (m.accel > 0 ? speed > m.limit : speed < m.limit) speed = m.limit;
        if (kCapped) {
            if (m.accel > 0 ? speed > cap : speed < -cap) speed = m.accel > 0 ? cap : -cap;
        }
        b.speed = speed;
    }
    if (!kForever && m.frames > 0) m.frames--;
}

// kTurns: the entry is known to turn (the spin table's are; a zero spin
// goes to the mixed table).
template <bool kTurns = false, bool kForever = false>
inline void ApplySpin(Bullet& b, BulletWorld::SpinHot& m) {
    if (!kForever && m.frames == 0) return;
    if (kTurns || m.turns) {
        const double dx = b.dirX, dy = b.dirY, c = m.cos, s = m.sin;
        b.dirX = dx * c - dy * s;
        b.dirY = dx * s + dy * c;
    }
    if (!kForever && m.frames > 0) m.frames--;
}

// (vx, vy) scaled down to length cap (>= 0) when it is longer.
inline void CapComponents(BulletWorld::ComponentHot& m, double cap) {
    const double squared = m.vx * m.vx + m.vy * m.vy;
    if (squared > cap * cap) {
        const double k = cap / std::sqrt(squared);
        m.vx *= k;
        m.vy *= k;
    }
}

template <bool kCapped = false>
inline void ApplyComponents(Bullet& b, BulletWorld::ComponentHot& m, double cap = 0) {
    if (m.frames != 0) {
        if (m.ax != 0 || m.ay != 0) {
            m.vx += m.ax;
            m.vy += m.ay;
            if (kCapped) CapComponents(m, cap);
        }
        if (m.frames > 0) m.frames--;
    }
    const double vx = m.vx, vy = m.vy;
    if (vx != 0 || vy != 0) {
        b.x += vx;
        b.y += vy;
    }
}

}  // namespace

// A bullet with one part has its entry in that part's table; one with more
// has a single entry holding all three in the mixed table, so it is read in
// one place.
namespace {

// f(bit) for each set bit of `bits`, lowest first.
template <class F>
inline void ForEachBit(uint64_t bits, F f) {
    for (; bits; bits &= bits - 1) f(static_cast<unsigned>(__builtin_ctzll(bits)));
}

}  // namespace

inline void BulletWorld::ApplyParts(int32_t w, uint64_t aw, uint64_t sw, uint64_t cw, uint64_t mw) {
    Bullet* __restrict const pool = bulletPool + (static_cast<int64_t>(w) << 6);
    // The entries given for ever go round a loop of their own, without
    // their counts.
    // So do those with a cap.
    if (aw) {
        auto& page = accel_.pages[accel_.pageOf[w] - 1];
        AccelHot* const hot = page.hot;
        const uint64_t plain = aw & ~page.capped;
        ForEachBit(plain & page.forever, [&](unsigned i) { ApplyAccel<true>(pool[i], hot[i]); });
        ForEachBit(plain & ~page.forever, [&](unsigned i) { ApplyAccel(pool[i], hot[i]); });
        ForEachBit(aw & page.capped, [&](unsigned i) {
            ApplyAccel<false, true>(pool[i], hot[i], page.cold[i].maxSpeed);
        });
    }
    if (sw) {
        auto& page = spin_.pages[spin_.pageOf[w] - 1];
        SpinHot* const hot = page.hot;
        ForEachBit(sw & page.forever, [&](unsigned i) { ApplySpin<true, true>(pool[i], hot[i]); });
        ForEachBit(sw & ~page.forever, [&](unsigned i) { ApplySpin<true>(pool[i], hot[i]); });
    }
    if (cw) {
        auto& page = components_.pages[components_.pageOf[w] - 1];
        ComponentHot* const hot = page.hot;
        ForEachBit(cw & ~page.capped, [&](unsigned i) { ApplyComponents(pool[i], hot[i]); });
        ForEachBit(cw & page.capped, [&](unsigned i) {
            ApplyComponents<true>(pool[i], hot[i], page.cold[i].maxSpeed);
        });
    }
    if (mw) {
        auto& page = mixed_.pages[mixed_.pageOf[w] - 1];
        MixedHot* const hot = page.hot;
        ForEachBit(mw & ~page.capped, [&](unsigned i) {
            ApplyAccel(pool[i], hot[i].accel);
            ApplySpin(pool[i], hot[i].spin);
            ApplyComponents(pool[i], hot[i].components);
        });
        ForEachBit(mw & page.capped, [&](unsigned i) {
            const double cap = page.cold[i].maxSpeed;
            ApplyAccel<false, true>(pool[i], hot[i].accel, cap);
            ApplySpin(pool[i], hot[i].spin);
            ApplyComponents<true>(pool[i], hot[i].components, cap);
        });
    }
}

inline void BulletWorld::PassWord(int32_t w, uint64_t bits, uint64_t& keep, PassTotals& t) {
    const double px = playerPos.x, py = playerPos.y;
    const int32_t top = bulletPoolTop;
    Bullet* __restrict const pool = bulletPool;
    for (; bits; bits &= bits - 1) {
        const int bit = __builtin_ctzll(bits);
        const int32_t i = (w << 6) | bit;
        if (i > top) break;
        Bullet& b = pool[i];
        if (!b.active) {
            keep &= ~(uint64_t{1} << bit);
            continue;
        }
        b.x = b.x - b.speed * b.dirX;
        b.y = b.y - b.speed * b.dirY;
        // "Not inside": a NaN coordinate (a NaN or infinite speed,
        // direction, spin or motion got there) is retired as leaving the
        // field; it would pass every "outside" test and live for ever,
        // never hit or drawn.
        if (!InField(b.x, b.y)) b.active = 0;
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
            keep &= ~(uint64_t{1} << bit);
            if (i < t.firstFreed) t.firstFreed = i;
            t.freed++;
        }
    }
}

// A bullet with a shape of its own is tested against its radii: the root is
// always taken (such bullets are few), and compared as Distance's result is,
// so a shape of 6 and 16 gives what the plain test gives.
inline void BulletWorld::PassShapedWord(int32_t w, uint64_t bits, uint64_t& keep, PassTotals& t) {
    const double px = playerPos.x, py = playerPos.y;
    Bullet* __restrict const pool = bulletPool + (static_cast<int64_t>(w) << 6);
    const auto& page = shape_.pages[shape_.pageOf[w] - 1];
    for (; bits; bits &= bits - 1) {
        const int bit = __builtin_ctzll(bits);
        Bullet& b = pool[bit];
        b.x = b.x - b.speed * b.dirX;
        b.y = b.y - b.speed * b.dirY;
        if (!InField(b.x, b.y)) b.active = 0;  // a NaN coordinate too
        const double d = std::sqrt(SquaredDistance(b.x, b.y, px, py));
        if (d < page.hot[bit].hit) {
            b.active = 0;
            t.collisions++;
        } else if (d < page.hot[bit].graze && b.semiCollidable) {
            t.semiCollisions++;
            b.semiCollidable = 0;
        }
        if (!b.active) {
            keep &= ~(uint64_t{1} << bit);
            const int32_t i = (w << 6) | bit;
            if (i < t.firstFreed) t.firstFreed = i;
            t.freed++;
        }
    }
}

// With motion about, each word also clears the motion bits of the slots it
// freed (they belong to this chunk alone) and counts them for the sweep; the
// same for the shapes. Within a word the bullets with a shape go after the
// others: each bullet's test changes only its own record and the chunk's
// sums, so the order among them changes no result.
template <bool kMotion, bool kShapes>
BulletWorld::PassTotals BulletWorld::PassWords(int32_t w0, int32_t w1) {
    PassTotals t;
    for (int32_t w = w0; w < w1; w++) {
        const uint64_t bits = maybeLive_[w];
        if (!bits) continue;
        uint64_t keep = bits;
        const uint64_t shaped = kShapes ? shape_.bits[w] : 0;
        if constexpr (!kMotion) {
            if (shaped == 0) {
                PassWord(w, bits, keep, t);
            } else {
                PassWord(w, bits & ~shaped, keep, t);
                PassShapedWord(w, shaped, keep, t);
            }
        } else {
            const uint64_t aw = accel_.bits[w], sw = spin_.bits[w], cw = components_.bits[w],
                           mw = mixed_.bits[w];
            // Each part changes only its own bullet, so a word's parts may all
            // go before the word's moves.
            if ((aw | sw | cw | mw) != 0) ApplyParts(w, aw, sw, cw, mw);
            if (shaped == 0) {
                PassWord(w, bits, keep, t);
            } else {
                PassWord(w, bits & ~shaped, keep, t);
                PassShapedWord(w, shaped, keep, t);
            }
            const uint64_t has = hasMotion_[w];
            const uint64_t freed = has & ~keep;
            if (freed) {
                hasMotion_[w] = has & keep;
                t.motionFreed += __builtin_popcountll(freed);
                const uint64_t parts[4] = {aw, sw, cw, mw};
                uint64_t* const maps[4] = {accel_.bits, spin_.bits, components_.bits, mixed_.bits};
                for (int k = 0; k < 4; k++) {
                    if (!(parts[k] & freed)) continue;
                    maps[k][w] = parts[k] & keep;
                    t.partsFreed[k] += __builtin_popcountll(parts[k] & freed);
                }
            }
        }
        if (kShapes && (shaped & ~keep) != 0) {
            const uint64_t freed = shaped & ~keep;
            const auto& page = shape_.pages[shape_.pageOf[w] - 1];
            for (uint64_t f = freed; f; f &= f - 1)
                t.turnedFreed += page.cold[__builtin_ctzll(f)].turned;
            shape_.bits[w] = shaped & keep;
            t.shapesFreed += __builtin_popcountll(freed);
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

bool BulletWorld::PassUsesWorkers() const {
    return workers_ && workers_->Owners() > 1 &&
           SplitPass(bulletPoolTop, workers_->Threads()).tasks > 1;
}

// A few chunks a thread, so that a worker the system keeps waiting holds
// back only a small part of the pass (the others claim the rest).
int BulletWorld::ChunksFor(int threads) {
    return threads > 1 ? std::min(threads * kChunksPerThread, WorkerPool::kMaxThreads) : 1;
}

// Each chunk owns whole words of the bit maps, its own records and the
// motion entries of its own bullets, so the tasks share nothing they write;
// the counts are sums and the hint a minimum, the same whatever the order
// they are merged in, and the merge goes in chunk order all the same.
//
// A part's sweep (step 3) is left out when the pass freed no bullet with an
// entry in it (it would find nothing to drop); else it runs here, in table
// order, as on one thread.
void BulletWorld::UpdateBullets() {
    UpdateBulletPass();
    if (lasers_.LiveCount() == 0) {
        lasers_.NotePlayer(playerPos);
        return;
    }
    const LaserWorld::Counts c = lasers_.Update(playerPos, workers_);
    collisionCount += c.collisions;
    semiCollisionCount += c.semiCollisions;
}

void BulletWorld::UpdateBulletPass() {
    const int32_t top = bulletPoolTop;
    if (top == 0) return;
    const int threads = workers_ ? workers_->Threads() : 1;
    const bool motion = motionCount_ != 0, shapes = shape_.count != 0;
    const PassSplit split = SplitPass(top, threads);
    auto words = [&](int32_t w0, int32_t w1) {
        if (shapes) return motion ? PassWords<true, true>(w0, w1) : PassWords<false, true>(w0, w1);
        return motion ? PassWords<true, false>(w0, w1) : PassWords<false, false>(w0, w1);
    };
    PassTotals sum;
    if (split.tasks == 1) {
        sum = words(0, split.words);
    } else {
        struct alignas(64) Slot {
            PassTotals t;
        };
        Slot totals[WorkerPool::kMaxThreads];
        workers_->Run(split.tasks, [&](int k) {
            const int32_t w0 = split.FirstSlot(k) >> 6, w1 = split.FirstSlot(k + 1) >> 6;
            totals[k].t = words(w0, w1);
        });
        for (int k = 0; k < split.tasks; k++) {
            sum.collisions += totals[k].t.collisions;
            sum.semiCollisions += totals[k].t.semiCollisions;
            sum.firstFreed = std::min(sum.firstFreed, totals[k].t.firstFreed);
            sum.freed += totals[k].t.freed;
            sum.motionFreed += totals[k].t.motionFreed;
            for (int p = 0; p < 4; p++) sum.partsFreed[p] += totals[k].t.partsFreed[p];
            sum.shapesFreed += totals[k].t.shapesFreed;
            sum.turnedFreed += totals[k].t.turnedFreed;
        }
    }
    collisionCount += sum.collisions;
    semiCollisionCount += sum.semiCollisions;
    firstFreeHint_ = std::min(firstFreeHint_, sum.firstFreed);
    liveCount_ -= sum.freed;
    motionCount_ -= sum.motionFreed;
    if (sum.partsFreed[0] != 0) Sweep(accel_, sum.partsFreed[0]);
    if (sum.partsFreed[1] != 0) Sweep(spin_, sum.partsFreed[1]);
    if (sum.partsFreed[2] != 0) Sweep(components_, sum.partsFreed[2]);
    if (sum.partsFreed[3] != 0) Sweep(mixed_, sum.partsFreed[3]);
    if (sum.shapesFreed != 0) Sweep(shape_, sum.shapesFreed);
    turnedCount_ -= sum.turnedFreed;
}

std::optional<BulletMotion> BulletWorld::FindMotion(int32_t slot) const {
    if (!HasMotion(slot)) return std::nullopt;
    BulletMotion m;
    m.slot = slot;
    const AccelHot* a = nullptr;
    const SpinHot* sp = nullptr;
    const ComponentHot* c = nullptr;
    const int bit = slot & 63;
    if (const auto* page = PageOf(mixed_, slot)) {
        const MixedHot& e = page->hot[bit];
        a = &e.accel, sp = &e.spin, c = &e.components;
        m.spin = page->cold[bit].spin;
        m.maxSpeed = page->cold[bit].maxSpeed;
    } else {
        if (const auto* page1 = PageOf(accel_, slot)) {
            a = &page1->hot[bit];
            m.maxSpeed = page1->cold[bit].maxSpeed;
        }
        if (const auto* page2 = PageOf(spin_, slot)) {
            sp = &page2->hot[bit];
            m.spin = page2->cold[bit].spin;
        }
        if (const auto* page3 = PageOf(components_, slot)) {
            c = &page3->hot[bit];
            m.maxSpeed = page3->cold[bit].maxSpeed;
        }
    }
    if (a) {
        m.accelFrames = a->frames;
        m.accel = a->accel;
        m.speedLimit = a->limit;
    }
    if (sp) {
        m.spinFrames = sp->frames;
        m.spinCos = sp->cos;
        m.spinSin = sp->sin;
    }
    if (c) {
        m.componentFrames = c->frames;
        m.vx = c->vx;
        m.vy = c->vy;
        m.ax = c->ax;
        m.ay = c->ay;
    }
    return m;
}

// A part gets an entry when any of its fields differs from the default in
// any bit (a -0 spin, a NaN limit of another payload): reading it back gives
// exactly what was given, and a part left at its default costs nothing.
bool BulletWorld::SetMotion(int32_t slot, const BulletMotion& motion) {
    if (CheckSlot(slot) != SlotCheck::Live) return false;
    const BulletMotion none;
    const bool accelFields = !SameBits(motion.accelFrames, none.accelFrames) ||
                             !SameBits(motion.accel, none.accel) ||
                             !SameBits(motion.speedLimit, none.speedLimit);
    const bool spin =
        !SameBits(motion.spinFrames, none.spinFrames) || !SameBits(motion.spin, none.spin) ||
        !SameBits(motion.spinCos, none.spinCos) || !SameBits(motion.spinSin, none.spinSin);
    const bool components = !SameBits(motion.componentFrames, none.componentFrames) ||
                            !SameBits(motion.vx, none.vx) || !SameBits(motion.vy, none.vy) ||
                            !SameBits(motion.ax, none.ax) || !SameBits(motion.ay, none.ay);
    // The cap goes with the components when there is no accel part, else
    // with the accel part (which it makes, if it has to).
    const bool cap = !SameBits(motion.maxSpeed, none.maxSpeed);
    const bool accel = accelFields || (cap && !components);
    const bool capped = motion.maxSpeed >= 0;
    // A spin that turns nothing (zero) is rare; the mixed table's entries
    // test for it, the spin table's need not.
    const bool mixed = accel + spin + components > 1 || (spin && !(motion.spin != 0));
    const AccelHot accelHot{motion.accelFrames, 0, motion.accel, motion.speedLimit};
    const SpinHot spinHot{motion.spinFrames, motion.spin != 0, motion.spinCos, motion.spinSin};
    const ComponentHot componentHot{
        motion.componentFrames, 0, motion.vx, motion.vy, motion.ax, motion.ay};
    // All the room first, so a failure leaves the bullet as it was.
    const size_t words = Words(capacity_);
    if (mixed
            ? !RoomFor(mixed_, slot, words)
            : (accel && !RoomFor(accel_, slot, words)) || (spin && !RoomFor(spin_, slot, words)) ||
                  (components && !RoomFor(components_, slot, words)))
        return false;
    RemoveSlot(accel_, slot);
    RemoveSlot(spin_, slot);
    RemoveSlot(components_, slot);
    RemoveSlot(mixed_, slot);
    const int bit = slot & 63;
    // Only a negative count stays as it is; the pass counts the others down.
    const uint64_t mask = uint64_t{1} << bit;
    auto forever = [&](auto* page, int32_t frames) {
        page->forever = frames < 0 ? page->forever | mask : page->forever & ~mask;
        return page;
    };
    auto withCap = [&](auto* page) {
        page->capped = capped ? page->capped | mask : page->capped & ~mask;
        page->cold[bit].maxSpeed = motion.maxSpeed;
        return page;
    };
    if (mixed) {
        auto* page = withCap(EntryFor(mixed_, slot));
        page->hot[bit] = MixedHot{accelHot, spinHot, componentHot};
        page->cold[bit].spin = motion.spin;
    } else if (accel) {
        withCap(forever(EntryFor(accel_, slot), motion.accelFrames))->hot[bit] = accelHot;
    } else if (spin) {
        auto* page = forever(EntryFor(spin_, slot), motion.spinFrames);
        page->hot[bit] = spinHot;
        page->cold[bit].spin = motion.spin;
    } else if (components) {
        withCap(EntryFor(components_, slot))->hot[bit] = componentHot;
    }
    uint64_t& word = hasMotion_[slot >> 6];
    if (!(word & mask)) {
        word |= mask;
        motionCount_++;
    }
    return true;
}

void BulletWorld::DropMotion(int32_t slot) {
    uint64_t& word = hasMotion_[slot >> 6];
    const uint64_t bit = uint64_t{1} << (slot & 63);
    if (!(word & bit)) return;
    word &= ~bit;
    motionCount_--;
    RemoveSlot(accel_, slot);
    RemoveSlot(spin_, slot);
    RemoveSlot(components_, slot);
    RemoveSlot(mixed_, slot);
}

BulletShape BulletWorld::ShapeOf(int32_t slot) const {
    if (!HasShape(slot)) return BulletShape{};
    const auto& page = shape_.pages[shape_.pageOf[slot >> 6] - 1];
    const int bit = slot & 63;
    return BulletShape{page.hot[bit].hit, page.hot[bit].graze, page.cold[bit].turned};
}

// Like a motion part, a shape gets an entry when it differs from the
// default in any bit (a -0 radius, a NaN of another payload), so it reads
// back exactly as given.
bool BulletWorld::SetShape(int32_t slot, BulletShape shape) {
    if (CheckSlot(slot) != SlotCheck::Live) return false;
    shape.turned = shape.turned != 0;
    const BulletShape none;
    const bool own = !SameBits(shape.hit, none.hit) || !SameBits(shape.graze, none.graze) ||
                     shape.turned != none.turned;
    if (own && !RoomFor(shape_, slot, Words(capacity_))) return false;
    DropShape(slot);
    if (!own) return true;
    auto* page = EntryFor(shape_, slot);
    const int bit = slot & 63;
    page->hot[bit] = ShapeHot{shape.hit, shape.graze};
    page->cold[bit].turned = shape.turned;
    turnedCount_ += shape.turned;
    return true;
}

void BulletWorld::DropShape(int32_t slot) {
    if (!HasShape(slot)) return;
    turnedCount_ -= shape_.pages[shape_.pageOf[slot >> 6] - 1].cold[slot & 63].turned;
    RemoveSlot(shape_, slot);
}

SlotCheck BulletWorld::Retire(int32_t slot) {
    const SlotCheck check = CheckSlot(slot);
    if (check != SlotCheck::Live) return check;
    // Exactly what the pass does to a bullet it culls.
    DropMotion(slot);
    DropShape(slot);
    bulletPool[slot].active = 0;
    liveCount_--;
    maybeLive_[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    if (slot < firstFreeHint_) firstFreeHint_ = slot;
    return check;
}

int32_t BulletWorld::NextLive(int32_t after, uint32_t mark) const {
    const int32_t end = std::min(bulletPoolTop, kMaxHandleSlot) + 1;
    int32_t first = std::max(after, 0) + 1;
    if (first >= end) return 0;
    const int32_t last = (end - 1) >> 6;
    uint64_t mask = ~uint64_t{0} << (first & 63);
    for (int32_t w = first >> 6; w <= last; w++, mask = ~uint64_t{0}) {
        if (w == last && (end & 63) != 0) mask &= ~uint64_t{0} >> (64 - (end & 63));
        for (uint64_t bits = maybeLive_[w] & mask; bits; bits &= bits - 1) {
            const int32_t slot = (w << 6) | __builtin_ctzll(bits);
            // Born before the mark: the difference, read as signed, is positive.
            if (bulletPool[slot].active && static_cast<int32_t>(mark - births_[slot]) > 0)
                return slot;
        }
    }
    return 0;
}

int32_t BulletWorld::RetireWithin(double x, double y, double r) {
    const bool all = r == std::numeric_limits<double>::infinity();
    int32_t n = 0;
    const int32_t words = static_cast<int32_t>(Words(bulletPoolTop + 1));
    for (int32_t w = 0; w < words && bulletPoolTop > 0; w++) {
        for (uint64_t bits = maybeLive_[w]; bits; bits &= bits - 1) {
            const int32_t slot = (w << 6) | __builtin_ctzll(bits);
            if (slot > bulletPoolTop) break;
            const Bullet& b = bulletPool[slot];
            if (!b.active) continue;
            if (!all && !(Distance(b.x, b.y, x, y) <= r)) continue;
            Retire(slot);
            n++;
        }
    }
    return n;
}

void BulletWorld::ResetBulletPool() {
    const size_t words = Words(bulletPoolTop + 1);
    if (maybeLive_) memset(maybeLive_, 0, words * sizeof(uint64_t));
    if (hasMotion_) memset(hasMotion_, 0, words * sizeof(uint64_t));
    Empty(accel_, words);
    Empty(spin_, words);
    Empty(components_, words);
    Empty(mixed_, words);
    Empty(shape_, words);
    motionCount_ = 0;
    turnedCount_ = 0;
    bulletPoolTop = 0;
    firstFreeHint_ = 1;
    liveCount_ = 0;
    lasers_.Clear();
}

void BulletWorld::ReleaseStorage() {
    ResetBulletPool();
    free(bulletPool);
    free(maybeLive_);
    free(hasMotion_);
    free(generations_);
    free(births_);
    Release(accel_);
    Release(spin_);
    Release(components_);
    Release(mixed_);
    Release(shape_);
    bulletPool = nullptr;
    maybeLive_ = nullptr;
    hasMotion_ = nullptr;
    generations_ = nullptr;
    births_ = nullptr;
    capacity_ = 0;
}

void BulletWorld::Reset() {
    ResetBulletPool();
    collisionCount = semiCollisionCount = 0;
    playerPos = Vector2{};
    lasers_.Reset();
}

// --- Snapshots ---------------------------------------------------------------

namespace {

// Resizes without shrinking the buffer's capacity; false when it cannot grow.
template <class T>
bool Fit(std::vector<T>& v, size_t n) {
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <class Table>
bool SaveTable(const Table& t, size_t words, WorldSnapshot::Table& into) {
    using Page = std::remove_pointer_t<decltype(t.pages)>;
    const size_t bytes = static_cast<size_t>(t.pageCount) * sizeof(Page);
    if (!Fit(into.pages, bytes) || !Fit(into.bits, t.bits ? words : 0)) return false;
    if (bytes) memcpy(into.pages.data(), t.pages, bytes);
    if (t.bits && words) memcpy(into.bits.data(), t.bits, words * sizeof(uint64_t));
    into.pageCount = t.pageCount;
    into.count = t.count;
    return true;
}

// Into an emptied table of a world with `capacityWords` bit words.
template <class Table>
bool RestoreTable(Table& t, const WorldSnapshot::Table& from, size_t capacityWords) {
    using Page = std::remove_pointer_t<decltype(t.pages)>;
    if (from.pageCount > 0) {
        if (!t.pageOf) {
            t.pageOf = static_cast<int32_t*>(calloc(capacityWords, sizeof(int32_t)));
            if (!t.pageOf) return false;
        }
        if (t.pageCapacity < from.pageCount) {
            void* pages = realloc(t.pages, static_cast<size_t>(from.pageCount) * sizeof(Page));
            if (!pages) return false;
            t.pages = static_cast<Page*>(pages);
            t.pageCapacity = from.pageCount;
        }
        memcpy(t.pages, from.pages.data(), from.pages.size());
        for (int32_t p = 0; p < from.pageCount; p++) t.pageOf[t.pages[p].word] = p + 1;
    }
    if (!from.bits.empty()) memcpy(t.bits, from.bits.data(), from.bits.size() * sizeof(uint64_t));
    t.pageCount = from.pageCount;
    t.count = from.count;
    return true;
}

}  // namespace

bool BulletWorld::SaveSnapshot(WorldSnapshot& into) const {
    const int32_t top = bulletPoolTop;
    // Before the first bullet there is no storage at all.
    const size_t slots = bulletPool ? static_cast<size_t>(top) + 1 : 0;
    const size_t words = bulletPool ? Words(top + 1) : 0;
    if (!Fit(into.records, slots * sizeof(Bullet)) || !Fit(into.maybeLive, words) ||
        !Fit(into.hasMotion, words) || !Fit(into.generations, static_cast<size_t>(capacity_)) ||
        !Fit(into.births, static_cast<size_t>(capacity_)))
        return false;
    if (slots) memcpy(into.records.data(), bulletPool, slots * sizeof(Bullet));
    if (words) {
        memcpy(into.maybeLive.data(), maybeLive_, words * sizeof(uint64_t));
        memcpy(into.hasMotion.data(), hasMotion_, words * sizeof(uint64_t));
    }
    // Every generation, not only those up to the top: a slot above it that
    // was used before keeps counting from where it was.
    if (capacity_) memcpy(into.generations.data(), generations_, capacity_ * sizeof(uint16_t));
    if (capacity_) memcpy(into.births.data(), births_, capacity_ * sizeof(uint32_t));
    if (!SaveTable(accel_, words, into.tables[0]) || !SaveTable(spin_, words, into.tables[1]) ||
        !SaveTable(components_, words, into.tables[2]) ||
        !SaveTable(mixed_, words, into.tables[3]) || !SaveTable(shape_, words, into.shapes))
        return false;
    into.top_ = top;
    into.slotLimit = slotLimit;
    into.collisions = collisionCount;
    into.semiCollisions = semiCollisionCount;
    into.motionCount = motionCount_;
    into.turnedCount = turnedCount_;
    into.firstFreeHint = firstFreeHint_;
    into.made = made_;
    into.live = liveCount_;
    into.playerPos = playerPos;
    lasers_.Save(into.lasers);
    return true;
}

bool BulletWorld::RestoreSnapshot(const WorldSnapshot& from) {
    // Empties the bits and the tables of what the world holds now.
    ResetBulletPool();
    slotLimit = from.slotLimit;
    const int32_t need = static_cast<int32_t>(
        std::max(from.generations.size(), from.records.size() / sizeof(Bullet)));
    while (capacity_ < need) {
        if (!Reserve(capacity_)) {
            ReleaseStorage();
            return false;
        }
    }
    const size_t words = from.maybeLive.size();
    if (!from.records.empty()) memcpy(bulletPool, from.records.data(), from.records.size());
    if (words) {
        memcpy(maybeLive_, from.maybeLive.data(), words * sizeof(uint64_t));
        memcpy(hasMotion_, from.hasMotion.data(), words * sizeof(uint64_t));
    }
    if (capacity_) {
        const size_t kept = from.generations.size();
        if (kept) memcpy(generations_, from.generations.data(), kept * sizeof(uint16_t));
        memset(generations_ + kept, 0, (capacity_ - kept) * sizeof(uint16_t));
        if (kept) memcpy(births_, from.births.data(), kept * sizeof(uint32_t));
        memset(births_ + kept, 0, (capacity_ - kept) * sizeof(uint32_t));
    }
    const size_t capacityWords = Words(capacity_);
    if (!RestoreTable(accel_, from.tables[0], capacityWords) ||
        !RestoreTable(spin_, from.tables[1], capacityWords) ||
        !RestoreTable(components_, from.tables[2], capacityWords) ||
        !RestoreTable(mixed_, from.tables[3], capacityWords) ||
        !RestoreTable(shape_, from.shapes, capacityWords)) {
        ReleaseStorage();
        return false;
    }
    bulletPoolTop = from.top_;
    collisionCount = from.collisions;
    semiCollisionCount = from.semiCollisions;
    motionCount_ = from.motionCount;
    turnedCount_ = from.turnedCount;
    firstFreeHint_ = from.firstFreeHint;
    made_ = from.made;
    liveCount_ = from.live;
    playerPos = from.playerPos;
    lasers_.Restore(from.lasers);
    return true;
}
