// gl_2d_test.cpp: the real engine's 2D drawing read back from GL: placement,
// the vertex conversion, blend modes, depth writes, texture orientation (lock
// and PNG), target -> texture -> window, clipping and the 2D transform.
#include <png.h>

#include <cmath>

#include "tests/engine/gl_fixture.h"

namespace {

// Draws through the engine into the window or a target, then reads single pixels back from GL and
// compares them with colours worked out by hand. The usual path is to make textures, begin a
// scene, clear, queue primitives, end the scene and only then call Pixel(), because queued
// primitives may not be drawn before the scene ends. Handle 0 stands for the window, coordinates
// are in pixels from the top left, and colours are written 0xAARRGGBB.
constexpr DWORD kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00,
                kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

using Gl2D = GLTest;

// A quad from 10 to 30 covers pixels 10 to 29, so the probes sit just inside and just outside its
// edges. A shift of one pixel either way would fail.
TEST_F(Gl2D, OriginIsTheTopLeftCornerAndYGrowsDownwards) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    hgeQuad q = Quad(10, 20, 30, 40, kRed);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    struct Probe {
        int x, y;
        DWORD want;
    } probes[] = {{10, 20, kRed},   {29, 39, kRed},   {20, 30, kRed},  {9, 20, kBlack},
                  {10, 19, kBlack}, {30, 20, kBlack}, {10, 40, kBlack}};
    for (const Probe& p : probes) EXPECT_TRUE(Near(Pixel(0, p.x, p.y), p.want)) << p.x << "," << p.y;
}

TEST_F(Gl2D, VerticesReachGLWithYFlippedAndZNegated) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hgeQuad q = Quad(10, 0, 20, 10, 0x80123456);
    q.v[0].tx = 0.25f, q.v[0].ty = 0.75f;
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    hgeVertex v[4];
    // The vertices are those of the last draw call, so they can be read once EndScene() has drawn
    // the queue. In the 600-pixel window y 0 becomes 600 and y 10, at the opposite corner v[2],
    // becomes 590.
    ASSERT_EQ(hgeGL_LastDrawVertices(v, 4), 4);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 600);
    EXPECT_FLOAT_EQ(v[0].z, -0.5f);
    EXPECT_FLOAT_EQ(v[2].y, 590);
    // Colours and texture coordinates are handed over untouched.
    EXPECT_EQ(v[0].col, 0x80123456u);
    EXPECT_FLOAT_EQ(v[0].tx, 0.25f);
    EXPECT_FLOAT_EQ(v[0].ty, 0.75f);
}

TEST_F(Gl2D, BlendModes) {
    // Texture (R, G, B, A) = (0x80, 0x40, 0x20, 0x80), vertex colour grey
    // 0x80 opaque, over the background (0x20, 0x40, 0x60).
    const float tex[4] = {0x80, 0x40, 0x20, 0x80}, vert = 0x80, bg[3] = {0x20, 0x40, 0x60};
    HTEXTURE t = MakeTexture(1, 1, {Texel(0x80804020)});
    struct Mode {
        int blend;
        bool add, alphaBlend;
    } modes[] = {{BLEND_COLORMUL | BLEND_ALPHABLEND, false, true},
                 {BLEND_COLORADD | BLEND_ALPHABLEND, true, true},
                 {BLEND_COLORMUL | BLEND_ALPHAADD, false, false},
                 {BLEND_COLORADD | BLEND_ALPHAADD, true, false}};
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(0xFF204060);
    // The quads are 50 wide and 100 apart, so each blends with the untouched background and is
    // probed at its own centre.
    for (int i = 0; i < 4; i++) {
        hgeQuad q = Quad(100.0f * i, 0, 100.0f * i + 50, 50, 0xFF808080, t, modes[i].blend);
        hge->Gfx_RenderQuad(&q);
    }
    hge->Gfx_EndScene();
    for (int i = 0; i < 4; i++) {
        const float a = tex[3] / 255.0f;
        DWORD want = 0xFF000000;
        for (int c = 0; c < 3; c++) {
            // Red as an example, with a = 128/255: multiplying gives 128 * 128 / 255 = 64.25, and
            // alpha blending then gives 64.25 * a + 32 * (1 - a), about 48. Adding gives 256,
            // which saturates at 255 before alpha is applied, and so ends at about 144. In the
            // ALPHAADD modes the background keeps its full weight.
            float src = modes[i].add ? std::min(255.0f, tex[c] + vert) : tex[c] * vert / 255.0f;
            float out = src * a + bg[c] * (modes[i].alphaBlend ? 1 - a : 1);
            // Channel 0 is red and goes to bits 16 to 23, green to 8 to 15, blue to 0 to 7.
            want |= static_cast<DWORD>(std::lround(std::min(255.0f, out))) << (16 - 8 * c);
        }
        EXPECT_TRUE(Near(Pixel(0, 100 * i + 25, 25), want, 3)) << "blend " << modes[i].blend;
    }
}

TEST_F(Gl2D, ZWriteDecidesWhetherLaterFartherQuadsAreHidden) {
    // A target with a depth buffer: 2D depth z 0 near .. 1 far, tested LEQUAL.
    HTARGET target = hge->Target_Create(64, 64, true);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    hge->Gfx_Clear(kBlack);
    // Both red quads lie at depth 0.2, but only the left one writes it. The green quad at 0.8
    // crosses the top half of both and therefore shows only on the right. The blue one at 0.1 is
    // nearer than anything written, so it wins across the whole bottom half.
    hgeQuad nearWrite = Quad(0, 0, 32, 64, kRed, 0, BLEND_DEFAULT_Z, 0.2f);
    hgeQuad nearNoWrite = Quad(32, 0, 64, 64, kRed, 0, BLEND_DEFAULT, 0.2f);
    hgeQuad far = Quad(0, 0, 64, 32, kGreen, 0, BLEND_DEFAULT_Z, 0.8f);
    hgeQuad nearer = Quad(0, 32, 64, 64, kBlue, 0, BLEND_DEFAULT_Z, 0.1f);
    for (const hgeQuad* q : {&nearWrite, &nearNoWrite, &far, &nearer}) hge->Gfx_RenderQuad(q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(target, 10, 10), kRed));    // far hidden behind the written depth
    EXPECT_TRUE(Near(Pixel(target, 50, 10), kGreen));  // nothing written there
    EXPECT_TRUE(Near(Pixel(target, 10, 50), kBlue));
    EXPECT_TRUE(Near(Pixel(target, 50, 50), kBlue));
    hge->Target_Free(target);
}

TEST_F(Gl2D, LockedRowsRunBottomUpAndTheFirstIsDrawnAtVOne) {
    // Buffer row 0: red, green; row 1: blue, white.
    HTEXTURE t = MakeTexture(2, 2, {Texel(kRed), Texel(kGreen), Texel(kBlue), Texel(kWhite)});
    ASSERT_TRUE(hge->Gfx_BeginScene());
    // Two texels stretched over 200 pixels are 100 pixels each. The probes at 50 and 150 fall on
    // texel centres, where filtering mixes in no neighbour.
    hgeQuad q = Quad(0, 0, 200, 200, kWhite, t);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 50, 50), kBlue));     // image top left: last row
    EXPECT_TRUE(Near(Pixel(0, 150, 50), kWhite));
    EXPECT_TRUE(Near(Pixel(0, 50, 150), kRed));     // image bottom left: first row
    EXPECT_TRUE(Near(Pixel(0, 150, 150), kGreen));
}

// Since the first locked row is drawn at the bottom, a file appears upright only if loading stores
// its rows in reverse order. The test checks both sides of this: the locked texels and the drawn
// picture.
TEST_F(Gl2D, LoadedImagesAreUprightAndLockBottomRowFirst) {
    // A 2 x 2 PNG: top row red, green; bottom row blue, white.
    const uint8_t rgba[16] = {255, 0, 0, 255, 0,   255, 0,   255,
                              0,   0, 255, 255, 255, 255, 255, 255};
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = img.height = 2;
    img.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng the rows are tightly packed, top row first.
    ASSERT_TRUE(png_image_write_to_file(&img, "quad.png", 0, rgba, 0, nullptr));
    HTEXTURE t = hge->Texture_Load("quad.png");
    ASSERT_NE(t, 0u);
    EXPECT_EQ(hge->Texture_GetWidth(t), 2);
    EXPECT_EQ(hge->Texture_GetHeight(t), 2);
    const DWORD* p = hge->Texture_Lock(t, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], Texel(kBlue));  // first locked row = the image's bottom row
    EXPECT_EQ(p[1], Texel(kWhite));
    EXPECT_EQ(p[2], Texel(kRed));
    EXPECT_EQ(p[3], Texel(kGreen));
    hge->Texture_Unlock(t);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hgeQuad q = Quad(0, 0, 200, 200, kWhite, t);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 50, 50), kRed));
    EXPECT_TRUE(Near(Pixel(0, 150, 50), kGreen));
    EXPECT_TRUE(Near(Pixel(0, 50, 150), kBlue));

    // The same image from memory (a size given).
    std::string bytes = ReadFile("quad.png");
    HTEXTURE m = hge->Texture_Load(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_NE(m, 0u);
    const DWORD* mp = hge->Texture_Lock(m, true);
    EXPECT_EQ(mp[0], Texel(kBlue));
    hge->Texture_Unlock(m);
}

TEST_F(Gl2D, AFailedLoadGivesZeroAndALogLine) {
    EXPECT_EQ(hge->Texture_Load("missing.png"), 0u);
    EXPECT_NE(ReadFile("hge.log").find("Texture_Load: Can't load texture missing.png"),
              std::string::npos);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream("bad.png") << "not a png";
    EXPECT_EQ(hge->Texture_Load("bad.png"), 0u);
    EXPECT_NE(std::string(hge->System_GetErrorMessage()).find("bad.png"), std::string::npos);
}

TEST_F(Gl2D, ATargetsImageIsShownUprightThroughItsTexture) {
    HTARGET target = hge->Target_Create(64, 32, false);
    ASSERT_NE(target, 0u);
    HTEXTURE tt = hge->Target_GetTexture(target);
    EXPECT_EQ(hge->Texture_GetWidth(tt), 64);
    EXPECT_EQ(hge->Texture_GetHeight(tt), 32);
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    hge->Gfx_Clear(kBlack);
    hgeQuad mark = Quad(0, 0, 32, 16, kRed);  // the target's top-left quarter
    hge->Gfx_RenderQuad(&mark);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(target, 5, 5), kRed));
    EXPECT_TRUE(Near(Pixel(target, 40, 20), kBlack));

    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlue);
    // The red quarter, 32 x 16 in the target, becomes 64 x 32 here and covers 100 to 164 by 100 to
    // 132. An upside-down image would put it at the bottom left, where (110, 150) has to be black.
    hgeQuad screen = Quad(100, 100, 228, 164, kWhite, tt);  // twice the size
    hge->Gfx_RenderQuad(&screen);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 110, 110), kRed));
    EXPECT_TRUE(Near(Pixel(0, 170, 110), kBlack));  // right half of the top
    EXPECT_TRUE(Near(Pixel(0, 110, 150), kBlack));  // bottom half
    EXPECT_TRUE(Near(Pixel(0, 90, 110), kBlue));    // outside the quad
    hge->Target_Free(target);
}

TEST_F(Gl2D, ATargetStartsBlackAndItsTextureIsOpaque) {
    HTARGET target = hge->Target_Create(16, 16, false);
    // An exact comparison, alpha included: a new target must be opaque black before anything has
    // cleared it.
    EXPECT_EQ(Pixel(target, 8, 8), kBlack);
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    // If the target's texture kept this alpha, the quad drawn with it below would blend away and
    // leave the blue background.
    hge->Gfx_Clear(0x00FF0000);  // alpha 0 in the clear colour
    hge->Gfx_EndScene();
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlue);
    hgeQuad q = Quad(0, 0, 16, 16, kWhite, hge->Target_GetTexture(target));
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 8, 8), kRed));  // alpha reads as 1: fully covers
    hge->Target_Free(target);
}

TEST_F(Gl2D, ClippingLimitsDrawingAndTheRejectionTest) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    // Position and size, not two corners: pixels 10 to 29 are kept in both directions.
    hge->Gfx_SetClipping(10, 10, 20, 20);
    hgeQuad all = Quad(0, 0, 100, 100, kRed);
    hge->Gfx_RenderQuad(&all);
    // Read while the red quad is still queued. Resetting the clipping has to draw it first, since
    // it would otherwise be drawn under the new rectangle; hence the count is up by one before
    // EndScene().
    long draws = hgeGL_DrawCallCount();
    hgeQuad beside = Quad(50, 50, 60, 60, kGreen);  // outside the clipping rectangle
    hge->Gfx_RenderQuad(&beside);
    hge->Gfx_SetClipping();
    EXPECT_EQ(hgeGL_DrawCallCount(), draws + 1);  // only the red quad was queued
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 10, 10), kRed));
    EXPECT_TRUE(Near(Pixel(0, 29, 29), kRed));
    EXPECT_TRUE(Near(Pixel(0, 9, 15), kBlack));
    EXPECT_TRUE(Near(Pixel(0, 30, 15), kBlack));
    EXPECT_TRUE(Near(Pixel(0, 15, 30), kBlack));
    EXPECT_TRUE(Near(Pixel(0, 55, 55), kBlack));
}

TEST_F(Gl2D, TheTransformMovesAndTurnsAndTurnsOffTheRejectionTest) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    // Moves by 300, so the quad at -200 to -190 lands on 100 to 110. Judged by its raw coordinates
    // it lies outside the window, which is why the rejection test must not run under a transform.
    hge->Gfx_SetTransform(0, 0, 300, 300, 0, 1, 1);
    hgeQuad off = Quad(-200, -200, -190, -190, kRed);  // all outside, but moved in
    hge->Gfx_RenderQuad(&off);
    // About (50, 50) by a quarter turn: right of the centre goes below it.
    hge->Gfx_SetTransform(50, 50, 0, 0, static_cast<float>(M_PI / 2), 1, 1);
    // Its centre (65, 50) is 15 to the right of the pivot, and the quarter turn carries it to (50,
    // 65). The old place must then be black.
    hgeQuad right = Quad(60, 45, 70, 55, kGreen);
    hge->Gfx_RenderQuad(&right);
    // Back to no transform, so the blue quad must land exactly where its coordinates say.
    hge->Gfx_SetTransform();
    hgeQuad plain = Quad(200, 200, 210, 210, kBlue);
    hge->Gfx_RenderQuad(&plain);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 105, 105), kRed));
    EXPECT_TRUE(Near(Pixel(0, 50, 65), kGreen));
    EXPECT_TRUE(Near(Pixel(0, 65, 50), kBlack));
    EXPECT_TRUE(Near(Pixel(0, 205, 205), kBlue));
}

TEST_F(Gl2D, LinesAndTriples) {
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    // A y of 300.5 is the middle of pixel row 300, which keeps the line off the border between two
    // rows.
    hge->Gfx_RenderLine(100, 300.5f, 200, 300.5f, kGreen);
    hgeTriple t{};
    // The slanted side runs along x + y = 100: (20, 20) sums to 40 and is inside, (80, 80) sums to
    // 160 and is outside.
    t.v[0] = {10, 10, 0.5f, kRed, 0, 0};
    t.v[1] = {90, 10, 0.5f, kRed, 0, 0};
    t.v[2] = {10, 90, 0.5f, kRed, 0, 0};
    t.blend = BLEND_DEFAULT;
    hge->Gfx_RenderTriple(&t);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 150, 300), kGreen));
    EXPECT_TRUE(Near(Pixel(0, 150, 302), kBlack));
    EXPECT_TRUE(Near(Pixel(0, 20, 20), kRed));
    EXPECT_TRUE(Near(Pixel(0, 80, 80), kBlack));  // beyond the diagonal
}

}  // namespace
