// words_test.cpp: clearing and stopping in the language -- clear(),
// clear(x, y, r), count(), `for b in bullets`, task handles with stop() and
// running(), and the task table that grows without MAX_TASKS -- each program
// run on the machine against values worked out by hand, and on the reference
// evaluator, which must agree.
//
// Depends on the compiler, the pattern runner and the reference evaluator.
// The results are read as out() bullets (lang_fixture.h); where a program
// also counts or clears bullets, it keeps its results in an array and puts
// them out after its last count, so the out() bullets are never counted.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/analyzer.h"
#include "lang/parser.h"
#include "tests/lang/lang_fixture.h"
#include "tests/lang/reference_evaluator.h"

namespace {

// keep(v) notes a result; show() puts every noted one out, in order.
const char* kKeep =
    "let kept[32]\nlet nk = 0\nfn keep(v) { kept[nk] = v  nk += 1 }\n"
    "fn show() { for i in 0..nk { out(real(kept[i])) } }\n";

struct Case {
    const char* what;
    int frames;
    const char* body;
    std::vector<double> out;  // the x of every bullet at y = 0, in slot order
};

const Case kCases[] = {
    {"count, and clears within a radius and of all, each giving how many",
     1,
     "update { if frame == 0 {\n"
     " for k in 0..5 { fire(100.0 + k * 10.0, 300.0, 0.0, 0.0) }\n"
     " keep(count()) keep(clear(120.0, 300.0, 10.0)) keep(count())\n"
     " keep(clear(0.0, 0.0, 1.0)) keep(clear()) keep(count()) show()\n} }\n",
     {5, 3, 2, 0, 2, 0}},
    {"clear() as a statement; integers for the place and radius",
     1,
     "update { if frame == 0 {\n"
     " for k in 0..4 { fire(200.0, 300.0 + k, 0.0, 0.0) }\n"
     " clear(200, 301, 1) keep(count()) clear() keep(count()) show()\n} }\n",
     {1, 0}},
    {"the walk visits in slot order, not the bullets fired inside it (a hole first)",
     1,
     "update { if frame == 0 {\n"
     " let h = 0\n"
     " for k in 0..5 { let b = fire(10.0 + k, 300.0, 0.0, 0.0) if k == 1 { h = b } }\n"
     " vanish(h)\n"
     " for b in bullets { keep(int(b.x)) fire(50.0, 300.0, 0.0, 0.0) }\n"
     " keep(count()) show()\n} }\n",
     {10, 12, 13, 14, 8}},
    {"a clear inside the walk: the cleared bullets are not visited",
     1,
     "update { if frame == 0 {\n"
     " for k in 0..6 { fire(10.0 + k, 300.0, 0.0, 0.0) }\n"
     " for b in bullets { keep(int(b.x)) keep(clear(b.x + 1.5, 300.0, 1.0)) }\n"
     " keep(count()) show()\n} }\n",
     {10, 2, 13, 2, 2}},
    {"vanish, break and continue in the walk; a walk of nothing",
     1,
     "update { if frame == 0 {\n"
     " for b in bullets { keep(99) }\n"
     " for k in 0..6 { fire(20.0 + k, 300.0, 0.0, 0.0) }\n"
     " for b in bullets { if b.x < 22.0 { vanish(b) continue } keep(int(b.x)) if b.x > 23.0 { "
     "break } }\n"
     " keep(count()) show()\n} }\n",
     {22, 23, 24, 4}},
    {"walks inside walks: each from its own mark",
     1,
     "update { if frame == 0 {\n"
     " for k in 0..3 { fire(40.0 + k, 300.0, 0.0, 0.0) }\n"
     " let n = 0\n for a in bullets { for b in bullets { n += 1 } }\n keep(n)\n"
     " n = 0\n for a in bullets { fire(70.0, 300.0, 0.0, 0.0) for b in bullets { n += 1 } }\n"
     " keep(n) keep(count()) show()\n} }\n",
     {9, 4 + 5 + 6, 6}},
    {"a task bound to each bullet of a walk, and the walk's bullets cleared by a task",
     3,
     "let seen = 0\ntask mark(b) { seen += 1 yield seen += 10 }\n"
     "task main() {\n for k in 0..4 { fire(80.0 + k, 300.0, 0.0, 0.0) }\n"
     " for b in bullets { spawn mark(b) on b }\n yield\n keep(clear(81.5, 300.0, 1.0))\n"
     " yield\n keep(seen) show()\n}\n",
     {2, 4 + 20}},
    {"a walk across waits in a task keeps its place and its mark",
     4,
     "task main() {\n"
     " for k in 0..3 { fire(30.0 + k, 300.0, 0.0, 0.0) }\n"
     " for b in bullets { keep(int(b.x)) fire(60.0, 300.0, 0.0, 0.0) yield }\n"
     " keep(count()) show()\n}\n",
     {30, 31, 32, 6}},
    {"a stale task handle: running gives 0 and stop does nothing, also once the record is reused",
     10,
     "task w(v: real) { repeat 3 { out(v) yield } }\n"
     "task main() {\n"
     " let a = spawn w(1.0)\n out(real(running(a)))\n wait(5)\n"
     " out(real(running(a)))\n stop(a)\n let b = spawn w(2.0)\n"
     " out(real(running(a)))\n out(real(running(b)))\n stop(a)\n}\n",
     {1, 1, 1, 1, 0, 0, 1, 2, 2, 2}},
    {"stop ends a task at once: before its first step, and between its steps",
     6,
     "task w(v: real) { while true { out(v) yield } }\n"
     "task main() {\n"
     " let a = spawn w(1.0)\n let b = spawn w(2.0)\n stop(a)\n wait(2)\n"
     " stop(b)\n out(real(running(b)))\n let c = spawn w(3.0)\n wait(1)\n stop(c)\n"
     " stop(c)\n out(9.0)\n}\n",
     {2, 2, 0, 3, 9}},
    {"a task stopping itself, from a function it calls; a handle in a global",
     5,
     "let h = 0\nfn halt(t) { stop(t) }\n"
     "task s() { out(1.0) yield out(2.0) halt(h) out(3.0) }\n"
     "task main() { h = spawn s() wait(3) out(real(running(h))) }\n",
     {1, 2, 0}},
    {"stop of a bound task leaves its bullet; a bound task whose bullet goes ends",
     6,
     // b2 (slot 2) is vanished at frame 2, so the first value shown takes
     // its slot: the slots then hold the values in the order they came.
     "task steer(b) { while true { out(1.0) yield } }\n"
     "task main() {\n"
     " let b = fire(400.0, 300.0, 0.0, 0.0)\n let b2 = fire(410.0, 300.0, 0.0, 0.0)\n"
     " let t = spawn steer(b) on b\n wait(2)\n"
     " stop(t)\n keep(alive(b))\n keep(running(t))\n"
     " let u = spawn steer(b2) on b2\n vanish(b2)\n keep(running(u))\n yield\n"
     " keep(running(u))\n show()\n}\n",
     {1, 1, 1, 0, 1, 0}},
    {"stop by update, and of a task spawned by update; running of 0 and -1",
     5,
     "let t = 0\ntask w() { while true { out(5.0) yield } }\n"
     "update {\n if frame == 0 { t = spawn w() }\n if frame == 2 { stop(t) out(real(running(t))) "
     "}\n"
     " if frame == 3 { out(real(running(0) + running(-1))) stop(0) stop(-1) }\n}\n",
     {5, 5, 0, 0}},
    {"a stopped task's record is free for the next spawn, also at MAX_TASKS",
     3,
     "const MAX_TASKS = 3\ntask w(v: real) { while true { out(v) yield } }\n"
     "task main() {\n let a = spawn w(1.0)\n let b = spawn w(2.0)\n stop(a)\n"
     " let c = spawn w(3.0)\n wait(1)\n stop(b)\n stop(c)\n let d = spawn w(4.0)\n"
     " let e = spawn w(5.0)\n wait(1)\n out(9.0)\n}\n",
     {2, 3, 4, 5, 9, 4, 5}},
    {"the same from update, outside the round",
     3,
     "const MAX_TASKS = 2\nlet a = 0\nlet b = 0\ntask w(v: real) { while true { out(v) yield } }\n"
     "update {\n if frame == 0 { a = spawn w(1.0) b = spawn w(2.0) }\n"
     " if frame == 1 { stop(a) a = spawn w(3.0) stop(b) stop(a) a = spawn w(4.0) b = spawn w(5.0) "
     "}\n}\n",
     {1, 2, 4, 5, 4, 5}},
    {"tasks spawned by a task in its round, past 256 without MAX_TASKS: the table grows",
     3,
     "let n = 0\nlet last = 0\ntask w(i) { n += i yield n += 1 wait(100) }\n"
     "task main() {\n for i in 0..300 { last = spawn w(i) }\n out(real(n)) yield out(real(n % "
     "701))\n"
     " out(real(running(last)))\n stop(last)\n out(real(running(last)))\n}\n",
     {0, 44850 % 701, 1, 0}},
};

std::vector<double> Outs(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<double> out;
    for (size_t i = 0; i < xs.size(); i++)
        if (ys[i] == 0) out.push_back(xs[i]);
    return out;
}

TEST(Words, CasesGiveTheirValuesOnTheMachineAndInTheReference) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string source = std::string(kOutPrelude) + kKeep + c.body;
        const CompileResult r = CompileOk(source);
        ASSERT_TRUE(r.ok);
        const RunOutcome run = RunPattern(r.bytes, c.frames, 1, Vector2{400, 400}, &r.map);
        ASSERT_EQ(run.exitStatus, 0) << run.fatal;
        std::vector<double> xs, ys;
        for (const BulletState& b : run.bullets)
            if (b.active) {
                xs.push_back(b.x);
                ys.push_back(b.y);
            }
        EXPECT_EQ(Outs(xs, ys), c.out);

        lang::Program program;
        std::vector<CompileMessage> messages;
        lang::ParseProgram(source, "t.pat", program, messages);
        lang::AnalyzeProgram(program, "t.pat", messages);
        const ReferenceResult ref = RunReference(program, c.frames, 1, Vector2{400, 400});
        ASSERT_FALSE(ref.fatal) << ref.error;
        std::vector<double> rx, ry;
        for (const Bullet& b : ref.bullets)
            if (b.active) {
                rx.push_back(b.x);
                ry.push_back(b.y);
            }
        EXPECT_EQ(Outs(rx, ry), c.out) << "the reference evaluator";
    }
}

// Without MAX_TASKS the table doubles as often as it must (here from 256
// records to 32768, in a round, with bound and unbound tasks and stopped
// ones among them); a file that names MAX_TASKS keeps it as a limit, also
// with the extensions.
TEST(Words, TheTaskTableGrowsWithoutMaxTasksAndKeepsANamedLimit) {
    const RunOutcome grown = RunSource(
        "let n = 0\nlet ts[64]\ntask w(i) { n += 1 wait(i % 7 + 1) n += 1 wait(1000) }\n"
        "task b(h) { n += 1 wait(1000) }\n"
        "task main() {\n let h = fire(400.0, 300.0, 0.0, 0.0)\n"
        " for i in 0..20000 {\n  let t = spawn w(i) ts[i % 64] = t\n  if i % 5 == 0 { stop(t) }\n"
        "  if i % 3 == 0 { spawn b(h) on h }\n }\n"
        " for i in 0..64 { stop(ts[i]) }\n"
        " wait(10)\n out(real(n) / 100.0)\n}\n",
        12);
    ASSERT_EQ(grown.exitStatus, 0) << grown.fatal;
    // Every fifth is stopped at once, and the last 64 (12 of them fifths)
    // after the loop, all in main's round before their first step: the
    // others' two steps each, and the 6667 bound tasks' one.
    const std::vector<double> xs = grown.Xs();
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[1], ((20000 - 4000 - (64 - 12)) * 2 + 6667) / 100.0);

    // Past the machine's memory: records of 202 cells, so some 20 000 fit.
    std::string locals;
    for (int i = 0; i < 200; i++)
        locals += " let a" + std::to_string(i) + " = " + std::to_string(i) + " n += a" +
                  std::to_string(i);
    const RunOutcome full =
        RunSource("task big() {" + locals +
                      " wait(100) n += a7 }\nlet n = 0\n"
                      "task main() { repeat 30000 { let t = spawn big() } out(1.0) }\n",
                  2);
    EXPECT_EQ(full.exitStatus, 3);
    EXPECT_NE(full.fatal.find("too many live tasks (the machine's memory holds no more) at spawn "
                              "of `big`"),
              std::string::npos)
        << full.fatal;

    const RunOutcome limited = RunSource(
        "const MAX_TASKS = 10\ntask w() { wait(100) }\n"
        "task main() { repeat 10 { let t = spawn w() } out(1.0) }\n",
        2);
    EXPECT_EQ(limited.exitStatus, 3);
    EXPECT_NE(limited.fatal.find("too many live tasks (MAX_TASKS = 10) at spawn of `w`"),
              std::string::npos)
        << limited.fatal;
}

// Each word is an extension: --portable refuses it, naming it where it is
// first used; a file that uses none of them has none of their host
// functions in its bytes.
TEST(Words, PortableRefusesEachWord) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"update { clear() }", "t.pat:1:10: error: `clear` is an extension"},
        {"update { let n = count() }", "t.pat:1:18: error: `count` is an extension"},
        {"update { for b in bullets { } }",
         "t.pat:1:10: error: `for ... in bullets` is an extension"},
        {"task w() { yield }\nupdate { let t = spawn w() }",
         "t.pat:2:24: error: a task's handle (`= spawn`) is an extension"},
        {"update { stop(3) }", "t.pat:1:10: error: `stop` is an extension"},
        {"update { let r = running(3) }", "t.pat:1:18: error: `running` is an extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const CompileResult r = CompilePattern(c.body, "t.pat", CompileOptions{true});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(Messages(r, c.body).find(c.message), std::string::npos) << Messages(r, c.body);
        EXPECT_TRUE(CompilePattern(c.body, "t.pat").ok);
    }
    const CompileResult plain =
        CompileOk("task w() { yield }\nupdate { spawn w() fire(1.0, 2.0, 0.0, 0.0) }");
    const std::string bytes(plain.bytes.begin(), plain.bytes.end());
    for (const char* name :
         {"ClearBullets", "CountBullets", "BulletMark", "NextBullet", "GrowMemory"})
        EXPECT_EQ(bytes.find(name), std::string::npos) << name;
}

// Wrong uses, each an error that says what is wanted; the words are not
// reserved: a program's own function, task or global of the name keeps it.
TEST(Words, ErrorsAndNamesOfTheProgramsOwn) {
    const struct {
        const char* body;
        const char* message;
    } errors[] = {
        {"update { clear(1.0, 2.0) }", "`clear` takes 0 or 3 values, not 2"},
        {"update { let n = count(1) }", "`count` takes 0 values, not 1"},
        {"update { stop() }", "`stop` takes 1 value, not 0"},
        {"update { let r = running(1.5) }", "a task's handle must be an integer, not a real"},
        {"update { let s = stop(2) }", "this gives no value"},
        {"task w() { yield }\nupdate { let t = 0 t += spawn w() }",
         "a task's handle is stored with `=` into a variable"},
        {"task w() { yield }\nlet a[2]\nupdate { a[0] = spawn w() }",
         "a task's handle is stored with `=` into a variable"},
        {"update { for b in bullets { b = 3 } }",
         "`b` is the loop's variable and cannot be assigned to"},
        {"task w() { yield }\nupdate { let t = spawn v() }", "unknown task `v`"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.body);
        const CompileResult r = CompilePattern(c.body, "t.pat");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(Messages(r, c.body).find(c.message), std::string::npos) << Messages(r, c.body);
    }
    // Their own count, clear, stop and running: the program's meaning, not the words'.
    const RunOutcome own = RunSource(
        "let running = 2\nfn count() { return 7 }\nfn clear(x) { return x * 2 }\n"
        "task stop(v: real) { out(v) }\n"
        "update { if frame == 0 { out(real(count())) out(real(clear(4))) out(real(running)) spawn "
        "stop(5.0) } }\n",
        1);
    ASSERT_EQ(own.exitStatus, 0) << own.fatal;
    EXPECT_EQ(own.Xs(), (std::vector<double>{7, 8, 2, 5}));
}

}  // namespace
