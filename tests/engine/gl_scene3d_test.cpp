// gl_scene3d_test.cpp: the real engine's 3D scene mode read back from GL: the
// perspective projection, the camera and its rotations, near and far
// clipping, depth-tested and untested 3D scenes, the set-up cache and a begin
// while a scene is open.
//
// World geometry here lies where the rejection test (which 3D scenes apply to
// world x and y against the target's rectangle) keeps it: a corner inside
// 0..1024 x 0..768, or a bounding box over x = 0 or y = 0.
#include <cmath>

#include "tests/engine/gl_fixture.h"

namespace {

constexpr DWORD kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00,
                kBlue = 0xFF0000FF;
// Two world units at distance 10 with fov 60: 0.2 * f * 384 pixels (the same
// across, as the pixels are square).
constexpr double kTwoAtTen = 0.2 * 1.7320508 * 384;

struct V3 {
    float x, y, z;
};

// A square of half size `half` about c, spanned by the unit axes u and v.
hgeQuad WorldQuad(V3 c, V3 u, V3 v, float half, DWORD col, int blend = BLEND_DEFAULT) {
    hgeQuad q{};
    const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++)
        q.v[i] = hgeVertex{c.x + half * (su[i] * u.x + sv[i] * v.x),
                           c.y + half * (su[i] * u.y + sv[i] * v.y),
                           c.z + half * (su[i] * u.z + sv[i] * v.z), col, 0, 0};
    q.tex = 0;
    q.blend = blend;
    return q;
}

constexpr V3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

class Gl3D : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        target = hge->Target_Create(1024, 768, false);
        ASSERT_NE(target, 0u);
    }

    // Centre of the pixels near `col` in the target, pixels from the top left;
    // count 0 when there are none.
    struct Spot {
        double x = 0, y = 0;
        int count = 0;
    };
    Spot Find(HTARGET t, int w, int h, DWORD col) {
        std::vector<DWORD> px(static_cast<size_t>(w) * h);
        EXPECT_TRUE(hgeGL_ReadPixels(t, 0, 0, w, h, px.data()));
        Spot s;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (Close(px[static_cast<size_t>(y) * w + x], col, 8)) {
                    s.x += x + 0.5, s.y += y + 0.5;
                    s.count++;
                }
        if (s.count) s.x /= s.count, s.y /= s.count;
        return s;
    }

    void Draw(const Vector3& pos, const Vector3& rot, const hgeQuad& q, bool clear = true) {
        ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &pos, &rot, target));
        if (clear) hge->Gfx_Clear(kBlack);
        hge->Gfx_RenderQuad3D(&q);
        hge->Gfx_EndScene();
    }

    static std::vector<float> Matrix(GLenum which) {
        std::vector<float> m(16);
        glGetFloatv(which, m.data());
        return m;
    }

    HTARGET target = 0;
};

TEST_F(Gl3D, TheProjectionIsThePerspectiveOfTheFieldOfView) {
    Vector3 zero;
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &zero, &zero, target));
    std::vector<float> m = Matrix(GL_PROJECTION_MATRIX);
    hge->Gfx_EndScene();
    const float want[16] = {1.2990382f, 0, 0, 0, 0, 1.7320509f, 0, 0,
                            0, 0, -1.0002000f, -1, 0, 0, -0.20002000f, 0};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], want[i], 1e-6) << "element " << i;
}

TEST_F(Gl3D, AheadOfTheCameraIsTheCentreAndPlusYIsUp) {
    Vector3 zero;
    Draw(zero, zero, WorldQuad({0, 0, -10}, kX, kY, 0.3f, kRed));
    Spot s = Find(target, 1024, 768, kRed);
    ASSERT_GT(s.count, 0);
    EXPECT_NEAR(s.x, 512, 0.75);
    EXPECT_NEAR(s.y, 384, 0.75);
    Draw(zero, zero, WorldQuad({0, 1, -10}, kX, kY, 0.3f, kGreen));
    s = Find(target, 1024, 768, kGreen);
    ASSERT_GT(s.count, 0);
    EXPECT_NEAR(s.x, 512, 0.75);
    EXPECT_NEAR(s.y, 384 - kTwoAtTen / 2, 0.75);
}

TEST_F(Gl3D, CameraRotationsAndPosition) {
    struct Row {
        const char* what;
        Vector3 pos, rot;
        V3 at, u, v;
        double x, y;  // expected pixel
    } rows[] = {
        {"rot x 90 looks along +y", {}, {90, 0, 0}, {0, 10, 0}, kX, kZ, 512, 384},
        {"rot x 90: +z is up", {}, {90, 0, 0}, {0, 10, 2}, kX, kZ, 512, 384 - kTwoAtTen},
        {"rot x 90: +x is right", {}, {90, 0, 0}, {2, 10, 0}, kX, kZ, 512 + kTwoAtTen, 384},
        {"rot z 90: +y is right", {}, {0, 0, 90}, {0, 2, -10}, kX, kY, 512 + kTwoAtTen, 384},
        {"rot z 90: +x is down", {}, {0, 0, 90}, {2, 0, -10}, kX, kY, 512, 384 + kTwoAtTen},
        {"rot y 90 looks along -x", {}, {0, 90, 0}, {-10, 0, 0}, kY, kZ, 512, 384},
        {"rot y 90: -z is right", {}, {0, 90, 0}, {-10, 0, -2}, kY, kZ, 512 + kTwoAtTen, 384},
        {"rot y 90: +y is up", {}, {0, 90, 0}, {-10, 0.9f, 0}, kY, kZ, 512,
         384 - 0.45 * kTwoAtTen},
        {"moved camera", {5, 5, 5}, {}, {5, 5, -5}, kX, kY, 512, 384},
        {"moved camera, point to the right", {5, 5, 5}, {}, {7, 5, -5}, kX, kY,
         512 + kTwoAtTen, 384},
    };
    for (const Row& r : rows) {
        Draw(r.pos, r.rot, WorldQuad(r.at, r.u, r.v, 0.3f, kRed));
        Spot s = Find(target, 1024, 768, kRed);
        ASSERT_GT(s.count, 0) << r.what;
        EXPECT_NEAR(s.x, r.x, 0.75) << r.what;
        EXPECT_NEAR(s.y, r.y, 0.75) << r.what;
    }
}

TEST_F(Gl3D, NearerThanPointOneAndFartherThanAThousandAreClipped) {
    struct Row {
        float distance;
        bool seen;
    } rows[] = {{0.05f, false}, {0.2f, true}, {10, true}, {900, true}, {1100, false}};
    Vector3 zero;
    for (const Row& r : rows) {
        Draw(zero, zero, WorldQuad({0, 0, -r.distance}, kX, kY, 0.1f * r.distance, kRed));
        EXPECT_EQ(Near(Pixel(target, 512, 384), kRed, 8), r.seen) << r.distance;
    }
}

TEST_F(Gl3D, DepthTestedScenesKeepTheNearestWithLessOrEqual) {
    // With a depth buffer: a quad at 10, one behind at 20 drawn later, one in
    // front at 5 on the right half.
    HTARGET z = hge->Target_Create(64, 64, true);
    HTARGET plain = hge->Target_Create(64, 64, false);
    Vector3 zero;
    for (HTARGET t : {z, plain}) {
        ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &zero, &zero, t));
        hge->Gfx_Clear(kBlack);
        hgeQuad mid = WorldQuad({0, 0, -10}, kX, kY, 2, kRed, BLEND_DEFAULT_Z);
        hgeQuad back = WorldQuad({0, 0, -20}, kX, kY, 20, kGreen, BLEND_DEFAULT_Z);
        hgeQuad front = WorldQuad({1.5f, 0, -5}, kX, kY, 1.5f, kBlue, BLEND_DEFAULT_Z);
        for (const hgeQuad* q : {&mid, &back, &front}) hge->Gfx_RenderQuad3D(q);
        hge->Gfx_EndScene();
    }
    EXPECT_TRUE(Near(Pixel(z, 28, 32), kRed));  // the farther quad drawn later is hidden
    EXPECT_TRUE(Near(Pixel(z, 36, 32), kBlue));
    EXPECT_TRUE(Near(Pixel(z, 4, 4), kGreen));  // after the clear anything passes
    // Without a depth buffer (and HGE_ZBUFFER off) later covers earlier.
    EXPECT_TRUE(Near(Pixel(plain, 28, 32), kGreen));
    EXPECT_TRUE(Near(Pixel(plain, 36, 32), kBlue));
}

TEST_F(Gl3D, VerticesReachGLUnchanged) {
    Vector3 zero;
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &zero, &zero, target));
    hgeQuad q = WorldQuad({10, 1, 0.5f}, kX, kY, 1, kRed);
    q.v[0] = hgeVertex{10, 0, 0.5f, 0x80FFFFFF, 0.25f, 0.5f};
    hge->Gfx_RenderQuad(&q);  // the 2D twin queues the same vertices
    hge->Gfx_RenderQuad3D(&q);
    hge->Gfx_EndScene();
    hgeVertex v[8];
    ASSERT_EQ(hgeGL_LastDrawVertices(v, 8), 8);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 0);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(memcmp(&v[i], &q.v[i], sizeof(hgeVertex)), 0) << i;
        EXPECT_EQ(memcmp(&v[i + 4], &q.v[i], sizeof(hgeVertex)), 0) << i;
    }
}

TEST_F(Gl3D, Line3DKeepsBothDepthsAndLineGivesBothItsOne) {
    Vector3 zero;
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &zero, &zero, target));
    hge->Gfx_RenderLine3D(1, 1, 0, 100, 1, -50, kRed);
    hge->Gfx_EndScene();
    hgeVertex v[2];
    ASSERT_EQ(hgeGL_LastDrawVertices(v, 2), 2);
    EXPECT_FLOAT_EQ(v[0].z, 0);
    EXPECT_FLOAT_EQ(v[1].z, -50);
    EXPECT_EQ(v[1].col, kRed);
    EXPECT_FLOAT_EQ(v[1].tx, 0);

    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    hge->Gfx_RenderLine(1, 1, 100, 1, kRed, 0.3f);
    hge->Gfx_EndScene();
    ASSERT_EQ(hgeGL_LastDrawVertices(v, 2), 2);
    EXPECT_FLOAT_EQ(v[0].z, -0.3f);  // converted: 2D z is negated
    EXPECT_FLOAT_EQ(v[1].z, -0.3f);
}

TEST_F(Gl3D, A2DSceneAfterA3DOneGetsThe2DSetUpBack) {
    Vector3 pos{1, 2, 3}, rot{45, 10, 20};
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &pos, &rot, target));
    hge->Gfx_EndScene();
    ASSERT_TRUE(hge->Gfx_BeginScene());  // the window
    GLint fbo = -1, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<float> p = Matrix(GL_PROJECTION_MATRIX), mv = Matrix(GL_MODELVIEW_MATRIX);
    hge->Gfx_EndScene();
    EXPECT_EQ(fbo, 0);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    const float ortho[16] = {2.0f / 800, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(p[i], ortho[i], 1e-6) << "projection " << i;
        EXPECT_NEAR(mv[i], (i % 5 == 0) ? 1 : 0, 1e-6) << "model-view " << i;
    }

    // On the same target too.
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &pos, &rot, target));
    hge->Gfx_EndScene();
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    p = Matrix(GL_PROJECTION_MATRIX);
    mv = Matrix(GL_MODELVIEW_MATRIX);
    hge->Gfx_EndScene();
    EXPECT_NEAR(p[0], 2.0f / 1024, 1e-6);
    EXPECT_NEAR(p[5], 2.0f / 768, 1e-6);
    EXPECT_NEAR(mv[1], 0, 1e-6);
    EXPECT_NEAR(mv[12], 0, 1e-6);
}

TEST_F(Gl3D, TwoScenesInARowOnOneTargetSkipTheBindingButEachGetsItsCamera) {
    Vector3 zero, moved{2, 0, 0};
    Draw(zero, zero, WorldQuad({0, 0, -10}, kX, kY, 0.3f, kRed));
    long setups = hgeGL_SetupCount();
    Draw(moved, zero, WorldQuad({0, 0, -10}, kX, kY, 0.3f, kGreen), false);
    EXPECT_EQ(hgeGL_SetupCount(), setups);  // binding, viewport: cached
    EXPECT_FLOAT_EQ(Matrix(GL_MODELVIEW_MATRIX)[12], -2);
    Spot red = Find(target, 1024, 768, kRed), green = Find(target, 1024, 768, kGreen);
    ASSERT_GT(red.count, 0);
    ASSERT_GT(green.count, 0);
    EXPECT_NEAR(red.x, 512, 0.75);
    EXPECT_NEAR(green.x, 512 - kTwoAtTen, 0.75);
    // A new field of view applies as well.
    ASSERT_TRUE(hge->Gfx_BeginScene3D(90, &zero, &zero, target));
    EXPECT_NEAR(Matrix(GL_PROJECTION_MATRIX)[5], 1.0f, 1e-6);
    hge->Gfx_EndScene();
    // A change of target or mode runs the set-up.
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    hge->Gfx_EndScene();
    EXPECT_EQ(hgeGL_SetupCount(), setups + 1);
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    hge->Gfx_EndScene();
    EXPECT_EQ(hgeGL_SetupCount(), setups + 1);
}

TEST_F(Gl3D, ABeginWhileASceneIsOpenFailsAndLeavesTheOpenSceneAlone) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    std::vector<float> before = Matrix(GL_PROJECTION_MATRIX);
    long setups = hgeGL_SetupCount();
    Vector3 zero;
    EXPECT_FALSE(hge->Gfx_BeginScene(target));
    EXPECT_STREQ(hge->System_GetErrorMessage(), "Gfx_BeginScene: Scene is already being rendered");
    EXPECT_FALSE(hge->Gfx_BeginScene3D(60, &zero, &zero, target));
    EXPECT_STREQ(hge->System_GetErrorMessage(), "Gfx_BeginScene: Scene is already being rendered");
    EXPECT_EQ(hgeGL_SetupCount(), setups);
    GLint fbo = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(fbo, 0);
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), before);
    hgeQuad q = Quad(10, 10, 20, 20, kRed);  // still goes into the open scene
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 15, 15), kRed));
    EXPECT_TRUE(Near(Pixel(target, 15, 15), kBlack));
    std::string log = ReadFile("hge.log");
    size_t first = log.find("Gfx_BeginScene: Scene is already being rendered\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Gfx_BeginScene: Scene is already being rendered\n", first + 1),
              std::string::npos);
}

TEST_F(Gl3D, ABeginOnAnUnknownTargetFails) {
    Vector3 zero;
    EXPECT_FALSE(hge->Gfx_BeginScene(target + 12345));
    EXPECT_STREQ(hge->System_GetErrorMessage(), "Gfx_BeginScene: Invalid render target");
    EXPECT_FALSE(hge->Gfx_BeginScene3D(60, &zero, &zero, target + 12345));
    hge->Target_Free(target);
    EXPECT_FALSE(hge->Gfx_BeginScene(target));  // a freed handle names nothing
    target = 0;
    EXPECT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_EndScene();
}

}  // namespace
