// gl_turned_test.cpp: a bullet's colour and its turn along its heading on
// the real engine, read back from the window after a frame's 3D pass and
// screen quad: in the field view, where a field point's place in the window
// is known, and in the close view.
//
// Needs a display (label "gl"). The sheet is opaque white in the top half of
// every cell and clear below, so a bullet shows its own colour, and only on
// the side its sprite's top faces: up the window for an upright bullet, the
// way it flies for a turned one.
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
constexpr double kBulletOffset = 7.2;

// Where the field view shows field point (x, y) in the window (x = 0 on the
// right, y = 0 at the top).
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
bool Red(DWORD p) { return Channel(p, 16) > 150 && Channel(p, 8) < 80 && Channel(p, 0) < 80; }
bool Blue(DWORD p) { return Channel(p, 0) > 150 && Channel(p, 16) < 80 && Channel(p, 8) < 80; }

// The pixels of one colour within `radius` of a window point, and their
// middle relative to it.
struct Spot {
    long count = 0;
    double dx = 0, dy = 0;
};
template <class Is>
Spot Around(const std::vector<DWORD>& pixels, WindowPoint at, int radius, Is is) {
    Spot s;
    for (int y = static_cast<int>(at.y) - radius; y <= static_cast<int>(at.y) + radius; y++)
        for (int x = static_cast<int>(at.x) - radius; x <= static_cast<int>(at.x) + radius; x++) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
            if (!is(pixels[y * kWidth + x])) continue;
            s.count++;
            s.dx += x + 0.5 - at.x;
            s.dy += y + 0.5 - at.y;
        }
    if (s.count) s.dx /= s.count, s.dy /= s.count;
    return s;
}

class GlTurned : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        tb.hge = GLTest::hge;
        // A locked texture's rows run bottom up, as GL's do: lock row 511 is
        // the sheet's top row.
        std::vector<DWORD> sheet(256 * 512, 0);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 256; x++)
                if ((511 - y) % 24 < 12) sheet[y * 256 + x] = 0xFFFFFFFF;
        tb.sheetTexture = MakeTexture(256, 512, sheet);
        BuildBulletSprites(tb);
        BuildMarkerSprites(tb);
        tb.renderTarget = tb.hge->Target_Create(1024, 768, false);
        FillSceneTables(tb);
        tb.trails = false;
        tb.run.world().Reset();
        tb.run.world().playerPos = Vector2{400, 500};
        tb.run.SetPlayer(PlayerPose{tb.run.world().playerPos, M_PI / 2});
    }

    // A kunai standing at (x, y) whose heading is `degrees` from +x
    // (towards +y), in `color`, turned or not.
    int32_t Kunai(double x, double y, double degrees, DWORD color, bool turned) {
        const double a = degrees * M_PI / 180;
        // The bullet flies against its direction vector.
        BulletWorld& w = tb.run.world();
        const int32_t slot =
            w.MakeBullet(Bullet{x, y, -std::cos(a), -std::sin(a), 0, 1, 1, 8, color});
        EXPECT_TRUE(w.SetShape(slot, BulletShape{6, 16, turned}));
        return slot;
    }

    std::vector<DWORD> Frame(bool fieldKey) {
        tb.input = TestbedInput{};
        tb.input.field = fieldKey;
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

    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
};

// In the field view, a turned kunai's lit half lies the way it flies, for
// each of four headings, and an upright one's above its point whatever its
// heading; each in its own colour.
TEST_F(GlTurned, TheFieldViewShowsATurnedKunaiAlongItsHeading) {
    const struct {
        double degrees;
        int sx, sy;  // the lit half's side in the window: -1, 0 or 1
    } headings[] = {
        {0, -1, 0},  // +x: to the left (the view shows x = 0 on the right)
        {90, 0, 1},  // +y: down the window
        {180, 1, 0},
        {270, 0, -1},
    };
    bool first = true;
    for (const auto& h : headings) {
        SCOPED_TRACE(testing::Message() << "heading " << h.degrees);
        tb.run.world().Reset();
        Kunai(250, 200, h.degrees, 0xFFFF0000, true);
        Kunai(550, 200, h.degrees, 0xFF0000FF, false);
        // F once: the field view stays on until F again.
        const std::vector<DWORD> pixels = Frame(first);
        first = false;
        ASSERT_EQ(tb.cameraState, CameraState::Field);
        const Spot turned =
            Around(pixels, FieldViewPixel(250 + kBulletOffset, 200 + kBulletOffset), 14, Red);
        const Spot upright =
            Around(pixels, FieldViewPixel(550 + kBulletOffset, 200 + kBulletOffset), 14, Blue);
        // The lit half of a 14.4-unit sprite, some 13.7 pixels a side: its
        // middle some 3.4 pixels off the point, towards the sprite's top.
        ASSERT_GT(turned.count, 60);
        ASSERT_GT(upright.count, 60);
        auto side = [](double d) { return d > 2 ? 1 : d < -2 ? -1 : 0; };
        EXPECT_EQ(side(turned.dx), h.sx) << turned.dx;
        EXPECT_EQ(side(turned.dy), h.sy) << turned.dy;
        EXPECT_EQ(side(upright.dy), -1) << "upright: lit above its point, " << upright.dy;
        EXPECT_EQ(side(upright.dx), 0) << upright.dx;
        // The two colours stay apart: no red by the blue one, no blue by the red.
        EXPECT_EQ(Around(pixels, FieldViewPixel(557.2, 207.2), 14, Red).count, 0);
        EXPECT_EQ(Around(pixels, FieldViewPixel(257.2, 207.2), 14, Blue).count, 0);
    }
}

bool Green(DWORD p) { return Channel(p, 8) > 150 && Channel(p, 16) < 80 && Channel(p, 0) < 80; }

// In the close view (the camera above the player, tilted 45 degrees to look
// 80 units ahead), the colour tints the sprite, turned or not, and the turn
// moves its lit half. (Green and blue: the player's marker is red.)
TEST_F(GlTurned, TheCloseViewShowsTheTintAndTheTurn) {
    auto count = [&](bool turned, DWORD color, bool (*is)(DWORD)) {
        tb.run.world().Reset();
        const Vector2 at = tb.run.framePlayer().pos;
        Kunai(at.x, at.y - 80, 0, color, turned);
        const std::vector<DWORD> pixels = Frame(false);
        EXPECT_EQ(tb.cameraState, CameraState::Close);
        Spot all;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                if (!is(pixels[y * kWidth + x])) continue;
                all.count++;
                all.dx += x;
                all.dy += y;
            }
        if (all.count) all.dx /= all.count, all.dy /= all.count;
        return all;
    };
    const Spot greenUpright = count(false, 0xFF00FF00, Green);
    const Spot greenTurned = count(true, 0xFF00FF00, Green);
    const Spot blueTurned = count(true, 0xFF0000FF, Blue);
    ASSERT_GT(greenUpright.count, 20);
    ASSERT_GT(greenTurned.count, 20);
    EXPECT_EQ(count(true, 0xFF00FF00, Blue).count, 0);
    EXPECT_EQ(count(false, 0xFF0000FF, Green).count, 0);
    EXPECT_EQ(blueTurned.count, greenTurned.count) << "the same pixels in another colour";
    // Heading +x turns the lit half off to one side of where it stood.
    EXPECT_GT(std::fabs(greenTurned.dx - greenUpright.dx), 2);
}

}  // namespace
