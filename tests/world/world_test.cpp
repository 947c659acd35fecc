// world_test.cpp: BulletWorld::UpdateBullets against the plain pass -- every
// slot from 1 to the top, Distance for both tests -- written out here as the
// reference: at the distances 6 and 16 and their nearest neighbours, over
// runs of free slots across the slot map's words, on reused slots, and on
// generated pools, bit for bit (records, counts, next allocations).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "world/bullet_world.h"
#include "world/plain_pass.h"

namespace {

// The plain pass on a copy of the records, with first-fit by a scan.
struct ReferenceWorld {
    std::vector<Bullet> pool;  // slots 0 .. top
    int32_t collisionCount = 0, semiCollisionCount = 0;
    Vector2 playerPos;

    void UpdateBullets() {
        PlainUpdateBullets(pool.data(), static_cast<int32_t>(pool.size()) - 1, playerPos,
                           collisionCount, semiCollisionCount);
    }
    int32_t FirstFree() const {
        size_t i = 1;
        while (i < pool.size() && pool[i].active) i++;
        return static_cast<int32_t>(i);
    }
};

Bullet Still(double x, double y) { return Bullet{x, y, 1, 0, 0, 1, 1, 1, 0x80FFFFFF}; }

int32_t Place(BulletWorld& w, ReferenceWorld& r, const Bullet& b) {
    const int32_t slot = w.MakeBullet(b);
    EXPECT_EQ(slot, r.FirstFree());
    if (static_cast<size_t>(slot) == r.pool.size()) r.pool.push_back(b);
    else r.pool[slot] = b;
    return slot;
}

void ExpectSame(const BulletWorld& w, const ReferenceWorld& r, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(static_cast<size_t>(w.bulletPoolTop) + 1, r.pool.size());
    EXPECT_EQ(w.collisionCount, r.collisionCount);
    EXPECT_EQ(w.semiCollisionCount, r.semiCollisionCount);
    for (int32_t i = 1; i <= w.bulletPoolTop; i++)
        ASSERT_EQ(memcmp(&w.bullet(i), &r.pool[i], sizeof(Bullet)), 0) << "slot " << i;
}

// Offsets from the player at the two radii and their nearest neighbours,
// along the axes and on diagonals, where the squared distance and the root
// round differently.
std::vector<Vector2> BoundaryOffsets() {
    std::vector<Vector2> out;
    for (double radius : {6.0, 16.0}) {
        const double around[] = {std::nextafter(radius, 0.0), radius,
                                 std::nextafter(radius, 100.0)};
        for (double r : around) {
            out.push_back({r, 0});
            out.push_back({-r, 0});
            out.push_back({0, r});
            out.push_back({0, -r});
            for (int k = 1; k < 8; k++) {
                const double a = k * 0.39269908169872414;  // pi / 8 steps
                const double x = r * std::cos(a), y = r * std::sin(a);
                out.push_back({x, y});
                out.push_back({std::nextafter(x, 0.0), y});
                out.push_back({std::nextafter(x, 100.0), std::nextafter(y, 100.0)});
            }
        }
    }
    return out;
}

TEST(WorldPass, ExactRadiiAreNotInside) {
    // Exactly 6 away: no collision, a semi-collision; exactly 16: neither.
    for (const Vector2 player : {Vector2{400, 300}, Vector2{0.1, 0.7}, Vector2{-3.3, 609.9}}) {
        BulletWorld w;
        w.playerPos = player;
        const int32_t six = w.MakeBullet(Still(player.x + 6, player.y));
        const int32_t sixteen = w.MakeBullet(Still(player.x, player.y - 16));
        w.UpdateBullets();
        EXPECT_EQ(w.collisionCount, 0);
        EXPECT_EQ(w.semiCollisionCount, 1);
        EXPECT_EQ(w.bullet(six).semiCollidable, 0);
        EXPECT_EQ(w.bullet(sixteen).semiCollidable, 1);
        EXPECT_EQ(w.bullet(six).active, 1);
    }
}

TEST(WorldPass, BoundaryNeighboursDecideAsDistanceDoes) {
    // Players at positions where x - px is exact and where it rounds.
    for (const Vector2 player : {Vector2{400, 300}, Vector2{0.1, 0.7}, Vector2{123.456789, 77.7}}) {
        BulletWorld w;
        ReferenceWorld r;
        w.playerPos = r.playerPos = player;
        r.pool.push_back(Bullet{});
        int inside6 = 0, inside16 = 0;
        for (const Vector2& o : BoundaryOffsets()) {
            const Bullet b = Still(player.x + o.x, player.y + o.y);
            Place(w, r, b);
            const double d = Distance(b.x, b.y, player.x, player.y);
            inside6 += d < 6;
            inside16 += d >= 6 && d < 16;
        }
        ASSERT_GT(inside6, 0);
        ASSERT_GT(inside16, 0);
        w.UpdateBullets();
        r.UpdateBullets();
        ExpectSame(w, r, "boundary offsets");
        EXPECT_EQ(w.collisionCount, inside6);
        EXPECT_EQ(w.semiCollisionCount, inside16);
    }
}

// Near each squared radius, within thousands of representable steps, the
// root decides as the square does: no sum below 36 has a root of 6, none
// below 256 a root of 16. (The pass takes the root in a wider band anyway.)
TEST(WorldPass, RootsAndSquaresAgreeAtTheRadii) {
    for (double radius : {6.0, 16.0}) {
        const double square = radius * radius;
        double below = square, above = square;
        for (int k = 0; k < 4000; k++) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1000.0);
            ASSERT_LT(std::sqrt(below), radius) << below;
            ASSERT_GE(std::sqrt(above), radius) << above;
        }
        EXPECT_EQ(std::sqrt(square), radius);
    }
}

TEST(WorldPass, NaNAndInfinitePositionsAreRetiredWithoutCounts) {
    BulletWorld w;
    w.playerPos = {400, 300};
    const double bad[][2] = {{NAN, 300}, {400, NAN}, {INFINITY, 300}, {400, -INFINITY}};
    for (const auto& p : bad) w.MakeBullet(Still(p[0], p[1]));
    w.UpdateBullets();
    EXPECT_EQ(w.collisionCount, 0);
    EXPECT_EQ(w.semiCollisionCount, 0);
    // A NaN position is nowhere: retired as one that left, as an infinite
    // one is, and so in the plain pass.
    for (int32_t slot = 1; slot <= 4; slot++)
        EXPECT_EQ(w.bullet(slot).active, 0) << "slot " << slot << " at (" << w.bullet(slot).x
                                            << ", " << w.bullet(slot).y << ") is still live";
    EXPECT_EQ(w.LiveCount(), 0);
    Bullet plain[5] = {};
    for (int i = 0; i < 4; i++) plain[i + 1] = Still(bad[i][0], bad[i][1]);
    int32_t collisions = 0, semi = 0;
    PlainUpdateBullets(plain, 4, w.playerPos, collisions, semi);
    for (int i = 1; i <= 4; i++) EXPECT_EQ(plain[i].active, 0) << "the plain pass, slot " << i;
}

// Runs of free slots of every length around the 64-slot words of the slot
// map, then reuse of the freed slots, lowest first.
TEST(WorldPass, RetiredRunsAndSlotReuse) {
    struct Run {
        int32_t first, last;
    };
    const Run runs[] = {{1, 1}, {3, 63}, {64, 64}, {65, 200}, {255, 256}, {300, 511}};
    BulletWorld w;
    ReferenceWorld r;
    w.playerPos = r.playerPos = {400, 300};
    r.pool.push_back(Bullet{});
    for (int i = 1; i <= 600; i++) Place(w, r, Still(10 + i % 700, 20 + i % 500));
    for (const Run& run : runs)
        for (int32_t s = run.first; s <= run.last; s++) {
            w.SetX(s, -100);
            r.pool[s].x = -100;
        }
    w.UpdateBullets();
    r.UpdateBullets();
    ExpectSame(w, r, "after retiring the runs");
    for (const Run& run : runs)
        for (int32_t s = run.first; s <= run.last; s++) ASSERT_EQ(w.bullet(s).active, 0);

    // Refill part of the runs, moving bullets; the pass visits them again.
    for (int k = 0; k < 150; k++) {
        Bullet b = Still(200 + k, 300);
        b.speed = 1.5;
        b.dirX = -0.6;
        b.dirY = 0.8;
        const int32_t slot = Place(w, r, b);
        ASSERT_LE(slot, 300) << "freed slots are reused before the top grows";
    }
    EXPECT_EQ(w.bulletPoolTop, 600);
    for (int frame = 0; frame < 5; frame++) {
        w.UpdateBullets();
        r.UpdateBullets();
        ExpectSame(w, r, "reused slots moving");
    }
    // A retired slot is skipped and stays free for reuse.
    ASSERT_EQ(w.Retire(600), SlotCheck::Live);
    r.pool[600].active = 0;
    w.UpdateBullets();
    r.UpdateBullets();
    ExpectSame(w, r, "slot retired");
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), r.FirstFree());

    w.ResetBulletPool();
    EXPECT_EQ(w.MakeBullet(Still(400, 295)), 1);
    w.UpdateBullets();
    EXPECT_EQ(w.collisionCount, r.collisionCount + 1) << "the reset pool's one bullet";
}

// Generated pools: bullets crowding the player, leaving the field, fresh
// ones filling the holes, frame after frame, against the reference.
TEST(WorldPass, MatchesThePlainPassOnGeneratedPools) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        BulletWorld w;
        ReferenceWorld r;
        r.pool.push_back(Bullet{});
        for (int frame = 0; frame < 30; frame++) {
            w.playerPos = r.playerPos = {390 + 20 * unit(rng), 290 + 20 * unit(rng)};
            const int spawn = static_cast<int>(rng() % 400);
            for (int k = 0; k < spawn; k++) {
                const double angle = 6.283185307179586 * unit(rng);
                const double radius = rng() % 2 ? 30 * unit(rng) : 500 * unit(rng);
                Bullet b{r.playerPos.x + radius * std::cos(angle),
                         r.playerPos.y + radius * std::sin(angle),
                         std::cos(angle * 3), std::sin(angle * 3), 4 * unit(rng), 1, 1,
                         static_cast<int32_t>(rng() % 10), static_cast<uint32_t>(rng())};
                if (rng() % 8 == 0) b.semiCollidable = 0;
                Place(w, r, b);
            }
            w.UpdateBullets();
            r.UpdateBullets();
            ExpectSame(w, r, "generated frame");
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(w.collisionCount, 0);
        EXPECT_GT(w.semiCollisionCount, 0);
    }
}

TEST(WorldPass, ForEachActiveVisitsTheActiveSlotsInOrder) {
    BulletWorld w;
    w.ForEachActive([](int32_t, const Bullet&) { ADD_FAILURE() << "empty pool"; });
    for (int i = 0; i < 300; i++) w.MakeBullet(Still(100, 100));
    for (int32_t s : {1, 2, 63, 64, 65, 128, 299}) w.SetX(s, -100);
    w.UpdateBullets();
    w.Retire(200);
    // An inactive record handed in takes slot 1 and leaves its bit set.
    Bullet idle = Still(100, 100);
    idle.active = 0;
    ASSERT_EQ(w.MakeBullet(idle), 1);
    std::vector<int32_t> seen, expected;
    w.ForEachActive([&](int32_t slot, const Bullet& b) {
        EXPECT_EQ(&b, &w.bullet(slot));
        seen.push_back(slot);
    });
    for (int32_t s = 1; s <= w.bulletPoolTop; s++)
        if (w.bullet(s).active) expected.push_back(s);
    EXPECT_EQ(expected.size(), 300u - 8);  // seven culled, one retired
    EXPECT_EQ(seen, expected);
}

}  // namespace
