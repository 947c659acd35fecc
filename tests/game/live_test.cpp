// live_test.cpp: the test bed's live loop from outside, as a user meets it:
// the real program under X (Xvfb in the test suite) started with a command
// line in a scratch folder, keys pressed with xdotool, what it draws read
// back from its own screenshots (S), its log and its standard error. Covers
// opening a pattern from another folder with --assets, a save seen while
// --watch is on (both ways editors save), the fault banner and the recovery
// from it, P and N, the trails and T, --seed and --capture (read back with
// giflib and stb_image).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "tests/game/capture_readback.h"
#include "tests/screenshot_image.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output of a shell command.
std::string Shell(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (p) pclose(p);
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Where the fixtures' bullets are seen in the overview: still.lsa's row (and
// stream.lsa's volleys), moved.lsa's column, scatter.lsa's field.
struct Rect {
    int x0, y0, x1, y1;
};
constexpr Rect kRow{625, 255, 800, 340};
constexpr Rect kColumn{70, 105, 115, 455};
constexpr Rect kScatter{630, 30, 800, 540};

// A bullet's middle is nearly white; the sky, the fading traces that the
// scene leaves of earlier frames and the markers are not.
bool Lit(const Image& image, int x, int y) {
    const unsigned char* p = image.At(x, y);
    return std::min({p[0], p[1], p[2]}) > 150;
}

long LitPixels(const Image& image, Rect r) {
    long n = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) n += Lit(image, x, y);
    return n;
}

// Pixels of `r` lit in one image and not in the other.
long LitDifference(const Image& a, const Image& b, Rect r) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) n += Lit(a, x, y) != Lit(b, x, y);
    return n;
}

// Pixels of `r` whose colour differs by more than rounding in two images.
long ChangedPixels(const Image& a, const Image& b, Rect r) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
            const unsigned char *p = a.At(x, y), *q = b.At(x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
        }
    return n;
}
// Below the player in the overview: no fixture's bullets and no marker, only
// the arena and the sky, which stand still once the camera does.
constexpr Rect kCameraArea{200, 460, 500, 560};

// The yellow of "paused" in the window's top right corner.
long PausedPixels(const Image& image) {
    long n = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 650; x < 800; x++) {
            const unsigned char* p = image.At(x, y);
            n += p[0] > 200 && p[1] > 170 && p[2] < 90;
        }
    return n;
}

// Red pixels in `r`: stream.lsa's bullets, and with trails the streaks that
// join each volley to the ones before it.
long RedPixels(const Image& image, Rect r) {
    long n = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) n += image.At(x, y)[0] > 100;
    return n;
}

// The mean of the colour channels in `r`: the sky there is bright where the
// frames add their nearly transparent sky box up, dark where each frame
// starts from black.
double Brightness(const Image& image, Rect r) {
    double sum = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
            const unsigned char* p = image.At(x, y);
            sum += p[0] + p[1] + p[2];
        }
    return sum / (3.0 * (r.x1 - r.x0) * (r.y1 - r.y0));
}

// A fixture's bullets are there: hundreds of lit pixels; none: a few stars.
constexpr long kBulletsThere = 300;
constexpr long kNoBullets = 40;

// The test bed running in `dir`.
class Testbed {
public:
    Testbed(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(TESTBED)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TESTBED, argv.data());
            _exit(121);
        }
    }
    ~Testbed() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Waits for the window: false when the program ended first or none
    // appeared within kWindowBudget. Budgets are generous (a parallel ctest
    // or a build beside it slows a first start tenfold); each wait ends as
    // soon as what it waits for is seen.
    static constexpr auto kWindowBudget = 180s;
    // Then holds Space for the overview, unless `overview` is false.
    bool WaitForWindow(bool overview = true) {
        const auto end = std::chrono::steady_clock::now() + kWindowBudget;
        while (window_.empty()) {
            std::string found = Shell("xdotool search --pid " + std::to_string(pid_) +
                                      " --name '^Vantorra Framework TestBed$' 2>/dev/null");
            window_ = found.substr(0, found.find('\n'));
            if (!window_.empty() || !Running() || std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(100ms);
        }
        if (window_.empty()) return false;
        if (!overview) return true;
        // The overview (Space held), where the field is seen from above. The
        // glide takes 30 frames, which come slower on a busy machine: wait
        // until two screenshots in a row see the camera standing still.
        Shell("xdotool windowfocus --sync " + window_ + " 2>/dev/null; xdotool keydown space");
        Image last = Shoot();
        const auto settleEnd = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < settleEnd) {
            std::this_thread::sleep_for(150ms);
            Image next = Shoot();
            const bool settled = ChangedPixels(last, next, kCameraArea) == 0;
            last = std::move(next);
            if (settled) break;
        }
        return true;
    }

    void Key(const char* key) {
        Shell("xdotool windowfocus --sync " + window_ + " 2>/dev/null; xdotool key --delay 60 " +
              key);
    }
    // Holds a key down (KeyUp lets it go).
    void KeyDown(const char* key) {
        Shell("xdotool windowfocus --sync " + window_ + " 2>/dev/null; xdotool keydown " +
              std::string(key));
    }
    void KeyUp(const char* key) { Shell(std::string("xdotool keyup ") + key); }

    // Presses S and reads the screenshot it writes (the one new file).
    Image Shoot() {
        auto shots = [&] {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator(dir_))
                if (entry.path().extension() == ".bmp") found.push_back(entry.path());
            return found;
        };
        const std::vector<fs::path> before = shots();
        Key("s");
        const uintmax_t size = 54 + 800 * 600 * 3;
        fs::path path;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (path.empty() && std::chrono::steady_clock::now() < end) {
            for (const fs::path& p : shots()) {
                std::error_code ec;
                if (std::find(before.begin(), before.end(), p) == before.end() &&
                    fs::file_size(p, ec) == size)
                    path = p;
            }
            std::this_thread::sleep_for(50ms);
        }
        Image image;
        EXPECT_TRUE(!path.empty() && ReadImage(path, image)) << "no new screenshot in " << dir_;
        return image;
    }

    // Shoots until `ok` holds of the screenshot (or 60 shots went by); the
    // last one. Trails fade over some frames, so a change is seen whole
    // only a few frames after it was made.
    template <class Ok>
    Image ShootUntil(Ok ok) {
        Image shot = Shoot();
        for (int i = 0; i < 60 && !ok(shot); i++) shot = Shoot();
        return shot;
    }
    // Shoots until two screenshots in a row are the same in `area` (the
    // trails have faded): the last one.
    Image ShootSettled(Rect area) {
        Image last = Shoot();
        for (int i = 0; i < 60; i++) {
            Image next = Shoot();
            const bool settled = LitDifference(last, next, area) == 0;
            last = std::move(next);
            if (settled) break;
        }
        return last;
    }

    bool Running() {
        if (exited_) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }

    // Waits up to `limit` for the program to end; its status, or -1.
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return exited_ ? status_ : -1;
    }

    int Close() {
        Shell(std::string(XCLOSE) + " " + window_);
        return Wait(60s);
    }

    void Signal(int signal) {
        if (!exited_) kill(pid_, signal);
    }

    std::string Err() const { return ReadText(dir_ / "stderr.txt"); }
    // Waits up to `limit` for standard error to hold `what` `times` times.
    bool WaitForErr(const std::string& what, int times = 1,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Count(Err(), what) < times) {
            if (!Running() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    std::string Log() const { return ReadText(dir_ / "hge.log"); }
    // Waits up to `limit` for hge.log to hold `what` `times` times.
    bool WaitForLog(const std::string& what, int times = 1,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Count(Log(), what) < times) {
            if (!Running() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::string window_;
    bool exited_ = false;
    int status_ = -1;
};

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("testbed-live-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::create_directories(dir_ / "patterns");
        for (const char* name : {"still", "moved", "fatal", "stream", "scatter", "march"}) {
            const fs::path out = dir_ / "patterns" / (std::string(name) + ".lsb");
            const std::string command = std::string(LSBASM) + " -o " + out.string() + " " +
                                        FIXTURES + "/" + name + ".lsa 2>&1";
            Shell(command);
            ASSERT_TRUE(fs::exists(out)) << command;
        }
    }
    // A failed test keeps its folder (screenshots, log, standard error).
    void TearDown() override {
        if (HasFailure())
            printf("live_test: kept %s\n", dir_.c_str());
        else
            fs::remove_all(dir_);
    }

    fs::path Pattern(const char* name) const {
        return dir_ / "patterns" / (std::string(name) + ".lsb");
    }
    // A pattern source of the fixtures' folder.
    static fs::path Source(const char* name) {
        return fs::path(FIXTURES) / (std::string(name) + ".pat");
    }
    fs::path Work() const { return dir_ / "work"; }

    // An editor's two ways of saving `from` over `to`.
    static void SaveByRename(const fs::path& from, const fs::path& to) {
        const fs::path temporary = to.string() + ".swp";
        fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
        fs::rename(temporary, to);
    }
    static void SaveInPlace(const fs::path& from, const fs::path& to) {
        const std::string bytes = ReadText(from);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
        out.flush();
        std::this_thread::sleep_for(30ms);  // a slow editor: two writes
        out.write(bytes.data() + bytes.size() / 2,
                  static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    }

    // The test bed watching Work()/NAME, which starts as a copy of `from`.
    std::unique_ptr<Testbed> Watch(const fs::path& from, const char* name) {
        fs::copy_file(from, Work() / name);
        auto bed = std::make_unique<Testbed>(
            Work(), std::vector<std::string>{"--watch", "--assets", RUN_DIR, name});
        EXPECT_TRUE(bed->WaitForWindow()) << bed->Err();
        return bed;
    }

    fs::path dir_;
};

// The pattern frames of the log's "paused after pattern frame N" and "one
// frame: pattern frame N" lines, in order.
std::vector<long> LoggedFrames(const std::string& log, const char* what) {
    std::vector<long> frames;
    const std::regex line(std::string("testbed: ") + what + " ([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it)
        frames.push_back(std::stol((*it)[1]));
    return frames;
}

TEST_F(LiveTest, OpensAPatternFromAnotherFolderWithItsAssetsElsewhere) {
    Testbed bed(Work(), {"--assets", RUN_DIR, Source("still").string()});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    const Image shot = bed.Shoot();
    EXPECT_EQ(bed.Close(), 0);
    // Nothing failed to load: no texture, no font, no script.
    EXPECT_EQ(bed.Log().find("Texture_Load"), std::string::npos) << bed.Log();
    EXPECT_EQ(bed.Err().find("cannot"), std::string::npos) << bed.Err();
    EXPECT_GT(LitPixels(shot, kRow), kBulletsThere) << "the pattern's bullets are not drawn";
    EXPECT_NE(bed.Err().find("got inst id: 0xff\n"), std::string::npos) << "compiled and loaded";

    // The same view with no pattern lacks them.
    Testbed empty(Work(), {"--assets", RUN_DIR, (dir_ / "none.lsb").string()});
    ASSERT_TRUE(empty.WaitForWindow());
    const Image bare = empty.Shoot();
    EXPECT_EQ(empty.Close(), 0);
    EXPECT_NE(empty.Err().find("script: cannot open"), std::string::npos);
    EXPECT_LT(LitPixels(bare, kRow), kNoBullets);
}

TEST_F(LiveTest, WatchShowsEachSaveOnce) {
    const fs::path file = Work() / "mine.lsb";
    std::unique_ptr<Testbed> watched = Watch(Pattern("still"), "mine.lsb");
    Testbed& bed = *watched;
    const int startUpLines = Count(bed.Err(), "got inst id: ");
    const Image first = bed.Shoot();
    EXPECT_GT(LitPixels(first, kRow), kBulletsThere);
    EXPECT_LT(LitPixels(first, kColumn), kNoBullets);

    SaveByRename(Pattern("moved"), file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it")) << bed.Err();
    const Image moved = bed.ShootUntil([](const Image& i) {
        return LitPixels(i, kRow) < kNoBullets && LitPixels(i, kColumn) > kBulletsThere;
    });
    EXPECT_LT(LitPixels(moved, kRow), kNoBullets) << "the old bullets stayed";
    EXPECT_GT(LitPixels(moved, kColumn), kBulletsThere) << "the saved pattern is not drawn";

    SaveInPlace(Pattern("still"), file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", 2)) << bed.Err();
    const Image back = bed.ShootUntil([&](const Image& i) {
        return LitDifference(first, i, kRow) < kNoBullets && LitPixels(i, kColumn) < kNoBullets;
    });
    EXPECT_LT(LitDifference(first, back, kRow), kNoBullets) << "not started over as at start-up";
    EXPECT_LT(LitPixels(back, kColumn), kNoBullets);

    EXPECT_EQ(bed.Close(), 0);
    EXPECT_EQ(Count(bed.Err(), "was saved; reloading it"), 2) << "each save is seen once\n"
                                                              << bed.Err();
    // hge.log has each reload with the pattern frame it came after; the
    // second came after the first's frames had started over.
    const std::vector<long> reloads =
        LoggedFrames(bed.Log(), ".+ was saved; reloading it after pattern frame");
    ASSERT_EQ(reloads.size(), 2u) << bed.Log();
    EXPECT_GT(reloads[0], 0);
    // The start-up's load lists its instructions; the reloads do not.
    EXPECT_GT(startUpLines, 0);
    EXPECT_EQ(Count(bed.Err(), "got inst id: "), startUpLines) << bed.Err();
}

TEST_F(LiveTest, TheWatchFollowsItsFolderAwayAndBackAndALinksTarget) {
    // The watched file's folder removed, then made again with another
    // pattern in it.
    fs::create_directories(Work() / "sub");
    fs::copy_file(Pattern("still"), Work() / "sub" / "mine.lsb");
    Testbed bed(Work(), {"--watch", "--assets", RUN_DIR, "sub/mine.lsb"});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    fs::remove_all(Work() / "sub");
    ASSERT_TRUE(bed.WaitForErr("is gone; waiting for it to come back")) << bed.Err();
    fs::create_directories(Work() / "sub");
    fs::copy_file(Pattern("moved"), Work() / "sub" / "mine.lsb");
    ASSERT_TRUE(bed.WaitForErr("is back")) << bed.Err();
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it")) << bed.Err();
    Image shot = bed.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kColumn) <= kBulletsThere; i++) shot = bed.Shoot();
    EXPECT_GT(LitPixels(shot, kColumn), kBulletsThere) << "the folder's new pattern is not drawn";
    EXPECT_EQ(Count(bed.Err(), "is gone"), 1) << "said once\n" << bed.Err();
    EXPECT_EQ(bed.Close(), 0);

    // A link to a file in another folder: editing the target is a save.
    const fs::path target = dir_ / "patterns" / "target.lsb";
    fs::copy_file(Pattern("still"), target);
    fs::create_symlink(target, Work() / "link.lsb");
    Testbed linked(Work(), {"--watch", "--assets", RUN_DIR, "link.lsb"});
    ASSERT_TRUE(linked.WaitForWindow()) << linked.Err();
    SaveByRename(Pattern("moved"), target);
    ASSERT_TRUE(linked.WaitForErr("was saved; reloading it")) << linked.Err();
    shot = linked.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kColumn) <= kBulletsThere; i++) shot = linked.Shoot();
    EXPECT_GT(LitPixels(shot, kColumn), kBulletsThere) << "the target's new pattern is not drawn";
    EXPECT_EQ(linked.Close(), 0);
}

// The watched name's folder is a link: `ln -sfn d2 dl` makes dl/mine.lsb
// another file, which is loaded at once, and its saves are seen from then
// on (file_watch_test holds that those of the file it meant before are not).
TEST_F(LiveTest, TheWatchFollowsALinkedFolderRetargeted) {
    fs::create_directories(Work() / "d1");
    fs::create_directories(Work() / "d2");
    fs::copy_file(Pattern("still"), Work() / "d1" / "mine.lsb");
    fs::copy_file(Pattern("moved"), Work() / "d2" / "mine.lsb");
    fs::create_symlink("d1", Work() / "dl");
    Testbed bed(Work(), {"--watch", "--assets", RUN_DIR, "dl/mine.lsb"});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    const std::string ln = "ln -sfn d2 '" + (Work() / "dl").string() + "'";
    ASSERT_EQ(std::system(ln.c_str()), 0) << ln;
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it")) << bed.Err();
    Image shot = bed.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kColumn) <= kBulletsThere; i++) shot = bed.Shoot();
    EXPECT_GT(LitPixels(shot, kColumn), kBulletsThere) << "d2's pattern is not drawn";
    SaveByRename(Pattern("still"), Work() / "d2" / "mine.lsb");
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", 2)) << bed.Err();
    shot = bed.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kColumn) >= kNoBullets; i++) shot = bed.Shoot();
    EXPECT_LT(LitPixels(shot, kColumn), kNoBullets) << "d2's save is not drawn";
    EXPECT_EQ(bed.Close(), 0);
}

TEST_F(LiveTest, AFaultShowsABannerAndTheNextGoodSaveRecovers) {
    const fs::path file = Work() / "mine.lsb";
    std::unique_ptr<Testbed> watched = Watch(Pattern("still"), "mine.lsb");
    Testbed& bed = *watched;
    const Image good = bed.Shoot();

    SaveByRename(Pattern("fatal"), file);
    ASSERT_TRUE(bed.WaitForErr("script error: ")) << "a fault ended the program under --watch\n"
                                                  << bed.Err();
    const Image banner =
        bed.ShootUntil([](const Image& i) { return LitPixels(i, kRow) < kNoBullets; });
    // The banner: the bottom rows dark red behind white text.
    int red = 0, white = 0;
    for (int x = 0; x < 800; x++)
        for (int y = 560; y < 600; y++) {
            const unsigned char* p = banner.At(x, y);
            red += p[0] > 60 && p[0] < 140 && p[1] < 40 && p[2] < 40;
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(red, 800 * 40 / 2) << "no banner along the bottom";
    EXPECT_GT(white, 100) << "no text on the banner";
    EXPECT_LT(LitPixels(banner, kRow), kNoBullets) << "the bullets stayed";
    const std::string line = "script error: slot 4 (OpInc in update): operand A is an immediate";
    EXPECT_NE(bed.Err().find(line + "\n"), std::string::npos) << bed.Err();
    EXPECT_NE(bed.Log().find("testbed: " + line), std::string::npos) << bed.Log();

    SaveInPlace(Pattern("still"), file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", 2)) << bed.Err();
    const Image recovered = bed.ShootUntil([&](const Image& i) {
        int red = 0;
        for (int x = 0; x < 800; x++) {
            const unsigned char* p = i.At(x, 590);
            red += p[0] > 60 && p[0] < 140 && p[1] < 40 && p[2] < 40;
        }
        return LitDifference(good, i, kRow) < kNoBullets && red < 400;
    });
    EXPECT_LT(LitDifference(good, recovered, kRow), kNoBullets) << "no recovery on the good save";
    int stillRed = 0;
    for (int x = 0; x < 800; x++) {
        const unsigned char* p = recovered.At(x, 590);
        stillRed += p[0] > 60 && p[0] < 140 && p[1] < 40 && p[2] < 40;
    }
    EXPECT_LT(stillRed, 400) << "the banner stayed";
    EXPECT_EQ(bed.Close(), 0);
}

TEST_F(LiveTest, ACompileErrorShowsABannerAndTheNextGoodSaveRecovers) {
    const fs::path file = Work() / "mine.pat";
    std::unique_ptr<Testbed> watched = Watch(Source("still"), "mine.pat");
    Testbed& bed = *watched;
    EXPECT_GT(LitPixels(bed.Shoot(), kRow), kBulletsThere);

    SaveInPlace(Source("broken"), file);
    ASSERT_TRUE(bed.WaitForErr("error: expected `)`")) << bed.Err();
    const Image banner =
        bed.ShootUntil([](const Image& i) { return LitPixels(i, kRow) < kNoBullets; });
    EXPECT_LT(LitPixels(banner, kRow), kNoBullets);
    int white = 0;
    for (int x = 0; x < 800; x++)
        for (int y = 500; y < 600; y++) {
            const unsigned char* p = banner.At(x, y);
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(white, 300) << "no banner text";
    EXPECT_NE(bed.Err().find("mine.pat:4:1: error: expected `)`, found `}`\n}\n^\n"),
              std::string::npos)
        << bed.Err();
    EXPECT_NE(bed.Log().find("testbed: mine.pat:4:1: error: expected `)`, found `}`"),
              std::string::npos)
        << bed.Log();

    SaveByRename(Source("still"), file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", 2)) << bed.Err();
    Image shot = bed.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kRow) <= kBulletsThere; i++) shot = bed.Shoot();
    EXPECT_GT(LitPixels(shot, kRow), kBulletsThere) << "no recovery";
    EXPECT_EQ(bed.Close(), 0);
}

// Input that would once take the compiler's stack down with the session:
// nesting 7000 deep and a runaway frame, each saved under --watch, each a
// banner; the next good save runs again.
TEST_F(LiveTest, DeepNestingAndARunawayFrameSavedUnderWatchAreBanners) {
    const fs::path file = Work() / "mine.pat";
    std::unique_ptr<Testbed> watched = Watch(Source("still"), "mine.pat");
    Testbed& bed = *watched;
    const fs::path deep = dir_ / "deep.pat";
    std::ofstream(deep) << "let x = " << std::string(7000, '(') << "1" << std::string(7000, ')')
                        << "\nupdate { x += 1 }\n";
    SaveByRename(deep, file);
    ASSERT_TRUE(bed.WaitForErr("nested too deeply")) << bed.Err();
    ASSERT_TRUE(bed.Running());
    const fs::path runaway = dir_ / "runaway.pat";
    std::ofstream(runaway) << "update { repeat 2147483647 { let y = 1 } }\n";
    SaveByRename(runaway, file);
    // Whichever bound it meets first: the watch's budget of instructions,
    // or its time bound (first on a slow build: ASan's).
    ASSERT_TRUE(bed.WaitForErr("(a loop that never ends?)")) << bed.Err();
    EXPECT_TRUE(bed.Err().find("would exceed 100000000 instructions") != std::string::npos ||
                bed.Err().find("longer than its time bound of 0.25 s") != std::string::npos)
        << bed.Err();
    ASSERT_TRUE(bed.Running());
    SaveByRename(Source("still"), file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", 3)) << bed.Err();
    Image shot = bed.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kRow) <= kBulletsThere; i++) shot = bed.Shoot();
    EXPECT_GT(LitPixels(shot, kRow), kBulletsThere) << "no recovery";
    EXPECT_EQ(bed.Close(), 0);
}

// Pixels of `r` near `rgb` (each channel within 40).
long PixelsNear(const Image& image, Rect r, const unsigned char rgb[3]) {
    long n = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
            const unsigned char* p = image.At(x, y);
            n += std::abs(p[0] - rgb[0]) < 40 && std::abs(p[1] - rgb[1]) < 40 &&
                 std::abs(p[2] - rgb[2]) < 40;
        }
    return n;
}

// Under --watch: a saved pattern with a warning runs with the warning's line
// along the bottom and the latest printed line under it (both said on
// standard error); a saved frame that fires for ever becomes the fault's
// banner within its time bound, naming it; the next good save runs again.
TEST_F(LiveTest, WarningsPrintsAndAFrameThatFiresForEverShowAlongTheBottom) {
    const fs::path file = Work() / "mine.pat";
    std::unique_ptr<Testbed> watched = Watch(Source("still"), "mine.pat");
    Testbed& bed = *watched;
    // The two lines' rows (the warning's left of the logo, whose letters are
    // near the printed line's blue).
    const Rect printBand{0, 574, 800, 598}, warningBand{0, 546, 530, 570};
    const unsigned char printText[3] = {0x90, 0xE0, 0xFF}, warningText[3] = {0xB8, 0xB8, 0xB8};
    const Image before = bed.Shoot();

    const fs::path say = dir_ / "say.pat";
    std::ofstream(say) << "update {\n    let unused = 1\n    print(frame, 88888888)\n}\n";
    SaveByRename(say, file);
    ASSERT_TRUE(
        bed.WaitForErr("mine.pat:2:9: warning: `unused` is given a value that is never used"))
        << bed.Err();
    ASSERT_TRUE(bed.WaitForErr("mine.pat:3: frame 30: 29 88888888\n")) << bed.Err();
    const Image said = bed.Shoot();
    EXPECT_GT(PixelsNear(said, printBand, printText),
              PixelsNear(before, printBand, printText) + 100)
        << "no printed line along the bottom";
    EXPECT_GT(PixelsNear(said, warningBand, warningText),
              PixelsNear(before, warningBand, warningText) + 100)
        << "no warning line above it";

    const fs::path forever = dir_ / "forever.pat";
    std::ofstream(forever) << "update {\n    while true { fire(400.0, 300.0, 1.0, 0.0) }\n}\n";
    SaveByRename(forever, file);
    ASSERT_TRUE(bed.WaitForErr("mine.pat:2:18: the run took longer than its time bound of 0.25 s"))
        << bed.Err();
    ASSERT_TRUE(bed.Running());
    EXPECT_NE(bed.Log().find("time bound of 0.25 s"), std::string::npos) << bed.Log();
    const Image banner = bed.Shoot();
    int red = 0;
    for (int x = 0; x < 800; x++)
        for (int y = 500; y < 570; y++) {
            const unsigned char* p = banner.At(x, y);
            red += p[0] > 60 && p[0] < 140 && p[1] < 40 && p[2] < 40;
        }
    EXPECT_GT(red, 800 * 40 / 2) << "no banner along the bottom";

    SaveByRename(Source("still"), file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", 3)) << bed.Err();
    Image shot = bed.Shoot();
    for (int i = 0; i < 20 && LitPixels(shot, kRow) <= kBulletsThere; i++) shot = bed.Shoot();
    EXPECT_GT(LitPixels(shot, kRow), kBulletsThere) << "no recovery";
    EXPECT_EQ(bed.Close(), 0);
}

TEST_F(LiveTest, WithoutWatchACompileErrorEndsTheProgramWithStatus3) {
    Testbed bed(Work(), {"--assets", RUN_DIR, Source("broken").string()});
    EXPECT_EQ(bed.Wait(30s), 3);
    EXPECT_NE(bed.Err().find("broken.pat:4:1: error: expected `)`, found `}`"), std::string::npos)
        << bed.Err();
}

TEST_F(LiveTest, OpensABulletMLFileWithItsOptionsAndNamesTheElementOfAnError) {
    {
        // A ring of 36 that stands still a while (speed 0.01) at the emitter.
        std::ofstream(Work() / "ring.xml")
            << "<bulletml><action label=\"top\"><repeat><times>36</times><action><fire>"
               "<direction type=\"sequence\">10</direction><speed>0.01</speed><bullet/></fire>"
               "</action></repeat></action></bulletml>\n";
        std::ofstream(Work() / "bad.xml")
            << "<bulletml>\n<action label=\"top\"><wait>1 + * 2</wait></action>\n</bulletml>\n";
    }
    Testbed bed(Work(), {"--assets", RUN_DIR, "--rank", "1", "--fixed-rand", "0.5", "--emitter",
                         "400,100", "ring.xml"});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    EXPECT_EQ(bed.Close(), 0);
    EXPECT_EQ(bed.Err().find("error"), std::string::npos) << bed.Err();
    EXPECT_NE(bed.Err().find("got inst id: 0xff\n"), std::string::npos) << "compiled and loaded";

    Testbed broken(Work(), {"--assets", RUN_DIR, "bad.xml"});
    EXPECT_EQ(broken.Wait(30s), 3);
    EXPECT_NE(broken.Err().find("bad.xml:2:31: error: bad expression in `wait`: unexpected `*`"),
              std::string::npos)
        << broken.Err();

    Testbed badRank(Work(), {"--assets", RUN_DIR, "--rank", "2", "ring.xml"});
    EXPECT_EQ(badRank.Wait(30s), 2);
    EXPECT_NE(badRank.Err().find("--rank takes a number 0..1, not \"2\""), std::string::npos)
        << badRank.Err();
}

// BulletML files that once froze or ended a session, each saved under
// --watch: the ones beyond a limit are a banner naming the element at once,
// a fractal past 10 000 live bullets and a chain of references that doubles
// 40 times (each action a task of its own) run; the next good save runs
// again.
TEST_F(LiveTest, BulletMLFilesThatOnceEndedTheSessionSavedUnderWatch) {
    const std::string ring =
        "<bulletml><action label=\"top\"><repeat><times>36</times><action><fire>"
        "<direction type=\"sequence\">10</direction><speed>0.01</speed><bullet/></fire>"
        "</action></repeat></action></bulletml>\n";
    auto repeated = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    std::string chain = "<action label=\"top\"><actionRef label=\"a1\"/></action>";
    for (int i = 1; i < 40; i++)
        chain += "<action label=\"a" + std::to_string(i) + "\">" +
                 repeated("<actionRef label=\"a" + std::to_string(i + 1) + "\"/>", 2) + "</action>";
    chain += "<action label=\"a40\"><fire><bullet/></fire><wait>1</wait></action>";
    const std::string pairs = "<action label=\"top\">" +
                              repeated("<fire><bullet/></fire><wait>1</wait>\n", 20000) +
                              "</action>";
    const std::string deep = "<action label=\"top\">" +
                             repeated("<repeat><times>1</times><action>", 100000) +
                             repeated("</action></repeat>", 100000) + "</action>";
    const std::string fractal =
        "<action label=\"top\"><fire><direction type=\"absolute\">180</direction>"
        "<bulletRef label=\"f\"><param>1</param></bulletRef></fire></action>"
        "<bullet label=\"f\"><speed>$1</speed><action><wait>4</wait>"
        "<fire><direction type=\"relative\">25</direction><bulletRef label=\"f\">"
        "<param>$1 + 1</param></bulletRef></fire><fire><direction type=\"relative\">-25"
        "</direction><bulletRef label=\"f\"><param>$1 + 1</param></bulletRef></fire>"
        "<vanish/></action></bullet>";
    struct Saved {
        std::string body;
        const char* said;  // what standard error then holds
    };
    const Saved saves[] = {
        {chain, nullptr},
        {deep, "the elements nest more than 512 deep"},
        {pairs, "instructions; the machine holds 65536"},
        {fractal, nullptr},
    };
    const fs::path file = Work() / "mine.xml";
    const fs::path good = dir_ / "ring.xml";
    std::ofstream(good) << ring;
    std::unique_ptr<Testbed> watched = Watch(good, "mine.xml");
    Testbed& bed = *watched;
    int reloads = 0;
    for (const Saved& s : saves) {
        const fs::path next = dir_ / "next.xml";
        std::ofstream(next) << "<bulletml>" << s.body << "</bulletml>\n";
        SaveByRename(next, file);
        ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", ++reloads)) << bed.Err();
        if (s.said) {
            ASSERT_TRUE(bed.WaitForErr(s.said)) << bed.Err().substr(0, 2000);
        }
        // Frames go on: two screenshots, each a frame drawn after the save.
        bed.Shoot();
        bed.Shoot();
        ASSERT_TRUE(bed.Running()) << bed.Err().substr(0, 2000);
    }
    SaveByRename(good, file);
    ASSERT_TRUE(bed.WaitForErr("was saved; reloading it", ++reloads)) << bed.Err();
    bed.Shoot();
    EXPECT_TRUE(bed.Running());
    EXPECT_EQ(bed.Close(), 0);
}

TEST_F(LiveTest, WithoutWatchAFaultEndsTheProgramWithStatus3) {
    Testbed bed(Work(), {"--assets", RUN_DIR, Pattern("fatal").string()});
    EXPECT_EQ(bed.Wait(30s), 3);
    EXPECT_NE(
        bed.Err().find("\nscript error: slot 4 (OpInc in update): operand A is an immediate\n"),
        std::string::npos)
        << bed.Err();
}

TEST_F(LiveTest, PFreezesTheBulletsAndNRunsExactlyOneFrame) {
    Testbed bed(Work(), {"--assets", RUN_DIR, Pattern("stream").string()});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    bed.Key("p");
    ASSERT_TRUE(bed.WaitForLog("paused after pattern frame")) << bed.Log();
    // Once the trails have faded, nothing changes while paused.
    const Image a = bed.ShootSettled(kRow);
    const Image b = bed.Shoot();
    EXPECT_GT(LitPixels(a, kRow), kBulletsThere);
    EXPECT_EQ(LitDifference(a, b, kRow), 0) << "bullets moved or were made while paused";
    EXPECT_GT(PausedPixels(a), 40) << "\"paused\" is not shown";
    bed.Key("n");
    ASSERT_TRUE(bed.WaitForLog("one frame: pattern frame")) << bed.Log();
    const Image c = bed.Shoot();
    EXPECT_GT(LitDifference(b, c, kRow), 100) << "N ran no frame";
    bed.Key("n");
    bed.Key("n");
    ASSERT_TRUE(bed.WaitForLog("one frame: pattern frame", 3)) << bed.Log();
    const Image d = bed.ShootSettled(kRow);
    const Image e = bed.Shoot();
    EXPECT_EQ(LitDifference(d, e, kRow), 0) << "N left the pattern running";
    bed.Key("p");
    ASSERT_TRUE(bed.WaitForLog("resumed after pattern frame")) << bed.Log();
    const Image f = bed.ShootUntil([&](const Image& i) { return LitDifference(e, i, kRow) > 100; });
    EXPECT_GT(LitDifference(e, f, kRow), 100) << "P did not resume";
    EXPECT_LT(PausedPixels(f), 5) << "\"paused\" stayed";
    EXPECT_EQ(bed.Close(), 0);

    const std::string log = bed.Log();
    const std::vector<long> paused = LoggedFrames(log, "paused after pattern frame");
    const std::vector<long> steps = LoggedFrames(log, "one frame: pattern frame");
    const std::vector<long> resumed = LoggedFrames(log, "resumed after pattern frame");
    ASSERT_EQ(paused.size(), 1u) << log;
    ASSERT_EQ(steps.size(), 3u) << log;
    ASSERT_EQ(resumed.size(), 1u) << log;
    EXPECT_EQ(steps[0], paused[0] + 1);
    EXPECT_EQ(steps[1], paused[0] + 2);
    EXPECT_EQ(steps[2], paused[0] + 3);
    EXPECT_EQ(resumed[0], paused[0] + 3) << "frames ran while paused besides the three N";
}

TEST_F(LiveTest, RStartsThePatternOverWithTheSameSeeding) {
    Testbed bed(Work(), {"--seed", "99", "--assets", RUN_DIR, Pattern("scatter").string()});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    const Image before = bed.Shoot();
    bed.Key("r");
    ASSERT_TRUE(bed.WaitForLog("restarting ")) << bed.Log();
    const Image after = bed.Shoot();
    EXPECT_EQ(bed.Close(), 0);
    // The log says at which pattern frame R came.
    const std::vector<long> restarted =
        LoggedFrames(bed.Log(), "restarting .+ after pattern frame");
    ASSERT_EQ(restarted.size(), 1u) << bed.Log();
    EXPECT_GT(restarted[0], 0) << bed.Log();
    // Loaded twice; only the start-up's load lists its two function headers.
    EXPECT_EQ(Count(bed.Err(), "got inst id: 0xff\n"), 2) << bed.Err();
    EXPECT_GT(LitPixels(before, kScatter), kBulletsThere);
    EXPECT_LT(LitDifference(before, after, kScatter), kNoBullets);
}

TEST_F(LiveTest, ASeedMakesTwoRunsDrawTheSame) {
    auto run = [&](const char* seed) {
        Testbed bed(Work(), {"--seed", seed, "--assets", RUN_DIR, Pattern("scatter").string()});
        EXPECT_TRUE(bed.WaitForWindow()) << bed.Err();
        Image shot = bed.Shoot();
        EXPECT_EQ(bed.Close(), 0);
        return shot;
    };
    const Image first = run("12345");
    const Image second = run("12345");
    const Image other = run("54321");
    EXPECT_GT(LitPixels(first, kScatter), kBulletsThere);
    EXPECT_LT(LitDifference(first, second, kScatter), kNoBullets);
    EXPECT_GT(LitDifference(first, other, kScatter), kBulletsThere) << "the seed changed nothing";
}

// Trails are the default: stream.lsa's volleys draw as lines of streaks over
// a bright sky. T clears the scene every frame (the bullets as dots, the sky
// dark), T again brings the streaks back; --no-trails starts without them.
TEST_F(LiveTest, TrailsByDefaultAndTOrNoTrailsClearTheScene) {
    // The streaks build up over a few frames once the clearing stops.
    auto streaks = [](Testbed& bed, long above) {
        Image shot = bed.Shoot();
        for (int i = 0; i < 20 && RedPixels(shot, kRow) <= above; i++) shot = bed.Shoot();
        return shot;
    };
    Testbed bed(Work(), {"--assets", RUN_DIR, Pattern("stream").string()});
    ASSERT_TRUE(bed.WaitForWindow()) << bed.Err();
    const Image trails = bed.Shoot();
    bed.Key("t");
    const Image cleared = bed.Shoot();
    EXPECT_GT(RedPixels(cleared, kRow), kBulletsThere) << "the bullets are not drawn";
    EXPECT_LT(RedPixels(cleared, kRow) * 2, RedPixels(trails, kRow))
        << "T left the streaks behind the bullets";
    EXPECT_LT(Brightness(cleared, kCameraArea) * 4, Brightness(trails, kCameraArea))
        << "T did not clear the scene";
    bed.Key("t");
    const Image back = streaks(bed, RedPixels(cleared, kRow) * 2);
    EXPECT_GT(RedPixels(back, kRow), RedPixels(cleared, kRow) * 2) << "T again brought no trails";
    EXPECT_EQ(bed.Close(), 0);
    const std::string log = bed.Log();
    const size_t off = log.find("testbed: trails off\n");
    EXPECT_NE(off, std::string::npos) << log;
    EXPECT_NE(log.find("testbed: trails on\n", off), std::string::npos) << log;

    Testbed clean(Work(), {"--no-trails", "--assets", RUN_DIR, Pattern("stream").string()});
    ASSERT_TRUE(clean.WaitForWindow()) << clean.Err();
    const Image none = clean.Shoot();
    EXPECT_GT(RedPixels(none, kRow), kBulletsThere);
    EXPECT_LT(RedPixels(none, kRow) * 2, RedPixels(trails, kRow)) << "--no-trails left streaks";
    EXPECT_LT(Brightness(none, kCameraArea) * 4, Brightness(trails, kCameraArea));
    clean.Key("t");
    EXPECT_GT(RedPixels(streaks(clean, RedPixels(none, kRow) * 2), kRow), RedPixels(none, kRow) * 2)
        << "T brought no trails after --no-trails";
    EXPECT_EQ(clean.Close(), 0);
}

// A played 800 x 600 frame (RGB rows) as an image.
Image AsImage(const std::vector<uint8_t>& rgb) {
    Image image;
    image.width = 800;
    image.height = 600;
    image.rgb = rgb;
    return image;
}

// Pixels of `r` whose colour differs in two played frames.
long ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Rect r) {
    return ChangedPixels(AsImage(a), AsImage(b), r);
}

// The field of the overview below the overlay's lines and beside the logo.
constexpr Rect kField{0, 180, 800, 530};

// A GIF plays at the pattern's time: 12 frames last 12/60 s, however long
// the machine took to draw them; every other frame is kept, and the stream
// moves from each to the next.
TEST_F(LiveTest, CaptureWritesAnAnimatedGifOfNFrames) {
    // From frame 60 on, when the scene has built up and the field is full.
    Testbed bed(Work(), {"--capture", "12", "out.gif", "--capture-from", "60", "--assets", RUN_DIR,
                         "--view", "overview", Pattern("stream").string()});
    ASSERT_EQ(bed.Wait(60s), 0) << bed.Err();
    // The message counts the GIF's frames and says how they were chosen.
    EXPECT_NE(bed.Err().find("testbed: wrote 6 frames to out.gif (a GIF keeps every other one "
                             "of the 12 frames captured, each shown for the time of two)\n"),
              std::string::npos)
        << bed.Err();
    const GifPlayback play = PlayGif((Work() / "out.gif").string());
    ASSERT_TRUE(play.ok) << play.error;
    EXPECT_EQ(play.width, 800);
    EXPECT_EQ(play.height, 600);
    ASSERT_EQ(play.frames.size(), 6u);
    EXPECT_EQ(play.TotalDelay(), 20) << "12 frames at 60 a second";
    EXPECT_EQ(play.delays, (std::vector<int>{3, 4, 3, 3, 4, 3}));
    for (size_t i = 1; i < play.frames.size(); i++)
        EXPECT_GT(ChangedPixels(play.frames[i], play.frames[i - 1], kRow), 100)
            << "frame " << i << " does not move";
}

// MP4 and WebM decode back (through FFmpeg's libraries) with every frame, the
// window's size and N/60 s.
TEST_F(LiveTest, CaptureWritesAnMp4AndAWebmThatDecode) {
    for (const char* name : {"clip.mp4", "clip.webm"}) {
        Testbed bed(Work(),
                    {"--capture", "30", name, "--assets", RUN_DIR, Pattern("stream").string()});
        ASSERT_EQ(bed.Wait(60s), 0) << bed.Err();
        const VideoFacts facts = ProbeVideo((Work() / name).string());
        ASSERT_TRUE(facts.ok) << name << ": " << facts.error;
        EXPECT_EQ(facts.frames, 30) << name;
        EXPECT_EQ(facts.width, 800) << name;
        EXPECT_EQ(facts.height, 600) << name;
        EXPECT_NEAR(facts.seconds, 0.5, 0.5 * 0.05) << name;
        EXPECT_NEAR(facts.span, 0.5, 0.5 * 0.05) << name;
    }
}

// --capture-from F: the first frame captured is the one a whole run shows
// after pattern frame F (the march stands where F says; four frames off it
// stands 8 units away), though the frames before ran ahead, the first F - 96
// undrawn.
TEST_F(LiveTest, CaptureFromStartsAtThatPatternFrame) {
    Testbed all(Work(), {"--capture", "101", "all", "--view", "overview", "--seed", "1", "--assets",
                         RUN_DIR, Pattern("march").string()});
    ASSERT_EQ(all.Wait(120s), 0) << all.Err();
    fs::create_directories(Work() / "late");
    Testbed late(Work() / "late",
                 {"--capture-from", "100", "--capture", "1", "from", "--view", "overview", "--seed",
                  "1", "--assets", RUN_DIR, Pattern("march").string()});
    ASSERT_EQ(late.Wait(60s), 0) << late.Err();
    Image from, same, before;
    ASSERT_TRUE(ReadImage(Work() / "late" / "from" / "frame0000.png", from));
    ASSERT_TRUE(ReadImage(Work() / "all" / "frame0100.png", same));
    ASSERT_TRUE(ReadImage(Work() / "all" / "frame0096.png", before));
    EXPECT_GT(LitPixels(from, kField), kBulletsThere);
    EXPECT_LT(LitDifference(from, same, kField), kNoBullets) << "not pattern frame 100";
    EXPECT_GT(LitDifference(from, before, kField), kBulletsThere / 3)
        << "the frames four before look the same: the test proves nothing";
}

// --view overview: the camera starts in the overview (the row is where the
// overview shows it at the 30th frame, when the glide alone would be ending)
// and stays there when Space is pressed and let go.
TEST_F(LiveTest, ViewOverviewStartsAndStaysInTheOverview) {
    // The 30th frame: the scene has built up.
    Testbed close(Work(), {"--capture-from", "29", "--capture", "1", "close", "--assets", RUN_DIR,
                           Pattern("still").string()});
    ASSERT_EQ(close.Wait(60s), 0) << close.Err();
    fs::create_directories(Work() / "o");
    Testbed over(Work() / "o", {"--capture-from", "29", "--capture", "1", "over", "--view",
                                "overview", "--assets", RUN_DIR, Pattern("still").string()});
    ASSERT_EQ(over.Wait(60s), 0) << over.Err();
    Image closeShot, overShot;
    ASSERT_TRUE(ReadImage(Work() / "close" / "frame0000.png", closeShot));
    ASSERT_TRUE(ReadImage(Work() / "o" / "over" / "frame0000.png", overShot));
    EXPECT_GT(LitPixels(overShot, kRow), kBulletsThere) << "not the overview";
    EXPECT_GT(LitDifference(overShot, closeShot, kRow), kBulletsThere) << "the close view is too";

    fs::create_directories(Work() / "w");
    Testbed watched(Work() / "w",
                    {"--view", "overview", "--assets", RUN_DIR, Pattern("still").string()});
    ASSERT_TRUE(watched.WaitForWindow(false)) << watched.Err();
    // The scene builds up over its first frames.
    Image built = watched.Shoot();
    for (int i = 0; i < 40 && LitPixels(built, kRow) <= kBulletsThere; i++) built = watched.Shoot();
    EXPECT_GT(LitPixels(built, kRow), kBulletsThere);
    watched.Key("space");
    // The glide back would take 30 frames: wait for well over that.
    Image shot = watched.Shoot();
    for (int i = 0; i < 10; i++) shot = watched.Shoot();
    EXPECT_GT(LitPixels(shot, kRow), kBulletsThere) << "Space left the overview";
    EXPECT_EQ(watched.Close(), 0);
}

// SIGTERM or SIGINT during a capture: the file holds the frames so far and
// reads back whole, the message says how many, and the status is 128 + the
// signal's number. The window closed before the capture is complete: the
// same, with status 1.
TEST_F(LiveTest, ASignalFinishesACaptureWithItsFramesSoFar) {
    const struct {
        int signal;  // 0: close the window
        const char* out;
    } cases[] = {{SIGTERM, "cut.gif"}, {SIGINT, "cut.mp4"}, {0, "closed.webm"}};
    for (const auto& c : cases) {
        Testbed bed(Work(), {"--capture", "1000000", c.out, "--assets", RUN_DIR,
                             Pattern("stream").string()});
        ASSERT_TRUE(bed.WaitForWindow(false)) << bed.Err();
        bed.Shoot();  // a screenshot is taken in a frame: frames have run
        bed.Shoot();
        if (c.signal) {
            bed.Signal(c.signal);
            ASSERT_EQ(bed.Wait(60s), 128 + c.signal) << c.out << "\n" << bed.Err();
        } else {
            ASSERT_EQ(bed.Close(), 1) << c.out << "\n" << bed.Err();
        }
        std::smatch match;
        const std::string err = bed.Err();
        ASSERT_TRUE(std::regex_search(
            err, match, std::regex("testbed: capture stopped after ([0-9]+) of 1000000 frames\n")))
            << err;
        const int frames = std::stoi(match[1]);
        EXPECT_GE(frames, 1) << c.out;
        const bool gif = std::string(c.out).find(".gif") != std::string::npos;
        // What the file holds: a GIF every other frame (the stream moves
        // every frame, so none is left out for changing nothing).
        const int written = gif ? (frames + 1) / 2 : frames;
        EXPECT_NE(err.find("testbed: wrote " + std::to_string(written) + " frames to " + c.out),
                  std::string::npos)
            << err;
        if (gif) {
            const GifPlayback play = PlayGif((Work() / c.out).string());
            ASSERT_TRUE(play.ok) << play.error;
            EXPECT_EQ(play.frames.size(), size_t(frames + 1) / 2);
            EXPECT_NEAR(play.TotalDelay(), frames * 100.0 / 60, 1.0);
        } else {
            const VideoFacts facts = ProbeVideo((Work() / c.out).string());
            ASSERT_TRUE(facts.ok) << facts.error;
            EXPECT_EQ(facts.frames, frames);
            EXPECT_NEAR(facts.span, frames / 60.0, frames / 60.0 * 0.05 + 1e-9);
        }
    }
}

TEST_F(LiveTest, CaptureIntoAFolderWritesNumberedPngs) {
    Testbed bed(Work(),
                {"--capture", "3", "frames", "--assets", RUN_DIR, Pattern("still").string()});
    ASSERT_EQ(bed.Wait(60s), 0) << bed.Err();
    for (const char* name : {"frame0000.png", "frame0001.png", "frame0002.png"}) {
        Image frame;
        ASSERT_TRUE(ReadImage(Work() / "frames" / name, frame)) << name;
        EXPECT_EQ(frame.width, 800);
        EXPECT_EQ(frame.height, 600);
    }
    EXPECT_FALSE(fs::exists(Work() / "frames" / "frame0003.png"));
}

TEST_F(LiveTest, ABadCommandLineGivesTheUsageAndStatus2) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--seed", "x"},
                                               {"--seed", "4294967296"},
                                               {"--seed", " 5"},
                                               {"--bogus"},
                                               {"a.lsb", "b.lsb"},
                                               {"--capture", "0", "x.gif"},
                                               {"--capture", "5"}}) {
        Testbed bed(Work(), args);
        EXPECT_EQ(bed.Wait(10s), 2) << args[0];
        EXPECT_NE(bed.Err().find("usage: testbed"), std::string::npos) << args[0];
    }
}

}  // namespace

namespace {

// The keys lines of a replay ("keys K N"), in order.
std::vector<std::pair<int, long>> ReplayKeys(const std::string& replay) {
    std::vector<std::pair<int, long>> runs;
    std::istringstream lines(replay);
    std::string line;
    while (std::getline(lines, line)) {
        int keys;
        long frames;
        if (sscanf(line.c_str(), "keys %d %ld", &keys, &frames) == 2)
            runs.emplace_back(keys, frames);
    }
    return runs;
}

}  // namespace

// What a person does in the window -- the arrows held, a pause in which the
// player moves on -- comes back from the replay headless, checkpoint for
// checkpoint, and in the window again; a signal ends a recording with what it
// has.
TEST_F(LiveTest, ARecordingInTheWindowReplaysExactly) {
    const fs::path rep = Work() / "walk.rep";
    {
        Testbed bed(Work(), {"--seed", "7", "--record", rep.string(), "--assets", RUN_DIR,
                             Pattern("stream").string()});
        ASSERT_TRUE(bed.WaitForWindow(false)) << bed.Err();
        // Each screenshot is taken in a frame: a key held across two of
        // them is held for at least one frame the pattern ran.
        auto hold = [&](const char* key) {
            bed.KeyDown(key);
            bed.Shoot();
            bed.Shoot();
            bed.KeyUp(key);
            bed.Shoot();
        };
        hold("Up");
        hold("Left");
        bed.Key("p");
        hold("Down");  // paused: the player moves, the pattern does not
        bed.Key("p");
        hold("Right");
        EXPECT_EQ(bed.Close(), 0) << bed.Err();
        EXPECT_NE(bed.Err().find("testbed: wrote the replay of "), std::string::npos) << bed.Err();
    }
    const std::string replay = ReadText(rep);
    ASSERT_EQ(replay.rfind("lsb-replay 1\n", 0), 0u) << replay;
    EXPECT_NE(replay.find("\nseed 7\n"), std::string::npos) << replay;
    int held = 0;
    for (const auto& [keys, frames] : ReplayKeys(replay)) held |= keys;
    EXPECT_EQ(held & (4 | 1 | 2), 4 | 1 | 2) << "Up, Left and Right reached the replay\n" << replay;
    EXPECT_NE(replay.find("\nplace "), std::string::npos)
        << "the paused frames' walk is kept as a place\n"
        << replay;

    // Headless, on one thread and on four: every checkpoint and the end.
    for (const char* threads : {"1", "4"}) {
        const std::string out =
            Shell(std::string(LSBRUN) + " --threads " + threads + " --replay " + rep.string() +
                  " --verify " + Pattern("stream").string() + " 2>&1; echo status=$?");
        EXPECT_NE(out.find("status=0"), std::string::npos) << out;
        EXPECT_NE(out.find("match"), std::string::npos) << out;
    }

    // In the window: the person's arrows count for nothing, and the log says
    // the run was the recorded one.
    {
        Testbed bed(Work(),
                    {"--replay", rep.string(), "--assets", RUN_DIR, Pattern("stream").string()});
        ASSERT_TRUE(bed.WaitForWindow(false)) << bed.Err();
        bed.KeyDown("Up");
        ASSERT_TRUE(bed.WaitForErr("the recorded run", 1, std::chrono::seconds(120))) << bed.Err();
        bed.KeyUp("Up");
        EXPECT_EQ(bed.Err().find("lost its way"), std::string::npos) << bed.Err();
        EXPECT_EQ(bed.Close(), 0);
        EXPECT_NE(bed.Log().find("paused after pattern frame"), std::string::npos) << bed.Log();
    }

    // A replay of another file is refused before anything runs.
    {
        Testbed bed(Work(),
                    {"--replay", rep.string(), "--assets", RUN_DIR, Pattern("scatter").string()});
        EXPECT_EQ(bed.Wait(60s), 1);
        EXPECT_NE(bed.Err().find("is not the file the replay was recorded with"), std::string::npos)
            << bed.Err();
    }

    // SIGTERM while recording: status 143 and the frames so far, verified.
    const fs::path cut = Work() / "cut.rep";
    {
        Testbed bed(Work(),
                    {"--record", cut.string(), "--assets", RUN_DIR, Pattern("stream").string()});
        ASSERT_TRUE(bed.WaitForWindow(false)) << bed.Err();
        bed.Shoot();
        bed.Signal(SIGTERM);
        EXPECT_EQ(bed.Wait(60s), 143) << bed.Err();
    }
    const std::string out = Shell(std::string(LSBRUN) + " --replay " + cut.string() + " --verify " +
                                  Pattern("stream").string() + " 2>&1; echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}
