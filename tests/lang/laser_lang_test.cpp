// laser_lang_test.cpp: the lasers in the language -- the three makers and
// the fields read back through a laser's handle in the language's units,
// alive, vanish and a task bound to a laser, stale laser handles, the
// counters against a laser crossing the player, the compiler's checks, and
// lsbc --portable refusing every laser name.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/lang/lang_fixture.h"

namespace {

// Line n of `body` is line n + 1 of the program, as the prelude takes the first. RunSource fixes
// the player at (400, 400); here a test may place it. A body that does not compile has already
// failed the test in CompileOk, and the empty outcome lets the caller finish.
RunOutcome RunLasers(const std::string& body, int frames, Vector2 player = {400, 400}) {
    const std::string source = std::string(kOutPrelude) + body;
    const CompileResult r = CompileOk(source);
    if (!r.ok) return RunOutcome{};
    return RunPattern(r.bytes, frames, 1, player, &r.map);
}

TEST(LaserLanguage, FieldsReadBackThroughALasersHandle) {
    // The run is a single frame, so a field read after a write must give the new value at once, in
    // the frame the laser is made.
    const RunOutcome run = RunLasers(
        "update {\n if frame == 0 {\n"
        "  let l = laser(300.0, 200.0, 30.0, 150.0, 8.0, STAR, 20)\n"
        "  out(l.x) out(l.y) out(l.angle) out(l.length) out(l.width) out(real(l.look))\n"
        "  out(l.speed) out(l.accel) out(l.spin)\n"
        "  l.angle += 15.0\n  l.length = 90.0\n  l.width *= 2.0\n  l.look = KUNAI\n"
        "  l.speed = 1.5\n  l.spin = 2.0\n  l.accel = 0.25\n"
        "  out(l.angle) out(l.length) out(l.width) out(real(l.look)) out(l.speed) out(l.spin)\n"
        "  out(l.accel)\n"
        "  let c = curvy_laser(400.0, 300.0, 2.0, -90.0, 24, 6.0, RING)\n"
        "  out(c.length) c.length = 8.0 out(c.length) out(c.angle) out(c.speed)\n"
        "  let s = loose_laser(100.0, 100.0, 3.0, 180.0, 40.0, 4.0, ORB)\n"
        "  out(s.angle) out(s.length) out(real(alive(s)))\n"
        " }\n}\n",
        1);
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    // In the order of the `out` calls: nine fields as made, then seven after the writes (30 + 15 =
    // 45, 8 * 2 = 16; STAR and KUNAI read as 2 and 8). A curvy laser's length is its number of
    // nodes, 24 and then 8.
    const double expected[] = {300, 200, 30, 150,  8,  2, 0,   0, 0,   45, 90, 16,
                               8,   1.5, 2,  0.25, 24, 8, -90, 2, 180, 40, 1};
    const std::vector<double> xs = run.Xs();
    ASSERT_EQ(xs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_NEAR(xs[i], expected[i], 1e-9) << "value " << i;
    // The lasers stand in the order they were made, apart from the bullets of `out`, so index 1 is
    // the curvy one.
    ASSERT_EQ(run.lasers.size(), 3u);
    EXPECT_EQ(run.lasers[0].kind, 1);
    EXPECT_EQ(run.lasers[0].warn, 19) << "one of its 20 warning frames has passed";
    EXPECT_EQ(run.lasers[1].kind, 3);
    EXPECT_EQ(run.lasers[1].nodes, 8);
    EXPECT_EQ(run.lasers[2].kind, 2);
}

TEST(LaserLanguage, AliveVanishAndABoundTaskEndWithTheLaser) {
    // The task counts its frames into g until its laser goes; a stale
    // handle's write does nothing, and alive says 0.
    const RunOutcome run = RunLasers(
        "let g = 0\nlet l = 0\n"
        "task ride(h) {\n while true {\n  g += 1\n  h.angle += 1.0\n  yield\n }\n}\n"
        "update {\n if frame == 0 {\n  l = laser(400.0, 300.0, 0.0, 100.0, 4.0, ORB)\n"
        "  spawn ride(l) on l\n }\n"
        " if frame == 5 { vanish(l) l.x = 10.0 vanish(l) }\n"
        " if frame == 8 { out(real(g)) out(real(alive(l))) }\n}\n",
        9);
    // Status 0 also shows that the second `vanish` of the same laser is no error.
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    const std::vector<double> xs = run.Xs();
    ASSERT_EQ(xs.size(), 2u);
    // The task must take its first turn in frame 0, and the vanish in frame 5 must end it before
    // it adds again; otherwise this would be 4 or 6.
    EXPECT_EQ(xs[0], 5) << "frames 0 .. 4";
    EXPECT_EQ(xs[1], 0);
    EXPECT_TRUE(run.lasers.empty());
}

TEST(LaserLanguage, AStaleLasersReadStopsTheRunAtItsLine) {
    // Made in frame 0, gone in frame 1, read in frame 2: the run must end there, though five
    // frames were asked for. A stale write is ignored, but a stale read has no value to give.
    const RunOutcome run = RunLasers(
        "let l = 0\nupdate {\n if frame == 0 { l = loose_laser(400.0, 300.0, 0.0, 0.0, 10.0, 2.0, "
        "ORB) }\n if frame == 1 { vanish(l) }\n if frame == 2 { out(l.length) }\n}\n",
        5);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.fatal.find("laser handle is stale"), std::string::npos) << run.fatal;
    // Line 6: the prelude takes the first.
    EXPECT_NE(run.fatalLocation.find(":6:"), std::string::npos) << run.fatalLocation;
}

TEST(LaserLanguage, ALaserSweptOverThePlayerCountsOneCollisionAndStays) {
    // A 2-wide laser turning 3 degrees a frame around (400, 300) sweeps over
    // the player at (400, 400) once in 120 frames: 100 sin 3 = 5.2 away the
    // frame before (its one near miss), then on it; it is not removed.
    const RunOutcome run = RunLasers(
        "let l = 0\nupdate {\n if frame == 0 {\n  l = laser(400.0, 300.0, 0.0, 200.0, 2.0, ORB)\n"
        "  l.spin = 3.0\n }\n}\n",
        120, {400, 400});
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    // The player lies 90 degrees on from the laser's first angle, which takes 30 steps of 3; 120
    // steps are one full turn, so it passes once. The frame after the hit is as near as the frame
    // before, yet adds no second near miss.
    EXPECT_EQ(run.collisions, 1);
    EXPECT_EQ(run.semiCollisions, 1);
    ASSERT_EQ(run.lasers.size(), 1u);
}

TEST(LaserLanguage, TheCompilerChecksTheMakers) {
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"update { let l = laser(1.0, 2.0, 3.0, 4.0, 5.0) }", "`laser` takes 6 or 7 values, not 5"},
        {"update { let l = laser(1.0, 2.0, 3.0, 4.0, 5.0, 1.5) }", "a look must be an integer"},
        {"update { let l = laser(1.0, 2.0, 3.0, 4.0, 5.0, 1, 2.5) }",
         "a number of warning frames must be an integer"},
        {"update { let l = curvy_laser(1.0, 2.0, 3.0, 4.0, 5.5, 6.0, 1) }",
         "a number of nodes must be an integer"},
        {"init { let l = loose_laser(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 1) }",
         "lasers fired during `init` are dropped"},
        {"update { let b = fire(1.0, 2.0, 3.0, 4.0) b.lenght = 2.0 }", "did you mean `length`?"},
    };
    for (const auto& c : cases) {
        const CompileResult r = CompilePattern(c.source, "l.pat");
        EXPECT_FALSE(r.ok) << c.source;
        // The message is looked for as a part of the formatted text, so the position and the
        // quoted line are not held here.
        EXPECT_NE(Messages(r, c.source).find(c.message), std::string::npos)
            << c.source << "\n"
            << Messages(r, c.source);
    }
    // Not reserved: a program's own function may take a maker's name.
    EXPECT_TRUE(
        CompilePattern("fn laser(x) { return x }\nupdate { let v = laser(2) }", "l.pat").ok);
}

TEST(LaserLanguage, LsbcPortableRefusesEveryLaserName) {
    // The last two programs make no laser: `length` and `width` are refused on a plain bullet too.
    const struct {
        const char* line;
        const char* name;
    } uses[] = {
        {" let l = laser(1.0, 2.0, 3.0, 4.0, 5.0, 1)", "`laser`"},
        {" let l = laser(1.0, 2.0, 3.0, 4.0, 5.0, 1, 9)", "`laser`"},
        {" let l = loose_laser(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 1)", "`loose_laser`"},
        {" let l = curvy_laser(1.0, 2.0, 3.0, 4.0, 5, 6.0, 1)", "`curvy_laser`"},
        {" let b = fire(1.0, 2.0, 3.0, 4.0)\n b.length = 3.0", "the bullet field `length`"},
        {" let b = fire(1.0, 2.0, 3.0, 4.0)\n let w = b.width", "the bullet field `width`"},
    };
    int n = 0;
    for (const auto& u : uses) {
        const std::string path =
            testing::TempDir() + "laser_portable" + std::to_string(n++) + ".pat";
        // The temporary stream is destroyed at the end of this statement, which writes out and
        // closes the file before lsbc opens it.
        std::ofstream(path) << "update {\n" << u.line << "\n}\n";
        const std::string cmd =
            std::string(LSBC) + " --portable " + path + " -o " + path + ".lsb 2>" + path + ".err";
        // std::system returns a wait status, from which the exit code must be taken. Asking for
        // exactly 1 tells a refusal from the shell's 127 for a program it cannot find.
        EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << u.line;
        std::ifstream err(path + ".err");
        std::stringstream text;
        text << err.rdbuf();
        EXPECT_NE(text.str().find(std::string(u.name) + " is an extension"), std::string::npos)
            << text.str();
        // Without the flag the same file must compile, which shows that --portable caused the
        // refusal and not a mistake in the program.
        const std::string plain =
            std::string(LSBC) + " " + path + " -o " + path + ".lsb 2>/dev/null";
        EXPECT_EQ(WEXITSTATUS(std::system(plain.c_str())), 0) << u.line;
    }
}

}  // namespace
