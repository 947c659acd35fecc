// gl_field_view_test.cpp: the field view on the real engine, read back from
// the window: the test bed's 3D pass (sky, outline, markers, bullets, fence)
// into its 1024 x 768 target and the screen quad that shows it in the
// 800 x 600 window, as a frame draws them, with a bullet by each of the
// field's four corners and the player in the middle.
//
// Needs a display (label "gl"). The sheet is one opaque white texture, so a
// sprite shows its own colour: the bullets green, the player marker red; the
// sky and the fence are untextured white, the outline the only blue.
//
// Invariants checked: in the field view each corner's bullet lands in the
// window where the field view's mapping (x = 0 on the right, y = 0 at the
// top, 0.952 pixels a unit round the window's centre) puts it, each in its
// own quarter of the window, the player's marker round the centre, and the
// outline along all four edges; the close view and the overview show none of
// the corners and no outline.
#include <cmath>
#include <memory>
#include <vector>

#include "game/camera.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "tests/engine/gl_fixture.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
// Where the corners' bullets stand: 2 units inside the player's bounds.
constexpr double kCorners[4][2] = {{12, 12}, {788, 12}, {12, 588}, {788, 588}};
// Bullets are drawn 7.2 further on both axes than they stand.
constexpr double kBulletOffset = 7.2;

// Where the field view shows field point (x, y) of the ground in the window.
struct WindowPoint {
    double x, y;
};
WindowPoint FieldViewPixel(double x, double y) {
    const double halfHeight =
        kFieldViewHeight * std::tan(static_cast<double>(kFieldViewFov) * M_PI / 360);
    const double scale = kHeight / 2.0 / halfHeight;
    return {kWidth / 2.0 - (x - kFieldViewX) * scale, kHeight / 2.0 + (y - kFieldViewY) * scale};
}

int Channel(DWORD p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
bool Green(DWORD p) { return Channel(p, 8) > 160 && Channel(p, 16) < 90 && Channel(p, 0) < 90; }
bool Red(DWORD p) { return Channel(p, 16) > 120 && Channel(p, 8) < 60 && Channel(p, 0) < 60; }
// The outline's blue, also where the window's scaling mixed it with the sky
// or the fence beside it.
bool Blue(DWORD p) {
    const int r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
    return b >= 120 && b >= r + 60 && b >= g + 40;
}

class GlFieldView : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        tb.hge = GLTest::hge;
        tb.sheetTexture = MakeTexture(256, 512, std::vector<DWORD>(256 * 512, 0xFFFFFFFF));
        BuildBulletSprites(tb);
        BuildMarkerSprites(tb);
        tb.renderTarget = tb.hge->Target_Create(1024, 768, false);
        FillSceneTables(tb);
        tb.trails = false;  // each picture its own frame's
        tb.run.world().Reset();
        for (const auto& c : kCorners)
            tb.run.world().MakeBullet(Bullet{c[0], c[1], 1, 0, 0, 1, 1, 0, 0xFF00FF00});
        tb.run.world().playerPos = Vector2{400, 300};
        tb.run.SetPlayer(PlayerPose{tb.run.world().playerPos, M_PI / 2});
    }

    // One frame's camera stages and drawing, read back from the window.
    std::vector<DWORD> Frame(bool fieldKey, bool space) {
        tb.input = TestbedInput{};
        tb.input.field = fieldKey;
        tb.input.overview = space;
        CameraFollowPlayer(tb, tb.run.framePlayer());
        CameraTransition(tb);
        RenderScene3D(tb);
        AttachTargetTexture(tb);
        EXPECT_TRUE(tb.hge->Gfx_BeginScene(0));
        tb.hge->Gfx_Clear(0xFF000000);
        DrawScreenQuads(tb);
        tb.hge->Gfx_EndScene();
        std::vector<DWORD> pixels(kWidth * kHeight);
        EXPECT_TRUE(hgeGL_ReadPixels(0, 0, 0, kWidth, kHeight, pixels.data()));
        return pixels;
    }

    // The picture of a view: "close" (the start), "overview" (Space held to
    // the end of the glide) or "field" (F in the close view).
    std::vector<DWORD> Picture(const std::string& view) {
        if (view == "overview") {
            for (int i = 0; i < 30; i++) Frame(false, true);
            EXPECT_EQ(tb.cameraState, CameraState::Overview);
            return Frame(false, true);
        }
        std::vector<DWORD> pixels = Frame(view == "field", false);
        EXPECT_EQ(tb.cameraState, view == "field" ? CameraState::Field : CameraState::Close);
        return pixels;
    }

    // The test bed whose scene is drawn, on the fixture's engine (on the
    // heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
};

// Green pixels in each quarter of the window (0 top left, 1 top right,
// 2 bottom left, 3 bottom right), and where their middle is.
struct Quarter {
    long count = 0;
    double sumX = 0, sumY = 0;
};
void CountGreen(const std::vector<DWORD>& pixels, Quarter (&quarters)[4]) {
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            if (!Green(pixels[y * kWidth + x])) continue;
            Quarter& q = quarters[(y >= kHeight / 2) * 2 + (x >= kWidth / 2)];
            q.count++;
            q.sumX += x + 0.5;
            q.sumY += y + 0.5;
        }
}

TEST_F(GlFieldView, EachCornerShowsInItsQuarterWhereTheViewPutsIt) {
    const std::vector<DWORD> pixels = Picture("field");
    Quarter quarters[4];
    CountGreen(pixels, quarters);
    // A bullet is 14.4 units square: some 13.7 pixels a side.
    for (const auto& c : kCorners) {
        const WindowPoint want = FieldViewPixel(c[0] + kBulletOffset, c[1] + kBulletOffset);
        SCOPED_TRACE(testing::Message() << "bullet at (" << c[0] << ", " << c[1] << "), expected at ("
                                        << want.x << ", " << want.y << ")");
        ASSERT_GT(want.x, 0);
        ASSERT_LT(want.x, kWidth);
        ASSERT_GT(want.y, 0);
        ASSERT_LT(want.y, kHeight);
        const Quarter& q = quarters[(want.y >= kHeight / 2) * 2 + (want.x >= kWidth / 2)];
        // x = 0 is on the right, y = 0 at the top.
        EXPECT_EQ(want.x > kWidth / 2, c[0] < 400);
        EXPECT_EQ(want.y < kHeight / 2, c[1] < 300);
        EXPECT_GT(q.count, 120);
        EXPECT_LT(q.count, 260);
        if (q.count == 0) continue;
        EXPECT_NEAR(q.sumX / q.count, want.x, 1.5);
        EXPECT_NEAR(q.sumY / q.count, want.y, 1.5);
    }
}

TEST_F(GlFieldView, ThePlayersMarkerIsInTheMiddle) {
    const std::vector<DWORD> pixels = Picture("field");
    const WindowPoint player = FieldViewPixel(408.4, 308.4);
    long near = 0, far = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            if (!Red(pixels[y * kWidth + x])) continue;
            // The marker is 193 units square, turned a little: within 140
            // pixels of the player.
            (std::hypot(x + 0.5 - player.x, y + 0.5 - player.y) < 140 ? near : far)++;
        }
    EXPECT_GT(near, 100 * 100);
    EXPECT_EQ(far, 0);
}

// Across each edge of the field, at points along it clear of the markers,
// the outline shows within a pixel and a half of where the edge is.
TEST_F(GlFieldView, TheOutlineRunsAlongEveryEdge) {
    const std::vector<DWORD> pixels = Picture("field");
    struct Edge {
        const char* name;
        bool vertical;  // x = const
        double at;      // the x or y of the edge
    };
    const Edge edges[] = {{"y = 0", false, 0}, {"y = 600", false, 600}, {"x = 0", true, 0},
                          {"x = 800", true, 800}};
    for (const Edge& e : edges)
        for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
            SCOPED_TRACE(testing::Message() << e.name << " at " << t);
            const double along = (e.vertical ? 600 : 800) * t;
            const WindowPoint w =
                e.vertical ? FieldViewPixel(e.at, along) : FieldViewPixel(along, e.at);
            // Scan six pixels either side across the edge for the bluest.
            int best = 0, bestBlue = -1;
            for (int d = -6; d <= 6; d++) {
                const int x = static_cast<int>(w.x) + (e.vertical ? d : 0);
                const int y = static_cast<int>(w.y) + (e.vertical ? 0 : d);
                ASSERT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight);
                const DWORD p = pixels[y * kWidth + x];
                if (Blue(p) && Channel(p, 0) > bestBlue) {
                    bestBlue = Channel(p, 0);
                    best = d;
                }
            }
            ASSERT_GE(bestBlue, 0) << "no outline";
            const double across = e.vertical ? w.x : w.y;
            EXPECT_NEAR(static_cast<int>(across) + best + 0.5, across, 1.5);
        }
}

// The other views: the corners out of the picture, no outline; the field
// view: the four corners and the outline.
TEST_F(GlFieldView, OnlyTheFieldViewShowsTheCornersAndTheOutline) {
    const struct {
        const char* view;
        int cornersSeen;
        bool outline;
    } cases[] = {{"close", 0, false}, {"overview", 0, false}, {"field", 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const std::vector<DWORD> pixels = Picture(c.view);
        Quarter quarters[4];
        CountGreen(pixels, quarters);
        int seen = 0;
        for (const Quarter& q : quarters) seen += q.count > 120;
        EXPECT_EQ(seen, c.cornersSeen);
        long blue = 0;
        for (DWORD p : pixels) blue += Blue(p);
        if (c.outline) {
            // Some two pixels wide all round: 2 * (762 + 572) and more.
            EXPECT_GT(blue, 2 * (762 + 572));
        } else {
            EXPECT_EQ(blue, 0);
        }
    }
}

// F again in the field view: back to the close view's picture, pixel for
// pixel the one before F.
TEST_F(GlFieldView, FAgainBringsBackTheCloseView) {
    // The marker's spin held still, so that the frames can be alike.
    tb.spinAngle = 0.25;
    const std::vector<DWORD> before = Frame(false, false);
    tb.spinAngle = 0.25;
    const std::vector<DWORD> field = Frame(true, false);
    EXPECT_EQ(tb.cameraState, CameraState::Field);
    tb.spinAngle = 0.25;
    const std::vector<DWORD> after = Frame(true, false);
    EXPECT_EQ(tb.cameraState, CameraState::Close);
    long differing = 0, fromField = 0;
    for (size_t i = 0; i < before.size(); i++) {
        differing += before[i] != after[i];
        fromField += before[i] != field[i];
    }
    EXPECT_GT(fromField, 10000);
    EXPECT_EQ(differing, 0);
}

}  // namespace
