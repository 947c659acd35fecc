// gl_texture_test.cpp: the real engine's textures and render targets:
// exact sizes and zeroed texels, part locks, locking a target's texture,
// recycled GL names, live counts, and the glyph-sized churn the text overlay
// makes every frame.
#include <png.h>

#include "tests/engine/gl_fixture.h"
#include "tests/support/address_cap.h"

TESTS_CAP_ASAN_ALLOCATIONS()

namespace {

constexpr DWORD kBlack = 0xFF000000, kRed = 0xFFFF0000, kWhite = 0xFFFFFFFF;

using GlTexture = GLTest;

TEST_F(GlTexture, ACreatedTextureHasExactlyItsSizeAndZeroTexels) {
    HTEXTURE t = hge->Texture_Create(3, 5);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(hge->Texture_GetWidth(t), 3);
    EXPECT_EQ(hge->Texture_GetHeight(t), 5);
    EXPECT_EQ(hge->Texture_GetWidth(t, true), 3);
    const DWORD* p = hge->Texture_Lock(t, true, 0, 0, 3, 5);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 15; i++) EXPECT_EQ(p[i], 0u) << i;
    hge->Texture_Unlock(t);
    // Drawn alpha-blended it leaves the background alone.
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(0xFF406080);
    hgeQuad q = Quad(0, 0, 30, 50, kWhite, t);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 15, 25), 0xFF406080));
    EXPECT_EQ(hge->Texture_Create(0, 4), 0u);
    EXPECT_EQ(hge->Texture_Create(4, -1), 0u);
}

TEST_F(GlTexture, APartLockTakesImageRowsFromTheTopAndHandsThemBottomUp) {
    std::vector<DWORD> all(16);
    for (int i = 0; i < 16; i++) all[i] = 0xFF000000u | i;  // buffer row r, column c: 4r + c
    HTEXTURE t = MakeTexture(4, 4, all);
    // Image rows 0..1 from the top are buffer rows 3 and 2.
    DWORD* p = hge->Texture_Lock(t, false, 1, 0, 2, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] & 0xFF, 9u);  // buffer row 2, column 1
    EXPECT_EQ(p[1] & 0xFF, 10u);
    EXPECT_EQ(p[2] & 0xFF, 13u);  // buffer row 3
    EXPECT_EQ(p[3] & 0xFF, 14u);
    p[2] = 0xFFFFFFFF;
    hge->Texture_Unlock(t);
    const DWORD* w = hge->Texture_Lock(t, true);
    EXPECT_EQ(w[13], 0xFFFFFFFFu);
    EXPECT_EQ(w[12] & 0xFF, 12u);
    hge->Texture_Unlock(t);
    EXPECT_EQ(hge->Texture_Lock(t, true, 3, 3, 2, 2), nullptr);  // beyond the texture
}

TEST_F(GlTexture, ALockedTextureCannotBeLockedAgain) {
    HTEXTURE t = hge->Texture_Create(2, 2);
    EXPECT_NE(hge->Texture_Lock(t, false), nullptr);
    EXPECT_EQ(hge->Texture_Lock(t, false), nullptr);
    hge->Texture_Unlock(t);
    EXPECT_NE(hge->Texture_Lock(t, false), nullptr);
    hge->Texture_Unlock(t);
    EXPECT_EQ(hge->Texture_Lock(t + 99999, false), nullptr);
    EXPECT_EQ(hge->Texture_GetWidth(t + 99999), 0);
}

TEST_F(GlTexture, ATargetsTextureLocksWhatWasDrawn) {
    HTARGET target = hge->Target_Create(8, 4, false);
    ASSERT_TRUE(hge->Gfx_BeginScene(target));
    hge->Gfx_Clear(kBlack);
    hgeQuad q = Quad(0, 0, 1, 1, kRed);  // the image's top-left texel
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    HTEXTURE tt = hge->Target_GetTexture(target);
    const DWORD* p = hge->Texture_Lock(tt, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3 * 8 + 0], Texel(kRed));  // last buffer row, first column
    EXPECT_EQ(p[0], Texel(kBlack));
    hge->Texture_Unlock(tt);
    hge->Texture_Free(tt);  // a target's texture goes only with its target
    EXPECT_EQ(hge->Texture_GetWidth(tt), 8);
    hge->Target_Free(target);
    EXPECT_EQ(hge->Texture_GetWidth(tt), 0);
}

TEST_F(GlTexture, LiveCountsFollowCreateAndFree) {
    int textures = hgeGL_LiveTextureCount(), targets = hgeGL_LiveTargetCount();
    HTEXTURE a = hge->Texture_Create(4, 4), b = hge->Texture_Create(4, 4);
    HTARGET t = hge->Target_Create(16, 16, true);
    EXPECT_EQ(hgeGL_LiveTextureCount(), textures + 3);
    EXPECT_EQ(hgeGL_LiveTargetCount(), targets + 1);
    hge->Texture_Free(a);
    hge->Texture_Free(a);  // twice: the handle names nothing any more
    hge->Target_Free(t);
    EXPECT_EQ(hgeGL_LiveTextureCount(), textures + 1);
    EXPECT_EQ(hgeGL_LiveTargetCount(), targets);
    hge->Texture_Free(b);
    EXPECT_EQ(hgeGL_LiveTextureCount(), textures);
}

TEST_F(GlTexture, TexelsReachGLOnlyWhenDrawnAndNamesAreRecycled) {
    // Sizes beyond the atlas of small textures: each has a GL texture.
    HTEXTURE t = MakeTexture(40, 40, std::vector<DWORD>(1600, Texel(kRed)));
    EXPECT_EQ(hgeGL_TextureName(t), 0u);  // not drawn yet
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hgeQuad q = Quad(0, 0, 10, 10, kWhite, t);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    unsigned name = hgeGL_TextureName(t);
    EXPECT_NE(name, 0u);
    hge->Texture_Free(t);
    HTEXTURE u = MakeTexture(48, 33, std::vector<DWORD>(48 * 33, Texel(kWhite)));
    EXPECT_NE(u, t);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    q = Quad(0, 0, 30, 10, kWhite, u);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_EQ(hgeGL_TextureName(u), name);  // the freed name, now 48 x 33
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 33);
    EXPECT_TRUE(Near(Pixel(0, 25, 5), kWhite));
}

TEST_F(GlTexture, AMipmappedLoadIsFilteredAcrossItsLevels) {
    // 64 x 64 of alternating red and blue columns: drawn at a quarter of its
    // size the mipmaps give their mix.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; i++) {
        bool red = (i % 64) % 2 == 0;
        rgba[i * 4 + 0] = red ? 255 : 0;
        rgba[i * 4 + 2] = red ? 0 : 255;
        rgba[i * 4 + 3] = 255;
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = img.height = 64;
    img.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&img, "stripes.png", 0, rgba.data(), 0, nullptr));
    HTEXTURE t = hge->Texture_Load("stripes.png", 0, true);
    ASSERT_NE(t, 0u);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    hge->Gfx_Clear(kBlack);
    hgeQuad q = Quad(0, 0, 16, 16, kWhite, t);
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(0, 8, 8), 0xFF800080, 8));
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, hgeGL_TextureName(t));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
}

// Files that claim more than the engine can hold are refused from their
// header, under an address cap of 1 GiB more than the process uses: a load
// that allocated for 60000 x 60000 would fail here, not eat the machine.
TEST_F(GlTexture, HugeImagesAreRefusedWithALogLineBeforeAnyAllocation) {
    GLint glMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    const int cap = std::min(glMax, 16384);
    const std::string limit = "is beyond the largest image, " + std::to_string(cap) + " texels a side";
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {60000, 60000}, {20000, 20000}, {static_cast<uint32_t>(cap) + 1, 1}};
    ScopedAddressCap addressCap(size_t(1) << 30);
    ASSERT_TRUE(addressCap.ok());
    for (const auto& [w, h] : sizes) {
        const std::string png = PngWithHeader(w, h);
        std::ofstream("huge.png", std::ios::binary) << png;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        EXPECT_EQ(hge->Texture_Load("huge.png"), 0u) << size;
        EXPECT_EQ(std::string(hge->System_GetErrorMessage()),
                  "Texture_Load: Can't load texture huge.png: " + size + " " + limit);
        EXPECT_EQ(hge->Texture_Load(png.data(), static_cast<DWORD>(png.size())), 0u) << size;
        EXPECT_EQ(std::string(hge->System_GetErrorMessage()),
                  "Texture_Load: Can't load texture (memory): " + size + " " + limit);
    }
    EXPECT_NE(ReadFile("hge.log").find("Texture_Load: Can't load texture huge.png: 60000x60000 " + limit +
                                       "\n"),
              std::string::npos);
    EXPECT_EQ(hgeGL_LiveTextureCount(), 0) << "a refused image leaves no texture";
}

TEST_F(GlTexture, GlyphSizedTexturesMadeAndFreedByTheHundredEveryFrame) {
    const int base = hgeGL_LiveTextureCount();
    std::vector<HTEXTURE> cells;
    for (int frame = 0; frame < 5; frame++) {
        ASSERT_TRUE(hge->Gfx_BeginScene());
        hge->Gfx_Clear(kBlack);
        for (HTEXTURE c : cells) hge->Texture_Free(c);
        cells.clear();
        for (int i = 0; i < 300; i++) {
            int w = 1 + i % 20, h = 1 + i % 27;
            HTEXTURE c = hge->Texture_Create(w, h);
            DWORD* p = hge->Texture_Lock(c, false, 0, 0, w, h);
            ASSERT_NE(p, nullptr);
            for (int k = 0; k < w * h; k++) p[k] = 0xFFFFFFFF;
            hge->Texture_Unlock(c);
            hgeQuad q = Quad(static_cast<float>(i % 40) * 20, static_cast<float>(i / 40) * 30,
                             static_cast<float>(i % 40) * 20 + w, static_cast<float>(i / 40) * 30 + h,
                             0xFFFF0000, c);
            hge->Gfx_RenderQuad(&q);
            cells.push_back(c);
        }
        hge->Gfx_EndScene();
        EXPECT_EQ(hgeGL_LiveTextureCount(), base + 300);
    }
    // Cell 1 (2 x 2) at (20, 0), all red.
    EXPECT_TRUE(Near(Pixel(0, 21, 1), kRed));
    EXPECT_TRUE(Near(Pixel(0, 22, 1), kBlack));
    for (HTEXTURE c : cells) hge->Texture_Free(c);
    EXPECT_EQ(hgeGL_LiveTextureCount(), base);
}

}  // namespace
