// lasers_test.cpp: the lasers' strips as the recording engine takes them:
// one quad a segment, in slot order, each laser's from its first point on,
// its corners half the width either side of the points along the normal
// there, with the middle row of its look's sprite; the same quads when
// the engine's reservations are small (a strip cut between two), on several
// threads; a warning laser as a thin faint line; lasers with no drawable
// look, or not yet cut, drawn not at all.
#include <cmath>

#include "game/laser_drawer.h"
#include "tests/scene/scene_fixture.h"

namespace scenetest {
namespace {

class LaserStrips : public SceneFixture {
protected:
    // Lasers of each kind turning, their bodies grown, the player far off.
    void Populate() {
        LaserWorld& w = tb.run.world().lasers();
        for (int i = 0; i < 30; i++) {
            const double x = 100 + 20 * i, y = 150 + 10 * i, a = 0.3 * i;
            int32_t s = 0;
            if (i % 3 == 0)
                s = w.MakeStraight(x, y, a, 80, 6, i % 10, 0);
            else if (i % 3 == 1)
                s = w.MakeLoose(x, y, 1, a, 40, 4, i % 10);
            else
                s = w.MakeCurvy(x, y, 2, a, 12 + i, 8, i % 10);
            BulletMotion m;
            m.SetSpin(0.05);
            w.SetMotion(s, m);
        }
        w.MakeStraight(400, 300, 0, 50, 4, kPlayerMarker, 0);  // not a bullet graphic
        for (int f = 0; f < 30; f++) Step();
    }
    void Step() {
        tb.run.world().playerPos = Vector2{-500, -500};
        tb.run.world().UpdateBullets();
    }
    std::vector<Call> Draw() {
        rec.calls.clear();
        rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, 0);
        DrawLasers(tb);
        rec.Gfx_EndScene();
        return Quads3D();
    }
};

TEST_F(LaserStrips, OneQuadASegmentAlongItsPointsInSlotOrder) {
    tb.cullBullets = false;
    Populate();
    const std::vector<Call> quads = Draw();
    const LaserWorld& w = tb.run.world().lasers();
    size_t q = 0;
    w.ForEachLive([&](int32_t slot, const Laser& l) {
        if (l.look >= kBulletGraphicCount) return;
        const hgeQuad& cell = DepthSprite(tb, l.look)->GetQuad();
        const float middle = (cell.v[0].ty + cell.v[2].ty) / 2;
        const double h = l.width / 2;
        const Vector2* p = w.points().data() + l.first;
        for (int32_t k = 0; k + 1 < l.count; k++, q++) {
            ASSERT_LT(q, quads.size()) << slot;
            const hgeVertex* v = quads[q].quad.v;
            // Corners 0, 1 about point k, 2, 3 about point k + 1: h from it,
            // on either side.
            for (int c = 0; c < 4; c++) {
                const Vector2 at = p[c < 2 ? k : k + 1];
                EXPECT_NEAR(std::hypot(v[c].x - at.x, v[c].y - at.y), h, 1e-3) << slot << " " << k;
                EXPECT_EQ(v[c].z, 0);
                EXPECT_EQ(v[c].col, kLaserColor);
                EXPECT_EQ(v[c].ty, middle);
                EXPECT_EQ(v[c].tx, c == 0 || c == 3 ? cell.v[0].tx : cell.v[1].tx);
            }
            EXPECT_NEAR((v[0].x + v[1].x) / 2, p[k].x, 1e-3);
            EXPECT_NEAR((v[2].y + v[3].y) / 2, p[k + 1].y, 1e-3);
            // Consecutive quads share their edge: the strip has no gaps.
            if (k > 0) {
                const hgeVertex* before = quads[q - 1].quad.v;
                EXPECT_EQ(before[3].x, v[0].x);
                EXPECT_EQ(before[2].y, v[1].y);
            }
        }
    });
    EXPECT_EQ(q, quads.size());
    EXPECT_GT(q, 200u);
}

TEST_F(LaserStrips, SmallReservationsAndThreadsGiveTheSameQuads) {
    tb.cullBullets = false;
    Populate();
    const std::vector<Call> whole = Draw();
    for (int room : {1, 7, 64}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "room " << room << ", threads " << threads);
            rec.SetShapeRoom(room);
            tb.run.SetThreads(threads);
            tb.laserDrawSplitFrom = 0;
            const std::vector<Call> got = Draw();
            ASSERT_EQ(got.size(), whole.size());
            for (size_t i = 0; i < got.size(); i++)
                for (int c = 0; c < 4; c++) {
                    ASSERT_EQ(got[i].quad.v[c].x, whole[i].quad.v[c].x) << i;
                    ASSERT_EQ(got[i].quad.v[c].y, whole[i].quad.v[c].y) << i;
                    ASSERT_EQ(got[i].quad.v[c].tx, whole[i].quad.v[c].tx) << i;
                }
        }
    }
    rec.SetShapeRoom(1024);
}

TEST_F(LaserStrips, AWarningLaserIsAThinFaintLine) {
    LaserWorld& w = tb.run.world().lasers();
    w.MakeStraight(300, 300, 0, 100, 20, 1, 1);
    Step();
    std::vector<Call> quads = Draw();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].quad.v[0].col, kLaserWarningColor);
    EXPECT_NEAR(std::hypot(quads[0].quad.v[0].x - quads[0].quad.v[1].x,
                           quads[0].quad.v[0].y - quads[0].quad.v[1].y),
                kLaserWarningWidth, 1e-4);
    Step();
    quads = Draw();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].quad.v[0].col, kLaserColor);
    EXPECT_NEAR(std::hypot(quads[0].quad.v[0].x - quads[0].quad.v[1].x,
                           quads[0].quad.v[0].y - quads[0].quad.v[1].y),
                20, 1e-4);
}

TEST_F(LaserStrips, NothingForALaserNotYetCut) {
    tb.run.world().lasers().MakeStraight(300, 300, 0, 100, 20, 1, 0);
    EXPECT_TRUE(Draw().empty()) << "made since the last frame: no points yet";
    Step();
    EXPECT_EQ(Draw().size(), 1u);
}

}  // namespace
}  // namespace scenetest
