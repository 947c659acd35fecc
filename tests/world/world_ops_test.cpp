// world_ops_test.cpp: the world's operations on single bullets -- making one
// in the first free slot, the slot check of the setters, retiring -- and a
// random history of makes, retirements and culls against a plain first-fit
// model, so that a retired slot is reused exactly as a culled one is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "world/bullet_world.h"
#include "world/plain_pass.h"

namespace {

// These tests drive a BulletWorld through its public calls and compare the slot numbers, SlotCheck
// results and record bytes that come back with values worked out by hand. Many end by making more
// bullets, because the slot that MakeBullet returns shows which slots the world holds free without
// looking inside it. The random history goes further: it runs the same steps on a plain vector
// indexed by slot and compares the two. The last tests cover the slot limit and the release of the
// storage.
Bullet Still(double x, double y) { return Bullet{x, y, 1, 0, 0, 1, 1, 1, 0x80FFFFFF}; }

// Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN matches itself when its
// bits are the same.
bool SameRecord(const Bullet& a, const Bullet& b) { return memcmp(&a, &b, sizeof(Bullet)) == 0; }

TEST(WorldOps, MakeBulletFromAnAngleGivesTheScriptsBullet) {
    BulletWorld w;
    EXPECT_EQ(w.bullets(), nullptr) << "no storage before the first bullet";
    for (double angle : {0.0, 1.5, -2.25, 3.141592653589793, 1e6}) {
        // The direction must equal std::cos and std::sin of the angle to the bit, so rounding the
        // angle or reducing it first, as with 1e6, could fail here.
        const int32_t slot = w.MakeBullet(12.5, -3.25, angle, 2.75);
        ASSERT_GT(slot, 0);
        const Bullet expected{12.5, -3.25, std::cos(angle), std::sin(angle), 2.75, 1,
                              1,    1,     0x80FFFFFF};
        EXPECT_TRUE(SameRecord(w.bullet(slot), expected)) << angle;
    }
    EXPECT_EQ(w.bulletPoolTop, 5);
    // The array is indexed by slot, with slot 0 in front as an unused record, so slot n lies at
    // bullets() + n.
    EXPECT_EQ(w.bullets() + 5, &w.bullet(5));
    EXPECT_EQ(w.bullet(0).active, 0) << "slot 0 is never handed out";
}

TEST(WorldOps, MakeBulletTakesTheRecordAsGiven) {
    BulletWorld w;
    const Bullet b{1, 2, 0.6, 0.8, 3, 1, 0, -7, 0x01020304};
    ASSERT_EQ(w.MakeBullet(b), 1);
    EXPECT_TRUE(SameRecord(w.bullet(1), b));
    // An inactive record leaves its slot free: the next bullet takes it.
    Bullet idle = b;
    idle.active = 0;
    // The inactive record still raises the top to 2, which is why the check below gives Free and
    // not AboveTop.
    ASSERT_EQ(w.MakeBullet(idle), 2);
    EXPECT_EQ(w.CheckSlot(2), SlotCheck::Free);
    EXPECT_EQ(w.MakeBullet(Still(5, 5)), 2);
    EXPECT_EQ(w.bulletPoolTop, 2);
}

// Every setter against every kind of slot: only a live bullet changes, and
// only in its own field.
TEST(WorldOps, SettersCheckTheSlotAndChangeOneField) {
    struct Setter {
        const char* name;
        // A plain function pointer, so the lambdas can't capture; the value written in `set` and
        // the one in `expect` must be kept equal by hand.
        SlotCheck (*set)(BulletWorld&, int32_t);
        void (*expect)(Bullet&);  // the same change made by hand
    };
    const Setter setters[] = {
        {"SetX", [](BulletWorld& w, int32_t s) { return w.SetX(s, 123.25); },
         [](Bullet& b) { b.x = 123.25; }},
        {"SetY", [](BulletWorld& w, int32_t s) { return w.SetY(s, -0.5); },
         [](Bullet& b) { b.y = -0.5; }},
        {"SetSpeed", [](BulletWorld& w, int32_t s) { return w.SetSpeed(s, 9.5); },
         [](Bullet& b) { b.speed = 9.5; }},
        {"SetDirection", [](BulletWorld& w, int32_t s) { return w.SetDirection(s, -0.6, 0.8); },
         [](Bullet& b) {
             b.dirX = -0.6;
             b.dirY = 0.8;
         }},
        {"SetSpriteIndex", [](BulletWorld& w, int32_t s) { return w.SetSpriteIndex(s, -4); },
         [](Bullet& b) { b.spriteIndex = -4; }},
        {"CheckSlot", [](BulletWorld& w, int32_t s) { return w.CheckSlot(s); }, [](Bullet&) {}},
    };
    struct Case {
        int32_t slot;
        SlotCheck check;
    };
    // Slots 1 and 3 live, 2 retired, top 3.
    const Case cases[] = {{1, SlotCheck::Live},
                          {3, SlotCheck::Live},
                          {2, SlotCheck::Free},
                          {4, SlotCheck::AboveTop},
                          {INT32_MAX, SlotCheck::AboveTop},
                          {0, SlotCheck::BelowOne},
                          {-1, SlotCheck::BelowOne},
                          {INT32_MIN, SlotCheck::BelowOne}};
    for (const Setter& setter : setters)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << setter.name << " on slot " << c.slot);
            // A new world for each pair, since the last check below fills slot 2 again.
            BulletWorld w;
            for (int i = 1; i <= 3; i++) w.MakeBullet(Bullet{10.0 * i, 20, 1, 0, 2, 1, 1, i, 7});
            ASSERT_EQ(w.Retire(2), SlotCheck::Live);
            // Copied after the retirement and from slot 0 on, so the index is the slot number and
            // slot 2 is already inactive in the copy.
            std::vector<Bullet> before(w.bullets(), w.bullets() + 4);
            EXPECT_EQ(setter.set(w, c.slot), c.check);
            // Only the live cases, slots 1 and 3, index the copy; INT32_MAX or -1 would run
            // outside its four records.
            if (c.check == SlotCheck::Live) setter.expect(before[c.slot]);
            for (int32_t s = 0; s <= 3; s++) EXPECT_TRUE(SameRecord(w.bullet(s), before[s])) << s;
            EXPECT_EQ(w.bulletPoolTop, 3);
            EXPECT_EQ(w.MakeBullet(Still(1, 1)), 2) << "the free slot is still the first";
        }
}

TEST(WorldOps, AnEmptyWorldHasNoSlotInRange) {
    BulletWorld w;
    EXPECT_EQ(w.CheckSlot(1), SlotCheck::AboveTop);
    EXPECT_EQ(w.CheckSlot(0), SlotCheck::BelowOne);
    EXPECT_EQ(w.Retire(1), SlotCheck::AboveTop);
    EXPECT_EQ(w.SetX(0, 1), SlotCheck::BelowOne);
    // The refused calls must leave no trace: the top stays 0 and the first bullet still gets slot
    // 1.
    EXPECT_EQ(w.bulletPoolTop, 0);
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 1);
}

TEST(WorldOps, ARetiredSlotIsTheNextBulletsFirstFit) {
    BulletWorld w;
    for (int i = 0; i < 6; i++) w.MakeBullet(Still(100, 100));
    EXPECT_EQ(w.Retire(3), SlotCheck::Live);
    EXPECT_EQ(w.bullet(3).active, 0);
    EXPECT_EQ(w.bullet(3).x, 100) << "the record keeps its last values, as a cull leaves them";
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 3);
    // Retired above and below the last allocation: lowest first.
    w.Retire(5);
    // The last bullet went into slot 3, so 5 lies above it and 2 below. The next ones take 2, then
    // 5, and with 1 to 6 all live again the one after gets 7.
    w.Retire(2);
    EXPECT_EQ(w.MakeBullet(Still(2, 2)), 2);
    EXPECT_EQ(w.MakeBullet(Still(3, 3)), 5);
    EXPECT_EQ(w.MakeBullet(Still(4, 4)), 7);
    EXPECT_EQ(w.bulletPoolTop, 7);
}

TEST(WorldOps, RetiringTheTopSlotKeepsTheTop) {
    BulletWorld w;
    for (int i = 0; i < 64; i++) w.MakeBullet(Still(100, 100));  // top 64: a word's edge
    EXPECT_EQ(w.Retire(64), SlotCheck::Live);
    EXPECT_EQ(w.bulletPoolTop, 64) << "the top never goes down";
    int visited = 0;
    w.ForEachActive([&](int32_t slot, const Bullet&) {
        visited++;
        EXPECT_NE(slot, 64);
    });
    EXPECT_EQ(visited, 63);
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 64) << "reused before the top grows";
    EXPECT_EQ(w.bulletPoolTop, 64);
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 65);
}

TEST(WorldOps, RetiringAFreeSlotDoesNothing) {
    BulletWorld w;
    w.playerPos = {400, 300};
    for (int i = 0; i < 4; i++) w.MakeBullet(Still(100, 100));
    // Far past the culling edge at -10. SetX alone frees nothing; the slot becomes free in the
    // pass that follows.
    w.SetX(2, -100);
    w.UpdateBullets();  // slot 2 culled
    ASSERT_EQ(w.CheckSlot(2), SlotCheck::Free);
    const Bullet culled = w.bullet(2);
    EXPECT_EQ(w.Retire(2), SlotCheck::Free);
    EXPECT_TRUE(SameRecord(w.bullet(2), culled));
    ASSERT_EQ(w.Retire(3), SlotCheck::Live);
    // If the second retirement counted again, slot 3 could be handed out twice; the slots 2, 3 and
    // 5 below show that it isn't.
    EXPECT_EQ(w.Retire(3), SlotCheck::Free) << "twice is once";
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 2);
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 3);
    EXPECT_EQ(w.MakeBullet(Still(1, 1)), 5);
}

TEST(WorldOps, ARetiredBulletIsNeitherMovedNorCounted) {
    BulletWorld w;
    w.playerPos = {400, 300};
    const int32_t onPlayer = w.MakeBullet(Still(400, 300));
    // 2 and 10 away on the axes is a distance of about 10.2, between the radii 6 and 16. A pass
    // that still moved it would leave x at 401.
    Bullet moving = Still(402, 310);  // within 16: would be a semi-collision
    moving.speed = 1;
    const int32_t near = w.MakeBullet(moving);
    w.Retire(onPlayer);
    w.Retire(near);
    w.UpdateBullets();
    EXPECT_EQ(w.collisionCount, 0);
    EXPECT_EQ(w.semiCollisionCount, 0);
    EXPECT_EQ(w.bullet(near).x, 402);
}

// Random makes, retirements (Retire, and culls by moving a bullet off the
// field) and frames, against the plain pass over a copy of the records with
// first fit by a scan from slot 1.
TEST(WorldOps, RetireAndCullFreeSlotsAlikeOverARandomHistory) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        BulletWorld w;
        // Slot 0 gets a dummy record, so the index is the slot and size() - 1 is the top.
        std::vector<Bullet> pool(1, Bullet{});
        int32_t collisions = 0, semis = 0;
        w.playerPos = {400, 300};
        for (int step = 0; step < 3000; step++) {
            const uint32_t what = rng() % 10;
            const int32_t top = static_cast<int32_t>(pool.size()) - 1;
            // An empty pool forces a make, which also keeps `rng() % top` below from dividing by
            // zero.
            if (what < 5 || top == 0) {
                // First fit by definition: the lowest inactive slot, or top + 1 when all are live.
                int32_t expected = 1;
                while (expected <= top && pool[expected].active) expected++;
                // x runs from 300 to 499 and y from 200 to 399, around the player at (400, 300),
                // so bullets start inside the field and some lie close enough to hit.
                const Bullet b = Still(300 + rng() % 200, 200 + rng() % 200);
                ASSERT_EQ(w.MakeBullet(b), expected) << "step " << step;
                if (expected > top)
                    pool.push_back(b);
                else
                    pool[expected] = b;
            } else if (what < 8) {
                const int32_t slot = static_cast<int32_t>(rng() % (top + 3)) - 1;  // -1 .. top + 1
                const SlotCheck want = slot > top          ? SlotCheck::AboveTop
                                       : slot < 1          ? SlotCheck::BelowOne
                                       : pool[slot].active ? SlotCheck::Live
                                                           : SlotCheck::Free;
                ASSERT_EQ(w.Retire(slot), want) << "step " << step;
                // Only the flag changes, because the final comparison covers the bytes of free
                // slots too.
                if (want == SlotCheck::Live) pool[slot].active = 0;
            } else if (what < 9) {
                const int32_t slot = 1 + static_cast<int32_t>(rng() % top);
                // The bullet stays live until the next pass culls it, and may be retired before
                // then. On a free slot SetX changes nothing, so the model skips it as well.
                w.SetX(slot, -100);
                if (pool[slot].active) pool[slot].x = -100;
            } else {
                w.UpdateBullets();
                // The counts add up over all passes of a seed, as the world's own do, and are
                // compared once at the end.
                PlainUpdateBullets(pool.data(), top, w.playerPos, collisions, semis);
            }
            ASSERT_EQ(w.bulletPoolTop + 1, static_cast<int32_t>(pool.size()));
        }
        for (int32_t s = 1; s <= w.bulletPoolTop; s++)
            ASSERT_TRUE(SameRecord(w.bullet(s), pool[s])) << "slot " << s;
        EXPECT_EQ(w.collisionCount, collisions);
        EXPECT_EQ(w.semiCollisionCount, semis);
    }
}

}  // namespace

namespace {

// The pool's bound: the bullet beyond it is refused with the pool's words
// and nothing changes; a retired slot below it is handed out again.
// The walk from a mark over a random history of makes, retirements and
// collisions: exactly the live bullets made before the mark, in slot order,
// and the live count kept; clears
// within a radius retire what a distance test says; a snapshot keeps the
// birth numbers, so a walk after the restore is the walk before.
TEST(WorldOps, AWalkFromAMarkSeesTheBulletsMadeBeforeIt) {
    BulletWorld w;
    std::mt19937 rng(7);
    std::vector<uint32_t> born(1, 0);  // the model: birth number per slot
    uint32_t made = 0;
    auto walk = [&](uint32_t mark) {
        std::vector<int32_t> slots;
        for (int32_t s = w.NextLive(0, mark); s != 0; s = w.NextLive(s, mark)) slots.push_back(s);
        return slots;
    };
    for (int round = 0; round < 300; round++) {
        const int makes = std::uniform_int_distribution<int>(0, 9)(rng);
        for (int i = 0; i < makes; i++) {
            const int32_t slot =
                w.MakeBullet(Still(std::uniform_real_distribution<double>(0, 800)(rng), 300));
            if (static_cast<int32_t>(born.size()) <= slot) born.resize(slot + 1);
            born[slot] = made++;
        }
        if (round % 25 == 24) {
            // The pass retires those the player touches: the count follows.
            w.playerPos = Vector2{std::uniform_real_distribution<double>(0, 800)(rng), 300};
            w.UpdateBullets();
        }
        const uint32_t mark = w.BirthMark();
        ASSERT_EQ(mark, made);
        for (int i = 0; i < 3 && w.bulletPoolTop > 0; i++)
            w.Retire(std::uniform_int_distribution<int32_t>(1, w.bulletPoolTop)(rng));
        // Made after the mark: never walked from it.
        for (int i = 0; i < 4; i++) {
            const int32_t slot = w.MakeBullet(Still(1, 1));
            if (static_cast<int32_t>(born.size()) <= slot) born.resize(slot + 1);
            born[slot] = made++;
        }
        std::vector<int32_t> expected;
        int32_t live = 0;
        for (int32_t s = 1; s <= w.bulletPoolTop; s++) {
            live += w.bullet(s).active;
            if (w.bullet(s).active && born[s] < mark) expected.push_back(s);
        }
        ASSERT_EQ(walk(mark), expected) << "round " << round;
        ASSERT_EQ(w.LiveCount(), live);
        if (round % 50 == 49) {
            // A clear of a band: those within 100 of (400, 300), counted.
            int32_t within = 0;
            for (int32_t s = 1; s <= w.bulletPoolTop; s++)
                within +=
                    w.bullet(s).active && Distance(w.bullet(s).x, w.bullet(s).y, 400, 300) <= 100;
            EXPECT_EQ(w.RetireWithin(400, 300, 100), within);
            for (int32_t s = 1; s <= w.bulletPoolTop; s++) {
                if (w.bullet(s).active) {
                    EXPECT_GT(Distance(w.bullet(s).x, w.bullet(s).y, 400, 300), 100);
                }
            }
        }
    }
    WorldSnapshot saved;
    ASSERT_TRUE(w.SaveSnapshot(saved));
    const uint32_t mark = w.BirthMark();
    const std::vector<int32_t> before = walk(mark);
    for (int i = 0; i < 50; i++) w.MakeBullet(Still(2, 2));
    w.Retire(before.front());
    ASSERT_TRUE(w.RestoreSnapshot(saved));
    EXPECT_EQ(w.BirthMark(), mark);
    EXPECT_EQ(walk(mark), before);
    // Every live bullet was made before the mark: a clear of all retires them.
    EXPECT_EQ(w.RetireWithin(0, 0, std::numeric_limits<double>::infinity()),
              static_cast<int32_t>(before.size()));
    EXPECT_EQ(w.LiveCount(), 0);
}

// The pool's bound: the bullet beyond it is refused with the pool's words
// and nothing changes; a retired slot below it is handed out again.
TEST(WorldBound, TheBulletBeyondTheLimitIsRefused) {
    BulletWorld world;
    world.slotLimit = 100;
    for (int i = 1; i <= 100; i++) ASSERT_EQ(world.MakeBullet(400, 300, 0, 0), i);
    // 0 can stand for refusal because slots start at 1.
    EXPECT_EQ(world.MakeBullet(400, 300, 0, 0), 0);
    EXPECT_STREQ(world.AllocFailure(), "more than 100 live bullets, the pool's limit");
    EXPECT_EQ(world.bulletPoolTop, 100);
    world.Retire(37);
    EXPECT_EQ(world.MakeBullet(400, 300, 0, 0), 37);
    EXPECT_EQ(kMaxBulletSlots, 16 * 1024 * 1024);
}

// Giving the storage back leaves a world that works as a new one.
TEST(WorldBound, ReleasedStorageIsAFreshPool) {
    BulletWorld world;
    for (int i = 0; i < 5000; i++) world.MakeBullet(400, 300, 0, 1);
    // Set by hand, since no pass has run, to show that the release leaves it alone.
    world.collisionCount = 3;
    world.ReleaseStorage();
    EXPECT_EQ(world.bullets(), nullptr);
    EXPECT_EQ(world.bulletPoolTop, 0);
    EXPECT_EQ(world.collisionCount, 3) << "the counts are the caller's";
    EXPECT_EQ(world.MakeBullet(10, 20, 0, 1), 1);
    // Angle 0 gives the direction (1, 0) and a pass subtracts direction times speed, so x goes
    // from 10 to 10 - 1 * 1 = 9.
    world.UpdateBullets();
    EXPECT_EQ(world.bullet(1).x, 9);
    EXPECT_EQ(world.bullet(1).active, 1);
}

}  // namespace
