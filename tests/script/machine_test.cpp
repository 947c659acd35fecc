// machine_test.cpp: the script machine as an object -- machines side by side
// on their own worlds, faults returned with where they happened and the
// machine usable after them, the settable instruction limit (the threaded
// path against the plain step at every limit of small runs), the trace.
#include <cstdio>
#include <string>

#include "script/opcodes.h"
#include "script/source_map.h"
#include "script_fixture.h"

namespace {

// Assembles small programs, runs them on script machines and checks the registers, the instruction
// counts and the exact text of faults and traces. Loading also runs init, so the programs begin
// with this empty one where init itself is not under test. It fills slots 1 and 2, which puts the
// header of the update function that follows in slot 3; the slot numbers expected below rest on
// that. The count of a run includes the function's header but not its end marker.
const std::string kEmptyInit = "function init\nend\n";

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one. After a failed assembly the caller therefore still gets whatever
// bytes the result holds.
std::vector<uint8_t> AssembleOk(const std::string& source) {
    const AsmResult r = Assemble(source);
    EXPECT_TRUE(r.ok) << (r.messages.empty() ? "" : FormatAsmMessage("source", r.messages[0]));
    return r.bytes;
}

// Loads bytes into a machine from memory, as the test bed loads a file.
std::optional<ScriptFault> LoadInto(ScriptMachine& m, const std::vector<uint8_t>& bytes) {
    m.loadTrace = false;
    // The fault returned may come from running init as well as from reading the bytes.
    return m.LoadScript(bytes);
}

TEST(ScriptMachineTest, TwoMachinesOnTwoWorldsKeepApart) {
    BulletWorld worldA, worldB;
    ScriptMachine a(worldA), b(worldB);
    ASSERT_FALSE(LoadInto(a, AssembleOk(kEmptyInit + "function update\n inc i1\n"
                                                      " push 0.0\n push 1.0\n push 300.0\n"
                                                      " push 200.0\n callhost CreateBullet\nend\n")));
    ASSERT_FALSE(LoadInto(b, AssembleOk(kEmptyInit + "function update\n dec i1\n"
                                                      " push 0\n push 10\n callhost randi\nend\n")));
    a.random.Seed(1);
    b.random.Seed(1);
    for (int frame = 0; frame < 3; frame++) {
        ASSERT_FALSE(a.RunScriptFunction("update"));
        ASSERT_FALSE(b.RunScriptFunction("update"));
        worldA.UpdateBullets();
        worldB.UpdateBullets();
    }
    EXPECT_EQ(a.tables.intRegisters[1].intValue, 3);
    EXPECT_EQ(b.tables.intRegisters[1].intValue, -3);
    EXPECT_EQ(worldA.bulletPoolTop, 3);
    EXPECT_EQ(worldB.bulletPoolTop, 0) << "b's host calls never touch a's world";
    EXPECT_EQ(a.random.state, 1u) << "a drew no random numbers";
    EXPECT_NE(b.random.state, 1u);
    // The count covers the last run only, not all three frames: the header, inc, four pushes and
    // the host call make 7. For b, the header, dec, two pushes and the host call make 5.
    EXPECT_EQ(a.instructionCount, 7);
    EXPECT_EQ(b.instructionCount, 5);
}

TEST(ScriptMachineTest, AFaultSaysWhereAndLeavesTheMachineUsable) {
    BulletWorld world;
    ScriptMachine m(world);
    // The header of update is slot 3, inc i1 is slot 4 and the div is slot 5. The div fails
    // because i2 is still 0.
    ASSERT_FALSE(LoadInto(m, AssembleOk(kEmptyInit +
                                        "function update\n inc i1\n div i1, i2\n inc i9\nend\n"
                                        "function other\n inc i3\nend\n")));
    const std::optional<ScriptFault> fault = m.RunScriptFunction("update");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, ScriptFault::Kind::Script);
    EXPECT_EQ(fault->function, "update");
    EXPECT_EQ(fault->slot, 5);
    EXPECT_EQ(fault->opcode, OpDiv);
    EXPECT_EQ(fault->message, "integer division by zero");
    EXPECT_EQ(FormatScriptFault(*fault),
              "script error: slot 5 (OpDiv in update): integer division by zero");
    EXPECT_EQ(m.tables.intRegisters[1].intValue, 1) << "what ran before the fault stays";
    EXPECT_EQ(m.tables.intRegisters[9].intValue, 0) << "nothing after it runs";

    const std::optional<ScriptFault> next = m.RunScriptFunction("other");
    // The dereference is harmless when there is no fault, since gtest evaluates the streamed
    // message only if the expectation fails.
    EXPECT_FALSE(next) << "the next run starts afresh: " << FormatScriptFault(*next);
    EXPECT_EQ(m.tables.intRegisters[3].intValue, 1);
    EXPECT_EQ(m.instructionCount, 2);
    // Registers keep their values between runs, so a nonzero i2 is enough to let update finish: i1
    // goes from 1 to 2, the division by 2 makes it 1 again, and inc i9 is reached.
    m.tables.intRegisters[2].intValue = 2;
    EXPECT_FALSE(m.RunScriptFunction("update"));
    EXPECT_EQ(m.tables.intRegisters[9].intValue, 1);
}

TEST(ScriptMachineTest, HostFaultsFormatAsTheirModule) {
    ScriptFault pool;
    pool.kind = ScriptFault::Kind::Host;
    pool.module = "bullet pool";
    pool.message = "cannot grow the storage to 33554432 records";
    EXPECT_EQ(FormatScriptFault(pool), "bullet pool: cannot grow the storage to 33554432 records");
    // With no function or opcode set, the line leaves out the place altogether.
    ScriptFault outside;
    outside.message = "randr takes 2 values, but the argument queue holds 0";
    EXPECT_EQ(FormatScriptFault(outside),
              "script error: randr takes 2 values, but the argument queue holds 0");
    ScriptFault unnamed;
    unnamed.function = "update";
    unnamed.slot = 3;
    // An opcode without a name is printed as its number.
    unnamed.opcode = 200;
    unnamed.message = "m";
    EXPECT_EQ(FormatScriptFault(unnamed), "script error: slot 3 (opcode 200 in update): m");
}

// With a source map, a fault in a mapped slot names its source; anything
// else keeps the plain line.
TEST(ScriptMachineTest, AFaultNamesItsSourceThroughTheMap) {
    SourceMap map;
    map.Add(17, SourceLocation{"spiral.pat", 12, 9});
    ScriptFault fault;
    fault.function = "update";
    fault.slot = 17;
    fault.opcode = OpDiv;
    fault.message = "integer division by zero";
    EXPECT_EQ(FormatScriptFault(fault, &map),
              "script error: slot 17 (OpDiv in update) at spiral.pat:12:9: integer division by zero");
    // The lookup is exact: slot 18 does not borrow the location of slot 17 just before it.
    fault.slot = 18;
    EXPECT_EQ(FormatScriptFault(fault, &map),
              "script error: slot 18 (OpDiv in update): integer division by zero");
    ScriptFault outside;
    // Slot 17 is in the map, but a fault without a function and opcode shows neither its slot nor
    // its source.
    outside.slot = 17;
    outside.message = "randr takes 2 values, but the argument queue holds 0";
    EXPECT_EQ(FormatScriptFault(outside, &map),
              "script error: randr takes 2 values, but the argument queue holds 0");
}

// Every limit from 0 to past the run's length, on programs whose runs mix
// straight code, fused sub/jnz pairs, computed jumps through a register and
// host calls: the threaded path must stop exactly where the plain step does,
// with the same count and the same tables.
TEST(ScriptMachineTest, EveryInstructionLimitStopsBothPathsAtTheSameInstruction) {
    // Counting the header, the runs take 5, 15 and 20 instructions. In the second, the loop's
    // three instructions run 4 times between a header, a mov and a final inc. In the third, the
    // five loop instructions run 3 times after five others, and the inc i1 behind the jump is
    // skipped.
    const std::string programs[] = {
        kEmptyInit + "function update\n inc i1\n inc i1\n inc i1\n inc i1\nend\n",
        kEmptyInit + "function update\n mov i3, 4\nloop:\n mov i2, 1\n sub i3, i2\n"
                     " jnz i3, @loop\n inc i9\nend\n",
        kEmptyInit + "function update\n mov i5, @there\n jmp i5\n inc i1\nthere:\n inc i2\n"
                     " mov i4, 3\nagain:\n dec i4\n push 0\n push 5\n callhost randi\n"
                     " jnz i4, @again\nend\n",
    };
    for (const std::string& source : programs) {
        const std::vector<uint8_t> bytes = AssembleOk(source);
        BulletWorld w;
        ScriptMachine full(w);
        ASSERT_FALSE(LoadInto(full, bytes));
        ASSERT_FALSE(full.RunScriptFunction("update"));
        // Measured instead of written down, so a program can be changed without adjusting the
        // loop's bounds.
        const int32_t length = full.instructionCount;
        // The range takes in both sides of the edge: a limit of length - 1 must fault, while
        // length and length + 1 must not.
        for (int32_t limit = 0; limit <= length + 1; limit++) {
            SCOPED_TRACE("limit " + std::to_string(limit) + "\n" + source);
            BulletWorld fastWorld, plainWorld;
            ScriptMachine fast(fastWorld), plain(plainWorld);
            plain.dispatch = ScriptDispatch::Plain;
            ASSERT_FALSE(LoadInto(fast, bytes));
            ASSERT_FALSE(LoadInto(plain, bytes));
            fast.random.Seed(5);
            plain.random.Seed(5);
            // Set only after loading, because init runs under the limit too: with a limit of 0 its
            // header alone would already be a fault in the load.
            fast.instructionLimit = plain.instructionLimit = limit;
            const std::optional<ScriptFault> a = fast.RunScriptFunction("update");
            const std::optional<ScriptFault> b = plain.RunScriptFunction("update");
            ASSERT_EQ(a.has_value(), limit < length);
            ASSERT_EQ(b.has_value(), limit < length);
            // The two assertions above make a and b agree on having a fault, so *b is valid here.
            if (a) {
                EXPECT_EQ(FormatScriptFault(*a), FormatScriptFault(*b));
                EXPECT_EQ(a->message, "the run would exceed " + std::to_string(limit) +
                                          " instructions (a loop that never ends?)");
            } else {
                EXPECT_EQ(fast.instructionCount, length);
                EXPECT_EQ(plain.instructionCount, length);
            }
            // The programs write only registers below i10 themselves. The result of randi goes
            // elsewhere, and its draws are compared through the generator's state.
            for (int r = 0; r < 10; r++)
                EXPECT_EQ(fast.tables.intRegisters[r].Bits(), plain.tables.intRegisters[r].Bits())
                    << "i" << r;
            EXPECT_EQ(fast.random.state, plain.random.state);
            // After a fault the trap is gone: a run under a generous limit
            // goes to its end.
            fast.instructionLimit = plain.instructionLimit = kInstructionLimit;
            EXPECT_FALSE(fast.RunScriptFunction("update"));
            EXPECT_FALSE(plain.RunScriptFunction("update"));
            EXPECT_EQ(fast.instructionCount, plain.instructionCount);
        }
    }
}

TEST(ScriptMachineTest, AnInitOverTheLimitIsTheLoadsFault) {
    BulletWorld world;
    ScriptMachine m(world);
    // The limit must be in place before the load, since the load is what runs init. The header and
    // the first inc use up the 2 instructions, so the fault names the second inc in slot 3, which
    // has not run.
    m.instructionLimit = 2;
    const std::optional<ScriptFault> fault =
        LoadInto(m, AssembleOk("function init\n inc i1\n inc i1\nend\n"));
    ASSERT_TRUE(fault);
    EXPECT_EQ(FormatScriptFault(*fault),
              "script error: slot 3 (OpInc in init): the run would exceed 2 instructions (a loop "
              "that never ends?)");
    EXPECT_EQ(m.tables.realRegisters[0].isReal, 1) << "the tables were marked before init ran";
}

// The trace's lines, read back from a temporary file.
std::string Trace(const std::string& source, int64_t limit) {
    BulletWorld world;
    ScriptMachine m(world);
    EXPECT_FALSE(LoadInto(m, AssembleOk(source)));
    m.random.Seed(1);
    FILE* out = tmpfile();
    // Attached after the load, so the lines of init do not appear in the text.
    m.traceOut = out;
    m.traceLimit = limit;
    // The result is dropped on purpose: the traced program ends in a fault, and the trace's last
    // line shows it.
    m.RunScriptFunction("update");
    // The position after the last write is the length of the text, so it must be taken before
    // rewind moves back to the start for reading.
    std::string text(static_cast<size_t>(ftell(out)), '\0');
    rewind(out);
    EXPECT_EQ(fread(text.data(), 1, text.size(), out), text.size());
    fclose(out);
    return text;
}

TEST(ScriptMachineTest, TheTraceShowsEachInstructionWithItsValues) {
    const std::string source = kEmptyInit +
                               "function update\n mov f1, 2.5\n add i1, f1\n push i1\n"
                               " push 7\n callhost randi\n jnz i1, @out\n inc i1\nout:\n"
                               " div i1, 0\nend\n";
    // Adding 2.5 to the integer register i1 leaves 2, the fraction being dropped. The jump goes
    // from slot 9 to 11, so slot 10 has no line. The 2 that randi puts in i100 depends on the seed
    // of 1 set in Trace.
    EXPECT_EQ(Trace(source, 100),
              "update         3  function update        \n"
              "update         4  mov f1, 2.5            A f1: 0.0 -> 2.5  B: 2.5\n"
              "update         5  add i1, f1             A i1: 0 -> 2  B f1: 2.5\n"
              "update         6  push i1                A i1: 2\n"
              "update         7  push 7                 A 7: 7\n"
              "update         8  callhost randi         i100: 0 -> 2  f102: 0.0 -> 0.0\n"
              "update         9  jnz i1, 11             A i1: 2  B: 11  -> 11\n"
              "update        11  div i1, 0              A i1: 2  B: 0  error: integer division by "
              "zero\n");
    // The header counts as a traced line, so a limit of 2 shows just one instruction of the body,
    // followed by the notice, which is not counted.
    EXPECT_EQ(Trace(source, 2),
              "update         3  function update        \n"
              "update         4  mov f1, 2.5            A f1: 0.0 -> 2.5  B: 2.5\n"
              "trace: stopped after 2 lines (--trace-limit)\n");
}

}  // namespace
