// edge_cases_test.cpp: the language at the edges of its numbers and of the
// machine -- comparisons with infinities and NaN, for-loops whose bounds
// and steps lie near the ends of the integers (and of the reals), the task
// list when tasks end and spawn in one round, and the words of the checks
// that stop a script (an index out of range, one task too many).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/analyzer.h"
#include "lang/parser.h"
#include "tests/lang/lang_fixture.h"
#include "tests/lang/reference_evaluator.h"
#include "script/interpreter.h"
#include "world/bullet_world.h"

namespace {

// ---- comparisons ----

// The values are made at run time (a constant would be folded), from a
// global the compiler cannot see through.
struct Special {
    const char* name;
    const char* expr;
    double value;
};
const Special kSpecials[] = {
    {"inf", "big * 10.0", INFINITY},
    {"-inf", "big * -10.0", -INFINITY},
    {"nan", "(big * 10.0) - (big * 10.0)", NAN},
    {"1", "1.0 + zero", 1.0},
    {"-2.5", "-2.5 + zero", -2.5},
    {"0", "zero", 0.0},
    {"max", "big * 1.7976931348623157", 1.7976931348623157e308},
};

struct OpCase {
    const char* text;
    bool (*holds)(double, double);
};
const OpCase kOps[] = {
    {"==", [](double a, double b) { return a == b; }},
    {"!=", [](double a, double b) { return a != b && !std::isnan(a) && !std::isnan(b); }},
    {"<", [](double a, double b) { return a < b; }},
    {"<=", [](double a, double b) { return a <= b; }},
    {">", [](double a, double b) { return a > b; }},
    {">=", [](double a, double b) { return a >= b; }},
};

// Each comparison in the shapes the compiler lowers apart: as a value, as
// a condition jumping when false (if) and when true (if not), with a
// computed left side, and with a call on the right that changes the left
// side's variable after it was read.
std::string Shapes(const std::string& op, const std::string& a) {
    const std::string c = "a " + op + " b";
    return "{ out(real(" + c +
           ")) "
           "if " +
           c +
           " { out(1.0) } else { out(0.0) } "
           "if not (" +
           c +
           ") { out(0.0) } else { out(1.0) } "
           "let v = (a * 1.0) " +
           op +
           " b out(real(v)) "
           "out(real(a " +
           op + " keep(b))) a = " + a + " }";
}

TEST(EdgeCases, ComparisonsWithInfinitiesAndNaN) {
    for (const Special& x : kSpecials) {
        for (const Special& y : kSpecials) {
            std::string body;
            for (const OpCase& op : kOps) body += Shapes(op.text, x.expr) + " ";
            const std::string source =
                "let big = 1e308\nlet zero = 0.0\nlet a = 0.0\nlet b = 0.0\n"
                "fn keep(v: real) { a = 12345.0 return v }\n"
                "update { if frame == 0 { a = " +
                std::string(x.expr) + " b = " + y.expr + " " + body + "} }";
            const RunOutcome run = RunSource(source, 1);
            const std::vector<double> got = run.Xs();
            ASSERT_EQ(got.size(), std::size(kOps) * 5) << x.name << ", " << y.name << "\n"
                                                       << run.fatal;
            for (size_t k = 0; k < std::size(kOps); k++) {
                const double expected = kOps[k].holds(x.value, y.value) ? 1.0 : 0.0;
                for (int shape = 0; shape < 5; shape++)
                    EXPECT_EQ(got[k * 5 + shape], expected)
                        << x.name << " " << kOps[k].text << " " << y.name << ", shape " << shape;
            }
        }
    }
}

TEST(EdgeCases, ComparisonsWithAConstantInfinity) {
    // One side a constant infinity, the other a variable; and both
    // constant (folded by the compiler, with the same rules).
    struct Case {
        const char* program;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"out(real(p == INF)) out(real(p <= INF)) out(real(p >= INF)) out(real(p != INF)) "
         "out(real(INF == p)) out(real(n == INF)) out(real(n <= INF)) out(real(n >= INF))",
         {1, 1, 1, 0, 1, 0, 0, 0}},
        {"out(real(q == -INF)) out(real(-INF >= q)) out(real(q < -INF)) out(real(NAN == NAN))",
         {1, 1, 0, 0}},
        {"out(real(INF == INF)) out(real(-INF <= -INF)) out(real(INF != INF)) out(real(INF > INF))",
         {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string source =
            "const INF = 1e308 * 10.0\nconst NAN = INF - INF\nlet big = 1e308\n"
            "update { if frame == 0 { let p = big * 10.0 let q = big * -10.0 let n = p - p " +
            std::string(c.program) + " } }";
        const RunOutcome run = RunSource(source, 1);
        EXPECT_EQ(run.Xs(), c.expected) << c.program << "\n" << run.fatal;
    }
}

// ---- loops ----

struct LoopCase {
    int64_t from, to, step;
};
const LoopCase kLoops[] = {
    {2147483640, 2147483647, 5},
    {2147483640, 2147483647, 7},
    {2147483640, 2147483647, 3},
    {2147483646, 2147483647, 1},
    {2147483000, 2147483647, 100},
    {-2147483641, -2147483648LL, -5},
    {-2147483641, -2147483648LL, -7},
    {-2147483647, -2147483648LL, -1},
    {-2147483648LL, 2147483647, 2147483647},
    {2147483647, -2147483648LL, -2147483647},
    {-2147483648LL, 2147483647, 1073741824},
    {2147483647, -2147483648LL, -1073741824},
    {0, 2147483647, 2147483647},
    {-2147483648LL, 0, 2147483647},
    {-2147483648LL, -2147483648LL, 3},
    {2147483647, 2147483647, -3},
    {5, 2147483647, -2},
    {-2147483648LL, -2147483000, 250},
};

std::vector<double> LoopValues(const LoopCase& c) {
    std::vector<double> v;
    for (int64_t i = c.from; c.step > 0 ? i < c.to : i > c.to; i += c.step)
        v.push_back(static_cast<double>(i));
    return v;
}

TEST(EdgeCases, IntegerLoopsEndAtTheirBoundsNearTheEndsOfTheIntegers) {
    for (const LoopCase& c : kLoops) {
        const std::string f = std::to_string(c.from), t = std::to_string(c.to);
        const std::string head = " step " + std::to_string(c.step) + " { out(real(i)) }";
        // The bounds as constants, as variables, mixed, and in a task (where
        // the loop's own values are kept in the task's record).
        const std::string shapes[] = {
            "update { if frame == 0 { for i in " + f + ".." + t + head + " } }",
            "let lo = " + f + "\nlet hi = " + t + "\nupdate { if frame == 0 { for i in lo..hi" +
                head + " } }",
            "let lo = " + f + "\nupdate { if frame == 0 { for i in lo.." + t + head + " } }",
            "let hi = " + t + "\nupdate { if frame == 0 { for i in " + f + "..hi" + head + " } }",
            "let lo = " + f + "\nlet hi = " + t + "\ntask main() { for i in lo..hi" + head + " }",
        };
        for (const std::string& shape : shapes) {
            const RunOutcome run = RunSource(shape, 1);
            EXPECT_EQ(run.Xs(), LoopValues(c)) << shape << "\n" << run.fatal;
        }
    }
}

TEST(EdgeCases, RealLoopsNearTheLargestRealsEnd) {
    // The sum reaches an infinity, which is never below (above) the end,
    // infinite or not.
    struct Case {
        const char* head;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"x in 1e308..p step 5e307", {1e308, 1.5e308}},
        {"x in -1e308..-p step -5e307", {-1e308, -1.5e308}},
        {"x in 1.7e308..1.79e308 step 1e308", {1.7e308}},
        {"x in -1e308..1e308 step 1e308", {-1e308, 0}},
        {"x in 0.0..p step INF", {0}},
        {"x in 0.0..-p step -INF", {0}},
        {"x in 0.0..n step 1.0", {}},
        {"x in p..p step 1.0", {}},
    };
    for (const Case& c : cases) {
        const std::string source =
            "const INF = 1e308 * 10.0\nlet big = 1e308\n"
            "update { if frame == 0 { let p = big * 10.0 let n = p - p "
            "out(0.0 * n) for " +
            std::string(c.head) + " { out(x) } } }";
        const RunOutcome run = RunSource(source, 1);
        std::vector<double> got = run.Xs();
        ASSERT_FALSE(got.empty()) << c.head << "\n" << run.fatal;
        got.erase(got.begin());  // the out() that uses n
        EXPECT_EQ(got, c.expected) << c.head << "\n" << run.fatal;
    }
}

// ---- the task list ----

// The compiled run against the reference evaluator: the same bullets.
void ExpectAgreement(const std::string& source, int frames) {
    const CompileResult r = CompileOk(source);
    ASSERT_TRUE(r.ok);
    const RunOutcome run = RunPattern(r.bytes, frames, 1, Vector2{400, 400}, &r.map);
    lang::Program program;
    std::vector<CompileMessage> messages;
    lang::ParseProgram(source, "t.pat", program, messages);
    lang::AnalyzeProgram(program, "t.pat", messages);
    const ReferenceResult reference = RunReference(program, frames, 1, Vector2{400, 400});
    ASSERT_EQ(run.exitStatus, 0) << run.fatal;
    ASSERT_FALSE(reference.fatal) << reference.error;
    ASSERT_EQ(run.poolTop, reference.bulletPoolTop) << source;
    for (int32_t i = 0; i < reference.bulletPoolTop; i++)
        EXPECT_EQ(run.bullets[i].x, reference.bullets[i].x) << "slot " << i + 1 << "\n" << source;
}

TEST(EdgeCases, TasksEndingAndSpawningInOneRoundKeepTheListInBounds) {
    const char* cases[] = {
        // Both records in use; `a` ends and `b` spawns `c` in the same
        // round: the list is full of one live and one ended task.
        "const MAX_TASKS = 2\ntask a() { yield }\ntask b() { yield spawn c() yield fire(2.0, 0.0, "
        "0.0, 0.0) }\n"
        "task c() { fire(1.0, 0.0, 0.0, 0.0) wait(2) fire(3.0, 0.0, 0.0, 0.0) }\n"
        "init { spawn a() spawn b() }\nupdate { fire(real(frame) + 10.0, 0.0, 0.0, 0.0) }",
        // A chain far longer than the list in one round: each link spawns
        // the next and ends; the tasks before and after it keep their order.
        "const MAX_TASKS = 4\nlet n = 0\n"
        "task link(k) { fire(100.0 + real(k), 0.0, 0.0, 0.0) if k < 40 { spawn link(k + 1) } }\n"
        "task sit(v: real) { while true { fire(v, 0.0, 0.0, 0.0) yield } }\n"
        "init { spawn sit(1.0) }\n"
        "update { if frame == 1 { spawn link(0) spawn sit(2.0) } }",
    };
    for (const char* source : cases) {
        ExpectAgreement(source, 8);
        // With an extension in the file the round walks the list to its end
        // marker by address: the same cases again.
        std::string extended = std::string("let px = 0.0\n") + source;
        extended.replace(extended.find("update {"), 8, "update { px = player_x ");
        ExpectAgreement(extended, 8);
    }
}

// ---- the checks' words ----

TEST(EdgeCases, FailedChecksSayWhatFailedInTheLanguagesWords) {
    struct Case {
        const char* program;
        const char* location;
        const char* message;
    };
    const Case cases[] = {
        {"let hs[16]\nlet k = 16\nupdate {\n  hs[k] = 1\n}", "t.pat:4:3",
         "index 16 is outside `hs[0..15]`"},
        {"let hs[16]\nlet k = -1\nupdate {\n  let v = hs[k]\n}", "t.pat:4:11",
         "index -1 is outside `hs[0..15]`"},
        {"let r[3] = 0.5\nlet k = 2147483647\nupdate {\n  fire(r[k], 0.0, 0.0, 0.0)\n}",
         "t.pat:4:8", "index 2147483647 is outside `r[0..2]`"},
        {"let r[3] = 0.5\nlet k = -2147483648\nupdate {\n  r[k] += 1.0\n}", "t.pat:4:3",
         "index -2147483648 is outside `r[0..2]`"},
        {"let a[4]\nlet b[300]\nupdate {\n  b[frame + 299] = 1\n}", "t.pat:4:3",
         "index 300 is outside `b[0..299]`"},
        {"task sit() { while true { yield } }\nupdate {\n  spawn sit()\n}", "t.pat:3:9",
         "too many live tasks (MAX_TASKS = 256) at spawn of `sit`"},
        {"const MAX_TASKS = 2\ntask sit(v) { while true { yield } }\ninit {\n  spawn sit(1)\n  "
         "spawn sit(2)\n"
         "  spawn sit(3)\n}",
         "t.pat:6:9", "too many live tasks (MAX_TASKS = 2) at spawn of `sit`"},
    };
    for (const Case& c : cases) {
        const CompileResult r = CompileOk(c.program);
        const RunOutcome run = RunPattern(r.bytes, 300, 1, Vector2{400, 400}, &r.map);
        EXPECT_EQ(run.exitStatus, 3) << c.program;
        EXPECT_EQ(run.fatalLocation, c.location) << run.fatal;
        const std::string tail = std::string(": ") + c.message;
        EXPECT_TRUE(run.fatal.size() >= tail.size() &&
                    run.fatal.compare(run.fatal.size() - tail.size(), tail.size(), tail) == 0)
            << run.fatal;
    }
}

TEST(EdgeCases, WithoutItsMapAFailedCheckKeepsTheMachinesWords) {
    const CompileResult r = CompileOk("let hs[16]\nlet k = 16\nupdate {\n  hs[k] = 1\n}");
    const RunOutcome run = RunPattern(r.bytes, 1, 1, Vector2{400, 400}, nullptr);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_NE(run.fatal.find("memory index -1 (in i99) is outside 0..9999"), std::string::npos)
        << run.fatal;
}

}  // namespace

namespace {

// A script that fires beyond the pool's bound stops with the pool's words
// and the source line of the `fire`.
TEST(EdgeCases, AFireBeyondThePoolsBoundSaysWhereInTheSource) {
    const CompileResult r =
        CompileOk("update {\n  repeat 2147483647 { fire(1.0, 1.0, 1.0, 1.0) }\n}");
    BulletWorld world;
    world.slotLimit = 50;
    ScriptMachine machine(world);
    machine.loadTrace = false;
    ASSERT_FALSE(machine.LoadScript(r.bytes));
    const std::optional<ScriptFault> fault = machine.RunScriptFunction("update");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, ScriptFault::Kind::Host);
    EXPECT_EQ(world.bulletPoolTop, 50);
    const std::string line = FormatScriptFault(*fault, &r.map);
    EXPECT_EQ(line.rfind("bullet pool: slot ", 0), 0u) << line;
    EXPECT_NE(line.find("(OpCallHost in update) at t.pat:2:23: "), std::string::npos) << line;
    const std::string tail = "more than 50 live bullets, the pool's limit";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    // Without a map, still where the run was.
    EXPECT_NE(FormatScriptFault(*fault).find("(OpCallHost in update): more than 50"),
              std::string::npos);
}

}  // namespace
