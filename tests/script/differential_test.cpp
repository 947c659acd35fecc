// differential_test.cpp: the interpreter's fast path (decoded at load time,
// fused compare-and-branch, counted straight runs) against the plain step,
// ExecuteInstruction, one instruction at a time, in two machines. Random programs that cannot
// fault -- arithmetic of every kind pairing, bit operations, tests against
// zero, indirect memory, host calls, forward branches and counted loops,
// jumps through registers, reals, memory cells and indirect cells (into the
// program and into the empty rest of the table) -- must leave the tables,
// the queue, the generator, the pool and the instruction count exactly
// alike. A second set lets the programs fault (indexes outside the memory,
// jump targets outside the table, instruction limits) and compares the
// faults as well. And the profile's counts of such runs must be those a
// second count, of the trace's lines, finds. A third set uses the extension
// host functions (handles, bullet reads and writes, motion, retiring, memory
// reserved beyond 9999), with the world's frame run between the runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "script/host_functions.h"
#include "tests/script/script_fixture.h"

namespace {

// Everything a run can change, as bytes.
struct Snapshot {
    std::vector<uint64_t> words;
    bool operator==(const Snapshot&) const = default;
};

void Add(Snapshot& s, const ScriptValue* values, int count) {
    for (int i = 0; i < count; i++) {
        s.words.push_back(values[i].Bits());
        s.words.push_back(static_cast<uint64_t>(values[i].isReal));
    }
}

Snapshot Take(const ScriptMachine& m) {
    Snapshot s;
    const ScriptTables& t = m.tables;
    Add(s, t.intRegisters, kIntRegisterCount);
    Add(s, t.realRegisters, kRealRegisterCount);
    Add(s, t.intMemory, 64);
    Add(s, t.realMemory, 64);
    Add(s, t.argumentQueue.items, kArgumentQueueSize);
    s.words.push_back(static_cast<uint32_t>(t.argumentQueue.head));
    s.words.push_back(static_cast<uint32_t>(t.argumentQueue.tail));
    s.words.push_back(m.random.state);
    s.words.push_back(static_cast<uint32_t>(m.instructionCount));
    s.words.push_back(static_cast<uint32_t>(m.world.bulletPoolTop));
    for (int i = 1; i <= m.world.bulletPoolTop; i++) {
        const Bullet& b = m.world.bullet(i);
        uint64_t w[5];
        memcpy(w, &b, sizeof w);
        s.words.insert(s.words.end(), w, w + 5);
        s.words.push_back(static_cast<uint32_t>(b.spriteIndex));
        s.words.push_back(static_cast<uint32_t>(b.active));
        s.words.push_back(static_cast<uint32_t>(m.world.Generation(i)));
        if (const std::optional<BulletMotion> motion = m.world.FindMotion(i)) {
            uint64_t mw[sizeof(BulletMotion) / 8];
            memcpy(mw, &*motion, sizeof mw);
            s.words.insert(s.words.end(), mw, mw + sizeof mw / 8);
        }
    }
    // The memory beyond 9999, when there is any.
    for (const bool real : {false, true}) {
        s.words.push_back(static_cast<uint32_t>(t.MemorySize(real)));
        if (t.MemorySize(real) > kMemoryCells)
            Add(s, (real ? t.realExtension : t.intExtension).cells.get(), 64);
    }
    return s;
}

// Which table entry word i of a snapshot belongs to.
std::string Describe(size_t i) {
    const struct {
        const char* name;
        size_t words;
    } parts[] = {{"intRegisters", 2 * kIntRegisterCount}, {"realRegisters", 2 * kRealRegisterCount},
                 {"intMemory", 128}, {"realMemory", 128}, {"argument items", 2 * kArgumentQueueSize},
                 {"queue head, tail, generator, instruction count, pool top", 5}};
    for (const auto& part : parts) {
        if (i < part.words) return std::string(part.name) + " [word " + std::to_string(i) + "]";
        i -= part.words;
    }
    return "bullets";
}

// A random program in assembly. i20 holds an indirect index and i30/i31 loop
// counters; nothing else writes them. i21, i32, i33, i40..i49, f40..f49
// and im80..im110 belong to the computed jumps. Division and remainder only by
// non-zero integer immediates or reals that cannot truncate to 0 for an
// integer destination.
class ProgramWriter {
public:
    // faulty: indexes and jump targets that may lie outside their ranges;
    // extensions: calls of the extension host functions too, and memory
    // reserved beyond 9999 in most programs (i20 then often indexes there).
    explicit ProgramWriter(uint32_t seed, bool faulty = false, bool extensions = false)
        : rng_(seed), faulty_(faulty), extensions_(extensions) {}

    std::string Write() {
        out_ = "function init\n";
        reserved_ = extensions_ && Pick(0, 3) != 0;
        if (reserved_) {
            Line("push 20000");
            Line("push 12000");
            Line("callhost ReserveMemory");
        }
        out_ += "end\nfunction main\n    mov i20, " +
                std::to_string(Pick(0, 63) + (reserved_ && Pick(0, 1) ? 10000 : 0)) + "\n";
        if (faulty_) {
            const int beyond = reserved_ ? (Pick(0, 1) ? 12000 : 20000) : 10000;
            Line("mov i22, " + std::to_string(Pick(0, 1) ? 9999 : Pick(0, 1) ? beyond : -1));
        }
        if (extensions_) {
            // Two live handles to begin with.
            for (const char* holder : {"i23", "i24"}) {
                Line("clearargs");
                Line("push 0.5");
                Line("push 1.0");
                Line("push " + std::to_string(Pick(200, 400)) + ".0");
                Line("push " + std::to_string(Pick(300, 500)) + ".0");
                Line("push 2");
                Line("callhost FireBullet");
                Line(std::string("mov ") + holder + ", i100");
            }
        }
        for (int block = 0; block < 6; block++) {
            if (extensions_ && Pick(0, 1) == 0) {
                Extension();
                continue;
            }
            switch (Pick(0, 5)) {
            case 0: Straight(Pick(3, 12)); break;
            case 1: Loop(); break;
            case 2: ForwardBranch(); break;
            case 3: HostCall(); break;
            case 4: ComputedJump(); break;
            case 5: RegisterLoop(); break;
            }
        }
        out_ += "end\n";
        return out_;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string IntTarget() {
        switch (Pick(0, 3)) {
        case 0: return "i" + std::to_string(Pick(0, 9));
        case 1: return "im" + std::to_string(Pick(0, 63));
        case 2: return faulty_ && Pick(0, 7) == 0 ? "im[i22]" : "im[i20]";
        default: return "i" + std::to_string(Pick(90, 100));
        }
    }
    std::string RealTarget() {
        switch (Pick(0, 3)) {
        case 0: return "f" + std::to_string(Pick(0, 9));
        case 1: return "fm" + std::to_string(Pick(0, 63));
        case 2: return faulty_ && Pick(0, 7) == 0 ? "fm[i22]" : "fm[i20]";
        default: return "f" + std::to_string(Pick(99, 102));
        }
    }
    std::string IntSource() {
        switch (Pick(0, 3)) {
        case 0: return std::to_string(Pick(-100000, 100000));
        case 1: return std::to_string(Pick(0, 1) ? 2147483647 : -2147483647 - 1 + Pick(0, 3));
        default: return IntTarget();
        }
    }
    std::string RealSource() {
        switch (Pick(0, 3)) {
        case 0: return std::to_string(Pick(-30000, 30000) / 7.0);
        case 1: return Pick(0, 1) ? "0.0000005" : "-3.9e10";
        default: return RealTarget();
        }
    }
    std::string AnySource() { return Pick(0, 1) ? IntSource() : RealSource(); }

    void Line(const std::string& text) { out_ += "    " + text + "\n"; }

    void Straight(int count) {
        static const char* const arith[] = {"mov", "add", "sub", "mul"};
        static const char* const bits[] = {"and", "or", "xor"};
        static const char* const tests[] = {"ltz", "lez", "gtz", "gez", "eqz", "nez"};
        for (int n = 0; n < count; n++) {
            std::string target = Pick(0, 1) ? IntTarget() : RealTarget();
            switch (Pick(0, 6)) {
            case 0: case 1: case 2:
                Line(std::string(arith[Pick(0, 3)]) + " " + target + ", " + AnySource());
                break;
            case 3:
                Line(std::string(bits[Pick(0, 2)]) + " " + IntTarget() + ", " + IntSource());
                break;
            case 4:
                Line(std::string(Pick(0, 1) ? "inc " : Pick(0, 1) ? "dec " : "not ") + IntTarget());
                break;
            case 5:
                Line(std::string(tests[Pick(0, 5)]) + " " + target);
                break;
            case 6:
                if (Pick(0, 1))
                    Line(std::string(Pick(0, 1) ? "div " : "mod ") + IntTarget() + ", " +
                         std::to_string(Pick(1, 9) * (Pick(0, 1) ? 1 : -1)));
                else
                    Line("div " + RealTarget() + ", " + std::to_string(Pick(1, 900) / 7.0));
                break;
            }
        }
    }

    // A counted loop: the sub/jnz pair the fast path fuses.
    void Loop() {
        std::string counter = Pick(0, 1) ? "i30" : "i31";
        std::string top = "loop" + std::to_string(label_++);
        Line("mov " + counter + ", " + std::to_string(Pick(1, 6)));
        out_ += top + ":\n";
        Straight(Pick(1, 5));
        Line("sub " + counter + ", 1");
        Line("jnz " + counter + ", @" + top);
    }

    // A subtraction and a branch over a few instructions on its result,
    // fused or not, taken or not.
    void ForwardBranch() {
        std::string skip = "skip" + std::to_string(label_++);
        std::string value = Pick(0, 1) ? "i" + std::to_string(Pick(0, 9)) : "f" + std::to_string(Pick(0, 9));
        Line("sub " + value + ", " + AnySource());
        if (Pick(0, 3) == 0) Straight(1);  // not directly after: no fusion
        Line(std::string(Pick(0, 1) ? "jz " : "jnz ") + value + ", @" + skip);
        Straight(Pick(1, 4));
        if (Pick(0, 1)) Line("jmp @" + skip);
        Straight(Pick(0, 2));
        out_ += skip + ":\n";
    }

    // A forward jump through a value that holds the target: an integer
    // register, a real register (its low 4 payload bytes), a cell, or a cell
    // by index register; sometimes conditional, sometimes into the empty
    // slots after the program.
    void ComputedJump() {
        const std::string skip = "skip" + std::to_string(label_++);
        std::string target = "@" + skip;
        if (Pick(0, 5) == 0) target = std::to_string(Pick(0, 1) ? 65536 : Pick(40000, 65530));
        if (faulty_ && Pick(0, 3) == 0) target = std::to_string(Pick(0, 1) ? 65537 : -1);
        std::string holder;
        switch (Pick(0, 3)) {
        case 0: holder = "i4" + std::to_string(Pick(0, 9)); Line("mov " + holder + ", " + target); break;
        case 1:
            // A real's low 4 payload bytes: 0 (slot 0, the run goes on from
            // the table's start) for a whole number, anything for the rest.
            holder = "f4" + std::to_string(Pick(0, 9));
            Line("mov " + holder + ", " + (faulty_ && Pick(0, 1) ? "1.1" : std::to_string(Pick(0, 9)) + ".0"));
            break;
        case 2: holder = "im" + std::to_string(Pick(80, 90)); Line("mov " + holder + ", " + target); break;
        default:
            Line("mov i21, " + std::to_string(faulty_ && Pick(0, 3) == 0 ? 10000 : Pick(100, 110)));
            Line("mov im[i21], " + target);
            holder = "im[i21]";
            break;
        }
        switch (Pick(0, 2)) {
        case 0: Line("jmp " + holder); break;
        case 1: Line("jz " + std::string(Pick(0, 1) ? "i7" : "f7") + ", " + holder); break;
        default: Line("jnz " + std::string(Pick(0, 1) ? "i8" : "fm9") + ", " + holder); break;
        }
        Straight(Pick(1, 3));
        out_ += skip + ":\n";
    }

    // A counted loop whose back jump goes through a register.
    void RegisterLoop() {
        const std::string top = "rloop" + std::to_string(label_++);
        Line("mov i32, " + std::to_string(Pick(1, 5)));
        Line("mov i33, @" + top);
        out_ += top + ":\n";
        Straight(Pick(1, 4));
        Line("dec i32");
        Line("jnz i32, i33");
    }

    void HostCall() {
        Line("clearargs");
        switch (Pick(0, 2)) {
        case 0:
            Line("push " + IntSource());
            Line("push " + IntSource());
            Line("callhost randi");
            break;
        case 1:
            Line("push " + RealSource());
            Line("push " + RealSource());
            Line("callhost randr");
            break;
        case 2:
            for (int i = 0; i < 4; i++) Line("push " + std::to_string(Pick(0, 6000) / 10.0));
            Line("callhost CreateBullet");
            break;
        }
    }

    // i23 and i24 hold handles (FireBullet's, BulletHandle's); nothing else
    // writes them.
    std::string Handle() {
        if (faulty_ && Pick(0, 7) == 0)
            return std::to_string(Pick(0, 1) ? 0 : Pick(1, 9) << 20 | 1);
        return Pick(0, 1) ? "i23" : "i24";
    }
    void Extension() {
        Line("clearargs");
        const std::string h = Handle();
        switch (Pick(0, 9)) {
        case 0:
        case 1:
            Line("push " + RealSource());
            Line("push " + std::to_string(Pick(0, 4000) / 1000.0));
            Line("push " + std::to_string(Pick(0, 6000) / 10.0));
            Line("push " + std::to_string(Pick(0, 8000) / 10.0));
            Line("push " + std::to_string(Pick(0, 13)));
            Line("callhost FireBullet");
            Line(std::string("mov ") + (Pick(0, 1) ? "i23" : "i24") + ", i100");
            break;
        case 2:
            Line("push " + std::to_string(Pick(-1, 12)));
            Line("callhost BulletHandle");
            Line(std::string("mov ") + (Pick(0, 1) ? "i23" : "i24") + ", i100");
            break;
        case 3:
            Line(Pick(0, 1) ? "callhost PlayerX" : "callhost PlayerY");
            Line("add " + RealTarget() + ", f102");
            break;
        case 4:
            Line("push " + h);
            Line("callhost BulletAlive");
            Line("add " + IntTarget() + ", i100");
            break;
        case 5: {
            // A read only while the handle lives, unless faults are wanted.
            const std::string skip = "alive" + std::to_string(label_++);
            const bool guarded = !faulty_ || Pick(0, 1);
            if (guarded) {
                Line("push " + h);
                Line("callhost BulletAlive");
                Line("jz i100, @" + skip);
            }
            Line("push " + std::to_string(faulty_ && Pick(0, 5) == 0 ? 16 : Pick(1, 15)));
            Line("push " + h);
            Line("callhost GetBulletf");
            Line("add " + RealTarget() + ", f102");
            out_ += skip + ":\n";
            break;
        }
        case 6:
        case 7: {
            const int property = Pick(0, 9) == 0 ? Pick(0, 1) * 16 : Pick(1, 15);
            std::string value = RealSource();
            if (property == 7 || property == 9 || property == 14)
                value = std::to_string(Pick(-2, 40)) + ".0";
            else if (property == 5 || property == 8 || property >= 10)
                value = std::to_string(Pick(-100, 100) / 997.0);
            Line("push " + value);
            Line("push " + std::to_string(property));
            Line("push " + h);
            Line("callhost SetBulletf");
            break;
        }
        case 8:
            if (faulty_ && Pick(0, 3) == 0) {
                Line("push 30000");
                Line("push 30000");
                Line("callhost ReserveMemory");  // refused once handles were used
                break;
            }
            Line("push " + h);
            Line("callhost VanishBullet");
            break;
        case 9: {
            // A turn, guarded as a read is (a stale handle stops it); the
            // same angle twice running takes TurnBullet's kept cos and sin.
            const std::string skip = "turn" + std::to_string(label_++);
            if (!faulty_ || Pick(0, 1)) {
                Line("push " + h);
                Line("callhost BulletAlive");
                Line("jz i100, @" + skip);
                Line("clearargs");
            }
            Line("push " + (Pick(0, 2) ? std::to_string(Pick(-3, 3) / 7.0) : RealSource()));
            Line("push " + h);
            Line("callhost TurnBullet");
            out_ += skip + ":\n";
            break;
        }
        }
    }

    std::mt19937 rng_;
    bool faulty_ = false;
    bool extensions_ = false;
    bool reserved_ = false;
    std::string out_;
    int label_ = 0;
};

class Differential : public ScriptTest {};

void ExpectSameState(const ScriptMachine& fast, const ScriptMachine& plain, int run) {
    const Snapshot a = Take(fast), b = Take(plain);
    ASSERT_EQ(a.words.size(), b.words.size());
    for (size_t i = 0; i < a.words.size(); i++)
        ASSERT_EQ(a.words[i], b.words[i]) << "run " << run << ", word " << i << " of " << Describe(i);
}

// Loads `bytes` into a machine as the test bed does, then seeds it alike.
void LoadInto(ScriptMachine& m, const std::vector<uint8_t>& bytes, uint32_t seed) {
    EXPECT_FALSE(m.LoadScript(bytes));
    m.random.Seed(seed);
}

// The two machines compared, each on its own world, loaded alike: the
// threaded path and the plain step.
struct MachinePair {
    BulletWorld fastWorld, plainWorld;
    ScriptMachine fast{fastWorld}, plain{plainWorld};
    MachinePair(const std::vector<uint8_t>& bytes, uint32_t seed) {
        fast.loadTrace = plain.loadTrace = false;
        plain.dispatch = ScriptDispatch::Plain;
        LoadInto(fast, bytes, seed);
        LoadInto(plain, bytes, seed);
    }
};

// Two machines side by side, each on its own world: the threaded path and
// the plain step, on the same program, for two runs of main (the second
// starts from what the first left).
TEST_F(Differential, FastPathMatchesThePlainStep) {
    for (uint32_t seed = 1; seed <= 300; seed++) {
        const std::string source = ProgramWriter(seed).Write();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
        const AsmResult assembled = Assemble(source);
        ASSERT_TRUE(assembled.ok) << Messages(assembled);

        MachinePair pair(assembled.bytes, seed);
        ScriptMachine &fast = pair.fast, &plain = pair.plain;
        ASSERT_EQ(fast.program.functionCount, 2);
        for (int run = 0; run < 2; run++) {
            EXPECT_FALSE(fast.RunScriptFunction("main"));
            EXPECT_FALSE(plain.RunScriptFunction("main"));
            ExpectSameState(fast, plain, run);
            if (HasFatalFailure()) return;
        }
    }
}

// Programs that may fault, each run under a limit drawn for it: the same
// fault (function, slot, opcode, message) or none, and the same state.
TEST_F(Differential, FaultsAndLimitsMatchThePlainStep) {
    int faults = 0, limits = 0;
    for (uint32_t seed = 1; seed <= 300; seed++) {
        const std::string source = ProgramWriter(seed, true).Write();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
        const AsmResult assembled = Assemble(source);
        ASSERT_TRUE(assembled.ok) << Messages(assembled);

        MachinePair pair(assembled.bytes, seed);
        ScriptMachine &fast = pair.fast, &plain = pair.plain;
        const int32_t limit = seed % 3 == 0 ? static_cast<int32_t>(seed % 97 + 1)
                              : seed % 3 == 1 ? static_cast<int32_t>(20000 + seed % 50000)
                                              : kInstructionLimit;
        fast.instructionLimit = plain.instructionLimit = limit;
        for (int run = 0; run < 2; run++) {
            const std::optional<ScriptFault> a = fast.RunScriptFunction("main");
            const std::optional<ScriptFault> b = plain.RunScriptFunction("main");
            ASSERT_EQ(a.has_value(), b.has_value()) << "run " << run << ": "
                                                    << (a ? a->message : b->message);
            if (a) {
                EXPECT_EQ(a->slot, b->slot);
                EXPECT_EQ(a->opcode, b->opcode);
                EXPECT_EQ(a->message, b->message);
                faults++;
                limits += a->message.find("would exceed") != std::string::npos;
            }
            ExpectSameState(fast, plain, run);
            if (HasFatalFailure()) return;
        }
    }
    // The set reaches every kind of ending.
    EXPECT_GT(faults, 50);
    EXPECT_GT(limits, 20);
    EXPECT_GT(faults - limits, 20);
}

// The extension host functions in random programs, with and without faults
// and memory beyond 9999, the world's frame (motion included) run on both
// worlds between the runs: the same state and the same faults.
TEST_F(Differential, ExtensionsMatchThePlainStep) {
    int faults = 0, handled = 0, stale = 0, beyond = 0;
    for (uint32_t seed = 1; seed <= 400; seed++) {
        const bool faulty = seed % 2 == 0;
        const std::string source = ProgramWriter(seed, faulty, true).Write();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
        const AsmResult assembled = Assemble(source);
        ASSERT_TRUE(assembled.ok) << Messages(assembled);

        MachinePair pair(assembled.bytes, seed);
        ScriptMachine &fast = pair.fast, &plain = pair.plain;
        pair.fastWorld.playerPos = pair.plainWorld.playerPos = Vector2{400, 300};
        for (int run = 0; run < 4; run++) {
            const std::optional<ScriptFault> a = fast.RunScriptFunction("main");
            const std::optional<ScriptFault> b = plain.RunScriptFunction("main");
            ASSERT_EQ(a.has_value(), b.has_value())
                << "run " << run << ": " << (a ? a->message : b->message);
            if (a) {
                EXPECT_EQ(a->slot, b->slot);
                EXPECT_EQ(a->message, b->message);
                faults++;
                stale += a->message.find("stale") != std::string::npos;
            }
            if (run == 0) handled += pair.fastWorld.motionCount() > 0;
            beyond += fast.tables.intRegisters[20].intValue >= kMemoryCells;
            EXPECT_EQ(fast.handlesUsed, plain.handlesUsed);
            ExpectSameState(fast, plain, run);
            if (HasFatalFailure()) return;
            pair.fastWorld.UpdateBullets();
            pair.plainWorld.UpdateBullets();
        }
    }
    EXPECT_GT(faults, 40);
    EXPECT_GT(stale, 10);
    EXPECT_GT(beyond, 100) << "few runs used memory beyond 9999";
    EXPECT_GT(handled, 40) << "few programs gave bullets motion";
    printf(
        "extension programs: %d faults (%d stale handles), %d with motion, %d runs beyond 9999\n",
        faults, stale, handled, beyond);
}

// The profile's counts against a second count of the same runs: the trace's
// lines, one per executed instruction, by slot and by host function named.
// Profiling changes nothing a run leaves.
TEST_F(Differential, ProfileCountsMatchTheTrace) {
    for (uint32_t seed = 1; seed <= 120; seed++) {
        const std::string source = ProgramWriter(seed).Write();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
        const AsmResult assembled = Assemble(source);
        ASSERT_TRUE(assembled.ok) << Messages(assembled);

        BulletWorld fastWorld, profiledWorld;
        ScriptMachine fast(fastWorld), profiled(profiledWorld);
        fast.loadTrace = profiled.loadTrace = false;
        ScriptProfile profile;
        char* traceText = nullptr;
        size_t traceSize = 0;
        FILE* trace = open_memstream(&traceText, &traceSize);
        profiled.profile = &profile;
        profiled.traceOut = trace;
        profiled.traceLimit = INT64_MAX;
        LoadInto(fast, assembled.bytes, seed);
        LoadInto(profiled, assembled.bytes, seed);
        uint64_t counted = static_cast<uint32_t>(profiled.instructionCount);  // init's
        for (int run = 0; run < 2; run++) {
            EXPECT_FALSE(fast.RunScriptFunction("main"));
            EXPECT_FALSE(profiled.RunScriptFunction("main"));
            counted += static_cast<uint32_t>(profiled.instructionCount);
        }
        EXPECT_TRUE(Take(fast) == Take(profiled)) << "profiling changed the run";
        fclose(trace);

        std::vector<uint64_t> slots(kInstructionSlots, 0);
        uint64_t hosts[kHostFunctionCount + 1] = {};
        uint64_t lines = 0;
        std::istringstream in(std::string(traceText, traceSize));
        free(traceText);
        for (std::string line; std::getline(in, line); lines++) {
            char function[32], mnemonic[32], name[64] = "";
            int slot = -1;
            ASSERT_GE(sscanf(line.c_str(), "%31s %d %31s %63s", function, &slot, mnemonic, name), 3)
                << line;
            ASSERT_TRUE(slot >= 0 && slot < kInstructionSlots) << line;
            slots[slot]++;
            if (strcmp(mnemonic, "callhost") == 0) hosts[FindHostFunction(name) + 1]++;
        }
        EXPECT_EQ(lines, counted);
        uint64_t profiledTotal = 0;
        for (int32_t slot = 0; slot < kInstructionSlots; slot++) {
            ASSERT_EQ(profile.slotCounts[slot], slots[slot]) << "slot " << slot;
            profiledTotal += profile.slotCounts[slot];
        }
        EXPECT_EQ(profiledTotal, counted);
        for (int f = 0; f <= kHostFunctionCount; f++)
            EXPECT_EQ(profile.hostCalls[f], hosts[f]) << HostFunctionName(HostFunction(f - 1));
    }
}

}  // namespace

// A task scheduler's round over a list of one task at cell i25 (its record
// at cell 200), as the compiler writes it: the step to the next task (inc,
// load, jz, jmp through the record) runs twice, to the task and then, the
// entry cleared, to the end. i28 is the task's slot unless set before.
#define kRound                                                                    \
    "    mov i26, i25\n    dec i26\n    mov im[i25], 200\n    jnz i28, @stored\n" \
    "    mov i28, @task\nstored:\n    mov im200, i28\nnext:\n    inc i26\n"       \
    "    mov i27, im[i26]\n    jz i27, @done\n    jmp im[i27]\ntask:\n"           \
    "    inc i9\n    mov im[i26], 0\n    dec i26\n    jmp @next\ndone:\n    mov i8, 3"

// The round at each instruction limit from one instruction to past its end:
// the step to the next task, run by one handler, stops where the plain step
// does.
TEST_F(Differential, TheTaskRoundUnderEveryLimitMatchesThePlainStep) {
    const std::string source =
        "function init\nend\nfunction main\n    mov i25, 100\n    mov i28, 0\n" kRound "\nend\n";
    const AsmResult assembled = Assemble(source);
    ASSERT_TRUE(assembled.ok) << Messages(assembled);
    int limits = 0;
    for (int32_t limit = 1; limit <= 30; limit++) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        MachinePair pair(assembled.bytes, 1);
        pair.fast.instructionLimit = pair.plain.instructionLimit = limit;
        const std::optional<ScriptFault> a = pair.fast.RunScriptFunction("main");
        const std::optional<ScriptFault> b = pair.plain.RunScriptFunction("main");
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_EQ(a->slot, b->slot);
            EXPECT_EQ(a->message, b->message);
            limits++;
        }
        ExpectSameState(pair.fast, pair.plain, 0);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(limits, 15);
    EXPECT_LT(limits, 30);
}

// Moves between registers and cells by index, and jumps through such a
// cell, at the edges of each store: the last cells of the first 10 000, the
// first reserved ones, the top of the reserved store and just past it (or
// past 9999 with nothing reserved), a negative index. The threaded code runs
// these moves in handlers of their own; the plain step must agree, fault
// for fault, cell for cell.
TEST_F(Differential, CellsByIndexAtTheStoresEdgesMatchThePlainStep) {
    constexpr int kInts = 20000, kReals = 12000;  // what the reserving programs ask for
    const char* const moves[] = {
        "mov im[i25], 12345\n    mov i5, im[i25]",
        "mov i6, -77\n    mov im[i25], i6\n    mov i5, im[i25]\n    add im[i25], i5",
        "mov fm[i25], 2.5\n    mov f5, fm[i25]",
        "mov f6, -0.125\n    mov fm[i25], f6\n    mov f5, fm[i25]\n    add fm[i25], f5",
        "mov im[i25], @after\n    jmp im[i25]\n    mov i7, 1\nafter:\n    mov i8, 2",
        "mov i5, fm[i25]\n    mov fm[i25], i5\n    push im[i25]\n    push fm[i25]",
        kRound,
        // The same round with a task record that holds a bad slot.
        "mov i28, 70000\n" kRound,
    };
    int runs = 0, faults = 0;
    for (const bool reserved : {false, true}) {
        const int intTop = reserved ? kInts : kMemoryCells,
                  realTop = reserved ? kReals : kMemoryCells;
        const int indexes[] = {0,          9998,   9999,        10000,   10001,
                               intTop - 1, intTop, realTop - 1, realTop, -1};
        for (const char* move : moves) {
            for (const int index : indexes) {
                std::string source = "function init\n";
                if (reserved)
                    source += "    push " + std::to_string(kInts) + "\n    push " +
                              std::to_string(kReals) + "\n    callhost ReserveMemory\n";
                source += "end\nfunction main\n    mov i25, " + std::to_string(index) + "\n    " +
                          move + "\n    inc i25\nend\n";
                SCOPED_TRACE(source);
                const AsmResult assembled = Assemble(source);
                ASSERT_TRUE(assembled.ok) << Messages(assembled);
                MachinePair pair(assembled.bytes, 1);
                ScriptMachine &fast = pair.fast, &plain = pair.plain;
                for (int run = 0; run < 2; run++) {
                    const std::optional<ScriptFault> a = fast.RunScriptFunction("main");
                    const std::optional<ScriptFault> b = plain.RunScriptFunction("main");
                    ASSERT_EQ(a.has_value(), b.has_value()) << (a ? a->message : b->message);
                    if (a) {
                        EXPECT_EQ(a->slot, b->slot);
                        EXPECT_EQ(a->message, b->message);
                        faults++;
                    }
                    ExpectSameState(fast, plain, run);
                    for (const bool real : {false, true})
                        for (const int cell : indexes) {
                            const ScriptValue* x = fast.tables.MemoryCell(real, cell);
                            const ScriptValue* y = plain.tables.MemoryCell(real, cell);
                            ASSERT_EQ(x == nullptr, y == nullptr);
                            if (x) {
                                EXPECT_EQ(x->Bits(), y->Bits()) << "cell " << cell;
                                EXPECT_EQ(x->isReal, y->isReal) << "cell " << cell;
                            }
                        }
                    if (HasFatalFailure()) return;
                    runs++;
                }
            }
        }
    }
    // Each store's top and the negative index fault in both; the rest run.
    EXPECT_GT(faults, 40);
    EXPECT_GT(runs - faults, 100);
}
