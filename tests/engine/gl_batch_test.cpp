// gl_batch_test.cpp: when the real engine's batch is drawn (counted in GL
// draw calls), what the rejection test keeps out of it, and that primitives
// outside a scene are ignored.
#include "tests/engine/gl_fixture.h"

namespace {

constexpr DWORD kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

class GlBatch : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        texA = MakeTexture(1, 1, {Texel(kRed)});
        texB = MakeTexture(1, 1, {Texel(kGreen)});
    }
    // Draw calls made by `body` inside one 2D scene on the window.
    template <class F>
    long DrawsIn(F body) {
        EXPECT_TRUE(hge->Gfx_BeginScene());
        long before = hgeGL_DrawCallCount();
        body();
        hge->Gfx_EndScene();
        return hgeGL_DrawCallCount() - before;
    }
    void QuadAt(float x, HTEXTURE tex, int blend = BLEND_DEFAULT) {
        hgeQuad q = Quad(x, 10, x + 10, 20, kWhite, tex, blend);
        hge->Gfx_RenderQuad(&q);
    }
    HTEXTURE texA = 0, texB = 0;
};

TEST_F(GlBatch, PrimitivesOfOneKindTextureAndBlendAreDrawnTogether) {
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < 500; i++) QuadAt(static_cast<float>(i % 700), texA);
              }),
              1);
    EXPECT_EQ(DrawsIn([] {}), 0);
}

TEST_F(GlBatch, AChangeOfKindTextureOrBlendDrawsWhatIsQueued) {
    hgeTriple t{};
    for (hgeVertex& v : t.v) v = hgeVertex{50, 50, 0.5f, kWhite, 0, 0};
    t.v[1].x = 60;
    t.v[2].y = 60;
    t.tex = texB;
    t.blend = BLEND_DEFAULT;
    long draws = DrawsIn([&] {
        QuadAt(10, texA);
        QuadAt(30, texA);
        QuadAt(50, texB);                    // texture
        QuadAt(70, texB, BLEND_ALPHAADD);    // blend
        hge->Gfx_RenderTriple(&t);           // kind
        hge->Gfx_RenderLine(10, 100, 90, 100);
        hge->Gfx_RenderLine(10, 110, 90, 110);
        QuadAt(90, texB);                    // kind
    });
    EXPECT_EQ(draws, 6);
}

TEST_F(GlBatch, AFullBatchIsDrawnAndStartsAgain) {
    const int cap = hgeGL_BatchCapacityQuads();
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < cap; i++) QuadAt(10, texA);
              }),
              1);
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < cap + 1; i++) QuadAt(10, texA);
              }),
              2);
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < 2 * cap + 1; i++) hge->Gfx_RenderLine(10, 10, 20, 20);
              }),
              2);  // lines are half the size of quads
}

TEST_F(GlBatch, ARejectedQuadNeitherQueuesNorDrawsTheBatch) {
    EXPECT_EQ(DrawsIn([&] {
                  QuadAt(10, texA);
                  hgeQuad away = Quad(-100, 100, -50, 150, kWhite, texB);
                  hge->Gfx_RenderQuad(&away);
                  QuadAt(30, texA);
              }),
              1);
    hgeVertex v[8];
    EXPECT_EQ(hgeGL_LastDrawVertices(v, 8), 8);  // the two kept quads
}

TEST_F(GlBatch, ADroppedLineStillSwitchesTheBatchToLines) {
    EXPECT_EQ(DrawsIn([&] {
                  QuadAt(10, texA);
                  hge->Gfx_RenderLine(-100, -100, -50, -50);  // both ends outside
                  QuadAt(30, texA);
              }),
              2);
    EXPECT_EQ(DrawsIn([&] {
                  hge->Gfx_RenderLine(-100, -100, -50, -50);
                  hge->Gfx_RenderLine(-100, 300, 900, 300);  // crosses, but both ends out
              }),
              0);
}

TEST_F(GlBatch, OutsideASceneEveryPrimitiveIsIgnored) {
    hgeQuad q = Quad(10, 10, 20, 20, kRed);
    hgeTriple t{};
    for (hgeVertex& v : t.v) v = hgeVertex{15, 15, 0.5f, kRed, 0, 0};
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_RenderQuad3D(&q);
    hge->Gfx_RenderTriple(&t);
    hge->Gfx_RenderTriple3D(&t);
    hge->Gfx_RenderLine(10, 10, 20, 20);
    hge->Gfx_RenderLine3D(10, 10, 0, 20, 20, 0);
    EXPECT_EQ(DrawsIn([&] { hge->Gfx_Clear(kBlack); }), 0);
    EXPECT_TRUE(Near(Pixel(0, 15, 15), kBlack));
}

TEST_F(GlBatch, FreeingOrRewritingTheBatchsTextureDrawsWhatIsQueuedFirst) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    long before = hgeGL_DrawCallCount();
    hgeQuad first = Quad(10, 10, 20, 20, kWhite, texA);
    hge->Gfx_RenderQuad(&first);
    DWORD* p = hge->Texture_Lock(texA, false);
    EXPECT_EQ(hgeGL_DrawCallCount(), before + 1);
    p[0] = Texel(kGreen);
    hge->Texture_Unlock(texA);
    hgeQuad second = Quad(30, 10, 40, 20, kWhite, texA);
    hge->Gfx_RenderQuad(&second);
    hge->Texture_Free(texA);
    EXPECT_EQ(hgeGL_DrawCallCount(), before + 2);
    hge->Gfx_EndScene();
    EXPECT_EQ(hgeGL_DrawCallCount(), before + 2);
    EXPECT_TRUE(Near(Pixel(0, 15, 15), kRed));
    EXPECT_TRUE(Near(Pixel(0, 35, 15), kGreen));
}

TEST_F(GlBatch, AQuadWithAFreedOrMissingTextureDrawsUntextured) {
    hge->Texture_Free(texB);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    hgeQuad q = Quad(10, 10, 20, 20, 0xFF336699, texB);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 15, 15), 0xFF336699));
}

}  // namespace
