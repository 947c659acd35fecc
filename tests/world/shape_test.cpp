// shape_test.cpp: bullets with sizes of their own -- the collision and
// near-miss radii at, just inside and just outside each radius, the defaults
// taking the plain pass's decisions, shapes dropped with their bullets, kept
// by snapshots, and the pass split over threads against one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "world/bullet_world.h"
#include "world/plain_pass.h"
#include "world/worker_pool.h"

namespace {

Bullet Still(double x, double y) { return Bullet{x, y, 1, 0, 0, 1, 1, 1, 0x80FFFFFF}; }

// Every slot's shape and record, to the bit.
void ExpectSameShapes(const BulletWorld& a, const BulletWorld& b) {
    ASSERT_EQ(a.bulletPoolTop, b.bulletPoolTop);
    EXPECT_EQ(a.shapeCount(), b.shapeCount());
    EXPECT_EQ(a.turnedCount(), b.turnedCount());
    EXPECT_EQ(a.collisionCount, b.collisionCount);
    EXPECT_EQ(a.semiCollisionCount, b.semiCollisionCount);
    ASSERT_EQ(memcmp(a.bullets() + 1, b.bullets() + 1, sizeof(Bullet) * a.bulletPoolTop), 0);
    for (int32_t s = 1; s <= a.bulletPoolTop; s++) {
        ASSERT_EQ(a.HasShape(s), b.HasShape(s)) << "slot " << s;
        const BulletShape sa = a.ShapeOf(s), sb = b.ShapeOf(s);
        ASSERT_EQ(memcmp(&sa.hit, &sb.hit, sizeof sa.hit), 0) << "slot " << s;
        ASSERT_EQ(memcmp(&sa.graze, &sb.graze, sizeof sa.graze), 0) << "slot " << s;
        ASSERT_EQ(sa.turned, sb.turned) << "slot " << s;
    }
}

// The player at (0, 300) and each bullet on the line y = 300, so that its
// distance is its x exactly. For each pair of radii, a bullet at, just
// inside and just outside each radius: inside the hit radius is a collision
// (the bullet gone), else inside the graze radius a near miss.
TEST(WorldShapes, HitsAndNearMissesAtEachBulletsOwnRadii) {
    const struct {
        double hit, graze;
    } radii[] = {{6, 16}, {20, 40}, {0.5, 3}, {2.25, 200}, {30, 10}, {0, 0}};
    for (const auto& r : radii) {
        SCOPED_TRACE(testing::Message() << "hit " << r.hit << ", graze " << r.graze);
        for (const double at : {r.hit, r.graze}) {
            for (const double d : {std::nextafter(at, 0.0), at, std::nextafter(at, 1000.0)}) {
                if (d < 0 || d > 800) continue;
                BulletWorld w;
                w.playerPos = Vector2{0, 300};
                const int32_t slot = w.MakeBullet(Still(d, 300));
                ASSERT_TRUE(w.SetShape(slot, BulletShape{r.hit, r.graze, 0}));
                w.UpdateBullets();
                const bool hit = d < r.hit, graze = !hit && d < r.graze;
                EXPECT_EQ(w.collisionCount, hit) << "at " << d;
                EXPECT_EQ(w.semiCollisionCount, graze) << "at " << d;
                EXPECT_EQ(w.bullet(slot).active, !hit) << "at " << d;
                EXPECT_EQ(w.bullet(slot).semiCollidable, !graze) << "at " << d;
                // A near miss is counted once in the bullet's life.
                w.UpdateBullets();
                EXPECT_EQ(w.semiCollisionCount, graze) << "at " << d;
            }
        }
    }
}

// A shape of exactly 6 and 16 (turned, so that it has one) decides as the
// plain pass does, at the radii's nearest neighbours on every side, where
// the plain pass decides on the squared distance.
TEST(WorldShapes, TheDefaultRadiiDecideAsThePlainPass) {
    const Vector2 player{123.456789, 77.7};
    std::vector<Bullet> pool{Bullet{}};
    BulletWorld w;
    w.playerPos = player;
    for (double radius : {6.0, 16.0}) {
        for (double r : {std::nextafter(radius, 0.0), radius, std::nextafter(radius, 100.0)}) {
            for (int k = 0; k < 16; k++) {
                const double a = k * 0.39269908169872414;
                const Bullet b = Still(player.x + r * std::cos(a), player.y + r * std::sin(a));
                pool.push_back(b);
                const int32_t slot = w.MakeBullet(b);
                ASSERT_TRUE(w.SetShape(slot, BulletShape{6, 16, 1}));
            }
        }
    }
    ASSERT_EQ(w.shapeCount(), static_cast<int32_t>(pool.size()) - 1);
    int32_t collisions = 0, semis = 0;
    PlainUpdateBullets(pool.data(), static_cast<int32_t>(pool.size()) - 1, player, collisions,
                       semis);
    w.UpdateBullets();
    EXPECT_GT(collisions, 0);
    EXPECT_GT(semis, 0);
    EXPECT_EQ(w.collisionCount, collisions);
    EXPECT_EQ(w.semiCollisionCount, semis);
    for (int32_t i = 1; i <= w.bulletPoolTop; i++)
        ASSERT_EQ(memcmp(&w.bullet(i), &pool[i], sizeof(Bullet)), 0) << "slot " << i;
}

// A shape goes with its bullet however it dies (a hit, the cull, Retire),
// and a default one is none; the slot's next bullet starts without.
TEST(WorldShapes, ShapesDieWithTheirBullets) {
    BulletWorld w;
    w.playerPos = Vector2{400, 300};
    const int32_t hit = w.MakeBullet(Still(430, 300));
    const int32_t culled = w.MakeBullet(Bullet{805, 100, -1, 0, 10, 1, 1, 1, 0});
    const int32_t retired = w.MakeBullet(Still(100, 100));
    const int32_t kept = w.MakeBullet(Still(700, 500));
    for (int32_t s : {hit, culled, retired, kept}) ASSERT_TRUE(w.SetShape(s, {40, 50, 1}));
    EXPECT_FALSE(w.SetShape(99, {40, 50, 1})) << "not a live slot";
    EXPECT_EQ(w.shapeCount(), 4);
    EXPECT_EQ(w.Retire(retired), SlotCheck::Live);
    w.UpdateBullets();
    EXPECT_EQ(w.collisionCount, 1);
    EXPECT_EQ(w.shapeCount(), 1);
    EXPECT_EQ(w.turnedCount(), 1);
    EXPECT_TRUE(w.Turned(kept));
    for (int32_t s : {hit, culled, retired}) {
        EXPECT_FALSE(w.HasShape(s));
        const int32_t again = w.MakeBullet(Still(100, 100));
        EXPECT_FALSE(w.HasShape(again));
        EXPECT_FALSE(w.Turned(again));
        EXPECT_EQ(w.ShapeOf(again).hit, 6);
    }
    ASSERT_TRUE(w.SetShape(kept, BulletShape{}));
    EXPECT_EQ(w.shapeCount(), 0);
    EXPECT_EQ(w.turnedCount(), 0);
    ASSERT_TRUE(w.SetShape(kept, BulletShape{6, 16, 5}));
    EXPECT_EQ(w.ShapeOf(kept).turned, 1) << "kept as 0 or 1";
}

// A snapshot holds the shapes: after a restore the frames give what they
// gave after the save, to the bit.
TEST(WorldShapes, SnapshotsKeepTheShapes) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    BulletWorld w;
    w.playerPos = Vector2{400, 300};
    for (int i = 0; i < 3000; i++) {
        const double a = 6.283185307179586 * u(rng);
        const int32_t s = w.MakeBullet(
            Bullet{800 * u(rng), 600 * u(rng), std::cos(a), std::sin(a), 2 * u(rng), 1, 1, 1, 0});
        if (i % 3 == 0) {
            ASSERT_TRUE(w.SetShape(s, {30 * u(rng), 60 * u(rng), i % 2}));
        }
    }
    WorldSnapshot snap;
    ASSERT_TRUE(w.SaveSnapshot(snap));
    BulletWorld later;
    ASSERT_TRUE(later.RestoreSnapshot(snap));
    for (int f = 0; f < 30; f++) {
        w.UpdateBullets();
        later.UpdateBullets();
    }
    ExpectSameShapes(w, later);
    EXPECT_GT(w.collisionCount, 0);
    ASSERT_TRUE(w.RestoreSnapshot(snap));
    BulletWorld fresh;
    ASSERT_TRUE(fresh.RestoreSnapshot(snap));
    ExpectSameShapes(w, fresh);
}

// Shapes among plain bullets and bullets with motion, over 40 frames: the
// pass on 2, 3 and 4 threads leaves what one thread leaves.
TEST(WorldShapes, ThePassOnThreadsMatchesOneThread) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    const int32_t n = BulletWorld::kGrainWords * 64 * 8 + 300;
    for (int threads : {2, 3, 4}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        BulletWorld one, split;
        split.SetWorkers(&pool);
        for (BulletWorld* w : {&one, &split}) w->playerPos = Vector2{400, 300};
        std::mt19937 fill(threads);
        for (int32_t s = 1; s <= n; s++) {
            const double a = 6.283185307179586 * u(fill);
            const Bullet b{820 * u(fill) - 10,
                           620 * u(fill) - 10,
                           std::cos(a),
                           std::sin(a),
                           2 * u(fill),
                           1,
                           1,
                           1,
                           0};
            const uint32_t kind = fill() % 4;
            const BulletShape shape{40 * u(fill), 80 * u(fill), static_cast<int32_t>(fill() % 2)};
            for (BulletWorld* w : {&one, &split}) {
                ASSERT_EQ(w->MakeBullet(b), s);
                if (kind & 1) {
                    ASSERT_TRUE(w->SetShape(s, shape));
                }
                if (kind & 2) {
                    BulletMotion m;
                    m.SetSpin(0.03);
                    ASSERT_TRUE(w->SetMotion(s, m));
                }
            }
        }
        const int32_t given = one.shapeCount();
        ASSERT_GT(given, n / 3);
        for (int frame = 0; frame < 40; frame++) {
            one.UpdateBullets();
            split.UpdateBullets();
            const Bullet fresh = Still(800 * u(rng), 600 * u(rng));
            const int32_t a = one.MakeBullet(fresh), b = split.MakeBullet(fresh);
            ASSERT_EQ(a, b);
            ASSERT_TRUE(one.SetShape(a, {25, 30, 1}));
            ASSERT_TRUE(split.SetShape(b, {25, 30, 1}));
        }
        ExpectSameShapes(one, split);
        EXPECT_GT(one.collisionCount, 0);
        EXPECT_LT(one.shapeCount() + 100, given) << "the dead bullets' shapes were dropped";
    }
}

}  // namespace
