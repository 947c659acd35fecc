// live_units_test.cpp: the live loop's parts without a window: the command
// line, the file watch with its debounce (each way an editor saves is one
// report), and the capture's GIF and PNG files read back.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "game/capture.h"
#include "game/file_watch.h"
#include "game/options.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::optional<TestbedOptions> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    std::vector<char*> argv{const_cast<char*>("testbed")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string ignored;
    return ParseTestbedOptions(static_cast<int>(argv.size()) - 1, argv.data(),
                               error ? *error : ignored);
}

TEST(TestbedOptions, NoArgumentsIsThePlainStartUp) {
    const std::optional<TestbedOptions> o = Parse({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->file, "test.lsb");
    EXPECT_EQ(o->assetsDir, "");
    EXPECT_FALSE(o->seed);
    EXPECT_FALSE(o->watch);
    EXPECT_EQ(o->captureFrames, 0);
    EXPECT_TRUE(o->trails);
    EXPECT_EQ(AssetPath(*o, "sky/Universe_u.png"), "./sky/Universe_u.png");
}

TEST(TestbedOptions, EveryOptionInAnyOrder) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seed", "42", "--watch", "--assets", "/a/run/", "--capture",
                                   "9", "o.gif", "--no-trails", "p/x.pat"},
          std::vector<std::string>{"p/x.pat", "--no-trails", "--capture", "9", "o.gif",
                                   "--assets=/a/run", "--watch", "--seed=42"}}) {
        const std::optional<TestbedOptions> o = Parse(args);
        ASSERT_TRUE(o) << args[0];
        EXPECT_EQ(o->file, "p/x.pat");
        EXPECT_EQ(o->assetsDir, "/a/run");
        EXPECT_EQ(o->seed, 42u);
        EXPECT_TRUE(o->watch);
        EXPECT_EQ(o->captureFrames, 9);
        EXPECT_EQ(o->captureOut, "o.gif");
        EXPECT_FALSE(o->trails);
        EXPECT_EQ(AssetPath(*o, "fence.png"), "/a/run/fence.png");
    }
}

TEST(TestbedOptions, BadCommandLinesSayWhy) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--seed", "-1"}, "--seed takes a number"},
        {{"--seed", "4294967296"}, "--seed takes a number"},
        {{"--seed"}, "missing value"},
        {{"--capture", "0", "o.gif"}, "--capture takes a frame count"},
        {{"--capture", "3"}, "OUT is missing"},
        {{"--frobnicate"}, "unknown option"},
        {{"--no-trails=yes"}, "unknown option"},
        {{"a.lsb", "b.lsb"}, "more than one FILE"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
    }
}

TEST(TestbedOptions, ThreadsAndCulling) {
    const std::optional<TestbedOptions> plain = Parse({});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->threads, 0);  // the machine's cores, at most 8
    EXPECT_TRUE(plain->cull);
    const std::optional<TestbedOptions> o = Parse({"--threads", "4", "--no-cull", "x.pat"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->threads, 4);
    EXPECT_FALSE(o->cull);
    EXPECT_EQ(o->file, "x.pat");
    ASSERT_TRUE(Parse({"--threads=64"}));
    for (const char* bad : {"0", "65", "-1", "4x", ""}) {
        std::string error;
        EXPECT_FALSE(Parse({"--threads", bad}, &error)) << bad;
        EXPECT_EQ(error, std::string("--threads takes a thread count 1..64, not \"") + bad + "\"");
    }
    std::string error;
    EXPECT_FALSE(Parse({"--no-cull=1"}, &error));
    EXPECT_NE(error.find("unknown option"), std::string::npos) << error;
}

class FileWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("file-watch-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        file_ = dir_ / "p.lsb";
        std::ofstream(file_) << "one";
        std::string error;
        ASSERT_TRUE(watch_.Start(file_.string(), 100ms, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Polls for `span`; how many saves were reported.
    int Reports(std::chrono::milliseconds span) {
        int n = 0;
        const auto end = FileWatch::Clock::now() + span;
        while (FileWatch::Clock::now() < end) {
            n += watch_.Poll();
            std::this_thread::sleep_for(5ms);
        }
        return n;
    }

    fs::path dir_, file_;
    FileWatch watch_;
};

TEST_F(FileWatchTest, EachWayOfSavingIsOneReport) {
    EXPECT_EQ(Reports(200ms), 0) << "nothing was saved";
    {
        // In place: truncated, then written in pieces.
        std::ofstream out(file_, std::ios::trunc);
        for (int i = 0; i < 5; i++) {
            out << "piece " << i << "\n" << std::flush;
            std::this_thread::sleep_for(20ms);
            EXPECT_FALSE(watch_.Poll()) << "reported before the save was quiet";
        }
    }
    EXPECT_EQ(Reports(400ms), 1);
    // A temporary file renamed over it.
    std::ofstream(dir_ / "p.lsb.tmp") << "two";
    fs::rename(dir_ / "p.lsb.tmp", file_);
    EXPECT_EQ(Reports(400ms), 1);
    // Deleted and written anew.
    fs::remove(file_);
    std::ofstream(file_) << "three";
    EXPECT_EQ(Reports(400ms), 1);
    // Other files in the folder are not it.
    std::ofstream(dir_ / "other.lsb") << "x";
    EXPECT_EQ(Reports(300ms), 0);
}

TEST_F(FileWatchTest, AFolderThatCannotBeWatchedIsSaid) {
    FileWatch other;
    std::string error;
    EXPECT_FALSE(other.Start((dir_ / "missing" / "p.lsb").string(), 100ms, error));
    EXPECT_NE(error.find("cannot watch"), std::string::npos) << error;
}

// A w x h frame: a colour ramp that shifts with `n`.
std::vector<uint32_t> Frame(int w, int h, int n) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[size_t(y) * w + x] = 0xFF000000u | uint32_t((x + n * 8) & 255) << 16 |
                                        uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
    return pixels;
}

TEST(FrameCapture, GifHoldsEveryFrameWithItsDelay) {
    const fs::path out =
        fs::temp_directory_path() / ("capture-" + std::to_string(getpid()) + ".gif");
    FrameCapture capture;
    std::string error;
    std::ofstream(out) << "an older file";
    ASSERT_TRUE(capture.Open(out.string(), 64, 48, error)) << error;
    // 60 frames a second: the delays (in 1/100 s) add up to the time shown.
    for (int n = 0; n < 6; n++)
        ASSERT_TRUE(capture.AddFrame(Frame(64, 48, n).data(), 1.0 / 60, error));
    EXPECT_EQ(fs::file_size(out), 13u) << "the file is replaced only when the animation is whole";
    ASSERT_TRUE(capture.Close(error)) << error;

    int code = 0;
    GifFileType* gif = DGifOpenFileName(out.c_str(), &code);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 64);
    EXPECT_EQ(gif->SHeight, 48);
    ASSERT_EQ(gif->ImageCount, 6);
    int delays = 0;
    for (int i = 0; i < gif->ImageCount; i++) {
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_GE(control.DelayTime, 2);
        delays += control.DelayTime;
        // The quantised frame is close to what was given.
        const SavedImage& image = gif->SavedImages[i];
        const std::vector<uint32_t> given = Frame(64, 48, i);
        long far = 0;
        for (int p = 0; p < 64 * 48; p++) {
            const GifColorType c = image.ImageDesc.ColorMap->Colors[image.RasterBits[p]];
            far += std::abs(c.Red - int(given[p] >> 16 & 255)) > 40;
        }
        EXPECT_LT(far, 64 * 48 / 20) << "frame " << i;
    }
    EXPECT_EQ(delays, 12) << "6 frames of 1/60 s, kept at 2/100 s each";
    DGifCloseFile(gif, &code);
    fs::remove(out);
}

TEST(FrameCapture, AFolderGetsNumberedPngs) {
    const fs::path dir = fs::temp_directory_path() / ("capture-" + std::to_string(getpid()));
    FrameCapture capture;
    std::string error;
    ASSERT_TRUE(capture.Open(dir.string(), 16, 8, error)) << error;
    for (int n = 0; n < 2; n++) ASSERT_TRUE(capture.AddFrame(Frame(16, 8, n).data(), 0.02, error));
    EXPECT_TRUE(capture.Close(error));
    EXPECT_TRUE(fs::exists(dir / "frame0000.png"));
    EXPECT_TRUE(fs::exists(dir / "frame0001.png"));
    EXPECT_FALSE(fs::exists(dir / "frame0002.png"));
    std::ifstream png(dir / "frame0001.png", std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    fs::remove_all(dir);

    const fs::path file = fs::temp_directory_path() / ("capture-file-" + std::to_string(getpid()));
    std::ofstream(file) << "x";
    FrameCapture onFile;
    EXPECT_FALSE(onFile.Open(file.string(), 16, 8, error));
    fs::remove(file);
}

// The extension in any case names a GIF ("--capture 5 UP.GIF"), not a
// folder of PNGs with that name.
TEST(FrameCapture, AGifNameInAnyCaseIsAGif) {
    for (const char* extension : {".GIF", ".Gif", ".gIf"}) {
        const fs::path out =
            fs::temp_directory_path() / ("capture-case-" + std::to_string(getpid()) + extension);
        FrameCapture capture;
        std::string error;
        ASSERT_TRUE(capture.Open(out.string(), 16, 8, error)) << error;
        for (int n = 0; n < 2; n++)
            ASSERT_TRUE(capture.AddFrame(Frame(16, 8, n).data(), 0.02, error)) << error;
        ASSERT_TRUE(capture.Close(error)) << error;
        EXPECT_TRUE(fs::is_regular_file(out)) << extension;
        std::ifstream gif(out, std::ios::binary);
        char magic[6] = {};
        gif.read(magic, 6);
        EXPECT_EQ(std::string(magic, 6), "GIF89a") << extension;
        fs::remove_all(out);
    }
}

TEST(FrameCapture, AGifThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    const fs::path out = fs::temp_directory_path() / ("no-such-folder-" + std::to_string(getpid())) /
                         "capture.gif";
    FrameCapture capture;
    std::string error;
    ASSERT_TRUE(capture.Open(out.string(), 16, 8, error)) << error;
    ASSERT_TRUE(capture.AddFrame(Frame(16, 8, 0).data(), 0.02, error)) << error;
    EXPECT_FALSE(capture.Close(error));
    EXPECT_EQ(error, "cannot write " + out.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(out.parent_path()));
}

}  // namespace
