// gl_bullets_test.cpp: the test bed's bullets on the real engine, drawn
// through the shape batch and, with it switched off, as quads: the same
// pixels to the last bit under the game's close view and overview, with the
// markers before them, every sprite entry and indices that name none; the
// same sprite colours left behind; and the shape batch needing fewer draw
// calls.
#include <memory>
#include <random>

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
        tb.bulletWorld.Reset();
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
            tb.bulletWorld.MakeBullet(b);
        }
        tb.bulletWorld.playerPos = Vector2{400, 300};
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
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const Frame quads = Draw(false, v.pos, v.rot), shapes = Draw(true, v.pos, v.rot);
        int differing = 0, lit = 0;
        for (size_t i = 0; i < quads.pixels.size(); i++) {
            differing += quads.pixels[i] != shapes.pixels[i];
            lit += quads.pixels[i] != 0xFF000000;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(lit, 1024 * 768 / 10);
        for (int i = 0; i < kSpriteCount; i++) EXPECT_EQ(quads.colours[i], shapes.colours[i]) << i;
        // The markers' quads, then the 27000 drawn bullets in one call; as
        // quads they share the markers' batch, which holds 8192.
        EXPECT_EQ(shapes.draws, 2);
        EXPECT_GE(quads.draws, 3);
    }
}

}  // namespace
