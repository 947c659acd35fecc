// pool_test.cpp: the bullet pool -- first-fit allocation and the top,
// culling bounds, collision distances, the counts, the start-up reset -- and
// the allocator against a plain first-fit model over a random history.
#include <random>

#include "script_fixture.h"

namespace {

class PoolTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        playerPos = Vector2{400, 400};
    }
    // A still bullet, as CreateBullet makes it.
    int32_t Place(double x, double y, double speed = 0, double dirX = 1, double dirY = 0) {
        return MakeBullet(Bullet{x, y, dirX, dirY, speed, 1, 1, 1, 0x80FFFFFF});
    }
    // Moves a bullet off the field so that the next update culls it.
    void Cull(int32_t slot) {
        world.SetX(slot, -100);
        UpdateBullets();
    }
};

TEST_F(PoolTest, FirstFitAndTheTop) {
    EXPECT_EQ(Place(100, 100), 1) << "the first allocation";
    EXPECT_EQ(bulletPoolTop, 1);
    EXPECT_EQ(Place(100, 100), 2);
    EXPECT_EQ(Place(100, 100), 3);
    Cull(2);
    EXPECT_EQ(bulletPool[2].active, 0);
    EXPECT_EQ(Place(100, 100), 2) << "the freed slot is reused";
    EXPECT_EQ(bulletPoolTop, 3) << "the top stays";
    EXPECT_EQ(Place(100, 100), 4);

    Cull(4);
    Cull(1);
    EXPECT_EQ(Place(100, 100), 1) << "lowest first";
    EXPECT_EQ(Place(100, 100), 4);
    EXPECT_EQ(Place(100, 100), 5);
    EXPECT_EQ(bulletPoolTop, 5);
}

TEST_F(PoolTest, CullingBoundsAreStrict) {
    struct Case {
        double x, y;
        bool staysActive;
    };
    const Case cases[] = {
        {-10, 300, true},   {-10.5, 300, false}, {810, 300, true},   {810.5, 300, false},
        {300, -10, true},   {300, -10.5, false}, {300, 610, true},   {300, 610.5, false},
        {1e9, 300, false},
    };
    for (const Case& c : cases) Place(c.x, c.y);
    UpdateBullets();
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(bulletPool[i + 1].active, cases[i].staysActive ? 1 : 0)
            << cases[i].x << ", " << cases[i].y;
    EXPECT_EQ(collisionCount, 0);
}

TEST_F(PoolTest, MotionIsAgainstTheDirection) {
    const int32_t slot = Place(100, 100, 2, 0.6, 0.8);
    UpdateBullets();
    EXPECT_EQ(bulletPool[slot].x, 100 - 2 * 0.6);
    EXPECT_EQ(bulletPool[slot].y, 100 - 2 * 0.8);
}

TEST_F(PoolTest, CollisionDistances) {
    struct Case {
        double dx;
        bool active;
        int collisions, semis;
    };
    const Case cases[] = {
        {5.99, false, 1, 0},  // a collision removes the bullet, no semi-collision test
        {6.0, true, 0, 1},    // exactly 6: not a collision, a semi-collision
        {15.9, true, 0, 1},
        {16.0, true, 0, 0},   // exactly 16: neither
    };
    for (const Case& c : cases) {
        ResetBulletPool();
        collisionCount = semiCollisionCount = 0;
        const int32_t slot = Place(400 + c.dx, 400);
        UpdateBullets();
        EXPECT_EQ(bulletPool[slot].active, c.active ? 1 : 0) << c.dx;
        EXPECT_EQ(collisionCount, c.collisions) << c.dx;
        EXPECT_EQ(semiCollisionCount, c.semis) << c.dx;
    }
}

TEST_F(PoolTest, ASemiCollisionIsCountedOnceThenACollisionRemoves) {
    const int32_t slot = Place(410, 400);
    UpdateBullets();
    UpdateBullets();
    EXPECT_EQ(semiCollisionCount, 1) << "once in the bullet's life";
    EXPECT_EQ(bulletPool[slot].semiCollidable, 0);
    playerPos = Vector2{405, 400};
    UpdateBullets();
    EXPECT_EQ(collisionCount, 1);
    EXPECT_EQ(bulletPool[slot].active, 0);
    UpdateBullets();
    EXPECT_EQ(collisionCount, 1) << "a retired bullet is skipped";
}

TEST_F(PoolTest, ACulledBulletIsStillTestedThatFrame) {
    playerPos = Vector2{-12, 300};
    const int32_t slot = Place(-9, 300, 1.5);  // moves to -10.5: culled, 1.5 from the player
    UpdateBullets();
    EXPECT_EQ(bulletPool[slot].active, 0);
    EXPECT_EQ(collisionCount, 1);
}

TEST_F(PoolTest, RetiredBulletsAreNotMoved) {
    const int32_t slot = Place(-9, 300, 5);
    UpdateBullets();  // to -14: culled
    ASSERT_EQ(bulletPool[slot].active, 0);
    UpdateBullets();
    EXPECT_EQ(bulletPool[slot].x, -14) << "its old values stay";
}

TEST_F(PoolTest, TheStartUpResetEmptiesThePool) {
    Place(1, 1);
    Place(2, 2);
    collisionCount = 4;
    ResetBulletPool();
    EXPECT_EQ(bulletPoolTop, 0);
    EXPECT_EQ(collisionCount, 4) << "the counts are never reset";
    EXPECT_EQ(Place(3, 3), 1) << "the next bullet gets slot 1 again";
    EXPECT_EQ(bulletPoolTop, 1);
}

TEST_F(PoolTest, DistanceIsEuclidean) {
    EXPECT_EQ(Distance(1, 2, 4, 6), 5);
    EXPECT_EQ(Distance(-3, 0, 0, -4), 5);
}

// Allocation with its free-slot hint must answer exactly what a scan from
// slot 1 answers, whatever the history of allocations and retirements.
TEST_F(PoolTest, MatchesAPlainFirstFitScanOverARandomHistory) {
    std::mt19937 rng(7);
    std::vector<bool> live(1, false);  // slot 0 unused
    int32_t top = 0;
    for (int step = 0; step < 20000; step++) {
        if (rng() % 3 != 0 || top == 0) {
            int32_t expected = 1;
            while (expected <= top && live[expected]) expected++;
            if (expected > top) {
                top = expected;
                live.push_back(false);
            }
            ASSERT_EQ(Place(100, 100), expected) << "step " << step;
            live[expected] = true;
        } else {
            // Retire up to three bullets in one update.
            for (int k = 0; k < 3; k++) {
                const int32_t slot = 1 + static_cast<int32_t>(rng() % top);
                if (live[slot]) world.SetX(slot, -100);
                live[slot] = false;
            }
            UpdateBullets();
        }
        ASSERT_EQ(bulletPoolTop, top);
    }
}

}  // namespace
