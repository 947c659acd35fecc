// sprite_test.cpp: the 2D sprite hgeSprite against the recording engine: the
// quads it queues, its editing operations and its engine references.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/hge_recording.h"
#include "engine/hge_sprite.h"

namespace {

// Draws sprites through an engine that records its calls and compares the last queued quad with
// values worked out by hand. Each test gets a cleared recorder, an engine reference, a 256 x 128
// texture and an open scene. A test renders first and then calls Drawn, which reads the recording;
// the Expect helpers compare its four corners, clockwise from the top left for an unrotated
// sprite.
class SpriteTest : public testing::Test {
protected:
    void SetUp() override {
        // The recorder is one shared instance, so it's cleared before anything else is called on
        // it; otherwise an earlier test's quads could be taken for this one's.
        rec.Reset();
        hge = hgeCreate(HGE_VERSION);
        sheet = hge->Texture_Create(256, 128);
        ASSERT_TRUE(hge->Gfx_BeginScene());
    }
    void TearDown() override { hge->Release(); }

    // The quad of the last Gfx_RenderQuad.
    hgeQuad Drawn() {
        auto quads = rec.CallsOf(RecordingEngine::Op::RenderQuad);
        EXPECT_FALSE(quads.empty());
        // EXPECT_FALSE doesn't stop the test, so an empty recording yields a zeroed quad rather
        // than calling back() on an empty vector.
        return quads.empty() ? hgeQuad{} : quads.back().quad;
    }
    // The list must hold eight numbers, an x, y pair per corner, because it's read through a bare
    // pointer. The tolerance absorbs the rounding of a rotation by M_PI / 2.
    static void ExpectCorners(const hgeQuad& q, std::initializer_list<float> xy) {
        const float* p = xy.begin();
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(q.v[i].x, p[2 * i], 1e-4) << "corner " << i;
            EXPECT_NEAR(q.v[i].y, p[2 * i + 1], 1e-4) << "corner " << i;
        }
    }
    // Also eight numbers, as u, v pairs. The tolerance is far below one texel of the sheet, 1/256
    // or about 0.004.
    static void ExpectTexCoords(const hgeQuad& q, std::initializer_list<float> uv) {
        const float* p = uv.begin();
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(q.v[i].tx, p[2 * i], 1e-6) << "corner " << i;
            EXPECT_NEAR(q.v[i].ty, p[2 * i + 1], 1e-6) << "corner " << i;
        }
    }

    RecordingEngine& rec = RecordingEngine::Instance();
    HGE* hge = nullptr;
    HTEXTURE sheet = 0;
};

TEST_F(SpriteTest, NewSpriteIsWhiteAtHalfDepthWithTheRectangleOfItsTexture) {
    hgeSprite s(sheet, 64, 32, 32, 16);
    s.Render(0, 0);
    hgeQuad q = Drawn();
    EXPECT_EQ(q.tex, sheet);
    EXPECT_EQ(q.blend, BLEND_DEFAULT);
    // Texels divided by the sheet's size: u runs from 64/256 to 96/256, v from 32/128 to 48/128.
    ExpectTexCoords(q, {0.25f, 0.25f, 0.375f, 0.25f, 0.375f, 0.375f, 0.25f, 0.375f});
    for (const hgeVertex& v : q.v) {
        EXPECT_EQ(v.col, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v.z, 0.5f);
    }
    EXPECT_FLOAT_EQ(s.GetWidth(), 32);
    EXPECT_FLOAT_EQ(s.GetHeight(), 16);
}

TEST_F(SpriteTest, WithoutATextureTheCoordinatesAreTheRectanglesNumbers) {
    hgeSprite s(0, 1, 2, 3, 4);
    s.Render(0, 0);
    // With no size to divide by, the right edge is 1 + 3 = 4 and the bottom 2 + 4 = 6.
    ExpectTexCoords(Drawn(), {1, 2, 4, 2, 4, 6, 1, 6});
}

TEST_F(SpriteTest, RenderPutsTheHotSpotAtThePoint) {
    hgeSprite logo(sheet, 0, 0, 267, 60);
    logo.Render(533, 540);  // default hot spot: the top-left corner
    ExpectCorners(Drawn(), {533, 540, 800, 540, 800, 600, 533, 600});
    hgeSprite cell(sheet, 0, 0, 24, 24);
    cell.SetHotSpot(12, 12);
    cell.Render(100, 50);
    // The left edge is 100 - 12 = 88 and the top 50 - 12 = 38; the far edges lie 24 further on.
    ExpectCorners(Drawn(), {88, 38, 112, 38, 112, 62, 88, 62});
}

TEST_F(SpriteTest, RenderExRotatesAboutTheHotSpotAndScales) {
    hgeSprite s(sheet, 0, 0, 24, 24);
    s.SetHotSpot(12, 12);
    s.RenderEx(0, 0, static_cast<float>(M_PI / 2));
    // +x turns towards +y: the top-left corner goes to the top right.
    ExpectCorners(Drawn(), {12, -12, 12, 12, -12, 12, -12, -12});
    s.RenderEx(100, 100, 0, 0.5f);  // vscale 0: same as hscale
    // Half of the 12 units on either side of the hot spot is 6, hence 94 and 106 on both axes.
    ExpectCorners(Drawn(), {94, 94, 106, 94, 106, 106, 94, 106});
    s.RenderEx(100, 100, 0, 1, 2);
    // The scales act separately: 12 units either way in x, 24 in y.
    ExpectCorners(Drawn(), {88, 76, 112, 76, 112, 124, 88, 124});
}

TEST_F(SpriteTest, RenderStretchAndRender4VPlaceTheCorners) {
    hgeSprite s(sheet, 0, 0, 24, 24);
    s.SetHotSpot(12, 12);  // not used by either
    s.RenderStretch(10, 20, 110, 70);
    ExpectCorners(Drawn(), {10, 20, 110, 20, 110, 70, 10, 70});
    s.Render4V(1, 2, 3, 4, 5, 6, 7, 8);
    ExpectCorners(Drawn(), {1, 2, 3, 4, 5, 6, 7, 8});
}

TEST_F(SpriteTest, SetColorAndSetZTakeOneCornerOrAllAndIgnoreOthers) {
    hgeSprite s(sheet, 0, 0, 8, 8);
    s.SetColor(0x80FF0000);
    s.SetColor(0xFF00FF00, 2);
    // Indexes 4 and -2, like 7 for SetZ below, name no corner, so they must change nothing,
    // neither one corner nor all of them.
    s.SetColor(0x12345678, 4);
    s.SetColor(0x12345678, -2);
    s.SetZ(0.25f);
    s.SetZ(0.75f, 3);
    s.SetZ(0.9f, 7);
    s.Render(0, 0);
    hgeQuad q = Drawn();
    EXPECT_EQ(q.v[0].col, 0x80FF0000u);
    EXPECT_EQ(q.v[1].col, 0x80FF0000u);
    EXPECT_EQ(q.v[2].col, 0xFF00FF00u);
    EXPECT_EQ(q.v[3].col, 0x80FF0000u);
    EXPECT_FLOAT_EQ(q.v[0].z, 0.25f);
    EXPECT_FLOAT_EQ(q.v[3].z, 0.75f);
    EXPECT_FLOAT_EQ(s.GetZ(1), 0.25f);
    EXPECT_EQ(s.GetColor(2), 0xFF00FF00u);
}

TEST_F(SpriteTest, SetFlipMirrorsTheTextureAndTheHotSpotOnlyWhenAsked) {
    hgeSprite s(sheet, 0, 0, 64, 32);  // u 0..0.25, v 0..0.25
    s.SetHotSpot(10, 5);
    s.SetFlip(true, false, false);
    s.Render(0, 0);
    ExpectTexCoords(Drawn(), {0.25f, 0, 0, 0, 0, 0.25f, 0.25f, 0.25f});
    float hx, hy;
    s.GetHotSpot(&hx, &hy);
    EXPECT_FLOAT_EQ(hx, 10);
    s.SetFlip(true, false, true);  // now the hot spot follows
    s.GetHotSpot(&hx, &hy);
    // Mirrored within the width: 64 - 10 = 54. The y stays 5 because only x is flipped.
    EXPECT_FLOAT_EQ(hx, 54);
    EXPECT_FLOAT_EQ(hy, 5);
    // The arguments are the wanted state, not a toggle; a toggle would take the hot spot back to
    // 10.
    s.SetFlip(true, false, true);  // again: nothing changes
    s.GetHotSpot(&hx, &hy);
    EXPECT_FLOAT_EQ(hx, 54);
    s.SetFlip(false, true, false);  // hot spot back, mirrored top to bottom instead
    s.GetHotSpot(&hx, &hy);
    EXPECT_FLOAT_EQ(hx, 10);
    s.Render(0, 0);
    ExpectTexCoords(Drawn(), {0, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0});
    s.SetFlip(false, false, false);
    s.Render(0, 0);
    ExpectTexCoords(Drawn(), {0, 0, 0.25f, 0, 0.25f, 0.25f, 0, 0.25f});
}

TEST_F(SpriteTest, SetTextureKeepsTheRectangleInTexels) {
    HTEXTURE same = hge->Texture_Create(256, 128), half = hge->Texture_Create(128, 64);
    hgeSprite s(sheet, 64, 32, 32, 16);
    s.SetFlip(true, false);
    s.SetTexture(same);
    s.Render(0, 0);
    hgeQuad q = Drawn();
    EXPECT_EQ(q.tex, same);
    // Still mirrored: the left corners carry the larger u. A texture of equal size leaves the
    // numbers alone.
    ExpectTexCoords(q, {0.375f, 0.25f, 0.25f, 0.25f, 0.25f, 0.375f, 0.375f, 0.375f});
    s.SetTexture(half);
    s.Render(0, 0);
    // The same texels on a sheet half as large: 64/128 = 0.5 to 96/128 = 0.75 across, 32/64 to
    // 48/64 down.
    ExpectTexCoords(Drawn(), {0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.75f, 0.75f});
}

TEST_F(SpriteTest, SetTextureRectKeepsMirroringAndOptionallyTheSize) {
    hgeSprite s(sheet, 0, 0, 64, 32);
    s.SetFlip(true, false);
    s.SetTextureRect(128, 64, 32, 32, false);
    EXPECT_FLOAT_EQ(s.GetWidth(), 64);  // drawn size kept
    s.Render(0, 0);
    hgeQuad q = Drawn();
    // u spans 128/256 to 160/256, swapped by the flip, and v 64/128 to 96/128. The 32 x 32 texels
    // are stretched over the kept 64 x 32 size.
    ExpectTexCoords(q, {0.625f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.625f, 0.75f});
    ExpectCorners(q, {0, 0, 64, 0, 64, 32, 0, 32});
    s.SetTextureRect(0, 0, 16, 16);
    EXPECT_FLOAT_EQ(s.GetWidth(), 16);
    bool fx, fy, fh;
    s.GetFlip(&fx, &fy, &fh);
    EXPECT_TRUE(fx);
    EXPECT_FALSE(fy);
}

TEST_F(SpriteTest, EachSpriteHoldsOneEngineReference) {
    // The fixture already holds a reference, so the counts are relative to this one.
    int before = rec.references();
    auto a = std::make_unique<hgeSprite>(sheet, 0, 0, 8, 8);
    EXPECT_EQ(rec.references(), before + 1);
    // A copy must take a reference of its own, since each sprite gives one back when destroyed.
    auto b = std::make_unique<hgeSprite>(*a);
    EXPECT_EQ(rec.references(), before + 2);
    a.reset();
    b.reset();
    EXPECT_EQ(rec.references(), before);
}

}  // namespace
