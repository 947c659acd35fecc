// capture_faults_test.cpp: the real program's captures attacked as a hostile
// user and a failing machine would: OUT names that look like URLs, a signal
// before the first frame with a good clip already at OUT, SIGKILL mid-way and
// the next capture to the same OUT, names it cannot write and the longest it
// can, the figures a capture's overlay shows (the pattern's, not the
// machine's), and a long GIF's memory.
//
// Runs the test bed in a scratch folder on the build's run directory (its
// test.lsb, --seed 1); every wait ends on an event -- the program's end, or
// its temporary file appearing -- within a generous budget.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/capture_readback.h"
#include "tests/screenshot_image.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The test bed running in `dir` with `args` after --assets and --seed 1, the
// pattern last.
class TestbedRun {
public:
    TestbedRun(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> all{TESTBED, "--assets", RUN_DIR, "--seed", "1"};
            all.insert(all.end(), args.begin(), args.end());
            all.push_back(std::string(RUN_DIR) + "/test.lsb");
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(TESTBED, argv.data());
            _exit(121);
        }
    }
    ~TestbedRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

    // The exit status (128 + N for a death by signal N), or -1 when it did
    // not end within `limit`.
    int Wait(std::chrono::seconds limit = 300s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        return status_;
    }
    // Waits until `path` exists (true), or the program ends first (false).
    bool WaitForFile(const fs::path& path, std::chrono::seconds limit = 300s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(path)) {
            if (Ended() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Waits until standard error holds `what` (true), or the program ends
    // first (false).
    bool WaitForErr(const std::string& what, std::chrono::seconds limit = 300s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Err().find(what) == std::string::npos) {
            if (Ended() || std::chrono::steady_clock::now() > end)
                return Err().find(what) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    void Signal(int signal) { kill(pid_, signal); }
    std::string Err() const { return ReadBytes(dir_ / "stderr.txt"); }
    std::string Out() const { return ReadBytes(dir_ / "stdout.txt"); }
    long maxRssKib() const { return maxRssKib_; }

private:
    // Whether the program has ended; its status and peak memory once it has.
    bool Ended() {
        if (status_ >= 0) return true;
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        maxRssKib_ = usage.ru_maxrss;
        return true;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int status_ = -1;
    long maxRssKib_ = 0;
};

class CaptureFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("capture-faults-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (HasFailure())
            printf("capture_faults_test: kept %s\n", dir_.c_str());
        else
            fs::remove_all(dir_);
    }
    // The temporary a capture by `pid` writes beside OUT.
    fs::path Temporary(const std::string& out, pid_t pid) const {
        return dir_ / ("." + out + ".partial-" + std::to_string(pid));
    }
    // The hidden names in the folder: temporaries left behind.
    std::vector<std::string> Hidden() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string()[0] == '.')
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// A name FFmpeg would read as a URL is the file at that path: the clip there
// and nothing on standard output.
TEST_F(CaptureFaults, OutIsWrittenAtItsPathNeverAsAUrl) {
    for (const char* folder : {"pipe:", "file:", "a:b"}) fs::create_directories(dir_ / folder);
    for (const char* out : {"pipe:/x.webm", "file:/x.mp4", "a:b/x.mp4"}) {
        TestbedRun run(dir_, {"--capture", "5", out});
        ASSERT_EQ(run.Wait(), 0) << out << "\n" << run.Err();
        EXPECT_EQ(run.Out().size(), 0u) << out << ": the clip went to standard output";
        const VideoFacts facts = ProbeVideo((dir_ / out).string());
        ASSERT_TRUE(facts.ok) << out << ": " << facts.error;
        EXPECT_EQ(facts.frames, 5) << out;
        EXPECT_NE(run.Err().find(std::string("testbed: wrote 5 frames to ") + out + "\n"),
                  std::string::npos)
            << run.Err();
    }
}

// SIGTERM or SIGINT while the frames before --capture-from run, with a good
// clip at OUT: the clip stays byte for byte, no temporary is left, and the
// message says that nothing was written.
TEST_F(CaptureFaults, ASignalBeforeTheFirstFrameKeepsTheOldClip) {
    const struct {
        int signal;
        const char* out;
    } cases[] = {{SIGTERM, "c.mp4"}, {SIGINT, "c.gif"}, {SIGTERM, "c.webm"}, {SIGINT, "c.mp4"}};
    {
        // A folder of PNGs: none is written, and the message says so.
        TestbedRun cut(dir_, {"--capture-from", "100000000", "--capture", "10", "shots"});
        ASSERT_TRUE(cut.WaitForFile(dir_ / "shots")) << cut.Err();
        cut.Signal(SIGTERM);
        ASSERT_EQ(cut.Wait(), 128 + SIGTERM) << cut.Err();
        EXPECT_TRUE(fs::is_empty(dir_ / "shots"));
        EXPECT_NE(cut.Err().find("testbed: no frame was written to shots\n"), std::string::npos)
            << cut.Err();
    }
    for (const auto& c : cases) {
        if (!fs::exists(dir_ / c.out)) {
            TestbedRun good(dir_, {"--capture", "10", c.out});
            ASSERT_EQ(good.Wait(), 0) << good.Err();
        }
        const std::string before = ReadBytes(dir_ / c.out);
        ASSERT_GT(before.size(), 1000u) << c.out;
        TestbedRun cut(dir_, {"--capture-from", "100000000", "--capture", "10", c.out});
        // The temporary is made after the handler is in place.
        ASSERT_TRUE(cut.WaitForFile(Temporary(c.out, cut.pid()))) << cut.Err();
        cut.Signal(c.signal);
        ASSERT_EQ(cut.Wait(), 128 + c.signal) << c.out << "\n" << cut.Err();
        EXPECT_EQ(ReadBytes(dir_ / c.out), before) << c.out << " was replaced";
        EXPECT_EQ(Hidden(), std::vector<std::string>{}) << c.out;
        const std::string err = cut.Err();
        EXPECT_NE(err.find("testbed: capture stopped after 0 of 10 frames\n"), std::string::npos)
            << err;
        EXPECT_NE(err.find(std::string("testbed: nothing was written: ") + c.out +
                           " is left as it was\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("testbed: wrote"), std::string::npos) << err;
    }
}

// SIGKILL leaves the temporary, named for OUT and the process; the next
// capture to that OUT removes it and says so, and the one after leaves alone
// the temporary of that capture while it still runs.
TEST_F(CaptureFaults, AKilledCapturesTemporaryIsRemovedByTheNextOne) {
    pid_t killed = 0;
    {
        TestbedRun run(dir_, {"--capture-from", "100000000", "--capture", "10", "k.mp4"});
        killed = run.pid();
        ASSERT_TRUE(run.WaitForFile(Temporary("k.mp4", killed))) << run.Err();
        run.Signal(SIGKILL);
        ASSERT_EQ(run.Wait(), 128 + SIGKILL);
    }
    const std::string stale = Temporary("k.mp4", killed).filename();
    ASSERT_EQ(Hidden(), std::vector<std::string>{stale});

    TestbedRun running(dir_, {"--capture-from", "100000000", "--capture", "10", "k.mp4"});
    const std::string mine = Temporary("k.mp4", running.pid()).filename();
    // Said once its own temporary is made.
    ASSERT_TRUE(running.WaitForErr("testbed: --capture: removed " + stale +
                                   ", the temporary of a capture whose process ended"))
        << running.Err();
    ASSERT_TRUE(fs::exists(dir_ / mine)) << running.Err();
    EXPECT_EQ(Hidden(), std::vector<std::string>{mine});
    {
        TestbedRun next(dir_, {"--capture", "3", "k.mp4"});
        ASSERT_EQ(next.Wait(), 0) << next.Err();
        EXPECT_EQ(next.Err().find("removed"), std::string::npos) << next.Err();
    }
    EXPECT_EQ(Hidden(), std::vector<std::string>{mine}) << "a running capture's file was removed";
    EXPECT_EQ(ProbeVideo((dir_ / "k.mp4").string()).frames, 3);
    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait(), 128 + SIGTERM) << running.Err();
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    EXPECT_EQ(ProbeVideo((dir_ / "k.mp4").string()).frames, 3) << "the clip of 3 was replaced";
}

// A name with an extension a capture does not write is refused for that
// reason; the longest name a folder takes is written.
TEST_F(CaptureFaults, NamesSayWhatIsWrongOrAreWritten) {
    {
        TestbedRun run(dir_, {"--capture", "5", "notes.txt"});
        EXPECT_EQ(run.Wait(), 1);
        EXPECT_NE(run.Err().find("testbed: --capture: cannot tell what to write to notes.txt: "
                                 "its extension .txt is none of .gif, .mp4 and .webm"),
                  std::string::npos)
            << run.Err();
        EXPECT_FALSE(fs::exists(dir_ / "notes.txt"));
    }
    for (const char* extension : {".mp4", ".gif"}) {
        const std::string out = std::string(254 - strlen(extension), 'n') + extension;
        TestbedRun run(dir_, {"--capture", "2", out});
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_TRUE(fs::is_regular_file(dir_ / out)) << extension;
        EXPECT_EQ(Hidden(), std::vector<std::string>{});
    }
}

// The FPS and IPS lines of the overlay.
bool InFigures(int x, int y) { return x < 420 && ((y >= 21 && y <= 47) || (y >= 61 && y <= 87)); }

// Pixels of the FPS and IPS lines that differ by more than the faint old
// streaks behind them may: a digit that changes shows as its red strokes.
long FiguresDiffering(const Image& a, const Image& b) {
    long n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            if (!InFigures(x, y)) continue;
            const unsigned char *p = a.At(x, y), *q = b.At(x, y);
            n += std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])}) >
                 24;
        }
    return n;
}

// A capture's overlay shows the pattern's figures: pattern frame 100 shows
// the same FPS and IPS whether the frames before it were captured one by one
// or run ahead unpaced (--capture-from) -- on the machine's clock the one
// reads the window's rate and the other several times that.
TEST_F(CaptureFaults, TheFiguresAreThePatternsWhateverTheMachineDid) {
    TestbedRun all(dir_, {"--capture", "101", "all"});
    ASSERT_EQ(all.Wait(), 0) << all.Err();
    TestbedRun late(dir_, {"--capture-from", "100", "--capture", "1", "late"});
    ASSERT_EQ(late.Wait(), 0) << late.Err();
    Image hundredth, ahead;
    ASSERT_TRUE(ReadImage(dir_ / "all" / "frame0100.png", hundredth));
    ASSERT_TRUE(ReadImage(dir_ / "late" / "frame0000.png", ahead));
    EXPECT_EQ(FiguresDiffering(hundredth, ahead), 0) << "--capture-from changed the figures";
}

// A long GIF is streamed to its file: the program's peak memory for 360
// frames is about that for 60, where holding the file (tens of MB) would add
// its size.
TEST_F(CaptureFaults, ALongGifTakesNoMoreMemoryThanAShortOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer keeps freed memory aside: peaks say nothing";
#endif
    TestbedRun shortGif(dir_, {"--capture", "60", "short.gif"});
    ASSERT_EQ(shortGif.Wait(), 0) << shortGif.Err();
    TestbedRun longGif(dir_, {"--capture", "360", "long.gif"});
    ASSERT_EQ(longGif.Wait(), 0) << longGif.Err();
    const long grown = longGif.maxRssKib() - shortGif.maxRssKib();
    const uintmax_t size = fs::file_size(dir_ / "long.gif");
    ASSERT_GT(size, 8u << 20) << "the GIF is too small to tell";
    EXPECT_LT(grown * 1024, long(size / 2))
        << "peak " << shortGif.maxRssKib() << " KiB for 60 frames, " << longGif.maxRssKib()
        << " KiB for 360 (" << size << " bytes)";
}

}  // namespace
