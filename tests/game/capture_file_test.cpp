// capture_file_test.cpp: the capture's file faults without a window: OUT is a
// local path whatever it looks like ("pipe:/x.webm"), a capture with no
// frame leaves the old OUT as it was, a killed capture's temporary is
// removed by the next one to the same OUT (a running one's is kept), a GIF
// goes to disk as it is made, names up to the longest a folder takes are
// written, and a name a capture cannot write says why.
//
// Depends on capture/ (frame_capture), giflib and FFmpeg (read back through
// tests/game/capture_readback.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "capture/capture_file.h"
#include "tests/game/capture_readback.h"

namespace fs = std::filesystem;

namespace {

// A w x h frame: a colour ramp that shifts with `n`.
std::vector<uint32_t> Ramp(int w, int h, int n) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[size_t(y) * w + x] = 0xFF000000u | uint32_t((x + n * 8) & 255) << 16 |
                                        uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
    return pixels;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The names in `dir`, hidden ones too, sorted.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `frames` ramp frames of 64 x 48 to `out`; false with the reason.
bool Capture(const std::string& out, int frames, std::string& error) {
    FrameCapture capture;
    if (!capture.Open(out, 64, 48, error)) return false;
    for (int i = 0; i < frames; i++)
        if (!capture.AddFrame(Ramp(64, 48, i).data(), error)) return false;
    return capture.Close(error);
}

// Each test in a fresh folder, which is also the working directory.
class CaptureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("capture-file-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    fs::path home_, dir_;
};

// Names FFmpeg would read as URLs -- the pipe to standard output, the file
// protocol's root, an unknown protocol -- are files in the folders they name.
TEST_F(CaptureFileTest, OutIsALocalFileWhateverItLooksLike) {
    for (const char* folder : {"pipe:", "file:", "a:b"}) fs::create_directories(folder);
    const struct {
        const char* out;
        int frames;  // in the file: a GIF keeps every other one
    } cases[] = {
        {"pipe:/x.webm", 6}, {"file:/x.mp4", 6}, {"a:b/x.mp4", 6},
        {"pipe:y.mp4", 6},   {"file:/y.gif", 3}, {"a:b/x.webm", 6},
    };
    for (const auto& c : cases) {
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = Capture(c.out, 6, error);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << c.out << ": " << error;
        EXPECT_EQ(out.size(), 0u) << c.out << ": the clip went to standard output";
        const fs::path written = dir_ / c.out;
        ASSERT_TRUE(fs::is_regular_file(written)) << c.out;
        if (written.extension() == ".gif") {
            const GifPlayback play = PlayGif(written.string());
            ASSERT_TRUE(play.ok) << c.out << ": " << play.error;
            EXPECT_EQ(int(play.frames.size()), c.frames) << c.out;
        } else {
            // Absolute: the reader must not take it for a URL either.
            const VideoFacts facts = ProbeVideo(written.string());
            ASSERT_TRUE(facts.ok) << c.out << ": " << facts.error;
            EXPECT_EQ(facts.frames, c.frames) << c.out;
        }
    }
    // Nothing else was made: no temporary anywhere, none in "/".
    EXPECT_EQ(Names("pipe:"), (std::vector<std::string>{"x.webm"}));
    EXPECT_EQ(Names("file:"), (std::vector<std::string>{"x.mp4", "y.gif"}));
    EXPECT_EQ(Names("a:b"), (std::vector<std::string>{"x.mp4", "x.webm"}));
    for (const auto& entry : fs::directory_iterator("/"))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
            << entry.path();
}

// A capture that ends before its first frame (a signal while the frames
// before --capture-from run) writes nothing: the clip already at OUT stays,
// byte for byte, and no temporary is left -- closed, discarded or dropped.
TEST_F(CaptureFileTest, ACaptureWithoutAFrameLeavesTheOldOut) {
    for (const char* out : {"old.gif", "old.mp4", "old.webm"}) {
        std::string error;
        ASSERT_TRUE(Capture(out, 4, error)) << out << ": " << error;
        const std::string before = ReadBytes(out);
        ASSERT_GT(before.size(), 100u);
        for (int ending = 0; ending < 3; ending++) {
            {
                FrameCapture capture;
                ASSERT_TRUE(capture.Open(out, 64, 48, error)) << error;
                EXPECT_EQ(Names(dir_).size(), 2u) << "the temporary beside " << out;
                if (ending == 0) {
                    EXPECT_TRUE(capture.Close(error)) << error;
                    EXPECT_EQ(capture.frames(), 0);
                    EXPECT_EQ(capture.written(), 0);
                } else if (ending == 1) {
                    capture.Discard();
                }
            }
            EXPECT_EQ(ReadBytes(out), before) << out << ", ending " << ending;
        }
        EXPECT_EQ(Names(dir_), std::vector<std::string>{out});
        fs::remove(out);
    }
}

// A capture killed mid-way leaves its temporary, named for OUT and its
// process, and holds no lock on it any more: the next capture to OUT
// removes it and says so. A temporary whose capture still runs is kept.
TEST_F(CaptureFileTest, AKilledCapturesTemporaryIsRemovedByTheNextOne) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        FrameCapture capture;
        std::string error;
        if (!capture.Open("k.gif", 64, 48, error) ||
            !capture.AddFrame(Ramp(64, 48, 0).data(), error))
            _exit(1);
        (void)!write(ready[1], "x", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child's capture did not start";
    close(ready[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string stale = ".k.gif.partial-" + std::to_string(child);
    ASSERT_EQ(Names(dir_), std::vector<std::string>{stale});

    // Made by hand: an older killed one of a video, and one that only looks
    // like a temporary.
    std::ofstream(".k.mp4.partial-4") << "killed";
    std::ofstream(".k.mp4.partial-x") << "not ours";

    FrameCapture running;
    std::string error;
    ASSERT_TRUE(running.Open("k.mp4", 64, 48, error)) << error;
    EXPECT_EQ(running.removed(), std::vector<std::string>{".k.mp4.partial-4"});
    const std::string runningName = ".k.mp4.partial-" + std::to_string(getpid());
    ASSERT_TRUE(fs::exists(runningName));

    // A second capture to the same OUT while the first runs.
    FrameCapture second;
    ASSERT_TRUE(second.Open("k.mp4", 64, 48, error)) << error;
    EXPECT_TRUE(second.removed().empty()) << second.removed().front();
    EXPECT_TRUE(fs::exists(runningName)) << "a running capture's temporary was removed";
    ASSERT_TRUE(second.AddFrame(Ramp(64, 48, 0).data(), error)) << error;
    ASSERT_TRUE(second.Close(error)) << error;
    EXPECT_EQ(ProbeVideo((dir_ / "k.mp4").string()).frames, 1);
    running.Discard();

    FrameCapture next;
    ASSERT_TRUE(next.Open("k.gif", 64, 48, error)) << error;
    EXPECT_EQ(next.removed(), std::vector<std::string>{stale});
    next.Discard();
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{".k.mp4.partial-x", "k.mp4"}));
}

// Resident memory in KiB (VmRSS).
long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A GIF goes to its temporary as it is made: before Close all but the last
// frame is on the disk, and memory does not grow with the frames. Noise
// that changes every pixel makes every frame large (about w * h bytes).
TEST_F(CaptureFileTest, AGifIsStreamedToDiskAsItIsMade) {
    const int w = 320, h = 240, frames = 240;
    std::mt19937 random(7);
    std::vector<uint32_t> noise(size_t(w) * h);
    FrameCapture capture;
    std::string error;
    ASSERT_TRUE(capture.Open("noise.gif", w, h, error)) << error;
    const fs::path temporary = dir_ / (".noise.gif.partial-" + std::to_string(getpid()));
    ASSERT_TRUE(fs::exists(temporary));
    long rssAfterFirst = 0;
    for (int i = 0; i < frames; i++) {
        for (uint32_t& p : noise) p = 0xFF000000u | (random() & 0xFFFFFFu);
        ASSERT_TRUE(capture.AddFrame(noise.data(), error)) << error;
        if (i == 20) rssAfterFirst = ResidentKib();
    }
    const uintmax_t onDisk = fs::file_size(temporary);
    const long rssGrowth = ResidentKib() - rssAfterFirst;
    ASSERT_TRUE(capture.Close(error)) << error;
    const uintmax_t whole = fs::file_size("noise.gif");
    EXPECT_EQ(capture.written(), frames / 2);
    // All but the last image (about w * h bytes) and the trailer.
    EXPECT_GT(onDisk, whole - uintmax_t(2 * w * h)) << "held back in memory";
    EXPECT_GT(whole, uintmax_t(frames / 2) * w * h / 2) << "the frames are not large";
#if !defined(__SANITIZE_ADDRESS__)
    // A GIF held whole would have grown by the file's size (over 9 MB); a
    // generous bound for the allocator's own slack.
    EXPECT_LT(rssGrowth * 1024, long(whole / 3)) << rssGrowth << " KiB for " << whole << " bytes";
#else
    (void)rssGrowth;  // the sanitizer keeps freed memory aside
#endif
}

// Names up to the longest a folder takes (255 bytes on Linux file systems)
// are written, the temporary's name cut to fit; one byte more is refused.
TEST_F(CaptureFileTest, TheLongestNamesAreWritten) {
    for (const char* extension : {".gif", ".mp4"}) {
        for (size_t length : {254u, 255u}) {
            const std::string out = std::string(length - strlen(extension), 'n') + extension;
            std::string error;
            ASSERT_TRUE(Capture(out, 2, error)) << length << extension << ": " << error;
            EXPECT_TRUE(fs::is_regular_file(out)) << length;
            EXPECT_EQ(Names(dir_), std::vector<std::string>{out});
            fs::remove(out);
        }
        const std::string tooLong = std::string(256 - strlen(extension), 'n') + extension;
        std::string error;
        EXPECT_FALSE(Capture(tooLong, 2, error));
        EXPECT_EQ(error, "cannot write " + tooLong + ": File name too long");
    }
}

TEST(CaptureFileNames, TemporariesAreNamedForOutAndFitTheFolder) {
    EXPECT_EQ(CaptureFile::TemporaryName("k.mp4", 4242, 255), ".k.mp4.partial-4242");
    EXPECT_EQ(CaptureFile::TemporaryPrefix("k.mp4", 255), ".k.mp4.partial-");
    // Too long: cut, with a hash of the whole name, the same every time and
    // another for another name.
    const std::string a = std::string(240, 'a') + ".gif";
    const std::string b = std::string(240, 'a') + ".GIF";
    const std::string name = CaptureFile::TemporaryName(a, 4194304, 255);
    EXPECT_LE(name.size() + 6, 255u) << "room for a longer id and a second capture's -N";
    EXPECT_EQ(name, CaptureFile::TemporaryName(a, 4194304, 255));
    EXPECT_NE(CaptureFile::TemporaryPrefix(a, 255), CaptureFile::TemporaryPrefix(b, 255));
    EXPECT_EQ(name.rfind(".aaaa", 0), 0u) << name;
    // A cut never splits a character: "é" is two bytes.
    std::string accents;
    for (int i = 0; i < 125; i++) accents += "\xc3\xa9";
    const std::string cut = CaptureFile::TemporaryPrefix(accents + ".mp4", 255);
    const size_t tilde = cut.find('~');
    ASSERT_NE(tilde, std::string::npos) << cut;
    EXPECT_EQ((tilde - 1) % 2, 0u) << "a character cut in two";
}

// What is not a GIF, a video or a folder is refused with the reason --
// the extension -- and never with an errno left over from before.
TEST_F(CaptureFileTest, ANameACaptureCannotWriteSaysWhy) {
    fs::create_directories("shots.v2");
    std::ofstream("README") << "a file";
    const struct {
        const char* out;
        const char* says;  // "": it is written
    } cases[] = {
        {"notes.txt",
         "cannot tell what to write to notes.txt: its extension .txt is none of "
         ".gif, .mp4 and .webm"},
        {"clip.mkv", "its extension .mkv is none of"},
        {"a.b/c.png", "its extension .png is none of"},
        {"README", "cannot make the folder README: a file of that name is there"},
        {"frames", ""},
        {"new.v3/", ""},
        {"shots.v2", ""},
        {".hidden", ""},
        {"UP.GIF", ""},
    };
    for (const auto& c : cases) {
        FrameCapture capture;
        std::string error;
        errno = EAGAIN;  // what an earlier call may leave behind
        const bool ok = capture.Open(c.out, 16, 8, error);
        if (*c.says == 0) {
            EXPECT_TRUE(ok) << c.out << ": " << error;
            EXPECT_EQ(FrameCapture::KindError(c.out), "") << c.out;
            capture.Discard();
            continue;
        }
        EXPECT_FALSE(ok) << c.out;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.out << ": " << error;
        EXPECT_EQ(error.find(strerror(EAGAIN)), std::string::npos) << c.out << ": " << error;
    }
    EXPECT_FALSE(fs::exists("notes.txt"));
}

}  // namespace
