// await_test.cpp: `await NAME(ARGS)` -- a task that runs another in its own
// place and goes on when that one ends. A table of programs that log
// events (frame * 100 + a number) in the order they happen, for the timing
// rules: what runs in which frame and where among the other tasks; then
// the limits (MAX_TASKS, 100 000 nested awaits), the compile errors, and
// the compiled code of programs without `await` (no cell or instruction
// more).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/analyzer.h"
#include "lang/compiler.h"
#include "lang/parser.h"
#include "lang/printer.h"
#include "tests/lang/lang_fixture.h"
#include "tests/lang/reference_evaluator.h"

namespace {

// Every case's program is put after this: at(k) logs frame * 100 + k, and
// on frame `frames` update fires the log, one still bullet (y = 0) an
// event, in order.
std::string WithLog(const std::string& program, int frames) {
    return "let ev[256]\nlet en = 0\nfn at(k) { ev[en] = frame * 100 + k\n en += 1 }\n" + program +
           "\nupdate { if frame == " + std::to_string(frames) +
           " { for i in 0..en { out(real(ev[i])) } } }\n";
}

// The log a run leaves: the live bullets at y = 0 in slot order (the
// program's own bullets stand elsewhere).
std::vector<double> Log(const RunOutcome& run) {
    std::vector<double> xs;
    for (const BulletState& b : run.bullets)
        if (b.active && b.y == 0.0) xs.push_back(b.x);
    return xs;
}

struct TimingCase {
    const char* name;
    int frames;  // the frames the tasks run; the log is read on the next
    const char* program;
    std::vector<double> log;
};

// clang-format off: one program a case, laid out as the tasks run
const TimingCase kTiming[] = {
    {"an awaited task that ends at once: the caller goes on in the same step",
     3,
     "task a(k) { at(k) }\n"
     "task main() { at(1) await a(2) at(3) yield at(4) }",
     {1, 2, 3, 104}},
    {"an awaited task that waits ends the caller's step and runs in the caller's place, "
     "before the tasks spawned after the caller; the caller goes on in the step it ends",
     6,
     "task a() { at(2) yield at(3) wait(2) at(4) }\n"
     "task other() { repeat 4 { at(9) yield } }\n"
     "task main() { spawn other() at(1) await a() at(5) yield at(6) }",
     {1, 2, 9, 103, 109, 209, 304, 305, 309, 406}},
    {"the awaited task keeps the caller's place after tasks before it",
     3,
     "task a() { at(3) yield at(4) }\n"
     "task first() { at(1) yield at(2) }\n"
     "task c() { await a() at(5) }\n"
     "task last() { at(6) yield at(7) }\n"
     "task main() { spawn first() spawn c() spawn last() }",
     {1, 3, 6, 102, 104, 105, 107}},
    {"nested awaits: each caller goes on in the step the task it awaits ends",
     4,
     "task c() { at(3) wait(2) at(4) }\n"
     "task b() { at(2) await c() at(5) }\n"
     "task main() { at(1) await b() at(6) yield at(7) }",
     {1, 2, 3, 204, 205, 206, 307}},
    {"a task awaiting itself, with a depth counter",
     4,
     "task r(n) { at(10 + n) if n % 2 == 0 { yield } if n > 0 { await r(n - 1) } at(50 + n) }\n"
     "task main() { await r(3) at(99) }",
     {13, 12, 111, 110, 250, 251, 252, 253, 299}},
    {"recursion through another task, the locals of each level kept apart",
     3,
     "task even(n, acc: real) { let mine = acc * 2.0 if n > 0 { await odd(n - 1, mine) } "
     "at(int(mine)) }\n"
     "task odd(n, acc: real) { let mine = acc + 1.0 yield if n > 0 { await even(n - 1, mine) } "
     "at(int(mine)) }\n"
     "task main() { await even(4, 1.0) at(0) }",
     // mine: 2, 3, 6, 7, 14 down the chain; logged innermost first, in frame 2
     {214, 207, 206, 203, 202, 200}},
    {"the caller's locals and loop state survive the await",
     4,
     "task a(k) { yield at(k) }\n"
     "task main() { let s = 10 for i in 0..3 { let j = i * 2 await a(s + j) s += 1 } at(s) }",
     {110, 213, 316, 313}},
    {"awaits in a loop over several frames, beside a spawned task",
     4,
     "task a(k) { at(k) yield }\n"
     "task other() { repeat 3 { at(50) yield } }\n"
     "task main() { spawn other() repeat 3 { await a(1) at(2) } }",
     {1, 50, 102, 101, 150, 202, 201, 250, 302}},
    {"a task spawned by an awaited task starts in the same round, after the others",
     3,
     "task s() { at(7) }\n"
     "task w() { at(2) spawn s() at(3) yield at(4) }\n"
     "task other() { at(5) yield at(6) }\n"
     "task main() { spawn other() at(1) await w() at(8) }",
     {1, 2, 3, 5, 7, 104, 108, 106}},
    {"one task spawned and awaited at once: each run keeps its own variables",
     3,
     "task c(k) { let m = k * 10 yield at(m + k) }\n"
     "task main() { spawn c(1) await c(2) at(3) }",
     {122, 103, 111}},
    {"an await in a walk over the bullets: the walk goes on where it was",
     4,
     "task a(k) { yield at(k) }\n"
     "task main() { fire(1.0, 50.0, 0.0, 0.0) fire(2.0, 50.0, 0.0, 0.0) "
     "for b in bullets { await a(int(b.x)) } at(9) }",
     {101, 202, 209}},
    {"return in an awaited task ends it, not its caller",
     2,
     "task a() { at(1) if en > 0 { return } at(9) }\n"
     "task main() { await a() at(2) }",
     {1, 2}},
    {"await ... on b: the bullet gone while the awaited task waits ends it at its next step, "
     "and the caller goes on there",
     5,
     "task w(h) { at(2) wait(5) at(9) }\n"
     "task killer(h) { wait(2) vanish(h) at(7) }\n"
     "task main() { let h = fire(300.0, 50.0, 0.0, 0.0) spawn killer(h) at(1) "
     "await w(h) on h at(3) yield at(4) }",
     {1, 2, 207, 303, 404}},
    {"await ... on b with the bullet already gone: the task does not run",
     2,
     "task w(h) { at(9) }\n"
     "task main() { let h = fire(300.0, 50.0, 0.0, 0.0) vanish(h) at(1) await w(h) on h "
     "at(2) }",
     {1, 2}},
    {"a bound caller whose bullet went while it awaited ends right after the await",
     5,
     "task w() { wait(3) at(5) }\n"
     "task c(h) { at(1) await w() at(6) yield at(7) }\n"
     "task main() { let h = fire(300.0, 50.0, 0.0, 0.0) spawn c(h) on h wait(1) vanish(h) at(2) }",
     {1, 102, 305}},
    {"the same task awaited bound and unbound: only `on` binds",
     4,
     "task w(h) { yield at(h % 7) }\n"
     "task main() { let h = fire(300.0, 50.0, 0.0, 0.0) await w(1) vanish(h) await w(2) "
     "await w(h) on h at(3) }",
     {101, 202, 203}},
    {"stop(t) of an awaiting task from another task: neither it nor what it awaits runs again; "
     "running(t) is 1 while it awaits",
     4,
     "let t = 0\n"
     "task w() { repeat 10 { at(5) yield } }\n"
     "task c() { at(1) await w() at(9) }\n"
     "task main() { t = spawn c() yield at(2 + running(t)) stop(t) at(4 + running(t)) yield "
     "at(6) }",
     {1, 5, 103, 104, 206}},
    {"stop(t) of a chain three deep, and a spawn that then finds its records free",
     4,
     "const MAX_TASKS = 5\n"
     "let t = 0\n"
     "task z() { while true { at(5) yield } }\n"
     "task y() { await z() }\n"
     "task x() { await y() }\n"
     "task q(k) { at(k) }\n"
     "task main() { t = spawn x() yield stop(t) at(2) spawn q(3) spawn q(4) spawn q(6) "
     "spawn q(7) yield at(8) }",
     {5, 102, 103, 104, 106, 107, 208}},
    {"a spawn in the step an awaited task ended, taking back a stopped task's record, takes "
     "each once",
     5,
     "const MAX_TASKS = 4\n"
     "let s = 0\n"
     "let n = 0\n"
     "task w() { yield }\n"
     "task idle(k) { while true { n += k yield } }\n"
     "task main() { spawn idle(1) await w() s = spawn idle(1000) stop(s) spawn idle(10) "
     "spawn idle(100) wait(3) at(n) }",
     // idle(1) from frame 0, idle(10) and idle(100) from frame 1 on: 1 + 112 + 111 + 111
     {734}},
    {"stop of its own chain from inside the awaited task ends the chain at once",
     3,
     "let t = 0\n"
     "task w() { at(2) yield at(3) stop(t) at(99) }\n"
     "task c() { at(1) await w() at(98) }\n"
     "task main() { t = spawn c() yield yield at(4 + running(t)) }",
     {1, 2, 103, 204}},
};
// clang-format on

class AwaitTiming : public ::testing::TestWithParam<TimingCase> {};

// Compiled, and on the reference evaluator (which the generated programs
// of differential_test.cpp hold the compiler to).
TEST_P(AwaitTiming, EventsComeInTheirFramesAndOrder) {
    const TimingCase& c = GetParam();
    const std::string source = std::string(kOutPrelude) + WithLog(c.program, c.frames);
    const RunOutcome run = RunSource(WithLog(c.program, c.frames), c.frames + 1);
    EXPECT_EQ(run.exitStatus, 0) << run.fatal;
    EXPECT_EQ(Log(run), c.log) << c.program;

    lang::Program program;
    std::vector<CompileMessage> messages;
    lang::ParseProgram(source, "t.pat", program, messages);
    lang::AnalyzeProgram(program, "t.pat", messages);
    const ReferenceResult reference = RunReference(program, c.frames + 1, 1, Vector2{400, 400});
    EXPECT_FALSE(reference.fatal) << reference.error;
    std::vector<double> log;
    for (const Bullet& b : reference.bullets)
        if (b.active && b.y == 0.0) log.push_back(b.x);
    EXPECT_EQ(log, c.log) << "reference: " << c.program;
}

INSTANTIATE_TEST_SUITE_P(Await, AwaitTiming, ::testing::ValuesIn(kTiming),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// The printer writes `await` back: each timing program printed from its
// tree compiles to the same bytes.
TEST(Await, PrintedProgramsCompileToTheSameBytes) {
    for (const TimingCase& c : kTiming) {
        const std::string source = std::string(kOutPrelude) + WithLog(c.program, c.frames);
        lang::Program program;
        std::vector<CompileMessage> messages;
        lang::ParseProgram(source, "t.pat", program, messages);
        ASSERT_TRUE(messages.empty()) << c.program;
        const std::string printed = lang::PrintProgram(program);
        EXPECT_NE(printed.find("await "), std::string::npos) << printed;
        const CompileResult fromSource = CompilePattern(source, "t.pat");
        const CompileResult fromPrint = CompilePattern(printed, "p.pat");
        ASSERT_TRUE(fromPrint.ok) << printed;
        EXPECT_EQ(fromSource.bytes, fromPrint.bytes) << printed;
    }
}

// 100 000 awaits, each inside the one before, in one frame, and with the
// innermost waiting under the whole chain: the records come from the
// table, which grows; the compiler and the machine keep no stack for them.
TEST(Await, HundredThousandNestedAwaitsRun) {
    for (const char* pause : {"", "if n == 0 { wait(2) }"}) {
        const std::string program =
            std::string("let depth = 0\nlet deepest = 0\n") +
            "task r(n) { if n > 0 { await r(n - 1) } else { deepest = count() + 1 } " + pause +
            " depth += 1 }\n"
            "task main() { await r(100000) out(real(depth)) out(real(deepest)) }\n";
        const RunOutcome run = RunSource(program, 4);
        EXPECT_EQ(run.exitStatus, 0) << run.fatal;
        EXPECT_EQ(run.Xs(), (std::vector<double>{100001, 1})) << pause;
    }
}

// With MAX_TASKS, the awaited tasks count among the live ones: main and
// r(38) .. r(0) are 40, and one level more stops the script at the await.
TEST(Await, TooManyNestedAwaitsStopTheScriptAtTheAwait) {
    for (const int depth : {38, 39}) {
        const std::string program =
            "const MAX_TASKS = 40\n"
            "task r(n) {\n if n > 0 {\n  await r(n - 1)\n } else { out(1.0) } }\n"
            "task main() { await r(" +
            std::to_string(depth) + ") }\n";
        const RunOutcome run = RunSource(program, 2);
        if (depth == 38) {
            EXPECT_EQ(run.exitStatus, 0) << run.fatal;
            EXPECT_EQ(run.Xs(), std::vector<double>{1});
            continue;
        }
        EXPECT_EQ(run.exitStatus, 3);
        EXPECT_NE(run.fatal.find("too many live tasks (MAX_TASKS = 40) at await of `r`"),
                  std::string::npos)
            << run.fatal;
        EXPECT_EQ(run.fatalLocation, "t.pat:5:9");
    }
}

struct ErrorCase {
    const char* source;
    const char* message;  // "line:col: text | hint"
};

const ErrorCase kErrors[] = {
    {"task a() { }\nupdate { await a() }",
     "2:16: only a task can `await` another | start it with `spawn a(...)` instead"},
    {"task a() { }\ninit { await a() }",
     "2:14: only a task can `await` another | start it with `spawn a(...)` instead"},
    {"task a() { }\nfn f() { await a(1 + 2) }\nupdate { f() }",
     "2:16: only a task can `await` another | start it with `spawn a(...)` instead"},
    {"task main() { await nothere() }", "1:21: unknown task `nothere` | "},
    {"fn f() { }\ntask main() { await f() }",
     "2:21: `f` is a function, not a task | call it: `f(...)`"},
    {"task a(n) { }\ntask main() { await a() }", "2:21: the task `a` takes 1 value, not 0 | "},
    {"task a() { }\ntask main() { let x = await a() }",
     "2:23: `await` is a statement of its own, not a value: the task it runs gives none | write "
     "`await a(...)` on its own line"},
    {"task a() { }\ntask main() { await a() on 1.5 }",
     "2:28: the bullet a task is bound to must be an integer, not a real | write `int(...)` to "
     "truncate it"},
};

TEST(Await, ErrorsAreOneLocatedMessage) {
    for (const ErrorCase& c : kErrors) {
        const CompileResult r = CompilePattern(c.source, "t.pat");
        EXPECT_FALSE(r.ok) << c.source;
        std::vector<std::string> errors;
        for (const CompileMessage& m : r.messages)
            if (m.error)
                errors.push_back(std::to_string(m.line) + ":" + std::to_string(m.column) + ": " +
                                 m.text + " | " + m.hint);
        EXPECT_EQ(errors, std::vector<std::string>{c.message}) << c.source;
    }
}

// A loop that only awaits is not one that never waits: no warning.
TEST(Await, ALoopThatAwaitsIsNotTakenForOneThatNeverWaits) {
    const CompileResult r =
        CompileOk("task a() { yield }\ntask main() { while true { await a() } }\n");
    EXPECT_TRUE(r.messages.empty()) << Messages(r, "");
}

}  // namespace
