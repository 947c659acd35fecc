// sprites_test.cpp: the sheet cells, the sprite table as start-up builds it,
// the markers, the bullets and the logo as a frame draws them, against the
// recording engine.
#include <climits>
#include <cstring>
#include <random>

#include "tests/scene/scene_fixture.h"

namespace {

using namespace scenetest;

struct CellCase {
    int32_t group;
    uint32_t index;
    SheetCell want;
};

void ExpectCell(const SheetCell& got, const SheetCell& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
}

TEST(SheetCells, GroupZeroHasTenCellsAndNothingElseHasAny) {
    const SheetCell zero{0, 0, 0, 0};
    const CellCase cases[] = {
        {0, 0, {48, 0, 24, 24}},   {0, 1, {0, 0, 24, 24}},    {0, 2, {192, 0, 24, 24}},
        {0, 3, {120, 0, 24, 24}},  {0, 4, {144, 0, 24, 24}},  {0, 5, {168, 0, 24, 24}},
        {0, 6, {24, 0, 24, 24}},   {0, 7, {72, 0, 24, 24}},   {0, 8, {96, 0, 24, 24}},
        {0, 9, {24, 24, 24, 24}},  {0, 10, zero},             {0, 4294967295u, zero},
        {1, 0, zero},              {-1, 3, zero},             {INT32_MIN, 0, zero},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " index " << c.index);
        ExpectCell(GetSheetCell(c.group, c.index), c.want);
    }
}

class Sprites : public SceneFixture {
protected:
    // The bullets drawn into a scene on `threads` threads (split from the
    // first slot on), the quads recorded, and the colours left on the depth
    // sprites.
    std::vector<Call> DrawOnThreads(int threads, std::vector<DWORD>& colours) {
        rec.calls.clear();
        tb.run.SetThreads(threads);
        tb.drawSplitFrom = 0;
        for (int i = 0; i <= kDirectionLine; i++) DepthSprite(tb, i)->SetColor(0xFFFFFFFF, -1);
        EXPECT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
        DrawBullets(tb);
        rec.Gfx_EndScene();
        colours.clear();
        for (int i = 0; i <= kDirectionLine; i++)
            colours.push_back(DepthSprite(tb, i)->GetColor(0));
        return Quads3D();
    }

    // Which bullet graphic a drawn quad shows, from its texture coordinates;
    // -1 if none.
    static int GraphicOf(const hgeQuad& q) {
        for (uint32_t i = 0; i < kBulletGraphicCount; i++) {
            const SheetCell c = GetSheetCell(0, i);
            if (q.v[0].tx == static_cast<float>(c.x / kSheetWidth) &&
                q.v[0].ty == static_cast<float>(c.y / kSheetHeight))
                return static_cast<int>(i);
        }
        return -1;
    }
};

// The bullet tests run twice: with an engine that takes shape instances
// (what DrawBullets writes then) and with one that does not (quads).
class SpriteBullets : public Sprites, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Sprites::SetUp();
        rec.SetShapes(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(ShapesOrQuads, SpriteBullets, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "shapes" : "quads";
                         });

struct EntryCase {
    int entry;
    float x, y, w, h, hotX, hotY;
    DWORD color;
};

TEST_F(Sprites, TheTableAfterStartUp) {
    std::vector<EntryCase> cases;
    for (uint32_t i = 0; i < kBulletGraphicCount; i++) {
        const SheetCell c = GetSheetCell(0, i);
        cases.push_back({static_cast<int>(i), static_cast<float>(c.x), static_cast<float>(c.y),
                         24, 24, 12, 12, 0xFFFFFFFF});
    }
    cases.push_back({10, 63, 71, 193, 193, 96.5f, 96.5f, 0xC0FF0000});
    cases.push_back({11, 0, 24, 24, 24, 12, 12, 0xC0FFFFFF});
    cases.push_back({12, 0, 264, 248, 8, 248, 4, 0xC0FF9999});
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry);
        const hgeSprite3D* s = tb.sprites[c.entry].depth;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(tb.sprites[c.entry].flat, nullptr);
        EXPECT_EQ(DepthSprite(tb, c.entry), s);
        float x, y, w, h, hx, hy;
        s->GetTextureRect(&x, &y, &w, &h);
        EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({c.x, c.y, c.w, c.h}));
        s->GetHotSpot(&hx, &hy);
        EXPECT_EQ(hx, c.hotX);
        EXPECT_EQ(hy, c.hotY);
        EXPECT_EQ(s->GetTexture(), tb.sheetTexture);
        EXPECT_EQ(s->GetBlendMode(), BLEND_DEFAULT);
        for (int corner = 0; corner < 4; corner++) EXPECT_EQ(s->GetColor(corner), c.color);
        EXPECT_FLOAT_EQ(s->GetQuad().v[2].tx, (c.x + c.w) / kSheetWidth);
        EXPECT_FLOAT_EQ(s->GetQuad().v[2].ty, (c.y + c.h) / kSheetHeight);
    }
    EXPECT_NE(tb.sprites[kLogoSprite].flat, nullptr);
    EXPECT_EQ(tb.sprites[kLogoSprite].depth, nullptr);
}

TEST_F(Sprites, DepthSpriteNamesOnlyEntriesZeroToTwelve) {
    for (int32_t i = 0; i <= 12; i++) EXPECT_EQ(DepthSprite(tb, i), tb.sprites[i].depth) << i;
    for (int32_t i : {13, 14, 15, 1000, INT32_MAX, -1, -14, INT32_MIN})
        EXPECT_EQ(DepthSprite(tb, i), nullptr) << i;
}

TEST_F(Sprites, MarkersAtThePlayerAndTheSpinAdvances) {
    tb.run.world().playerPos = Vector2{123.5, 456.25};
    tb.run.SetPlayer(PlayerPose{tb.run.world().playerPos, 1.0});
    tb.headingMarkerDistance = 17.5f;
    tb.spinAngle = 0.3;
    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    DrawMarkers(tb);
    rec.Gfx_EndScene();

    const std::vector<Call> quads = Quads3D();
    ASSERT_EQ(quads.size(), 3u);
    const double px = 123.5 + 8.4, py = 456.25 + 8.4;
    const float tol = 1e-3f;

    // Player marker: centred on the displaced player, 5 below the field,
    // turned by the spin, 193 across.
    const hgeQuad& player = quads[0].quad;
    EXPECT_EQ(player.v[0].col, 0xC0FF0000u);
    EXPECT_NEAR(Centre(player).x, px, tol);
    EXPECT_NEAR(Centre(player).y, py, tol);
    EXPECT_NEAR(Rotation(player), 0.3, 1e-5);
    EXPECT_NEAR(EdgeLength(player.v[0], player.v[1]), 193, tol);
    for (const hgeVertex& v : player.v) EXPECT_EQ(v.z, -5);

    // Heading marker: headingMarkerDistance ahead, spinning twice as fast the
    // other way.
    const hgeQuad& heading = quads[1].quad;
    EXPECT_EQ(heading.v[0].col, 0xC0FFFFFFu);
    EXPECT_NEAR(Centre(heading).x, 123.5 - std::cos(1.0) * 17.5 + 8.4, tol);
    EXPECT_NEAR(Centre(heading).y, 456.25 - std::sin(1.0) * 17.5 + 8.4, tol);
    EXPECT_NEAR(Rotation(heading), -0.6, 1e-5);
    for (const hgeVertex& v : heading.v) EXPECT_EQ(v.z, 0);

    // Direction line: its right end on the player, reaching 248 forward.
    const hgeQuad& line = quads[2].quad;
    EXPECT_EQ(line.v[0].col, 0xC0FF9999u);
    EXPECT_NEAR((line.v[1].x + line.v[2].x) / 2.0, px, tol);
    EXPECT_NEAR((line.v[1].y + line.v[2].y) / 2.0, py, tol);
    EXPECT_NEAR((line.v[0].x + line.v[3].x) / 2.0, px - 248 * std::cos(1.0), tol);
    EXPECT_NEAR((line.v[0].y + line.v[3].y) / 2.0, py - 248 * std::sin(1.0), tol);
    EXPECT_NEAR(Rotation(line), 1.0, 1e-5);
    for (const hgeVertex& v : line.v) EXPECT_EQ(v.z, 0);

    EXPECT_DOUBLE_EQ(tb.spinAngle, 0.3 + 0.004);
}

TEST_F(Sprites, SpinGrowsEveryFrameWithoutWrapping) {
    tb.spinAngle = 2 * M_PI - 0.002;
    double want = tb.spinAngle;
    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    for (int frame = 0; frame < 5; frame++) {
        DrawMarkers(tb);
        want += 0.004;
    }
    rec.Gfx_EndScene();
    EXPECT_EQ(tb.spinAngle, want);
    EXPECT_GT(tb.spinAngle, 2 * M_PI);
}

TEST_F(Sprites, CloseViewHeadingMarkerAtStart) {
    // Start-up heading pi/2 faces towards smaller y: the marker is 20 above.
    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    DrawMarkers(tb);
    rec.Gfx_EndScene();
    const hgeQuad heading = Quads3D().at(1).quad;
    EXPECT_NEAR(Centre(heading).x, 408.4, 1e-3);
    EXPECT_NEAR(Centre(heading).y, 388.4, 1e-3);
}

struct BulletCase {
    double x, y;
    int32_t spriteIndex;
    DWORD color;
    bool active;
    bool drawn;
};

TEST_P(SpriteBullets, LiveBulletsDrawnInOrderEachInItsOwnColour) {
    const BulletCase cases[] = {
        {100, 200, 1, 0x80FFFFFF, true, true},
        {100.5, 200.25, 1, 0xFFFF0000, true, true},  // same sprite, own colour
        {300, 300, 2, 0xFF00FF00, false, false},     // retired
        {10, 20, kLogoSprite, 0xFF0000FF, true, false},
        {10, 20, -1, 0xFF0000FF, true, false},
        {10, 20, 14, 0xFF0000FF, true, false},
        {10, 20, INT32_MIN, 0xFF0000FF, true, false},
        {10, 20, INT32_MAX, 0xFF0000FF, true, false},
        {0, 0, 9, 0x12345678, true, true},
        {800, 600, 0, 0xFFFFFFFF, true, true},
        {-10, 610, 5, 0x01020304, true, true},
    };
    std::vector<const BulletCase*> expected;
    std::vector<int32_t> retired;
    for (const BulletCase& c : cases) {
        const int32_t slot = AddBullet(c.x, c.y, c.spriteIndex, c.color);
        if (!c.active) retired.push_back(slot);
        if (c.drawn) expected.push_back(&c);
    }
    for (int32_t slot : retired) tb.run.world().Retire(slot);
    // Slot 0 is never handed out: it holds no bullet to draw.
    ASSERT_EQ(tb.run.world().bullet(0).active, 0);

    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    DrawBullets(tb);
    rec.Gfx_EndScene();

    const std::vector<Call> quads = Quads3D();
    ASSERT_EQ(quads.size(), expected.size());
    for (size_t i = 0; i < quads.size(); i++) {
        const BulletCase& c = *expected[i];
        const hgeQuad& q = quads[i].quad;
        SCOPED_TRACE(testing::Message() << "drawn bullet " << i);
        EXPECT_EQ(GraphicOf(q), c.spriteIndex);
        EXPECT_EQ(q.tex, tb.sheetTexture);
        for (const hgeVertex& v : q.v) {
            EXPECT_EQ(v.col, c.color);
            EXPECT_EQ(v.z, 0);
        }
        // Drawn 7.2 further on both axes, 0.6 of its 24 texels, unrotated.
        EXPECT_NEAR(Centre(q).x, c.x + 7.2, 1e-4);
        EXPECT_NEAR(Centre(q).y, c.y + 7.2, 1e-4);
        EXPECT_NEAR(q.v[1].x - q.v[0].x, 14.4, 1e-4);
        EXPECT_NEAR(q.v[3].y - q.v[0].y, 14.4, 1e-4);
        EXPECT_EQ(q.v[0].y, q.v[1].y);
        EXPECT_EQ(q.v[0].x, q.v[3].x);
    }
}

TEST_P(SpriteBullets, ABulletOnThePlayerIsDrawnShortOfTheMarkerCentre) {
    tb.run.world().playerPos = Vector2{250, 350};
    AddBullet(250, 350, 3, 0xFFFFFFFF);
    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    DrawMarkers(tb);
    DrawBullets(tb);
    rec.Gfx_EndScene();
    const std::vector<Call> quads = Quads3D();
    ASSERT_EQ(quads.size(), 4u);
    const Point marker = Centre(quads[0].quad), bullet = Centre(quads[3].quad);
    EXPECT_NEAR(marker.x - bullet.x, 1.2, 1e-4);
    EXPECT_NEAR(marker.y - bullet.y, 1.2, 1e-4);
}

TEST_P(SpriteBullets, ABulletDrawnWithAMarkerLeavesItsColourThere) {
    AddBullet(50, 60, kPlayerMarker, 0x33445566);
    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    DrawBullets(tb);
    DrawMarkers(tb);
    rec.Gfx_EndScene();
    const std::vector<Call> quads = Quads3D();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].quad.v[0].col, 0x33445566u);  // the bullet
    EXPECT_EQ(quads[1].quad.v[0].col, 0x33445566u);  // the player marker after it
    EXPECT_EQ(quads[2].quad.v[0].col, 0xC0FFFFFFu);  // the heading marker is untouched
}

TEST_P(SpriteBullets, LogoInTheBottomRightCornerUntouchedByBullets) {
    AddBullet(10, 20, kLogoSprite, 0xFF0000FF);
    ASSERT_TRUE(rec.Gfx_BeginScene3D(60, &tb.cameraPos, &tb.cameraRot, tb.renderTarget));
    DrawBullets(tb);
    rec.Gfx_EndScene();
    EXPECT_TRUE(Quads3D().empty());

    ASSERT_TRUE(rec.Gfx_BeginScene(0));
    DrawLogo(tb);
    rec.Gfx_EndScene();
    const std::vector<Call> quads = rec.CallsOf(Op::RenderQuad);
    ASSERT_EQ(quads.size(), 1u);
    const hgeQuad& q = quads[0].quad;
    EXPECT_EQ(q.tex, tb.logoTexture);
    EXPECT_FLOAT_EQ(q.v[0].x, 533);
    EXPECT_FLOAT_EQ(q.v[0].y, 540);
    EXPECT_FLOAT_EQ(q.v[2].x, 800);
    EXPECT_FLOAT_EQ(q.v[2].y, 600);
    for (const hgeVertex& v : q.v) EXPECT_EQ(v.col, 0xFFFFFFFFu);
}

// The records made on several threads reach the engine as one thread hands
// them over: the same quads in the same order, reservation after
// reservation (the recording engine's hold 1024), through runs where the
// look changes (two sprites with another blend mode) and sprites that name
// none; the same colours left on the sprites.
TEST_P(SpriteBullets, SeveralThreadsHandTheSameQuadsInTheSameOrder) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> x(-60, 860), y(-60, 660);
    for (int i = 0; i < 45000; i++) {
        // Long runs of one sprite, now and then another look.
        int32_t sprite = static_cast<int32_t>((i / 700) % 13);
        if (rng() % 97 == 0) sprite = static_cast<int32_t>(rng() % 16) - 1;
        AddBullet(x(rng), y(rng), sprite, static_cast<DWORD>(rng()));
    }
    for (int32_t s = 3; s <= tb.run.world().bulletPoolTop; s += 5 + static_cast<int32_t>(rng() % 9))
        tb.run.world().Retire(s);
    DepthSprite(tb, 4)->SetBlendMode(BLEND_COLORADD);
    DepthSprite(tb, kHeadingMarker)->SetBlendMode(BLEND_ALPHAADD);

    std::vector<DWORD> oneColours, colours;
    const std::vector<Call> one = DrawOnThreads(1, oneColours);
    ASSERT_GT(one.size(), 30000u);
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        ASSERT_GT(BulletWorld::SplitPass(tb.run.world().bulletPoolTop, threads).tasks, 1);
        const std::vector<Call> many = DrawOnThreads(threads, colours);
        ASSERT_EQ(many.size(), one.size());
        for (size_t i = 0; i < one.size(); i++)
            ASSERT_EQ(memcmp(&one[i].quad, &many[i].quad, sizeof(hgeQuad)), 0) << "quad " << i;
        EXPECT_EQ(colours, oneColours);
    }
}

// With one look (every drawable sprite on the sheet, one blend mode) and an
// engine that says what its commit drops, the records are tested as they are
// made and committed as kept, in place, a chunk a run on several threads.
// The reference is the engine's own test: the same bullets drawn with the
// looks differing on a sprite no bullet uses, so that every record goes
// through the engine's commit. The same quads in the same order, on 1 to 8
// threads, whatever room a reservation has (less than a chunk, a few chunks,
// all), and nothing committed as kept is one the test drops.
TEST_F(Sprites, OneLookRecordsTestedAsTheyAreMadeMatchTheEnginesOwnTest) {
    rec.SetShapeClip(ClipRect{0, 0, 800, 600});
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> x(-40, 840), y(-40, 640);
    for (int i = 0; i < 60000; i++) {
        // Now and then a marker's sprite, or one that names none; never the
        // direction line's, whose look the reference changes.
        constexpr int32_t kOdd[] = {-1, 13, 14, 15, kPlayerMarker, kHeadingMarker, INT32_MIN};
        int32_t sprite = static_cast<int32_t>((i / 700) % kBulletGraphicCount);
        if (rng() % 89 == 0) sprite = kOdd[rng() % 7];
        AddBullet(x(rng), y(rng), sprite, static_cast<DWORD>(rng()));
    }
    for (int32_t s = 5; s <= tb.run.world().bulletPoolTop;
         s += 3 + static_cast<int32_t>(rng() % 11))
        tb.run.world().Retire(s);

    DepthSprite(tb, kDirectionLine)->SetBlendMode(BLEND_ALPHAADD);
    std::vector<DWORD> refColours, colours;
    const std::vector<Call> ref = DrawOnThreads(1, refColours);
    ASSERT_EQ(rec.keptCommits + rec.keptRunCommits, 0);
    ASSERT_GT(ref.size(), 30000u);
    DepthSprite(tb, kDirectionLine)->SetBlendMode(BLEND_DEFAULT);
    for (int room : {1024, 20000, 1 << 20}) {
        rec.SetShapeRoom(room);
        for (int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << "room " << room << ", " << threads << " threads");
            rec.keptCommits = rec.keptRunCommits = rec.keptShapesDropped = 0;
            const std::vector<Call> got = DrawOnThreads(threads, colours);
            EXPECT_GT(rec.keptCommits + rec.keptRunCommits, 0);
            // A room of 20 000 or more holds whole chunks: they go as runs.
            if (threads > 1 && room >= 20000) {
                EXPECT_GT(rec.keptRunCommits, 0);
            }
            EXPECT_EQ(rec.keptShapesDropped, 0);
            ASSERT_EQ(got.size(), ref.size());
            for (size_t i = 0; i < ref.size(); i++)
                ASSERT_EQ(memcmp(&ref[i].quad, &got[i].quad, sizeof(hgeQuad)), 0) << "quad " << i;
            EXPECT_EQ(colours, refColours);
        }
    }
}

}  // namespace
