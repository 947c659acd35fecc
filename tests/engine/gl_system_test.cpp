// gl_system_test.cpp: the real engine's system side under a display: the
// window, hgeCreate and references, the frame loop (frames, closing, keys
// through the SDL event queue, pacing, the delta rule), the log,
// screenshots, and a failing System_Initiate.
#include <SDL2/SDL.h>

#include <functional>
#include <thread>

#include "tests/engine/gl_fixture.h"
#include "tests/support/scratch_mount.h"

namespace {

// The frame function is a plain function; it runs the test's body.
std::function<bool(int)> g_body;
int g_frame = 0;
bool FrameBody() { return g_body(g_frame++); }

class GlSystem : public GLTest {
protected:
    // Runs the frame loop with `body(frame)` as the frame function; returns
    // the number of frames run.
    int Run(std::function<bool(int)> body) {
        g_body = std::move(body);
        g_frame = 0;
        hge->System_SetState(HGE_FRAMEFUNC, FrameBody);
        EXPECT_TRUE(hge->System_Start()) << hge->System_GetErrorMessage();
        return g_frame;
    }
    void ClearWindow(DWORD color) {
        ASSERT_TRUE(hge->Gfx_BeginScene());
        hge->Gfx_Clear(color);
        hge->Gfx_EndScene();
    }
};

TEST_F(GlSystem, TheWindowHasItsSizeAndTitle) {
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    ASSERT_NE(w, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "engine test");
    hge->System_SetState(HGE_TITLE, "Vantorra Framework TestBed");
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Vantorra Framework TestBed");
    EXPECT_STREQ(hge->System_GetState(HGE_TITLE), "Vantorra Framework TestBed");
    EXPECT_EQ(hge->System_GetState(HGE_SCREENWIDTH), 800);
    hge->System_SetState(HGE_SCREENWIDTH, 1024);  // fixed once the window exists
    EXPECT_EQ(hge->System_GetState(HGE_SCREENWIDTH), 800);
}

TEST_F(GlSystem, OneEngineObjectWithReferences) {
    EXPECT_EQ(hgeCreate(0x180), nullptr);
    EXPECT_EQ(hgeCreate(0x182), nullptr);
    HGE* again = hgeCreate(HGE_VERSION);
    EXPECT_EQ(again, hge);
    again->Release();
    EXPECT_GT(hgeGL_SetupCount(), 0);  // still up: the fixture holds a reference
}

TEST(GlEngineLifetime, TheLastReleaseShutsTheEngineDown) {
    HGE* hge = hgeCreate(HGE_VERSION);
    hge->System_SetState(HGE_LOGFILE, "");
    ASSERT_TRUE(hge->System_Initiate()) << hge->System_GetErrorMessage();
    EXPECT_GT(hgeGL_SetupCount(), 0);
    hge->Release();
    EXPECT_EQ(hgeGL_SetupCount(), 0);  // no engine any more
    HGE* fresh = hgeCreate(HGE_VERSION);
    fresh->System_SetState(HGE_LOGFILE, "");
    fresh->System_SetState(HGE_FRAMEFUNC, [] { return true; });
    EXPECT_FALSE(fresh->System_Start());
    EXPECT_STREQ(fresh->System_GetErrorMessage(), "System_Start: System_Initiate wasn't called");
    fresh->Release();
}

TEST_F(GlSystem, StartRunsTheFrameFunctionUntilItReturnsTrue) {
    EXPECT_EQ(Run([](int frame) { return frame == 4; }), 5);
    hge->System_SetState(HGE_FRAMEFUNC, nullptr);
    EXPECT_FALSE(hge->System_Start());
    EXPECT_STREQ(hge->System_GetErrorMessage(), "System_Start: No frame function defined");
}

TEST_F(GlSystem, ClosingTheWindowEndsTheLoop) {
    EXPECT_EQ(Run([](int frame) {
                  if (frame == 2) { EXPECT_TRUE(hgeGL_InjectQuit()); }
                  return frame > 10;
              }),
              3);
}

TEST_F(GlSystem, KeysArriveThroughTheEventQueueAndQuickTapsAreKept) {
    struct Seen {
        int s, left;
        bool sHeld;
    };
    std::vector<Seen> seen;
    Run([&](int frame) {
        seen.push_back({hge->Input_GetKeyStateEx(HGEK_S), hge->Input_GetKeyStateEx(HGEK_LEFT),
                        hge->Input_GetKeyState(HGEK_S)});
        if (frame == 0) {
            EXPECT_TRUE(hgeGL_InjectKey(HGEK_S, true));  // a tap within one gap
            EXPECT_TRUE(hgeGL_InjectKey(HGEK_S, false));
            EXPECT_TRUE(hgeGL_InjectKey(HGEK_LEFT, true));
        }
        if (frame == 2) { EXPECT_TRUE(hgeGL_InjectKey(HGEK_LEFT, false)); }
        return frame == 4;
    });
    ASSERT_EQ(seen.size(), 5u);
    const Seen want[5] = {{HGEKST_NONE, HGEKST_NONE, false},
                          {HGEKST_HIT, HGEKST_HIT, true},
                          {HGEKST_RELEASE, HGEKST_KEEP, false},
                          {HGEKST_NONE, HGEKST_RELEASE, false},
                          {HGEKST_NONE, HGEKST_NONE, false}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(seen[i].s, want[i].s) << "frame " << i;
        EXPECT_EQ(seen[i].left, want[i].left) << "frame " << i;
        EXPECT_EQ(seen[i].sHeld, want[i].sHeld) << "frame " << i;
    }
    EXPECT_FALSE(hgeGL_InjectKey(0xFF, true));  // no SDL key for it
}

TEST_F(GlSystem, AFixedRateIsKeptAndTheTimerFollowsIt) {
    hge->System_SetState(HGE_FPS, 50);
    std::vector<float> deltas, times;
    Run([&](int frame) {
        deltas.push_back(hge->Timer_GetDelta());
        times.push_back(hge->Timer_GetTime());
        return frame == 60;  // 1.2 s
    });
    double sum = 0;
    for (size_t i = 1; i < deltas.size(); i++) sum += deltas[i];
    EXPECT_GE(sum / (deltas.size() - 1), 0.0195);
    EXPECT_NEAR(times.back() - times.front(), sum, 0.005);
    EXPECT_GT(hge->Timer_GetAvgFPS(), 0);
    EXPECT_LE(hge->Timer_GetAvgFPS(), 52);  // the first frame counts with no time
    EXPECT_TRUE(hgeGL_SoftwarePacing());
}

TEST_F(GlSystem, VsyncGivesOneFramePerRefreshAndClampsLongFrames) {
    hge->System_SetState(HGE_FPS, HGEFPS_VSYNC);
    std::vector<float> deltas;
    Run([&](int frame) {
        deltas.push_back(hge->Timer_GetDelta());
        if (frame == 40) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return frame == 41;
    });
    EXPECT_FLOAT_EQ(deltas[41], 0.01f);  // the 0.3 s frame
    double sum = 0;
    for (int i = 26; i < 40; i++) sum += deltas[i];  // after the driver was probed
    // Under a driver that ignores the swap interval the engine paces to the
    // refresh (60 Hz when unknown); a driver that blocks paces by itself.
    double floor = hgeGL_SoftwarePacing() ? 0.85 / 60 : 1.0 / 500;
    EXPECT_GE(sum / 14, floor);
    if (hgeGL_SoftwarePacing()) {
        EXPECT_NE(ReadFile("hge.log").find("frames paced to"), std::string::npos);
    }
}

uint32_t Get32(const std::string& b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// The top-left pixel of a 24-bit bottom-up BMP as 0xRRGGBB.
uint32_t TopLeft(const std::string& bmp) {
    size_t at = 54 + static_cast<size_t>(599) * 2400;
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + i])); };
    return u(2) << 16 | u(1) << 8 | u(0);
}

TEST_F(GlSystem, SnapshotsSaveTheFrameJustEndedAsNumbered24BitBMPs) {
    const DWORD colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    Run([&](int frame) {
        ClearWindow(colours[frame]);
        if (frame == 0) {
            hgeGL_InjectKey(HGEK_S, true);
            hgeGL_InjectKey(HGEK_S, false);
        }
        if (hge->Input_GetKeyStateEx(HGEK_S) == HGEKST_HIT) { EXPECT_TRUE(hge->System_Snapshot()); }
        if (frame == 2) { EXPECT_TRUE(hge->System_Snapshot()); }
        return frame == 2;
    });
    std::string a = ReadFile("shot000.bmp"), b = ReadFile("shot001.bmp");
    ASSERT_EQ(a.size(), 54u + 2400u * 600u);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(a.substr(0, 2), "BM");
    EXPECT_EQ(Get32(a, 18), 800u);
    EXPECT_EQ(Get32(a, 22), 600u);
    EXPECT_EQ(Get32(a, 28) & 0xFFFF, 24u);
    EXPECT_EQ(TopLeft(a), 0x00FF00u);  // frame 1, the frame the key was seen in
    EXPECT_EQ(TopLeft(b), 0x0000FFu);

    // shot000 deleted: the count (1) names shot001, which exists: take shot002.
    std::filesystem::remove("shot000.bmp");
    EXPECT_TRUE(hge->System_Snapshot());
    EXPECT_TRUE(std::filesystem::exists("shot002.bmp"));
    EXPECT_TRUE(hge->System_Snapshot("named.bmp"));
    EXPECT_EQ(ReadFile("named.bmp").size(), a.size());
    EXPECT_FALSE(hge->System_Snapshot("no/such/dir/x.bmp"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hge->System_Snapshot("no/such/dir/x.bmp"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System_Snapshot: Can't write no/such/dir/x.bmp: No such file or directory\n");
    EXPECT_NE(ReadFile("hge.log").find("System_Snapshot: Can't write no/such/dir/x.bmp"),
              std::string::npos);
}

// Screenshots into a 600 KiB tmpfs (a shot is 1 440 054 bytes): each fails,
// says so on standard error and in the log, and leaves no file at all.
TEST_F(GlSystem, ScreenshotsOnAFullDiskLeaveNoFileAndSaySo) {
    ScratchMount disk;
    if (!disk.MountFull(600)) GTEST_SKIP() << disk.why();
    std::filesystem::current_path(disk.path());
    testing::internal::CaptureStderr();
    const bool first = hge->System_Snapshot();
    const bool second = hge->System_Snapshot();
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(".")) left.push_back(e.path().filename());
    std::filesystem::current_path(dir_);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    const std::string why = "System_Snapshot: Can't write shot000.bmp: No space left on device";
    EXPECT_EQ(err, why + "\n" + why + "\n");
    EXPECT_EQ(std::string(hge->System_GetErrorMessage()), why);
    EXPECT_TRUE(left.empty()) << left.size() << " files, the first " << left[0];
    EXPECT_NE(ReadFile("hge.log").find(why + "\n" + why + "\n"), std::string::npos);
}

// A working folder that cannot be written: the log that cannot be created
// is said once on standard error, and so is every failed screenshot.
TEST_F(GlSystem, AnUnwritableFolderIsSaidOnStandardError) {
    ScratchMount folder;
    if (!folder.MakeReadOnly()) GTEST_SKIP() << folder.why();
    std::filesystem::current_path(folder.path());
    const std::string reason = geteuid() == 0 ? "Read-only file system" : "Permission denied";
    testing::internal::CaptureStderr();
    hge->System_SetState(HGE_LOGFILE, "hge.log");
    hge->System_Log("Test: one");
    hge->System_Log("Test: two");
    const bool shot = hge->System_Snapshot();
    const std::string err = testing::internal::GetCapturedStderr();
    const bool empty = std::filesystem::is_empty(".");
    std::filesystem::current_path(dir_);
    EXPECT_FALSE(shot);
    EXPECT_EQ(err, "System_Log: Can't create the log file hge.log: " + reason +
                       "\nSystem_Snapshot: Can't write shot000.bmp: " + reason + "\n");
    EXPECT_TRUE(empty);
    // A log name that works again is used again.
    hge->System_SetState(HGE_LOGFILE, "hge.log");
    hge->System_Log("Test: back");
    EXPECT_EQ(ReadFile("hge.log"), "Test: back\n");
}

TEST_F(GlSystem, TheLogHasOneLinePerMessage) {
    hge->System_Log("Test: %s %d", "five", 5);
    hge->System_Log("Test: ends with a newline\n");
    std::string log = ReadFile("hge.log");
    EXPECT_EQ(log.rfind("System_Initiate: 800x600 window", 0), 0u) << log;
    EXPECT_NE(log.find("\nTest: five 5\nTest: ends with a newline\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n\n"), std::string::npos);
    EXPECT_EQ(log.back(), '\n');
    hge->System_SetState(HGE_LOGFILE, "other.log");
    EXPECT_STREQ(hge->System_GetState(HGE_LOGFILE), "other.log");
    hge->System_Log("Test: elsewhere");
    EXPECT_EQ(ReadFile("other.log"), "Test: elsewhere\n");
    EXPECT_EQ(ReadFile("hge.log"), log);
}

// System_Initiate without a display says why on stderr and in the log.
class GlInitiateFailure : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            const char* v = getenv(name);
            saved_.emplace_back(name, v ? v : "");
            had_.push_back(v != nullptr);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); i++) {
            if (had_[i])
                setenv(saved_[i].first.c_str(), saved_[i].second.c_str(), 1);
            else
                unsetenv(saved_[i].first.c_str());
        }
        TempDirTest::TearDown();
    }
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<bool> had_;
};

TEST_F(GlInitiateFailure, ReturnsFalseAndSaysWhy) {
    HGE* hge = hgeCreate(HGE_VERSION);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hge->System_Initiate());
    std::string err = testing::internal::GetCapturedStderr();
    const std::string why = hge->System_GetErrorMessage();
    EXPECT_EQ(why.rfind("System_Initiate: Can't open the display", 0), 0u) << why;
    EXPECT_EQ(err, why + "\n");
    EXPECT_EQ(ReadFile("hge.log"), why + "\n");
    hge->System_SetState(HGE_FRAMEFUNC, [] { return true; });
    EXPECT_FALSE(hge->System_Start());
    EXPECT_EQ(hge->Target_Create(16, 16, false), 0u);
    EXPECT_FALSE(hge->Gfx_BeginScene());
    hge->Release();
}

}  // namespace
