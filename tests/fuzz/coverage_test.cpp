// coverage_test.cpp: what the fuzz targets start from reaches every
// extension. The dictionaries hold every host function of the machine's
// table (script/host_functions.h) and every word of the language
// (keywords, built-ins, fields, looks, the extensions' statements); the
// seed corpora call every host function (in compiled scripts, assembly and
// the compiler's output) and use every extension of the language; and
// every ordered pair of the world target's operations, finite values and
// not, on a pool large enough to be split, goes through that target's
// body.
//
// Depends on the host function table, the compiler's tables and front end,
// the loader, the world fuzz target's body and GoogleTest; reads the seeds
// and dictionaries from the source tree (FUZZ_DATA_DIR).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/analyzer.h"
#include "lang/parser.h"
#include "lang/scanner.h"
#include "script/host_functions.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "world/bullet_world.h"

std::string FuzzTarget_world(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

const fs::path kData = FUZZ_DATA_DIR;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> Seeds(const std::string& target) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kData / "corpus" / target))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A libFuzzer dictionary's words, their escapes (\\, \", \xNN) undone.
std::set<std::string> Dictionary(const std::string& target) {
    std::set<std::string> words;
    std::istringstream lines(ReadFile(kData / (target + ".dict")));
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos) continue;
        const size_t close = line.rfind('"');
        std::string word;
        for (size_t i = open + 1; i < close; i++) {
            if (line[i] != '\\' || i + 1 >= close) {
                word += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                word += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                word += line[++i];
            }
        }
        words.insert(word);
    }
    return words;
}

// The bytes of a call of `name` in a compiled script: OpCallHost, the
// name's length, the name.
std::string CallBytes(const char* name) {
    return std::string(1, static_cast<char>(OpCallHost)) +
           static_cast<char>(std::string(name).size()) + name;
}

// The host functions a compiled script calls.
std::set<std::string> HostCalls(const std::string& bytes) {
    ScriptProgram program;
    ReadScript(
        program,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        false);
    std::set<std::string> called;
    for (int32_t slot = 1; slot <= program.instructionTop; slot++) {
        const ScriptInstruction& in = program.instructionTable[slot];
        if (in.opcode == OpCallHost && in.operandA.text) called.insert(in.operandA.text);
    }
    return called;
}

TEST(FuzzCoverage, TheScriptDictionariesCallEveryHostFunction) {
    const std::set<std::string> interpreter = Dictionary("interpreter");
    const std::set<std::string> disassembler = Dictionary("disassembler");
    const std::set<std::string> assembler = Dictionary("assembler");
    for (const HostFunctionInfo& f : kHostFunctions) {
        EXPECT_TRUE(interpreter.count(CallBytes(f.name)))
            << "interpreter.dict has no call of " << f.name;
        EXPECT_TRUE(disassembler.count(CallBytes(f.name)))
            << "disassembler.dict has no call of " << f.name;
        EXPECT_TRUE(assembler.count(std::string("callhost ") + f.name + "\n"))
            << "assembler.dict has no \"callhost " << f.name << "\"";
    }
}

TEST(FuzzCoverage, TheCompilerDictionaryHasEveryWordOfTheLanguage) {
    const std::set<std::string> words = Dictionary("compiler");
    for (const lang::Keyword& k : lang::kKeywords)
        EXPECT_TRUE(words.count(std::string(k.text) + " ")) << "compiler.dict lacks " << k.text;
    for (const std::string& b : lang::BuiltinNames())
        EXPECT_TRUE(words.count(b + "(")) << "compiler.dict lacks the built-in " << b;
    for (const std::string& f : lang::FieldNames())
        EXPECT_TRUE(words.count("." + f)) << "compiler.dict lacks the field " << f;
    for (const lang::SpriteName& s : lang::kSpriteNames)
        EXPECT_TRUE(words.count(s.name)) << "compiler.dict lacks the look " << s.name;
    for (const char* w : {" on ", " in bullets ", "= spawn ", "MAX_TASKS"})
        EXPECT_TRUE(words.count(w)) << "compiler.dict lacks \"" << w << "\"";
}

TEST(FuzzCoverage, TheScriptSeedsCallEveryHostFunction) {
    for (const char* target : {"interpreter", "disassembler"}) {
        std::set<std::string> called;
        for (const fs::path& seed : Seeds(target))
            for (const std::string& name : HostCalls(ReadFile(seed))) called.insert(name);
        for (const HostFunctionInfo& f : kHostFunctions)
            EXPECT_TRUE(called.count(f.name)) << "no " << target << " seed calls " << f.name;
    }
    std::set<std::string> assembled;
    const std::regex call(R"(^\s*callhost\s+(\w+)\s*(;.*)?$)");
    for (const fs::path& seed : Seeds("assembler")) {
        std::istringstream lines(ReadFile(seed));
        std::smatch m;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, m, call)) assembled.insert(m[1]);
    }
    for (const HostFunctionInfo& f : kHostFunctions)
        EXPECT_TRUE(assembled.count(f.name)) << "no assembler seed calls " << f.name;
}

TEST(FuzzCoverage, TheCompilerSeedsUseEveryExtension) {
    std::set<std::string> used;
    for (const fs::path& seed : Seeds("compiler")) {
        const std::string source = ReadFile(seed);
        lang::Program program;
        std::vector<CompileMessage> messages;
        lang::ParseProgram(source, seed.filename().string(), program, messages);
        lang::AnalyzeProgram(program, seed.filename().string(), messages);
        for (const lang::ExtensionUse& u : program.extensions) used.insert(u.what);
    }
    std::vector<std::string> wanted = {"`spawn ... on`", "`await ... on`", "`for ... in bullets`",
                                       "a task's handle (`= spawn`)"};
    for (const std::string& b : lang::BuiltinNames())
        if (lang::IsExtension(lang::FindBuiltin(b))) wanted.push_back("`" + b + "`");
    for (const std::string& f : lang::FieldNames())
        wanted.push_back("the bullet field `" + f + "`");
    for (const std::string& w : wanted) EXPECT_TRUE(used.count(w)) << "no compiler seed uses " << w;
}

// The world target's operations, encoded as its body reads them (see
// fuzz/world_fuzz.cpp): an operation byte, then its values. A value byte
// below 0x80 picks from the body's table (2: 1.0, 9: 400, 10: 300, 17:
// NaN, 18: +inf ...); 0xa0 + k is 37.5 k (0xa8: 300).
struct Encoded {
    const char* name;
    std::vector<uint8_t> finite, nonFinite;
};

// A slot among those made: 1 + (0x8000 + k) % top.
std::vector<uint8_t> Slot(uint8_t k) { return {0x80, k}; }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<Encoded>& WorldOperations() {
    static const std::vector<Encoded> ops = {
        {"make", {0, 0xa8, 0xa6, 4, 2}, {0, 17, 0xa6, 18, 17}},
        {"make a record", {1, 0xa8, 0xa6, 3, 0, 2, 0x0f}, {1, 18, 17, 17, 0, 18, 0x07}},
        {"burst", {2, 0x03, 0xe8, 0xa8, 0xa8, 4}, {2, 0x03, 0xe8, 0xa8, 0xa8, 17}},
        {"set a field", Join({{3}, Slot(5), {2, 4, 0, 0, 3}}),
         Join({{3}, Slot(5), {3, 17, 18, 0, 3}})},
        {"set many", Join({{4}, Slot(1), {7, 4, 1}}), Join({{4}, Slot(1), {7, 18, 0}})},
        {"motion", Join({{5}, Slot(9), {0, 3, 0x1f, 4, 5, 2, 13, 7, 2, 3, 4, 4, 8, 9}}),
         Join({{5}, Slot(9), {0, 2, 0x17, 17, 5, 18, 7, 17, 18, 2, 3, 8, 4}})},
        {"vanish", Join({{6}, Slot(3)}), Join({{6}, {0, 0}})},
        {"vanish by handle", {7, 0, 1}, {7, 0, 3}},
        {"clear", {8, 9, 10, 0, 0xa4}, {8, 17, 10, 0, 18}},
        {"bind a task", Join({{9, 3, 0x80}, Slot(2)}), {9, 2, 0xc0, 0xff, 0xff, 0xff, 0xff}},
        {"player", {10, 0xa8, 0xa6}, {10, 17, 19}},
        {"frames", {11, 2}, {11, 7}},
    };
    return ops;
}

// Every ordered pair of operations, each with finite values and with NaN
// and infinite ones, after a start that binds tasks and fills the pool past
// the size at which the pass is cut in two, with frames after each: the
// single-threaded world and the split one agree throughout.
TEST(FuzzCoverage, EveryPairOfWorldOperationsAgreesOnOneThreadAndOnAPool) {
    const std::vector<uint8_t> start = {
        0, 0xa8, 0xa6, 4,    2,        // make
        0, 9,    0xab, 13,   0,        // one standing 12.5 from the player: a semi-collision
        9, 0,    0x00, 0,    0,        // bind a task to the first's handle
        9, 2,    0x00, 0,    1,        // and one that vanishes its bullet
        2, 0x23, 0x27, 0xa8, 0xa8, 4,  // a burst of 9000 (the most)
        2, 0x23, 0x27, 0xa4, 0xac, 2,  // and another
    };
    // The start's pool is cut into more than one chunk on three threads.
    ASSERT_GT(BulletWorld::SplitPass(2 + 9000 + 9000, 3).tasks, 1);
    const std::vector<Encoded>& ops = WorldOperations();
    EXPECT_EQ(ops.size(), 12u) << "an operation of the body without a case here";
    int runs = 0;
    for (const Encoded& a : ops)
        for (const Encoded& b : ops)
            for (const bool finite : {true, false}) {
                const std::vector<uint8_t> input = Join({start,
                                                         finite ? a.finite : a.nonFinite,
                                                         {11, 1},
                                                         finite ? b.finite : b.nonFinite,
                                                         {11, 2}});
                const std::string why = FuzzTarget_world(input.data(), input.size());
                EXPECT_EQ(why, "")
                    << a.name << " then " << b.name << (finite ? "" : ", not finite");
                runs++;
            }
    EXPECT_EQ(runs, 12 * 12 * 2);
}

}  // namespace
