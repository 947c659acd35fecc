// limits_test.cpp: input that nests deep or runs long, and the messages of
// hostile input.
//
// The deep and long inputs (7000 brackets, prefix operators, blocks, calls
// and indexes, chains of 20000 operators) compile on a thread whose stack
// holds the compiler's passes at the nesting limit with room to spare, but
// not at the inputs' own depth: what keeps the compiler alive is its count,
// not the kernel's 8 MiB main stack. Each gets one located error, "nested
// too deeply", at the first level beyond the limit; one level less compiles
// and computes what it says.
//
// The messages: a long line quoted as a window around the caret, a long
// name cut, exact numbers and one error per fault, and the warning of a file
// in which nothing runs.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "lang/parser.h"
#include "script/loader.h"
#include "tests/lang/lang_fixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kBytesPerLevel = 16384;  // the sanitizer's red zones (10.3 KB measured)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kBytesPerLevel = 16384;
#else
constexpr size_t kBytesPerLevel = 4096;
#endif
#else
// Twice the deepest pass's use (nested calls in the code generator, 2.1 KB
// a level in an optimised build): 2 MiB at the limit, a third of what 7000
// levels would take.
constexpr size_t kBytesPerLevel = 4096;
#endif
constexpr size_t kSmallStack = kBytesPerLevel * lang::kNestingLimit;

// Runs `f` to its end on a thread with a stack of kSmallStack bytes.
void OnSmallStack(const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

CompileResult CompileOnSmallStack(const std::string& source) {
    CompileResult r;
    OnSmallStack([&] { r = CompilePattern(source, "t.pat"); });
    return r;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

constexpr int L = lang::kNestingLimit;
const std::string kTooDeep = "nested too deeply: more than " + std::to_string(L) +
                             " levels of blocks, brackets, calls and operators";
const std::string kChainHint =
    "each operator of a chain such as `a + b + c` is a level: add it up in parts, with `let`";
const std::string kInnerHint = "take the inner part out into a `let` or a function";

struct DeepCase {
    const char* name;
    std::function<std::string(int n)> source;  // n levels deep (or long)
    int line;
    std::function<int(int n)> column;  // where level L + 1 begins, for n > L
    bool chain;                        // the hint about chains
    int okLevels;                      // this many levels compile (and one more does not)
};

// `update` is the first level of a block's statements; `let x` at the top
// level starts at level 1 with its expression.
const DeepCase kDeep[] = {
    {"brackets",
     [](int n) {
         return "let x = " + Repeat("(", n) + "1" + Repeat(")", n) + "\nupdate { x += 1 }";
     },
     1, [](int) { return 8 + L + 1; }, false, L - 1},
    {"minus", [](int n) { return "let x = 1\nupdate { x = " + Repeat("- ", n) + "x }"; }, 2,
     [](int) { return 14 + 2 * (L - 1); }, false, L - 2},
    {"not", [](int n) { return "let x = 1\nupdate { x = " + Repeat("not ", n) + "x }"; }, 2,
     [](int) { return 14 + 4 * (L - 1); }, false, L - 2},
    {"blocks",
     [](int n) {
         return "let x = 1\nupdate { " + Repeat("{ ", n) + "x = 2" + Repeat(" }", n) + " }";
     },
     2, [](int) { return 10 + 2 * (L - 1); }, false, L - 2},
    {"ifs on lines",
     [](int n) {
         return "let x = 1\nupdate {\n" + Repeat("if x > 0 {\n", n) + "x = 2\n" + Repeat("}\n", n) +
                "}";
     },
     3 + L - 2, [](int) { return 6; }, false, L - 2},
    {"calls",
     [](int n) {
         return "let x = 1\nupdate { x = " + Repeat("abs(", n) + "x" + Repeat(")", n) + " }";
     },
     2, [](int) { return 14 + 4 * (L - 1); }, false, L - 2},
    {"indexes",
     [](int n) {
         return "let a[4]\nupdate { a[0] = " + Repeat("a[", n) + "0" + Repeat("]", n) + " }";
     },
     2, [](int) { return 17 + 2 * (L - 1); }, false, L - 2},
    {"a sum", [](int n) { return "let x = 1\nupdate { x = x" + Repeat(" + x", n) + " }"; }, 2,
     [](int) { return 16 + 4 * (L - 2); }, true, L - 2},
    {"a product of reals",
     [](int n) { return "let x = 1.0\nupdate { x = x" + Repeat(" * x", n) + " }"; }, 2,
     [](int) { return 16 + 4 * (L - 2); }, true, L - 2},
    {"an and",
     [](int n) { return "let x = 1\nupdate { if x" + Repeat(" and x", n) + " { x = 2 } }"; }, 2,
     [](int) { return 15 + 6 * (L - 2); }, true, L - 2},
    {"a sum in brackets",
     [](int n) {
         return "let x = 1\nupdate { x = " + Repeat("(", n) + "x" + Repeat(" + x)", n) + " }";
     },
     2, [](int) { return 14 + (L - 1); }, false, L - 2},
};

class DeepInput : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepInput, FarBeyondTheLimitIsOneLocatedError) {
    const DeepCase& c = GetParam();
    for (const int n : {7000, 20000}) {
        const std::string source = c.source(n);
        const CompileResult r = CompileOnSmallStack(source);
        ASSERT_EQ(r.messages.size(), 1u) << c.name << " " << n << ":\n"
                                         << Messages(r, source).substr(0, 2000);
        const CompileMessage& m = r.messages[0];
        EXPECT_TRUE(m.error);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(m.text, kTooDeep);
        EXPECT_EQ(m.hint, c.chain ? kChainHint : kInnerHint) << c.name;
        EXPECT_EQ(m.line, c.line) << c.name;
        EXPECT_EQ(m.column, c.column(n)) << c.name;
    }
}

TEST_P(DeepInput, AtTheLimitCompilesAndOneMoreLevelDoesNot) {
    const DeepCase& c = GetParam();
    const CompileResult ok = CompileOnSmallStack(c.source(c.okLevels));
    EXPECT_TRUE(ok.ok) << c.name << ":\n" << Messages(ok, c.source(c.okLevels)).substr(0, 2000);
    const CompileResult over = CompileOnSmallStack(c.source(c.okLevels + 1));
    ASSERT_EQ(over.messages.size(), 1u) << c.name;
    EXPECT_EQ(over.messages[0].text, kTooDeep) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepInput, ::testing::ValuesIn(kDeep), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    return name;
});

// What compiles at the limit computes what it says: a sum of as many
// terms as fit, and the same sum nested in brackets.
TEST(DeepInputRuns, ALongSumAtTheLimitAddsUp) {
    // update (1) + out (1) + real (1) + the chain's terms
    const int terms = L - 3;
    const std::string body =
        "let one = 1\nupdate { out(real(one" + Repeat(" + one", terms - 1) + ")) }\n";
    const RunOutcome run = RunSource(body, 1);
    ASSERT_EQ(run.Xs().size(), 1u);
    EXPECT_EQ(run.Xs()[0], terms);
}

// A chain of functions, each calling the one before, is walked with a list
// (not the stack) when the analyser looks for recursion, and its frames are
// laid out one beyond the other however long it is: 150 compile (each
// takes two places for its return) and compute the count; 7000 are too
// many places, an error on the small stack.
std::string FunctionChain(int n) {
    std::string source = "fn f0() { return 1 }\n";
    for (int i = 1; i < n; i++)
        source +=
            "fn f" + std::to_string(i) + "() { return f" + std::to_string(i - 1) + "() + 1 }\n";
    return source + "update { fire(real(f" + std::to_string(n - 1) + "()), 0.0, 0.0, 0.0) }\n";
}

TEST(DeepInputRuns, AChainOfFunctions) {
    const std::string source = FunctionChain(150);
    const CompileResult r = CompileOnSmallStack(source);
    ASSERT_TRUE(r.ok) << Messages(r, source).substr(0, 2000);
    const RunOutcome run = RunPattern(r.bytes, 1);
    ASSERT_EQ(run.Xs().size(), 1u) << run.fatal;
    EXPECT_EQ(run.Xs()[0], 150);

    const CompileResult far = CompileOnSmallStack(FunctionChain(7000));
    EXPECT_FALSE(far.ok);
    ASSERT_FALSE(far.messages.empty());
    EXPECT_NE(far.messages[0].text.find("needs more integer places than the machine has: 14001"),
              std::string::npos)
        << far.messages[0].text;
}

// ---- messages ----

struct MessageCase {
    const char* name;
    std::string source;
    std::string formatted;  // every message as FormatCompileMessage gives it
};

const std::string kEllipsis = "\u2026";

// The hint under an assignment to a name no `let` declared.
std::string kLetHint(const std::string& name) {
    return "  hint: a new variable is declared with `let`: `let " + name + " = ...`\n";
}

const MessageCase kMessages[] = {
    // A 10 MB line: 160 bytes of it around the caret, cut with an ellipsis
    // on each side.
    {"a long line",
     "update { " + std::string(5000000, ' ') + "zz = 1" + std::string(5000000, ' ') + " }\n",
     "t.pat:1:5000010: error: `zz` is assigned, but no `let` declares it\n" + kEllipsis +
         std::string(80, ' ') + "zz = 1" + std::string(74, ' ') + kEllipsis + "\n" +
         std::string(81, ' ') + "^\n" + kLetHint("zz")},
    // The start and the end of a long line are shown up to the caret.
    {"a long line's start", "update { zz = 1" + std::string(1000, ' ') + "}\n",
     "t.pat:1:10: error: `zz` is assigned, but no `let` declares it\nupdate { zz = 1" +
         std::string(145, ' ') + kEllipsis + "\n         ^\n" + kLetHint("zz")},
    {"a long line's end", std::string(1000, ' ') + "update { zz = 1 }",
     "t.pat:1:1010: error: `zz` is assigned, but no `let` declares it\n" + kEllipsis +
         std::string(143, ' ') + "update { zz = 1 }\n" + std::string(153, ' ') + "^\n" +
         kLetHint("zz")},
    // A megabyte name is named by its start (and is not compared with
    // every name in sight for a suggestion).
    {"a megabyte name", "update { x = " + std::string(1000000, 'a') + " }",
     "t.pat:1:10: error: `x` is assigned, but no `let` declares it\nupdate { x = " +
         std::string(147, 'a') + kEllipsis + "\n         ^\n" + kLetHint("x") +
         "t.pat:1:14: error: unknown name `" + std::string(56, 'a') + kEllipsis +
         "`\nupdate { x = " + std::string(147, 'a') + kEllipsis + "\n             ^\n"},
    // Exact numbers, one error.
    {"MAX_TASKS beyond the memory", "const MAX_TASKS = 2000000000\ntask main() { wait(1) }\n",
     "t.pat:1:19: error: MAX_TASKS = 2000000000 is more tasks than the machine's memory holds (at "
     "most 10000)\n"
     "const MAX_TASKS = 2000000000\n                  ^\n"},
    {"an array size beyond 64 bits", "let a[99999999999999999999]\nupdate { a[0] = 1 }\n",
     "t.pat:1:7: error: the integer `99999999999999999999` does not fit in 32 bits (at most "
     "2147483647)\n"
     "let a[99999999999999999999]\n      ^\n"},
    // (4294967296 wraps to 0: no division by zero either.)
    {"an index beyond 32 bits",
     "let a[4]\nupdate { a[4294967296] = 1 a[1 / 4294967296] /= 4294967296 }\n",
     "t.pat:2:12: error: the integer `4294967296` does not fit in 32 bits (at most 2147483647)\n"
     "update { a[4294967296] = 1 a[1 / 4294967296] /= 4294967296 }\n           ^\n"
     "t.pat:2:34: error: the integer `4294967296` does not fit in 32 bits (at most 2147483647)\n"
     "update { a[4294967296] = 1 a[1 / 4294967296] /= 4294967296 }\n                               "
     "  ^\n"
     "t.pat:2:49: error: the integer `4294967296` does not fit in 32 bits (at most 2147483647)\n"
     "update { a[4294967296] = 1 a[1 / 4294967296] /= 4294967296 }\n"
     "                                                ^\n"},
    {"an array size of an unknown name", "let a[zz]\nupdate { a[0] = 1 }\n",
     "t.pat:1:7: error: unknown name `zz`\nlet a[zz]\n      ^\n"},
    {"a value of an unknown function", "update { let v = foo() fire(v, 0.0, 0.0, 0.0) }\n",
     "t.pat:1:18: error: unknown function `foo`\nupdate { let v = foo() fire(v, 0.0, 0.0, 0.0) }\n"
     "                 ^\n"},
    // A declaration the parser gave up on is not reported again as unknown.
    {"a variable whose declaration failed", "update {\n    let a = 1 + * 2\n    a = 3\n}\n",
     "t.pat:2:17: error: expected a value, found `*`\n    let a = 1 + * 2\n                ^\n"},
    // A file in which nothing runs: empty, comments only, or declarations only.
    {"an empty file", "",
     "t.pat:1:1: warning: nothing runs: the file has neither `update { }` nor `task "
     "main()`\n\n^\n"},
    {"comments only", "// a pattern to come\n/* some day */\n",
     "t.pat:1:1: warning: nothing runs: the file has neither `update { }` nor `task main()`\n"
     "// a pattern to come\n^\n"},
    // ... but not a file whose only declaration failed to parse.
    {"a failed declaration only", "let = 3\n",
     "t.pat:1:5: error: expected the variable's name, found `=`\nlet = 3\n    ^\n"},
};

class HostileMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(HostileMessages, AreExactAndShort) {
    const MessageCase& c = GetParam();
    const CompileResult r = CompilePattern(c.source, "t.pat");
    EXPECT_EQ(Messages(r, c.source), c.formatted) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileMessages, ::testing::ValuesIn(kMessages),
                         [](const auto& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// More code than the machine's 65 536 instructions: the compiler counts
// what lies past the table without keeping it, and the one error still says
// how much code there is and the first line whose code lies beyond. Both are
// foretold from programs of the same shape that fit: each statement adds
// the same instructions (counted in their assembly) at the same place.
TEST(TooMuchCode, SaysTheWholeCountAndTheFirstLineBeyond) {
    // Line 1 opens update; statement i stands on line i + 2.
    auto program = [](int statements) {
        std::string s = "update {\n";
        for (int i = 0; i < statements; i++)
            s += "    fire(1.0, 2.0, 3.0, " + std::to_string(i % 360) + ".0)\n";
        return s + "}\n";
    };
    auto instructions = [](const CompileResult& r) {
        int64_t count = 0;
        size_t at = 0;
        while (at < r.assembly.size()) {
            size_t eol = r.assembly.find('\n', at);
            if (eol == std::string::npos) eol = r.assembly.size();
            const std::string_view line(r.assembly.data() + at, eol - at);
            if (!line.empty() && line[0] != ';' && line.back() != ':') count++;  // not a label
            at = eol + 1;
        }
        return count;
    };
    const CompileResult small = CompilePattern(program(100), "t.pat");
    const CompileResult larger = CompilePattern(program(300), "t.pat");
    ASSERT_TRUE(small.ok && larger.ok);
    const int64_t each = (instructions(larger) - instructions(small)) / 200;
    ASSERT_GT(each, 1);
    ASSERT_EQ(instructions(larger) - instructions(small), each * 200) << "not the same for each";
    // The slot of statement 0's first instruction.
    int32_t first = 0;
    for (const auto& [slot, loc] : small.map.entries())
        if (loc.line == 2) {
            first = slot;
            break;
        }
    ASSERT_GT(first, 0);
    const int statements = static_cast<int>(3 * kMaxInstructions / each);
    const std::string source = program(statements);
    const CompileResult r = CompilePattern(source, "t.pat");
    ASSERT_FALSE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u) << Messages(r, source);
    const int64_t whole = instructions(small) + each * (statements - 100);
    EXPECT_EQ(r.messages[0].text, "the compiled pattern has " + std::to_string(whole) +
                                      " instructions; the machine holds " +
                                      std::to_string(kMaxInstructions) +
                                      " (the code from here on lies beyond)");
    // Slot kMaxInstructions + 1 is the first beyond.
    EXPECT_EQ(r.messages[0].line, (kMaxInstructions + 1 - first) / each + 2);
    EXPECT_TRUE(r.bytes.empty() && r.map.size() == 0);
}

}  // namespace
