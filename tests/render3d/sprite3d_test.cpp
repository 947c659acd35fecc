// sprite3d_test.cpp: the depth sprite against the recording engine: corner
// positions of Render and RenderEx, texture coordinates from construction,
// SetTexture, SetTextureRect and SetFlip, corner colours and the hot spot.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "render3d/hge_sprite3d.h"

namespace {

using Op = RecordingEngine::Op;

// Arrays of four run in the quad's vertex order: top left, top right, bottom right, bottom left,
// with y growing downwards. The same pair also holds texture coordinates and, in FlipCase, a hot
// spot.
struct XY {
    float x, y;
};

class Sprite3D : public ::testing::Test {
protected:
    void SetUp() override {
        // rec refers to the object Instance() hands out, not to one built for this test, so it is
        // reset before files and textures are registered. The tests that count recorded quads rely
        // on that clean start.
        rec.Reset();
        // Width and height differ, so a mix-up of the two axes shows in the coordinates. same.png
        // repeats this size, while other.png is half as wide and an eighth as high; the SetTexture
        // tests need both relations.
        rec.AddLoadableFile("sheet.png", 256, 512);
        rec.AddLoadableFile("same.png", 256, 512);
        rec.AddLoadableFile("other.png", 128, 64);
        sheet = rec.Texture_Load("sheet.png");
        same = rec.Texture_Load("same.png");
        other = rec.Texture_Load("other.png");
        Vector3 pos, rot;
        // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs and
        // ends the scene.
        ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &pos, &rot, 0));
    }
    void TearDown() override { rec.Gfx_EndScene(); }

    // The quad of the last depth quad queued.
    hgeQuad LastQuad() const {
        std::vector<RecordingEngine::Call> quads = rec.CallsOf(Op::RenderQuad3D);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. Hence the zeroed quad for the empty case, which keeps back() off an
        // empty vector.
        EXPECT_FALSE(quads.empty());
        return quads.empty() ? hgeQuad{} : quads.back().quad;
    }

    // Tolerance 0 selects the check relative to the size of the floats; any other value is an
    // absolute distance for x and y. z is compared exactly in both modes, so drawing has to pass
    // the depth through unaltered.
    static void ExpectCorners(const hgeQuad& q, const XY (&want)[4], float z,
                              float tolerance = 0) {
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(testing::Message() << "corner " << i);
            if (tolerance == 0) {
                EXPECT_FLOAT_EQ(q.v[i].x, want[i].x);
                EXPECT_FLOAT_EQ(q.v[i].y, want[i].y);
            } else {
                EXPECT_NEAR(q.v[i].x, want[i].x, tolerance);
                EXPECT_NEAR(q.v[i].y, want[i].y, tolerance);
            }
            EXPECT_EQ(q.v[i].z, z);
        }
    }

    // Here x and y of each wanted pair stand for tx and ty.
    static void ExpectTexCoords(const hgeQuad& q, const XY (&want)[4]) {
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(testing::Message() << "corner " << i);
            EXPECT_FLOAT_EQ(q.v[i].tx, want[i].x);
            EXPECT_FLOAT_EQ(q.v[i].ty, want[i].y);
        }
    }

    RecordingEngine& rec = RecordingEngine::Instance();
    HTEXTURE sheet = 0, same = 0, other = 0;
};

// Edges are texels divided by the texture's size: left 64 / 256 = 0.25, right (64 + 32) / 256 =
// 0.375, top 128 / 512 = 0.25, bottom (128 + 16) / 512 = 0.28125.
TEST_F(Sprite3D, ConstructorCutsTheRectangleFromTheTexture) {
    hgeSprite3D s(sheet, 64, 128, 32, 16);
    const hgeQuad& q = s.GetQuad();
    ExpectTexCoords(q, {{0.25f, 0.25f}, {0.375f, 0.25f}, {0.375f, 0.28125f},
                        {0.25f, 0.28125f}});
    for (const hgeVertex& v : q.v) EXPECT_EQ(v.col, 0xFFFFFFFFu);
    EXPECT_EQ(q.tex, sheet);
    EXPECT_EQ(q.blend, BLEND_DEFAULT);
    float tw, th, hx, hy;
    s.GetTextureSize(&tw, &th);
    EXPECT_EQ(tw, 256);
    EXPECT_EQ(th, 512);
    s.GetHotSpot(&hx, &hy);
    EXPECT_EQ(hx, 0);
    EXPECT_EQ(hy, 0);
    EXPECT_EQ(s.GetWidth(), 32);
    EXPECT_EQ(s.GetHeight(), 16);
}

// With texture 0 the size counts as 1 x 1, so the division changes nothing: the right edge is 10 +
// 30 = 40 and the bottom edge 20 + 40 = 60.
TEST_F(Sprite3D, WithoutATextureCoordinatesAreTheRectanglesNumbers) {
    hgeSprite3D s(0, 10, 20, 30, 40);
    float tw, th;
    s.GetTextureSize(&tw, &th);
    EXPECT_EQ(tw, 1);
    EXPECT_EQ(th, 1);
    ExpectTexCoords(s.GetQuad(), {{10, 20}, {40, 20}, {40, 60}, {10, 60}});
    EXPECT_EQ(s.GetTexture(), 0u);
}

TEST_F(Sprite3D, EveryConstructionAndCopyTakesAnEngineReference) {
    // The count is taken relative to this value, so references held elsewhere don't matter.
    const int before = rec.references();
    hgeSprite3D a(sheet, 0, 0, 24, 24);
    EXPECT_EQ(rec.references(), before + 1);
    hgeSprite3D b(a);
    EXPECT_EQ(rec.references(), before + 2);
}

TEST_F(Sprite3D, CopyHasEveryField) {
    hgeSprite3D a(sheet, 8, 16, 40, 20);
    a.SetHotSpot(5, 3);
    // One corner gets its own colour, so a copy that spread a single colour over all four would
    // fail the byte comparison.
    a.SetColor(0x11223344, 2);
    a.SetBlendMode(BLEND_COLORADD);
    a.SetFlip(true, false, true);
    hgeSprite3D b(a);
    EXPECT_EQ(std::memcmp(&a.GetQuad(), &b.GetQuad(), sizeof(hgeQuad)), 0);
    float ax, ay, aw, ah, bx, by, bw, bh;
    a.GetTextureRect(&ax, &ay, &aw, &ah);
    b.GetTextureRect(&bx, &by, &bw, &bh);
    EXPECT_EQ(std::vector<float>({ax, ay, aw, ah}), std::vector<float>({bx, by, bw, bh}));
    a.GetHotSpot(&ax, &ay);
    b.GetHotSpot(&bx, &by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
    bool fa[3], fb[3];
    a.GetFlip(&fa[0], &fa[1], &fa[2]);
    b.GetFlip(&fb[0], &fb[1], &fb[2]);
    EXPECT_EQ(std::memcmp(fa, fb, sizeof fa), 0);
    // The copy mirrors as the original would: switching flipX off undoes it.
    b.SetFlip(false, false, false);
    ExpectTexCoords(b.GetQuad(), {{8.f / 256, 16.f / 512}, {48.f / 256, 16.f / 512},
                                  {48.f / 256, 36.f / 512}, {8.f / 256, 36.f / 512}});
}

// Expected corners are the point minus the hot spot, then plus the width or height.
struct RenderCase {
    const char* name;
    float w, h, hotX, hotY;
    float x, y, z;
    XY corners[4];
};

// In the first case the left edge is 100 - 12 = 88 and the right edge 88 + 24 = 112. In the last
// the hot spot lies outside the sprite, and a negative hotY pushes the top down: 0 - (-10) = 10.
TEST_F(Sprite3D, RenderPlacesTheHotSpotAtThePoint) {
    const RenderCase cases[] = {
        {"24x24 cell, centred hot spot", 24, 24, 12, 12, 100, 50, 0,
         {{88, 38}, {112, 38}, {112, 62}, {88, 62}}},
        {"hot spot at the top left", 40, 20, 0, 0, 5, 6, -3,
         {{5, 6}, {45, 6}, {45, 26}, {5, 26}}},
        {"hot spot off the rectangle", 40, 20, 50, -10, 0, 0, 7.5f,
         {{-50, 10}, {-10, 10}, {-10, 30}, {-50, 30}}},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        hgeSprite3D s(sheet, 0, 0, c.w, c.h);
        s.SetHotSpot(c.hotX, c.hotY);
        s.Render(c.x, c.y, c.z);
        ExpectCorners(LastQuad(), c.corners, c.z);
    }
}

// rot is in radians. A vscale of 0 doesn't flatten the sprite but means "the same as hscale".
struct RenderExCase {
    const char* name;
    float w, h, hotX, hotY;
    float x, y, z, rot, hscale, vscale;
    XY corners[4];
};

// Each corner's offset from the hot spot is scaled, then rotated, then added to the point. For the
// 40 x 20 quarter turn the top left offset is (-10, -5), which turns into (5, -10) and lands on
// (105, 190).
TEST_F(Sprite3D, RenderExRotatesAndScalesAboutTheHotSpot) {
    const float halfPi = static_cast<float>(M_PI / 2);
    const RenderExCase cases[] = {
        {"scale 0.6, vscale 0 scales both axes", 24, 24, 12, 12, 100, 200, 0, 0,
         0.6f, 0, {{92.8f, 192.8f}, {107.2f, 192.8f}, {107.2f, 207.2f}, {92.8f, 207.2f}}},
        {"unequal scales", 40, 20, 10, 5, 0, 0, 1, 0, 2, 0.5f,
         {{-20, -2.5f}, {60, -2.5f}, {60, 7.5f}, {-20, 7.5f}}},
        {"quarter turn, centred hot spot", 24, 24, 12, 12, 0, 0, 0, halfPi, 1, 0,
         {{12, -12}, {12, 12}, {-12, 12}, {-12, -12}}},
        {"quarter turn turns +x towards +y", 40, 20, 10, 5, 100, 200, -5, halfPi, 1, 0,
         {{105, 190}, {105, 230}, {85, 230}, {85, 190}}},
        {"half turn, scale 2 on both axes", 40, 20, 10, 5, 0, 0, 0,
         static_cast<float>(M_PI), 2, 0, {{20, 10}, {-60, 10}, {-60, -30}, {20, -30}}},
        {"negative quarter turn", 24, 24, 0, 0, 10, 10, 2, -halfPi, 1, 1,
         {{10, 10}, {10, -14}, {34, -14}, {34, 10}}},
    };
    for (const RenderExCase& c : cases) {
        SCOPED_TRACE(c.name);
        hgeSprite3D s(sheet, 0, 0, c.w, c.h);
        s.SetHotSpot(c.hotX, c.hotY);
        s.RenderEx(c.x, c.y, c.z, c.rot, c.hscale, c.vscale);
        // The float nearest to a quarter or half turn gives a sine or cosine that is not quite 0,
        // so rotated corners need an absolute tolerance. Unrotated ones are held to the tighter
        // check.
        ExpectCorners(LastQuad(), c.corners, c.z, c.rot == 0 ? 0 : 1e-4f);
    }
}

TEST_F(Sprite3D, DrawingKeepsTextureColourAndBlend) {
    hgeSprite3D s(sheet, 64, 128, 32, 16);
    s.SetColor(0x80FF0000, -1);
    s.SetBlendMode(BLEND_COLORADD | BLEND_ALPHABLEND);
    s.RenderEx(1, 2, 3, 0.5f, 1, 0);
    s.Render(4, 5, 6);
    for (const RecordingEngine::Call& call : rec.CallsOf(Op::RenderQuad3D)) {
        EXPECT_EQ(call.quad.tex, sheet);
        EXPECT_EQ(call.quad.blend, BLEND_COLORADD | BLEND_ALPHABLEND);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(call.quad.v[i].col, 0x80FF0000u);
            EXPECT_EQ(call.quad.v[i].tx, s.GetQuad().v[i].tx);
            EXPECT_EQ(call.quad.v[i].ty, s.GetQuad().v[i].ty);
        }
    }
    // The loop above would pass with no quads recorded at all; this count makes it mean something.
    EXPECT_EQ(rec.CallsOf(Op::RenderQuad3D).size(), 2u);
    EXPECT_TRUE(rec.CallsOf(Op::RenderQuad).empty());
}

// Index -1 paints all four corners, 0 to 3 paint one, and any other index must leave the sprite
// untouched.
struct ColorCase {
    int corner;
    DWORD want[4];
};

TEST_F(Sprite3D, SetColorTouchesOnlyTheNamedCorner) {
    const DWORD w = 0xFFFFFFFF, c = 0x12345678;
    const ColorCase cases[] = {
        {-1, {c, c, c, c}}, {0, {c, w, w, w}}, {1, {w, c, w, w}},
        {2, {w, w, c, w}},  {3, {w, w, w, c}}, {4, {w, w, w, w}},
        {-2, {w, w, w, w}}, {1000, {w, w, w, w}}, {-1000, {w, w, w, w}},
    };
    for (const ColorCase& cc : cases) {
        SCOPED_TRACE(testing::Message() << "corner index " << cc.corner);
        hgeSprite3D s(sheet, 0, 0, 24, 24);
        // A copy, since GetQuad gives access to the sprite's own quad; a reference would follow
        // the change and compare equal to itself.
        const hgeQuad before = s.GetQuad();
        s.SetColor(c, cc.corner);
        for (int i = 0; i < 4; i++) EXPECT_EQ(s.GetQuad().v[i].col, cc.want[i]);
        // Nothing but colours changes.
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(s.GetQuad().v[i].tx, before.v[i].tx);
            EXPECT_EQ(s.GetQuad().v[i].ty, before.v[i].ty);
        }
        EXPECT_EQ(s.GetQuad().tex, before.tex);
        EXPECT_EQ(s.GetQuad().blend, before.blend);
        float x, y, w, h;
        s.GetTextureRect(&x, &y, &w, &h);
        EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({0, 0, 24, 24}));
        s.GetTextureSize(&w, &h);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 512);
    }
}

TEST_F(Sprite3D, SetTextureOfTheSameSizeChangesOnlyTheTexture) {
    hgeSprite3D s(sheet, 64, 128, 32, 16);
    s.SetFlip(true, false, false);
    const hgeQuad before = s.GetQuad();
    s.SetTexture(same);
    hgeQuad after = s.GetQuad();
    EXPECT_EQ(after.tex, same);
    // With the one field allowed to differ made equal, the byte comparison covers all the rest,
    // including the mirrored coordinates.
    after.tex = before.tex;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(hgeQuad)), 0);
}

// The rectangle is kept in texels and divided by the new size: 64 / 128 = 0.5 and 128 / 64 = 2.
// Results above 1 are expected and must not be clamped.
TEST_F(Sprite3D, SetTextureOfAnotherSizeKeepsTheTexels) {
    hgeSprite3D s(sheet, 64, 128, 32, 16);
    s.SetTexture(other);  // 128 x 64
    ExpectTexCoords(s.GetQuad(), {{0.5f, 2}, {0.75f, 2}, {0.75f, 2.25f}, {0.5f, 2.25f}});
    float tw, th;
    s.GetTextureSize(&tw, &th);
    EXPECT_EQ(tw, 128);
    EXPECT_EQ(th, 64);

    // Mirroring survives: corners 0 and 2 carry it.
    hgeSprite3D m(sheet, 64, 128, 32, 16);
    m.SetFlip(true, true, false);
    m.SetTexture(other);
    ExpectTexCoords(m.GetQuad(), {{0.75f, 2.25f}, {0.5f, 2.25f}, {0.5f, 2}, {0.75f, 2}});

    // No texture: the coordinates become texels.
    m.SetTexture(0);
    EXPECT_EQ(m.GetTexture(), 0u);
    // Back from the 128 x 64 texture: 0.75 * 128 = 96 and 2.25 * 64 = 144, still mirrored on both
    // axes.
    ExpectTexCoords(m.GetQuad(), {{96, 144}, {64, 144}, {64, 128}, {96, 128}});
}

TEST_F(Sprite3D, SetTextureRectRecutsAndMirrorsAgain) {
    hgeSprite3D s(sheet, 0, 0, 24, 24);
    s.SetHotSpot(6, 4);
    // All in one call on an unmirrored sprite, so the hot spot stays at (6, 4). The recut below
    // must not mirror it over the new width either, which would give 64 - 6 = 58.
    s.SetFlip(true, false, true);
    s.SetTextureRect(128, 256, 64, 32, true);
    EXPECT_EQ(s.GetWidth(), 64);
    EXPECT_EQ(s.GetHeight(), 32);
    ExpectTexCoords(s.GetQuad(), {{0.75f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5625f},
                                  {0.75f, 0.5625f}});
    float hx, hy;
    s.GetHotSpot(&hx, &hy);
    EXPECT_EQ(hx, 6);
    EXPECT_EQ(hy, 4);
    bool fx, fy, fh;
    s.GetFlip(&fx, &fy, &fh);
    EXPECT_TRUE(fx);
    EXPECT_FALSE(fy);
    EXPECT_TRUE(fh);

    // Without adjSize the drawn size stays; the coordinates use the new w, h.
    hgeSprite3D t(sheet, 0, 0, 24, 24);
    t.SetTextureRect(128, 256, 64, 32, false);
    EXPECT_EQ(t.GetWidth(), 24);
    EXPECT_EQ(t.GetHeight(), 24);
    float x, y, w, h;
    t.GetTextureRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 256);
    ExpectTexCoords(t.GetQuad(), {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.5625f},
                                  {0.5f, 0.5625f}});
}

struct Flip {
    bool x, y, hotSpot;
};

// calls must not be empty: the test reads its last element.
struct FlipCase {
    const char* name;
    std::vector<Flip> calls;
    XY hot;       // hot spot after the calls (40 x 20 sprite, hot spot (5, 3))
    bool mirrorX, mirrorY;  // texture coordinates mirrored at the end
};

// In these sequences the hot spot moves only when a call changes the hotSpot flag while an axis
// was already mirrored before that call. It then goes to 40 - 5 = 35 or 20 - 3 = 17, or back
// again. Unmirroring with the flag unchanged leaves it where it is.
TEST_F(Sprite3D, SetFlipSequences) {
    const FlipCase cases[] = {
        {"mirror and back", {{true, false, false}, {false, false, false}}, {5, 3}, false, false},
        {"mirror with hot spot leaves it", {{true, false, true}}, {5, 3}, true, false},
        {"the same call twice changes nothing", {{true, false, true}, {true, false, true}},
         {5, 3}, true, false},
        {"mirror, then let the hot spot follow", {{true, false, false}, {true, false, true}},
         {35, 3}, true, false},
        {"hot spot follows, then stops following", {{true, false, false}, {true, false, true},
                                                    {true, false, false}},
         {5, 3}, true, false},
        {"vertical", {{false, true, false}, {false, true, true}}, {5, 17}, false, true},
        {"both axes, then hot spot off", {{true, true, true}, {true, true, false}}, {35, 17},
         true, true},
        {"unmirroring keeps a followed hot spot", {{true, false, false}, {true, false, true},
                                                   {false, false, true}},
         {35, 3}, false, false},
    };
    // The coordinates of the unmirrored sprite, from which each case picks its expected corners.
    const XY plain[4] = {{0, 0}, {40.f / 256, 0}, {40.f / 256, 20.f / 512}, {0, 20.f / 512}};
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.name);
        hgeSprite3D s(sheet, 0, 0, 40, 20);
        s.SetHotSpot(5, 3);
        for (const Flip& f : c.calls) s.SetFlip(f.x, f.y, f.hotSpot);
        float hx, hy;
        s.GetHotSpot(&hx, &hy);
        EXPECT_EQ(hx, c.hot.x);
        EXPECT_EQ(hy, c.hot.y);
        XY want[4];
        for (int i = 0; i < 4; i++) {
            // Mirroring permutes corners. With both axes mirrored, corner 0 goes to 1 by the
            // exclusive or, then to 3 - 1 = 2, so it takes the coordinates of the opposite corner.
            int sx = c.mirrorX ? (i ^ 1) : i;  // 0<->1, 3<->2
            int src = c.mirrorY ? 3 - sx : sx;  // 0<->3, 1<->2
            want[i] = plain[src];
        }
        ExpectTexCoords(s.GetQuad(), want);
        // GetFlip reports the arguments of the latest call, whatever path led there.
        const Flip& last = c.calls.back();
        bool fx, fy, fh;
        s.GetFlip(&fx, &fy, &fh);
        EXPECT_EQ(fx, last.x);
        EXPECT_EQ(fy, last.y);
        EXPECT_EQ(fh, last.hotSpot);
    }
}

TEST_F(Sprite3D, AFollowedHotSpotMovesTheDrawnCorners) {
    hgeSprite3D s(sheet, 0, 0, 40, 20);
    s.SetHotSpot(5, 3);
    s.SetFlip(true, false, false);
    s.SetFlip(true, false, true);  // hot spot now (35, 3)
    s.Render(100, 100, 0);
    // The left edge is 100 - 35 = 65 and the top 100 - 3 = 97. With the hot spot still at 5 the
    // left edge would be 95.
    ExpectCorners(LastQuad(), {{65, 97}, {105, 97}, {105, 117}, {65, 117}}, 0);
}

}  // namespace
