// pattern_run_test.cpp: one run of a pattern -- starting, stepping, the
// player, the file's warnings -- and its snapshots: a run restored and
// stepped N frames against the same run stepped N frames without the
// detour, compared in everything a later frame can see (the machine's
// tables and generator, every record, handle and motion, the counts, the
// instructions and faults of each frame), on one thread and on four. Also
// the rank a file is compiled with, what the script prints, and the time
// bound of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "io/safe_output.h"
#include "lang/compiler.h"
#include "pattern/pattern_run.h"
#include "pattern/run_checksum.h"
#include "tools/lsb/state_dump.h"

namespace {

PatternFile Compiled(const std::string& source) {
    const CompileResult r = CompilePattern(source, "snap.pat");
    PatternFile file;
    file.ok = r.ok;
    for (const CompileMessage& m : r.messages) file.messages.push_back(m.text);
    file.bytes = r.bytes;
    return file;
}

// Everything of a run a later frame depends on, as text: equal texts are
// equal runs.
std::string Fingerprint(const PatternRun& run) {
    const BulletWorld& w = run.world();
    std::string s = DumpScriptState(run.machine());
    char line[256];
    snprintf(line, sizeof line, "\nframe %lld counts %d %d motion %d player %a %a %a\n",
             static_cast<long long>(run.frame()), w.collisionCount, w.semiCollisionCount,
             w.motionCount(), run.player().pos.x, run.player().pos.y, run.player().angle);
    s += line;
    // The checksum too: it covers the lasers, their bodies and motion.
    snprintf(line, sizeof line, "checksum %016llx\n",
             static_cast<unsigned long long>(RunChecksum(run)));
    s += line;
    for (int32_t slot = 1; slot <= w.bulletPoolTop; slot++) {
        const Bullet& b = w.bullet(slot);
        snprintf(line, sizeof line, "%d %d %a %a %a %a %a %d %d %08x h%d\n", slot, b.active, b.x,
                 b.y, b.dirX, b.dirY, b.speed, b.semiCollidable, b.spriteIndex, b.color,
                 w.Handle(slot));
        s += line;
        if (const std::optional<BulletMotion> m = w.FindMotion(slot)) {
            snprintf(line, sizeof line, "  m %d %d %d %a %a %a %a %a %a %a\n", m->accelFrames,
                     m->spinFrames, m->componentFrames, m->accel, m->speedLimit, m->spin, m->vx,
                     m->vy, m->ax, m->ay);
            s += line;
        }
    }
    if (run.fault()) s += "fault " + FormatScriptFault(*run.fault()) + "\n";
    return s;
}

// What N frames show: each frame's instructions and fault, then the state.
std::string Steps(PatternRun& run, int frames) {
    std::string s;
    FrameInput input;
    for (int f = 0; f < frames; f++) {
        // The player walks, so that the collisions change with the frame.
        input.keys = (f / 40) % 2 ? kKeyUp | kKeyLeft : kKeyDown;
        std::optional<ScriptFault> fault = run.Step(input);
        s += std::to_string(run.frameInstructions()) + (fault ? " " + fault->message : "") + ";";
    }
    return s + "\n" + Fingerprint(run);
}

struct SnapCase {
    const char* name;
    const char* source;
    int before;  // frames before the snapshot
    int after;   // frames stepped after it
};

// Each case puts the snapshot where something is half done.
const SnapCase kCases[] = {
    {"tasks in the middle of their waits", R"(
task wave(n) {
    for k in 0..n { fire(400.0, 100.0, 2.0, k * 30.0, STAR)  wait(7) }
}
update { if frame % 25 == 0 { spawn wave(6) } }
)",
     60, 90},
    {"bound tasks whose bullets die after the snapshot", R"(
task burst(b) {
    wait(45)
    for k in 0..8 { fire(b.x, b.y, 1.5, k * 45.0, PELLET) }
    vanish(b)
}
update {
    if frame % 10 == 0 {
        let b = fire(400.0, 40.0, 6.0, aim(400.0, 40.0), DIAMOND)
        spawn burst(b) on b
    }
}
)",
     50, 120},
    {"motion over time half spent", R"(
task curl(b, turn: real) {
    change_speed(b, 0.0, 50)
    wait(70)
    b.speed = 0.1
    b.accel = 0.04
    b.spin = turn
    wait(60)
    b.accel = 0.0
}
update {
    if frame % 20 == 0 {
        for k in 0..16 {
            let b = fire(400.0, 220.0, 3.0, k * 22.5 + frame * 0.7, HALO)
            spawn curl(b, 2.0) on b
        }
    }
}
)",
     95, 150},
    {"the generator's state", R"(
update {
    for k in 0..5 { fire(rand(100.0, 700.0), rand(50.0, 150.0), rand(1.0, 4.0), rand(0.0, 360.0), STAR) }
}
)",
     33, 100},
    {"a fault pending after the snapshot", R"(
let hs[4]
update {
    fire(400.0, 300.0, 2.0, frame * 13.0, STAR)
    if frame == 70 { hs[frame - 66] = 1 }
}
)",
     40, 60},
    {"a snapshot of a run that has faulted", R"(
update {
    fire(400.0, 300.0, 2.0, frame * 13.0, STAR)
    if frame == 20 { let z = frame - 20  fire(400.0, 300.0, 1.0 / z, 0.0, STAR) let q = 5 / z }
}
)",
     30, 10},
    {"lasers of every kind, warning, homing and turning, crossing the walking player", R"(
task seek(l) {
    repeat 80 { home(l, 3.0) yield }
}
update {
    if frame % 25 == 0 {
        let c = curvy_laser(100.0 + frame % 600, 40.0, 2.5, 90.0, 20 + frame % 9, 6.0, SPARK)
        spawn seek(c) on c
        loose_laser(400.0, 100.0, 3.0, frame * 7.0, 40.0, 5.0, RICE)
        let s = laser(400.0, 300.0, frame * 3.0, 300.0, 8.0, HALO, 20)
        s.spin = 1.5
    }
    if frame % 25 == 24 { clear() }
}
)",
     60, 90},
    {"many bullets, the pool grown and emptied again", R"(
update {
    if frame < 30 { for k in 0..400 { fire(400.0, 300.0, 1.0 + k % 7, k * 0.9, PELLET) } }
}
)",
     25, 400},
};

class Snapshots : public ::testing::TestWithParam<int> {};

TEST_P(Snapshots, ARestoredRunGoesOnAsTheRunWithoutTheDetour) {
    const int threads = GetParam();
    for (const SnapCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const PatternFile file = Compiled(c.source);
        ASSERT_TRUE(file.ok) << (file.messages.empty() ? "" : file.messages[0]);
        RunOptions options;
        options.threads = threads;

        // The run straight through, never snapshotted.
        PatternRun straight(options);
        straight.Start(file, 7);
        Steps(straight, c.before);
        const std::string expected = Steps(straight, c.after);

        // The same with a snapshot, a detour past it, and the restore.
        PatternRun run(options);
        run.Start(file, 7);
        Steps(run, c.before);
        const RunSnapshot snap = run.Snapshot();
        ASSERT_TRUE(snap.program);
        const std::string taken = Fingerprint(run);
        EXPECT_EQ(Steps(run, c.after), expected) << "taking the snapshot changed the run";
        Steps(run, 37);  // further still, whatever that makes of the pool
        ASSERT_TRUE(run.Restore(snap));
        EXPECT_EQ(Fingerprint(run), taken);
        EXPECT_EQ(Steps(run, c.after), expected);

        // Into another run of the same file, started with another seed.
        PatternRun other(options);
        other.Start(file, 99);
        Steps(other, 5);
        ASSERT_TRUE(other.Restore(snap));
        EXPECT_EQ(Steps(other, c.after), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Snapshots, ::testing::Values(1, 4));

// A player that crosses a laser while the pattern stands still (StepPlayer)
// is not hit for it when the pattern goes on; one that crosses it in a
// frame is.
TEST(Lasers, AMoveWhileThePatternStandsStillIsNotSwept) {
    const PatternFile file =
        Compiled("update { if frame == 0 { laser(0.0, 300.0, 0.0, 800.0, 2.0, ORB) } }\n");
    ASSERT_TRUE(file.ok);
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "crossed while paused" : "crossed in a frame");
        PatternRun run;
        run.Start(file, 1);
        FrameInput at;
        at.player = PlayerPose{{400, 250}, PlayerPose{}.angle};
        run.Step(at);
        at.player->pos = {400, 350};  // across the laser at y = 300
        if (paused) run.StepPlayer(at);
        run.Step(at);
        run.Step(at);
        EXPECT_EQ(run.world().collisionCount, paused ? 0 : 1);
    }
}

// A snapshot taken again into the same object reuses its buffers, and one
// from before the pool grew still restores the smaller pool.
TEST(Snapshot, TakenAgainAndRestoredAcrossGrowth) {
    const PatternFile file = Compiled(R"(
update { for k in 0..(frame % 50) * 20 { fire(400.0, 300.0, 3.0, k * 1.0, PELLET) } }
)");
    ASSERT_TRUE(file.ok);
    PatternRun run;
    run.Start(file, 1);
    Steps(run, 3);
    RunSnapshot small;
    ASSERT_TRUE(run.Snapshot(small));
    const std::string at3 = Fingerprint(run);
    Steps(run, 60);
    RunSnapshot big;
    ASSERT_TRUE(run.Snapshot(big));
    const std::string at63 = Fingerprint(run);
    ASSERT_GT(big.world.top(), small.world.top());
    ASSERT_TRUE(run.Restore(small));
    EXPECT_EQ(Fingerprint(run), at3);
    ASSERT_TRUE(run.Restore(big));
    EXPECT_EQ(Fingerprint(run), at63);
    // The same snapshot object taken again at another frame holds that one.
    ASSERT_TRUE(run.Restore(small));
    Steps(run, 10);
    const std::string at13 = Fingerprint(run);
    ASSERT_TRUE(run.Snapshot(big));
    Steps(run, 5);
    ASSERT_TRUE(run.Restore(big));
    EXPECT_EQ(Fingerprint(run), at13);
}

// Memory a program reserved after the snapshot goes when it is restored, and
// comes back with a snapshot that had it.
TEST(Snapshot, ReservedMemoryComesAndGoesWithTheSnapshot) {
    PatternFile file;
    file.bytes = {};
    PatternRun run;
    run.Start(file, 1);
    RunSnapshot before = run.Snapshot();
    ScriptMachine& m = run.machine();
    m.tables.argumentQueue.PushArgument(ScriptValue::Int(20000));
    m.tables.argumentQueue.PushArgument(ScriptValue::Int(30000));
    ASSERT_FALSE(m.CallHost("ReserveMemory"));
    m.tables.MemoryCell(true, 29999)->realValue = 2.5;
    const RunSnapshot reserved = run.Snapshot();
    ASSERT_TRUE(run.Restore(before));
    EXPECT_EQ(m.tables.MemorySize(false), kMemoryCells);
    EXPECT_EQ(m.tables.MemoryCell(true, 29999), nullptr);
    ASSERT_TRUE(run.Restore(reserved));
    EXPECT_EQ(m.tables.MemorySize(false), 20000);
    ASSERT_NE(m.tables.MemoryCell(true, 29999), nullptr);
    EXPECT_EQ(m.tables.MemoryCell(true, 29999)->realValue, 2.5);
}

TEST(Snapshot, RefusedForAnotherProgram) {
    PatternRun a, b;
    a.Start(Compiled("update { fire(1.0, 2.0, 3.0, 4.0, STAR) }"), 1);
    b.Start(Compiled("update { fire(5.0, 2.0, 3.0, 4.0, STAR) }"), 1);
    Steps(b, 3);
    const std::string kept = Fingerprint(b);
    EXPECT_FALSE(b.Restore(a.Snapshot()));
    EXPECT_EQ(Fingerprint(b), kept);
    EXPECT_FALSE(b.Restore(RunSnapshot{}));
}

// ---- the run itself ----

TEST(Run, StartKeepsTheSeedAndThePlayer) {
    PatternRun run;
    run.SetPlayer(PlayerPose{{123, 456}, 1.0});
    const PatternFile file = Compiled(R"(
let g = 5
init { g = g * 3 }
update { fire(400.0, 300.0, 0.0, g * 1.0, STAR) }
)");
    ASSERT_TRUE(file.ok);
    const std::optional<ScriptFault> fault = run.Start(file, 4242);
    ASSERT_FALSE(fault);
    EXPECT_EQ(run.seed(), 4242u);
    EXPECT_EQ(run.machine().random.state, 4242u);
    EXPECT_GT(run.initInstructions(), 0);
    EXPECT_EQ(run.world().bulletPoolTop, 0);
    EXPECT_EQ(run.player().pos.x, 123);
    EXPECT_EQ(run.player().angle, 1.0);
    run.Step(FrameInput{});
    EXPECT_EQ(run.LiveBullets(), 1);
    EXPECT_EQ(run.frame(), 1);
}

// The player a host places stands where the update reads it and the bullets
// are tested against it; the keys move it after them.
TEST(Run, APlacedPlayerIsTheOneTheFrameTests) {
    PatternRun run;
    const PatternFile file =
        Compiled("update { if frame == 0 { fire(player_x, player_y, 0.0, 0.0, STAR) } }");
    ASSERT_TRUE(file.ok);
    run.Start(file, 1);
    FrameInput input;
    input.player = PlayerPose{{200, 100}, 0};
    input.keys = kKeyUp;
    run.Step(input);
    EXPECT_EQ(run.world().collisionCount, 1);
    EXPECT_EQ(run.framePlayer().pos.x, 200);
    EXPECT_EQ(run.player().pos.x, 198);  // heading 0: forward is towards smaller x
}

TEST(Run, AFaultStopsTheRunButNotThePlayer) {
    PatternRun run;
    const PatternFile file = Compiled("update { let z = frame - 2  let q = 5 / z }");
    ASSERT_TRUE(file.ok);
    run.Start(file, 1);
    FrameInput input;
    input.keys = kKeyDown;
    EXPECT_FALSE(run.Step(input));
    EXPECT_FALSE(run.Step(input));
    const std::optional<ScriptFault> fault = run.Step(input);
    ASSERT_TRUE(fault);
    EXPECT_NE(fault->message.find("division by zero"), std::string::npos) << fault->message;
    EXPECT_TRUE(run.stopped());
    const double y = run.player().pos.y;
    EXPECT_FALSE(run.Step(input));
    EXPECT_EQ(run.frame(), 3);
    EXPECT_EQ(run.frameInstructions(), 0);
    EXPECT_EQ(run.player().pos.y, y + 2);
    // A restart starts it over with the same seed.
    EXPECT_FALSE(run.Restart());
    EXPECT_FALSE(run.stopped());
    EXPECT_EQ(run.frame(), 0);
}

// A file that does not compile leaves the run cleared and stopped; its
// messages are the caller's to say.
TEST(Run, AFileThatDoesNotCompileDoesNotRun) {
    PatternRun run;
    run.Start(Compiled("update { fire(400.0, 300.0, 1.0, 0.0, STAR) }"), 1);
    run.Step(FrameInput{});
    ASSERT_EQ(run.LiveBullets(), 1);
    PatternFile broken = Compiled("update { fire( }");
    ASSERT_FALSE(broken.ok);
    EXPECT_FALSE(run.Start(broken, 1));
    EXPECT_TRUE(run.stopped());
    EXPECT_EQ(run.LiveBullets(), 0);
    run.Step(FrameInput{});
    EXPECT_EQ(run.LiveBullets(), 0);
}

// Opening reads the file once and says nothing: an unreadable script is an
// empty runnable one with its warning and reason; an ignored map is a
// warning too.
TEST(Run, OpenReturnsWarningsInsteadOfPrintingThem) {
    const std::string dir = ::testing::TempDir();
    PatternRun run;
    const PatternFile missing = run.Open(dir + "/no-such.lsb");
    EXPECT_TRUE(missing.ok);
    EXPECT_TRUE(missing.bytes.empty());
    EXPECT_EQ(missing.readError, "No such file or directory");
    ASSERT_EQ(missing.warnings.size(), 1u);
    EXPECT_EQ(missing.warnings[0], "script: cannot open " + dir +
                                       "/no-such.lsb (No such file or directory); no script is "
                                       "loaded");

    const CompileResult r = CompilePattern("update { }", "x.pat");
    ASSERT_TRUE(r.ok);
    const std::string lsb = dir + "/with-map.lsb";
    std::ofstream(lsb, std::ios::binary)
        .write(reinterpret_cast<const char*>(r.bytes.data()),
               static_cast<std::streamsize>(r.bytes.size()));
    std::ofstream(lsb + ".map") << "not a map\n";
    const PatternFile withMap = run.Open(lsb);
    EXPECT_TRUE(withMap.ok);
    EXPECT_TRUE(withMap.readError.empty());
    EXPECT_EQ(withMap.map, nullptr);
    ASSERT_EQ(withMap.warnings.size(), 1u);
    EXPECT_EQ(withMap.warnings[0].rfind("script: ignoring the source map " + lsb + ".map: ", 0), 0u)
        << withMap.warnings[0];

    const PatternFile pat = run.Open(dir + "/no-such.pat");
    EXPECT_FALSE(pat.ok);
    EXPECT_FALSE(pat.readError.empty());
}

std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A ".pat" and a ".xml" opened with the same options see the same rank: the
// pattern's `rank` and BulletML's $rank, 0.5 when the options do not say.
// Each fires one bullet whose speed is the rank.
TEST(Run, APatternAndABulletMLFileSeeTheSameRank) {
    const std::string pat =
        WriteTemp("rank.pat", "update { if frame == 0 { fire(400.0, 300.0, rank, 90.0) } }\n");
    const std::string xml = WriteTemp(
        "rank.xml",
        "<bulletml><action label=\"top\"><fire><direction>180</direction><speed>$rank</speed>"
        "<bullet/></fire></action></bulletml>\n");
    for (const std::optional<double> rank :
         {std::optional<double>(), std::optional<double>(0.25), std::optional<double>(1.0),
          std::optional<double>(0.0)})
        for (const std::string& path : {pat, xml}) {
            SCOPED_TRACE(path + " rank " + (rank ? std::to_string(*rank) : "unset"));
            RunOptions options;
            if (rank) options.bulletml.rank = *rank;
            PatternRun run(options);
            PatternFile file = run.Open(path);
            ASSERT_TRUE(file.ok) << (file.messages.empty() ? "" : file.messages[0]);
            ASSERT_FALSE(run.Start(std::move(file), 1));
            for (int f = 0; f < 2; f++) ASSERT_FALSE(run.Step(FrameInput{}));
            ASSERT_EQ(run.LiveBullets(), 1);
            EXPECT_EQ(run.world().bullet(1).speed, rank.value_or(0.5));
        }
}

// Each print() is one line with its file, line and frame (init's are frame
// 0), its values as the shortest text that reads back; 100 a frame, then
// one line counting the rest; the next frame starts afresh.
TEST(Run, PrintsAreTheFramesLinesUpToAHundred) {
    const std::string path = WriteTemp(
        "prints.pat",
        "let n = 7\n"
        "init { print(n, 0.5) }\n"
        "update {\n"
        "    print(frame, -3, 2147483647, 1.0, -0.0, 0.1, 1e300, 2.5e-8, rank, 10.0, 150000.0)\n"
        "    if frame == 1 { for i in 0..120 { print(i) } }\n"
        "    if frame == 2 { print() }\n"
        "}\n");
    RunOptions options;
    options.bulletml.rank = 0.75;
    PatternRun run(options);
    PatternFile file = run.Open(path);
    ASSERT_TRUE(file.ok);
    ASSERT_FALSE(run.Start(std::move(file), 1));
    const std::string where = QuoteText(path);
    EXPECT_EQ(run.PrintLines(), std::vector<std::string>{where + ":2: frame 0: 7 0.5"});
    const std::string first =
        where + ":4: frame 1: 0 -3 2147483647 1.0 -0.0 0.1 1e+300 2.5e-08 0.75 10.0 150000.0";
    ASSERT_FALSE(run.Step(FrameInput{}));
    EXPECT_EQ(run.PrintLines(), std::vector<std::string>{first});
    ASSERT_FALSE(run.Step(FrameInput{}));
    std::vector<std::string> lines = run.PrintLines();
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(run.PrintCount(), 100);
    EXPECT_EQ(run.PrintsDropped(), 21);
    EXPECT_EQ(
        lines[0],
        where + ":4: frame 2: 1 -3 2147483647 1.0 -0.0 0.1 1e+300 2.5e-08 0.75 10.0 150000.0");
    for (int i = 1; i < 100; i++)
        EXPECT_EQ(lines[i], where + ":5: frame 2: " + std::to_string(i - 1));
    EXPECT_EQ(lines[100], "frame 2: \u2026 21 more");
    ASSERT_FALSE(run.Step(FrameInput{}));
    lines = run.PrintLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], where + ":6: frame 3: ");
    EXPECT_EQ(run.PrintsDropped(), 0);
}

// A ".pat" that compiles with warnings runs, and has them for its host to
// show, each as the compiler formats it.
TEST(Run, ACompiledPatternKeepsItsWarnings) {
    const std::string path = WriteTemp("warned.pat", "update {\n    let u = 3\n}\n");
    const PatternFile file = PatternRun().Open(path);
    ASSERT_TRUE(file.ok);
    EXPECT_TRUE(file.messages.empty());
    EXPECT_EQ(file.warnings, std::vector<std::string>{QuoteText(path) +
                                                      ":2:9: warning: `u` is given a value that is "
                                                      "never used\n    let u = 3\n        ^"});
}

// The time bound, against a clock that moves 50 ms each time it is
// read: a run that goes on for ever stops at the bound (a loop of bullets,
// a loop of arithmetic; either path), the fault naming it and the loop's
// line; the same bounded run that ends before the bound takes as many
// instructions as without one.
double fakeNow = 0;
double FakeClock() { return fakeNow += 0.05; }

TEST(Run, ARunStopsAtItsTimeBound) {
    const struct {
        const char* source;
        int line;
    } loops[] = {
        {"update {\n    while true { fire(400.0, 300.0, 1.0, 0.0) }\n}\n", 2},
        {"let n = 0\nupdate {\n    while true { n += 1 }\n}\n", 3},
        {"task main() {\n    while true { fire(400.0, 300.0, 1.0, 0.0) }\n}\n", 2},
    };
    for (const auto& loop : loops)
        for (const ScriptDispatch dispatch : {ScriptDispatch::Threaded, ScriptDispatch::Plain}) {
            SCOPED_TRACE(loop.source);
            RunOptions options;
            options.dispatch = dispatch;
            options.clock = FakeClock;
            options.timeLimit = 0.25;
            PatternRun run(options);
            const std::string path = WriteTemp("forever.pat", loop.source);
            ASSERT_FALSE(run.Start(run.Open(path), 1));
            const std::optional<ScriptFault> fault = run.Step(FrameInput{});
            ASSERT_TRUE(fault);
            EXPECT_NE(fault->message.find("took longer than its time bound of 0.25 s"),
                      std::string::npos)
                << fault->message;
            const std::string text = FormatScriptFault(*fault, run.map());
            EXPECT_NE(text.find("forever.pat:" + std::to_string(loop.line) + ":"),
                      std::string::npos)
                << text;
            EXPECT_TRUE(run.stopped());
            run.Clear();  // what the test bed does after a fault under --watch
            EXPECT_EQ(run.world().bullets(), nullptr) << "the pool's storage is given back";
        }
    // A run of about 10 checkpoints' instructions, with a bound it keeps.
    const std::string path = WriteTemp("long.pat",
                                       "let n = 0\nupdate { repeat 40000000 { n += 1 } "
                                       "fire(400.0, 300.0, 1.0, real(n % 7)) }\n");
    int32_t counts[2] = {};
    for (int bounded = 0; bounded < 2; bounded++) {
        RunOptions options;
        if (bounded) {
            options.clock = FakeClock;
            options.timeLimit = 1e9;
        }
        PatternRun run(options);
        ASSERT_FALSE(run.Start(run.Open(path), 1));
        ASSERT_FALSE(run.Step(FrameInput{}));
        counts[bounded] = run.frameInstructions();
        EXPECT_EQ(run.LiveBullets(), 1);
    }
    EXPECT_GT(counts[0], 100000000);
    EXPECT_EQ(counts[1], counts[0]);
}

}  // namespace
