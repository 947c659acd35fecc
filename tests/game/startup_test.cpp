// startup_test.cpp: a Testbed's start-up stages, its frame's fixed parts and
// its shut-down, run for real against the recording engine in a scratch run
// directory with the real font and a small script; the ways the program ends
// (no font, no window, a fatal script error, a capture) as the exit status the
// Testbed gives back; two Testbeds one after the other.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hge_png.h"
#include "engine/hge_recording.h"
#include "game/camera.h"
#include "game/testbed.h"
#include "world/bullet_world.h"

namespace fs = std::filesystem;
using Op = RecordingEngine::Op;

namespace {

const char* const kImages[] = {
    "./SpriteSheet.png",    "./fucker.png",         "./fence.png",
    "./sky/Universe_u.png", "./sky/Universe_d.png", "./sky/Universe_l.png",
    "./sky/Universe_r.png", "./sky/Universe_f.png", "./sky/Universe_b.png",
};

// A compiled script: init and update each create one still bullet at
// (100, 100), far from the player.
std::vector<unsigned char> SpawningScript() {
    std::vector<unsigned char> out;
    auto name = [&](const char* s) {
        out.push_back(static_cast<unsigned char>(strlen(s)));
        out.insert(out.end(), s, s + strlen(s));
    };
    auto pushReal = [&](double d) {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        out.push_back(1);  // OpPush
        out.push_back(1);  // real constant
        for (int i = 7; i >= 0; i--) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    };
    for (const char* function : {"init", "update"}) {
        out.push_back(255);
        name(function);
        for (double v : {0.0, 0.0, 100.0, 100.0}) pushReal(v);  // angle, speed, y, x
        out.push_back(2);
        name("CreateBullet");
        out.push_back(254);
    }
    return out;
}

// update: "inc 5" (an immediate as the target), a fatal script error in the
// first frame; init is empty.
const char kFatalUpdate[] = "\377\004init\376\377\006update\015\000\000\000\000\005\376";
// The same error in init.
const char kFatalInit[] = "\377\004init\015\000\000\000\000\005\376\377\006update\376";

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec.Reset();
        dir = fs::temp_directory_path() / ("testbed-startup-" + std::to_string(getpid()));
        fs::create_directories(dir);
        oldDir = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(oldDir);
        fs::remove_all(dir);
    }
    void AddImages() {
        for (const char* image : kImages) rec.AddLoadableFile(image, 64, 32);
    }
    void WriteFile(const fs::path& path, const void* data, size_t size) {
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
    }
    void WriteRunDir() {
        fs::copy_file(FREEMONO_TTF, dir / "FreeMono.ttf");
        std::vector<unsigned char> script = SpawningScript();
        WriteFile(dir / "test.lsb", script.data(), script.size());
        AddImages();
    }
    // A fresh Testbed (on the heap: it is large).
    static std::unique_ptr<Testbed> Make() { return std::make_unique<Testbed>(); }

    RecordingEngine& rec = RecordingEngine::Instance();
    fs::path dir, oldDir;
};

TEST_F(StartUpTest, StagesFramesAndShutDown) {
    WriteRunDir();
    std::unique_ptr<Testbed> owner = Make();
    Testbed& tb = *owner;
    ASSERT_EQ(tb.StartUp(), -1);

    EXPECT_EQ(tb.hge, &rec);
    EXPECT_STREQ(rec.System_GetState(HGE_TITLE), "Vantorra Framework TestBed");
    EXPECT_EQ(rec.System_GetState(HGE_SCREENWIDTH), 800);
    EXPECT_EQ(rec.System_GetState(HGE_SCREENHEIGHT), 600);
    EXPECT_EQ(rec.System_GetState(HGE_SCREENBPP), 32);
    EXPECT_EQ(rec.System_GetState(HGE_FPS), HGEFPS_VSYNC);
    EXPECT_TRUE(rec.System_GetState(HGE_WINDOWED));
    EXPECT_TRUE(rec.System_GetState(HGE_DONTSUSPEND));
    EXPECT_EQ(rec.System_GetState(HGE_FRAMEFUNC), &Testbed::RunningFrameFunc);

    // The nine textures, loaded in table order into their members.
    const HTEXTURE loaded[] = {tb.sheetTexture,   tb.logoTexture,    tb.fenceTexture,
                               tb.skyTextures[0], tb.skyTextures[1], tb.skyTextures[2],
                               tb.skyTextures[3], tb.skyTextures[4], tb.skyTextures[5]};
    for (int i = 0; i < 9; i++) {
        ASSERT_NE(rec.texture(loaded[i]), nullptr) << kImages[i];
        EXPECT_EQ(rec.texture(loaded[i])->file, kImages[i]);
        if (i > 0) {
            EXPECT_GT(loaded[i], loaded[i - 1]);
        }
    }

    const RecordingEngine::Target* target = rec.target(tb.renderTarget);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width, 1024);
    EXPECT_EQ(target->height, 768);
    EXPECT_FALSE(target->zbuffer);

    EXPECT_EQ(tb.run.world().bulletPoolTop, 0) << "bullets made by init must not survive start-up";
    EXPECT_EQ(tb.run.world().playerPos.x, 400);
    EXPECT_EQ(tb.run.world().playerPos.y, 400);
    EXPECT_DOUBLE_EQ(tb.run.player().angle, 1.5707963267948966);
    EXPECT_TRUE(tb.firstFrame);
    EXPECT_EQ(tb.cameraState, CameraState::Close);
    EXPECT_FALSE(tb.exitStatus);

    // Three frames: S goes down in frame 1 and is held in frame 2.
    rec.calls.clear();
    rec.SetFrameLimit(3);
    rec.beforeFrame = [this](int frame) { rec.SetKey(HGEK_S, frame >= 1); };
    tb.RunFrameLoop();
    EXPECT_EQ(rec.framesRun(), 3);

    std::vector<RecordingEngine::Call> clears = rec.CallsOf(Op::Clear);
    ASSERT_EQ(clears.size(), 1u) << "only the first frame clears the window";
    EXPECT_EQ(clears[0].color, 0xCC000000u);
    EXPECT_EQ(rec.CallsOf(Op::Snapshot).size(), 1u) << "one press, one screenshot";
    EXPECT_FALSE(tb.firstFrame);

    // Every frame: the 3D pass on the target, then the 2D pass on the window.
    std::vector<Op> scenes;
    for (const auto& c : rec.calls)
        if (c.op == Op::BeginScene || c.op == Op::BeginScene3D || c.op == Op::EndScene)
            scenes.push_back(c.op);
    const std::vector<Op> frame = {Op::BeginScene3D, Op::EndScene, Op::BeginScene, Op::EndScene};
    ASSERT_EQ(scenes.size(), 3 * frame.size());
    for (size_t i = 0; i < scenes.size(); i++) EXPECT_EQ(scenes[i], frame[i % 4]) << i;
    for (const auto& c : rec.CallsOf(Op::BeginScene3D)) {
        EXPECT_EQ(c.target, tb.renderTarget);
        EXPECT_EQ(c.fov, 60);
    }
    for (const auto& c : rec.CallsOf(Op::BeginScene)) EXPECT_EQ(c.target, 0u);
    // The clear comes first in the first 2D scene.
    size_t firstBegin2D = 0;
    while (rec.calls[firstBegin2D].op != Op::BeginScene) firstBegin2D++;
    EXPECT_EQ(rec.calls[firstBegin2D + 1].op, Op::Clear);

    EXPECT_EQ(tb.run.world().bulletPoolTop, 3) << "update ran once a frame";
    EXPECT_FALSE(tb.exitStatus) << "closing the window is no decision of the frame";

    EXPECT_EQ(tb.ShutDown(), 0);
    EXPECT_TRUE(rec.shutDown());
    EXPECT_EQ(rec.liveTargetCount(), 0) << "the render target is freed at shut-down";
}

TEST_F(StartUpTest, MissingFontEndsWithStatusOneBeforeTheScript) {
    AddImages();
    std::unique_ptr<Testbed> tb = Make();
    ::testing::internal::CaptureStderr();
    const int status = tb->StartUp();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("FreeMono.ttf"), std::string::npos) << err;
    // Nothing after the font stage ran: no sprite, no script, no target, no
    // frame loop.
    EXPECT_EQ(tb->sprites[0].depth, nullptr);
    EXPECT_EQ(tb->run.machine().program.functionCount, 0);
    EXPECT_EQ(rec.liveTargetCount(), 0);
    EXPECT_EQ(rec.framesRun(), 0);
}

TEST_F(StartUpTest, NoWindowIsAFailingExit) {
    WriteRunDir();
    rec.SetInitiateResult(false);
    std::unique_ptr<Testbed> tb = Make();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tb->StartUp(), -1);
    tb->RunFrameLoop();
    const int status = tb->ShutDown();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("cannot open the window"), std::string::npos) << err;
    EXPECT_EQ(rec.liveTextureCount(), 0);
    EXPECT_EQ(rec.framesRun(), 0);
}

// The window needs a display unless the run is a capture; without one the
// engine's reason is said in the one line that points to --capture.
TEST_F(StartUpTest, OnlyACaptureRunsWithoutADisplay) {
    WriteRunDir();
    struct Case {
        int captureFrames;
        bool needsDisplay;
    };
    for (const Case& c : {Case{0, true}, Case{3, false}}) {
        rec.System_SetState(HGE_NEEDDISPLAY, !c.needsDisplay);  // the opposite, to be set
        std::unique_ptr<Testbed> tb = Make();
        TestbedOptions options;
        options.captureFrames = c.captureFrames;
        options.captureOut = (dir / "c.gif").string();
        ASSERT_EQ(tb->StartUp(options), -1) << c.captureFrames;
        EXPECT_EQ(rec.System_GetState(HGE_NEEDDISPLAY), c.needsDisplay) << c.captureFrames;
    }
}

TEST_F(StartUpTest, NoDisplayIsOneLineAndStatusTwo) {
    WriteRunDir();
    rec.SetInitiateResult(false, "no display to open the window on (DISPLAY is not set)");
    std::unique_ptr<Testbed> tb = Make();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tb->StartUp(), -1);
    tb->RunFrameLoop();
    const int status = tb->ShutDown();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "testbed: no display to open the window on (DISPLAY is not set); --capture N OUT "
              "runs without one\n");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(rec.framesRun(), 0);
}

TEST_F(StartUpTest, OptionsNameThePatternTheAssetsAndTheSeed) {
    // The font and images in assets/, the pattern in p/: nothing in the
    // working directory. Init draws from the generator before the seed is
    // set, so the seed is the generator's state after start-up.
    fs::create_directories(dir / "assets");
    fs::create_directories(dir / "p");
    fs::copy_file(FREEMONO_TTF, dir / "assets" / "FreeMono.ttf");
    std::ofstream(dir / "p" / "s.pat") << "let r = randi(0, 1000)\n"
                                          "update {\n"
                                          "    fire(100.0, 100.0, 0.0, 0.0)\n"
                                          "}\n";
    for (const char* image : kImages)
        rec.AddLoadableFile(std::string("assets/") + (image + 2), 64, 32);
    std::unique_ptr<Testbed> owner = Make();
    Testbed& tb = *owner;
    TestbedOptions options;
    options.assetsDir = "assets";
    options.file = "p/s.pat";
    options.seed = 5;
    ASSERT_EQ(tb.StartUp(options), -1);
    ASSERT_NE(tb.sheetTexture, 0u);
    EXPECT_EQ(rec.texture(tb.sheetTexture)->file, "assets/SpriteSheet.png");
    ASSERT_NE(tb.skyTextures[5], 0u);
    EXPECT_EQ(rec.texture(tb.skyTextures[5])->file, "assets/sky/Universe_b.png");
    EXPECT_EQ(tb.testbedOptions.file, "p/s.pat");
    EXPECT_GE(tb.run.machine().program.functionCount, 2);
    EXPECT_EQ(tb.run.machine().random.state, 5u) << "init's draws come before the seed";
    rec.SetFrameLimit(3);
    tb.RunFrameLoop();
    EXPECT_EQ(tb.run.world().bulletPoolTop, 3) << "update ran once a frame";
    EXPECT_EQ(tb.ShutDown(), 0);
}

TEST_F(StartUpTest, WithoutASeedTheCalendarTimeIsTheSeed) {
    WriteRunDir();
    std::unique_ptr<Testbed> tb = Make();
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(tb->StartUp(), -1);
    const uint32_t after = static_cast<uint32_t>(time(nullptr));
    EXPECT_GE(tb->run.machine().random.state, before);
    EXPECT_LE(tb->run.machine().random.state, after);
    EXPECT_EQ(tb->ShutDown(), 0);
}

// A fatal script error without --watch: its one line on standard error, then
// status 3 -- from StartUp when init fails, from the frame that ran update
// (which ends the loop there, before anything is drawn) when update fails.
TEST_F(StartUpTest, AFatalScriptErrorEndsWithStatusThreeAndItsLine) {
    struct Case {
        const char* name;
        const char* script;
        size_t size;
        int startUp;  // what StartUp returns
        const char* line;
    };
    const Case cases[] = {
        {"in init", kFatalInit, sizeof kFatalInit - 1, 3,
         "script error: slot 2 (OpInc in init): operand A is an immediate"},
        {"in update", kFatalUpdate, sizeof kFatalUpdate - 1, -1,
         "script error: slot 4 (OpInc in update): operand A is an immediate"},
    };
    WriteRunDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Reset();
        AddImages();
        WriteFile(dir / "test.lsb", c.script, c.size);
        std::unique_ptr<Testbed> tb = Make();
        ::testing::internal::CaptureStderr();
        const int startUp = tb->StartUp();
        rec.SetFrameLimit(5);
        if (startUp < 0) tb->RunFrameLoop();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(startUp, c.startUp);
        ASSERT_TRUE(tb->exitStatus);
        EXPECT_EQ(*tb->exitStatus, 3);
        // The line, alone but for the loader's trace.
        std::string rest;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("got inst id", 0) != 0) rest += line + "\n";
        EXPECT_EQ(rest, std::string(c.line) + "\n");
        EXPECT_TRUE(tb->livePattern.banner().empty()) << "no banner without --watch";
        if (startUp < 0) {
            EXPECT_EQ(rec.framesRun(), 1) << "the failing frame ends the loop";
            EXPECT_TRUE(rec.CallsOf(Op::BeginScene).empty()) << "and draws nothing";
            EXPECT_TRUE(rec.CallsOf(Op::BeginScene3D).empty());
            EXPECT_EQ(tb->ShutDown(), 3);
            EXPECT_TRUE(rec.shutDown());
        } else {
            EXPECT_EQ(rec.liveTargetCount(), 0) << "start-up stopped at the pattern";
        }
    }
}

// With --watch the same error shows as a banner and the test bed runs on.
TEST_F(StartUpTest, WithWatchAFatalErrorStopsThePatternOnly) {
    WriteRunDir();
    WriteFile(dir / "test.lsb", kFatalUpdate, sizeof kFatalUpdate - 1);
    std::unique_ptr<Testbed> tb = Make();
    TestbedOptions options;
    options.watch = true;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(tb->StartUp(options), -1);
    rec.SetFrameLimit(4);
    tb->RunFrameLoop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("operand A is an immediate"), std::string::npos) << err;
    EXPECT_EQ(rec.framesRun(), 4);
    EXPECT_FALSE(tb->exitStatus);
    EXPECT_TRUE(tb->livePattern.stopped());
    EXPECT_FALSE(tb->livePattern.banner().empty());
    EXPECT_EQ(rec.CallsOf(Op::BeginScene).size(), 4u);
    EXPECT_EQ(tb->ShutDown(), 0);
}

// The 3D pass draws over what the frames before left in the target: no clear
// there by default, so a replay of the default run draws as it always has.
// Without trails the pass clears the target right after it opens, to the
// black of a new target, in every frame; T switches between the two (and
// says so in the log), from either start.
TEST_F(StartUpTest, TrailsByDefaultAndTOrNoTrailsClearTheTarget) {
    // Per frame, whether its 3D scene cleared the target (and nothing else
    // came between the scene's opening and the clear).
    auto clearedFrames = [this] {
        std::vector<bool> cleared;
        for (size_t i = 0; i < rec.calls.size(); i++) {
            if (rec.calls[i].op != Op::BeginScene3D) continue;
            bool clear = false;
            for (size_t j = i + 1; j < rec.calls.size() && rec.calls[j].op != Op::EndScene; j++)
                if (rec.calls[j].op == Op::Clear) {
                    EXPECT_EQ(j, i + 1) << "the clear comes first in the pass";
                    EXPECT_EQ(rec.calls[j].color, 0xFF000000u);
                    clear = true;
                }
            cleared.push_back(clear);
        }
        return cleared;
    };
    const struct {
        const char* name;
        bool trails;               // false: --no-trails
        std::vector<int> tFrames;  // frames in which T goes down
        std::vector<bool> cleared;
        std::vector<std::string> logged;
    } cases[] = {
        {"default", true, {}, {false, false, false, false, false, false}, {}},
        {"--no-trails", false, {}, {true, true, true, true, true, true}, {}},
        {"T, held, and T again",
         true,
         {1, 2, 4},
         {false, true, true, true, false, false},
         {"testbed: trails off", "testbed: trails on"}},
        {"--no-trails, then T",
         false,
         {3},
         {true, true, true, false, false, false},
         {"testbed: trails on"}},
    };
    WriteRunDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Reset();
        AddImages();
        std::unique_ptr<Testbed> tb = Make();
        TestbedOptions options;
        options.trails = c.trails;
        ASSERT_EQ(tb->StartUp(options), -1);
        rec.calls.clear();
        rec.logLines.clear();
        rec.SetFrameLimit(6);
        // T is held in the listed frames: a press where the one before is
        // not listed.
        rec.beforeFrame = [&](int frame) {
            rec.SetKey(HGEK_T, std::count(c.tFrames.begin(), c.tFrames.end(), frame) > 0);
        };
        tb->RunFrameLoop();
        EXPECT_EQ(clearedFrames(), c.cleared);
        std::vector<std::string> logged;
        for (const std::string& line : rec.logLines)
            if (line.find("trails") != std::string::npos) logged.push_back(line);
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(rec.CallsOf(Op::Clear).size(),
                  1 + std::count(c.cleared.begin(), c.cleared.end(), true))
            << "the window's first-frame clear besides";
        EXPECT_EQ(tb->ShutDown(), 0);
    }
}

// A compile error in a long source line, under --watch: the banner shows a
// window of the line around the caret, no wider than the banner, with the
// caret under the unknown name -- wherever on the line it is, after tabs, and
// in a line so long that the message itself shows only a part of it.
TEST_F(StartUpTest, TheBannerShowsTheLineAroundTheCaret) {
    const std::string fire = "fire(0.0, 0.0, 0.0, 0.0) ";
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string line;  // the line of update's body with the unknown name `zzz`
        bool cutBefore, cutAfter;
    };
    const Case cases[] = {
        {"short", "fire(0.0, 0.0, 0.0, zzz)", false, false},
        {"near the start", "fire(zzz, 0.0, 0.0, 0.0) " + repeat(fire, 6), false, true},
        {"in the middle", repeat(fire, 3) + "fire(zzz, 0.0, 0.0, 0.0) " + repeat(fire, 3), true,
         true},
        {"at the end", repeat(fire, 5) + "fire(0.0, 0.0, 0.0, zzz)", true, false},
        {"after tabs", "\t\t" + repeat(fire, 2) + "fire(0.0, zzz, 0.0, 0.0)\t" + fire, true, true},
        {"cut by the message", repeat(fire, 12) + "fire(zzz, 0.0, 0.0, 0.0) " + repeat(fire, 8),
         true, true},
    };
    WriteRunDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Reset();
        AddImages();
        std::ofstream(dir / "long.pat") << "update {\n" << c.line << "\n}\n";
        std::unique_ptr<Testbed> tb = Make();
        TestbedOptions options;
        options.watch = true;
        options.file = "long.pat";
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(tb->StartUp(options), -1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(tb->livePattern.stopped()) << err;
        const std::vector<std::string>& banner = tb->livePattern.banner();
        std::string all;
        for (const std::string& line : banner) all += line + "\n";
        size_t caret = 0;
        while (caret < banner.size() &&
               (banner[caret].empty() || banner[caret].back() != '^' ||
                banner[caret].find_first_not_of(' ') + 1 != banner[caret].size()))
            caret++;
        ASSERT_TRUE(caret > 0 && caret < banner.size()) << all;
        const std::string& source = banner[caret - 1];
        const size_t column = banner[caret].size() - 1;
        EXPECT_LE(source.size(), 48u) << all;
        EXPECT_EQ(source.substr(column, 3), "zzz") << "the caret is not under the name\n" << all;
        EXPECT_EQ(source.rfind("...", 0) == 0, c.cutBefore) << all;
        EXPECT_EQ(source.size() >= 3 && source.compare(source.size() - 3, 3, "...") == 0,
                  c.cutAfter)
            << all;
        if (!c.cutBefore && !c.cutAfter) {
            EXPECT_EQ(source, c.line) << all;
        }
        for (const std::string& line : banner) EXPECT_LE(line.size(), 48u) << all;
        EXPECT_EQ(tb->ShutDown(), 0);
    }
}

// The recording engine has no pixels to read back: the capture fails on its
// first frame, which ends the program with 1 and leaves no file.
TEST_F(StartUpTest, ACaptureThatCannotReadTheWindowEndsWithStatusOne) {
    WriteRunDir();
    std::unique_ptr<Testbed> tb = Make();
    TestbedOptions options;
    options.captureFrames = 3;
    options.captureOut = (dir / "out.gif").string();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(tb->StartUp(options), -1);
    rec.SetFrameLimit(5);
    tb->RunFrameLoop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("testbed: --capture: the window cannot be read back"), std::string::npos)
        << err;
    EXPECT_EQ(rec.framesRun(), 1);
    ASSERT_TRUE(tb->exitStatus);
    EXPECT_EQ(*tb->exitStatus, 1);
    EXPECT_EQ(tb->ShutDown(), 1);
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
}

// --capture-from F: the frames up to pattern frame F run unpaced, only the
// last 96 of them drawn (the markers turn all the same); pacing comes back
// for the frames captured. The recording engine has no pixels, so the
// capture fails at its first frame, the one after F.
TEST_F(StartUpTest, CaptureFromRunsAheadUnpacedAndMostlyUndrawn) {
    WriteRunDir();
    std::unique_ptr<Testbed> tb = Make();
    TestbedOptions options;
    options.captureFrames = 3;
    options.captureOut = (dir / "out.gif").string();
    options.captureFrom = 200;
    std::vector<int> pacing;   // HGE_FPS before each frame
    std::vector<long> scenes;  // 3D passes drawn before each frame
    rec.beforeFrame = [&](int) {
        pacing.push_back(rec.System_GetState(HGE_FPS));
        scenes.push_back(std::count_if(rec.calls.begin(), rec.calls.end(),
                                       [](const auto& c) { return c.op == Op::BeginScene3D; }));
    };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(tb->StartUp(options), -1);
    rec.SetFrameLimit(400);
    tb->RunFrameLoop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    rec.beforeFrame = nullptr;
    EXPECT_NE(err.find("the window cannot be read back"), std::string::npos) << err;
    ASSERT_EQ(rec.framesRun(), 201);
    EXPECT_EQ(pacing[0], HGEFPS_VSYNC);
    for (int k = 1; k <= 200; k++) ASSERT_EQ(pacing[k], HGEFPS_UNLIMITED) << "before frame " << k;
    EXPECT_EQ(rec.System_GetState(HGE_FPS), HGEFPS_VSYNC) << "paced again once F is reached";
    EXPECT_EQ(scenes[104], 0) << "the frames before the last 96 are drawn";
    EXPECT_EQ(scenes[105], 1);
    EXPECT_EQ(scenes[200], 96);
    EXPECT_NEAR(tb->spinAngle, 201 * 0.004, 1e-9);
    EXPECT_EQ(tb->ShutDown(), 1);
}

// --view overview: the camera starts in the overview and Space does not
// bring it down.
TEST_F(StartUpTest, ViewOverviewHoldsTheOverview) {
    WriteRunDir();
    std::unique_ptr<Testbed> tb = Make();
    TestbedOptions options;
    options.overview = true;
    ASSERT_EQ(tb->StartUp(options), -1);
    EXPECT_EQ(tb->cameraState, CameraState::Overview);
    EXPECT_FLOAT_EQ(tb->cameraPos.z, 300);
    EXPECT_FLOAT_EQ(tb->cameraRot.x, 0);
    rec.beforeFrame = [&](int frame) { rec.SetKey(HGEK_SPACE, frame < 3); };
    rec.SetFrameLimit(40);
    tb->RunFrameLoop();
    rec.beforeFrame = nullptr;
    EXPECT_EQ(tb->cameraState, CameraState::Overview);
    EXPECT_FLOAT_EQ(tb->cameraPos.z, 300);
    EXPECT_EQ(tb->ShutDown(), 0);
}

// --view field: the camera starts in the field view, and every frame's pass
// looks through it until F leaves it for the close view (said in the log).
TEST_F(StartUpTest, ViewFieldStartsInTheFieldViewUntilF) {
    WriteRunDir();
    std::unique_ptr<Testbed> tb = Make();
    TestbedOptions options;
    options.field = true;
    ASSERT_EQ(tb->StartUp(options), -1);
    EXPECT_EQ(tb->cameraState, CameraState::Field);
    rec.calls.clear();
    rec.logLines.clear();
    // F goes down in frame 4 (frames count from 0) and is held on.
    rec.beforeFrame = [&](int frame) { rec.SetKey(HGEK_F, frame >= 4); };
    rec.SetFrameLimit(8);
    tb->RunFrameLoop();
    rec.beforeFrame = nullptr;
    const std::vector<RecordingEngine::Call> scenes = rec.CallsOf(Op::BeginScene3D);
    ASSERT_EQ(scenes.size(), 8u);
    for (size_t i = 0; i < scenes.size(); i++) {
        SCOPED_TRACE(i);
        const bool field = i < 4;
        EXPECT_EQ(scenes[i].fov, field ? 70 : 60);
        EXPECT_EQ(scenes[i].position.z, field ? 450 : 80);
        EXPECT_EQ(scenes[i].rotation.x, field ? 0 : 45);
    }
    EXPECT_EQ(tb->cameraState, CameraState::Close);
    std::vector<std::string> logged;
    for (const std::string& line : rec.logLines)
        if (line.find("field view") != std::string::npos) logged.push_back(line);
    EXPECT_EQ(logged, std::vector<std::string>{"testbed: field view off"});
    EXPECT_EQ(tb->ShutDown(), 0);
}

// One process, two test beds one after the other: the second starts as the
// first did, with nothing of the first's state.
TEST_F(StartUpTest, TwoTestbedsOneAfterTheOther) {
    WriteRunDir();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        rec.Reset();
        AddImages();
        std::unique_ptr<Testbed> owner = Make();
        Testbed& tb = *owner;
        ASSERT_EQ(tb.StartUp(), -1);
        EXPECT_EQ(tb.run.world().bulletPoolTop, 0);
        EXPECT_TRUE(tb.firstFrame);
        EXPECT_EQ(tb.spinAngle, 0);
        rec.SetFrameLimit(2 + round);
        tb.RunFrameLoop();
        EXPECT_EQ(rec.CallsOf(Op::Clear).size(), 1u);
        EXPECT_EQ(tb.run.world().bulletPoolTop, 2 + round);
        EXPECT_DOUBLE_EQ(tb.spinAngle, 0.004 * (2 + round));
        EXPECT_EQ(tb.ShutDown(), 0);
    }
    // Outside a running loop the engine's frame function has no test bed and
    // ends the loop.
    EXPECT_TRUE(Testbed::RunningFrameFunc());
}

}  // namespace

namespace {

// Under --watch a frame that never ends is cut at the run's budget and
// shows as the banner; the test bed runs on, and the next load starts with
// an empty pool's storage. --budget sets the budget, in any mode.
TEST_F(StartUpTest, UnderWatchARunawayFrameBecomesTheBanner) {
    WriteRunDir();
    const std::string source = "update {\n  repeat 2147483647 { fire(1.0, 1.0, 1.0, 1.0) }\n}\n";
    WriteFile(dir / "runaway.pat", source.data(), source.size());
    struct Case {
        bool watch;
        std::optional<int32_t> budget;
        int32_t limit;
    };
    const Case cases[] = {
        {true, std::nullopt, kWatchBudget},
        {true, 200000, 200000},
        {false, 200000, 200000},
        {false, std::nullopt, 2147483647},
    };
    for (const Case& c : cases) {
        TestbedOptions options;
        options.file = "runaway.pat";
        options.watch = c.watch;
        options.budget = c.budget;
        EXPECT_EQ(RunBudget(options), c.limit);
        if (!c.watch || !c.budget) continue;  // the runs themselves: small budgets only
        rec.Reset();
        AddImages();
        std::unique_ptr<Testbed> tb = Make();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(tb->StartUp(options), -1);
        EXPECT_EQ(tb->run.machine().instructionLimit, c.limit);
        rec.SetFrameLimit(3);
        tb->RunFrameLoop();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("would exceed 200000 instructions"), std::string::npos) << err;
        EXPECT_TRUE(tb->livePattern.stopped());
        EXPECT_FALSE(tb->livePattern.banner().empty());
        EXPECT_EQ(rec.framesRun(), 3) << "the test bed runs on";
        EXPECT_EQ(tb->run.world().bullets(), nullptr) << "the pool's storage was given back";
        EXPECT_EQ(tb->ShutDown(), 0);
    }
}

// A pattern's warnings and what it prints, with and without --watch: both on
// standard error, the first warning in a one-line banner fainter than a
// fault's, and the latest printed line along the window's bottom edge under
// it; the pattern sees --rank as its `rank`.
TEST_F(StartUpTest, WarningsAndPrintsShowAlongTheBottom) {
    WriteRunDir();
    const std::string source = "update {\n    let unused = 1\n    print(frame, rank)\n}\n";
    WriteFile(dir / "say.pat", source.data(), source.size());
    for (const bool watch : {false, true}) {
        SCOPED_TRACE(watch ? "--watch" : "without --watch");
        rec.Reset();
        AddImages();
        std::unique_ptr<Testbed> tb = Make();
        TestbedOptions options;
        options.file = "say.pat";
        options.watch = watch;
        options.bulletml.rank = 0.25;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(tb->StartUp(options), -1);
        rec.SetFrameLimit(3);
        tb->RunFrameLoop();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("say.pat:2:9: warning: `unused` is given a value that is never used\n"
                           "    let unused = 1\n        ^\n"),
                  std::string::npos)
            << err;
        for (int f = 1; f <= 3; f++)
            EXPECT_NE(err.find("say.pat:3: frame " + std::to_string(f) + ": " +
                               std::to_string(f - 1) + " 0.25\n"),
                      std::string::npos)
                << err;
        EXPECT_FALSE(tb->livePattern.stopped());
        EXPECT_TRUE(tb->livePattern.banner().empty());
        // The first line, cut to the banner's 48 columns.
        EXPECT_EQ(tb->livePattern.warningLine(),
                  "say.pat:2:9: warning: `unused` is given a val...");
        EXPECT_EQ(tb->livePattern.printLine(), "say.pat:3: frame 3: 2 0.25");
        // Each frame: the printed line's band at the bottom, the warnings'
        // above it, fainter than a fault's banner (0xE0500000).
        int printBands = 0, warningBands = 0;
        for (const RecordingEngine::Call& c : rec.CallsOf(Op::RenderQuad)) {
            const float top = c.quad.v[0].y, bottom = c.quad.v[2].y;
            if (c.quad.v[0].x != 0 || c.quad.v[1].x != 800) continue;
            if (top == 572 && bottom == 600) printBands++;
            if (top == 544 && bottom == 572) {
                warningBands++;
                EXPECT_LT(c.quad.v[0].col >> 24, 0xE0u) << std::hex << c.quad.v[0].col;
                EXPECT_NE(c.quad.v[0].col, 0xE0500000u);
            }
        }
        EXPECT_EQ(printBands, 3);
        EXPECT_EQ(warningBands, 3);
        EXPECT_EQ(tb->ShutDown(), 0);
    }
}

// Under --watch a frame that fires for ever stops at the time bound, long
// before its instruction budget: the fault names the bound, the banner
// shows, the test bed runs on and the pool's storage is given back.
// Without --watch a run has no time bound.
TEST_F(StartUpTest, UnderWatchAFrameThatFiresForEverStopsInTime) {
    WriteRunDir();
    const std::string source = "update {\n    while true { fire(400.0, 300.0, 1.0, 0.0) }\n}\n";
    WriteFile(dir / "forever.pat", source.data(), source.size());
    std::unique_ptr<Testbed> tb = Make();
    TestbedOptions options;
    options.file = "forever.pat";
    options.watch = true;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(tb->StartUp(options), -1);
    EXPECT_EQ(tb->run.options().timeLimit, kWatchTimeLimit);
    rec.SetFrameLimit(3);
    const auto start = std::chrono::steady_clock::now();
    tb->RunFrameLoop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("at forever.pat:2:18: the run took longer than its time bound of 0.25 s"),
              std::string::npos)
        << err;
    EXPECT_TRUE(tb->livePattern.stopped());
    std::string banner;
    for (const std::string& line : tb->livePattern.banner()) banner += line + "\n";
    EXPECT_NE(banner.find("time bound of 0.25 s"), std::string::npos) << banner;
    EXPECT_EQ(rec.framesRun(), 3) << "the test bed runs on";
    EXPECT_EQ(tb->run.world().bullets(), nullptr) << "the pool's storage was given back";
    // Generous: the bound and what the frames around it take on a busy
    // machine, far below the budget's seconds.
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(tb->ShutDown(), 0);

    TestbedOptions plain;
    plain.file = "forever.pat";
    std::unique_ptr<Testbed> other = Make();
    rec.Reset();
    AddImages();
    ::testing::internal::CaptureStderr();
    plain.budget = 200000;  // the budget alone stops it
    ASSERT_EQ(other->StartUp(plain), -1);
    EXPECT_EQ(other->run.options().timeLimit, 0);
    rec.SetFrameLimit(2);
    other->RunFrameLoop();
    const std::string plainErr = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(plainErr.find("would exceed 200000 instructions"), std::string::npos) << plainErr;
    EXPECT_EQ(other->ShutDown(), 3);
}

// --rank reaches both kinds of source the test bed compiles: a ".pat"'s
// `rank` and an ".xml"'s $rank, each firing one bullet at that speed; 0.5
// without it.
TEST_F(StartUpTest, TheRankReachesAPatternAndABulletMLFile) {
    WriteRunDir();
    const std::string pat = "update { if frame == 0 { fire(400.0, 300.0, rank, 90.0) } }\n";
    const std::string xml =
        "<bulletml><action label=\"top\"><fire><direction>180</direction><speed>$rank</speed>"
        "<bullet/></fire></action></bulletml>\n";
    WriteFile(dir / "rank.pat", pat.data(), pat.size());
    WriteFile(dir / "rank.xml", xml.data(), xml.size());
    for (const char* file : {"rank.pat", "rank.xml"})
        for (const std::optional<double> rank :
             {std::optional<double>(), std::optional<double>(0.75)}) {
            SCOPED_TRACE(std::string(file) + (rank ? " --rank 0.75" : ""));
            rec.Reset();
            AddImages();
            std::unique_ptr<Testbed> tb = Make();
            TestbedOptions options;
            options.file = file;
            if (rank) options.bulletml.rank = *rank;
            ::testing::internal::CaptureStderr();
            ASSERT_EQ(tb->StartUp(options), -1);
            rec.SetFrameLimit(2);
            tb->RunFrameLoop();
            const std::string err = ::testing::internal::GetCapturedStderr();
            ASSERT_EQ(tb->run.LiveBullets(), 1) << err;
            EXPECT_EQ(tb->run.world().bullet(1).speed, rank.value_or(0.5));
            EXPECT_EQ(tb->ShutDown(), 0);
        }
}

// The images on disk are decoded side by side and made into textures with
// the texels the decoder gives (what Texture_Load would hold); one that does
// not decode goes through Texture_Load, which logs why.
TEST_F(StartUpTest, TexturesHoldTheDecodedImagesAndABrokenOneIsLoadedAsBefore) {
    fs::create_directories(dir / "assets" / "sky");
    fs::copy_file(FREEMONO_TTF, dir / "assets" / "FreeMono.ttf");
    for (const char* image : kImages)
        fs::copy_file(fs::path(RUN_DIR) / (image + 2), dir / "assets" / (image + 2));
    // The logo broken: a PNG's signature and nothing after it.
    std::ofstream(dir / "assets" / "fucker.png", std::ios::binary | std::ios::trunc)
        << "\x89PNG\r\n\x1a\n";
    // The fence is 2048 texels wide, beyond what every GL takes: that one is
    // Texture_Load's too, and the recording engine has it.
    rec.AddLoadableFile("assets/fence.png", 2048, 64);
    std::unique_ptr<Testbed> owner = Make();
    Testbed& tb = *owner;
    TestbedOptions options;
    options.assetsDir = "assets";
    ASSERT_EQ(tb.StartUp(options), -1);
    const HTEXTURE loaded[] = {tb.sheetTexture,   tb.logoTexture,    tb.fenceTexture,
                               tb.skyTextures[0], tb.skyTextures[1], tb.skyTextures[2],
                               tb.skyTextures[3], tb.skyTextures[4], tb.skyTextures[5]};
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(kImages[i]);
        if (i == 1) {
            // Texture_Load's turn: the recording engine knows no such file.
            EXPECT_EQ(loaded[i], 0u);
            continue;
        }
        if (i > 0) {
            EXPECT_GT(loaded[i], loaded[i - 1]);
        }
        const RecordingEngine::Texture* t = rec.texture(loaded[i]);
        ASSERT_NE(t, nullptr);
        if (i == 2) {
            EXPECT_EQ(t->file, "assets/fence.png");
            continue;
        }
        EXPECT_EQ(t->file, "");  // made, not loaded
        PngPixels png;
        std::string why;
        ASSERT_TRUE(
            DecodePngFile((dir / "assets" / (kImages[i] + 2)).c_str(), kMaxImageSide, png, why))
            << why;
        EXPECT_EQ(t->width, png.width);
        EXPECT_EQ(t->height, png.height);
        EXPECT_FALSE(t->locked);
        EXPECT_TRUE(t->texels == png.texels);
    }
    // Texture_Load was asked for it, and said it could not.
    const std::vector<std::string>& log = rec.logLines;
    EXPECT_NE(std::find(log.begin(), log.end(), "Engine: Can't load texture assets/fucker.png"),
              log.end());
}

}  // namespace
