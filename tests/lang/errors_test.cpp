// errors_test.cpp: wrong programs and the exact messages the compiler
// gives them (errors and warnings, with hints), as a table; the message
// format with its source line and caret; and that one run reports every
// error of a file.
#include <gtest/gtest.h>

#include "lang/compiler.h"

namespace {

// Compiles small pattern programs and checks the diagnostics that come back. In the table part, a
// row pairs a source with its full list of messages; the parameterized test compiles the source,
// `Render` flattens the result into strings, and the two lists are compared whole, so count, order
// and wording all matter. Whether a row should succeed is not stored but worked out from its
// expected texts. The later tests build their sources by hand, for what a row cannot hold: the
// formatted text with its quoted line, a NUL byte in the source, a generated function of hundreds
// of lines, and recovery after several errors.
struct ErrorCase {
    // A C string, so a row's program ends at its first NUL; a source with a NUL inside has to be
    // built as a `std::string` with an explicit length. The `\n`s in the literal decide the line
    // numbers expected in `messages`.
    const char* source;
    // Listed in the order the compiler reports them, which in these rows is by line and then
    // column, warnings and errors mixed. A warning that comes along with the error has to be
    // listed too, or the row fails.
    std::vector<std::string> messages;  // "line:col: error: text" (+ " | hint: ...")
};

// Flattens each message to one string so that a failed comparison prints readable text. The file
// name and the quoted source line are left out; `FormatCompileMessage` is tested separately for
// those.
std::vector<std::string> Render(const CompileResult& r) {
    std::vector<std::string> out;
    for (const CompileMessage& m : r.messages) {
        // `std::to_string` comes first so that each `+` joins onto a `std::string`. The
        // parentheses around the choice are needed because `+` binds tighter than `?:`.
        std::string s = std::to_string(m.line) + ":" + std::to_string(m.column) + ": " +
                        (m.error ? "error: " : "warning: ") + m.text;
        // An empty hint adds nothing, so an expected text without ` | hint: ` also asserts that
        // the compiler gave no hint.
        if (!m.hint.empty()) s += " | hint: " + m.hint;
        out.push_back(s);
    }
    return out;
}

// clang-format off: one case a line or two, the messages whole
const ErrorCase kErrors[] = {
    {"update { spwan foo() }", {"1:10: error: unknown word `spwan` | hint: did you mean `spawn`?"}},
    {"function update { }",
     {"1:1: error: expected a declaration at the top level, found `function` | hint: did you mean "
      "`fn`?"}},
    {"update { let x = 1\n x = 2.5 }",
     {"1:14: warning: `x` is given a value that is never used",
      "2:6: error: cannot store a real in the integer `x` (declared at line 1) | hint: write "
      "`int(...)` to "
      "truncate, or declare it with a real value (`let x = 0.0`)"}},
    {"update { wait(3) }",
     {"1:10: error: `wait` and `yield` work only in a task | hint: `update` runs from start to end "
      "every frame; "
      "put the waiting code in a task and `spawn` it"}},
    {"fn f() { yield }\nupdate { f() }",
     {"1:10: error: `wait` and `yield` work only in a task | hint: a function runs to its end at "
      "once; wait in "
      "the task that calls it"}},
    {"task t() { yield }\nupdate { t() }",
     {"2:10: error: `t` is a task | hint: start it with `spawn t(...)`"}},
    {"fn f() { }\nupdate { spawn f() }",
     {"2:16: error: `f` is a function, not a task | hint: call it: `f(...)`"}},
    {"task t(a) { }\nupdate { spawn t() }", {"2:16: error: the task `t` takes 1 value, not 0"}},
    {"update { spawn spiner() }\ntask spinner() { }",
     {"1:16: error: unknown task `spiner` | hint: did you mean `spinner`?"}},
    {"update { fire(1.0, 2.0, 3.0) }", {"1:10: error: `fire` takes 4 or 5 values, not 3"}},
    {"fn f(n) { return f(n - 1) }\nupdate { f(1) }",
     {"1:18: error: recursion is not supported: `f` calls `f` | hint: a function keeps its "
      "variables in fixed "
      "places; write it as a loop"}},
    {"fn f(n) { return g(n) }\nfn g(n) { return f(n) }\nupdate { f(1) }",
     {"2:18: error: recursion is not supported: `f` calls `g` calls `f` | hint: a function keeps "
      "its variables "
      "in fixed places; write it as a loop"}},
    {"update { let speed = 1 fire(0.0, 0.0, sped, 0.0) }",
     {"1:14: warning: `speed` is given a value that is never used",
      "1:39: error: unknown name `sped` | hint: did you mean `speed`?"}},
    {"update { if 1.5 { } }",
     {"1:13: error: a condition must be an integer (a comparison gives one); this is a real | "
      "hint: compare it, "
      "as in `x != 0.0`"}},
    {"update { let x = 5 % 2.0 fire(0.0, 0.0, 0.0, x) }",
     {"1:20: error: `%` takes integers | hint: a real has no remainder here; use `x - floor(x / m) "
      "* m`"}},
    // A name assigned without `let`: said so, with a hint; near a declared
    // name, the hint names that one too. A compound assignment is unknown.
    {"update { x = 1 }",
     {"1:10: error: `x` is assigned, but no `let` declares it | hint: a new variable is declared "
      "with `let`: `let x = ...`"}},
    {"update { let speed = 1 sped = 2 }",
     {"1:14: warning: `speed` is given a value that is never used",
      "1:24: error: `sped` is assigned, but no `let` declares it | hint: did you mean `speed`? (a "
      "new variable starts "
      "with `let`)"}},
    {"update { x += 1 }", {"1:10: error: unknown variable `x`"}},
    // `=` where a condition wants `==`.
    {"update { if frame = 0 { } }", {"1:19: error: `=` assigns; compare with `==`"}},
    {"update { while frame = 1 { } }", {"1:22: error: `=` assigns; compare with `==`"}},
    {"update { if frame > 1 { } else if frame = 2 { } }",
     {"1:41: error: `=` assigns; compare with `==`"}},
    {"update { fire(real(1 / 0), 0.0, 0.0, 0.0) }", {"1:24: error: integer division by zero"}},
    {"let n = 5\nupdate { n %= 0 n /= 0 }",
     {"2:15: error: integer remainder by zero", "2:22: error: integer division by zero"}},
    {"let a[0]\nupdate { a[0] = 1 }", {"1:7: error: an array holds 1 to 9744 values, not 0"}},
    {"let a[4]\nupdate { a[4] = 1 }", {"2:12: error: index 4 is outside `a` (0..3)"}},
    {"let a[4]\nupdate { a = 1 }",
     {"2:10: error: an array is changed one element at a time | hint: write `a[i] = ...`"}},
    {"update { let b[3] }",
     {"1:14: error: arrays are declared at the top level of the file | hint: move `let b[...]` out "
      "of the block"}},
    {"update { break }", {"1:10: error: `break` outside a loop"}},
    {"update { for i in 0..10 { i = 3 } }",
     {"1:27: error: `i` is the loop's variable and cannot be assigned to"}},
    {"update { frame = 3 }",
     {"1:10: error: `frame` is counted by the machine and cannot be assigned to"}},
    {"const K = 2\nupdate { K = 3 }", {"2:10: error: `K` is a constant and cannot change"}},
    {"const K = frame\nupdate { }",
     {"1:11: error: the value of a `const` must be known when compiling | hint: use `let` for a "
      "value computed "
      "when the pattern runs"}},
    {"update { for i in 0..10 step 0 { } }", {"1:30: error: a loop's `step` cannot be zero"}},
    {"update { let n = 2 for i in 0..10 step n { } }",
     {"1:40: error: a loop's `step` must be known when compiling | hint: use a number or a "
      "`const`"}},
    {"update { let v = sin(1.0, 2.0) fire(0.0, 0.0, 0.0, v) }",
     {"1:18: error: `sin` takes 1 value, not 2"}},
    {"update { let k = randi(0, 2.5) fire(0.0, 0.0, 0.0, 0.0, k) }",
     {"1:27: error: the bounds of `randi` must be an integer, not a real | hint: write "
      "`int(...)`"}},
    {"fn f(n: int) { }\nupdate { f(1.5) }",
     {"2:12: error: the parameter `n` of `f` is an integer, and this is a real | hint: write "
      "`int(...)`"}},
    // A built-in of no value stays one (a function of none gives 0).
    {"update { let h = fire(1.0, 2.0, 0.0, 0.0) let v = moveto(h, 1.0, 2.0) + 1 }",
     {"1:47: warning: `v` is given a value that is never used",
      "1:51: error: this gives no value"}},
    {"update { let h = 1.5 sprite(h, 2) }",
     {"1:29: error: a bullet must be an integer, not a real | hint: write `int(...)`"}},
    {"init { fire(0.0, 0.0, 0.0, 0.0) }\nupdate { }",
     {"1:8: error: bullets fired during `init` are dropped before the first frame | hint: fire "
      "them from `update` "
      "or from a task"}},
    {"update { log(3) }", {"1:10: error: unknown function `log` | hint: did you mean `print`?"}},
    {"update { print(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) }",
     {"1:10: error: `print` takes 0 to 16 values, not 17"}},
    {"update { print(sprite(1, 2)) }", {"1:16: error: this gives no value"}},
    {"task main(a) { }", {"1:6: error: the task `main` takes no parameters (it starts by itself)"}},
    {"let PI = 3\nupdate { }", {"1:5: error: `PI` is the name of a built-in; choose another name"}},
    {"fn f() { return 1 }\nfn f() { return 2 }\nupdate { f() }",
     {"2:4: error: a second function or task named `f`"}},
    {"fn f(x) { if x > 0 { return 1 } return }\nupdate { f(1) }",
     {"1:4: error: the function `f` returns a value on some paths and none on others"}},
    {"task t() { return 3 }\nupdate { spawn t() }",
     {"1:12: error: only a function returns a value; a task just ends"}},
    {"update { let a = 3 && 4 }",
     {"1:14: warning: `a` is given a value that is never used",
      "1:20: error: unknown operator `&&` | hint: did you mean `and`?"}},
    // A `}` missing at the end: one error, its caret on the `{` left open
    // (the innermost), the hint counting the ones around it.
    {"update { if x > 1 { }",
     {"1:8: error: this `{` is not closed: the file ends first | hint: add the `}` that closes "
      "it"}},
    {"update {\n  if 1 > 0 {\n    fire(0.0, 0.0, 0.0, 0.0)\n\n",
     {"2:12: error: this `{` is not closed: the file ends first | hint: add the `}` that closes "
      "it; the `{` at "
      "line 1 around it is not closed either"}},
    {"update { }\ntask t() {\n  while 1 > 0 {\n    if 1 > 0 {\n      wait(1)\n    }",
     {"3:15: error: this `{` is not closed: the file ends first | hint: add the `}` that closes "
      "it; the `{` at "
      "line 2 around it is not closed either"}},
    {"update { }\ntask t() {\n while 1 > 0 {\n  if 1 > 0 {",
     {"4:12: error: this `{` is not closed: the file ends first | hint: add the `}` that closes "
      "it; the 2 around "
      "it are not closed either (the outermost at line 2)"}},
    // An error just before the end is its own; the open block is still named.
    {"update {\n  fire(0.0,\n",
     {"1:8: error: this `{` is not closed: the file ends first | hint: add the `}` that closes it",
      "3:1: error: expected a value, found the end of the file"}},
    // A file with a global whose `update` is not closed: the error alone, no
    // word of nothing running.
    {"let n = 3\nupdate {\n  fire(0.0, 0.0, 0.0, real(n))\n",
     {"2:8: error: this `{` is not closed: the file ends first | hint: add the `}` that closes "
      "it"}},
    {"const K = 2\ntask main() {\n  wait(K)\n",
     {"2:13: error: this `{` is not closed: the file ends first | hint: add the `}` that closes "
      "it"}},
    {"update { foo( }", {"1:15: error: expected a value, found `}`"}},
    {"let x = 99999999999\nupdate { }",
     {"1:9: error: the integer `99999999999` does not fit in 32 bits (at most 2147483647)"}},
    {"update { let a = 1.5\n let b: int = a fire(0.0, 0.0, 0.0, 0.0, b) }",
     {"2:15: error: cannot store a real in the integer `b` | hint: write `int(...)`, or declare it "
      "`: real`"}},
    {"update { let q: float = 1.0 fire(q, 0.0, 0.0, 0.0) }",
     {"1:17: error: unknown type `float`: the types are `int` and `real` | hint: did you mean "
      "`real`?"}},
    // More than the machine has, naming what used it.
    {"let a[6000]\nlet b[6000] = 1.5\nlet c[5000]\nupdate { a[0] = 1 c[1] = 2 b[0] = 2.0 }",
     {"1:1: error: the pattern needs more memory than the machine has (10000 cells of each kind): "
      "the array `a`: "
      "6000 integer and 0 real cells, the array `b`: 0 integer and 6000 real cells, the array `c`: "
      "5000 integer "
      "and 0 real cells | hint: make the arrays smaller"}},
    {"const MAX_TASKS = 5000\ntask t(a, b) { }\nupdate { spawn t(1, 2) }",
     {"1:1: error: the pattern needs more memory than the machine has (10000 cells of each kind): "
      "the tasks (5000 "
      "records of 4 cells, MAX_TASKS): 25000 integer and 20000 real cells | hint: make the arrays "
      "smaller or set a "
      "smaller `const MAX_TASKS`"}},
    // Warnings: legal, almost surely wrong; the file still compiles.
    {"task main() { while true { fire(1.0, 1.0, 1.0, 1.0) } }",
     {"1:15: warning: this loop never ends and never waits: the task would run until the machine's "
      "instruction "
      "limit stops the script | hint: add `wait(1)` (or `yield`) inside the loop"}},
    {"update { while true { fire(1.0, 1.0, 1.0, 1.0) } }",
     {"1:10: warning: this loop never ends: the script would stop at the machine's instruction "
      "limit | hint: "
      "`update` runs once a frame; to go on over frames use a task that waits"}},
    {"update { let u = 3 }", {"1:14: warning: `u` is given a value that is never used"}},
    {"update { 1 + 2 }", {"1:12: warning: this value is computed and never used"}},
    {"update { sqrt(2.0) }", {"1:10: warning: the value of `sqrt` is computed and never used"}},
    {"task t() { yield }",
     {"1:1: warning: nothing runs: the file has neither `update { }` nor `task main()`"}},
};
// clang-format on

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Runs once for each row of `kErrors` and checks three things that must agree: the messages, the
// success flag and the presence of output bytes. All are `EXPECT`s, so a wrong message does not
// hide a wrong flag.
TEST_P(ErrorTest, GivesExactlyTheseMessages) {
    const ErrorCase& c = GetParam();
    // The name passed here does not show up in the comparison, since `Render` drops it.
    const CompileResult r = CompilePattern(c.source, "t.pat");
    // The source is printed on failure because the test's own name carries only the row's number.
    EXPECT_EQ(Render(r), c.messages) << c.source;
    bool anyError = false;
    // One error among the expected texts is enough. The search takes in the colon and space before
    // the word, so it matches the severity: `1:10: error: ...` counts, `1:14: warning: ...` does
    // not. A row of a warning followed by an error therefore expects failure.
    for (const std::string& m : c.messages) anyError = anyError || m.find(": error: ") != std::string::npos;
    // Rows with warnings alone, such as `update { 1 + 2 }`, must still compile.
    EXPECT_EQ(r.ok, !anyError);
    // Bytes come out exactly when there is no error: a failed compile must leave nothing behind,
    // and a warning must not hold the output back.
    EXPECT_EQ(r.bytes.empty(), anyError);
}

// Each row becomes a test of its own, with its index from 0 as the suffix of its name. A row
// inserted in the middle renumbers the ones after it, which matters to anyone filtering by number.
INSTANTIATE_TEST_SUITE_P(Programs, ErrorTest, ::testing::ValuesIn(kErrors));

// A tab counts as one column: in `\tlet x = 1` the tab is column 1 and `x` column 6. The caret
// line repeats the tab and then adds four spaces, so the caret lines up whatever width the
// terminal gives a tab.
TEST(CompileMessages, FormatShowsTheLineAndACaretUnderTheColumn) {
    const std::string source = "update {\n\tlet x = 1\n\tx = 2.5\n}\n";
    // The path has a directory in it to show that the message prints it as given, not cut down to
    // the file name.
    const CompileResult r = CompilePattern(source, "dir/p.pat");
    // Stops the test here if the count is wrong, since both elements are indexed below.
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(FormatCompileMessage(r.messages[1], source),
              "dir/p.pat:3:6: error: cannot store a real in the integer `x` (declared at line 2)\n"
              "\tx = 2.5\n"
              "\t    ^\n"
              "  hint: write `int(...)` to truncate, or declare it with a real value (`let x = 0.0`)\n");
    // With no hint the text ends after the caret line, with no blank or empty hint line.
    EXPECT_EQ(FormatCompileMessage(r.messages[0], source),
              "dir/p.pat:2:6: warning: `x` is given a value that is never used\n"
              "\tlet x = 1\n"
              "\t    ^\n");
}

// A NUL or control byte in the source is shown escaped, in the message and
// in the quoted line, with the caret still under its column.
TEST(CompileMessages, HostileBytesAreShownEscaped) {
    // An array rather than a pointer, so that `sizeof` knows the length past the NUL. The space
    // after `\0` matters: a digit right behind it would be read as part of the same octal escape.
    const char text[] = "update {\n    let x = 1 \0 2\n}\n";
    // The length is given because construction from the pointer alone would stop at the NUL, just
    // after `let x = 1 `. The `- 1` drops the terminator that the literal itself adds.
    const std::string source(text, sizeof text - 1);
    const CompileResult r = CompilePattern(source, "p.pat");
    ASSERT_FALSE(r.ok);
    std::string error;
    // Takes the first error and passes over warnings, so the check does not depend on whether a
    // warning about `x` comes before it.
    for (const CompileMessage& m : r.messages)
        if (m.error && error.empty()) error = FormatCompileMessage(m, source);
    // Searches for the character, not for a string: `"\0"` as a C string is empty and would be
    // found at position 0 in any text.
    EXPECT_EQ(error.find('\0'), std::string::npos) << "nothing cuts the message short";
    // Four spaces and `let x = 1 ` fill columns 1 to 14, so the NUL is column 15 and the caret
    // stands after 14 spaces. The escape takes two characters where the source had one byte, which
    // shifts only what follows it.
    EXPECT_EQ(error,
              "p.pat:2:15: error: expected a value, found `\\0`\n"
              "    let x = 1 \\0 2\n"
              "              ^\n");
}

// The count in the message adds up as 340 variables + 0 for expressions + 2 for the return + 0
// globals + 1 for the callers = 343. The limit is 80 places (i0..i79) plus 256 (im0..im255), 336
// in all, so the variables alone are already too many.
TEST(CompileMessages, ARoutineWithMoreVariablesThanPlacesIsNamed) {
    std::string source = "fn big() {\n";
    std::string sum;
    for (int i = 0; i < 340; i++) {
        // The values depend on `frame`, which is not known when compiling, so they are not
        // constants.
        source += "    let v" + std::to_string(i) + " = frame + " + std::to_string(i) + "\n";
        // Gathers `v0 + v1 + ...`, the first name without a leading ` + `. Returning this sum uses
        // each variable, so no warning about an unused value joins the one expected error.
        sum += (i ? " + v" : "v") + std::to_string(i);
    }
    // `update` has to call `big` for the caller's 1 place to appear in the count. The integer
    // result goes through `real` because it is passed to `fire` as a coordinate.
    source += "    return " + sum + "\n}\nupdate { fire(real(big()), 0.0, 0.0, 0.0) }\n";
    const CompileResult r = CompilePattern(source, "t.pat");
    EXPECT_EQ(Render(r), (std::vector<std::string>{
                             "1:4: error: `big` needs more integer places than the machine has: 343 (its 340 "
                             "variables, 0 for the values of its expressions and 2 for its return, after the 0 "
                             "globals and 1 places of the routines that call it), against 336 (i0..i79, im0..im255) "
                             "| hint: use fewer "
                             "variables, or split the work into smaller functions"}));
}

TEST(CompileMessages, OneRunReportsEveryErrorItCanTellApart) {
    const std::string source =
        "update {\n"
        "    let a = 1 + * 2\n"        // a syntax error: the parser goes on at the next line
        "    spwan t()\n"              // a misspelt keyword
        "    fire(1.0, 1.0, 1.0, 1.0, 2.5)\n"  // a type error
        "}\n"
        "fn f( { }\n"                  // a broken declaration: on to the next one
        "task t() { wait(1.5) }\n";    // an error in a later routine
    const CompileResult r = CompilePattern(source, "t.pat");
    EXPECT_EQ(Render(r), (std::vector<std::string>{
                             "2:17: error: expected a value, found `*`",
                             "3:5: error: unknown word `spwan` | hint: did you mean `spawn`?",
                             "4:30: error: a sprite must be an integer, not a real | hint: write `int(...)`",
                             "6:7: error: expected a parameter's name, found `{`",
                             "7:17: error: the number of frames to wait must be an integer, not a real | hint: write "
                             "`int(...)` to truncate it",
                         }));
    EXPECT_FALSE(r.ok);
}

}  // namespace
