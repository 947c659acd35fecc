// interpreter_test.cpp: LoadScript and RunScriptFunction on scripts written in
// assembly -- counting, the frame-time register, conversions, jumps, the
// argument queue, the end of the table, the missing file -- the fast handlers
// against the general step on the same cases, and the fatal errors with their
// exact diagnostics.
#include <cmath>
#include <ctime>
#include <limits>

#include "script/host_functions.h"
#include "script/opcodes.h"
#include "script_fixture.h"

namespace {

using InterpreterTest = ScriptTest;

// Put before an update function so that the init run during the load does nothing. It fills slots
// 1 (header) and 2 (end marker), so update's header is in slot 3 and its first instruction in slot
// 4.
const std::string kEmptyInit = "function init\nend\n";

// A run's count starts afresh each time: the header and three incs make 4, and the end marker
// stops the run without being counted.
TEST_F(InterpreterTest, TheHeaderCountsTheEndMarkerDoesNot) {
    Load(kEmptyInit + "function update\n inc i1\n inc i1\n inc i1\nend\n");
    EXPECT_EQ(GetInstructionCount(), 1) << "init: its header only";
    RunScriptFunction("update");
    EXPECT_EQ(instructionCount, 4);
    EXPECT_EQ(intRegisters[1].intValue, 3);
    RunScriptFunction("update");
    EXPECT_EQ(intRegisters[1].intValue, 6) << "registers persist between runs";
}

// An unknown name is not an error; the run starts at the empty slot 0 and goes on into whatever
// function was loaded first. So i1 is raised once by the load's init and once more here.
TEST_F(InterpreterTest, AFunctionNotInTheIndexRunsFromTheFirstInstruction) {
    Load("function init\n inc i1\nend\nfunction other\n inc i2\nend\n");
    EXPECT_EQ(intRegisters[1].intValue, 1);
    RunScriptFunction("update");  // slot 0, the header, inc i1, then the end marker
    EXPECT_EQ(instructionCount, 3);
    EXPECT_EQ(intRegisters[1].intValue, 2);
    EXPECT_EQ(intRegisters[2].intValue, 0);
}

TEST_F(InterpreterTest, TheFirstOfTwoSameNamedFunctionsRuns) {
    Load(kEmptyInit + "function update\n inc i1\nend\nfunction update\n inc i2\nend\n");
    RunScriptFunction("update");
    EXPECT_EQ(intRegisters[1].intValue, 1);
    EXPECT_EQ(intRegisters[2].intValue, 0);
}

// A write to f100 lasts only until the next instruction starts, when 0.01667 is stored again. Both
// the fast handlers and the general step must do this, hence the indirect operand in one of the
// adds.
TEST_F(InterpreterTest, TheFrameTimeRegisterIsSetBeforeEveryInstruction) {
    Load(kEmptyInit + R"(
function update
    mov f100, 5.0
    mov f1, f100        ; reads 0.01667 again
    add f100, 1.0
    mov f2, f100
    mov i0, 3
    add f100, fm[i0]    ; through the general step
    mov f3, f100
    mov f100, 7.5       ; the last instruction: stays visible after the run
end
)");
    RunScriptFunction("update");
    EXPECT_EQ(realRegisters[1].realValue, 0.01667);
    EXPECT_EQ(realRegisters[2].realValue, 0.01667);
    EXPECT_EQ(realRegisters[3].realValue, 0.01667);
    // No instruction follows the last mov, and the end marker does not restore the register.
    EXPECT_EQ(realRegisters[100].realValue, 7.5);
}

// The destination's type decides how a value is stored, and a test overwrites its own operand with
// 1 or 0 in that operand's type.
TEST_F(InterpreterTest, ConversionsAndTests) {
    Load(kEmptyInit + R"(
function update
    mov i1, 2.9
    mov f1, 3
    mov f2, -0.5
    ltz f2
    mov i2, -2.7
    mov i3, 3.9e10
    mov f3, 0.0000005
    eqz f3
    mov i4, 5
    gez i4
end
)");
    RunScriptFunction("update");
    // Reals are cut toward zero on the way into an integer register: 2.9 becomes 2, and -2.7 below
    // becomes -2, not -3.
    EXPECT_EQ(intRegisters[1].intValue, 2);
    EXPECT_EQ(realRegisters[1].realValue, 3.0);
    EXPECT_EQ(realRegisters[1].isReal, 1);
    EXPECT_EQ(realRegisters[2].realValue, 1.0) << "ltz on -0.5 stores 1.0";
    EXPECT_EQ(intRegisters[2].intValue, -2);
    // 3.9e10 does not fit in 32 bits; an out-of-range real is stored as INT32_MIN.
    EXPECT_EQ(intRegisters[3].intValue, INT32_MIN);
    // 0.0000005 lies within the epsilon, so eqz counts it as zero and stores 1.0.
    EXPECT_EQ(realRegisters[3].realValue, 1.0);
    EXPECT_EQ(intRegisters[4].intValue, 1);
}

// Labels take no slot. An operand of kind 9 is fatal once it is resolved, so getting past the
// untaken jz proves that a jump looks at its target only when it is taken.
TEST_F(InterpreterTest, Jumps) {
    Load(kEmptyInit + R"(
function update
    mov f1, 0.0000005
    jz f1, @skip        ; a real within epsilon of zero takes the jump
    inc i1
skip:
    jnz 0, @never       ; an immediate A; not taken, so B would not matter
    jz 1, raw(9, 0)     ; not taken: B is never resolved
    mov i5, @computed
    jmp i5              ; a computed jump
    inc i2
computed:
    jmp @last
never:
    inc i3
last:
end
)");
    RunScriptFunction("update");
    EXPECT_EQ(intRegisters[1].intValue, 0);
    EXPECT_EQ(intRegisters[2].intValue, 0);
    EXPECT_EQ(intRegisters[3].intValue, 0);
    // The skipped incs are slots 6, 11 and 13, and the last label stands for the end marker in
    // slot 14.
    EXPECT_EQ(instructionCount, 8);  // slots 3, 4, 5, 7, 8, 9, 10, 12
}

// "sub X, Y" then "jz/jnz X" run as one handler; a jump may still land on
// the pair's second slot.
TEST_F(InterpreterTest, ASubtractionAndItsJump) {
    // The second half jumps to the label between a sub and its jnz. That jump must run alone, with
    // i4 as it stands, and the sub before it must not run.
    Load(kEmptyInit + R"(
function update
    mov i1, 0
loop:
    inc i1
    mov i2, i1
    sub i2, 3
    jnz i2, @loop       ; three times round
    mov i3, 7
    sub i3, 7
    jz i3, @zero        ; taken
    inc i5
zero:
    mov i4, 0
    jmp @second         ; straight to the jump of a pair
    sub i4, 5
second:
    jnz i4, @skip       ; i4 is 0: not taken
    inc i6
skip:
end
)");
    RunScriptFunction("update");
    EXPECT_EQ(intRegisters[1].intValue, 3);
    EXPECT_EQ(intRegisters[2].intValue, 0);
    EXPECT_EQ(intRegisters[3].intValue, 0);
    EXPECT_EQ(intRegisters[5].intValue, 0);
    // Landing on the pair's first slot would have made this -5.
    EXPECT_EQ(intRegisters[4].intValue, 0);
    EXPECT_EQ(intRegisters[6].intValue, 1);
    // A pair run by one handler still counts as two instructions. The terms are the header, the
    // first mov, three rounds of four, then mov, sub and jz, then mov and jmp, then jnz and inc.
    EXPECT_EQ(instructionCount, 1 + 1 + 3 * 4 + 3 + 2 + 2);
}

// Function boundaries do not limit a jump. The run counts update's header, the jmp and the inc of
// i3, and stops at the end marker of the function it landed in.
TEST_F(InterpreterTest, AJumpIntoAnotherFunctionEndsAtItsEndMarker) {
    Load(kEmptyInit + R"(
function update
    jmp @inside
    inc i1
end
function other
    inc i2
inside:
    inc i3
end
)");
    RunScriptFunction("update");
    EXPECT_EQ(intRegisters[1].intValue, 0);
    EXPECT_EQ(intRegisters[2].intValue, 0);
    EXPECT_EQ(intRegisters[3].intValue, 1);
    EXPECT_EQ(instructionCount, 3);
}

// Sixteen values fill items 0 to 15 exactly. A clear only resets the head and tail, so the next
// push overwrites item 0 and the other items keep their old values.
TEST_F(InterpreterTest, SixteenPushesFitAndAClearStartsAgain) {
    std::string body;
    for (int i = 0; i < 16; i++) body += " push " + std::to_string(i) + "\n";
    Load(kEmptyInit + "function update\n" + body + " clearargs\n push 99\nend\n");
    RunScriptFunction("update");
    EXPECT_EQ(argumentQueue.head, 0);
    EXPECT_EQ(argumentQueue.tail, 0);
    EXPECT_EQ(argumentQueue.items[0].intValue, 99);
    EXPECT_EQ(argumentQueue.items[15].intValue, 15) << "a clear keeps the items";
}

// Results come back in i100, so the script copies them to another register before going on. The
// new bullet's slot travels from i100 through i2 into the setter's last argument.
TEST_F(InterpreterTest, HostCallsThroughTheQueue) {
    Load(R"(
function init
    push 0
    push 10
    callhost randi      ; before seeding: 0
    mov i1, i100
end
function update
    clearargs
    push 1.5            ; angle
    push 2.0            ; speed
    push 300.0          ; y
    push 200.0          ; x
    callhost CreateBullet
    mov i2, i100
    push 7              ; value
    push 3              ; property: spriteIndex
    push i2             ; slot
    callhost SetBulletPropi
end
)");
    // init has already run inside Load, so its result can be read before update is run.
    EXPECT_EQ(intRegisters[1].intValue, 0);
    // The checks below need an empty pool, where the first bullet gets slot 1.
    ResetBulletPool();
    RunScriptFunction("update");
    EXPECT_EQ(intRegisters[2].intValue, 1);
    ASSERT_EQ(bulletPoolTop, 1);
    EXPECT_EQ(bulletPool[1].x, 200.0);
    EXPECT_EQ(bulletPool[1].y, 300.0);
    EXPECT_EQ(bulletPool[1].speed, 2.0);
    EXPECT_EQ(bulletPool[1].dirX, std::cos(1.5));
    EXPECT_EQ(bulletPool[1].spriteIndex, 7);
}

// The load neither seeds nor reads the clock: init draws from the state the
// machine has (0 when made), and the generator is where init left it, so
// two loads of the same file give the same state whenever they happen.
TEST_F(InterpreterTest, LoadingLeavesTheSeedToTheCaller) {
    const std::string source =
        "function init\n push 0\n push 10\n callhost randi\n mov i1, i100\nend\n";
    Load(source);
    EXPECT_EQ(intRegisters[1].intValue, 0) << "init draws from state 0";
    EXPECT_EQ(random.state, 2531011u) << "one step from 0, and no seeding after it";
    machine.Reset();
    // The seed is set right before the load, with nothing in between that could change the state.
    random.Seed(77);
    // The result tests false when the load went through.
    ASSERT_FALSE(machine.LoadScript(Assemble(source).bytes));
    // One randi call is one step from 77: 77 * 214013 + 2531011 = 19010012.
    EXPECT_EQ(random.state, 77u * 214013u + 2531011u) << "init drew from the state the caller set";
}

// Empty slots are run and counted as instructions that do nothing. A run from slot 0 therefore
// counts the whole table, while update, whose header is in slot 1, counts one less. Its inc runs
// once in each of the two runs, which gives 2.
TEST_F(InterpreterTest, ARunWithoutAnEndMarkerStopsAtTheEndOfTheTable) {
    Load("function update\n inc i1\n");  // no init: init runs from slot 0 too
    EXPECT_EQ(instructionCount, kInstructionSlots) << "slots 0..65536";
    RunScriptFunction("update");
    EXPECT_EQ(instructionCount, kInstructionSlots - 1) << "slots 1..65536";
    EXPECT_EQ(intRegisters[1].intValue, 2);
}

TEST_F(InterpreterTest, AMalformedFileRunsWhatWasLoaded) {
    // The second header is nested: loading stops there; init still runs.
    LoadBytes(Bytes().op(OpFunction).name("init").op(OpInc).index(IntReg, 1)
                  .op(OpFunction).name("update").op(OpInc).index(IntReg, 2).b);
    EXPECT_EQ(instructionTop, 3);
    EXPECT_EQ(intRegisters[1].intValue, 1);
    // init starts at its header in slot 1, so slot 0 is not counted.
    EXPECT_EQ(instructionCount, kInstructionSlots - 1) << "no end marker: up to the table's end";
}

// A "test.lsb" that is there but cannot be read as a file (a folder, a
// device) is reported as a missing one is, and loads nothing.
TEST_F(InterpreterTest, ATestLsbThatIsNotAReadableFileIsReportedAsMissing) {
    const auto old = std::filesystem::current_path();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    const auto dir = std::filesystem::temp_directory_path() / ("dir-script-" + std::to_string(getpid()));
    // Making test.lsb a folder gives a path that exists but cannot be read as a file.
    std::filesystem::create_directories(dir / "test.lsb");
    std::filesystem::current_path(dir);
    testing::internal::CaptureStderr();
    LoadScript();
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // This device yields zero bytes without end, so it has to be refused by its file type rather
    // than read to its end.
    LoadScript("/dev/zero");
    const std::string device = testing::internal::GetCapturedStderr();
    // The old working directory is restored before the folder is removed, and both happen before
    // the checks, so a failed check leaves nothing behind for later tests.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(err, "script: cannot open test.lsb (Is a directory); no script is loaded\n");
    EXPECT_EQ(device, "script: cannot open /dev/zero (not a regular file); no script is loaded\n");
    EXPECT_EQ(instructionTop, 0);
    // An unreadable script is only reported on stderr; it does not count as a script fault.
    EXPECT_EQ(lastFault_.has_value(), false);
}

TEST_F(InterpreterTest, AMissingTestLsbIsSaidOnceAndLeavesAnEmptyProgram) {
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / ("no-script-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    testing::internal::CaptureStderr();
    // The name test.lsb is looked up in the working directory, which is why the test moves into an
    // empty folder first.
    LoadScript();
    const std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(err, "script: cannot open test.lsb (No such file or directory); no script is loaded\n");
    EXPECT_EQ(instructionTop, 0);
    EXPECT_EQ(instructionCount, kInstructionSlots) << "init ran quietly to the end of the table";
    EXPECT_EQ(realRegisters[5].isReal, 1) << "the tables are marked all the same";
    RunScriptFunction("update");
    // update is not in the empty index either, so this run also starts at slot 0 and covers the
    // same slots as init did.
    EXPECT_EQ(instructionCount, kInstructionSlots);
}

// The fast handlers (direct operands) and the general step (the same
// operations through indirect memory) against the ScriptValue operations.
TEST_F(InterpreterTest, FastHandlersAndTheGeneralStepAgree) {
    // Only the inputs are listed; the expected result is computed below. A double holds every
    // int32_t exactly, so one field type serves both kinds of operand.
    struct Case {
        const char* op;
        bool aReal;
        double a;
        bool bReal;
        double b;
    };
    // big is the largest int32_t and -big - 1 the smallest, used for the overflow cases.
    const double big = 2147483647, nan = std::numeric_limits<double>::quiet_NaN();
    // The cases gather around the edges: integer overflow, INT32_MIN divided by -1, reals that do
    // not fit an integer, NaN, and values on either side of the zero epsilon. A real divided by
    // zero belongs here because only integer division by zero is fatal. For operations with one
    // operand, b is a filler.
    const Case cases[] = {
        {"mov", false, 1, true, -2.7}, {"mov", false, 1, true, 3.9e10}, {"mov", false, 1, true, nan},
        {"mov", true, 1, false, -7},   {"mov", true, 1, true, 2.5},     {"mov", false, 4, false, -9},
        {"add", false, big, false, 1}, {"add", false, 1, true, 2.9},    {"add", true, 1, false, 2},
        {"add", true, 1.25, true, 2.5}, {"sub", false, -big - 1, false, 1}, {"sub", false, 5, true, 0.5},
        {"sub", true, 1, false, 3},    {"sub", true, 1, true, 0.25},    {"mul", false, 65536, false, 65536},
        {"mul", false, 3, true, -2.5}, {"mul", true, 3, false, -2},     {"mul", true, 1.5, true, 1.5},
        {"div", false, 7, false, -2},  {"div", false, -big - 1, false, -1}, {"div", false, 10, true, 2.5},
        {"div", true, 1, false, 0},    {"div", true, 0, true, 0},       {"div", true, 7, true, 2},
        {"mod", false, -7, false, 2},  {"mod", false, -big - 1, false, -1}, {"mod", false, 7, false, -3},
        {"and", false, 12, false, 10}, {"or", false, 12, false, 10},    {"xor", false, -1, false, 10},
        {"not", false, 5, false, 0},   {"inc", false, big, false, 0},   {"dec", false, -big - 1, false, 0},
        {"ltz", false, -1, false, 0},  {"ltz", true, -0.5, false, 0},   {"ltz", true, -1e-6, false, 0},
        {"lez", false, 0, false, 0},   {"lez", true, 5e-7, false, 0},   {"gtz", false, 1, false, 0},
        {"gtz", true, 1e-6, false, 0}, {"gez", true, -1e-7, false, 0},  {"gez", false, -3, false, 0},
        {"eqz", true, 5e-7, false, 0}, {"eqz", false, 0, false, 0},     {"nez", true, nan, false, 0},
        {"nez", false, -4, false, 0},
    };
    // Writes a value so that the assembler reads back the same bits and the same type. Seventeen
    // digits are enough to restore any double. A whole real needs the ".0", or 2.0 would be
    // written as the integer 2; the 1e15 limit keeps that suffix off numbers printed with an
    // exponent. NaN is given by its bits.
    auto literal = [](bool real, double v) {
        char text[64];
        if (!real) snprintf(text, sizeof text, "%d", static_cast<int32_t>(v));
        else if (std::isnan(v)) snprintf(text, sizeof text, "real:0x7ff8000000000000");
        else snprintf(text, sizeof text, "%.17g%s", v, std::floor(v) == v && std::fabs(v) < 1e15 ? ".0" : "");
        return std::string(text);
    };
    for (const Case& c : cases) {
        const std::string op = c.op;
        // The six zero tests are the only operations whose names end in z.
        const bool unary = op == "not" || op == "inc" || op == "dec" || op.back() == 'z';
        // The same operation three ways: registers and an immediate (fast
        // handlers), and indirect memory (the general step).
        const std::string a = c.aReal ? "f1" : "i1", b = c.bReal ? "f2" : "i2";
        // A third copy of the first operand, for the immediate form, because the register form
        // overwrites its own.
        const std::string a3 = c.aReal ? "f3" : "i3";
        const std::string ia = c.aReal ? "fm[i10]" : "im[i10]", ib = c.bReal ? "fm[i11]" : "im[i11]";
        const std::string la = literal(c.aReal, c.a), lb = literal(c.bReal, c.b);
        // The index registers point at cells 500 and 600, and cell 500 is read back below.
        std::string source = kEmptyInit + "function update\n mov i10, 500\n mov i11, 600\n";
        source += " mov " + a + ", " + la + "\n mov " + a3 + ", " + la + "\n mov " + b + ", " + lb + "\n";
        // The memory cells are filled from the registers before the operation changes them.
        source += " mov " + ia + ", " + a + "\n mov " + ib + ", " + b + "\n";
        source += " " + op + " " + a + (unary ? "" : ", " + b) + "\n";
        source += " " + op + " " + ia + (unary ? "" : ", " + ib) + "\n";
        // An operation with one operand has no immediate form to compare, since an immediate as
        // operand A is fatal.
        if (!unary) source += " " + op + " " + a3 + ", " + lb + "\n";
        source += "end\n";
        // Registers and memory persist between runs, so each case starts from a reset state.
        ResetScriptState();
        Load(source);
        RunScriptFunction("update");

        // The expected value goes through the ScriptValue operation directly, with no script
        // involved, and all the script's results are held against it.
        ScriptValue expected = c.aReal ? ScriptValue::Real(c.a) : ScriptValue::Int(static_cast<int32_t>(c.a));
        const ScriptValue s = c.bReal ? ScriptValue::Real(c.b) : ScriptValue::Int(static_cast<int32_t>(c.b));
        if (op == "mov") Assign(expected, s);
        else if (op == "add") AddAssign(expected, s);
        else if (op == "sub") SubAssign(expected, s);
        else if (op == "mul") MulAssign(expected, s);
        else if (op == "div") DivAssign(expected, s);
        else if (op == "mod") ModAssign(expected, s);
        else if (op == "and") AndAssign(expected, s);
        else if (op == "or") OrAssign(expected, s);
        else if (op == "xor") XorAssign(expected, s);
        else if (op == "not") Complement(expected);
        else if (op == "inc") Increment(expected);
        else if (op == "dec") Decrement(expected);
        else {
            bool (*test)(const ScriptValue&) = op == "ltz" ? IsLessZero : op == "lez" ? IsLessEqualZero
                                               : op == "gtz" ? IsGreaterZero : op == "gez" ? IsGreaterEqualZero
                                               : op == "eqz" ? IsEqualZero : IsNotEqualZero;
            // Assign keeps the destination's type, so a test on a real gives 1.0 or 0.0 and one on
            // an integer gives 1 or 0.
            Assign(expected, ScriptValue::Int(test(expected) ? 1 : 0));
        }
        const ScriptValue& fast = c.aReal ? realRegisters[1] : intRegisters[1];
        const ScriptValue& step = c.aReal ? realMemory[500] : intMemory[500];
        const ScriptValue& immediate = c.aReal ? realRegisters[3] : intRegisters[3];
        // Comparing bits rather than values lets a NaN match itself and tells 0.0 from -0.0.
        EXPECT_EQ(fast.Bits(), expected.Bits()) << source;
        EXPECT_EQ(step.Bits(), expected.Bits()) << source;
        if (!unary) {
            EXPECT_EQ(immediate.Bits(), expected.Bits()) << source;
        }
        // An operation never changes the register's type, even when the source is of the other
        // kind.
        EXPECT_EQ(fast.isReal, c.aReal ? 1 : 0);
    }
}

using InterpreterDeathTest = InterpreterTest;

// Each script fails in update at the slot named.
TEST_F(InterpreterDeathTest, FatalErrorsNameTheSlotOpcodeOperandAndFunction) {
    struct Case {
        const char* body;  // the body of update, which starts at slot 3
        const char* message;
    };
    // The first instruction of each body is in slot 4, so a case with one mov before the failing
    // line reports slot 5. Dividing i1 by 0.5 is an integer division by zero because the real is
    // first cut to 0. The CreateBullet case expects exactly 3 queued values, so it must start with
    // an empty queue.
    const Case cases[] = {
        {" inc i1\n inc 5\n", "script error: slot 5 (OpInc in update): operand A is an immediate"},
        {" mov 2.5, i1\n", "script error: slot 4 (OpMove in update): operand A is an immediate"},
        {" ltz 0\n", "script error: slot 4 (OpLessZero in update): operand A is an immediate"},
        {" mov i1, i200\n",
         "script error: slot 4 (OpMove in update): operand B: integer register i200 is beyond i100"},
        {" add f103, 1.0\n",
         "script error: slot 4 (OpAdd in update): operand A: real register f103 is beyond f102"},
        {" mov i3, 10000\n mov im[i3], 1\n",
         "script error: slot 5 (OpMove in update): operand A: memory index 10000 (in i3) is outside 0..9999"},
        {" mov i3, -1\n push fm[i3]\n",
         "script error: slot 5 (OpPush in update): operand A: memory index -1 (in i3) is outside 0..9999"},
        {" push im[i101]\n",
         "script error: slot 4 (OpPush in update): operand A: index register i101 is beyond i100"},
        {" jmp 65537\n", "script error: slot 4 (OpJump in update): jump target 65537 is outside the table (0..65536)"},
        {" mov i1, -1\n jnz 1, i1\n",
         "script error: slot 5 (OpJumpNotZero in update): jump target -1 is outside the table (0..65536)"},
        {" div i1, 0\n", "script error: slot 4 (OpDiv in update): integer division by zero"},
        {" mov f1, 0.5\n div i1, f1\n", "script error: slot 5 (OpDiv in update): integer division by zero"},
        {" mod i1, i2\n", "script error: slot 4 (OpMod in update): integer remainder by zero"},
        {" mod f1, 2\n", "script error: slot 4 (OpMod in update): operand A is a real; OpMod takes integers only"},
        {" xor i1, 2.0\n", "script error: slot 4 (OpXor in update): operand B is a real; OpXor takes integers only"},
        {" dec f7\n", "script error: slot 4 (OpDec in update): operand A is a real; OpDec takes integers only"},
        {" mov i1, raw(9, 1)\n",
         "script error: slot 4 (OpMove in update): operand B has kind 9, not an operand kind (0..7)"},
        {" push 1\n push 2\n push 3\n callhost CreateBullet\n",
         "script error: slot 7 (OpCallHost in update): CreateBullet takes 4 values, but the argument queue holds 3"},
        {" push 1.0\n push 1\n push 1\n callhost SetBulletPropf\n",
         "script error: slot 7 (OpCallHost in update): SetBulletPropf: bullet slot 1 is above bulletPoolTop 0"},
    };
    for (const Case& c : cases) {
        // The load is part of the statement but has to succeed: the expected message names a slot
        // in update, not in init.
        EXPECT_SCRIPT_FATAL(
            {
                Load(kEmptyInit + "function update\n" + c.body + "end\n");
                RunScriptFunction("update");
            },
            c.message);
    }
}

// The pushes fill slots 4 to 20, so the seventeenth, the first without room, is in slot 20.
TEST_F(InterpreterDeathTest, TheSeventeenthPushIsFatal) {
    std::string body;
    for (int i = 0; i < 17; i++) body += " push " + std::to_string(i) + "\n";
    EXPECT_SCRIPT_FATAL(
        {
            Load(kEmptyInit + "function update\n" + body + "end\n");
            RunScriptFunction("update");
        },
        "script error: slot 20 (OpPush in update): argument queue is full: 16 values pushed since the last clear");
}

// The error comes out of Load itself, because loading runs init. Its header is slot 1 and the inc
// slot 2.
TEST_F(InterpreterDeathTest, AnErrorInInitNamesInit) {
    EXPECT_SCRIPT_FATAL(Load("function init\n inc 1\nend\n"),
                        "script error: slot 2 (OpInc in init): operand A is an immediate");
}

// The file ends after operand A of the mov. The load keeps the incomplete instruction, and the
// error appears only when init runs it and needs operand B.
TEST_F(InterpreterDeathTest, AnOperandCutShortIsFatalWhenEvaluated) {
    EXPECT_SCRIPT_FATAL(
        LoadBytes(Bytes().op(OpFunction).name("init").op(OpMove).index(IntReg, 1).b),
        "script error: slot 2 (OpMove in init): operand B was cut short by the end of the file");
}

// The header (slot 3) is instruction 1; then a loop of 10 in slots 4..13:
// instruction 2 + 10k + j runs in slot 4 + j. The 2147483648th, the first
// beyond the limit, is 2 + 10 * 214748364 + 6: slot 10, in mid-loop.
// Slot 4 is instruction 2; then a loop of 3 in slots 5..7: instruction
// 3 + 3k + j runs in slot 5 + j. The 2147483648th is 3 + 3 * 715827881 + 2:
// slot 7, the jump of a sub/jnz pair, which must then run on its own.
TEST_F(InterpreterDeathTest, TheLimitFallsOnTheJumpOfAPair) {
    // i3 stays 0, so i2 is 1 after each sub and the loop never ends. The sub in slot 6 is
    // instruction 2147483647, the last one allowed. A handler that ran both halves under a single
    // check would pass the limit by one or report the wrong slot.
    EXPECT_SCRIPT_FATAL(
        {
            Load(kEmptyInit + "function update\n mov i3, 0\nloop:\n mov i2, 1\n sub i2, i3\n"
                              " jnz i2, @loop\nend\n");
            RunScriptFunction("update");
        },
        "script error: slot 7 (OpJumpNotZero in update): the run would exceed 2147483647 "
        "instructions (a loop that never ends?)");
}

// The loop of 10 worked out above the previous test: nine incs in slots 4 to 12 and the jmp in
// slot 13. The limit falls between two incs, so a check made only at jumps would name the wrong
// slot.
TEST_F(InterpreterDeathTest, ARunPastTheInstructionLimitIsFatalAtTheExactInstruction) {
    EXPECT_SCRIPT_FATAL(
        {
            std::string body;
            for (int i = 0; i < 9; i++) body += " inc i1\n";
            Load(kEmptyInit + "function update\nloop:\n" + body + " jmp @loop\nend\n");
            RunScriptFunction("update");
        },
        "script error: slot 10 (OpInc in update): the run would exceed 2147483647 instructions "
        "(a loop that never ends?)");
}

}  // namespace
