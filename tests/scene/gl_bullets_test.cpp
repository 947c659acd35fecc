// gl_bullets_test.cpp: the test bed's bullets on the real engine, drawn
// through the shape batch and, with it switched off, as quads: the same
// pixels to the last bit under the game's close view and overview, with the
// markers before them, every sprite entry and indices that name none; the
// same sprite colours left behind; and the shape batch needing fewer draw
// calls. Leaving out the bullets the camera cannot see changes no pixel,
// with bullets straddling every edge of the view in the close view and the
// overview; drawing on several threads changes none either.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "engine/hge_reject.h"
#include "game/bullet_drawer.h"
#include "game/camera.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"
#include "tests/engine/gl_fixture.h"

namespace {

class GlBullets : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        tb.hge = GLTest::hge;
        std::mt19937 rng(29);
        std::vector<DWORD> texels(256 * 512);
        for (DWORD& t : texels) t = rng();
        tb.sheetTexture = MakeTexture(256, 512, texels);
        BuildBulletSprites(tb);
        BuildMarkerSprites(tb);
        target = tb.hge->Target_Create(1024, 768, false);  // as the game's target
        tb.run.world().Reset();
        std::uniform_real_distribution<double> x(-60, 860), y(-60, 660);
        const int32_t odd[] = {kLogoSprite, -1, 14};
        for (int i = 0; i < 30000; i++) {
            Bullet b{x(rng),
                     y(rng),
                     1,
                     0,
                     0,
                     1,
                     1,
                     static_cast<int32_t>(rng() % 13),
                     static_cast<uint32_t>(rng())};
            if (i % 501 == 0) b.spriteIndex = odd[(i / 501) % 3];
            if (i % 10 == 9) b.active = 0;
            tb.run.world().MakeBullet(b);
        }
        tb.run.world().playerPos = Vector2{400, 300};
    }

    struct Frame {
        std::vector<DWORD> pixels;
        long draws;
        DWORD colours[kSpriteCount];
    };

    Frame Draw(bool shapes, const Vector3& pos, const Vector3& rot) {
        EXPECT_TRUE(hgeGL_SetShapeBatch(shapes) || !shapes);
        for (int i = 0; i <= kDirectionLine; i++) DepthSprite(tb, i)->SetColor(0xFFFFFFFF, -1);
        tb.spinAngle = 0.25;
        Frame f;
        EXPECT_TRUE(tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target));
        tb.hge->Gfx_Clear(0xFF000000);
        DrawMarkers(tb);
        const long before = hgeGL_DrawCallCount();
        DrawBullets(tb);
        tb.hge->Gfx_EndScene();
        f.draws = hgeGL_DrawCallCount() - before;
        f.pixels.resize(1024 * 768);
        EXPECT_TRUE(hgeGL_ReadPixels(target, 0, 0, 1024, 768, f.pixels.data()));
        for (int i = 0; i < kSpriteCount; i++)
            f.colours[i] = DepthSprite(tb, i) ? DepthSprite(tb, i)->GetColor(0) : 0;
        return f;
    }

    HTARGET target = 0;
    // The test bed whose sprites and world are drawn, on the fixture's
    // engine (on the heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
};

TEST_F(GlBullets, ShapesAndQuadsDrawTheSamePixels) {
    struct View {
        const char* name;
        Vector3 pos, rot;
    };
    // The start-up camera, a turned close view, and the overview's height.
    const View views[] = {
        {"start", {0, 0, 80}, {45, 0, 0}},
        {"close", {408.4f, 308.4f, 80}, {45, 0, 147}},
        {"overview", {408.4f, 308.4f, 700}, {0, 0, 90}},
    };
    for (const View& v : views)
        for (bool cull : {false, true}) {
            SCOPED_TRACE(v.name);
            SCOPED_TRACE(cull ? "culled" : "all sent");
            tb.cullBullets = cull;
            const Frame quads = Draw(false, v.pos, v.rot), shapes = Draw(true, v.pos, v.rot);
            int differing = 0, lit = 0;
            for (size_t i = 0; i < quads.pixels.size(); i++) {
                differing += quads.pixels[i] != shapes.pixels[i];
                lit += quads.pixels[i] != 0xFF000000;
            }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(lit, 1024 * 768 / 10);
            for (int i = 0; i < kSpriteCount; i++)
                EXPECT_EQ(quads.colours[i], shapes.colours[i]) << i;
            // The markers' quads, then the 27000 drawn bullets in one call; as
            // quads they share the markers' batch, which holds 8192.
            if (!cull) {
                EXPECT_EQ(shapes.draws, 2);
                EXPECT_GE(quads.draws, 3);
            }
        }
}

// The game's close view (tilted, turned) and overview, with fov 60 on the
// 1024 x 768 target, as the scene pass begins them.
struct View {
    const char* name;
    Vector3 pos, rot;
};
const View kGameViews[] = {
    {"close", {408.4f, 408.4f, 80}, {45, 0, 180}},
    {"close turned", {308.4f, 258.4f, 80}, {45, 0, 121}},
    {"overview", {408.4f, 308.4f, 380}, {0, 0, 180}},
    {"overview turned", {200.4f, 508.4f, 380}, {0, 0, 33}},
};

// Where the ray through normalised device point (nx, ny) meets z = 0 under
// the transform m; false when it meets it behind the camera.
bool OnTheField(const double m[16], double nx, double ny, double& x, double& y) {
    // Clip x = nx w and clip y = ny w, linear in (x, y) at z = 0.
    const double a = m[0] - nx * m[3], b = m[4] - nx * m[7], c = nx * m[15] - m[12];
    const double d = m[1] - ny * m[3], e = m[5] - ny * m[7], f = ny * m[15] - m[13];
    const double det = a * e - b * d;
    if (std::fabs(det) < 1e-12) return false;
    x = (c * e - b * f) / det;
    y = (a * f - c * d) / det;
    return m[3] * x + m[7] * y + m[15] > 0;
}

// Bullets whose quads straddle the view's edges: along each of the four
// edges of the picture, the field point it shows, with bullets around it
// at offsets that put a quad's side just inside, on and just beyond the
// edge, every sprite entry, and colours of every alpha.
void StraddleTheEdges(Testbed& tb, const double m[16], std::mt19937& rng) {
    tb.run.world().Reset();
    const double offsets[] = {-9, -7.4, -7.2, -7.0, -4, -1, 0, 1, 4, 7.0, 7.2, 7.4, 9};
    for (int edge = 0; edge < 4; edge++)
        for (int k = 0; k <= 48; k++) {
            const double t = -1 + k / 24.0;
            const double nx = edge == 0 ? -1 : edge == 1 ? 1 : t;
            const double ny = edge == 2 ? -1 : edge == 3 ? 1 : t;
            double x, y;
            if (!OnTheField(m, nx, ny, x, y)) continue;
            for (double dx : offsets)
                for (double dy : offsets) {
                    // The record is drawn 7.2 further on both axes.
                    const Bullet b{x + dx - 7.2,
                                   y + dy - 7.2,
                                   1,
                                   0,
                                   0,
                                   1,
                                   1,
                                   static_cast<int32_t>(rng() % 13),
                                   static_cast<uint32_t>(rng())};
                    tb.run.world().MakeBullet(b);
                }
        }
}

// The bullets a plain test finds wholly beyond one edge of the view by more
// than 0.1% of it (in device coordinates, corner by corner in double) that
// the engine's own rejection on the clipping rectangle does not drop.
long PlainlyOutOfSight(Testbed& tb, const double m[16]) {
    long n = 0;
    tb.run.world().ForEachActive([&](int32_t, const Bullet& b) {
        hgeSprite3D* s = DepthSprite(tb, b.spriteIndex);
        if (!s) return;
        const hgeSprite3D::Extent e = s->ScaledExtent(0.6f);
        const float x = static_cast<float>(b.x + 7.2), y = static_cast<float>(b.y + 7.2);
        const double cx[4] = {x + e.x1, x + e.x2, x + e.x2, x + e.x1};
        const double cy[4] = {y + e.y1, y + e.y1, y + e.y2, y + e.y2};
        bool beyond[4] = {true, true, true, true};  // left, right, top, bottom
        hgeVertex q[4];
        for (int c = 0; c < 4; c++) {
            const double w = m[3] * cx[c] + m[7] * cy[c] + m[15];
            const double nx = (m[0] * cx[c] + m[4] * cy[c] + m[12]) / w;
            const double ny = (m[1] * cx[c] + m[5] * cy[c] + m[13]) / w;
            if (w <= 0) return;
            beyond[0] &= nx<-1.001, beyond[1] &= nx> 1.001;
            beyond[2] &= ny<-1.001, beyond[3] &= ny> 1.001;
            q[c] = hgeVertex{static_cast<float>(cx[c]), static_cast<float>(cy[c]), 0, 0, 0, 0};
        }
        if (RejectPrimitive(q, 4, ClipRect{0, 0, 1024, 768})) return;
        n += beyond[0] || beyond[1] || beyond[2] || beyond[3];
    });
    return n;
}

TEST_F(GlBullets, CullingChangesNoPixelAtAnyEdgeOfTheView) {
    std::mt19937 rng(3);
    for (const View& v : kGameViews) {
        SCOPED_TRACE(v.name);
        double m[16];
        ASSERT_TRUE(tb.hge->Gfx_BeginScene3D(60, &v.pos, &v.rot, target));
        ASSERT_TRUE(tb.hge->Gfx_GetViewTransform3D(m));
        tb.hge->Gfx_EndScene();
        StraddleTheEdges(tb, m, rng);
        ASSERT_GT(tb.run.world().bulletPoolTop, 4000);
        for (bool shapes : {true, false}) {
            SCOPED_TRACE(shapes ? "shapes" : "quads");
            tb.cullBullets = false;
            const Frame all = Draw(shapes, v.pos, v.rot);
            hgeVertex none[1];
            const int allVertices = hgeGL_LastDrawVertices(none, 0);
            tb.cullBullets = true;
            const Frame culled = Draw(shapes, v.pos, v.rot);
            const int culledVertices = hgeGL_LastDrawVertices(none, 0);
            long differing = 0;
            for (size_t i = 0; i < all.pixels.size(); i++)
                differing += all.pixels[i] != culled.pixels[i];
            EXPECT_EQ(differing, 0);
            for (int i = 0; i < kSpriteCount; i++)
                EXPECT_EQ(all.colours[i], culled.colours[i]) << i;
            // Every bullet plainly out of sight was left out, and what is
            // left reaches every edge of the picture.
            if (shapes) {
                const long out = PlainlyOutOfSight(tb, m);
                EXPECT_GT(out, 500);
                EXPECT_GE((allVertices - culledVertices) / 4, out);
            }
            long lit[4] = {};
            for (int i = 0; i < 1024; i++) {
                lit[2] += culled.pixels[i] != 0xFF000000;
                lit[3] += culled.pixels[767 * 1024 + i] != 0xFF000000;
            }
            for (int j = 0; j < 768; j++) {
                lit[0] += culled.pixels[j * 1024] != 0xFF000000;
                lit[1] += culled.pixels[j * 1024 + 1023] != 0xFF000000;
            }
            for (int e = 0; e < 4; e++) EXPECT_GT(lit[e], 20) << "edge " << e;
        }
    }
}

// Drawing on several threads: the same pixels, the same sprite colours, as
// on one, culled or not, as shapes or as quads.
TEST_F(GlBullets, SeveralThreadsDrawTheSamePixels) {
    for (const View& v : kGameViews)
        for (bool shapes : {true, false})
            for (bool cull : {true, false}) {
                SCOPED_TRACE(v.name);
                SCOPED_TRACE(shapes ? "shapes" : "quads");
                SCOPED_TRACE(cull ? "culled" : "all sent");
                tb.cullBullets = cull;
                tb.run.SetThreads(1);
                const Frame one = Draw(shapes, v.pos, v.rot);
                tb.run.SetThreads(4);
                tb.drawSplitFrom = 0;
                ASSERT_GT(BulletWorld::SplitPass(tb.run.world().bulletPoolTop, 4).tasks, 1);
                const Frame four = Draw(shapes, v.pos, v.rot);
                EXPECT_EQ(memcmp(one.pixels.data(), four.pixels.data(), one.pixels.size() * 4), 0);
                for (int i = 0; i < kSpriteCount; i++) EXPECT_EQ(one.colours[i], four.colours[i]);
                EXPECT_EQ(one.draws, four.draws);
            }
}

// With turned bullets among the others (every fifth, its direction its
// own) a frame is drawn as turned instances, the upright bullets among
// them with their sprites' corners: the same pixels as all quads, and on
// four threads as on one; and not the pixels of the same bullets upright.
TEST_F(GlBullets, TurnedBulletsDrawTheSamePixelsEveryWay) {
    BulletWorld& w = tb.run.world();
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> turn(0, 6.283185307179586);
    std::vector<int32_t> turned;
    w.ForEachActive([&](int32_t slot, const Bullet&) {
        if (slot % 5 == 0) turned.push_back(slot);
    });
    for (int32_t slot : turned) {
        const double a = turn(rng);
        ASSERT_EQ(w.SetDirection(slot, std::cos(a), std::sin(a)), SlotCheck::Live);
    }
    tb.cullBullets = true;
    for (const View& v : kGameViews) {
        SCOPED_TRACE(v.name);
        tb.run.SetThreads(1);
        const Frame upright = Draw(true, v.pos, v.rot);
        for (int32_t slot : turned) ASSERT_TRUE(w.SetShape(slot, BulletShape{6, 16, 1}));
        ASSERT_EQ(w.turnedCount(), static_cast<int32_t>(turned.size()));
        const Frame shapes = Draw(true, v.pos, v.rot);
        const Frame quads = Draw(false, v.pos, v.rot);
        tb.run.SetThreads(4);
        tb.drawSplitFrom = 0;
        const Frame four = Draw(true, v.pos, v.rot);
        EXPECT_NE(memcmp(upright.pixels.data(), shapes.pixels.data(), shapes.pixels.size() * 4), 0);
        // The markers' quads, then every bullet as a turned instance in one
        // batch, on one thread and on four (drawn as quads, a turned bullet
        // would open a batch of its own after the shape instances before it).
        EXPECT_EQ(shapes.draws, 2);
        EXPECT_EQ(four.draws, 2);
        EXPECT_EQ(memcmp(shapes.pixels.data(), quads.pixels.data(), shapes.pixels.size() * 4), 0);
        EXPECT_EQ(memcmp(shapes.pixels.data(), four.pixels.data(), shapes.pixels.size() * 4), 0);
        for (int i = 0; i < kSpriteCount; i++) {
            EXPECT_EQ(shapes.colours[i], upright.colours[i]);
            EXPECT_EQ(shapes.colours[i], four.colours[i]);
        }
        for (int32_t slot : turned) ASSERT_TRUE(w.SetShape(slot, BulletShape{}));
    }
}

// The field view has the whole strip where the pass keeps bullets in sight:
// with the culling on, every bullet of a pool within that strip is still
// sent, and the pixels are those of a frame without it. A view that shows
// only part of the strip (the overview) leaves some out and changes no
// pixel either.
TEST_F(GlBullets, AViewOfTheWholeFieldLeavesNothingOut) {
    struct Case {
        const char* name;
        float fov;
        Vector3 pos, rot;
        bool leavesOut;
    };
    const Case cases[] = {
        {"field view",
         kFieldViewFov,
         {kFieldViewX, kFieldViewY, kFieldViewHeight},
         {0, 0, kFieldViewHeading},
         false},
        {"overview", 60, {408.4f, 308.4f, 380}, {0, 0, 180}, true},
    };
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> x(-10, 810), y(-10, 610);
    tb.run.world().Reset();
    for (int i = 0; i < 20000; i++)
        tb.run.world().MakeBullet(Bullet{x(rng), y(rng), 1, 0, 0, 1, 1,
                                         static_cast<int32_t>(rng() % 10),
                                         0xFF000000u | static_cast<uint32_t>(rng())});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int vertices[2] = {};
        std::vector<DWORD> pixels[2];
        for (int cull = 0; cull < 2; cull++) {
            tb.cullBullets = cull != 0;
            ASSERT_TRUE(tb.hge->Gfx_BeginScene3D(c.fov, &c.pos, &c.rot, target));
            tb.hge->Gfx_Clear(0xFF000000);
            DrawBullets(tb);
            tb.hge->Gfx_EndScene();
            hgeVertex none[1];
            vertices[cull] = hgeGL_LastDrawVertices(none, 0);
            pixels[cull].resize(1024 * 768);
            ASSERT_TRUE(hgeGL_ReadPixels(target, 0, 0, 1024, 768, pixels[cull].data()));
        }
        EXPECT_EQ(vertices[0], 4 * 20000);
        if (c.leavesOut)
            EXPECT_LT(vertices[1], vertices[0] * 9 / 10);
        else
            EXPECT_EQ(vertices[1], vertices[0]);
        EXPECT_EQ(memcmp(pixels[0].data(), pixels[1].data(), pixels[0].size() * 4), 0);
    }
}

}  // namespace
