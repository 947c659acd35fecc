// motion_test.cpp: the world's motion over time and its handles -- a table
// of motion cases against their sums worked out by hand, the frame's order
// (motion, then the move, the cull and the collision tests), motion dropped
// on every kind of death, handles going stale on each, the generation's
// wrap, slots without handles -- and generated pools with motion against the
// plain pass extended with motion (plain_pass.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "world/bullet_world.h"
#include "world/plain_pass.h"

namespace {

// A bullet at (x, y) moving `speed` a frame toward +x (dir (-1, 0)).
Bullet Moving(double x, double y, double speed) {
    return Bullet{x, y, -1, 0, speed, 1, 1, 1, 0x80FFFFFF};
}

struct MotionCase {
    const char* what;
    double speed;                 // start speed, moving toward +x
    void (*give)(BulletMotion&);  // the motion given
    int frames;
    double x, y, finalSpeed;  // after the frames (from 100, 100)
    double dirAngle;          // atan2(dirY, dirX) after the frames
    int32_t accelFrames, spinFrames, componentFrames;
};

const double kPi = 3.141592653589793;

// Gives the live bullet in `slot` its motion as `change` makes it from the
// one it has (or the default).
template <class F>
void Edit(BulletWorld& w, int32_t slot, F change) {
    BulletMotion m = w.FindMotion(slot).value_or(BulletMotion{});
    change(m);
    ASSERT_TRUE(w.SetMotion(slot, m));
}

TEST(WorldMotion, CasesAgainstTheirSums) {
    const MotionCase cases[] = {
        {"accel up to a clamp", 1, [](BulletMotion& m) { m.accel = 0.5, m.speedLimit = 3; }, 10,
         100 + 1.5 + 2 + 2.5 + 3 * 7, 100, 3, kPi, -1, -1, -1},
        {"accel down to a clamp", 2, [](BulletMotion& m) { m.accel = -0.25, m.speedLimit = 0.5; },
         10, 100 + 1.75 + 1.5 + 1.25 + 1 + 0.75 + 0.5 * 5, 100, 0.5, kPi, -1, -1, -1},
        {"accel for 3 frames", 1, [](BulletMotion& m) { m.accel = 0.5, m.accelFrames = 3; }, 10,
         100 + 1.5 + 2 + 2.5 * 8, 100, 2.5, kPi, 0, -1, -1},
        {"accel down past zero, no limit", 1, [](BulletMotion& m) { m.accel = -0.5; }, 4,
         100 + 0.5 + 0 - 0.5 - 1, 100, -1, kPi, -1, -1, -1},
        {"a speed beyond the limit is brought to it", 5,
         [](BulletMotion& m) { m.accel = 0.5, m.speedLimit = 3; }, 1, 103, 100, 3, kPi, -1, -1, -1},
        {"spin for 5 frames", 0, [](BulletMotion& m) { m.SetSpin(-0.1), m.spinFrames = 5; }, 9, 100,
         100, 0, kPi - 0.5, -1, 0, -1},
        {"components with ax, ay for 4 frames", 0,
         [](BulletMotion& m) { m.vx = 1, m.ax = 0.5, m.ay = -0.25, m.componentFrames = 4; }, 6,
         100 + 1.5 + 2 + 2.5 + 3 + 3 + 3, 100 - 0.25 - 0.5 - 0.75 - 1 - 1 - 1, 0, kPi, -1, -1, 0},
        {"frames not yet run out", 0, [](BulletMotion& m) { m.vy = 2, m.componentFrames = 9; }, 3,
         100, 106, 0, kPi, -1, -1, 6},
        {"everything at once", 1,
         [](BulletMotion& m) {
             m.accel = 1, m.accelFrames = 2, m.vx = -1, m.ay = 1, m.componentFrames = 1;
         },
         3, 100 + 2 + 3 + 3 - 3, 100 + 1 + 1 + 1, 3, kPi, 0, -1, 0},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.what);
        BulletWorld w;
        w.playerPos = Vector2{700, 500};
        const int32_t slot = w.MakeBullet(Moving(100, 100, c.speed));
        BulletMotion m;
        c.give(m);
        ASSERT_TRUE(w.SetMotion(slot, m));
        for (int f = 0; f < c.frames; f++) w.UpdateBullets();
        const Bullet& b = w.bullet(slot);
        ASSERT_EQ(b.active, 1);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
        EXPECT_EQ(b.speed, c.finalSpeed);
        EXPECT_NEAR(std::atan2(b.dirY, b.dirX), c.dirAngle, 1e-12);
        EXPECT_NEAR(std::hypot(b.dirX, b.dirY), 1, 1e-14);
        const std::optional<BulletMotion> left = w.FindMotion(slot);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->accelFrames, c.accelFrames);
        EXPECT_EQ(left->spinFrames, c.spinFrames);
        EXPECT_EQ(left->componentFrames, c.componentFrames);
    }
}

// Motion first, then the move, then the cull and the distance tests: a
// bullet pushed out of the field, onto the player, or near it by its motion
// is culled, collides or semi-collides in the same frame.
TEST(WorldMotion, MotionComesBeforeTheMoveCullAndCollisions) {
    BulletWorld w;
    w.playerPos = Vector2{400, 300};
    const int32_t moved = w.MakeBullet(Moving(100, 100, 0));
    Edit(w, moved, [](BulletMotion& m) { m.accel = 1; });  // moves 1 in its first frame, not 0
    const int32_t out = w.MakeBullet(Moving(805, 100, 0));
    Edit(w, out, [](BulletMotion& m) { m.vx = 10; });
    const int32_t hit = w.MakeBullet(Moving(400, 320, 0));
    Edit(w, hit, [](BulletMotion& m) { m.vy = -20; });
    const int32_t near = w.MakeBullet(Moving(300, 300, 0));
    Edit(w, near, [](BulletMotion& m) { m.vx = 90; });
    EXPECT_EQ(w.motionCount(), 4);
    w.UpdateBullets();
    EXPECT_EQ(w.bullet(moved).x, 101);
    EXPECT_EQ(w.CheckSlot(out), SlotCheck::Free) << "culled after its motion";
    EXPECT_EQ(w.CheckSlot(hit), SlotCheck::Free);
    EXPECT_EQ(w.collisionCount, 1);
    EXPECT_EQ(w.semiCollisionCount, 1);
    EXPECT_EQ(w.CheckSlot(near), SlotCheck::Live);
    // The dead lost their motion; the living kept theirs.
    EXPECT_EQ(w.motionCount(), 2);
    EXPECT_TRUE(w.FindMotion(moved));
    EXPECT_TRUE(w.FindMotion(near));
    // A new bullet in a dead one's slot has none, and a new generation.
    const int32_t oldHandle = (w.Generation(out) << kHandleSlotBits) | out;
    EXPECT_EQ(w.MakeBullet(Moving(10, 10, 0)), out);
    EXPECT_FALSE(w.FindMotion(out));
    EXPECT_EQ(w.HandleSlot(oldHandle), 0);
    EXPECT_EQ(w.Generation(out), 2);
}

// A bullet whose speed, direction, position or motion is NaN or infinite
// ends up with a NaN x or y: it is nowhere, and the frame retires it as one
// that left the field -- on one thread, and in a worker's chunk among many
// finite bullets -- with its motion and its handle, and counts nothing.
struct NonFiniteCase {
    const char* what;
    Bullet bullet;
    void (*give)(BulletMotion&);  // null: no motion
};

TEST(WorldMotion, NonFiniteBulletsAreRetiredAsHavingLeftTheField) {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double inf = std::numeric_limits<double>::infinity();
    const NonFiniteCase cases[] = {
        {"a NaN speed", Moving(100, 100, nan), nullptr},
        {"an infinite speed (inf * 0 across)", Moving(100, 100, inf), nullptr},
        {"a NaN direction", Bullet{100, 100, nan, 0, 1, 1, 1, 1, 0}, nullptr},
        {"an infinite direction at speed 0", Bullet{100, 100, -1, inf, 0, 1, 1, 1, 0}, nullptr},
        {"a NaN x", Moving(nan, 100, 0), nullptr},
        {"a NaN y", Moving(100, nan, 0), nullptr},
        {"a NaN spin", Moving(100, 100, 1), [](BulletMotion& m) { m.SetSpin(nan); }},
        {"an infinite spin", Moving(100, 100, 1), [](BulletMotion& m) { m.SetSpin(inf); }},
        {"a NaN accel", Moving(100, 100, 1), [](BulletMotion& m) { m.accel = nan; }},
        {"an infinite accel", Moving(100, 100, 0), [](BulletMotion& m) { m.accel = inf; }},
        {"a NaN vx", Moving(100, 100, 0), [](BulletMotion& m) { m.vx = nan; }},
        {"an infinite ax under a cap", Moving(100, 100, 0),
         [](BulletMotion& m) { m.ax = inf, m.maxSpeed = 3; }},
        {"a NaN ay for 3 frames", Moving(100, 100, 0),
         [](BulletMotion& m) { m.ay = nan, m.componentFrames = 3; }},
    };
    WorkerPool pool(3);
    for (const NonFiniteCase& c : cases)
        for (const bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (split ? ", among 40000 on 3 threads" : ""));
            BulletWorld w;
            w.playerPos = Vector2{400, 300};
            if (split) w.SetWorkers(&pool);
            // Finite bullets around it, standing still inside the field.
            const int32_t before = split ? 20000 : 1;
            for (int32_t i = 1; i < before; i++) w.MakeBullet(Moving(50 + i % 700, 50, 0));
            const int32_t bad = w.MakeBullet(c.bullet);
            if (c.give) Edit(w, bad, c.give);
            const int32_t good = w.MakeBullet(Moving(100, 100, 1));
            for (int32_t i = good + 1; split && i <= 40000; i++) w.MakeBullet(Moving(50, 550, 0));
            if (split) {
                ASSERT_GT(BulletWorld::SplitPass(w.bulletPoolTop, 3).tasks, 1);
            }
            const int32_t handle = w.Handle(bad);
            const int32_t live = w.LiveCount();
            w.UpdateBullets();
            EXPECT_EQ(w.CheckSlot(bad), SlotCheck::Free)
                << "still live at (" << w.bullet(bad).x << ", " << w.bullet(bad).y << ")";
            EXPECT_EQ(w.HandleSlot(handle), 0) << "its handle is stale";
            EXPECT_FALSE(w.FindMotion(bad));
            EXPECT_EQ(w.motionCount(), 0);
            EXPECT_EQ(w.LiveCount(), live - 1) << "the finite ones live on";
            EXPECT_EQ(w.bullet(good).x, 101);
            EXPECT_EQ(w.collisionCount + w.semiCollisionCount, 0);
            // The slot is the next bullet's, as a culled one's is.
            EXPECT_EQ(w.MakeBullet(Moving(10, 10, 0)), bad);
        }
}

// A handle goes stale on every kind of death, and the motion goes with it.
TEST(WorldMotion, HandlesGoStaleOnEveryDeath) {
    const struct {
        const char* what;
        void (*kill)(BulletWorld&, int32_t slot);
    } deaths[] = {
        {"cull", [](BulletWorld& w, int32_t s) { w.SetX(s, 900), w.UpdateBullets(); }},
        {"collision",
         [](BulletWorld& w, int32_t s) { w.SetX(s, 400), w.SetY(s, 300), w.UpdateBullets(); }},
        {"retire", [](BulletWorld& w, int32_t s) { w.Retire(s); }},
        {"pool reset", [](BulletWorld& w, int32_t) { w.ResetBulletPool(); }},
        {"world reset", [](BulletWorld& w, int32_t) { w.Reset(); }},
    };
    for (const auto& d : deaths) {
        SCOPED_TRACE(d.what);
        BulletWorld w;
        w.playerPos = Vector2{400, 300};
        w.MakeBullet(Moving(100, 100, 0));
        const int32_t slot = w.MakeBullet(Moving(200, 100, 0));
        Edit(w, slot, [](BulletMotion& m) { m.SetSpin(0.25); });
        const int32_t handle = w.Handle(slot);
        ASSERT_EQ(handle, 1 << kHandleSlotBits | 2);
        ASSERT_EQ(w.HandleSlot(handle), slot);
        d.kill(w, slot);
        EXPECT_EQ(w.HandleSlot(handle), 0);
        EXPECT_EQ(w.Handle(slot), 0);
        EXPECT_EQ(w.motionCount(), 0);
        EXPECT_FALSE(w.SetMotion(slot, BulletMotion{})) << "no motion for a free slot";
        // The slot's next bullet is a new one: the old handle stays stale.
        while (w.bulletPoolTop < slot || w.CheckSlot(slot) != SlotCheck::Live)
            w.MakeBullet(Moving(300, 100, 0));
        EXPECT_EQ(w.HandleSlot(handle), 0);
        EXPECT_EQ(w.Handle(slot), 2 << kHandleSlotBits | slot);
        EXPECT_FALSE(w.FindMotion(slot));
    }
}

// Generations run 1 .. 2047 and wrap to 1: the 2048th bullet in a slot has
// the first one's handle.
TEST(WorldMotion, GenerationsWrap) {
    BulletWorld w;
    int32_t first = 0, last = 0;
    for (int n = 1; n <= 2048; n++) {
        ASSERT_EQ(w.MakeBullet(Moving(100, 100, 0)), 1);
        const int32_t h = w.Handle(1);
        ASSERT_GT(h, 0);
        if (n == 1) first = h;
        if (n == 2047) {
            EXPECT_EQ(w.Generation(1), 2047);
            EXPECT_EQ(h, 2047 << kHandleSlotBits | 1);
        }
        last = h;
        w.Retire(1);
    }
    EXPECT_EQ(last, first);
    EXPECT_EQ(w.Generation(1), 1);
}

// Slots above 2^20 - 1 have no handle: theirs is 0, never live.
TEST(WorldMotion, SlotsBeyondTheHandleRangeHaveNone) {
    BulletWorld w;
    for (int32_t n = 0; n <= kMaxHandleSlot; n++) w.MakeBullet(Moving(100, 100, 0));
    ASSERT_EQ(w.bulletPoolTop, kMaxHandleSlot + 1);
    EXPECT_EQ(w.Handle(kMaxHandleSlot), 1 << kHandleSlotBits | kMaxHandleSlot);
    EXPECT_EQ(w.HandleSlot(w.Handle(kMaxHandleSlot)), kMaxHandleSlot);
    EXPECT_EQ(w.Handle(kMaxHandleSlot + 1), 0);
    EXPECT_EQ(w.HandleSlot(0), 0);
    // Its motion works all the same, by slot.
    Edit(w, kMaxHandleSlot + 1, [](BulletMotion& m) { m.vx = 1; });
    w.UpdateBullets();
    EXPECT_EQ(w.bullet(kMaxHandleSlot + 1).x, 101);
}

// The reference: records, motion by slot, and the plain passes.
struct ReferenceWorld {
    std::vector<Bullet> pool{Bullet{}};
    std::vector<BulletMotion> motions{BulletMotion{}};
    std::vector<char> has{0};
    int32_t collisionCount = 0, semiCollisionCount = 0;
    Vector2 playerPos;
    void UpdateBullets() {
        PlainUpdateWithMotion(pool.data(), static_cast<int32_t>(pool.size()) - 1, playerPos,
                              collisionCount, semiCollisionCount, motions.data(),
                              reinterpret_cast<bool*>(has.data()));
    }
};

void ExpectSame(const BulletWorld& w, const ReferenceWorld& r) {
    ASSERT_EQ(w.bulletPoolTop, static_cast<int32_t>(r.pool.size()) - 1);
    EXPECT_EQ(w.collisionCount, r.collisionCount);
    EXPECT_EQ(w.semiCollisionCount, r.semiCollisionCount);
    int32_t withMotion = 0;
    for (int32_t i = 1; i <= w.bulletPoolTop; i++) {
        ASSERT_EQ(memcmp(&w.bullet(i), &r.pool[i], sizeof(Bullet)), 0) << "slot " << i;
        const std::optional<BulletMotion> m = w.FindMotion(i);
        ASSERT_EQ(m.has_value(), r.has[i] != 0) << "slot " << i;
        if (!m) continue;
        withMotion++;
        const BulletMotion& e = r.motions[i];
        EXPECT_EQ(m->accelFrames, e.accelFrames);
        EXPECT_EQ(m->spinFrames, e.spinFrames);
        EXPECT_EQ(m->componentFrames, e.componentFrames);
        EXPECT_EQ(memcmp(&m->vx, &e.vx, 2 * sizeof(double)), 0) << "slot " << i;
    }
    EXPECT_EQ(w.motionCount(), withMotion);
}

// Generated pools, a third of them with random motion, bullets retired and
// made between frames: the world's frame against the plain one, bit for bit.
TEST(WorldMotion, MatchesThePlainPassWithMotion) {
    int withMotion = 0;
    for (uint32_t seed = 1; seed <= 30; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        auto small = [&] { return rng() % 4 == 0 ? 0.0 : unit(rng) - 0.5; };
        // Counts for ever (-1, or another negative), spent (0) or running.
        auto frames = [&] {
            const uint32_t k = rng() % 8;
            return k == 0 ? -1 : k == 1 ? -7 : k == 2 ? 0 : static_cast<int32_t>(rng() % 40);
        };
        // Each part given (or put back to its default) or left as it is, so
        // a bullet has one part, two, three or none that differ.
        const BulletMotion none;
        auto Vary = [&](BulletMotion& m) {
            for (int n = 1 + static_cast<int>(rng() % 2); n > 0; n--) {
                switch (rng() % 4) {
                case 0:
                    m.accel = small();
                    m.speedLimit = rng() % 2 ? NAN : 4 * unit(rng);
                    m.accelFrames = frames();
                    break;
                case 1:
                    m.SetSpin(rng() % 5 == 0 ? 0.0 : small() / 5);
                    m.spinFrames = frames();
                    break;
                case 2:
                    m.vx = small();
                    m.vy = small();
                    m.ax = small() / 10;
                    m.ay = small() / 10;
                    m.componentFrames = frames();
                    break;
                }
            }
            if (rng() % 6 == 0) {
                m.accel = none.accel, m.speedLimit = none.speedLimit;
                m.accelFrames = none.accelFrames;
            }
            if (rng() % 6 == 0) m.SetSpin(0), m.spinFrames = none.spinFrames;
        };
        BulletWorld w;
        ReferenceWorld r;
        // The same motion to the world's bullet and the reference's.
        auto give = [&](int32_t slot, BulletMotion m) {
            m.slot = slot;
            ASSERT_TRUE(w.SetMotion(slot, m));
            r.motions[slot] = m;
            r.has[slot] = 1;
        };
        for (int frame = 0; frame < 40; frame++) {
            w.playerPos = r.playerPos = {390 + 20 * unit(rng), 290 + 20 * unit(rng)};
            const int spawn = static_cast<int>(rng() % 150);
            for (int k = 0; k < spawn; k++) {
                const double angle = 6.283185307179586 * unit(rng);
                const double radius = 300 * unit(rng);
                const Bullet b{400 + radius * std::cos(angle),
                               300 + radius * std::sin(angle),
                               std::cos(angle * 3),
                               std::sin(angle * 3),
                               4 * unit(rng),
                               1,
                               1,
                               1,
                               0x80FFFFFF};
                const int32_t slot = w.MakeBullet(b);
                ASSERT_GT(slot, 0);
                if (slot == static_cast<int32_t>(r.pool.size())) {
                    r.pool.push_back(b);
                    r.motions.emplace_back();
                    r.has.push_back(0);
                }
                r.pool[slot] = b;
                ASSERT_FALSE(r.has[slot]) << "a new bullet with motion";
                if (rng() % 3) continue;
                BulletMotion m;
                Vary(m);
                ASSERT_NO_FATAL_FAILURE(give(slot, m));
            }
            // A few live bullets given other motion, one part changed as the
            // host functions do, so that entries move between the tables.
            for (int k = 0; k < 8 && w.bulletPoolTop > 0; k++) {
                const int32_t slot = 1 + static_cast<int32_t>(rng() % w.bulletPoolTop);
                if (w.CheckSlot(slot) != SlotCheck::Live) continue;
                BulletMotion m = w.FindMotion(slot).value_or(BulletMotion{});
                Vary(m);
                ASSERT_NO_FATAL_FAILURE(give(slot, m));
            }
            // A few retired between frames, as VanishBullet does.
            for (int k = 0; k < 5 && w.bulletPoolTop > 0; k++) {
                const int32_t slot = 1 + static_cast<int32_t>(rng() % w.bulletPoolTop);
                if (w.Retire(slot) != SlotCheck::Live) continue;
                r.pool[slot].active = 0;
                r.has[slot] = 0;
            }
            w.UpdateBullets();
            r.UpdateBullets();
            withMotion += w.motionCount();
            ExpectSame(w, r);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(withMotion, 10000);
}

}  // namespace
