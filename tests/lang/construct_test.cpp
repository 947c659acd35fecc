// construct_test.cpp: every construct of the language, as small programs
// with the values they must leave (the x of the bullets `out` fires), in
// tables; then the bullets themselves: angles, sprites, handles, moves.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/lang/lang_fixture.h"

namespace {

// One row of the construct table: a program, how long to run it and the numbers it must leave. A
// new construct needs just a new row, since the parameterised test below makes one test from each.
struct Case {
    // Says which rule the row pins down. It also becomes the test's name, with punctuation and
    // spaces replaced, so it need not be a valid identifier.
    const char* name;
    // Frames count from 0, so a value produced in frame n needs at least n + 1 of them. In the
    // computed wait row the task waits 2, 3 and 4 frames and fires in frames 2, 5 and 9, so fewer
    // than 10 frames would lose the last value.
    int frames;
    const char* program;
    // The values in the order they come back, over all frames of the run. They are compared
    // exactly, so a value that rounds is written as the arithmetic that yields it: 3 * 0.1 is
    // 0.30000000000000004 as a double, and a plain 0.3 would not match.
    std::vector<double> expected;
};

// Run on frame 0 only.
#define ONCE(body) "update { if frame == 0 { " body " } }"

// Order of evaluation shows in the numbers. In the row where functions change globals, g starts at
// 1: g + bump() reads 1, then adds the returned 11, giving 12; the next out sees 11; then bump()
// returns 21 and g is read after it, giving 42. In the row on functions of no value, g is set to 7
// and then grows by 1 in f(1), 1 in k(), 1 in h(0), 1 in w() through k(), and 5 in f(5), which
// makes the final 16.
const Case kCases[] = {
    {"integer division truncates, remainder keeps the dividend's sign", 1,
     ONCE("out(7 / -2) out(-7 % 2) out(7 % -2) out(-7 / 2)"), {-3, -1, 1, -3}},
    {"mixed arithmetic promotes to real, integers stay integers", 1,
     ONCE("out(1 / 2 + 0.5) out(1 / 2.0) out(3 * 0.5) out(real(7) / 2)"), {0.5, 0.5, 1.5, 3.5}},
    {"int() truncates toward zero; out of range gives the machine's value", 1,
     ONCE("out(int(-2.7)) out(int(2.7)) out(int(3.9e10))"), {-2, 2, -2147483648.0}},
    {"integer arithmetic wraps", 1, ONCE("let a = 2147483647 a += 1 out(a) out(-2147483648 * -1)"),
     {-2147483648.0, -2147483648.0}},
    {"integer comparisons do not wrap", 1,
     ONCE("let a = -2147483648 let b = 1 if a < b { out(1.0) } else { out(0.0) } "
          "if 2147483647 > a { out(2.0) }"), {1, 2}},
    {"real comparisons are exact, also below the machine's epsilon", 1,
     ONCE("let a = 0.0000001 if a > 0.0 { out(1.0) } if a == 0.0 { out(2.0) } if a != 0.0 { out(3.0) } "
          "if -a < 0.0 { out(4.0) } if a >= 0.0000001 { out(5.0) } if a <= 0.00000009 { out(6.0) }"),
     {1, 3, 4, 5}},
    {"comparisons as values are 0 and 1", 1,
     ONCE("let c = 3 < 4 let d = 2.5 == 2.5 let e = 1 != 1 out(c) out(d) out(e) out(not c) out(not e)"),
     {1, 1, 0, 0, 1}},
    {"and / or short-circuit", 1,
     "fn side(v: real) { out(v) return 1 }\n"
     ONCE("if 0 == 1 and side(9.0) == 1 { out(8.0) } if 1 == 1 or side(7.0) == 1 { out(2.0) } "
          "if 1 == 1 and side(3.0) == 1 { out(4.0) } let x = 0 == 1 or side(5.0) == 1 out(x)"),
     {2, 3, 4, 5, 1}},
    {"if / else if / else", 1,
     ONCE("for i in 0..4 { if i == 0 { out(10.0) } else if i == 1 { out(11.0) } else if i == 2 { out(12.0) } "
          "else { out(13.0) } }"), {10, 11, 12, 13}},
    {"while with break and continue", 1,
     ONCE("let i = 0 while true { i += 1 if i == 2 { continue } if i > 4 { break } out(i) }"), {1, 3, 4}},
    {"while that never runs", 1, ONCE("let i = 5 while i < 5 { out(1.0) } out(2.0)"), {2}},
    {"for over integers, both directions, steps", 1,
     ONCE("for i in 0..3 { out(i) } for i in 5..0 step -2 { out(i) } for i in 0..7 step 3 { out(i) } "
          "for i in 3..3 { out(99.0) }"), {0, 1, 2, 5, 3, 1, 0, 3, 6}},
    {"for over reals", 1, ONCE("for x in 0.0..1.0 step 0.25 { out(x) } for x in 1..0 step -0.5 { out(x) }"),
     {0, 0.25, 0.5, 0.75, 1, 0.5}},
    // A real loop's variable is start + rounds * step, not a sum of steps:
    // ten rounds of 0.1 from 0.0 stop short of 1.0 (a sum would be
    // 0.9999999999999999 and run an eleventh), and from a start known only
    // when running, five from 0.5 (a sum: six).
    {"a real for's variable is start + rounds * step", 1,
     ONCE("let n = 0 let last = 0.0 for t in 0.0..1.0 step 0.1 { n += 1 last = t } out(n) out(last) "
          "for t in 0.0..1.0 step 0.1 { if t < 0.25 { continue } out(t) break } "
          "let a = 0.5 for x in a..1.0 step 0.1 { out(x) } for x in 1.0 - a..0.0 step -0.1 { out(x) }"),
     {10, 0.9, 3 * 0.1, 0.5, 0.5 + 0.1, 0.5 + 2 * 0.1, 0.5 + 3 * 0.1, 0.5 + 4 * 0.1, 0.5,
      0.5 - 0.1, 0.5 - 2 * 0.1, 0.5 - 3 * 0.1, 0.5 - 4 * 0.1}},
    {"a real for in a task keeps its count over waits", 6,
     "let a = 0.5\ntask main() { for x in a..1.0 step 0.1 { out(x) wait(1) } out(9.0) }",
     {0.5, 0.5 + 0.1, 0.5 + 2 * 0.1, 0.5 + 3 * 0.1, 0.5 + 4 * 0.1, 9}},
    // Falling off the end, or a bare `return`, gives 0 where the call is
    // used as a value; the call's work is done all the same.
    {"a function of no value used as one gives 0", 1,
     "let g = 0\nfn f(x) { g += x }\nfn h(x) { if x > 0 { return } g += 1 }\nfn k() { return f(1) + 2 }\n"
     "fn w() { let v = k() if v > 0 { return } }\n"
     ONCE("let a = f(2) out(a) g = 7 a = f(1) + h(3) + 1 out(a) out(g) if f(0) { out(99.0) } out(k()) "
          "out(h(0)) out(1.5 + f(0)) out(max(f(0), -1)) out(w()) f(5) out(g)"),
     {0, 1, 8, 2, 0, 1.5, 0, 0, 16}},
    {"a for's bounds are evaluated once", 1, ONCE("let n = 3 for i in 0..n { n += 1 out(i) } out(n)"),
     {0, 1, 2, 6}},
    {"for with break and continue", 1,
     ONCE("for i in 0..10 { if i % 2 == 1 { continue } if i == 6 { break } out(i) }"), {0, 2, 4}},
    {"repeat, zero and negative counts", 1,
     ONCE("repeat 2 { out(1.0) } let n = 0 repeat n { out(5.0) } n = -3 repeat n { out(6.0) } n = 1 "
          "repeat n + 1 { out(2.0) }"), {1, 1, 2, 2}},
    {"nested loops", 1, ONCE("for i in 0..2 { for j in 0..2 { out(i * 10 + j) } }"), {0, 1, 10, 11}},
    {"a parameter a call passes a real to is a real", 1,
     "fn half(x) { return x / 2 }\n" ONCE("out(half(3)) out(half(3.0))"), {1.5, 1.5}},
    {"integer parameters divide as integers", 1,
     "fn half(x) { return x / 2 }\n" ONCE("out(half(3)) out(half(-3))"), {1, -1}},
    {"nested calls", 1, "fn add(a, b) { return a + b }\n" ONCE("out(add(add(1, 2), add(3, 4)))"), {10}},
    {"calls inside a call's arguments keep the earlier arguments", 1,
     "fn two(a, b) { return a * 10 + b }\nfn one() { return 1 }\n" ONCE("out(two(one() + 2, one()))"), {31}},
    {"a function that falls off its end returns 0", 1,
     "fn f(x) { if x > 0 { return x } }\n" ONCE("out(f(5)) out(f(-5))"), {5, 0}},
    {"functions change globals; evaluation goes left to right", 1,
     "let g = 1\nfn bump() { g += 10 return g }\n" ONCE("out(g + bump()) out(g) let t = bump() + g out(t)"),
     {12, 11, 42}},
    {"functions calling functions", 1,
     "fn sq(x) { return x * x }\nfn sum(n) { let s = 0 for i in 1..n + 1 { s += sq(i) } return s }\n"
     ONCE("out(sum(4))"), {30}},
    {"arrays: elements, op-assignment, initial values", 1,
     "let a[5]\nlet r[3] = 1.5\n"
     ONCE("for i in 0..5 { a[i] = i * i } a[2] += 10 r[1] *= 2.0 let k = 4 out(a[k]) out(a[2]) out(r[0]) "
          "out(r[1]) out(a[a[1]])"), {16, 14, 1.5, 3, 1}},
    {"globals keep their values from frame to frame", 3,
     "let n = 0\nlet x = 0.5\nupdate { n += 1 x *= 2.0 if frame == 2 { out(n) out(x) } }", {3, 4}},
    {"the frame counter and DT", 3, "update { if frame == 2 { out(real(frame)) out(DT) } }", {2, 0.01667}},
    {"init's random numbers start from state 0", 1,
     "let a = randi(0, 10)\nlet b = randi(0, 10)\nlet c = randi(0, 10)\n" ONCE("out(a) out(b) out(c)"),
     {0, 1, 8}},
    {"rand over equal bounds", 1, ONCE("out(rand(2.5, 2.5)) out(randi(3, 3))"), {2.5, 3}},
    {"the main task starts on the first frame and waits", 10,
     "task main() { out(real(frame)) wait(3) out(real(frame)) yield out(real(frame)) wait(0) out(real(frame)) }",
     {0, 3, 4, 5}},
    {"a task's locals survive its waits", 5,
     "task main() { let a = 5 let b = 2.5 wait(2) out(a + b) a += 1 yield out(a + b) }", {7.5, 8.5}},
    {"tasks run in the order they were spawned, spawned tasks the same frame", 3,
     "task p(v: real) { repeat 2 { out(v) yield } }\ntask main() { spawn p(1.0) spawn p(2.0) out(3.0) }",
     {3, 1, 2, 1, 2}},
    {"tasks spawned by update, many at once, each with its own locals", 4,
     "task count(base: real) { for i in 0..3 { out(base + i) yield } }\n"
     "update { if frame < 2 { spawn count(real(frame) * 10.0) } }", {0, 1, 10, 2, 11, 12}},
    {"a task spawns a task; tasks end and their records are reused", 8,
     "task leaf(v: real) { out(v) }\ntask main() { repeat 6 { spawn leaf(real(frame)) yield } }",
     {0, 1, 2, 3, 4, 5}},
    {"wait with a computed count", 12,
     "task main() { let n = 2 while n < 5 { wait(n) out(real(frame)) n += 1 } }", {2, 5, 9}},
    {"loop counters survive waits in tasks", 8,
     "task main() { repeat 2 { for i in 0..2 { out(real(i)) yield } } let m = 3 for j in 0..m { out(real(j)) yield } }",
     {0, 1, 0, 1, 0, 1, 2}},
    {"tasks spawned by init and by a function", 3,
     "task say(v: real) { out(v) yield out(v + 0.5) }\nfn start(v: real) { spawn say(v) }\n"
     "init { spawn say(1.0) start(2.0) }\nupdate { if frame == 1 { start(3.0) } }", {1, 2, 1.5, 2.5, 3, 3.5}},
    {"a task that returns early ends", 5, "task main() { out(1.0) if 1 == 1 { return } out(2.0) }", {1}},
    {"functions called from tasks", 5,
     "fn twice(x) { return x * 2 }\ntask main() { let a = 1 repeat 3 { a = twice(a) yield } out(a) }", {8}},
    {"update and tasks together: update runs first", 2,
     "task main() { out(1.0) yield out(3.0) }\nupdate { out(real(frame) * 10.0 + 0.5) }", {0.5, 1, 10.5, 3}},
    {"min, max, clamp, abs, floor, lerp", 1,
     ONCE("out(min(3, 2)) out(max(3, 2.5)) out(clamp(7, 0, 5)) out(clamp(-1.5, 0.0, 5.0)) out(clamp(2, 0, 5)) "
          "out(abs(-4)) out(abs(-0.0000001)) out(floor(-2.5)) out(floor(2.5)) out(floor(-3.0)) out(lerp(1.0, 3.0, 0.25))"),
     {2, 3, 5, 0, 2, 4, 0.0000001, -3, 2, -3, 1.5}},
    {"unary minus and parentheses", 1, ONCE("let a = 3 out(-a) out(-(a - 5) * 2) out(- -2.5)"), {-3, 4, 2.5}},
    {"constants", 1, "const A = 4\nconst B = A * 2 + 1\nconst C = B / 2.0\n" ONCE("out(B) out(C)"), {9, 4.5}},
};

// Holds no state of its own: all that differs between the tests comes from the row, so they can
// run in any order or singly.
class ConstructTest : public ::testing::TestWithParam<Case> {};

// Compiles and runs the row's program from scratch, then checks first that it ended normally and
// second what it left.
TEST_P(ConstructTest, LeavesTheExpectedValues) {
    const Case& c = GetParam();
    // The rows call `out` without defining it, so RunSource has to supply it. The tests further
    // down that call CompileOk put kOutPrelude in front themselves when they need it.
    const RunOutcome run = RunSource(c.program, c.frames);
    // Comes before the values are compared, because a script that was stopped would show up merely
    // as a wrong list; here the machine's own message is printed instead.
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    // A vector comparison, so a missing, extra or reordered value fails as well as a wrong one. It
    // uses == on doubles: 0.0 and -0.0 count as equal, and a NaN would match nothing.
    EXPECT_EQ(run.Xs(), c.expected) << c.program;
}

// ValuesIn copies the rows. The copied name and program pointers stay valid because they point at
// string literals.
INSTANTIATE_TEST_SUITE_P(Constructs, ConstructTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so anything else turns into an underscore.
                             std::string name;
                             // The cast to unsigned char is needed because isalnum is undefined
                             // for negative values, which a plain char can hold.
                             for (const char* p = info.param.name; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // The index keeps names unique when two differ only in punctuation:
                             // "if / else if / else", at index 8, becomes if___else_if___else_8.
                             // Inserting a row shifts the number of those after it, which matters
                             // to a test filter that spells out the full name.
                             return name + "_" + std::to_string(info.index);
                         });

// The four shots also mix the ways of passing a number: real and integer literals, a variable, and
// a negative angle.
TEST(Bullets, AnglesAreDegreesInTheDirectionOfFlight) {
    // 0 flies toward +x, 90 toward +y (down the field), 180 toward -x.
    const RunOutcome run = RunSource(
        "update { if frame == 0 { fire(400.0, 300.0, 2.0, 0.0) fire(400.0, 300.0, 2.0, 90) "
        "let a = 180.0 fire(400.0, 300.0, 2.0, a) fire(400.0, 300.0, 3, -90.0) } }", 1);
    // Has to stop the test on failure, as the loop below indexes four bullets.
    ASSERT_EQ(run.bullets.size(), 4u);
    // Where each bullet stands after the single frame: it already moves in the frame that fires
    // it, by its speed along its angle. The last goes from y = 300 at speed 3 and angle -90 to
    // 297.
    const double expected[4][2] = {{402, 300}, {400, 302}, {398, 300}, {400, 297}};
    for (int i = 0; i < 4; i++) {
        // A tolerance, unlike the table's exact comparison, since the sine and cosine of angles in
        // degrees may round: at 180 the y part need not come out as exactly 0.
        EXPECT_NEAR(run.bullets[i].x, expected[i][0], 1e-12) << i;
        EXPECT_NEAR(run.bullets[i].y, expected[i][1], 1e-12) << i;
        // The sprite index a bullet has when fire is given no sprite argument.
        EXPECT_EQ(run.bullets[i].spriteIndex, 1);
    }
}

// Both bullets have speed 0, so they stay on the field through the second frame, which shows that
// the sprites last beyond the frame that set them.
TEST(Bullets, FireTakesASpriteAndSpriteChangesIt) {
    const RunOutcome run = RunSource(
        "update { if frame == 0 { fire(100.0, 100.0, 0.0, 0.0, KUNAI) let b = fire(200.0, 100.0, 0.0, 0.0) "
        "sprite(b, PELLET) } }", 2);
    ASSERT_EQ(run.bullets.size(), 2u);
    EXPECT_EQ(run.bullets[0].spriteIndex, 8);
    // This bullet was fired without a sprite, which alone would give 1, so the 9 comes from the
    // sprite call through its handle.
    EXPECT_EQ(run.bullets[1].spriteIndex, 9);
}

// The handles are kept in globals because they must outlive the frame that made them: b1 is used
// one frame after its bullet was fired, b2 likewise.
TEST(Bullets, MovetoMovesAndAStaleHandleDoesNothing) {
    // b1 leaves the field in frame 0; in frame 1 its slot goes to b2, so
    // b1's handle is stale and must not move or change b2.
    const RunOutcome run = RunSource(
        "let b1 = 0\nlet b2 = 0\n"
        "update { if frame == 0 { b1 = fire(-100.0, 100.0, 0.0, 0.0) } "
        "if frame == 1 { b2 = fire(300.0, 300.0, 0.0, 0.0) sprite(b1, STAR) moveto(b1, 50.0, 50.0) } "
        "if frame == 2 { moveto(b2, 123, 45.5) } }", 3);
    // One bullet for two fires: the second took over the first one's slot instead of a new one.
    ASSERT_EQ(run.bullets.size(), 1u);
    // Still the index of a plain fire, after sprite was called with the stale handle.
    EXPECT_EQ(run.bullets[0].spriteIndex, 1);
    // Exact, because moveto sets the position and a speed of 0 adds nothing to it. The script
    // passes the integer 123, which is converted to a real.
    EXPECT_EQ(run.bullets[0].x, 123.0);
    EXPECT_EQ(run.bullets[0].y, 45.5);
}

// The index is frame + 2, so frames 0 and 1 read the valid elements 2 and 3, and frame 2 asks for
// element 4 of an array of four.
TEST(Bullets, ArrayIndexOutOfBoundsStopsTheScriptAtItsLine) {
    const std::string source = std::string(kOutPrelude) +
                               "let a[4]\nupdate {\n    let i = frame + 2\n    out(real(a[i]))\n}\n";
    const CompileResult r = CompileOk(source);
    // The source map goes in with the bytes so that the failure can be reported as a file, line
    // and column. Five frames are asked for, more than the script survives.
    const RunOutcome run = RunPattern(r.bytes, 5, 1, {400, 400}, &r.map);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.bullets.size(), 0u);  // frames 0 and 1 fired; the run died in frame 2
    // Counts the frames that were completed; the one in which the script stopped is not among
    // them.
    EXPECT_EQ(run.instructionsPerFrame.size(), 2u);
    // Column 14 is the `a` of `a[i]`, not the start of the statement.
    EXPECT_EQ(run.fatalLocation, "t.pat:5:14") << run.fatal;
    EXPECT_NE(run.fatal.find(": index 4 is outside `a[0..3]`"), std::string::npos) << run.fatal;
}

TEST(Bullets, IntegerDivisionByZeroNamesItsLine) {
    // The divisor is a global variable rather than a literal 0, and the program must compile, so
    // the error arises while it runs. No prelude is added, so lines count from this string's own
    // start.
    const std::string source = "let d = 0\nupdate {\n    let x = 10 / d\n    fire(real(x), 0.0, 0.0, 0.0)\n}\n";
    const CompileResult r = CompileOk(source);
    const RunOutcome run = RunPattern(r.bytes, 1, 1, {400, 400}, &r.map);
    EXPECT_EQ(run.exitStatus, 3);
    // Column 16 is the division sign itself.
    EXPECT_EQ(run.fatalLocation, "t.pat:3:16") << run.fatal;
    EXPECT_NE(run.fatal.find("integer division by zero"), std::string::npos) << run.fatal;
}

// Each frame spawns one task that yields forever, so no record is freed: frames 0 to 2 fill the
// three places and the fourth spawn, in frame 3, stops the script.
TEST(Bullets, TooManyTasksStopsTheScriptAtTheSpawn) {
    const std::string source = "const MAX_TASKS = 3\ntask sit() { while true { yield } }\n"
                               "update {\n    spawn sit()\n}\n";
    const CompileResult r = CompileOk(source);
    const RunOutcome run = RunPattern(r.bytes, 5, 1, {400, 400}, &r.map);
    EXPECT_EQ(run.exitStatus, 3);
    // Three full frames, one for each task that fitted.
    EXPECT_EQ(run.instructionsPerFrame.size(), 3u);
    // Column 11 is the task's name after `spawn`.
    EXPECT_EQ(run.fatalLocation, "t.pat:4:11") << run.fatal;
    // The message gives the limit the script itself set with its MAX_TASKS constant, and the task
    // that did not fit.
    EXPECT_NE(run.fatal.find(": too many live tasks (MAX_TASKS = 3) at spawn of `sit`"),
              std::string::npos)
        << run.fatal;
}

}  // namespace
