// extension_test.cpp: the language's extensions on the machine -- bullet
// fields read and written, the player and aim, bound tasks ending on each
// kind of death, stale reads, room for thousands of bound tasks, and
// --portable (with the bytes of extension-free files left alone).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/lang/lang_fixture.h"

namespace {

RunOutcome RunExtended(const std::string& body, int frames, Vector2 player = {400, 400}) {
    const std::string source = std::string(kOutPrelude) + body;
    const CompileResult r = CompileOk(source);
    if (!r.ok) return RunOutcome{};
    return RunPattern(r.bytes, frames, 1, player, &r.map);
}

TEST(Extensions, FieldsReadBackInTheLanguagesUnits) {
    // out() bullets come after the fired one (slot 1).
    const RunOutcome run = RunExtended(
        "update {\n if frame == 0 {\n  let b = fire(300.0, 200.0, 2.5, 30.0, STAR)\n"
        "  out(b.x) out(b.y) out(b.speed) out(b.angle) out(real(b.look)) out(b.accel) out(b.spin)\n"
        "  b.angle = -150.0\n  out(b.angle)\n  b.spin = 4.0\n  out(b.spin)\n  b.look = KUNAI\n"
        "  out(real(b.look))\n  b.x += 10.0\n  out(b.x)\n  out(player_x) out(player_y)\n"
        "  out(aim(400.0, 300.0)) out(aim(500.0, 400.0))\n"
        " }\n}\n",
        1, {400, 400});
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    const std::vector<double> xs = run.Xs();
    ASSERT_EQ(xs.size(), 16u);
    const double expected[] = {300, 200, 2.5, 30, 2, 0, 0, -150, 4, 8, 310, 400, 400, 90, 180};
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_NEAR(xs[i + 1], expected[i], 1e-9) << "value " << i;
}

TEST(Extensions, AssignedAngleAndSpinSteerTheBullet) {
    // Angle 90 flies toward +y; a spin of 90 degrees a frame turns it round.
    const RunOutcome run = RunExtended(
        "let b = 0\nupdate {\n if frame == 0 {\n  b = fire(400.0, 100.0, 0.0, 0.0)\n"
        "  b.speed = 2.0\n  b.angle = 90.0\n }\n if frame == 3 { b.spin = 90.0 }\n}\n",
        6);
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    const BulletState& b = run.bullets[0];
    // Frames 0..2 move +y by 2 each (106); then spin 90 a frame before each move:
    // heading 180 (-x), 270 (-y), 0 (+x).
    EXPECT_NEAR(b.x, 400.0, 1e-9);
    EXPECT_NEAR(b.y, 104.0, 1e-9);
}

// A bound task counts its steps; each case ends its bullet a different way.
struct Death {
    const char* what;
    const char* fire;  // the bullet
    const char* kill;  // in update, or "" ; the player is at (400, 400)
    const char* body;  // the task's extra statement
    int steps;
};

TEST(Extensions, BoundTasksEndAtTheirFirstStepAfterTheBulletDies) {
    const Death cases[] = {
        // y 5 - 2k < -10 at the 8th move: frames 0..7 step.
        {"left the field", "fire(400.0, 5.0, 2.0, -90.0)", "", "", 8},
        // 20 - 2k < 6 at the 8th move.
        {"hit the player", "fire(400.0, 380.0, 2.0, 90.0)", "", "", 8},
        {"vanished by update", "fire(400.0, 100.0, 0.0, 0.0)", "if frame == 5 { vanish(b) }", "",
         5},
        {"vanished by itself", "fire(400.0, 100.0, 0.0, 0.0)", "", "if steps == 3 { vanish(h) }",
         3},
    };
    // Bound to a global (kept in a hidden local of the task), to a local
    // passed as the handle (the task checks its parameter), and to that
    // parameter after the task assigned it the same handle again.
    const char* const spawns[] = {"spawn ride(b) on b", "let c = b\n  spawn ride(c) on c", ""};
    for (const Death& d : cases)
        for (const char* spawn : spawns) {
            const bool assigns = *spawn == 0;
            const std::string body =
                std::string(
                    "let steps = 0\nlet b = 0\ntask ride(h) {\n while true {\n  steps += 1\n  ") +
                (assigns ? "h = b\n  " : "") + d.body +
                "\n  yield\n }\n}\nupdate {\n if frame == 0 {\n  b = " + d.fire + "\n  " +
                (assigns ? "let c = b\n  spawn ride(c) on c" : spawn) + "\n }\n " + d.kill +
                "\n if frame == 30 { out(real(steps)) out(real(alive(b))) }\n}\n";
            SCOPED_TRACE(body);
            const RunOutcome run = RunExtended(body, 31);
            ASSERT_EQ(run.exitStatus, 0) << d.what << ": " << run.fatal;
            const std::vector<double> xs = run.Xs();
            ASSERT_GE(xs.size(), 2u) << d.what;
            EXPECT_EQ(xs[xs.size() - 2], d.steps) << d.what;
            EXPECT_EQ(xs.back(), 0) << d.what;
        }
}

TEST(Extensions, AWaitingBoundTaskEndsWhenItsBulletDies) {
    // One task at a time: the second spawn finds room only if the first,
    // still waiting its 1000 frames, ended when its bullet left the field.
    const RunOutcome run = RunExtended(
        "const MAX_TASKS = 1\ntask sit(h) { wait(1000) }\nupdate {\n"
        " if frame == 0 {\n  let b = fire(400.0, 5.0, 2.0, -90.0)\n  spawn sit(b) on b\n }\n"
        " if frame == 20 {\n  let c = fire(400.0, 100.0, 0.0, 0.0)\n  spawn sit(c) on c\n }\n}\n",
        25);
    EXPECT_EQ(run.exitStatus, 0) << run.fatal;
    // Unbound, the same task would still hold the one record.
    const RunOutcome unbound = RunExtended(
        "const MAX_TASKS = 1\ntask sit(h) { wait(1000) }\nupdate {\n"
        " if frame == 0 {\n  let b = fire(400.0, 5.0, 2.0, -90.0)\n  spawn sit(b)\n }\n"
        " if frame == 20 {\n  let c = fire(400.0, 100.0, 0.0, 0.0)\n  spawn sit(c) on c\n }\n}\n",
        25);
    EXPECT_EQ(unbound.exitStatus, 3);
}

TEST(Extensions, StaleReadsStopTheScriptAtTheirLineAndStaleWritesDoNothing) {
    const std::string source =
        std::string(kOutPrelude) +
        "update {\n let b = fire(400.0, 100.0, 1.0, 0.0)\n vanish(b)\n"
        " b.speed = 3.0\n b.angle += 0.0 * 0.0\n sprite(b, STAR)\n moveto(b, 1.0, 2.0)\n"
        " change_speed(b, 1.0, 3)\n turn_to(b, 1.0, 3)\n home(b, 1.0)\n"
        " accelerate(b, 1.0, 1.0, 3)\n vanish(b)\n out(real(alive(b)))\n"
        " out(b.y)\n}\n";
    const CompileResult r = CompileOk(source);
    const RunOutcome run = RunPattern(r.bytes, 1, 1, {400, 400}, &r.map);
    // `+=` reads the field: it is the first stale read, on line 6.
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.fatalLocation, "t.pat:6:10") << run.fatal;
    EXPECT_NE(run.fatal.find("bullet handle is stale: "), std::string::npos) << run.fatal;

    std::string writes = source;
    writes.replace(writes.find(" b.angle += 0.0 * 0.0\n"), 22, "");
    const CompileResult w = CompileOk(writes);
    const RunOutcome wrun = RunPattern(w.bytes, 1, 1, {400, 400}, &w.map);
    EXPECT_EQ(wrun.exitStatus, 3);
    EXPECT_EQ(wrun.fatalLocation, "t.pat:14:6") << wrun.fatal;
}

TEST(Extensions, FourThousandBoundTasksLiveAtOnce) {
    const RunOutcome run = RunExtended(
        "const MAX_TASKS = 4200\nlet steps = 0\n"
        "task ride(h) { while true { h.angle += 1.0\n steps += 1\n yield } }\n"
        "update {\n if frame == 0 {\n  for k in 0..4096 {\n   let b = fire(100.0 + real(k % 64) * "
        "9.0, 20.0 + real(k / 64) * 9.0, 0.0, 0.0)\n"
        "   spawn ride(b) on b\n  }\n }\n if frame == 3 { out(real(steps) / 4096.0) }\n}\n",
        4, {400, -500});
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    EXPECT_EQ(run.Xs().back(), 3.0);
    EXPECT_EQ(run.live, 4097);
}

// hit, graze, color and turned through a handle: each read back as set
// (the colour's bits from a hexadecimal literal, the turn as 0 or 1), the
// radii deciding the bullet's hit, and each refused by --portable.
TEST(Extensions, SizesColoursAndTurnsReadBackAndDecideTheHit) {
    const RunOutcome run = RunExtended(
        "update {\n if frame == 0 {\n  let b = fire(400.0, 360.0, 0.0, 0.0, KUNAI)\n"
        "  out(b.hit)\n  out(b.graze)\n  out(real(b.color))\n  out(real(b.turned))\n"
        "  b.hit = 25.5\n  b.graze = 70.0\n  b.color = 0xFF20C040\n  b.turned = 3\n"
        "  out(b.hit)\n  out(b.graze)\n  out(real(b.color))\n  out(real(b.turned))\n"
        "  b.color += 1\n  out(real(b.color == 0xFF20C041))\n"
        "  let c = fire(400.0, 430.0, 0.0, 0.0)\n  c.hit = 29.0\n  c.graze = 31.0\n"
        "  let d = fire(400.0, 450.0, 0.0, 0.0)\n  d.graze = 51.0\n }\n}\n",
        1, {400, 400});
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    const std::vector<double> xs = run.Xs();
    ASSERT_GE(xs.size(), 10u);
    const double expected[] = {6, 16, -2130706433.0, 0, 25.5, 70, -14630848.0, 1, 1};
    for (size_t i = 0; i < std::size(expected); i++) EXPECT_EQ(xs[i + 1], expected[i]) << i;
    // b, 40 away, is no hit within 25.5 but a near miss within 70; c, 30
    // away, no hit within 29 but a near miss within 31; d, 50 away, a near
    // miss within 51. With a hit radius past 30, c is a hit.
    EXPECT_EQ(run.collisions, 0);
    EXPECT_EQ(run.semiCollisions, 3);
    const RunOutcome closer = RunExtended(
        "update {\n if frame == 0 {\n  let c = fire(400.0, 430.0, 0.0, 0.0)\n  c.hit = 31.0\n"
        " }\n}\n",
        1, {400, 400});
    EXPECT_EQ(closer.collisions, 1);

    for (const char* field : {"hit", "graze", "color", "turned"}) {
        const std::string source =
            "update {\n let b = fire(1.0, 2.0, 0.0, 0.0)\n b." + std::string(field) + " = 1\n}\n";
        const CompileResult r = CompilePattern(source, "e.pat", CompileOptions{true});
        EXPECT_FALSE(r.ok) << field;
        std::string text;
        for (const CompileMessage& m : r.messages) text += FormatCompileMessage(m, source);
        EXPECT_NE(text.find("e.pat:3:2: error: the bullet field `" + std::string(field) +
                            "` is an extension"),
                  std::string::npos)
            << text;
    }
}

TEST(Extensions, PortableRefusesEveryExtensionAndChangesNothingElse) {
    const std::string uses =
        "task t(h) { yield }\nupdate {\n let b = fire(1.0, 2.0, 0.0, aim(3.0, 4.0))\n"
        " b.speed = 1.0\n spawn t(b) on b\n print(1)\n}\n";
    const CompileResult r = CompilePattern(uses, "e.pat", CompileOptions{true});
    EXPECT_FALSE(r.ok);
    std::string text;
    for (const CompileMessage& m : r.messages) text += FormatCompileMessage(m, uses);
    EXPECT_NE(text.find("e.pat:3:30: error: `aim` is an extension"), std::string::npos) << text;
    EXPECT_NE(text.find("e.pat:4:2: error: the bullet field `speed` is an extension"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("e.pat:5:16: error: `spawn ... on` is an extension"), std::string::npos)
        << text;
    EXPECT_NE(text.find("e.pat:6:2: error: `print` is an extension"), std::string::npos) << text;

    // A file without extensions: the same bytes either way, and none of the
    // extension host functions in them.
    const std::string plain =
        "task s(x: real) { repeat 3 { let b = fire(x, 1.0, 1.0, 90.0)\n sprite(b, STAR)\n yield } "
        "}\n"
        "update { if frame % 10 == 0 { spawn s(real(frame)) } }\n";
    const CompileResult a = CompileOk(plain),
                        b = CompilePattern(plain, "t.pat", CompileOptions{true});
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.bytes, b.bytes);
    const std::string bytes(a.bytes.begin(), a.bytes.end());
    for (const char* name :
         {"FireBullet", "GetBulletf", "SetBulletf", "BulletAlive", "ReserveMemory"})
        EXPECT_EQ(bytes.find(name), std::string::npos) << name;
}

TEST(Extensions, LsbcPortableExitsWithOneAndNamesTheExtension) {
    const std::string path = testing::TempDir() + "ext_portable.pat";
    std::ofstream(path) << "update {\n let x = player_x\n}\n";
    const std::string cmd =
        std::string(LSBC) + " --portable " + path + " -o " + path + ".lsb 2>" + path + ".err";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    std::ifstream err(path + ".err");
    std::stringstream text;
    text << err.rdbuf();
    EXPECT_NE(text.str().find(":2:10: error: `player_x` is an extension"), std::string::npos)
        << text.str();
    const std::string plain = std::string(LSBC) + " " + path + " -o " + path + ".lsb 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(plain.c_str())), 0);
}

TEST(Extensions, StandardSetMovesAsDocumented) {
    // change_speed to 0 over 10 frames from 2: the bullet stops after
    // covering 2 * 10 / 2 - the first frame's share; turn_to the shorter
    // way; accelerate adds (ax, ay) in all.
    const RunOutcome run = RunExtended(
        "let a = 0\nlet b = 0\nlet c = 0\nupdate {\n if frame == 0 {\n"
        "  a = fire(100.0, 100.0, 2.0, 0.0)\n  change_speed(a, 0.0, 10)\n"
        "  b = fire(300.0, 300.0, 1.0, 170.0)\n  turn_to(b, -170.0, 4)\n"
        "  c = fire(500.0, 300.0, 0.0, 0.0)\n  accelerate(c, 1.0, -2.0, 4)\n }\n"
        " if frame == 20 { out(a.speed) out(b.angle) out(c.x) out(c.y) }\n}\n",
        21);
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    const std::vector<double> xs = run.Xs();
    ASSERT_EQ(xs.size(), 7u);
    EXPECT_NEAR(xs[3], 0.0, 1e-12);
    EXPECT_NEAR(xs[4], -170.0, 1e-9);
    // vx after k frames: k/4 for k <= 4, then 1: x after 21 frames of
    // motion... read at frame 20, after 20 passes: 0.25+0.5+0.75+1 + 16 * 1.
    EXPECT_NEAR(xs[5], 500.0 + 2.5 + 16.0, 1e-9);
    EXPECT_NEAR(xs[6], 300.0 - 5.0 - 32.0, 1e-9);
}

}  // namespace

// Motion set by assignment runs for ever from then on, over whatever timed
// change came before, and the velocity's parts and the cap move the bullet
// as the closed forms say: each case fires one bullet at frame 0, gives it
// to a bound task, and after `frames` frames its position, speed or
// heading is what the sums give (NaN: not checked).
TEST(Extensions, MotionAssignedOverTimedChangesAndTheVelocitysParts) {
    const struct {
        const char* what;
        const char* fire;
        const char* body;  // the task's, on its bullet b
        int frames;
        double x, y, speed, heading;
    } cases[] = {
        // 61 frames of 0.03 after the stop (frames 41 .. 101).
        {"accel after a spent change_speed", "fire(400.0, 300.0, 2.0, 0.0)",
         "change_speed(b, 0.0, 20)\n wait(40)\n b.accel = 0.03", 101, NAN, NAN, 1.83, NAN},
        // 1.5 after 5 frames of -0.1, then 96 of 0.03, through the target 0.
        {"accel over a running change_speed", "fire(100.0, 300.0, 2.0, 0.0)",
         "change_speed(b, 0.0, 20)\n wait(5)\n b.accel = 0.03", 101, NAN, NAN, 4.38, NAN},
        {"spin after a spent turn_to", "fire(400.0, 300.0, 0.0, 90.0)",
         "turn_to(b, 0.0, 20)\n wait(40)\n b.spin = 2.0", 101, NAN, NAN, NAN, 122},
        // 67.5 after 5 frames of -4.5, then 96 of 2: 259.5, that is -100.5.
        {"spin over a running turn_to", "fire(400.0, 300.0, 0.0, 90.0)",
         "turn_to(b, 0.0, 20)\n wait(5)\n b.spin = 2.0", 101, NAN, NAN, NAN, -100.5},
        // turn_by takes no shorter way: 400 over 4 frames is 100 a frame,
        // so after two of them 170 + 200 = 10 (turn_to to the same end
        // would be at -170), and -90 over 3 is spent after 3 (80).
        {"turn_by half way", "fire(400.0, 300.0, 0.0, 170.0)", "turn_by(b, 400.0, 4)", 2, NAN, NAN,
         NAN, 10},
        {"turn_by spent", "fire(400.0, 300.0, 0.0, 170.0)", "turn_by(b, -90.0, 3)", 9, NAN, NAN,
         NAN, 80},
        // A count below 1 is 1: the whole turn in the first frame.
        {"turn_by over no frames", "fire(400.0, 300.0, 0.0, 0.0)", "turn_by(b, -270.0, 0)", 4, NAN,
         NAN, NAN, 90},
        // 45 over 3 frames, then 2 a frame from the 5th on over the spent turn.
        {"spin after a spent turn_by", "fire(400.0, 300.0, 0.0, 0.0)",
         "turn_by(b, 45.0, 3)\n wait(4)\n b.spin = 2.0", 10, NAN, NAN, NAN, 57},
        // y = 100 + 0.25 (1 + ... + 20).
        {"gravity", "fire(400.0, 100.0, 0.0, 0.0)", "b.ay = 0.25", 20, 400, 152.5, 0, NAN},
        // The top of the throw: vy -6 + 24 x 0.25 = 0.
        {"a throw under gravity", "fire(100.0, 500.0, 0.0, 0.0)",
         "b.vx = 3.0\n b.vy = -6.0\n b.ay = 0.25", 24, 172, 431, 0, NAN},
        // vy 0.5 .. 4 in 8 frames (18), then 12 frames at 4.
        {"terminal velocity", "fire(400.0, 100.0, 0.0, 0.0)", "b.ay = 0.5\n b.max_speed = 4.0", 20,
         400, 166, 0, NAN},
        // speed 0.5 .. 3 in 6 frames (10.5), then 14 at 3.
        {"the cap on accel", "fire(100.0, 300.0, 0.0, 0.0)", "b.accel = 0.5\n b.max_speed = 3.0",
         20, 152.5, 300, 3, NAN},
        {"the cap on change_speed", "fire(100.0, 300.0, 0.0, 0.0)",
         "b.max_speed = 2.0\n change_speed(b, 6.0, 10)", 20, 100 + 0.6 + 1.2 + 1.8 + 17 * 2.0, 300,
         2, NAN},
        // vx 0.2 .. 2 over 10 frames (11), then 2; the spent accelerate's
        // ax is not taken up again by b.ay: 20 frames of 0.25.
        {"gravity after a spent accelerate", "fire(400.0, 100.0, 0.0, 0.0)",
         "accelerate(b, 2.0, 0.0, 10)\n wait(20)\n b.ay = 0.25", 40, 471, 152.5, 0, NAN},
        // Dropped from 100, falling 0.5 faster each frame: at 510 (frame 40)
        // it bounces with vy 20 and rises to 510 - 20 x 40 + 0.25 x 40 x 41.
        {"a bounce off the floor", "fire(400.0, 100.0, 0.0, 0.0)",
         "b.ay = 0.5\n while true {\n  if b.y > 500.0 and b.vy > 0.0 { b.vy = -b.vy }\n  yield\n }",
         80, 400, 120, 0, NAN},
        {"half way up again", "fire(400.0, 100.0, 0.0, 0.0)",
         "b.ay = 0.5\n while true {\n  if b.y > 500.0 and b.vy > 0.0 { b.vy = -b.vy }\n  yield\n }",
         60, 400, 215, 0, NAN},
    };
    for (const auto& c : cases) {
        const std::string source = std::string("task t(b) {\n ") + c.body +
                                   "\n}\nupdate {\n if frame == 0 {\n  let b = " + c.fire +
                                   "\n  spawn t(b) on b\n }\n}\n";
        const RunOutcome run = RunExtended(source, c.frames, {-500, -500});
        ASSERT_EQ(run.exitStatus, 0) << c.what << ": " << run.fatal;
        ASSERT_GE(run.bullets.size(), 1u) << c.what;
        const BulletState& b = run.bullets[0];
        ASSERT_EQ(b.active, 1) << c.what;
        if (!std::isnan(c.x)) {
            EXPECT_NEAR(b.x, c.x, 1e-9) << c.what;
        }
        if (!std::isnan(c.y)) {
            EXPECT_NEAR(b.y, c.y, 1e-9) << c.what;
        }
        if (!std::isnan(c.speed)) {
            EXPECT_NEAR(b.speed, c.speed, 1e-9) << c.what;
        }
        if (!std::isnan(c.heading)) {
            const double heading = std::atan2(-b.dirY, -b.dirX) * 180.0 / 3.141592653589793;
            EXPECT_NEAR(heading, c.heading, 1e-9) << c.what;
        }
    }
}

// The motion fields read what a frame adds now: a timed change's step while
// it runs, 0 once it is spent, and an assignment's value for ever.
TEST(Extensions, MotionFieldsReadWhatAFrameAddsNow) {
    const RunOutcome run = RunExtended(
        "let b = 0\nupdate {\n if frame == 0 {\n  b = fire(400.0, 300.0, 2.0, 0.0)\n"
        "  change_speed(b, 0.0, 20)\n  turn_to(b, 90.0, 10)\n  accelerate(b, 1.0, 2.0, 10)\n"
        "  out(b.accel) out(b.spin) out(b.ax) out(b.ay) out(b.max_speed)\n }\n"
        " if frame == 30 {\n  out(b.accel) out(b.spin) out(b.ax) out(b.ay) out(b.vx) out(b.vy)\n"
        "  b.accel = 0.03\n  b.spin = 2.0\n  b.ay = 0.25\n  b.max_speed = 5.0\n"
        "  out(b.accel) out(b.spin) out(b.ax) out(b.ay) out(b.max_speed)\n }\n}\n",
        31, {-500, -500});
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    const std::vector<double> xs = run.Xs();
    const double expected[] = {-0.1, 9, 0.1, 0.2,  -1,     // running
                               0,    0, 0,   0,    1,  2,  // spent (vx, vy stay)
                               0.03, 2, 0,   0.25, 5};     // assigned
    ASSERT_EQ(xs.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_NEAR(xs[i + 1], expected[i], 1e-9) << "value " << i;
}
