// world_fuzz.cpp: any bytes as a program of bullet operations -- make one
// bullet (as a script does, or from a whole record), a burst of thousands
// (enough that the pass is cut into several chunks), set a field of one
// bullet or of every k-th, give motion, vanish (by slot or by a handle,
// stale ones too), clear within a radius or all, bind a task to a handle
// (each frame it acts on its bullet while that lives, and ends when it
// does not), move the player, walk the live bullets, run frames -- on two
// worlds: one that runs its pass on the calling thread, and one whose pass
// is split over a pool of three. Every answer of every operation must be
// the same in both, and after every frame the whole of the two worlds, bit
// for bit: each record, generation, handle and motion, the counts, the
// live count and the walk.
//
// The input is read a byte at a time; an operation whose bytes run out is
// made from zeros. Values come from a table of those the world treats
// specially (the field's edges, the radii, 0 and -0, NaN, the infinities)
// or, when a byte asks for it, from eight raw bytes.
//
// Depends on the bullet world and its worker pool.
// Covers: world/bullet_world.cpp world/worker_pool.cpp
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "world/bullet_world.h"
#include "world/worker_pool.h"

namespace {

// The most slots an input may use: a pool past 16 384 slots is what cuts
// the pass in two (two bursts of the most), 40 000 give it three chunks;
// smaller bursts keep most inputs quick.
constexpr int32_t kMaxTop = 40000;
constexpr int kMaxBurst = 9000;
constexpr int kMaxFramesAtOnce = 8;
// Frames an input may run in all, so that one input stays well within a
// second (each frame compares the whole of both worlds).
constexpr int kMaxFrames = 32;
constexpr size_t kMaxTasks = 4096;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int Below(int n) { return Byte() % n; }
    uint32_t Word() {
        const uint32_t hi = Byte();
        return hi << 8 | Byte();
    }
    double Real() {
        static const double kValues[] = {0.0,
                                         -0.0,
                                         1.0,
                                         -1.0,
                                         0.5,
                                         2.5,
                                         -10.0,
                                         810.0,
                                         610.0,
                                         400.0,
                                         300.0,
                                         6.0,
                                         16.0,
                                         3.141592653589793,
                                         1e-300,
                                         1e300,
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
        constexpr int kCount = static_cast<int>(sizeof kValues / sizeof kValues[0]);
        const uint8_t b = Byte();
        if (b < 0x80) return kValues[b % kCount];
        if (b < 0xc0) return (b - 0xa0) * 37.5;  // -1200 .. 1162.5, the field and around
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++) bits = bits << 8 | Byte();
        double v;
        memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A task bound to a bullet's handle: each frame, before the pass, it does
// `kind` to its bullet while the handle names one, and ends (is dropped)
// at its first step after the bullet is gone.
struct BoundTask {
    int32_t handle;
    int kind;
    int steps = 0;
};

struct Side {
    BulletWorld world;
    std::vector<BoundTask> tasks;
};

bool SameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

bool SameMotion(const BulletMotion& a, const BulletMotion& b) {
    return a.accelFrames == b.accelFrames && a.spinFrames == b.spinFrames &&
           a.componentFrames == b.componentFrames && SameBits(a.accel, b.accel) &&
           SameBits(a.speedLimit, b.speedLimit) && SameBits(a.spin, b.spin) &&
           SameBits(a.spinCos, b.spinCos) && SameBits(a.spinSin, b.spinSin) &&
           SameBits(a.vx, b.vx) && SameBits(a.vy, b.vy) && SameBits(a.ax, b.ax) &&
           SameBits(a.ay, b.ay) && SameBits(a.maxSpeed, b.maxSpeed);
}

// What differs between the two worlds, or "".
std::string Compare(const Side& one, const Side& split) {
    const BulletWorld &a = one.world, &b = split.world;
    if (a.bulletPoolTop != b.bulletPoolTop)
        return "bulletPoolTop " + std::to_string(a.bulletPoolTop) + " and " +
               std::to_string(b.bulletPoolTop);
    if (a.collisionCount != b.collisionCount || a.semiCollisionCount != b.semiCollisionCount)
        return "the collision counts";
    if (a.LiveCount() != b.LiveCount()) return "the live counts";
    if (a.motionCount() != b.motionCount()) return "the motion counts";
    if (one.tasks.size() != split.tasks.size()) return "the bound tasks";
    // The records in one comparison; the motion only where there is some.
    const size_t records = static_cast<size_t>(a.bulletPoolTop) * sizeof(Bullet);
    if (records && memcmp(a.bullets() + 1, b.bullets() + 1, records) != 0) {
        for (int32_t slot = 1;; slot++)
            if (memcmp(&a.bullet(slot), &b.bullet(slot), sizeof(Bullet)) != 0)
                return "the record of slot " + std::to_string(slot);
    }
    for (int32_t slot = 1; slot <= a.bulletPoolTop; slot++) {
        const auto at = [slot] { return " of slot " + std::to_string(slot); };
        if (a.Generation(slot) != b.Generation(slot)) return "the generation" + at();
        if (a.HasMotion(slot) != b.HasMotion(slot)) return "whether there is motion" + at();
        if (!a.HasMotion(slot)) continue;
        const std::optional<BulletMotion> ma = a.FindMotion(slot), mb = b.FindMotion(slot);
        if (ma.has_value() != mb.has_value() || (ma && !SameMotion(*ma, *mb)))
            return "the motion" + at();
    }
    const uint32_t mark = a.BirthMark();
    if (mark != b.BirthMark()) return "the birth marks";
    for (int32_t sa = a.NextLive(0, mark), sb = b.NextLive(0, mark);;
         sa = a.NextLive(sa, mark), sb = b.NextLive(sb, mark)) {
        if (sa != sb) return "the walk at slot " + std::to_string(sa) + " / " + std::to_string(sb);
        if (sa == 0) break;
    }
    return "";
}

// A slot to act on: mostly one in the pool, sometimes just past it or
// outside any.
int32_t PickSlot(Reader& in, int32_t top) {
    const uint32_t w = in.Word();
    switch (w >> 14) {
    case 0: return static_cast<int32_t>(w & 0xff) - 8;  // low slots, 0 and below
    case 1: return top + 1 - static_cast<int32_t>(w & 3);
    default: return top > 0 ? 1 + static_cast<int32_t>(w % static_cast<uint32_t>(top)) : 1;
    }
}

BulletMotion PickMotion(Reader& in) {
    BulletMotion m;
    const uint8_t parts = in.Byte();
    if (parts & 1) {
        m.accel = in.Real();
        m.accelFrames = static_cast<int32_t>(in.Below(12)) - 1;
        if (parts & 8) m.speedLimit = in.Real();
    }
    if (parts & 2) {
        m.SetSpin(in.Real());
        m.spinFrames = static_cast<int32_t>(in.Below(12)) - 1;
    }
    if (parts & 4) {
        m.vx = in.Real();
        m.vy = in.Real();
        m.ax = in.Real();
        m.ay = in.Real();
        m.componentFrames = static_cast<int32_t>(in.Below(12)) - 1;
    }
    if (parts & 16) m.maxSpeed = in.Real();
    return m;
}

// One step of a bound task on its live bullet.
void StepTask(BulletWorld& w, BoundTask& t, int32_t slot) {
    const Bullet& b = w.bullet(slot);
    t.steps++;
    switch (t.kind) {
    case 0: {  // turn a little, as `h.angle += 3.0`
        const double c = std::cos(0.05), s = std::sin(0.05);
        w.SetDirection(slot, b.dirX * c - b.dirY * s, b.dirX * s + b.dirY * c);
        break;
    }
    case 1: w.SetSpeed(slot, b.speed * 0.97); break;
    case 2:
        if (t.steps == 3) w.Retire(slot);  // vanishes itself
        break;
    default: {
        BulletMotion m = w.FindMotion(slot).value_or(BulletMotion{});
        m.SetSpin(m.spin + 0.01);
        w.SetMotion(slot, m);
        break;
    }
    }
}

// The tasks' round: each bound task steps, or ends when its bullet is gone.
void RunTasks(Side& side) {
    std::vector<BoundTask> kept;
    for (BoundTask& t : side.tasks) {
        const int32_t slot = side.world.HandleSlot(t.handle);
        if (slot == 0) continue;
        StepTask(side.world, t, slot);
        kept.push_back(t);
    }
    side.tasks.swap(kept);
}

}  // namespace

FUZZ_TARGET(world) {
    static WorkerPool pool(3);
    static Side sides[2];
    Side& one = sides[0];
    Side& split = sides[1];
    for (Side& s : sides) {
        s.world.ReleaseStorage();
        s.world.Reset();
        s.world.playerPos = Vector2{400, 400};
        s.tasks.clear();
    }
    one.world.SetWorkers(nullptr);
    split.world.SetWorkers(&pool);
    // Handles kept from bullets made, for the operations that go by handle
    // (they go stale as the bullets die).
    std::vector<int32_t> handles;
    Reader in(data, size);
    int op = 0, framesRun = 0;
    // Every operation on both sides; `answer` of each must agree.
    auto both = [&](const char* what, auto f) -> std::string {
        const auto a = f(one), b = f(split);
        if (a != b)
            return "operation " + std::to_string(op) + " (" + what + ") answered " +
                   std::to_string(static_cast<int64_t>(a)) + " and " +
                   std::to_string(static_cast<int64_t>(b));
        return "";
    };
    for (; !in.done(); op++) {
        std::string differs;
        const int32_t top = one.world.bulletPoolTop;
        switch (in.Below(12)) {
        case 0: {  // one bullet, as CreateBullet makes it
            const double x = in.Real(), y = in.Real(), angle = in.Real(), speed = in.Real();
            if (top >= kMaxTop) break;
            differs = both("make", [&](Side& s) {
                const int32_t slot = s.world.MakeBullet(x, y, angle, speed);
                if (&s == &one) handles.push_back(s.world.Handle(slot));
                return slot;
            });
            break;
        }
        case 1: {  // one bullet from a whole record (perhaps not active)
            Bullet b;
            b.x = in.Real();
            b.y = in.Real();
            b.dirX = in.Real();
            b.dirY = in.Real();
            b.speed = in.Real();
            const uint8_t flags = in.Byte();
            b.active = flags & 1;
            b.semiCollidable = flags >> 1 & 1;
            b.spriteIndex = flags >> 2;
            b.color = 0x80FFFFFF;
            if (top >= kMaxTop) break;
            differs = both("make a record", [&](Side& s) { return s.world.MakeBullet(b); });
            break;
        }
        case 2: {  // a ring of many, moving out from a point
            const int n = 1 + static_cast<int>(in.Word() % kMaxBurst);
            const double x = in.Real(), y = in.Real(), speed = in.Real();
            const int count = std::min<int>(n, kMaxTop - top);
            differs = both("burst", [&](Side& s) {
                int64_t sum = 0;
                for (int i = 0; i < count; i++)
                    sum += s.world.MakeBullet(x, y, i * 6.283185307179586 / count, speed);
                return sum;
            });
            break;
        }
        case 3: {  // a field of one bullet
            const int32_t slot = PickSlot(in, top);
            const int field = in.Below(5);
            const double v = in.Real(), v2 = in.Real();
            const int32_t look = static_cast<int32_t>(in.Word()) - 8;
            differs = both("set a field", [&](Side& s) {
                switch (field) {
                case 0: return static_cast<int>(s.world.SetX(slot, v));
                case 1: return static_cast<int>(s.world.SetY(slot, v));
                case 2: return static_cast<int>(s.world.SetSpeed(slot, v));
                case 3: return static_cast<int>(s.world.SetDirection(slot, v, v2));
                default: return static_cast<int>(s.world.SetSpriteIndex(slot, look));
                }
            });
            break;
        }
        case 4: {  // a field of every k-th bullet from a slot on
            const int32_t first = PickSlot(in, top);
            const int32_t step = 1 + in.Below(64);
            const double v = in.Real();
            const bool speed = in.Byte() & 1;
            differs = both("set many", [&](Side& s) {
                int n = 0;
                for (int32_t slot = std::max(first, 1); slot <= top; slot += step)
                    n += (speed ? s.world.SetSpeed(slot, v) : s.world.SetX(slot, v)) ==
                         SlotCheck::Live;
                return n;
            });
            break;
        }
        case 5: {  // motion for one bullet, or for every k-th
            const int32_t first = PickSlot(in, top);
            const int32_t step = in.Below(4) == 0 ? 1 + in.Below(64) : kMaxTop + 1;
            const BulletMotion m = PickMotion(in);
            differs = both("motion", [&](Side& s) {
                int n = 0;
                for (int32_t slot = first; slot <= top || slot == first; slot += step) {
                    n += s.world.SetMotion(slot, m);
                    if (slot > kMaxTop) break;
                }
                return n;
            });
            break;
        }
        case 6: {  // vanish by slot
            const int32_t slot = PickSlot(in, top);
            differs =
                both("vanish", [&](Side& s) { return static_cast<int>(s.world.Retire(slot)); });
            break;
        }
        case 7: {  // vanish by a kept handle, stale or not
            if (handles.empty()) break;
            const int32_t h = handles[in.Word() % handles.size()];
            differs = both("vanish by handle", [&](Side& s) {
                const int32_t slot = s.world.HandleSlot(h);
                if (slot != 0) s.world.Retire(slot);
                return slot;
            });
            break;
        }
        case 8: {  // clear within r of a point, or all
            const double x = in.Real(), y = in.Real();
            const double r = in.Byte() & 1 ? std::numeric_limits<double>::infinity() : in.Real();
            differs = both("clear", [&](Side& s) { return s.world.RetireWithin(x, y, r); });
            break;
        }
        case 9: {  // a task bound to a handle: a kept one, a live slot's, or any value
            const int kind = in.Below(4);
            const uint8_t how = in.Byte();
            int32_t h;
            if (how < 0x60 && !handles.empty())
                h = handles[in.Word() % handles.size()];
            else if (how < 0xc0)
                h = one.world.Handle(PickSlot(in, top));
            else
                h = static_cast<int32_t>(in.Word() << 16 | in.Word());
            for (Side& s : sides)
                if (s.tasks.size() < kMaxTasks) s.tasks.push_back(BoundTask{h, kind});
            break;
        }
        case 10: {  // the player moves
            const double x = in.Real(), y = in.Real();
            for (Side& s : sides) s.world.playerPos = Vector2{x, y};
            break;
        }
        default: {  // frames: the tasks' round, then the pass
            const int frames = std::min(1 + in.Below(kMaxFramesAtOnce), kMaxFrames - framesRun);
            for (int f = 0; f < frames && differs.empty(); f++, framesRun++) {
                for (Side& s : sides) {
                    RunTasks(s);
                    s.world.UpdateBullets();
                }
                differs = Compare(one, split);
                if (!differs.empty())
                    differs = "operation " + std::to_string(op) + ", frame " + std::to_string(f) +
                              ": " + differs + " differ";
            }
            break;
        }
        }
        if (!differs.empty()) return differs;
    }
    const std::string differs = Compare(one, split);
    return differs.empty() ? "" : "at the end: " + differs + " differ";
}
