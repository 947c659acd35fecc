// gl_lasers_test.cpp: the test bed's lasers on the real engine, read back
// from the render target: in each view (the close view, turned and not, the
// overview, turned and not, and the field view) a laser shows where the
// view's transform puts its points and nowhere else, a warning laser as a
// thinner, fainter line; leaving out the lasers the view cannot see changes
// no pixel, with lasers straddling every edge of the view; drawing on
// several threads changes none either.
//
// Needs a display (label "gl"). The sheet is one opaque white texture, so a
// strip shows its own colour over the black the target is cleared to.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "game/camera.h"
#include "game/laser_drawer.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "tests/engine/gl_fixture.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct View {
    const char* name;
    Vector3 pos, rot;
    float fov;
};
const View kViews[] = {
    {"close", {408.4f, 408.4f, 80}, {45, 0, 180}, 60},
    {"close turned", {308.4f, 258.4f, 80}, {45, 0, 121}, 60},
    {"overview", {408.4f, 308.4f, 380}, {0, 0, 180}, 60},
    {"overview turned", {200.4f, 508.4f, 380}, {0, 0, 33}, 60},
    {"field",
     {kFieldViewX, kFieldViewY, kFieldViewHeight},
     {0, 0, kFieldViewHeading},
     kFieldViewFov},
};

class GlLasers : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        tb.hge = GLTest::hge;
        tb.sheetTexture = MakeTexture(256, 512, std::vector<DWORD>(256 * 512, 0xFFFFFFFF));
        BuildBulletSprites(tb);
        target = tb.hge->Target_Create(kWidth, kHeight, false);
        tb.run.world().Reset();
    }

    // The lasers' frame: the world cuts them, then they are drawn alone.
    std::vector<DWORD> Draw(const View& v, double m[16] = nullptr) {
        EXPECT_TRUE(tb.hge->Gfx_BeginScene3D(v.fov, &v.pos, &v.rot, target));
        if (m) {
            EXPECT_TRUE(tb.hge->Gfx_GetViewTransform3D(m));
        }
        tb.hge->Gfx_Clear(0xFF000000);
        DrawLasers(tb);
        tb.hge->Gfx_EndScene();
        std::vector<DWORD> pixels(kWidth * kHeight);
        EXPECT_TRUE(hgeGL_ReadPixels(target, 0, 0, kWidth, kHeight, pixels.data()));
        return pixels;
    }
    void Step() {
        BulletWorld& w = tb.run.world();
        w.playerPos = Vector2{-500, -500};
        w.UpdateBullets();
    }

    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
    HTARGET target = 0;
};

// Where field point (x, y) lands in the target, in pixels from its top left
// (the read-back's rows run from the top).
bool Project(const double m[16], double x, double y, double& px, double& py) {
    const double w = m[3] * x + m[7] * y + m[15];
    if (!(w > 0)) return false;
    const double nx = (m[0] * x + m[4] * y + m[12]) / w, ny = (m[1] * x + m[5] * y + m[13]) / w;
    px = (nx + 1) / 2 * kWidth;
    py = (1 - ny) / 2 * kHeight;
    return true;
}

// Where the ray through normalised device point (nx, ny) meets z = 0
// under the transform m; false when behind the camera.
bool OnTheField(const double m[16], double nx, double ny, double& x, double& y) {
    const double a = m[0] - nx * m[3], b = m[4] - nx * m[7], c = nx * m[15] - m[12];
    const double d = m[1] - ny * m[3], e = m[5] - ny * m[7], f = ny * m[15] - m[13];
    const double det = a * e - b * d;
    if (std::fabs(det) < 1e-12) return false;
    x = (c * e - b * f) / det;
    y = (a * f - c * d) / det;
    return m[3] * x + m[7] * y + m[15] > 0;
}

int Brightness(DWORD p) {
    return static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
}

// The distance from (x, y) to the segment a-b.
double ToSegment(double x, double y, double ax, double ay, double bx, double by) {
    const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
    double t = len2 > 0 ? ((x - ax) * ex + (y - ay) * ey) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(ax + t * ex - x, ay + t * ey - y);
}

// A straight laser from `from` along `angle` (the machine's radians), made
// and cut.
int32_t Straight(Testbed& tb, double x, double y, double angle, double length, double width,
                 int32_t warn = 0) {
    return tb.run.world().lasers().MakeStraight(x, y, angle, length, width, 1, warn);
}

TEST_F(GlLasers, ALaserShowsWhereEachViewPutsItsPoints) {
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        tb.run.world().Reset();
        // Centred where the middle of the picture meets the field: from
        // there 50 back toward -x -y, 100 long, 6 wide (the machine's angle
        // points against the way it lies).
        double m[16];
        Draw(v, m);
        double cx, cy;
        ASSERT_TRUE(OnTheField(m, 0, 0, cx, cy));
        const double dx = std::cos(M_PI / 4), dy = std::sin(M_PI / 4);
        const double x0 = cx - 50 * dx, y0 = cy - 50 * dy;
        Straight(tb, x0, y0, M_PI + M_PI / 4, 100, 6);
        Step();
        const std::vector<DWORD> pixels = Draw(v, m);
        double ax, ay, bx, by;
        ASSERT_TRUE(Project(m, x0, y0, ax, ay));
        ASSERT_TRUE(Project(m, x0 + 100 * dx, y0 + 100 * dy, bx, by));
        // Its half-width in pixels at its middle, as the view scales it.
        double mx0, my0, sx, sy;
        ASSERT_TRUE(Project(m, cx, cy, mx0, my0));
        ASSERT_TRUE(Project(m, cx - 3 * dy, cy + 3 * dx, sx, sy));
        const double halfPixels = std::hypot(sx - mx0, sy - my0);
        long on = 0, off = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                if (Brightness(pixels[y * kWidth + x]) < 60) continue;
                // The far end is drawn smaller than the middle: a margin
                // of its own width beyond the middle's.
                const double d = ToSegment(x + 0.5, y + 0.5, ax, ay, bx, by);
                (d <= halfPixels * 2 + 1.5 ? on : off)++;
            }
        const double lengthPixels = std::hypot(bx - ax, by - ay);
        EXPECT_EQ(off, 0) << "lit pixels away from the laser";
        // Lit along most of its length and width.
        EXPECT_GT(on, 0.6 * lengthPixels * 2 * halfPixels) << lengthPixels << " x " << halfPixels;
        // Its middle is lit.
        const int mx = static_cast<int>(mx0), my = static_cast<int>(my0);
        ASSERT_TRUE(mx >= 0 && mx < kWidth && my >= 0 && my < kHeight);
        EXPECT_GT(Brightness(pixels[my * kWidth + mx]), 300);
    }
}

TEST_F(GlLasers, AWarningLaserIsAThinFaintLine) {
    const View& v = kViews[4];
    Straight(tb, 300, 200, M_PI, 200, 12, 2);
    Step();
    auto lit = [](const std::vector<DWORD>& p, long& count, int& brightest) {
        count = 0;
        brightest = 0;
        for (DWORD q : p) {
            const int b = Brightness(q);
            brightest = std::max(brightest, b);
            count += b >= 30;
        }
    };
    long warnCount, firedCount;
    int warnBright, firedBright;
    lit(Draw(v), warnCount, warnBright);
    Step();
    Step();  // its two warning frames are over
    ASSERT_EQ(tb.run.world().lasers().laser(1).warning, 0);
    lit(Draw(v), firedCount, firedBright);
    EXPECT_GT(warnCount, 0) << "the warning is drawn";
    EXPECT_LT(warnCount * 4, firedCount) << "and thin";
    EXPECT_LT(warnBright, firedBright) << "and faint";
}

// Lasers of every kind and width around the view's edges, some straddling,
// some wholly beyond: culled or not, the same pixels.
TEST_F(GlLasers, CullingChangesNoPixelAtAnyEdgeOfTheView) {
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        tb.run.world().Reset();
        LaserWorld& lasers = tb.run.world().lasers();
        for (int i = 0; i < 600; i++) {
            const double x = -10 + unit(rng) * 820, y = -10 + unit(rng) * 620;
            const double a = unit(rng) * 6.283, width = 1 + unit(rng) * 30;
            if (i % 3 == 0)
                lasers.MakeStraight(x, y, a, unit(rng) * 60, width, i % 10, 0);
            else if (i % 3 == 1)
                lasers.MakeLoose(x, y, 0, a, unit(rng) * 40, width, i % 10);
            else
                lasers.MakeCurvy(x, y, 2, a, 8, width, i % 10);
        }
        for (int f = 0; f < 5; f++) Step();
        tb.cullBullets = false;
        const std::vector<DWORD> all = Draw(v);
        tb.cullBullets = true;
        const std::vector<DWORD> culled = Draw(v);
        EXPECT_EQ(memcmp(all.data(), culled.data(), all.size() * 4), 0);
    }
}

TEST_F(GlLasers, SeveralThreadsDrawTheSamePixels) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    LaserWorld& lasers = tb.run.world().lasers();
    for (int i = 0; i < 400; i++) {
        const int32_t s = lasers.MakeCurvy(100 + unit(rng) * 600, 100 + unit(rng) * 400, 2,
                                           unit(rng) * 6.283, 32, 2 + unit(rng) * 8, i % 10);
        BulletMotion m;
        m.SetSpin(0.1);
        lasers.SetMotion(s, m);
    }
    for (int f = 0; f < 40; f++) Step();
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        tb.run.SetThreads(1);
        const std::vector<DWORD> one = Draw(v);
        tb.run.SetThreads(4);
        tb.laserDrawSplitFrom = 0;
        const std::vector<DWORD> four = Draw(v);
        EXPECT_EQ(memcmp(one.data(), four.data(), one.size() * 4), 0);
        long lit = 0;
        for (DWORD p : one) lit += Brightness(p) > 60;
        EXPECT_GT(lit, 1000);
    }
}

}  // namespace
