// gl_batch_test.cpp: when the real engine's batch is drawn (counted in GL
// draw calls), what the rejection test keeps out of it, that primitives
// outside a scene are ignored, how small textures share their atlas, and
// reservations of many quads written in place.
#include <cstring>
#include <random>

#include "tests/engine/gl_fixture.h"

namespace {

// Pins down when queued primitives reach GL by counting draw calls around short drawing sequences.
// Primitives gather in one batch while kind, texture and blend mode stay the same; a change of
// these, a full batch, the rewriting of a queued texture or the end of the scene draws what is
// waiting. DrawsIn() wraps a sequence in a scene and returns its draw count. The tests on small
// textures also watch texture uploads, and the last ones compare reserving quads in bulk with
// queuing them singly.
constexpr DWORD kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

class GlBatch : public GLTest {
protected:
    // The base SetUp() has to come first, as the textures are made through the engine it provides.
    void SetUp() override {
        GLTest::SetUp();
        // Too big for the atlas of small textures: each is a GL texture.
        texA = MakeTexture(32, 32, std::vector<DWORD>(32 * 32, Texel(kRed)));
        texB = MakeTexture(32, 32, std::vector<DWORD>(32 * 32, Texel(kGreen)));
    }
    // Draw calls made by `body` inside one 2D scene on the window.
    template <class F>
    long DrawsIn(F body) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function returns a long.
        EXPECT_TRUE(hge->Gfx_BeginScene());
        long before = hgeGL_DrawCallCount();
        body();
        hge->Gfx_EndScene();
        // Counted after EndScene(), so the draw of whatever was still queued is included.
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
    // Ending a scene with an empty queue costs no draw call.
    EXPECT_EQ(DrawsIn([] {}), 0);
}

TEST_F(GlBatch, AChangeOfKindTextureOrBlendDrawsWhatIsQueued) {
    hgeTriple t{};
    // All three corners start at (50, 50); moving two of them by 10 makes a small triangle inside
    // the window, so that it is not rejected.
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
    // One draw each for the texA pair, the texB quad, the ALPHAADD quad, the triple, the two lines
    // together and the last quad.
    EXPECT_EQ(draws, 6);
}

TEST_F(GlBatch, AFullBatchIsDrawnAndStartsAgain) {
    const int cap = hgeGL_BatchCapacityQuads();
    // Exactly cap quads still fit in one draw; the next case adds one more, which needs a second.
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < cap; i++) QuadAt(10, texA);
              }),
              1);
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < cap + 1; i++) QuadAt(10, texA);
              }),
              2);
    EXPECT_EQ(DrawsIn([&] {
                  // A line has two vertices and a quad four, so 2 * cap lines fill a batch and the
                  // extra one opens the next.
                  for (int i = 0; i < 2 * cap + 1; i++) hge->Gfx_RenderLine(10, 10, 20, 20);
              }),
              2);  // lines are half the size of quads
}

TEST_F(GlBatch, ARejectedQuadNeitherQueuesNorDrawsTheBatch) {
    EXPECT_EQ(DrawsIn([&] {
                  QuadAt(10, texA);
                  // It carries texB on purpose. Had it changed the batch's texture before being
                  // rejected, the two texA quads around it would be split into separate draws.
                  hgeQuad away = Quad(-100, 100, -50, 150, kWhite, texB);
                  hge->Gfx_RenderQuad(&away);
                  QuadAt(30, texA);
              }),
              1);
    hgeVertex v[8];
    EXPECT_EQ(hgeGL_LastDrawVertices(v, 8), 8);  // the two kept quads
}

// Unlike a rejected quad, a dropped line still ends the batch: the first quad is drawn at the
// switch to lines, the empty line batch costs nothing, and the second quad makes the second draw.
TEST_F(GlBatch, ADroppedLineStillSwitchesTheBatchToLines) {
    EXPECT_EQ(DrawsIn([&] {
                  QuadAt(10, texA);
                  hge->Gfx_RenderLine(-100, -100, -50, -50);  // both ends outside
                  QuadAt(30, texA);
              }),
              2);
    EXPECT_EQ(DrawsIn([&] {
                  hge->Gfx_RenderLine(-100, -100, -50, -50);
                  // The rejection looks at the end points alone, so a line that spans the window
                  // from -100 to 900 is dropped as well.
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
    // The scene opened afterwards must find nothing left in the queue from the calls above.
    EXPECT_EQ(DrawsIn([&] { hge->Gfx_Clear(kBlack); }), 0);
    EXPECT_TRUE(Near(Pixel(0, 15, 15), kBlack));
}

TEST_F(GlBatch, FreeingOrRewritingTheBatchsTextureDrawsWhatIsQueuedFirst) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    long before = hgeGL_DrawCallCount();
    hgeQuad first = Quad(10, 10, 20, 20, kWhite, texA);
    hge->Gfx_RenderQuad(&first);
    // Locking for writing has to draw the queued quad first, or it would show the new green texels
    // instead of red. Texture_Free() below does the same for the second quad, which is why
    // EndScene() adds no further draw.
    DWORD* p = hge->Texture_Lock(texA, false);
    EXPECT_EQ(hgeGL_DrawCallCount(), before + 1);
    for (int i = 0; i < 32 * 32; i++) p[i] = Texel(kGreen);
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

TEST_F(GlBatch, SmallTexturesOfOneAtlasAreDrawnTogether) {
    std::vector<HTEXTURE> small;
    // Sizes run from 1 x 1 up to 20 wide and 27 high, so the atlas has to hold mixed shapes and
    // still give a single draw.
    for (int i = 0; i < 300; i++)
        small.push_back(MakeTexture(1 + i % 20, 1 + i % 27,
                                    std::vector<DWORD>((1 + i % 20) * (1 + i % 27), Texel(kWhite))));
    EXPECT_EQ(DrawsIn([&] {
                  for (int i = 0; i < 300; i++) QuadAt(static_cast<float>(i), small[i]);
              }),
              1);
    // A texture of its own between them is a change of texture.
    EXPECT_EQ(DrawsIn([&] {
                  QuadAt(10, small[0]);
                  QuadAt(20, texA);
                  QuadAt(30, small[1]);
              }),
              3);
    // The first and the last of the 300 share one GL texture, while the 32 x 32 texture has its
    // own.
    EXPECT_EQ(hgeGL_TextureName(small[0]), hgeGL_TextureName(small[299]));
    EXPECT_NE(hgeGL_TextureName(small[0]), hgeGL_TextureName(texA));
    for (HTEXTURE t : small) hge->Texture_Free(t);
}

TEST_F(GlBatch, ASmallTexturesPlaceIsReusedOnlyAfterItsQuadsAreDrawn) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    long before = hgeGL_DrawCallCount();
    HTEXTURE red = MakeTexture(4, 4, std::vector<DWORD>(16, Texel(kRed)));
    hgeQuad a = Quad(10, 10, 20, 20, kWhite, red);
    hge->Gfx_RenderQuad(&a);
    hge->Texture_Free(red);  // no draw for it: the cell waits
    EXPECT_EQ(hgeGL_DrawCallCount(), before);
    // If this texture took the red one's cell at once, the red quad still in the queue would come
    // out green.
    HTEXTURE green = MakeTexture(4, 4, std::vector<DWORD>(16, Texel(kGreen)));
    hgeQuad b = Quad(30, 10, 40, 20, kWhite, green);
    hge->Gfx_RenderQuad(&b);
    // Rewriting a queued small texture draws what is queued first.
    DWORD* p = hge->Texture_Lock(green, false);
    // A single draw for both quads, as red and green lie in the same atlas.
    EXPECT_EQ(hgeGL_DrawCallCount(), before + 1);
    for (int i = 0; i < 16; i++) p[i] = Texel(0xFF0000FF);
    hge->Texture_Unlock(green);
    hgeQuad c = Quad(50, 10, 60, 20, kWhite, green);
    hge->Gfx_RenderQuad(&c);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 15, 15), kRed));
    EXPECT_TRUE(Near(Pixel(0, 35, 15), kGreen));
    EXPECT_TRUE(Near(Pixel(0, 55, 15), 0xFF0000FF));
}

TEST_F(GlBatch, ASmallTextureDrawnLargeShowsNoneOfItsNeighbours) {
    HTEXTURE red = MakeTexture(4, 4, std::vector<DWORD>(16, Texel(kRed)));
    HTEXTURE blue = MakeTexture(4, 4, std::vector<DWORD>(16, Texel(0xFF0000FF)));
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    hgeQuad small = Quad(300, 300, 301, 301, kWhite, blue);  // placed next to red in the atlas
    hgeQuad big = Quad(0, 0, 200, 200, kWhite, red);
    hge->Gfx_RenderQuad(&big);
    hge->Gfx_RenderQuad(&small);
    hge->Gfx_EndScene();
    // The 4 x 4 texture is enlarged 50 times, so at pixels 0 and 199 filtering reaches past its
    // outermost texels. Blue would show there if the neighbouring cell leaked in.
    for (int at : {0, 100, 199}) {
        EXPECT_TRUE(Near(Pixel(0, at, 100), kRed)) << at;
        EXPECT_TRUE(Near(Pixel(0, 100, at), kRed)) << at;
    }
}

TEST_F(GlBatch, ANewSmallTextureWithAFreedOnesTexelsNeedsNoUpload) {
    // As the text overlay does: each frame frees the glyphs of the frame
    // before and makes them again.
    auto frame = [&](DWORD colour, float x) {
        HTEXTURE t = MakeTexture(5, 7, std::vector<DWORD>(35, Texel(colour)));
        EXPECT_TRUE(hge->Gfx_BeginScene());
        hge->Gfx_Clear(kBlack);
        hgeQuad q = Quad(x, 10, x + 5, 17, kWhite, t);
        hge->Gfx_RenderQuad(&q);
        hge->Gfx_EndScene();
        return t;
    };
    HTEXTURE a = frame(kRed, 10);
    // Taken after the first frame, so the uploads that frame needed are not counted in the
    // comparisons below.
    long uploads = hgeGL_TextureUploadCount();
    hge->Texture_Free(a);
    HTEXTURE b = frame(kRed, 20);  // the same texels: takes a's cell as it is
    EXPECT_EQ(hgeGL_TextureUploadCount(), uploads);
    EXPECT_TRUE(Near(Pixel(0, 22, 13), kRed));
    hge->Texture_Free(b);
    HTEXTURE c = frame(kGreen, 30);  // other texels: uploaded
    EXPECT_EQ(hgeGL_TextureUploadCount(), uploads + 1);
    EXPECT_TRUE(Near(Pixel(0, 32, 13), kGreen));
    // Rewriting a texture that took a kept cell uploads it again.
    hge->Texture_Free(c);
    // The green texels are already in the cell c left behind, so the count stays at one above the
    // start.
    HTEXTURE d = frame(kGreen, 40);
    EXPECT_EQ(hgeGL_TextureUploadCount(), uploads + 1);
    // Once rewritten, the cell no longer holds what was uploaded, which makes this the second
    // upload.
    DWORD* p = hge->Texture_Lock(d, false);
    for (int i = 0; i < 35; i++) p[i] = Texel(0xFF0000FF);
    hge->Texture_Unlock(d);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hgeQuad q = Quad(50, 10, 55, 17, kWhite, d);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_EQ(hgeGL_TextureUploadCount(), uploads + 2);
    EXPECT_TRUE(Near(Pixel(0, 52, 13), 0xFF0000FF));
}

TEST_F(GlBatch, AQuadWithAFreedOrMissingTextureDrawsUntextured) {
    hge->Texture_Free(texB);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    // With the freed handle the quad shows its own vertex colour, unchanged by any texel.
    hgeQuad q = Quad(10, 10, 20, 20, 0xFF336699, texB);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 15, 15), 0xFF336699));
}

}  // namespace

namespace {

// Quads in the batch one at a time and through reservations written in
// place: the same pixels and the same draw calls, with quads outside the
// window, across its edges, on a texture of their own and in the atlas, and
// more of them than a batch holds.
TEST_F(GlBatch, ReservedQuadsDrawAsQuadsQueuedOneByOne) {
    const HTEXTURE small = MakeTexture(8, 8, std::vector<DWORD>(64, Texel(0xFF3060C0)));
    std::mt19937 rng(11);
    // Positions reach beyond the 800 x 600 window on every side (y runs from -75 to 675), so some
    // quads are rejected and others cross an edge. The fixed seed above keeps the set the same for
    // both drawings.
    std::uniform_real_distribution<float> pos(-100, 900), size(1, 40);
    std::vector<hgeQuad> quads;
    for (int i = 0; i < hgeGL_BatchCapacityQuads() + 3000; i++) {
        const float x = pos(rng), y = pos(rng) * 0.75f, s = size(rng);
        // The texture changes every 500 quads, in the order small, texA, texB.
        const HTEXTURE tex = (i / 500) % 3 == 0 ? small : (i / 500) % 3 == 1 ? texA : texB;
        // Half-transparent colours make the result depend on drawing order, so a quad lost,
        // doubled or out of turn can show in the pixels.
        quads.push_back(Quad(x, y, x + s, y + s * 0.7f, 0x80000000u | (rng() & 0xFFFFFF), tex));
    }
    auto draw = [&](bool reserved) {
        std::vector<DWORD> pixels(800 * 600);
        long draws = DrawsIn([&] {
            hge->Gfx_Clear(kBlack);
            for (size_t i = 0; i < quads.size();) {
                if (!reserved) {
                    hge->Gfx_RenderQuad(&quads[i++]);
                    continue;
                }
                // Finds the end of the run sharing one texture, since a reservation is made for a
                // single texture and blend mode.
                size_t end = i;
                while (end < quads.size() && quads[end].tex == quads[i].tex) end++;
                int room = 0;
                hgeVertex* v = hge->Gfx_ReserveQuads3D(quads[i].tex, BLEND_DEFAULT,
                                                      static_cast<int>(end - i), &room);
                EXPECT_GE(room, 1);
                for (int k = 0; k < room; k++) memcpy(v + 4 * k, quads[i + k].v, sizeof quads[i].v);
                hge->Gfx_CommitQuads3D(room);
                // The room granted may be smaller than the run, so the loop goes on from the first
                // quad not yet written and reserves again.
                i += room;
            }
        });
        EXPECT_TRUE(hgeGL_ReadPixels(0, 0, 0, 800, 600, pixels.data()));
        return std::make_pair(draws, pixels);
    };
    const auto one = draw(false), bulk = draw(true);
    EXPECT_EQ(one.first, bulk.first);
    // Shows that the equal counts above come from a scene that really needed several draws.
    EXPECT_GT(one.first, 3);
    EXPECT_TRUE(one.second == bulk.second);
    hge->Texture_Free(small);
}

TEST_F(GlBatch, AReservationOutsideASceneGivesNothingAndCommitsQueueOnlyWhatIsKept) {
    // Starts at 7 so that the check for 0 proves the call wrote to it.
    int room = 7;
    EXPECT_EQ(hge->Gfx_ReserveQuads3D(texA, BLEND_DEFAULT, 10, &room), nullptr);
    EXPECT_EQ(room, 0);
    hge->Gfx_CommitQuads3D(5);  // nothing reserved: nothing happens
    EXPECT_EQ(DrawsIn([&] {
                  hgeVertex* v = hge->Gfx_ReserveQuads3D(texA, BLEND_DEFAULT, 3, &room);
                  // A failure here leaves only the lambda, which returns nothing, and the test
                  // itself goes on.
                  ASSERT_EQ(room, 3);
                  const hgeQuad out = Quad(-50, -50, -40, -40, kWhite, texA);
                  for (int k = 0; k < 3; k++) memcpy(v + 4 * k, out.v, sizeof out.v);
                  hge->Gfx_CommitQuads3D(3);  // all rejected
              }),
              0);
    EXPECT_EQ(DrawsIn([&] {
                  hgeVertex* v = hge->Gfx_ReserveQuads3D(texA, BLEND_DEFAULT, 3, &room);
                  const hgeQuad out = Quad(-50, -50, -40, -40, kWhite, texA);
                  const hgeQuad in = Quad(10, 10, 30, 30, kRed, texA);
                  memcpy(v, out.v, sizeof out.v);
                  memcpy(v + 4, in.v, sizeof in.v);
                  memcpy(v + 8, out.v, sizeof out.v);
                  hge->Gfx_CommitQuads3D(2);  // the third is not committed
              }),
              1);
    hgeVertex last[8];
    // Of the two committed quads the first is rejected, so four vertices remain. The kept quad has
    // moved up into the gap, which is why the first vertex has x 10 and not -50.
    EXPECT_EQ(hgeGL_LastDrawVertices(last, 8), 4) << "only the kept quad, closed up";
    EXPECT_EQ(last[0].x, 10);
}

}  // namespace
