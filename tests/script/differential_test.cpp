// differential_test.cpp: the interpreter's fast path (decoded at load time,
// fused compare-and-branch, counted straight runs) against the plain step,
// ExecuteInstruction, one instruction at a time, in two machines. Random programs that cannot
// fault -- arithmetic of every kind pairing, bit operations, tests against
// zero, indirect memory, host calls, forward branches and counted loops --
// must leave the tables, the queue, the generator, the pool and the
// instruction count exactly alike.
#include <cstring>
#include <random>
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
        const Bullet& b = m.world.bulletPool[i];
        uint64_t w[5];
        memcpy(w, &b, sizeof w);
        s.words.insert(s.words.end(), w, w + 5);
        s.words.push_back(static_cast<uint32_t>(b.spriteIndex));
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
// counters; nothing else writes them. Division and remainder only by
// non-zero integer immediates or reals that cannot truncate to 0 for an
// integer destination.
class ProgramWriter {
public:
    explicit ProgramWriter(uint32_t seed) : rng_(seed) {}

    std::string Write() {
        out_ = "function init\nend\nfunction main\n    mov i20, " + std::to_string(Pick(0, 63)) + "\n";
        for (int block = 0; block < 6; block++) {
            switch (Pick(0, 3)) {
            case 0: Straight(Pick(3, 12)); break;
            case 1: Loop(); break;
            case 2: ForwardBranch(); break;
            case 3: HostCall(); break;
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
        case 2: return "im[i20]";
        default: return "i" + std::to_string(Pick(90, 100));
        }
    }
    std::string RealTarget() {
        switch (Pick(0, 3)) {
        case 0: return "f" + std::to_string(Pick(0, 9));
        case 1: return "fm" + std::to_string(Pick(0, 63));
        case 2: return "fm[i20]";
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

    std::mt19937 rng_;
    std::string out_;
    int label_ = 0;
};

class Differential : public ScriptTest {};

// Loads `bytes` into a machine as the test bed does, then seeds it alike.
void LoadInto(ScriptMachine& m, const std::vector<uint8_t>& bytes, uint32_t seed) {
    FILE* in = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(m.LoadScript(in));
    fclose(in);
    m.random.Seed(seed);
}

// Two machines side by side, each on its own world: the threaded path and
// the plain step, on the same program, for two runs of main (the second
// starts from what the first left).
TEST_F(Differential, FastPathMatchesThePlainStep) {
    for (uint32_t seed = 1; seed <= 300; seed++) {
        const std::string source = ProgramWriter(seed).Write();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
        const AsmResult assembled = Assemble(source);
        ASSERT_TRUE(assembled.ok) << Messages(assembled);

        BulletWorld fastWorld, plainWorld;
        ScriptMachine fast(fastWorld), plain(plainWorld);
        fast.loadTrace = plain.loadTrace = false;
        plain.engine = ScriptEngine::Plain;
        LoadInto(fast, assembled.bytes, seed);
        LoadInto(plain, assembled.bytes, seed);
        ASSERT_EQ(fast.program.functionCount, 2);
        for (int run = 0; run < 2; run++) {
            EXPECT_FALSE(fast.RunScriptFunction("main"));
            EXPECT_FALSE(plain.RunScriptFunction("main"));
            const Snapshot a = Take(fast), b = Take(plain);
            ASSERT_EQ(a.words.size(), b.words.size());
            for (size_t i = 0; i < a.words.size(); i++)
                ASSERT_EQ(a.words[i], b.words[i]) << "run " << run << ", word " << i << " of "
                                                  << Describe(i);
        }
    }
}

}  // namespace
