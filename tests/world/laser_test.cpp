// laser_test.cpp: the lasers -- the hit geometry as a table (ends,
// corners, exactly at the half-width, swept crossings, a warning laser
// crossed), hits on generated scenes against a brute-force reference in
// double, a thin laser crossed fast, the counters' rules, stale handles and
// the tag that keeps laser and bullet handles apart, leaving the field, the
// frame split over threads against one thread, and snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/segment_distance.h"
#include "world/bullet_world.h"
#include "world/laser_world.h"

namespace {

// A straight laser lying exactly from (x0, y) to (x0 + length, y).
int32_t Horizontal(LaserWorld& w, double x0, double y, double length, double width,
                   int32_t warn = 0) {
    const int32_t slot = w.MakeStraight(x0, y, 0, length, width, 1, warn);
    w.Mutable(slot).dirX = -1;  // exact: it lies toward +x
    w.Mutable(slot).dirY = 0;
    return slot;
}

TEST(LaserGeometry, TableOfHits) {
    // Laser (100, 100) - (200, 100), width 10: half-width 5, reach 15.
    struct Case {
        const char* what;
        Vector2 from, to;
        bool contact, semi;
    };
    const Case cases[] = {
        {"on the middle", {150, 100}, {150, 100}, true, false},
        {"just inside the side", {150, 104.9}, {150, 104.9}, true, false},
        {"exactly at the half-width", {150, 105}, {150, 105}, false, true},
        {"exactly at the half-width below", {150, 95}, {150, 95}, false, true},
        {"beyond the end, at the half-width", {205, 100}, {205, 100}, false, true},
        {"inside the end cap", {204.5, 100}, {204.5, 100}, true, false},
        {"before the start, at the half-width", {95, 100}, {95, 100}, false, true},
        {"the corner, 3-4-5 away", {203, 104}, {203, 104}, false, true},
        {"inside the corner's round", {203, 103.9}, {203, 103.9}, true, false},
        {"at the reach", {150, 115}, {150, 115}, false, false},
        {"just inside the reach", {150, 114.9}, {150, 114.9}, false, true},
        {"beyond the end's reach", {215, 100}, {215, 100}, false, false},
        {"crossing it in one move", {150, 80}, {150, 120}, true, false},
        {"crossing it slanted", {120, 60}, {180, 140}, true, false},
        {"stopping at the half-width", {150, 80}, {150, 95}, false, true},
        {"passing the end within the cap", {204, 80}, {204, 120}, true, false},
        {"passing the end at the half-width", {205, 80}, {205, 120}, false, true},
        {"moving along it outside", {90, 106}, {210, 106}, false, true},
        {"moving from its line away", {150, 100}, {150, 140}, true, false},
        {"a move ending on its end", {200, 150}, {200, 100}, true, false},
    };
    for (const Case& c : cases) {
        LaserWorld w;
        const int32_t slot = Horizontal(w, 100, 100, 100, 10);
        w.NotePlayer(c.from);
        const LaserWorld::Counts got = w.Update(c.to, nullptr);
        EXPECT_EQ(got.collisions, c.contact ? 1 : 0) << c.what;
        EXPECT_EQ(got.semiCollisions, c.semi ? 1 : 0) << c.what;
        EXPECT_EQ(w.laser(slot).touching, c.contact ? 1 : 0) << c.what;
    }
}

TEST(LaserGeometry, AWarningLaserHitsNothingUntilItFires) {
    LaserWorld w;
    const int32_t slot = Horizontal(w, 100, 100, 100, 10, 3);
    // Crossed every frame: the first three are its warning.
    const int expected[] = {0, 0, 0, 1, 1};  // collisions so far
    int total = 0;
    for (int f = 0; f < 5; f++) {
        w.NotePlayer({150, f % 2 ? 80.0 : 120.0});
        const LaserWorld::Counts c = w.Update({150, f % 2 ? 120.0 : 80.0}, nullptr);
        EXPECT_EQ(w.laser(slot).warning, f < 3 ? 1 : 0) << f;
        EXPECT_EQ(c.semiCollisions, 0) << "a warning laser does not graze either";
        total += c.collisions;
        // Frames 3 and 4 are one contact: counted once.
        EXPECT_EQ(total, expected[f]) << f;
    }
}

// The laser's points from its record alone (the body from BodyNode).
std::vector<Vector2> ReferencePoints(const LaserWorld& w, int32_t slot, int32_t kind) {
    const Laser& l = w.laser(slot);
    switch (static_cast<LaserKind>(kind)) {
    case LaserKind::Straight:
        return {{l.x, l.y}, {l.x - l.length * l.dirX, l.y - l.length * l.dirY}};
    case LaserKind::Loose: return {{l.x, l.y}, {l.x + l.length * l.dirX, l.y + l.length * l.dirY}};
    default: {
        std::vector<Vector2> p;
        for (int32_t i = 0; i < w.BodyCount(slot); i++) p.push_back(w.BodyNode(slot, i));
        return p;
    }
    }
}

// The brute-force reference: the closest points of two segments
// (SegmentDistance, in double), over every segment of the laser as its
// record gives it.
double ReferenceLeast(const std::vector<Vector2>& p, Vector2 from, Vector2 to) {
    double d = SegmentDistance(from, to, p[0], p[0]);
    for (size_t k = 0; k + 1 < p.size(); k++)
        d = std::min(d, SegmentDistance(from, to, p[k], p[k + 1]));
    return d;
}

// Generated scenes: lasers of every kind, turning and moving for a while,
// then player moves near and through them; every laser's contact and every
// semi-collision as the reference finds them.
TEST(LaserHits, GeneratedScenesMatchTheBruteForceReference) {
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> field(0, 800), unit(0, 1);
    int contacts = 0, semis = 0, misses = 0;
    for (int scene = 0; scene < 300; scene++) {
        LaserWorld w;
        const int n = 1 + static_cast<int>(unit(rng) * 12);
        for (int i = 0; i < n; i++) {
            const double x = 100 + unit(rng) * 600, y = 100 + unit(rng) * 400;
            const double angle = unit(rng) * 6.283, width = 0.5 + unit(rng) * 30;
            int32_t slot = 0;
            switch (i % 3) {
            case 0:
                slot =
                    w.MakeStraight(x, y, angle, unit(rng) * 300, width, 1, unit(rng) < 0.2 ? 2 : 0);
                break;
            case 1:
                slot = w.MakeLoose(x, y, unit(rng) * 3, angle, unit(rng) * 120, width, 1);
                break;
            default:
                slot = w.MakeCurvy(x, y, 1 + unit(rng) * 3, angle,
                                   2 + static_cast<int>(unit(rng) * 40), width, 1);
            }
            BulletMotion m;
            m.SetSpin(unit(rng) * 0.2 - 0.1);
            m.accel = unit(rng) * 0.02;
            w.SetMotion(slot, m);
        }
        // A player far away while the lasers turn and grow their bodies.
        for (int f = 0; f < 20; f++) w.Update({-1000, -1000}, nullptr);
        Vector2 from{-1000, -1000};
        for (int move = 0; move < 20; move++) {
            // Near a laser's point, or anywhere.
            Vector2 to{field(rng), field(rng) * 0.75};
            std::vector<int32_t> slots;
            w.ForEachLive([&](int32_t s, const Laser&) { slots.push_back(s); });
            if (!slots.empty() && unit(rng) < 0.8) {
                const int32_t s = slots[static_cast<size_t>(unit(rng) * slots.size())];
                const Laser& l = w.laser(s);
                to = {l.x + (unit(rng) - 0.5) * 40, l.y + (unit(rng) - 0.5) * 40};
            }
            if (move == 0) {
                from = to;  // the first move starts where it ends
                w.NotePlayer(to);
            }
            // The frame is run on a copy first, to read the lasers as it
            // leaves them (those retired for leaving keep their records);
            // the reference works from those and the state before.
            struct Before {
                int32_t slot, kind, warn, touching, semiCollidable;
            };
            std::vector<Before> before;
            w.ForEachLive([&](int32_t s, const Laser& l) {
                before.push_back({s, l.kind, l.warn, l.touching, l.semiCollidable});
            });
            LaserSnapshot snap;
            w.Save(snap);
            LaserWorld probe;
            probe.Restore(snap);
            probe.Update(to, nullptr);
            const LaserWorld::Counts got = w.Update(to, nullptr);
            LaserWorld::Counts expected;
            for (const Before& b : before) {
                const Laser& l = probe.laser(b.slot);
                bool contact = false;
                if (b.warn == 0) {
                    const double d =
                        ReferenceLeast(ReferencePoints(probe, b.slot, b.kind), from, to);
                    const double h = l.width / 2;
                    contact = d < h;
                    if (contact && !b.touching) expected.collisions++;
                    if (!contact && b.semiCollidable && d < h + 10) expected.semiCollisions++;
                    if (contact)
                        contacts++;
                    else if (d < h + 10)
                        semis++;
                    else
                        misses++;
                }
                EXPECT_EQ(w.laser(b.slot).touching, contact ? 1 : 0)
                    << "scene " << scene << " move " << move << " slot " << b.slot;
            }
            EXPECT_EQ(got.collisions, expected.collisions) << scene << " " << move;
            EXPECT_EQ(got.semiCollisions, expected.semiCollisions) << scene << " " << move;
            from = to;
        }
    }
    EXPECT_GT(contacts, 500);
    EXPECT_GT(semis, 200);
    EXPECT_GT(misses, 500);
}

TEST(LaserHits, AThinLaserCrossedAtTwentyUnitsAFrameIsHit) {
    // A vertical laser 1 unit wide; the player runs across it at 20 units
    // a frame from many starting offsets, so the crossing lands anywhere
    // within a frame's move.
    for (int k = 0; k < 200; k++) {
        LaserWorld w;
        const int32_t slot = w.MakeStraight(400, 100, 0, 400, 1, 1, 0);
        w.Mutable(slot).dirX = 0;
        w.Mutable(slot).dirY = -1;  // lies toward +y
        double x = 300 + k * 0.1;
        int hits = 0;
        w.NotePlayer({x, 300});
        for (int f = 0; f < 10; f++) {
            x += 20;
            hits += w.Update({x, 300 + f * 0.37}, nullptr).collisions;
        }
        EXPECT_EQ(hits, 1) << "start " << 300 + k * 0.1;
    }
}

TEST(LaserCounters, CollisionsOnFirstContactAndAgainAfterAFrameApart) {
    BulletWorld bw;
    LaserWorld& w = bw.lasers();
    Horizontal(w, 100, 100, 100, 10);
    // Per frame: the player's position, and the counts after it.
    struct Frame {
        Vector2 at;
        int collisions, semis;
    };
    const Frame frames[] = {
        {{150, 130}, 0, 0},  // far
        {{150, 112}, 0, 1},  // near: the laser's one semi-collision
        {{150, 130}, 0, 1},
        {{150, 112}, 0, 1},  // near again: not counted again
        {{150, 101}, 1, 1},  // contact: the move 112 -> 101 enters it
        {{150, 102}, 1, 1},  // still in contact
        {{150, 99}, 1, 1},
        {{150, 130}, 1, 1},  // a move from 99 to 130 crosses into it: contact still
        {{150, 140}, 1, 1},  // a frame apart
        {{150, 100}, 2, 1},  // a second contact
    };
    for (const Frame& f : frames) {
        bw.playerPos = f.at;
        bw.UpdateBullets();
        EXPECT_EQ(bw.collisionCount, f.collisions) << f.at.y;
        EXPECT_EQ(bw.semiCollisionCount, f.semis) << f.at.y;
    }
}

TEST(LaserCounters, AContactUsesUpTheSemiCollision) {
    BulletWorld bw;
    Horizontal(bw.lasers(), 100, 100, 100, 10);
    for (double y : {100.0, 140.0, 112.0, 140.0}) {
        bw.playerPos = {150, y};
        bw.UpdateBullets();
    }
    EXPECT_EQ(bw.collisionCount, 1);
    EXPECT_EQ(bw.semiCollisionCount, 0);
    EXPECT_EQ(bw.lasers().LiveCount(), 1) << "a hit does not remove a laser";
}

TEST(LaserHandles, StaleHandlesAndTheTagKeepKindsApart) {
    BulletWorld bw;
    LaserWorld& w = bw.lasers();
    const int32_t bulletSlot = bw.MakeBullet(10, 10, 0, 0);
    const int32_t bullet = bw.Handle(bulletSlot);
    const int32_t a = w.MakeStraight(1, 2, 0, 10, 2, 1, 0);
    const int32_t la = w.Handle(a);
    ASSERT_EQ(a, 1);
    ASSERT_TRUE(IsLaserHandle(la));
    ASSERT_FALSE(IsLaserHandle(bullet));
    EXPECT_EQ(w.HandleSlot(la), a);
    EXPECT_EQ(bw.HandleSlot(la), 0) << "a laser's handle names no bullet";
    EXPECT_EQ(w.HandleSlot(bullet), 0) << "a bullet's handle names no laser";
    EXPECT_EQ(w.HandleSlot(0), 0);
    EXPECT_EQ(w.HandleSlot(INT32_MIN), 0);
    ASSERT_TRUE(w.Retire(a));
    EXPECT_FALSE(w.Retire(a)) << "retired once";
    EXPECT_EQ(w.HandleSlot(la), 0) << "stale once retired";
    const int32_t b = w.MakeLoose(1, 2, 1, 0, 10, 2, 1);
    ASSERT_EQ(b, a) << "the lowest free slot again";
    EXPECT_EQ(w.HandleSlot(la), 0) << "stale: its slot holds a later laser";
    EXPECT_EQ(w.HandleSlot(w.Handle(b)), b);
    // Generations wrap past the highest and stay apart from the last one.
    int32_t previous = w.Handle(b);
    for (int i = 0; i < kMaxLaserGeneration + 5; i++) {
        w.Retire(b);
        ASSERT_EQ(w.MakeCurvy(0, 0, 1, 0, 4, 2, 1), b);
        const int32_t h = w.Handle(b);
        ASSERT_NE(h, previous);
        ASSERT_TRUE(IsLaserHandle(h));
        ASSERT_EQ(w.HandleSlot(previous), 0);
        previous = h;
    }
    // Reset keeps the generations: a handle from before stays stale.
    bw.Reset();
    EXPECT_EQ(w.HandleSlot(previous), 0);
    const int32_t c = w.MakeStraight(1, 2, 0, 10, 2, 1, 0);
    EXPECT_NE(w.Handle(c), previous);
}

// The table holds 65 534: slot 65 535, whose handle at generation 32 767
// would be -1 (a task bound to nothing), is never given out.
TEST(LaserHandles, TheTableStopsBeforeAHandleCouldBeMinusOne) {
    LaserWorld w;
    for (int32_t i = 1; i <= kMaxLaserSlots; i++) ASSERT_EQ(w.MakeStraight(1, 1, 0, 1, 1, 1, 0), i);
    EXPECT_EQ(w.MakeStraight(1, 1, 0, 1, 1, 1, 0), 0) << "full";
    EXPECT_EQ(w.LiveCount(), kMaxLaserSlots);
    for (int g = 0; g < 3; g++) {
        ASSERT_TRUE(w.Retire(kMaxLaserSlots));
        ASSERT_EQ(w.MakeLoose(1, 1, 0, 0, 1, 1, 1), kMaxLaserSlots);
        EXPECT_NE(w.Handle(kMaxLaserSlots), -1);
        EXPECT_TRUE(IsLaserHandle(w.Handle(kMaxLaserSlots)));
    }
    EXPECT_EQ(w.HandleSlot(-1), 0);
}

TEST(LaserField, LasersLeaveWhenWhollyOutside) {
    LaserWorld w;
    // A loose laser flying left (+x is against its direction 0, so it flies
    // toward -x) from x = 0, 50 long: its tail reaches past -10 only after
    // its front is far outside.
    const int32_t loose = w.MakeLoose(0, 300, 5, 0, 50, 4, 1);
    int frames = 0;
    while (w.laser(loose).kind != 0 && frames < 100) {
        w.Update({400, 300}, nullptr);
        frames++;
    }
    // Tail at x + 50 after f frames: x = -5 f; outside when -5f + 50 < -10.
    EXPECT_EQ(frames, 13);
    // A curvy laser of 10 nodes flying left at 5: its last node leaves 9
    // frames after its head.
    const int32_t curvy = w.MakeCurvy(0, 300, 5, 0, 10, 4, 1);
    frames = 0;
    while (w.laser(curvy).kind != 0 && frames < 100) {
        w.Update({400, 300}, nullptr);
        frames++;
    }
    EXPECT_EQ(frames, 3 + 9);
    // A straight laser whose ends are both outside but which crosses the
    // field stays.
    const int32_t across = w.MakeStraight(-100, 300, 0, 1000, 4, 1, 0);
    w.Mutable(across).dirX = -1;
    w.Mutable(across).dirY = 0;
    w.Update({400, 300}, nullptr);
    EXPECT_NE(w.laser(across).kind, 0);
}

// Out to 2^40 units a laser crossing the field is kept; beyond, where the
// field is narrower than a double's step (the laser below, seen by exact
// arithmetic, misses it; the clipping's rounding said it crossed), it is
// retired as a laser with a point that is not finite is.
TEST(LaserField, ALaserReachingBeyondTwoToTheFortyIsRetired) {
    struct Case {
        const char* what;
        double x, y, dirX, dirY, length;
        bool kept;
    };
    const Case cases[] = {
        {"across the field from 2^40 out", -1099511627776.0, 300, -1, 0, 2199023255552.0, true},
        {"across the field, one end a unit beyond 2^40", -1099511627777.0, 300, -1, 0,
         1099511628176.0, false},
        {"a beam 10^11 long from the middle", 400, 300, 0, 1, 1e11, true},
        {"rounding says it crosses, it does not", -9.3796625420195974e+42, 3.4139179727567575e+42,
         -0.93969262078590965, 0.34202014332566533, 4.9908141952710768e+43, false},
    };
    for (const Case& c : cases) {
        LaserWorld w;
        const int32_t slot = w.MakeStraight(c.x, c.y, 0, c.length, 4, 1, 0);
        w.Mutable(slot).dirX = c.dirX;
        w.Mutable(slot).dirY = c.dirY;
        w.Update({400, 300}, nullptr);
        EXPECT_EQ(w.laser(slot).kind != 0, c.kept) << c.what;
    }
}

// A curvy laser made on the player whose head is moved far down before its
// first frame: within the reach its body crosses the player (a hit); beyond,
// it is nowhere and hits nothing on its way out (a distance to a segment
// 10^17 long is rounding: one way of reckoning it puts the exact end point
// 4 units off).
TEST(LaserField, ALaserBeyondTheReachHitsNothing) {
    for (const double y : {1e11, 1e17}) {
        LaserWorld w;
        const int32_t slot = w.MakeCurvy(400, 300, 0, 0, 12, 5, 1);
        w.Mutable(slot).y = y;
        const LaserWorld::Counts c = w.Update({400, 300}, nullptr);
        EXPECT_EQ(c.collisions, y < 1e12 ? 1 : 0) << y;
        EXPECT_EQ(w.laser(slot).kind != 0, y < 1e12) << y;
    }
}

TEST(LaserBody, ACurvyLaserKeepsItsLastNodesNewestFirst) {
    LaserWorld w;
    const int32_t s = w.MakeCurvy(400, 300, 2, 0, 4, 4, 1);
    for (int f = 0; f < 6; f++) w.Update({0, 0}, nullptr);
    ASSERT_EQ(w.BodyCount(s), 4);
    // The head at 400 - 2 * 6 = 388, the body behind it 2 apart.
    for (int i = 0; i < 4; i++) EXPECT_EQ(w.BodyNode(s, i).x, 388 + 2 * i) << i;
    const Laser& l = w.laser(s);
    ASSERT_EQ(l.count, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(w.points()[static_cast<size_t>(l.first + i)].x, 388 + 2 * i);
    // Shortened, the newest two stay; lengthened, it grows from there.
    w.SetLength(s, 2);
    EXPECT_EQ(w.BodyCount(s), 2);
    EXPECT_EQ(w.BodyNode(s, 1).x, 390);
    w.SetLength(s, 5);
    for (int f = 0; f < 5; f++) w.Update({0, 0}, nullptr);
    EXPECT_EQ(w.BodyCount(s), 5);
    EXPECT_EQ(w.BodyNode(s, 4).x, 386);
}

// Everything a frame writes, folded into one number's worth of bytes.
std::vector<unsigned char> StateBytes(const LaserWorld& w) {
    std::vector<unsigned char> out;
    auto add = [&](const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        out.insert(out.end(), c, c + n);
    };
    w.ForEachLive([&](int32_t s, const Laser& l) {
        add(&s, sizeof s);
        add(&l.x, sizeof(double) * 7);
        add(&l.kind, sizeof(int32_t) * 8);
        add(&l.first, sizeof(int32_t) * 2);
        add(&l.motion.speedLimit, sizeof(double));
        for (int32_t i = 0; i < w.BodyCount(s); i++) {
            const Vector2 v = w.BodyNode(s, i);
            add(&v, sizeof v);
        }
    });
    add(w.points().data(), w.points().size() * sizeof(Vector2));
    return out;
}

// A field of lasers of every kind turning past a moving player.
void Populate(LaserWorld& w, uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < n; i++) {
        const double x = unit(rng) * 800, y = unit(rng) * 600, a = unit(rng) * 6.283;
        int32_t s = 0;
        if (i % 3 == 0)
            s = w.MakeStraight(x, y, a, unit(rng) * 200, 1 + unit(rng) * 20, 1, i % 5);
        else if (i % 3 == 1)
            s = w.MakeLoose(x, y, unit(rng) * 4, a, unit(rng) * 100, 1 + unit(rng) * 20, 1);
        else
            s = w.MakeCurvy(x, y, 1 + unit(rng) * 3, a, 1 + static_cast<int>(unit(rng) * 64),
                            1 + unit(rng) * 20, 1);
        BulletMotion m;
        m.SetSpin(unit(rng) * 0.1 - 0.05);
        if (i % 7 == 0) m.accel = -0.01;
        w.SetMotion(s, m);
    }
}

TEST(LaserThreads, SeveralThreadsMatchOneToTheBit) {
    for (int threads : {2, 4, 7}) {
        WorkerPool pool(threads);
        LaserWorld one, many;
        Populate(one, 7, 3000);
        Populate(many, 7, 3000);
        LaserWorld::Counts a, b;
        for (int f = 0; f < 60; f++) {
            const Vector2 player{400 + 300 * std::sin(f * 0.1), 300 + 200 * std::cos(f * 0.13)};
            const LaserWorld::Counts ca = one.Update(player, nullptr);
            const LaserWorld::Counts cb = many.Update(player, &pool);
            a.collisions += ca.collisions, a.semiCollisions += ca.semiCollisions;
            b.collisions += cb.collisions, b.semiCollisions += cb.semiCollisions;
            if (f % 10 == 0) {
                ASSERT_EQ(StateBytes(one), StateBytes(many)) << threads << " " << f;
            }
        }
        EXPECT_EQ(StateBytes(one), StateBytes(many));
        EXPECT_EQ(a.collisions, b.collisions);
        EXPECT_EQ(a.semiCollisions, b.semiCollisions);
        EXPECT_GT(a.collisions, 0);
        EXPECT_EQ(one.LiveCount(), many.LiveCount());
    }
}

TEST(LaserSnapshots, ARestoredWorldRunsOnTheSame) {
    BulletWorld bw;
    Populate(bw.lasers(), 3, 500);
    for (int f = 0; f < 20; f++) {
        bw.playerPos = {400 + f * 3.0, 300};
        bw.UpdateBullets();
    }
    WorldSnapshot saved;
    ASSERT_TRUE(bw.SaveSnapshot(saved));
    auto run = [&] {
        for (int f = 0; f < 40; f++) {
            bw.playerPos = {500 - f * 7.0, 280.0 + f};
            bw.UpdateBullets();
        }
        return std::make_pair(StateBytes(bw.lasers()),
                              bw.collisionCount * 100000 + bw.semiCollisionCount);
    };
    const auto first = run();
    ASSERT_TRUE(bw.RestoreSnapshot(saved));
    const auto again = run();
    EXPECT_EQ(first, again);
    EXPECT_GT(first.second, 0);
}

}  // namespace
