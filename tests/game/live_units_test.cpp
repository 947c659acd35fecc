// live_units_test.cpp: the live loop's parts without a window: the command
// line, the file watch with its debounce (each way an editor saves is one
// report), and the capture's GIF and PNG files read back.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "capture/capture.h"
#include "game/file_watch.h"
#include "game/options.h"
#include "tests/game/capture_readback.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Builds the argument vector as main() gets it: the program's name first, then the arguments, then
// a null pointer that the count leaves out, hence size() - 1. The pointers reach into `args`, this
// function's own copy, which is gone on return, so the options handed back must own their text. A
// caller that passes no `error` has the message dropped.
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
    EXPECT_EQ(o->captureFrom, 0);
    EXPECT_FALSE(o->overview);
    EXPECT_FALSE(o->field);
    // With no assets folder given, the path is taken from the current one, never from the root.
    EXPECT_EQ(AssetPath(*o, "sky/Universe_u.png"), "./sky/Universe_u.png");
}

// A row without --capture-from expects 0, and one without --view expects both flags false, the
// same as "close". 0 and 100000000 are the two ends of the accepted range. The first row also
// shows that --capture eats two values, so "o.mp4" is not taken for FILE.
TEST(TestbedOptions, TheCapturesStartAndTheView) {
    const struct {
        std::vector<std::string> args;
        int64_t from;
        bool overview, field;
    } cases[] = {
        {{"--capture-from", "600", "--capture", "60", "o.mp4"}, 600, false, false},
        {{"--view", "overview", "--capture-from=0"}, 0, true, false},
        {{"--view=close", "--capture-from", "100000000"}, 100000000, false, false},
        {{"--view", "field", "--capture-from", "5"}, 5, false, true},
        // The last --view counts.
        {{"--view=field", "--view", "close"}, 0, false, false},
        {{"--view=field", "--view", "overview"}, 0, true, false},
    };
    for (const auto& c : cases) {
        const std::optional<TestbedOptions> o = Parse(c.args);
        ASSERT_TRUE(o) << c.args[0];
        EXPECT_EQ(o->captureFrom, c.from) << c.args[0];
        EXPECT_EQ(o->overview, c.overview) << c.args[0];
        EXPECT_EQ(o->field, c.field) << c.args[0];
    }
}

// The same options are given in two orders and two spellings, "--seed 42" and "--seed=42", and
// must parse alike. The folder comes once with a slash at its end and once without; both are kept
// as "/a/run", so AssetPath joins with exactly one slash.
TEST(TestbedOptions, EveryOptionInAnyOrder) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seed", "42", "--watch", "--assets", "/a/run/", "--capture",
                                   "9", "o.gif", "--no-trails", "p/x.pat"},
          std::vector<std::string>{"p/x.pat", "--no-trails", "--capture", "9", "o.gif",
                                   "--assets=/a/run", "--watch", "--seed=42"}}) {
        const std::optional<TestbedOptions> o = Parse(args);
        // A fatal check, since the lines after it read through the optional.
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
    // `says` is only a part of the message. Some rows stop at the option's name and what it takes,
    // others go on to the quoted text that must be echoed back. The large numbers sit one past a
    // limit: 4294967296 is 2^32, 2147483648 is 2^31, and 100000001 is one over the highest start
    // frame.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--seed", "-1"}, "--seed takes a number"},
        {{"--seed", "4294967296"}, "--seed takes a number"},
        // A number is its whole text: no space before or after it.
        {{"--seed", " 5"}, "--seed takes a number 0..4294967295, not \" 5\""},
        {{"--seed", "5 "}, "--seed takes a number 0..4294967295, not \"5 \""},
        {{"--seed"}, "missing value"},
        {{"--capture", "0", "o.gif"}, "--capture takes a frame count"},
        {{"--capture", "3"}, "OUT is missing"},
        {{"--frobnicate"}, "unknown option"},
        {{"--budget", "abc"}, "--budget takes an instruction count"},
        {{"--budget", "0"}, "--budget takes an instruction count"},
        {{"--budget", "2147483648"}, "--budget takes an instruction count"},
        {{"--no-trails=yes"}, "unknown option"},
        {{"a.lsb", "b.lsb"}, "more than one FILE"},
        {{"--capture-from", "-1"}, "--capture-from takes a pattern frame 0..100000000, not \"-1\""},
        {{"--capture-from", "x"}, "--capture-from takes a pattern frame"},
        {{"--capture-from", "100000001"}, "--capture-from takes a pattern frame"},
        {{"--view", "top"}, "--view takes close, overview or field, not \"top\""},
        {{"--view", "Field"}, "--view takes close, overview or field, not \"Field\""},
        {{"--view"}, "missing value"},
        {{"--rank", " 0.5"}, "--rank takes a number 0..1, not \" 0.5\""},
        {{"--emitter", "400, 100"}, "--emitter takes X,Y, not \"400, 100\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
    }
}

// --rank is a ".pat"'s `rank` as much as an ".xml"'s $rank: taken whatever
// the file, 0.5 without it.
TEST(TestbedOptions, TheRankForEveryKindOfFile) {
    const struct {
        std::vector<std::string> args;
        double rank;
    } cases[] = {
        {{"x.pat"}, 0.5},
        {{"--rank", "0.25", "x.pat"}, 0.25},
        {{"--rank=1", "x.xml"}, 1.0},
        {{"--rank", "0", "x.lsb"}, 0.0},
    };
    for (const auto& c : cases) {
        const std::optional<TestbedOptions> o = Parse(c.args);
        ASSERT_TRUE(o) << c.args[0];
        // Compared exactly, which is sound for these ranks: 0, 0.25, 0.5 and 1 have exact binary
        // forms.
        EXPECT_EQ(o->bulletml.rank, c.rank) << c.args[0];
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
    // 1 and 64 are the limits, so 0 and 65 lie just outside. The default of 0 is reached only by
    // leaving the option out. "4x" begins with a number but is not one as a whole, and an empty
    // argument counts as a value given, so it is quoted back as "" and not reported as missing.
    for (const char* bad : {"0", "65", "-1", "4x", ""}) {
        std::string error;
        EXPECT_FALSE(Parse({"--threads", bad}, &error)) << bad;
        EXPECT_EQ(error, std::string("--threads takes a thread count 1..64, not \"") + bad + "\"");
    }
    std::string error;
    // A switch takes no value: with "=1" attached it is not recognised at all, rather than read as
    // on.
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
        // A fatal failure here keeps the test's body from running with a watch that never started.
        ASSERT_TRUE(watch_.Start(file_.string(), 100ms, error)) << error;
    }
    // The folder goes while watch_ is still alive; the member is destroyed only with the fixture,
    // after this.
    void TearDown() override { fs::remove_all(dir_); }

    // Polls for `span`; how many saves were reported.
    int Reports(std::chrono::milliseconds span) {
        int n = 0;
        const auto end = FileWatch::Clock::now() + span;
        while (FileWatch::Clock::now() < end) {
            // Poll's answer is added as a number, so each report counts one and a save reported
            // twice shows up as 2.
            n += watch_.Poll();
            std::this_thread::sleep_for(5ms);
        }
        return n;
    }

    fs::path dir_, file_;
    FileWatch watch_;
};

TEST_F(FileWatchTest, EachWayOfSavingIsOneReport) {
    // Twice the quiet time, long enough for a late report of the file's first writing to show.
    EXPECT_EQ(Reports(200ms), 0) << "nothing was saved";
    {
        // In place: truncated, then written in pieces.
        std::ofstream out(file_, std::ios::trunc);
        // Each flush reaches the file as a separate write, 20 ms after the last, so every piece
        // must start the 100 ms wait anew. The fifth poll comes about 100 ms after the first
        // piece: a wait counted from that first write would be due about then and report half a
        // save.
        for (int i = 0; i < 5; i++) {
            out << "piece " << i << "\n" << std::flush;
            std::this_thread::sleep_for(20ms);
            EXPECT_FALSE(watch_.Poll()) << "reported before the save was quiet";
        }
    }
    // 400 ms leaves room for the quiet time and then for a second, wrong report to appear. The
    // block above has closed the file, and that closing must not add a report of its own.
    EXPECT_EQ(Reports(400ms), 1);
    // A temporary file renamed over it.
    std::ofstream(dir_ / "p.lsb.tmp") << "two";
    // The temporary stream was closed at the end of its statement, so the whole text is in place
    // before the rename. The name now belongs to a different file on disk; a watch bound to the
    // old file instead of the name would miss this save and those after it.
    fs::rename(dir_ / "p.lsb.tmp", file_);
    EXPECT_EQ(Reports(400ms), 1);
    // Deleted and written anew.
    fs::remove(file_);
    // Removal and rewriting follow each other well within 100 ms, so they must merge into one
    // report.
    std::ofstream(file_) << "three";
    EXPECT_EQ(Reports(400ms), 1);
    // Other files in the folder are not it.
    std::ofstream(dir_ / "other.lsb") << "x";
    EXPECT_EQ(Reports(300ms), 0);
}

// Start must fail when the folder holding the file does not exist. It uses a second watch because
// the fixture's own is already running.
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

// Pixels of a played frame farther than `by` in some channel from the
// frame given.
long FarPixels(const std::vector<uint8_t>& rgb, const std::vector<uint32_t>& given, int by) {
    long far = 0;
    for (size_t p = 0; p < given.size(); p++)
        for (int c = 0; c < 3; c++)
            if (std::abs(int(rgb[p * 3 + c]) - int(given[p] >> (16 - 8 * c) & 255)) > by) {
                far++;
                // One channel is enough, so a pixel is counted once at most.
                break;
            }
    return far;
}

// A GIF plays at the pattern's 60 frames a second: every other frame is
// drawn for the time of two, and the delays add up to N/60 s to the
// hundredth (an odd last frame alone may add one: viewers stretch delays
// under 2/100 s), whatever N the capture stops at.
TEST(FrameCapture, AGifLastsItsFramesAtSixtyASecond) {
    const fs::path out =
        fs::temp_directory_path() / ("capture-" + std::to_string(getpid()) + ".gif");
    // Odd and even counts, since an odd one ends on a drawn frame with no partner. For n = 7,
    // frames 0, 2, 4 and 6 are drawn, which is (7 + 1) / 2 = 4 images, and the exact length is
    // 11.67 hundredths.
    for (int n : {1, 2, 3, 5, 6, 7, 12, 31, 120}) {
        FrameCapture capture;
        std::string error;
        std::ofstream(out) << "an older file";
        ASSERT_TRUE(capture.Open(out.string(), 64, 48, error)) << error;
        for (int i = 0; i < n; i++)
            ASSERT_TRUE(capture.AddFrame(Frame(64, 48, i).data(), error)) << error;
        // 13 bytes is the length of "an older file": until Close, the old content must stay under
        // the final name.
        EXPECT_EQ(fs::file_size(out), 13u)
            << "the file is replaced only when the animation is whole";
        EXPECT_EQ(capture.frames(), n);
        ASSERT_TRUE(capture.Close(error)) << error;

        const GifPlayback play = PlayGif(out.string());
        ASSERT_TRUE(play.ok) << play.error;
        EXPECT_EQ(play.width, 64);
        EXPECT_EQ(play.height, 48);
        ASSERT_EQ(play.frames.size(), size_t(n + 1) / 2) << n << " frames";
        for (size_t j = 0; j < play.frames.size(); j++) {
            EXPECT_GE(play.delays[j], 2) << "frame " << j << " of " << n;
            // Frame j shows the frame given at 2j, up to quantisation.
            EXPECT_LT(FarPixels(play.frames[j], Frame(64, 48, int(2 * j)), 40), 64 * 48 / 20)
                << "frame " << j << " of " << n;
        }
        // In hundredths of a second, the unit of GIF delays. The 1e-9 below only absorbs rounding
        // in the floating-point subtraction.
        const double exact = n * 100.0 / 60;
        EXPECT_LE(std::abs(play.TotalDelay() - exact), 1.0 + 1e-9)
            << n << " frames last " << play.TotalDelay() << "/100 s";
        // Short animations cannot meet a relative limit: one frame lasts 1.67 hundredths, but the
        // shortest delay allowed is 2, which is 20% off. At 12 frames the length is 20 and 5% is
        // one whole hundredth.
        if (n >= 12) {
            EXPECT_LE(std::abs(play.TotalDelay() - exact), exact * 0.05) << n;
        }
    }
    fs::remove(out);
}

// Only what changed is sent: a small square moving over a still picture
// gives small frames after the first, and a frame that changes nothing
// lengthens the one before; played back, every frame is what was given.
TEST(FrameCapture, AGifFrameHoldsOnlyWhatChanged) {
    const fs::path out =
        fs::temp_directory_path() / ("capture-diff-" + std::to_string(getpid()) + ".gif");
    const int w = 200, h = 100;
    // The background is always Frame 0, so the white 10 x 10 square is the only thing that can
    // differ between two pictures.
    auto picture = [&](int squareX) {
        std::vector<uint32_t> p = Frame(w, h, 0);
        for (int y = 40; y < 50; y++)
            for (int x = squareX; x < squareX + 10; x++) p[size_t(y) * w + x] = 0xFFFFFFFFu;
        return p;
    };
    // The square moves on frames 0, 2, 4 and stands still from 6 on.
    const int squareAt[10] = {10, 10, 30, 30, 50, 50, 50, 50, 50, 50};
    FrameCapture capture;
    std::string error;
    ASSERT_TRUE(capture.Open(out.string(), w, h, error)) << error;
    for (int x : squareAt) ASSERT_TRUE(capture.AddFrame(picture(x).data(), error)) << error;
    ASSERT_TRUE(capture.Close(error)) << error;

    int code = 0;
    GifFileType* gif = DGifOpenFileName(out.c_str(), &code);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 3) << "frames 6 and 8 change nothing";
    // The first image has nothing to build on, so it must span the full width.
    EXPECT_EQ(gif->SavedImages[0].ImageDesc.Width, w);
    for (int i = 1; i < 3; i++) {
        const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
        // The changed area has to cover the old place, to restore the background, and the new one.
        // Moving from x = 10 to x = 30 touches columns 10 to 39, a box 30 wide and 10 high.
        EXPECT_LE(d.Width * d.Height, 30 * 10) << "frame " << i << " is not just the square";
    }
    DGifCloseFile(gif, &code);
    const GifPlayback play = PlayGif(out.string());
    ASSERT_TRUE(play.ok) << play.error;
    // 10 frames are 16.67 hundredths, rounded to 17.
    EXPECT_EQ(play.TotalDelay(), 17) << "10 frames at 60 a second";
    // The images begin at frames 0, 2 and 4, that is at 0, 3.33 and 6.67 hundredths, rounded to 0,
    // 3 and 7. The first two delays are thus 3 and 4, and the last image keeps the remaining 10,
    // which includes the time of the unchanged frames 6 and 8.
    EXPECT_EQ(play.delays.back(), 17 - 3 - 4);
    for (size_t j = 0; j < play.frames.size(); j++)
        EXPECT_LT(FarPixels(play.frames[j], picture(squareAt[2 * j]), 40), w * h / 20) << j;
    fs::remove(out);
}

// A video runs at 60 frames a second: decoded back it has every frame, its
// size and N/60 s.
TEST(FrameCapture, AVideoHoldsEveryFrameAtSixtyASecond) {
    // Any codec name in a row's list is accepted, so the .webm case passes with either VP9 or VP8.
    const struct {
        const char* extension;
        std::vector<std::string> codecs;
    } kinds[] = {{".mp4", {"h264"}}, {".webm", {"vp9", "libvpx-vp9", "vp8", "libvpx"}}};
    for (const auto& kind : kinds) {
        const fs::path out = fs::temp_directory_path() /
                             ("capture-video-" + std::to_string(getpid()) + kind.extension);
        FrameCapture capture;
        std::string error;
        ASSERT_TRUE(capture.Open(out.string(), 64, 48, error)) << error;
        for (int i = 0; i < 45; i++)
            ASSERT_TRUE(capture.AddFrame(Frame(64, 48, i).data(), error)) << error;
        EXPECT_FALSE(fs::exists(out)) << "the video takes its name when it is whole";
        ASSERT_TRUE(capture.Close(error)) << error;
        const VideoFacts facts = ProbeVideo(out.string());
        ASSERT_TRUE(facts.ok) << facts.error;
        EXPECT_NE(std::find(kind.codecs.begin(), kind.codecs.end(), facts.codec), kind.codecs.end())
            << facts.codec;
        EXPECT_EQ(facts.frames, 45) << kind.extension;
        EXPECT_EQ(facts.width, 64);
        EXPECT_EQ(facts.height, 48);
        // 45 frames at 60 a second are 0.75 s; the 5% margin is a little over two frames.
        EXPECT_NEAR(facts.span, 0.75, 0.75 * 0.05) << kind.extension;
        EXPECT_NEAR(facts.seconds, 0.75, 0.75 * 0.05) << kind.extension;
        fs::remove(out);

        // One that cannot be written says so and leaves nothing.
        const fs::path nowhere = fs::temp_directory_path() /
                                 ("no-such-folder-" + std::to_string(getpid())) /
                                 (std::string("clip") + kind.extension);
        FrameCapture failed;
        EXPECT_FALSE(failed.Open(nowhere.string(), 64, 48, error));
        EXPECT_EQ(error, "cannot write " + nowhere.string() + ": No such file or directory");
        // Open must not create missing folders on the way to a file.
        EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    }
    // A stopped capture's video is finished as it stands; a discarded one
    // leaves no file, not even the temporary one.
    const fs::path folder =
        fs::temp_directory_path() / ("capture-drop-" + std::to_string(getpid()));
    // A fresh folder holding nothing else, so a leftover under any name would be noticed.
    fs::create_directories(folder);
    {
        FrameCapture dropped;
        std::string error;
        ASSERT_TRUE(dropped.Open((folder / "x.mp4").string(), 64, 48, error)) << error;
        ASSERT_TRUE(dropped.AddFrame(Frame(64, 48, 0).data(), error)) << error;
        // Called with a frame already added, so there is started work to throw away. The block
        // then ends, and the capture's destructor has run too before the folder is looked at.
        dropped.Discard();
    }
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

TEST(FrameCapture, AFolderGetsNumberedPngs) {
    // A name without an extension means a folder of PNGs. The test does not create it; that is
    // left to the capture.
    const fs::path dir = fs::temp_directory_path() / ("capture-" + std::to_string(getpid()));
    FrameCapture capture;
    std::string error;
    ASSERT_TRUE(capture.Open(dir.string(), 16, 8, error)) << error;
    for (int n = 0; n < 2; n++) ASSERT_TRUE(capture.AddFrame(Frame(16, 8, n).data(), error));
    EXPECT_TRUE(capture.Close(error));
    EXPECT_TRUE(fs::exists(dir / "frame0000.png"));
    EXPECT_TRUE(fs::exists(dir / "frame0001.png"));
    // Two frames give the numbers 0000 and 0001, and Close must not add another.
    EXPECT_FALSE(fs::exists(dir / "frame0002.png"));
    std::ifstream png(dir / "frame0001.png", std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    // A PNG file starts with one non-text byte followed by the letters "PNG", so the comparison
    // skips the first of the four bytes.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    fs::remove_all(dir);

    // A regular file already standing under the folder's name must make Open fail.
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
            ASSERT_TRUE(capture.AddFrame(Frame(16, 8, n).data(), error)) << error;
        ASSERT_TRUE(capture.Close(error)) << error;
        // If the extension were matched by exact case, this name would become a folder and the
        // check would fail.
        EXPECT_TRUE(fs::is_regular_file(out)) << extension;
        std::ifstream gif(out, std::ios::binary);
        char magic[6] = {};
        gif.read(magic, 6);
        // The buffer has no terminating zero, so the length is passed explicitly.
        EXPECT_EQ(std::string(magic, 6), "GIF89a") << extension;
        // remove_all clears the path whether it turned out to be a file or a folder, so a failed
        // check above leaves nothing behind.
        fs::remove_all(out);
    }
}

TEST(FrameCapture, AGifThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    const fs::path out = fs::temp_directory_path() / ("no-such-folder-" + std::to_string(getpid())) /
                         "capture.gif";
    FrameCapture capture;
    std::string error;
    // The GIF is streamed into its file: the missing folder is seen at once.
    EXPECT_FALSE(capture.Open(out.string(), 16, 8, error));
    // The whole text is compared: the path as it was given, then the system's own reason.
    EXPECT_EQ(error, "cannot write " + out.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(out.parent_path()));
}

}  // namespace
