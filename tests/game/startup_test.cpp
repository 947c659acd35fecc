// startup_test.cpp: the start-up stages, the frame's fixed parts and the
// shut-down, run for real against the recording engine in a scratch run
// directory with the real font and a small script.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "world/bullet_world.h"
#include "game/camera.h"
#include "game/testbed.h"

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
    void WriteRunDir() {
        fs::copy_file(FREEMONO_TTF, dir / "FreeMono.ttf");
        std::vector<unsigned char> script = SpawningScript();
        std::ofstream(dir / "test.lsb", std::ios::binary)
            .write(reinterpret_cast<const char*>(script.data()), script.size());
        for (const char* image : kImages) rec.AddLoadableFile(image, 64, 32);
    }
    RecordingEngine& rec = RecordingEngine::Instance();
    fs::path dir, oldDir;
};

TEST_F(StartUpTest, StagesFramesAndShutDown) {
    WriteRunDir();
    ASSERT_EQ(StartUp(), -1);

    EXPECT_STREQ(rec.System_GetState(HGE_TITLE), "Vantorra Framework TestBed");
    EXPECT_EQ(rec.System_GetState(HGE_SCREENWIDTH), 800);
    EXPECT_EQ(rec.System_GetState(HGE_SCREENHEIGHT), 600);
    EXPECT_EQ(rec.System_GetState(HGE_SCREENBPP), 32);
    EXPECT_EQ(rec.System_GetState(HGE_FPS), HGEFPS_VSYNC);
    EXPECT_TRUE(rec.System_GetState(HGE_WINDOWED));
    EXPECT_TRUE(rec.System_GetState(HGE_DONTSUSPEND));
    EXPECT_EQ(rec.System_GetState(HGE_FRAMEFUNC), &FrameFunc);

    // The nine textures, loaded in table order into their globals.
    const HTEXTURE loaded[] = {sheetTexture,   logoTexture,    fenceTexture,
                               skyTextures[0], skyTextures[1], skyTextures[2],
                               skyTextures[3], skyTextures[4], skyTextures[5]};
    for (int i = 0; i < 9; i++) {
        ASSERT_NE(rec.texture(loaded[i]), nullptr) << kImages[i];
        EXPECT_EQ(rec.texture(loaded[i])->file, kImages[i]);
        if (i > 0) {
            EXPECT_GT(loaded[i], loaded[i - 1]);
        }
    }

    const RecordingEngine::Target* target = rec.target(renderTarget);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width, 1024);
    EXPECT_EQ(target->height, 768);
    EXPECT_FALSE(target->zbuffer);

    EXPECT_EQ(bulletWorld.bulletPoolTop, 0) << "bullets made by init must not survive start-up";
    EXPECT_EQ(bulletWorld.playerPos.x, 400);
    EXPECT_EQ(bulletWorld.playerPos.y, 400);
    EXPECT_DOUBLE_EQ(playerAngle, 1.5707963267948966);
    EXPECT_TRUE(firstFrame);
    EXPECT_EQ(cameraState, CameraState::Close);

    // Three frames: S goes down in frame 1 and is held in frame 2.
    rec.calls.clear();
    rec.SetFrameLimit(3);
    rec.beforeFrame = [this](int frame) { rec.SetKey(HGEK_S, frame >= 1); };
    RunFrameLoop();
    EXPECT_EQ(rec.framesRun(), 3);

    std::vector<RecordingEngine::Call> clears = rec.CallsOf(Op::Clear);
    ASSERT_EQ(clears.size(), 1u) << "only the first frame clears the window";
    EXPECT_EQ(clears[0].color, 0xCC000000u);
    EXPECT_EQ(rec.CallsOf(Op::Snapshot).size(), 1u) << "one press, one screenshot";
    EXPECT_FALSE(firstFrame);

    // Every frame: the 3D pass on the target, then the 2D pass on the window.
    std::vector<Op> scenes;
    for (const auto& c : rec.calls)
        if (c.op == Op::BeginScene || c.op == Op::BeginScene3D || c.op == Op::EndScene)
            scenes.push_back(c.op);
    const std::vector<Op> frame = {Op::BeginScene3D, Op::EndScene, Op::BeginScene, Op::EndScene};
    ASSERT_EQ(scenes.size(), 3 * frame.size());
    for (size_t i = 0; i < scenes.size(); i++) EXPECT_EQ(scenes[i], frame[i % 4]) << i;
    for (const auto& c : rec.CallsOf(Op::BeginScene3D)) {
        EXPECT_EQ(c.target, renderTarget);
        EXPECT_EQ(c.fov, 60);
    }
    for (const auto& c : rec.CallsOf(Op::BeginScene)) EXPECT_EQ(c.target, 0u);
    // The clear comes first in the first 2D scene.
    size_t firstBegin2D = 0;
    while (rec.calls[firstBegin2D].op != Op::BeginScene) firstBegin2D++;
    EXPECT_EQ(rec.calls[firstBegin2D + 1].op, Op::Clear);

    EXPECT_EQ(bulletWorld.bulletPoolTop, 3) << "update ran once a frame";

    EXPECT_EQ(ShutDown(), 0);
    EXPECT_TRUE(rec.shutDown());
    EXPECT_EQ(rec.liveTargetCount(), 0) << "the render target is freed at shut-down";
}

TEST_F(StartUpTest, MissingFontEndsWithStatusOneBeforeTheScript) {
    EXPECT_EXIT(
        {
            for (const char* image : kImages) rec.AddLoadableFile(image, 64, 32);
            int status = StartUp();
            // Nothing after the font stage ran: no target, no frame loop.
            if (rec.liveTargetCount() != 0 || rec.framesRun() != 0) _exit(100);
            _exit(status);
        },
        ::testing::ExitedWithCode(1), "FreeMono.ttf");
}

TEST_F(StartUpTest, NoWindowIsAFailingExit) {
    WriteRunDir();
    EXPECT_EXIT(
        {
            rec.SetInitiateResult(false);
            if (StartUp() != -1) _exit(100);
            RunFrameLoop();
            int status = ShutDown();
            if (rec.liveTextureCount() != 0 || rec.framesRun() != 0) _exit(101);
            _exit(status);
        },
        ::testing::ExitedWithCode(2), "cannot open the window");
}

TEST_F(StartUpTest, OptionsNameThePatternTheAssetsAndTheSeed) {
    // The font and images in assets/, the script in p/: nothing in the
    // working directory.
    fs::create_directories(dir / "assets");
    fs::create_directories(dir / "p");
    fs::copy_file(FREEMONO_TTF, dir / "assets" / "FreeMono.ttf");
    const std::vector<unsigned char> script = SpawningScript();
    std::ofstream(dir / "p" / "s.lsb", std::ios::binary)
        .write(reinterpret_cast<const char*>(script.data()), script.size());
    EXPECT_EXIT(
        {
            for (const char* image : kImages)
                rec.AddLoadableFile(std::string("assets/") + (image + 2), 64, 32);
            scriptMachine.Reset();  // as a new process has it, whatever ran before
            bulletWorld.Reset();
            TestbedOptions options;
            options.assetsDir = "assets";
            options.file = "p/s.lsb";
            options.seed = 5;
            if (StartUp(options) != -1) _exit(100);
            if (!sheetTexture || rec.texture(sheetTexture)->file != "assets/SpriteSheet.png")
                _exit(101);
            if (!skyTextures[5] || rec.texture(skyTextures[5])->file != "assets/sky/Universe_b.png")
                _exit(102);
            if (scriptMachine.program.functionCount != 2) _exit(103);
            if (scriptMachine.random.state != 5) _exit(104);  // init's draws come before the seed
            rec.SetFrameLimit(3);
            RunFrameLoop();
            if (bulletWorld.bulletPoolTop != 3) _exit(105);  // update ran once a frame
            _exit(ShutDown());
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
