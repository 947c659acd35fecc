// overlay_test.cpp: the statistics overlay against the recording engine: the
// font stage and its failure, the eight lines' exact texts, where and how they
// are drawn, and the instructions-per-second rule.
//
// Depends on game/overlay.h, a Testbed (testbed_game) and the recording
// engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/hge_recording.h"
#include "world/bullet_world.h"
#include "game/overlay.h"
#include "game/testbed.h"
#include "script/interpreter.h"

namespace {

namespace fs = std::filesystem;
using Op = RecordingEngine::Op;

RecordingEngine& engine() { return RecordingEngine::Instance(); }

// Runs in a fresh empty directory on a fresh Testbed, whose font it frees.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine().Reset();
        tb.hge = &engine();
        home = fs::current_path();
        dir = fs::temp_directory_path() /
              ("overlay_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        for (int i = 0; tb.hudFont.textBuffer[i]; i++) tb.hudFont.cells[i].FreeTexture();
        if (tb.hudFont.face) FT_Done_Face(tb.hudFont.face);
        if (tb.hudFont.library) FT_Done_FreeType(tb.hudFont.library);
        tb.hudFont = GlyphFont{};
        fs::current_path(home);
        fs::remove_all(dir);
    }
    void LoadFont() {
        fs::copy_file(FREEMONO_TTF, dir / "FreeMono.ttf");
        ASSERT_TRUE(LoadOverlayFont(tb));
    }

    fs::path home, dir;
    // A fresh test bed for every test (on the heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
};

TEST_F(OverlayTest, LoadsFreeMonoFromTheWorkingDirectoryAtSize20) {
    LoadFont();
    EXPECT_EQ(tb.hudFont.face->size->metrics.y_ppem, 27);  // 20 points at 96 dpi
    EXPECT_STREQ(tb.hudFont.face->family_name, "FreeMono");
    EXPECT_TRUE(engine().logLines.empty());
}

TEST_F(OverlayTest, WithoutTheFontFileItSaysSoInTheLogAndOnStandardError) {
    ::testing::internal::CaptureStderr();
    bool loaded = LoadOverlayFont(tb);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(engine().logLines,
              std::vector<std::string>{"hgeft: Failed to load font: FreeMono.ttf"});
    EXPECT_NE(err.find("\"FreeMono.ttf\""), std::string::npos) << err;
    EXPECT_NE(err.find("run directory"), std::string::npos) << err;
}

class OverlayLinesTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        LoadFont();
        engine().SetAvgFPS(59.94f);
        tb.run.world().bulletPoolTop = 123;
        tb.ipsFigure = 4567.891;
        tb.cameraRot = Vector3{45, 0, 180.5f};
        tb.cameraPos = Vector3{408.4f, 408.4f, 80};
        tb.run.world().playerPos = Vector2{400, 400};
        tb.run.SetPlayer(PlayerPose{tb.run.world().playerPos, 1.5707963267948966});
        tb.run.world().collisionCount = 3;
        tb.run.world().semiCollisionCount = 12;
    }
};

const char16_t* const kExpectedLines[kOverlayLines] = {
    u" Vantorra Framework+3D test rev23 ",
    u" FPS: 59.94                              ",
    u" BUL: 123                                ",
    u" IPS: 4567.89                              ",
    u" Camdir: 45.00,0.00,180.50                 ",
    u" Campos: 408.40,408.40,80.00                 ",
    u" Player: (400.00,400.00),1.57               ",
    u" Collision: 3 Semi-Collision: 12       ",
};

TEST_F(OverlayLinesTest, TheEightLinesReadExactly) {
    for (int line = 0; line < kOverlayLines; line++) {
        PrintOverlayLine(tb, line);
        EXPECT_EQ(std::u16string(tb.hudFont.textBuffer), kExpectedLines[line]) << "line " << line;
    }
}

TEST_F(OverlayLinesTest, IpsShowsZeroBeforeTheFirstRefresh) {
    tb.ipsFigure = 0;
    PrintOverlayLine(tb, 3);
    EXPECT_EQ(std::u16string(tb.hudFont.textBuffer), u" IPS: 0.00                              ");
}

// Every line starts with a space, whose zero-size quad sits exactly at the
// pen's start on the baseline.
TEST_F(OverlayLinesTest, DrawsEachLineAtXZeroOnItsRowInTheOverlayColour) {
    engine().Gfx_BeginScene();
    DrawOverlay(tb);
    engine().Gfx_EndScene();

    auto quads = engine().CallsOf(Op::RenderQuad);
    size_t expectedQuads = 0;
    for (const char16_t* line : kExpectedLines)
        expectedQuads += std::char_traits<char16_t>::length(line);
    ASSERT_EQ(quads.size(), expectedQuads);

    size_t first = 0;
    for (int line = 0; line < kOverlayLines; line++) {
        SCOPED_TRACE(line);
        const hgeQuad& q = quads[first].quad;
        EXPECT_EQ(q.v[0].x, 0);
        EXPECT_EQ(q.v[0].y, 20.0f * (line + 1));
        EXPECT_EQ(q.v[3].y, 20.0f * (line + 1));
        first += std::char_traits<char16_t>::length(kExpectedLines[line]);
    }
    for (const auto& c : quads)
        for (const hgeVertex& v : c.quad.v) ASSERT_EQ(v.col, 0xFFAD0000u);

    // Only the last line's textures are still alive.
    EXPECT_EQ(engine().liveTextureCount(),
              static_cast<int>(std::char_traits<char16_t>::length(kExpectedLines[7])));
}

struct Frame {
    float delta;
    int instructions;
    double figureAfter;
};

// 0.25 s frames: four make exactly 1 s, which is not yet more than a second.
TEST_F(OverlayTest, TheIpsFigureRefreshesOnceMoreThanASecondHasGathered) {
    const Frame frames[] = {
        {0.25f, 100, 0},     {0.25f, 100, 0},     {0.25f, 100, 0},
        {0.25f, 100, 0},     {0.25f, 100, 400},   // 500 / 1.25
        {0.5f, 30, 400},     {0.5f, 30, 400},     // 1.0 s: not yet
        {0.125f, 40, 100 / 1.125},                // 100 / 1.125
        {0.75f, 7, 100 / 1.125},
    };
    for (size_t i = 0; i < std::size(frames); i++) {
        SCOPED_TRACE(i);
        engine().SetDelta(frames[i].delta);
        tb.run.machine().instructionCount = frames[i].instructions;
        GatherInstructionRate(tb);
        EXPECT_DOUBLE_EQ(tb.ipsFigure, frames[i].figureAfter);
    }
    EXPECT_EQ(tb.ipsInstructionSum, 7);
    EXPECT_DOUBLE_EQ(tb.ipsElapsed, 0.75);
}

// On the pattern's clock (a capture) the machine's timing counts for
// nothing: FPS reads 60.00 whatever the engine measured, and every frame
// adds 1/60 s. Until the first refresh (after 61 frames: more than a second)
// IPS is the rate of the frames so far -- the first frame's own
// instructions times 60, not 0.00 -- and then the figure holds as on the
// machine's clock.
TEST_F(OverlayTest, OnThePatternsClockTheFiguresAreThePatternsOwn) {
    LoadFont();
    tb.patternClock = true;
    engine().SetAvgFPS(172.71f);
    const float deltas[] = {0.001f, 0.2f, 0.0167f, 1.5f};
    int64_t sum = 0;
    for (int frame = 1; frame <= 122; frame++) {
        SCOPED_TRACE(frame);
        engine().SetDelta(deltas[frame % 4]);
        tb.run.machine().instructionCount = 100 + frame;
        GatherInstructionRate(tb);
        sum += 100 + frame;
        const double firstSecond = (61 * 100 + 61 * 62 / 2) * 60.0 / 61;
        const double secondSecond = (61 * 100 + (62 + 122) * 61 / 2) * 60.0 / 61;
        const double expected = frame <= 60   ? sum * 60.0 / frame
                                : frame < 122 ? firstSecond
                                              : secondSecond;
        EXPECT_DOUBLE_EQ(tb.ipsFigure, expected);
        PrintOverlayLine(tb, 1);
        EXPECT_EQ(std::u16string(tb.hudFont.textBuffer),
                  u" FPS: 60.00                              ");
    }
    // The first frame's own figure, as the overlay prints it.
    tb.ipsRefreshed = false;
    tb.ipsFrames = 0;
    tb.ipsInstructionSum = 0;
    tb.run.machine().instructionCount = 101;
    GatherInstructionRate(tb);
    PrintOverlayLine(tb, 3);
    EXPECT_EQ(std::u16string(tb.hudFont.textBuffer),
              u" IPS: 6060.00                              ");
}

// Three frames of a script near the instruction limit gather more than 2^31
// instructions before the figure refreshes; the figure must not wrap.
TEST_F(OverlayTest, TheIpsFigureDoesNotWrapForABusyScript) {
    engine().SetDelta(0.4f);
    for (int frame = 0; frame < 3; frame++) {
        tb.run.machine().instructionCount = 2000000000;
        GatherInstructionRate(tb);
    }
    EXPECT_NEAR(tb.ipsFigure, 6e9 / 1.2, 1e3);
}

// A script without "update": every frame's run starts at slot 0 and goes on
// to the first end marker (slot 0, the header and three body instructions:
// 5), and the figure shows those instructions.
TEST_F(OverlayTest, AScriptWithoutUpdateStillCountsItsInstructions) {
    const unsigned char initOnly[] = {0xFF, 4, 'i', 'n', 'i', 't',  // OpFunction "init"
                                      16,   16, 16,                 // three that do nothing
                                      0xFE};                        // OpEndFunction
    std::ofstream(dir / "init_only.lsb", std::ios::binary)
        .write(reinterpret_cast<const char*>(initOnly), sizeof initOnly);
    tb.run.machine().Reset();
    ::testing::internal::CaptureStderr();  // the loader's "got inst id" lines
    tb.run.machine().LoadScript((dir / "init_only.lsb").c_str());
    ::testing::internal::GetCapturedStderr();

    engine().SetDelta(0.5f);
    for (int frame = 0; frame < 3; frame++) {
        tb.run.machine().RunScriptFunction("update");
        EXPECT_EQ(tb.run.machine().instructionCount, 5);
        GatherInstructionRate(tb);
    }
    tb.run.machine().Reset();
    EXPECT_DOUBLE_EQ(tb.ipsFigure, 15 / 1.5);
}

}  // namespace
