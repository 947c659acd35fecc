// tools_test.cpp: lsbasm, lsbdis and lsbrun as programs -- their exit
// statuses, messages and files; the round trip through the programs; and
// lsbrun --dump on small scripts against hand-checked final states.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/command_result.h"

#include "script/script_error.h"
#include "tests/support/scratch_mount.h"
#include "tools/lsb/file_bytes.h"

namespace fs = std::filesystem;

namespace {

using Result = CommandResult;

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Tests in one process share the name, which works because each removes the folder before
        // the next creates it.
        dir_ = fs::temp_directory_path() / ("lsb-tools-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string Write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, so it is closed and flushed at the end of this statement and
        // a tool started next sees the whole file. An existing file is replaced, which the map
        // tests rely on.
        std::ofstream(Path(name)) << text;
        return Path(name);
    }

    Result Exec(const std::string& command) const {
        return RunCommand(command, Path("stderr.txt"));
    }

    // Assembles `source` into NAME.lsb and returns its path.
    std::string Compile(const std::string& name, const std::string& source) const {
        // No -o is given, so the assembler itself must name its output NAME.lsb beside the source.
        // Callers depend on that name.
        const std::string lsa = Write(name + ".lsa", source);
        const Result r = Exec(std::string(LSBASM) + " " + lsa);
        EXPECT_EQ(r.status, 0) << r.err;
        return Path(name + ".lsb");
    }

    fs::path dir_;
};

// The JSON array of `count` payload strings, all zero except those given.
std::string Payloads(int count, std::initializer_list<std::pair<int, const char*>> set) {
    // A payload is the eight bytes of a register in hex, 16 digits, high byte first. For example,
    // count 3 with {1, "0000000000000009"} gives a zero, the 9 and a zero, separated by a comma
    // and a blank as in the dump.
    std::string out = "[";
    for (int i = 0; i < count; i++) {
        const char* v = "0000000000000000";
        for (const auto& [index, value] : set)
            if (index == i) v = value;
        out += std::string(i ? ", \"" : "\"") + v + "\"";
    }
    return out + "]";
}

TEST_F(ToolsTest, LsbasmErrorsWriteNoFile) {
    const std::string lsa = Write("bad.lsa", "function f\n  frob i1\n  push i999\nend\n");
    const Result r = Exec(std::string(LSBASM) + " -o " + Path("bad.lsb") + " " + lsa);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lsa + ":2:3: error: unknown mnemonic 'frob'\n" + lsa +
                         ":3:8: error: index 999 does not fit the operand's one byte (0..255)\n");
    EXPECT_FALSE(fs::exists(Path("bad.lsb")));
    EXPECT_EQ(Exec(std::string(LSBASM) + " " + Path("missing.lsa")).status, 1);
    EXPECT_EQ(Exec(std::string(LSBASM)).status, 2);
}

TEST_F(ToolsTest, LsbasmNamesItsOutputAfterItsInput) {
    const std::string lsa = Write("ok.lsa", "function init\n inc 3\nend\n");
    // A warning goes to standard error but does not change the status, and the file is written all
    // the same.
    const Result r = Exec(std::string(LSBASM) + " " + lsa);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, lsa + ":2:6: warning: operand A of inc is an immediate: a fatal script error when it runs\n");
    const auto bytes = ReadFileBytes(Path("ok.lsb"));
    ASSERT_TRUE(bytes);
    // Header, inc with an integer immediate and end marker: the immediate costs five bytes, kind 0
    // and then 0 0 0 3.
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{255, 4, 'i', 'n', 'i', 't', 13, 0, 0, 0, 0, 3, 254}));
}

TEST_F(ToolsTest, RoundTripThroughThePrograms) {
    // Goes a.lsb to text to b.lsb and compares the two binaries. The text is taken once from
    // standard output (b.lsa) and once through -o (c.lsa), so that both ways of writing it are
    // held to the same bytes.
    for (const char* source : {PATTERN_LSA, GOLDEN_DIR "/every_form.lsa"}) {
        ASSERT_EQ(Exec(std::string(LSBASM) + " -o " + Path("a.lsb") + " " + source).status, 0);
        const Result dis = Exec(std::string(LSBDIS) + " " + Path("a.lsb"));
        ASSERT_EQ(dis.status, 0);
        Write("b.lsa", dis.out);
        ASSERT_EQ(Exec(std::string(LSBDIS) + " -o " + Path("c.lsa") + " " + Path("a.lsb")).status, 0);
        ASSERT_EQ(Exec(std::string(LSBASM) + " -o " + Path("b.lsb") + " " + Path("b.lsa")).status, 0);
        EXPECT_EQ(ReadFileBytes(Path("a.lsb")), ReadFileBytes(Path("b.lsb"))) << source;
        EXPECT_EQ(ReadFileBytes(Path("c.lsa")), ReadFileBytes(Path("b.lsa"))) << "-o writes what stdout shows";
    }
}

TEST_F(ToolsTest, LsbrunDumpsTheFinalState) {
    const std::string lsb = Compile("dump", R"(
function init           ; slot 1
    mov i1, 7
end
function update         ; slot 4
    inc i1
    mov f1, 2.5
    mov im5, -1
    push 0.0            ; angle
    push 3.0            ; speed
    push 100.0          ; y
    push 200.0          ; x
    callhost CreateBullet
end                     ; slot 13
)");
    // --quiet keeps the summary out of the way, so that standard output is the dump alone and can
    // be compared as a whole.
    const Result r = Exec(std::string(LSBRUN) + " --frames 2 --seed 1 --dump --quiet " + lsb);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Hashes: djb2 of "init" and "update". Two frames: i1 = 7 + 2, two bullets
    // moving 3 a frame against (1, 0) from x = 200: 194 and 197.
    const std::string zeroItem = ", [0, \"0000000000000000\"]";
    // The argument queue has 16 places. Four were written by the pushes; these are the twelve that
    // were never used.
    std::string items;
    for (int i = 0; i < 12; i++) items += zeroItem;
    // instructionCount is that of the last update alone: header, inc, two movs, four pushes and
    // callhost make 9, and the end marker is not counted. The queue is empty again (head 0, tail
    // -1), yet the pushed 0, 3, 100 and 200 still stand in its items. An integer fills the low 32
    // bits of its payload, so -1 shows as 00000000ffffffff, and random is still the seed because
    // the script draws no number.
    const std::string expected =
        "{\"instructionTop\": 13, \"functionCount\": 2, "
        "\"functions\": [[2090370361, 1], [552456360, 4]], \"instructionCount\": 9, "
        "\"intRegisters\": " + Payloads(101, {{1, "0000000000000009"}, {100, "0000000000000002"}}) +
        ", \"realRegisters\": " +
        Payloads(103, {{1, "4004000000000000"}, {100, "3f9111f0c34c1a8b"}}) +
        ", \"intMemory\": {\"5\": \"00000000ffffffff\"}, \"realMemory\": {}, "
        "\"argumentQueue\": {\"head\": 0, \"tail\": -1, \"items\": [[1, \"0000000000000000\"], "
        "[1, \"4008000000000000\"], [1, \"4059000000000000\"], [1, \"4069000000000000\"]" +
        items + "]}, \"random\": 1, \"bulletPoolTop\": 2, \"bullets\": ["
        "[1, 1, 1, 1, 2164260863, \"4068400000000000\", \"4059000000000000\", "
        "\"3ff0000000000000\", \"0000000000000000\", \"4008000000000000\"], "
        "[2, 1, 1, 1, 2164260863, \"4068a00000000000\", \"4059000000000000\", "
        "\"3ff0000000000000\", \"0000000000000000\", \"4008000000000000\"]], "
        "\"collisionCount\": 0, \"semiCollisionCount\": 0}\n";
    EXPECT_EQ(r.out, expected);
}

// A bullet given a shape adds the dump's last member, its radii as the
// bullets' reals and its turn; one given the defaults adds nothing.
TEST_F(ToolsTest, LsbrunDumpsTheShapesOnlyWhereSet) {
    auto dump = [&](const char* name, const char* sets) {
        const std::string lsb = Compile(name, std::string(R"(
function update
    push 0.0
    push 0.0
    push 100.0
    push 200.0
    push 1
    callhost FireBullet
    mov i1, i100
)") + sets + "end\n");
        const Result r = Exec(std::string(LSBRUN) + " --frames 1 --dump --quiet " + lsb);
        EXPECT_EQ(r.status, 0) << r.err;
        // The world's part (the machine's differs by the code that set).
        const size_t world = r.out.find("\"bulletPoolTop\"");
        return world == std::string::npos ? r.out : r.out.substr(world);
    };
    const std::string plain = dump("plain", "");
    const std::string defaults =
        dump("defaults", "    push 6.0\n    push 21\n    push i1\n    callhost SetBulletf\n");
    EXPECT_EQ(plain.find("\"shapes\""), std::string::npos) << plain;
    EXPECT_EQ(defaults, plain);
    const std::string shaped =
        dump("shaped",
             "    push 2.5\n    push 22\n    push i1\n    callhost SetBulletf\n"
             "    push 1.0\n    push 24\n    push i1\n    callhost SetBulletf\n");
    EXPECT_NE(shaped.find("\"semiCollisionCount\": 0, \"shapes\": [[1, \"4018000000000000\", "
                          "\"4004000000000000\", 1]]}\n"),
              std::string::npos)
        << shaped;
}

TEST_F(ToolsTest, LsbrunCountsCollisionsAgainstThePlayer) {
    // Every frame: a still bullet 5 from the player (a collision, removed at
    // once, so slot 1 is reused) and one 10 away (a semi-collision, kept).
    const std::string lsb = Compile("hits", R"(
function init
end
function update
    push 0.0
    push 0.0
    push 205.0
    push 100.0
    callhost CreateBullet
    push 0.0
    push 0.0
    push 210.0
    push 100.0
    callhost CreateBullet
end
)");
    // The arguments are pushed as angle, speed, y, x, so with the player at 100,200 the bullets
    // appear at (100, 205) and (100, 210).
    const Result r = Exec(std::string(LSBRUN) + " --frames 3 --player 100,200 --dump --quiet " + lsb);
    ASSERT_EQ(r.status, 0) << r.err;
    // Four slots in all: slot 1 is taken and freed in every frame, and each frame's second bullet
    // stays, in slots 2, 3 and 4. Slot 1 is still listed, with its live flag 0.
    EXPECT_NE(r.out.find("\"bulletPoolTop\": 4, \"bullets\": [[1, 0, 1, 1, 2164260863, "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[2, 1, 0, 1, 2164260863, \"4059000000000000\", \"406a400000000000\""),
              std::string::npos)
        << "slot 2: live, its semi-collision counted; at (100, 210)\n" << r.out;
    // A bullet's semi-collision counts once, not once a frame. The three kept bullets are near the
    // player for 3, 2 and 1 frames, which would otherwise add up to 6.
    EXPECT_NE(r.out.find("\"collisionCount\": 3, \"semiCollisionCount\": 3}"), std::string::npos) << r.out;
}

TEST_F(ToolsTest, LsbrunWithoutInitOrUpdateRunsFromTheFirstInstruction) {
    const std::string lsb = Compile("first", "function other\n inc i1\nend\n");
    // The two values of 3 have different origins: the count is one run's instructions (slot 0,
    // header, inc), while i1 was raised once in each of three runs.
    const Result r = Exec(std::string(LSBRUN) + " --frames 2 --dump --quiet " + lsb);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"instructionCount\": 3, \"intRegisters\": [\"0000000000000000\", "
                         "\"0000000000000003\""),
              std::string::npos)
        << "init and two updates each ran slot 0, the header and inc i1\n" << r.out;
}

TEST_F(ToolsTest, LsbrunSummaryAndTrace) {
    const std::string lsb = Compile("sum", "function init\nend\nfunction update\n inc i1\nend\n");
    const Result r = Exec(std::string(LSBRUN) + " --frames 5 " + lsb);
    ASSERT_EQ(r.status, 0);
    // This run has neither --quiet nor --inst-lines, so it fixes the default.
    EXPECT_EQ(r.err, "") << "the loader's lines come only when asked for";
    // The loader's lines: with --inst-lines, and not when --quiet is given too;
    // never in the middle of what goes to standard output.
    const struct {
        const char* options;
        const char* err;
    } lines[] = {
        {"--inst-lines",
         "got inst id: 0xff\ngot inst id: 0xfe\ngot inst id: 0xff\ngot inst id: 0xd\n"
         "got inst id: 0xfe\n"},
        {"--inst-lines --quiet", ""},
        {"--quiet", ""},
        {"--profile", ""},
    };
    for (const auto& c : lines) {
        const Result q = Exec(std::string(LSBRUN) + " --frames 5 " + c.options + " " + lsb);
        EXPECT_EQ(q.status, 0) << c.options;
        EXPECT_EQ(q.err, c.err) << c.options;
    }
    // The text is cut before the speed, which differs from run to run. Five updates of two
    // instructions, header and inc, make 10; init's single header is shown apart, and end markers
    // are not counted.
    EXPECT_EQ(r.out.substr(0, r.out.find("instructions per second")),
              "frames: 5\ninstructions: 10 (init: 1)\n");
    EXPECT_NE(r.out.find("\nlive bullets: 0\nbulletPoolTop: 0\ncollisions: 0\nsemi-collisions: 0\n"),
              std::string::npos)
        << r.out;
}

// The memory maps hold every cell that is not zero: the first 10 000 and
// those reserved beyond them (ReserveMemory in init, GrowMemory later), up
// to the last cell of each, in both forms.
TEST_F(ToolsTest, LsbrunDumpsReservedAndGrownCellsToo) {
    const std::string lsb = Compile("reserved", R"(
function init
    push 20000
    push 12000
    callhost ReserveMemory
    mov i2, 9999
    mov im[i2], 1
    mov i2, 10000
    mov im[i2], 2
    mov i2, 19999
    mov im[i2], 3
    mov i2, 11999
    mov fm[i2], 0.5
end
function update
    push 20000
    push 40000
    callhost GrowMemory
    mov i2, 39999
    mov fm[i2], -2.0
    mov i2, 10001
    mov fm[i2], 0.0
end
)");
    const Result r = Exec(std::string(LSBRUN) + " --frames 1 --dump=values --quiet " + lsb);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto map = [&](const std::string& name) {
        const size_t at = r.out.find("\"" + name + "\": {");
        if (at == std::string::npos) return std::string("(no " + name + ")");
        return r.out.substr(at, r.out.find('}', at) - at + 1);
    };
    EXPECT_EQ(map("intMemory"), "\"intMemory\": {\"9999\": 1, \"10000\": 2, \"19999\": 3}");
    EXPECT_EQ(map("realMemory"), "\"realMemory\": {\"11999\": 0.5, \"39999\": -2.0}");
    const Result hex = Exec(std::string(LSBRUN) + " --frames 1 --dump --quiet " + lsb);
    ASSERT_EQ(hex.status, 0) << hex.err;
    EXPECT_NE(hex.out.find("\"19999\": \"0000000000000003\"}"), std::string::npos) << hex.out;
    EXPECT_NE(hex.out.find("\"39999\": \"c000000000000000\"}"), std::string::npos) << hex.out;
}

TEST_F(ToolsTest, LsbrunFatalErrorsGiveTheStatusAndNoDump) {
    const std::string lsb = Compile("fatal", "function init\nend\nfunction update\n inc i1\n inc 5\nend\n");
    // The fault is in slot 5: header and end of init are 1 and 2, then update's header, inc i1 and
    // inc 5. Standard output has to stay empty although --dump was given, so a reader never gets a
    // state from a run that was broken off.
    const Result r = Exec(std::string(LSBRUN) + " --dump --quiet " + lsb);
    EXPECT_EQ(r.status, kScriptFatalStatus);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "script error: slot 5 (OpInc in update): operand A is an immediate\n");
}

TEST_F(ToolsTest, LsbrunInstructionLimitEngineAndTrace) {
    const std::string lsb = Compile(
        "limit", "function init\nend\nfunction update\n mov i2, 3\nloop:\n push 1.0\n push 2.0\n"
                 " callhost randr\n dec i2\n jnz i2, @loop\nend\n");
    // 1 + 1 + 3 * 5 = 17 instructions a frame.
    EXPECT_EQ(Exec(std::string(LSBRUN) + " --quiet --limit 17 --frames 3 " + lsb).status, 0);
    const Result over = Exec(std::string(LSBRUN) + " --quiet --limit 16 --frames 3 " + lsb);
    EXPECT_EQ(over.status, kScriptFatalStatus);
    EXPECT_EQ(over.err,
              "script error: slot 9 (OpJumpNotZero in update): the run would exceed 16 "
              "instructions (the limit it was given)\n");

    const Result threaded = Exec(std::string(LSBRUN) + " --quiet --dump --seed 9 --frames 4 " + lsb);
    const Result plain =
        Exec(std::string(LSBRUN) + " --quiet --dump --seed 9 --frames 4 --engine plain " + lsb);
    ASSERT_EQ(threaded.status, 0);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, threaded.out);

    const Result trace =
        Exec(std::string(LSBRUN) + " --quiet --frames 1 --trace --trace-limit 4 " + lsb);
    ASSERT_EQ(trace.status, 0);
    EXPECT_EQ(trace.out.substr(0, trace.out.find("frames:")),
              "init           1  function init          \n"
              "update         3  function update        \n"
              "update         4  mov i2, 3              A i2: 0 -> 3  B: 3\n"
              "update         5  push 1.0               A 1.0: 1.0\n"
              "trace: stopped after 4 lines (--trace-limit)\n");
}

// A bad command line says what is wrong, as the test bed's does, then the
// usage text; status 2, nothing run.
// The bullet passes on several threads leave what one thread leaves:
// generated programs (bursts, streams, bullets moved onto the player and
// given other looks, tens of thousands alive) and patterns of a million
// bullets, still and moving, dumped after their frames byte for byte alike
// with --threads 1 and 4.
TEST_F(ToolsTest, LsbrunThreadsGiveTheSameDump) {
    // A fixed seed, so a failure comes back with the same programs on the next run. Both thread
    // counts read the same written file, so the comparison itself does not depend on what was
    // drawn.
    std::mt19937 rng(18);
    // Three decimals, always with a point, so that the number reads as a real in the pattern
    // source.
    auto number = [&](double lo, double hi) {
        char text[32];
        snprintf(text, sizeof text, "%.3f", std::uniform_real_distribution<double>(lo, hi)(rng));
        return std::string(text);
    };
    // The upper bound is left out: whole(1, 6) gives 1 to 5. A lower bound above 0 therefore keeps
    // the divisors in the generated % expressions from being zero.
    auto whole = [&](int lo, int hi) {
        return std::to_string(lo + static_cast<int>(rng() % (hi - lo)));
    };
    struct Program {
        std::string name, source, frames;
    };
    std::vector<Program> programs;
    for (int p = 0; p < 5; p++) {
        // Two parts: a burst of 1000 to 5999 bullets every few frames, laid out by arithmetic on
        // k, and in every frame 100 to 899 bullets at random places. Of the latter, some are moved
        // to within 17 of (400, 400) in each direction and every fifth is given another sprite.
        const std::string source =
            "update {\n"
            "    if frame % " +
            whole(1, 6) +
            " == 0 {\n"
            "        for k in 0.." +
            whole(1000, 6000) +
            " {\n"
            "            fire(" +
            number(0, 100) + " + real(k % " + whole(20, 90) + ") * " + number(2, 12) + ", " +
            number(0, 100) + " + real((k / 50) % 60) * " + number(2, 10) + ", " + number(0, 3) +
            ", " + number(0, 360) + " + real(k) * " + number(0, 20) + ", " + whole(0, 10) +
            ")\n"
            "        }\n"
            "    }\n"
            "    for k in 0.." +
            whole(100, 900) +
            " {\n"
            "        let b = fire(rand(-20.0, 820.0), rand(-20.0, 620.0), rand(0.0, " +
            number(0.5, 4) +
            "), rand(0.0, 360.0))\n"
            "        if k % " +
            whole(3, 9) +
            " == 0 {\n"
            "            moveto(b, 400.0 + rand(-17.0, 17.0), 400.0 + rand(-17.0, 17.0))\n"
            "        }\n"
            "        if k % 5 == 0 {\n"
            "            sprite(b, randi(0, 12))\n"
            "        }\n"
            "    }\n"
            "}\n";
        programs.push_back({"generated" + std::to_string(p), source, whole(30, 70)});
    }
    // All million bullets are fired in frame 0 with speed 0. The grid has 760 x 560 = 425600
    // points, so many bullets share a place.
    programs.push_back({"still1m",
                        "update {\n    if frame == 0 {\n        for k in 0..1000000 {\n"
                        "            fire(20.0 + real(k % 760), 20.0 + real((k / 760) % 560), 0.0, "
                        "0.0, PELLET)\n        }\n    }\n}\n",
                        "5"});
    programs.push_back(
        {"moving1m",
         "update {\n    if frame == 0 {\n        for k in 0..1000000 {\n"
         "            fire(real(k % 800), real((k / 800) % 600), real(k % 7) * 0.75, "
         "real(k % 360), RICE)\n        }\n    }\n"
         "    for k in 0..200 {\n"
         "        fire(400.0, 400.0 + rand(-15.0, 15.0), 0.5, rand(0.0, 360.0))\n"
         "    }\n}\n",
         "30"});
    // The trace adds the program's name to any failure below, since the checks are the same for
    // all of them.
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string pat = Write(p.name + ".pat", p.source);
        std::vector<std::string> dumps;
        for (int threads : {1, 4}) {
            const std::string dump = Path(p.name + "-" + std::to_string(threads) + ".json");
            // The shell sends the dump straight to a file. With a million bullets it would be a
            // very large string to carry through Exec, and cmp needs files anyway.
            const Result r =
                Exec(std::string(LSBRUN) + " --quiet --seed 5 --frames " + p.frames +
                     " --threads " + std::to_string(threads) + " --dump " + pat + " >" + dump);
            ASSERT_EQ(r.status, 0) << r.err;
            dumps.push_back(dump);
        }
        // Guards the meaning of the test: with few bullets the work might never be shared out, and
        // equal dumps would prove nothing.
        EXPECT_GT(fs::file_size(dumps[0]), 1000000u) << "too few bullets to split";
        for (size_t i = 1; i < dumps.size(); i++)
            EXPECT_EQ(Exec("cmp " + dumps[0] + " " + dumps[i]).status, 0) << dumps[i];
        // Run once more without --dump, because the summary and its collision counts are printed
        // in the ordinary mode. The search string below also occurs inside "semi-collisions: 0",
        // so neither count may be zero.
        const Result summary = Exec(std::string(LSBRUN) + " --quiet --seed 5 --frames " + p.frames +
                                    " --threads 4 " + pat);
        EXPECT_EQ(summary.status, 0);
        // Bullets met the player: the counts that are merged from the chunks.
        EXPECT_EQ(summary.out.find("collisions: 0\n"), std::string::npos) << summary.out;
        // The dumps are deleted program by program to keep the disk space needed down to one pair.
        for (const std::string& d : dumps) fs::remove(d);
    }
}

TEST_F(ToolsTest, LsbrunCommandLine) {
    const std::string lsb = Compile("cl", "function init\nend\n");
    const std::string count = "a frame count 0..9223372036854775807";
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--frames", "unknown option or missing value: --frames"},
        {"--frames -1", "--frames takes " + count + ", not \"-1\""},
        {"--frames +5", "--frames takes " + count + ", not \"+5\""},
        {"--frames 0x10", "--frames takes " + count + ", not \"0x10\""},
        {"--frames 9223372036854775808",
         "--frames takes " + count + ", not \"9223372036854775808\""},
        {"--seed 4294967296", "--seed takes a number 0..4294967295, not \"4294967296\""},
        {"--seed -1", "--seed takes a number 0..4294967295, not \"-1\""},
        {"--seed ' 5'", "--seed takes a number 0..4294967295, not \" 5\""},
        {"--player 1", "--player takes X,Y, two finite numbers, not \"1\""},
        {"--player 1,2,3", "--player takes X,Y, two finite numbers, not \"1,2,3\""},
        {"--player nan,1", "--player takes X,Y, two finite numbers, not \"nan,1\""},
        {"--player 1,-inf", "--player takes X,Y, two finite numbers, not \"1,-inf\""},
        {"--player 1e999,2", "--player takes X,Y, two finite numbers, not \"1e999,2\""},
        {"--bogus", "unknown option: --bogus"},
        {"--quiet=1", "unknown option or missing value: --quiet=1"},
        {"--limit abc", "--limit takes an instruction count 0..2147483647, not \"abc\""},
        {"--limit 2147483648",
         "--limit takes an instruction count 0..2147483647, not \"2147483648\""},
        {"--limit -1", "--limit takes an instruction count 0..2147483647, not \"-1\""},
        {"--engine fast", "--engine takes plain or threaded, not \"fast\""},
        {"--engine", "unknown option or missing value: --engine"},
        {"--trace-limit x", "--trace-limit takes a line count 0..9223372036854775807, not \"x\""},
        {"--dump=hex", "--dump takes nothing or =values, not \"hex\""},
        {"--dump=bogus", "--dump takes nothing or =values, not \"bogus\""},
        {"--profile=yaml", "--profile takes nothing or =json, not \"yaml\""},
        {"--track 0", "--track takes bullet slots 1..2147483647 separated by commas, not \"0\""},
        {"--track 1,,2",
         "--track takes bullet slots 1..2147483647 separated by commas, not \"1,,2\""},
        {"--track a", "--track takes bullet slots 1..2147483647 separated by commas, not \"a\""},
        {"--track a,b",
         "--track takes bullet slots 1..2147483647 separated by commas, not \"a,b\""},
        {"--track 1,", "--track takes bullet slots 1..2147483647 separated by commas, not \"1,\""},
        {"--track 2147483648",
         "--track takes bullet slots 1..2147483647 separated by commas, not \"2147483648\""},
        {"--track 3,1,3", "--track names slot 3 twice, in \"3,1,3\""},
        {"--track", "unknown option or missing value: --track"},
        {"--threads 0", "--threads takes a thread count 1..64, not \"0\""},
        {"--threads 65", "--threads takes a thread count 1..64, not \"65\""},
        {"--threads -2", "--threads takes a thread count 1..64, not \"-2\""},
        {"--threads", "unknown option or missing value: --threads"},
        {"--bot --bot-depth 0", "--bot-depth takes a frame count 1..600, not \"0\""},
        {"--bot --bot-depth 601", "--bot-depth takes a frame count 1..600, not \"601\""},
        {"--replay", "unknown option or missing value: --replay"},
        {"--verify", "--verify and --force go with --replay"},
        {"--force --bot", "--verify and --force go with --replay"},
        {"--replay r.rep --bot", "--replay goes with neither --bot nor --record"},
        {"--replay r.rep --record s.rep", "--replay goes with neither --bot nor --record"},
        {"--bot --dump",
         "--replay, --bot, --record and --heatmap go with none of --dump, --profile, --track and "
         "--trace"},
        {"--heatmap h.png --track 1",
         "--replay, --bot, --record and --heatmap go with none of --dump, --profile, --track and "
         "--trace"},
        // Hostile bytes in what is quoted back reach the terminal escaped.
        {"--limit $'\\e[2J'", "--limit takes an instruction count 0..2147483647, not \"\\x1b[2J\""},
    };
    const std::string usage =
        "usage: lsbrun [--frames N] [--seed S] [--player X,Y] [--limit N]\n"
        "              [--engine plain|threaded] [--trace] [--trace-limit N]\n"
        "              [--dump[=values]] [--profile[=json]] [--track SLOT[,SLOT...]]\n"
        "              [--threads N] [--inst-lines] [--quiet] [--help] [--rank R]\n"
        "              [--fixed-rand C] [--emitter X,Y] [--repeat-as-written]\n"
        "              [--time-limit SECONDS] FILE.lsb|FILE.pat|FILE.xml\n"
        "       lsbrun [--bot [--bot-depth N]] [--record R.rep] [--heatmap OUT.png] [options] "
        "FILE\n"
        "       lsbrun --replay R.rep [--verify] [--force] [--heatmap OUT.png] [--threads N] "
        "[FILE]\n";
    for (const Case& c : cases) {
        // FILE first (the options are read wherever they stand), so an option
        // without its value is the last word.
        const Result r = Exec("bash -c \"" + std::string(LSBRUN) + " " + lsb + " " + c.args + "\"");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, "lsbrun: " + c.message + "\n" + usage) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(Exec(std::string(LSBRUN)).err, "lsbrun: no FILE\n" + usage);
    // --help is asked for: the usage on standard output, status 0, nothing run.
    const Result help = Exec(std::string(LSBRUN) + " --help " + lsb);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(Exec(std::string(LSBRUN) + " a.lsb b.lsb").err,
              "lsbrun: more than one FILE: b.lsb\n" + usage);
    // What is good still runs: the bounds themselves, a slot list in any order.
    for (const char* good : {"--frames 0", "--seed 4294967295 --limit 2147483647", "--seed 0",
                             "--player -1e300,0.5", "--track 2,1", "--frames 010"})
        EXPECT_EQ(Exec(std::string(LSBRUN) + " --quiet " + good + " " + lsb).status, 0) << good;
    const Result missing = Exec(std::string(LSBRUN) + " " + Path("none.lsb"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "lsbrun: cannot read " + Path("none.lsb") + ": No such file or directory\n");
}

// Every tool's command line says the same way what was asked: --help is the
// usage on standard output and status 0, with nothing run; a bad command line
// is "TOOL: what is wrong", then the usage, on standard error, and status 2.
TEST_F(ToolsTest, EveryToolHelpsAndSaysWhatIsWrongWithItsCommandLine) {
    const std::string lsa = Write("h.lsa", "function init\nend\n");
    const std::string lsb = Compile("h", "function init\nend\n");
    const std::string pat = Write("h.pat", "update {\n}\n");
    struct Case {
        const char* tool;
        std::string args;
        std::string said;  // empty for --help; else the line before the usage
    };
    const Case cases[] = {
        {LSBASM, "--help " + lsa, ""},
        {LSBASM, "", "lsbasm: no FILE"},
        {LSBASM, "--bogus " + lsa, "lsbasm: unknown option: --bogus"},
        {LSBASM, lsa + " b.lsa", "lsbasm: more than one FILE: b.lsa"},
        {LSBASM, lsa + " -o", "lsbasm: -o OUT: OUT is missing"},
        {LSBASM, "-o a.lsb -o b.lsb " + lsa, "lsbasm: more than one -o: b.lsb"},
        {LSBDIS, "--help " + lsb, ""},
        {LSBDIS, "", "lsbdis: no FILE"},
        {LSBDIS, "-x " + lsb, "lsbdis: unknown option: -x"},
        {LSBRUN, "--help " + lsb, ""},
        {LSBRUN, lsb + " --frames x",
         "lsbrun: --frames takes a frame count 0..9223372036854775807, not \"x\""},
        {LSBC, "--help " + pat, ""},
        {LSBC, "", "lsbc: no FILE"},
        {LSBC, "--bogus " + pat, "lsbc: unknown option: --bogus"},
        {LSBC, pat + " b.pat", "lsbc: more than one FILE: b.pat"},
        {LSBC, "--rank 2 " + pat, "lsbc: --rank takes a number 0..1, not \"2\""},
        {LSBC, "--fixed-rand x " + pat, "lsbc: --fixed-rand takes a number, not \"x\""},
        {LSBC, "--emitter 1 " + pat, "lsbc: --emitter takes X,Y, not \"1\""},
        {LSBC, pat + " --rank", "lsbc: missing value: --rank"},
        {LSBC, "-o a.lsb -o b.lsb " + pat, "lsbc: more than one -o"},
        {LSBC, "--emitter 1,2 " + pat,
         "lsbc: --emit-pat, --fixed-rand, --emitter and --repeat-as-written are for BulletML "
         "files (.xml)"},
        {LSBC, "--portable " + Write("h.xml", "<bulletml/>"),
         "lsbc: a BulletML file needs the machine's extensions: --portable cannot hold"},
        {TESTBED, "--help", ""},
        {TESTBED, "--seed x", "testbed: --seed takes a number 0..4294967295, not \"x\""},
    };
    for (const Case& c : cases) {
        const std::string command = std::string(c.tool) + " " + c.args;
        // The usage alone, as --help gives it.
        const std::string tool = c.tool;
        const Result help = Exec(tool + " --help");
        const Result r = Exec("cd " + dir_.string() + " && " + command);
        ASSERT_EQ(help.status, 0) << c.tool;
        ASSERT_EQ(help.out.rfind("usage: ", 0), 0u) << c.tool << ": " << help.out;
        if (c.said.empty()) {
            EXPECT_EQ(r.status, 0) << command;
            EXPECT_EQ(r.out, help.out) << command;
            EXPECT_EQ(r.err, "") << command;
        } else {
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_EQ(r.out, "") << command;
            EXPECT_EQ(r.err, c.said + "\n" + help.out) << command;
        }
    }
    // Nothing was written by any of them.
    for (const char* name : {"a.lsb", "b.lsb", "h.lsb.map"})
        EXPECT_FALSE(fs::exists(Path(name))) << name;
}

// A folder, a device, a pipe no one writes or a missing file as the input:
// "cannot read FILE: reason" and status 1 from every tool, nothing written.
TEST_F(ToolsTest, InputsThatAreNotReadableRegularFilesAreRefused) {
    // A folder with a source file's extension, so that its name does not give it away.
    fs::create_directory(Path("dir.lsa"));
    for (const char* name : {"fifo.lsa", "fifo.lsb", "fifo.pat"})
        ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
    // A link to a device that never reports an end. Reading it whole would not finish, so the kind
    // of file has to be checked on the link's target before reading.
    fs::create_symlink("/dev/zero", Path("zero.pat"));
    struct Case {
        std::string tool, input, reason;
    };
    // lsbrun appears with both .lsb and .pat names because it loads the one and compiles the
    // other, and both ways of reading must refuse. /dev/null is refused too, although reading it
    // would simply give an empty file.
    const Case cases[] = {
        {"lsbasm", Path("fifo.lsa"), "not a regular file"},
        {"lsbdis", Path("fifo.lsb"), "not a regular file"},
        {"lsbrun", Path("fifo.lsb"), "not a regular file"},
        {"lsbrun", Path("fifo.pat"), "not a regular file"},
        {"lsbc", Path("fifo.pat"), "not a regular file"},
        {"lsbc", Path("zero.pat"), "not a regular file"},
        {"lsbrun", Path("zero.pat"), "not a regular file"},
        {"lsbc", Path("dir.lsa"), "Is a directory"},
        {"lsbasm", Path("dir.lsa"), "Is a directory"},
        {"lsbdis", Path("dir.lsa"), "Is a directory"},
        {"lsbrun", Path("dir.lsa"), "Is a directory"},
        {"lsbasm", "/dev/zero", "not a regular file"},
        {"lsbdis", "/dev/null", "not a regular file"},
        {"lsbrun", "/dev/null", "not a regular file"},
        {"lsbdis", Path("gone.lsb"), "No such file or directory"},
    };
    const std::map<std::string, std::string> programs = {
        {"lsbasm", LSBASM}, {"lsbdis", LSBDIS}, {"lsbrun", LSBRUN}, {"lsbc", LSBC}};
    for (const Case& c : cases) {
        // lsbrun has no -o. The other three get one, so that the last check of the loop can show
        // that no output file was created.
        const std::string out = c.tool == "lsbrun" ? "" : " -o " + Path("out");
        // A tool that waits for the pipe's writer is stopped (status 124),
        // so the test fails instead of hanging.
        const Result r = Exec("timeout 60 " + programs.at(c.tool) + out + " " + c.input);
        EXPECT_EQ(r.status, 1) << c.tool << " " << c.input;
        EXPECT_EQ(r.err, c.tool + ": cannot read " + c.input + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

// lsbasm -o and lsbdis -o on a full disk or into a read-only folder: the
// reason on standard error, status 1, and no file, or the old one untouched.
TEST_F(ToolsTest, AFailedWriteLeavesNoFileOrTheOldOne) {
    // 3 + 32768 x 6 = 196 611 bytes of script, several times that as text.
    std::string source = "function f\n";
    // Each push is six bytes: opcode, kind and a 32-bit value. The output has to be larger than
    // the space the full mount offers, so that the write fails part of the way.
    for (int i = 0; i < 32768; i++) source += "push 0x7fffffff\n";
    const std::string lsa = Write("big.lsa", source);
    const std::string lsb = Compile("big", source);
    ASSERT_EQ(fs::file_size(lsb), 196611u);

    ScratchMount full, readOnly;
    // Making such a mount may not be possible for the user running the tests; the test is then
    // skipped with the reason, not failed.
    if (!full.MountFull(64)) GTEST_SKIP() << full.why();
    ASSERT_TRUE(readOnly.MakeReadOnly()) << readOnly.why();
    // Root writes through permission bits: its read-only folder is a mount.
    const std::string readOnlyReason =
        geteuid() == 0 ? "Read-only file system" : "Permission denied";
    const std::string old = "the old file\n";
    // Written before any tool runs, to stand for an earlier output that a failed write must not
    // damage.
    std::ofstream(full.path() + "/kept.out") << old;
    struct Case {
        std::string command, output, reason;
    };
    // Each tool is tried on the full disk with a new name and with an existing one, and once in
    // the read-only folder.
    const Case cases[] = {
        {LSBASM, full.path() + "/new.lsb", "No space left on device"},
        {LSBASM, full.path() + "/kept.out", "No space left on device"},
        {LSBDIS, full.path() + "/new.lsa", "No space left on device"},
        {LSBDIS, full.path() + "/kept.out", "No space left on device"},
        {LSBASM, readOnly.path() + "/new.lsb", readOnlyReason},
        {LSBDIS, readOnly.path() + "/new.lsa", readOnlyReason},
    };
    for (const Case& c : cases) {
        const bool assembler = c.command == LSBASM;
        // The assembler is given the text and the disassembler the binary made from it, so both
        // have a large output to write.
        const Result r = Exec(c.command + " -o " + c.output + " " + (assembler ? lsa : lsb));
        const std::string tool = assembler ? "lsbasm" : "lsbdis";
        EXPECT_EQ(r.status, 1) << c.command << " " << c.output;
        EXPECT_EQ(r.err, tool + ": cannot write " + c.output + ": " + c.reason + "\n");
    }
    // The folder is listed as a whole instead of testing for the expected names, because a
    // leftover temporary file could have any name.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(full.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"kept.out"}) << "no temporary or half file";
    std::ifstream kept(full.path() + "/kept.out");
    std::stringstream contents;
    contents << kept.rdbuf();
    // The full old contents are compared: a file cut to zero length or half overwritten would
    // still exist under its name.
    EXPECT_EQ(contents.str(), old);
    EXPECT_TRUE(fs::is_empty(readOnly.path()));
}

TEST_F(ToolsTest, LsbdisOnAFullStandardOutputFails) {
    const std::string lsb = Compile("small", "function init\n inc i1\nend\n");
    // /dev/full fails writes with "no space left". A text this small may sit in a buffer until the
    // stream is flushed, so the failure may show up no earlier than that, and the status must
    // still report it.
    const Result r = Exec(std::string(LSBDIS) + " " + lsb + " >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lsbdis: cannot write the standard output: No space left on device\n");
    // The counterpart: the same command with a working standard output succeeds, so the failure
    // above comes from the device.
    EXPECT_EQ(Exec(std::string(LSBDIS) + " " + lsb + " >/dev/null").status, 0);
}

// The shortest "%.*g" that reads back to the same double: a second way to the
// runner's shortest round-trip decimals (the spellings may differ, as in
// 1e+300 and 1e300, so the test compares lengths and values).
std::string ShortestReal(double v) {
    // JSON has no NaN or infinity, so these three are written as quoted strings.
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    char text[40];
    // Seventeen significant digits are enough to bring back any double, so the loop ends with an
    // exact text. 0.1 is found at precision 1; 194 needs three digits, as 2e+02 and 1.9e+02 read
    // back as other numbers.
    for (int precision = 1; precision <= 17; precision++) {
        snprintf(text, sizeof text, "%.*g", precision, v);
        if (strtod(text, nullptr) == v) break;
    }
    std::string out = text;
    // Marks a whole number as a real: 194 becomes 194.0, while 1e+300 already has its e.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// A script whose final state holds integers, reals, negative and fractional
// values in registers, memory, the queue and the bullets.
const char* kValuesScript = R"(
function init
    mov i1, 7
    mov im5, -1
    mov fm3, 0.1
end
function update
    inc i1
    mov f1, 2.5
    mov f2, -1.0e300
    push 0.0
    push 3.0
    push 100.0
    push 200.0
    callhost CreateBullet
end
)";

TEST_F(ToolsTest, LsbrunDumpValuesPrintsTheSameObjectWithNumbers) {
    const std::string lsb = Compile("values", kValuesScript);
    // Same script, frames and seed as the hex run further down; the two outputs may differ in how
    // values are written and in nothing else.
    const Result r =
        Exec(std::string(LSBRUN) + " --frames 2 --seed 1 --dump=values --quiet " + lsb);
    ASSERT_EQ(r.status, 0) << r.err;
    // Hand-checked: i1 = 7 + 2; f100 reads 0.01667; two bullets moving 3 a
    // frame against (1, 0) from x = 200.
    for (const char* part :
         {"\"intRegisters\": [0, 9, 0, ", "\"realRegisters\": [0.0, 2.5, -1e+300, 0.0, ",
          ", 0.01667, 0.0, 0.0], \"intMemory\": {\"5\": -1}, \"realMemory\": {\"3\": 0.1}",
          "\"items\": [[1, 0.0], [1, 3.0], [1, 100.0], [1, 200.0], [0, 0], ",
          "\"bullets\": [[1, 1, 1, 1, 2164260863, 194.0, 100.0, 1.0, 0.0, 3.0], "
          "[2, 1, 1, 1, 2164260863, 197.0, 100.0, 1.0, 0.0, 3.0]]"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;

    // Every value of the hex dump, decoded a second way, is the number the
    // values dump has in its place; everything between them is the same.
    const Result hex = Exec(std::string(LSBRUN) + " --frames 2 --seed 1 --dump --quiet " + lsb);
    ASSERT_EQ(hex.status, 0);
    // Exactly 16 hex digits in quotes. Memory addresses such as "5" are quoted too but too short
    // to match, so they count as text between values.
    const std::regex payload("\"([0-9a-f]{16})\"");
    // Two positions advance together: at in the values dump, last in the hex dump. They drift
    // apart because a number is seldom as long as its 18-character payload.
    size_t at = 0, last = 0;
    int values = 0;
    for (auto it = std::sregex_iterator(hex.out.begin(), hex.out.end(), payload);
         it != std::sregex_iterator(); ++it, values++) {
        const std::string between = hex.out.substr(last, it->position() - last);
        // An ASSERT, because once the surrounding text differs the two positions no longer match
        // and every later value would be reported wrongly.
        ASSERT_EQ(r.out.compare(at, between.size(), between), 0) << "before value " << values;
        at += between.size();
        last = it->position() + it->length();
        const uint64_t bits = std::stoull((*it)[1], nullptr, 16);
        double real;
        // Copies the bit pattern into the double; a conversion would give the integer's value as a
        // number instead.
        memcpy(&real, &bits, 8);
        // A number ends at the comma or bracket that follows it.
        const size_t end = r.out.find_first_of(",]}", at);
        const std::string number = r.out.substr(at, end - at);
        // An integer's payload is its 32 bits, the upper half zero.
        const bool isInt =
            (bits >> 32) == 0 && number == std::to_string(static_cast<int32_t>(bits));
        // The marker tells the types apart: a zero payload has to read 0 in an integer register
        // and 0.0 in a real one, and either spelling would pass by value. The length check demands
        // the shortest decimals, so 0.1 written with 17 digits would fail.
        const bool isReal = number.find_first_of(".e\"") != std::string::npos &&
                            strtod(number.c_str(), nullptr) == real &&
                            number.size() <= ShortestReal(real).size();
        EXPECT_TRUE(isInt || isReal) << "value " << values << ": " << number << " for " << (*it)[1];
        at = end;
    }
    // After the last value, the ends of both dumps must be the same as well.
    EXPECT_EQ(r.out.substr(at), hex.out.substr(last));
    // Makes sure the loop really ran: the registers, the 16 queue items and five reals for each of
    // two bullets are 230, and the two memory cells come on top.
    EXPECT_GT(values, 101 + 103 + 16 + 10);
}

// A loop of three in update, a randi and a CreateBullet: per frame the
// header, mov, 3 x dec and jnz, 2 pushes, callhost, 4 pushes, callhost.
const char* kProfileScript = R"(
function init           ; slot 1
    mov i2, 7
end
function update         ; slot 4
    mov i1, 3
loop:
    dec i1              ; slot 6
    jnz i1, @loop
    push 0
    push 10
    callhost randi      ; slot 10
    push 0.0
    push 2.5
    push 100.0
    push 200.0
    callhost CreateBullet
end
)";

TEST_F(ToolsTest, LsbrunProfileCountsSlotsOpcodesAndHostCalls) {
    const std::string lsb = Compile("profile", kProfileScript);
    // Both engine names must give the same report, down to the order of lines with equal counts.
    for (const char* engine : {"threaded", "plain"}) {
        const Result r = Exec(std::string(LSBRUN) + " --frames 2 --quiet --profile --engine " +
                              engine + " " + lsb);
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t wall = r.out.find("wall time: script ");
        ASSERT_NE(wall, std::string::npos) << r.out;
        // An update takes 16 instructions and init 2, so two frames make 2 x 16 + 2 = 34.
        EXPECT_EQ(r.out.substr(0, wall), "frames: 2\ninstructions: 34 (init included)\n");
        EXPECT_NE(r.out.find("%), UpdateBullets "), std::string::npos);
        // The line with the times varies and is skipped. Slot 6 runs three times a frame, 6 of 34
        // or 17.6%. Ties are listed by slot number and the list ends after ten lines, so slots 14
        // and 15 are missing although they ran twice as well. Host functions that were not called
        // are still listed, with 0.
        EXPECT_EQ(r.out.substr(r.out.find('\n', wall) + 1),
                  "hottest slots (no source map):\n"
                  "           6  17.6%  slot 6 (dec)\n"
                  "           6  17.6%  slot 7 (jnz)\n"
                  "           2   5.9%  slot 4 (function)\n"
                  "           2   5.9%  slot 5 (mov)\n"
                  "           2   5.9%  slot 8 (push)\n"
                  "           2   5.9%  slot 9 (push)\n"
                  "           2   5.9%  slot 10 (callhost)\n"
                  "           2   5.9%  slot 11 (push)\n"
                  "           2   5.9%  slot 12 (push)\n"
                  "           2   5.9%  slot 13 (push)\n"
                  "instructions per opcode:\n"
                  "          12  35.3%  OpPush\n"
                  "           6  17.6%  OpDec\n"
                  "           6  17.6%  OpJumpNotZero\n"
                  "           4  11.8%  OpCallHost\n"
                  "           3   8.8%  OpMove\n"
                  "           3   8.8%  OpFunction\n"
                  "host calls:\n"
                  "           2  randi\n"
                  "           0  randr\n"
                  "           2  CreateBullet\n"
                  "           0  SetBulletPropf\n"
                  "           0  SetBulletPropi\n")
            << engine;
    }
    // The JSON form has every slot that ran, not just the ten hottest. Slots 3 and 16, the end
    // markers, have no entry. The share is 6 / 34 with more digits than in the text.
    const Result json = Exec(std::string(LSBRUN) + " --frames 2 --quiet --profile=json " + lsb);
    ASSERT_EQ(json.status, 0);
    for (const char* part :
         {"{\"frames\": 2, \"instructions\": 34, \"wallSeconds\": {\"script\": ",
          "\"groupedBy\": \"slot\", \"hottest\": [{\"where\": \"slot 6 (dec)\", \"count\": 6, "
          "\"share\": 17.6471}, ",
          "\"slots\": [[1, 1], [2, 1], [4, 2], [5, 2], [6, 6], [7, 6], [8, 2], [9, 2], [10, 2], "
          "[11, 2], [12, 2], [13, 2], [14, 2], [15, 2]], ",
          "\"hostCalls\": {\"randi\": 2, \"randr\": 0, \"CreateBullet\": 2, \"SetBulletPropf\": 0, "
          "\"SetBulletPropi\": 0}}\n"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    // The profile runs the plain path; the state it leaves is the threaded
    // path's.
    const Result a = Exec(std::string(LSBRUN) + " --frames 5 --seed 3 --dump --quiet " + lsb);
    // Equal outputs also mean that --profile adds nothing to standard output when a dump is asked
    // for.
    const Result b =
        Exec(std::string(LSBRUN) + " --frames 5 --seed 3 --dump --quiet --profile " + lsb);
    EXPECT_EQ(a.out, b.out);
}

TEST_F(ToolsTest, LsbrunTracksBulletSlotsAsCsv) {
    const std::string lsb = Compile("track", kProfileScript);
    // Slot 5 is never reached in three frames: a slot without a bullet gets its line all the same,
    // with empty coordinates and active 0, so every frame has the same number of lines.
    const Result r = Exec(std::string(LSBRUN) + " --frames 3 --quiet --track 1,2,5 " + lsb);
    ASSERT_EQ(r.status, 0) << r.err;
    // A bullet a frame from (200, 100), 2.5 a frame to smaller x.
    EXPECT_EQ(r.out,
              "frame,slot,x,y,active\n"
              "1,1,197.5,100.0,1\n1,2,,,0\n1,5,,,0\n"
              "2,1,195.0,100.0,1\n2,2,197.5,100.0,1\n2,5,,,0\n"
              "3,1,192.5,100.0,1\n3,2,195.0,100.0,1\n3,5,,,0\n");
    // A bullet retired at the field's edge keeps its place, inactive.
    const std::string edge = Compile("edge", R"(
function init
end
function update
    jnz i0, @done
    mov i0, 1
    push 0.0
    push 6.0
    push 100.0
    push 2.0
    callhost CreateBullet
done:
end
)");
    // i0 serves as a flag, so one bullet is fired and later frames jump past the call. From x = 2
    // at 6 a frame it stands at -4, -10 and -16; in the third frame it is retired and its last
    // position is still shown.
    const Result e = Exec(std::string(LSBRUN) + " --frames 3 --quiet --track 1 " + edge);
    EXPECT_EQ(e.out,
              "frame,slot,x,y,active\n1,1,-4.0,100.0,1\n2,1,-10.0,100.0,1\n3,1,-16.0,100.0,0\n");
}

TEST_F(ToolsTest, LsbrunProfileChargesTheMathematicsToTheLinesThatCallIt) {
    // The routines sin and cos have no line of their own; their instructions
    // belong to the lines 5 and 8 that call them, each naming its routine.
    const std::string pat = Write("wave.pat", R"(let s = 0.0

update {
    for k in 0..40 {
        s = s + sin(k * 9.0)
    }
    fire(400.0, 300.0, 1.0, s)
    s = cos(s)
}
)");
    // The first pass runs the pattern source directly, the second the compiled script, which finds
    // its line numbers in the map written beside it. Both have to give the same report.
    for (const std::string& input : {pat, Path("wave.lsb")}) {
        if (input != pat) {
            ASSERT_EQ(Exec(std::string(LSBC) + " -o " + input + " " + pat).status, 0);
        }
        const Result text = Exec(std::string(LSBRUN) + " --frames 3 --quiet --profile " + input);
        ASSERT_EQ(text.status, 0) << text.err;
        const size_t hottest = text.out.find("hottest lines:\n");
        ASSERT_NE(hottest, std::string::npos) << text.out;
        // The first line after the heading.
        const size_t start = hottest + std::string("hottest lines:\n").size();
        // The line is taken with its line break, because the pattern below ends in one; that way
        // nothing may follow the routine's share.
        const std::string first = text.out.substr(start, text.out.find('\n', start) + 1 - start);
        EXPECT_TRUE(std::regex_search(
            first, std::regex("%  " + Path("wave.pat") + ":5 \\(of which sin [0-9.]+%\\)\n$")))
            << text.out;
        EXPECT_NE(text.out.find("%  " + Path("wave.pat") + ":8 (of which cos "), std::string::npos)
            << text.out;
        // Would mean that a routine's instructions could not be charged to any line.
        EXPECT_EQ(text.out.find("no caller"), std::string::npos) << text.out;

        // Every instruction is counted once: the places add up to the total.
        const Result json =
            Exec(std::string(LSBRUN) + " --frames 3 --quiet --profile=json " + input);
        ASSERT_EQ(json.status, 0) << json.err;
        // The match keeps positions within json.out and not copies, so that string has to stay
        // alive while total is used.
        const std::smatch total = [&] {
            std::smatch t;
            std::regex_search(json.out, t, std::regex("\"instructions\": ([0-9]+)"));
            return t;
        }();
        ASSERT_FALSE(total.empty()) << json.out;
        // Starts at "places" so that the counts in front of it are not added in a second time; the
        // loop below likewise stops before "slots". The copy is a named string because the
        // iterators point into it.
        const std::string places = json.out.substr(json.out.find("\"places\": "));
        uint64_t sum = 0;
        const std::regex count("\"count\": ([0-9]+)");
        for (auto it = std::sregex_iterator(places.begin(),
                                            places.begin() + places.find("\"slots\""), count);
             it != std::sregex_iterator(); ++it)
            sum += std::stoull((*it)[1]);
        EXPECT_EQ(std::to_string(sum), total[1].str()) << json.out;
        std::smatch routine;
        ASSERT_TRUE(
            std::regex_search(places, routine, std::regex("\"routines\": \\{\"sin\": ([0-9]+)\\}")))
            << json.out;
        // 40 calls a frame, three frames, each some tens of instructions.
        EXPECT_GT(std::stoull(routine[1]), 120u * 20u) << json.out;
    }
}

TEST_F(ToolsTest, LsbrunRunsPatternSourcesAndNamesTheirLines) {
    // A ring of five, then a division by a zero the compiler cannot see.
    const std::string pat = Write("ring.pat", R"(let zero = 0
let n = 7

update {
    for k in 0..5 {
        fire(400.0, 300.0, 1.0, k * 72.0)
    }
    if frame == 2 {
        n = n / zero
    }
}
)");
    // Frames are numbered from 0, so two frames end before the division in frame 2. Two rings of
    // five leave ten bullets.
    const Result two = Exec(std::string(LSBRUN) + " --frames 2 --quiet " + pat);
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("\nlive bullets: 10\n"), std::string::npos) << two.out;

    const Result fatal = Exec(std::string(LSBRUN) + " --frames 3 --quiet " + pat);
    EXPECT_EQ(fatal.status, kScriptFatalStatus);
    // The slot number is left open, since it depends on the code the compiler generates. The line
    // and column are fixed: in the ninth line the / is the fifteenth character.
    const std::regex line("script error: slot [0-9]+ \\(OpDiv in update\\) at " + Path("ring.pat") +
                          ":9:15: integer division by zero\n");  // the /
    EXPECT_TRUE(std::regex_match(fatal.err, line)) << fatal.err;

    // The profile counts by line: five fire calls a frame on line 6.
    const Result profile = Exec(std::string(LSBRUN) + " --frames 2 --quiet --profile " + pat);
    ASSERT_EQ(profile.status, 0);
    EXPECT_NE(profile.out.find("hottest lines:\n"), std::string::npos) << profile.out;
    // The line break directly after :6 shows that no routine's share is attached to this line.
    EXPECT_NE(profile.out.find("%  " + Path("ring.pat") + ":6\n"), std::string::npos)
        << profile.out;
    EXPECT_NE(profile.out.find("          10  CreateBullet\n"), std::string::npos) << profile.out;

    // A compiled script with its map beside it says the same.
    const std::string lsb = Path("ring.lsb");
    ASSERT_EQ(Exec(std::string(LSBC) + " -o " + lsb + " " + pat).status, 0);
    // The compiler writes the map without being asked, under the script's full name with .map
    // added, which is where lsbrun looks for it.
    ASSERT_TRUE(fs::exists(lsb + ".map"));
    const Result mapped = Exec(std::string(LSBRUN) + " --frames 3 --quiet " + lsb);
    // The map holds the source's path, so the message is the same to the letter whether the
    // pattern or the compiled script is run.
    EXPECT_EQ(mapped.err, fatal.err);
    fs::remove(lsb + ".map");
    const Result unmapped = Exec(std::string(LSBRUN) + " --frames 3 --quiet " + lsb);
    // Without a map the fault is still reported, by its slot alone.
    EXPECT_EQ(unmapped.err.find(" at "), std::string::npos) << unmapped.err;

    const std::string bad = Write("bad.pat", "update {\n  fire(1.0, 2.0\n}\n");
    const Result broken = Exec(std::string(LSBRUN) + " --quiet " + bad);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, bad + ":3:1: error: expected `)`, found `}`\n}\n^\n");
    EXPECT_EQ(broken.out, "");
}

}  // namespace

namespace {

// The text of a file, whole.
std::string ReadText(const std::string& path) {
    // Binary mode, and no stop at a NUL: the map tests compare and rebuild the text byte by byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rank on every tool: a .pat's `rank` and an .xml's $rank are --rank, 0.5
// without it, in lsbrun and in what lsbc compiles (a .lsb keeps the rank it
// was compiled with). Seen through print, and through the speed of the
// bullet the BulletML file fires (--track: its x each frame).
TEST_F(ToolsTest, TheRankIsTheSameValueForEveryToolAndKindOfFile) {
    const std::string pat = Write("rank.pat", "init { print(rank) }\nupdate { }\n");
    const std::string xml = Write("rank.xml",
                                  "<bulletml><action label=\"top\"><fire><direction>90</direction>"
                                  "<speed>$rank * 4</speed><bullet/></fire></action></bulletml>\n");
    const struct {
        std::string rank;  // the option, or "" for none
        std::string value;
    } cases[] = {{"", "0.5"}, {"0.25", "0.25"}, {"1", "1.0"}, {"0", "0.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        const std::string option = c.rank.empty() ? "" : " --rank " + c.rank;
        const Result run = Exec(std::string(LSBRUN) + " --frames 1" + option + " " + pat);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, Path("rank.pat") + ":1: frame 0: " + c.value + "\n");
        // Compiled by lsbc with the same option, run without one.
        const std::string lsb = Path("rank.lsb");
        ASSERT_EQ(Exec(std::string(LSBC) + option + " -o " + lsb + " " + pat).status, 0);
        EXPECT_EQ(Exec(std::string(LSBRUN) + " --frames 1 " + lsb).err, run.err);
        // The BulletML bullet moves 4 rank units a frame, to the right.
        const Result track =
            Exec(std::string(LSBRUN) + " --frames 3 --track 1" + option + " " + xml);
        ASSERT_EQ(track.status, 0) << track.err;
        const double rank = std::stod(c.value);
        const size_t row = track.out.find("\n3,1,");
        ASSERT_NE(row, std::string::npos) << track.out;
        const size_t previous = track.out.find("\n2,1,");
        ASSERT_NE(previous, std::string::npos) << track.out;
        const double step =
            std::stod(track.out.substr(row + 5)) - std::stod(track.out.substr(previous + 5));
        EXPECT_NEAR(std::fabs(step), 4 * rank, 1e-9) << track.out;
    }
}

// What a pattern prints goes to standard error, "FILE:LINE: frame N:
// VALUES", at most 100 a frame and then one line counting the rest; its
// warnings are said before the run, as lsbc says them.
TEST_F(ToolsTest, LsbrunShowsPrintsAndWarnings) {
    const std::string pat = Write("say.pat",
                                  "update {\n"
                                  "    let unused = 1\n"
                                  "    print(frame, 0.5, -7)\n"
                                  "    if frame == 1 { for i in 0..150 { print(i, i * 0.5) } }\n"
                                  "}\n");
    const Result r = Exec(std::string(LSBRUN) + " --frames 3 --quiet " + pat);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = Path("say.pat") +
                           ":2:9: warning: `unused` is given a value that is never used\n"
                           "    let unused = 1\n        ^\n";
    expected += Path("say.pat") + ":3: frame 1: 0 0.5 -7\n";
    expected += Path("say.pat") + ":3: frame 2: 1 0.5 -7\n";
    for (int i = 0; i < 99; i++) {
        expected += Path("say.pat") + ":4: frame 2: " + std::to_string(i) + " " +
                    (i % 2 ? std::to_string(i / 2) + ".5" : std::to_string(i / 2) + ".0") + "\n";
    }
    expected += "frame 2: \u2026 51 more\n";
    expected += Path("say.pat") + ":3: frame 3: 2 0.5 -7\n";
    EXPECT_EQ(r.err, expected);
}

// --time-limit: a frame that fires for ever stops at the bound (the fault
// names it and the line), long before the instruction limit would.
TEST_F(ToolsTest, LsbrunTimeLimitStopsAFrameThatFiresForEver) {
    const std::string pat =
        Write("forever.pat", "update {\n    while true { fire(400.0, 300.0, 1.0, 0.0) }\n}\n");
    const Result r = Exec(std::string(LSBRUN) + " --frames 5 --quiet --time-limit 0.2 " + pat);
    EXPECT_EQ(r.status, kScriptFatalStatus);
    EXPECT_NE(r.err.find("at " + Path("forever.pat") +
                         ":2:18: the run took longer than its time bound of 0.2 s "
                         "(the bound it was given)"),
              std::string::npos)
        << r.err;
    for (const char* bad : {"0", "-1", "x", "inf"}) {
        const Result b = Exec(std::string(LSBRUN) + " --time-limit " + bad + " " + pat);
        EXPECT_EQ(b.status, 2) << bad;
        EXPECT_EQ(b.err.rfind(std::string("lsbrun: --time-limit takes a number of seconds above "
                                          "0, not \"") +
                                  bad + "\"\n",
                              0),
                  0u)
            << b.err;
    }
}

}  // namespace

// A map beside a faulting script that is no map of it: one warning naming
// the map and why, then the plain fault line -- never a line of another
// file named as fact, never a read without end or a wait for a writer.
TEST_F(ToolsTest, LsbrunIgnoresAMapThatIsNotThisProgramsWithOneWarning) {
    const std::string pat =
        Write("div.pat", "let zero = 0\nlet n = 7\nupdate {\n    n = n / zero\n}\n");
    const std::string lsb = Path("div.lsb"), map = lsb + ".map";
    ASSERT_EQ(Exec(std::string(LSBC) + " -o " + lsb + " " + pat).status, 0);
    // Kept in memory because the cases below delete or replace the file; it is both the raw
    // material for damaged maps and the one put back at the end.
    const std::string good = ReadText(map);
    const Result mapped = Exec(std::string(LSBRUN) + " --frames 1 --quiet " + lsb);
    ASSERT_EQ(mapped.status, kScriptFatalStatus);
    const size_t at = mapped.err.find(" at " + pat + ":4:11: ");
    ASSERT_NE(at, std::string::npos) << mapped.err;
    // Cuts the position out of the good message: what stands before " at FILE:4:11" joined to ":
    // integer division by zero". This is the line expected whenever the map is refused.
    const std::string plain =
        mapped.err.substr(0, at) + mapped.err.substr(mapped.err.find(": integer"));

    // Another program's map: one more line before it, and one other constant
    // (a blank line alone would compile to the same bytes).
    const std::string other =
        Write("other.pat", "\nlet zero = 0\nlet n = 8\nupdate {\n    n = n / zero\n}\n");
    ASSERT_EQ(Exec(std::string(LSBC) + " -o " + Path("other.lsb") + " " + other).status, 0);
    // The slot lines start right after the line that holds the word program.
    const std::string firstSlot = good.substr(good.find('\n', good.find("program")) + 1);
    // Repeats the first slot line at the end, so every line is well formed and just the repetition
    // is wrong. The new line's number is the count of line breaks in the good map plus one.
    const std::string duplicated = good + firstSlot.substr(0, firstSlot.find('\n') + 1);
    const int duplicateLine = static_cast<int>(std::count(good.begin(), good.end(), '\n')) + 1;

    struct Case {
        // make builds the bad map at the moment its case runs, since all cases use the same path
        // and need different kinds of file there.
        std::string name;
        std::function<void()> make;
        std::string reason;  // matched at the start of the reason
    };
    const Case cases[] = {
        {"/dev/zero", [&] { fs::create_symlink("/dev/zero", map); }, "not a regular file"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(map.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [&] { fs::create_directory(map); }, "Is a directory"},
        {"huge",
         [&] {
             Write("div.lsb.map", good);
             // One byte over the limit of 64 x 1024 x 1024 = 67108864. Growing the file pads it
             // with zeros, so its beginning is still a good map and the size alone is the reason
             // to refuse it.
             fs::resize_file(map, 64u * 1024 * 1024 + 1);
         },
         "larger than 67108864 bytes"},
        {"another program's", [&] { fs::copy_file(Path("other.lsb.map"), map); },
         "it belongs to another program ("},
        {"duplicate slots", [&] { Write("div.lsb.map", duplicated); },
         "line " + std::to_string(duplicateLine) + ": slot "},
        {"an old one", [&] { Write("div.lsb.map", "lsbmap 1\n4 div.pat:4:11\n"); },
         "line 1: an old map (lsbmap 1)"},
        {"binary",
         [&] {
             // The explicit length 7 is needed because the text contains a NUL. The literal is
             // split after \x7f since the E that follows is a hex digit and would be read as part
             // of the escape.
             Write("div.lsb.map", std::string("\x7f"
                                              "ELF\0\1\2",
                                              7));
         },
         "line 1: not a source map"},
    };
    for (const Case& c : cases) {
        // remove_all deals with whatever the last case left: a file, a folder or nothing at all. A
        // symbolic link is removed itself, not its target.
        fs::remove_all(map);
        c.make();
        // The time limit turns a tool that waits on the pipe or reads the device without end into
        // a failed case.
        const Result r = Exec("timeout 60 " + std::string(LSBRUN) + " --frames 1 --quiet " + lsb);
        EXPECT_EQ(r.status, kScriptFatalStatus) << c.name;
        const std::string warning = "script: ignoring the source map " + map + ": ";
        // rfind with position 0 tests for a prefix, so the warning must be the very first thing
        // printed; the rest of the reason is left open.
        EXPECT_EQ(r.err.rfind(warning + c.reason, 0), 0u) << c.name << ": " << r.err;
        const size_t eol = r.err.find('\n');
        // What follows the first line must be the plain fault line and nothing more, which also
        // shows that the warning came once.
        EXPECT_EQ(eol == std::string::npos ? "" : r.err.substr(eol + 1), plain) << c.name;
    }
    // Put back, the map is believed again.
    fs::remove_all(map);
    Write("div.lsb.map", good);
    // The full message returns, so it was the maps' contents that were refused, and a refusal
    // leaves nothing behind that affects later runs.
    EXPECT_EQ(Exec(std::string(LSBRUN) + " --frames 1 --quiet " + lsb).err, mapped.err);
}

// File names with a NUL, an escape sequence or a line break, in a map that
// lsbc wrote or one made by hand: the fault line and the profile show them
// quoted as the compiler's messages do, nothing raw reaches the terminal.
TEST_F(ToolsTest, HostileFileNamesInAMapAreQuoted) {
    const std::string source = "let zero = 0\nlet n = 7\nupdate {\n    n = n / zero\n}\n";
    // The name holds a raw escape byte and a line break, both of which a file name may contain on
    // Linux.
    const std::string escName = "\x1b[2Jesc\nape.pat";
    const std::string pat = Write(escName, source);
    const std::string lsb = Path("esc.lsb");
    // Single quotes keep the shell from splitting the name at its line break or expanding the
    // bracket.
    ASSERT_EQ(Exec("timeout 60 " + std::string(LSBC) + " -o " + lsb + " '" + pat + "'").status, 0);
    // Here the backslashes are doubled: this is the visible spelling, a backslash followed by x1b,
    // and not the byte itself.
    const std::string quotedPat = Path("\\x1b[2Jesc\\nape.pat");
    // The map has one entry to a line, so a raw line break in a name would tear its entry in two.
    EXPECT_NE(ReadText(lsb + ".map").find(" " + quotedPat + ":4:"), std::string::npos)
        << "the map holds the name quoted, on one line";
    const Result r = Exec(std::string(LSBRUN) + " --frames 1 --quiet " + lsb);
    EXPECT_EQ(r.status, kScriptFatalStatus);
    EXPECT_NE(r.err.find(" at " + quotedPat + ":4:11: integer division by zero\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    // --limit 1 stops the run before it reaches the division, so another kind of fault is checked
    // as well, together with the profile option.
    const Result profile =
        Exec(std::string(LSBRUN) + " --frames 1 --quiet --profile --limit 1 " + lsb);
    EXPECT_EQ(profile.err.find('\x1b'), std::string::npos) << profile.err;

    // By hand, with the program line kept: raw NUL and control bytes, and escapes.
    std::string map = ReadText(lsb + ".map");
    const size_t slots = map.find('\n', map.find("program")) + 1;
    // The part up to and including the program line is kept, since a map that does not belong to
    // the script would be ignored and its names would never be shown.
    std::string byHand = map.substr(0, slots);
    std::istringstream lines(map.substr(slots));
    // Each line is a slot, a blank and FILE:LINE:COLUMN. The slot and the text from the last colon
    // but one are kept and the name between them is exchanged, so 12 a.pat:4:11 keeps its 12 and
    // its :4:11. The length 14 is given because the new name contains a NUL.
    for (std::string line; std::getline(lines, line);)
        byHand += line.substr(0, line.find(' ')) + " " +
                  std::string("nul\0raw\x07\x1b]0;t\x07", 14) +
                  line.substr(line.rfind(':', line.rfind(':') - 1)) + "\n";
    Write("esc.lsb.map", byHand);
    const Result raw = Exec(std::string(LSBRUN) + " --frames 1 --quiet " + lsb);
    // The fault is still found at 4:11, so the map was accepted, and each control byte of the name
    // appears in its visible spelling.
    EXPECT_NE(raw.err.find(" at nul\\0raw\\x07\\x1b]0;t\\x07:4:11: integer division by zero\n"),
              std::string::npos)
        << raw.err;
}

// A pattern source is one in any case of ".pat": "UP.PAT" is compiled, not
// loaded as script bytes (which would be a malformed, empty script).
TEST_F(ToolsTest, LsbrunCompilesAPatternSourceWhateverTheCaseOfItsExtension) {
    // One name in capitals and one mixed, both away from the lower-case .pat that the other tests
    // use.
    for (const char* name : {"UP.PAT", "mixed.Pat"}) {
        const std::string pat = Write(name, "update {\n    fire(400.0, 300.0, 1.0, 0.0)\n}\n");
        const Result r = Exec(std::string(LSBRUN) + " --frames 2 --quiet " + pat);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
        // One bullet a frame for two frames. The count is the real proof that the source was
        // compiled, since an empty script could also end with status 0 and no message.
        EXPECT_NE(r.out.find("\nlive bullets: 2\n"), std::string::npos) << name << ": " << r.out;
    }
}
