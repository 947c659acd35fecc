// replay_run_test.cpp: lsbrun's replays, bot and heatmap as a program -- a
// run recorded with a still player and with the bot, then verified headless
// on one and on four threads; a replay edited by one byte failing at its
// frame; a replay of a changed pattern refused unless --force; the bot's
// replay the same twice; the heatmap's pixels where a still bullet sat, the
// player stood and a collision was counted.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/command_result.h"

#include "tests/screenshot_image.h"

namespace fs = std::filesystem;

namespace {

using Result = CommandResult;

class ReplayRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lsb-replay-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Result Lsbrun(const std::string& args) const {
        return RunCommand(std::string(LSBRUN) + " " + args, Path("stderr.txt"));
    }

    fs::path dir_;
};

// Aimed, random and turning bullets: the player's moves change the run.
const char kPattern[] = R"(update {
    if frame % 6 == 0 {
        let toward = aim(400.0, 40.0)
        for k in -1..2 {
            let b = fire(400.0, 40.0, 2.0 + rand(0.0, 1.5), toward + k * 12.0, RICE)
            b.spin = 0.002
        }
    }
}
)";

TEST_F(ReplayRunTest, RecordedRunsVerifyOnOneAndFourThreads) {
    const std::string pat = Write("aimed.pat", kPattern);
    for (const char* player : {"", "--bot --bot-depth 8"}) {
        SCOPED_TRACE(player);
        const Result rec =
            Lsbrun(std::string(player) + " --frames 300 --seed 3 --threads 4 --record " +
                   Path("r.rep") + " " + pat);
        ASSERT_EQ(rec.status, 0) << rec.err;
        EXPECT_EQ(Read("r.rep").rfind("lsb-replay 1\npattern ", 0), 0u);
        for (const char* threads : {"1", "4"}) {
            const Result v =
                Lsbrun(std::string("--replay ") + Path("r.rep") + " --verify --threads " + threads);
            EXPECT_EQ(v.status, 0) << threads << ": " << v.out << v.err;
            EXPECT_NE(v.out.find("verify: 5 checkpoints and the final counts match\n"),
                      std::string::npos)
                << v.out;
            // The replay's counts are the recorded run's.
            EXPECT_EQ(v.out.substr(0, v.out.find("speed:")),
                      rec.out.substr(0, rec.out.find("speed:")));
        }
    }
}

TEST_F(ReplayRunTest, AReplayEditedByOneByteFailsAtItsFrame) {
    const std::string pat = Write("aimed.pat", kPattern);
    ASSERT_EQ(Lsbrun("--bot --frames 300 --seed 3 --record " + Path("r.rep") + " " + pat).status,
              0);
    const std::string good = Read("r.rep");
    struct Case {
        const char* what;
        std::string line;  // the line edited: its last digit (or letter) changed
        const char* frame;
    };
    const size_t check180 = good.find("\ncheck 180 ") + 1;
    const size_t firstKeys = good.find("\nkeys ") + 1;
    const Case cases[] = {
        {"a checksum", good.substr(check180, good.find('\n', check180) - check180), "180"},
        {"the first keys", good.substr(firstKeys, good.find('\n', firstKeys) - firstKeys), "60"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.line);
        // Key bits: other bits (1 and 2 are turns, 10 and 11 moves back);
        // a hex digit: another hex digit.
        std::string edited = c.line;
        if (edited.rfind("keys ", 0) == 0) {
            const bool two = edited[6] != ' ';
            char& digit = edited[two ? 6 : 5];
            digit = two ? (digit == '0' ? '1' : '0') : (digit == '1' ? '2' : '1');
        } else {
            char& last = edited[edited.find(' ', 10) - 1];
            last = last == '0' ? '1' : '0';
        }
        text.replace(at, c.line.size(), edited);
        ASSERT_EQ(text.size(), good.size()) << c.what;
        Write("e.rep", text);
        const Result v = Lsbrun("--replay " + Path("e.rep") + " --verify");
        EXPECT_EQ(v.status, 1) << c.what;
        EXPECT_NE(v.out.find(std::string("verify: mismatch at frame ") + c.frame + ": checksum "),
                  std::string::npos)
            << c.what << ": " << v.out << v.err;
        EXPECT_TRUE(std::regex_search(v.out, std::regex("\\d+ live bullets, expected \\d+; "
                                                        "collisions \\d+, expected \\d+")))
            << v.out;
    }
}

TEST_F(ReplayRunTest, AReplayOfAChangedPatternIsRefusedUnlessForced) {
    const std::string pat = Write("aimed.pat", kPattern);
    ASSERT_EQ(Lsbrun("--frames 120 --seed 3 --record " + Path("r.rep") + " " + pat).status, 0);
    Write("aimed.pat", std::string("// a comment changes the bytes, not the run\n") + kPattern);
    const Result refused = Lsbrun("--replay " + Path("r.rep") + " --verify");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.err.find(pat + " has changed since the replay " + Path("r.rep") + " was recorded"),
        std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--force runs it anyway"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    const Result forced = Lsbrun("--replay " + Path("r.rep") + " --verify --force");
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    // A pattern that runs otherwise fails the verification too.
    std::string other = kPattern;
    other.replace(other.find("2.0 + rand"), 3, "2.5");
    Write("aimed.pat", other);
    const Result changed = Lsbrun("--replay " + Path("r.rep") + " --verify --force");
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.out.find("verify: mismatch at frame 60: "), std::string::npos) << changed.out;
    // A replay that is not one is refused as such.
    Write("bad.rep", "lsb-replay 9\n");
    const Result bad = Lsbrun("--replay " + Path("bad.rep"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 1: not a replay"), std::string::npos) << bad.err;
}

TEST_F(ReplayRunTest, TheBotRecordsTheSameReplayEveryTime) {
    const std::string pat = Write("aimed.pat", kPattern);
    const char* runs[][2] = {{"a.rep", "1"}, {"b.rep", "1"}, {"c.rep", "4"}};
    for (const auto& run : runs)
        ASSERT_EQ(Lsbrun(std::string("--bot --frames 240 --seed 5 --threads ") + run[1] +
                         " --record " + Path(run[0]) + " " + pat)
                      .status,
                  0);
    EXPECT_EQ(Read("a.rep"), Read("b.rep"));
    EXPECT_EQ(Read("a.rep"), Read("c.rep"));
    // It moved: more than one key run.
    EXPECT_NE(Read("a.rep").find("\nkeys ", Read("a.rep").find("\nkeys ") + 1), std::string::npos);
}

TEST_F(ReplayRunTest, TheHeatmapShowsWhereAStillBulletSatAndThePlayerStood) {
    // A still bullet at (600.5, 100.5) from the first frame; at frame 30 one
    // on the player at (500, 300): a collision there.
    const std::string pat = Write("still.pat", R"(update {
    if frame == 0 { fire(600.5, 100.5, 0.0, 0.0, PELLET) }
    if frame == 30 { fire(500.0, 303.0, 0.0, 0.0, PELLET) }
}
)");
    const Result r =
        Lsbrun("--frames 60 --seed 1 --player 500,300 --heatmap " + Path("h.png") + " " + pat);
    ASSERT_EQ(r.status, 0) << r.err;
    Image image;
    ASSERT_TRUE(ReadImage(Path("h.png"), image));
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    auto rgb = [&](int x, int y) {
        const unsigned char* p = image.At(x, y);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    struct Pixel {
        const char* what;
        int x, y;
        const char* rgb;
    };
    const Pixel pixels[] = {
        {"the still bullet: the most bullets", 600, 100, "255,255,255"},
        {"beside it: none", 602, 100, "12,12,20"},
        {"far from everything", 700, 200, "12,12,20"},
        {"the collision, where the player stood", 500, 300, "240,30,40"},
        {"right of the collision's disc: nothing", 520, 300, "12,12,20"},
    };
    for (const Pixel& p : pixels) EXPECT_EQ(rgb(p.x, p.y), p.rgb) << p.what;
}

}  // namespace
