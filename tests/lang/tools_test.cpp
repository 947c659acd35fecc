// tools_test.cpp: the source map's text format, and lsbc as a program --
// what it writes, what it refuses, its exit status -- with the map it
// writes naming the source of a fatal error's slot.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "script/source_map.h"
#include "tests/lang/pattern_runner.h"
#include "tools/lsb/assembler.h"

namespace {

namespace fs = std::filesystem;

TEST(SourceMap, SerializesAndParsesBackWithAwkwardFileNames) {
    SourceMap map;
    map.Add(17, SourceLocation{"spiral.pat", 12, 9});
    map.Add(3, SourceLocation{"my patterns/a:b.pat", 1, 1});
    map.Add(65536, SourceLocation{"C:\\x y.pat", 400, 72});
    const std::string text = map.Serialize();
    EXPECT_EQ(text, "lsbmap 1\n3 my patterns/a:b.pat:1:1\n17 spiral.pat:12:9\n65536 C:\\x y.pat:400:72\n");
    const std::optional<SourceMap> back = SourceMap::Parse(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    const SourceLocation* loc = back->Find(3);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->file, "my patterns/a:b.pat");
    EXPECT_EQ(loc->line, 1);
    EXPECT_EQ(back->Find(17)->column, 9);
    EXPECT_EQ(back->Find(65536)->file, "C:\\x y.pat");
    EXPECT_EQ(back->Find(4), nullptr);
}

TEST(SourceMap, RefusesMalformedText) {
    for (const char* bad : {"", "lsbmap 2\n", "lsbmap 1\n17\n", "lsbmap 1\nx a.pat:1:2\n", "lsbmap 1\n5 a.pat:1\n",
                            "lsbmap 1\n5 a.pat:x:2\n", "lsbmap 1\n5 :1:2\n", "lsbmap 1\n-5 a.pat:1:2\n"})
        EXPECT_FALSE(SourceMap::Parse(bad)) << bad;
    EXPECT_TRUE(SourceMap::Parse("lsbmap 1\n"));
    EXPECT_TRUE(SourceMap::Parse("lsbmap 1\r\n7 a.pat:1:2\r\n"));
}

TEST(SourceMap, SavesAndLoads) {
    const fs::path dir = fs::temp_directory_path() / ("lsbmap-" + std::to_string(getpid()));
    fs::create_directories(dir);
    SourceMap map;
    map.Add(2, SourceLocation{"p.pat", 3, 4});
    std::string why;
    ASSERT_TRUE(map.Save((dir / "p.lsb.map").string(), why)) << why;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "nothing but the map is left in the folder";
    const std::optional<SourceMap> loaded = SourceMap::Load((dir / "p.lsb.map").string());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Serialize(), map.Serialize());
    EXPECT_FALSE(SourceMap::Load((dir / "missing.map").string()));
    fs::remove_all(dir);
}

class LsbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lsbc-test-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs a command; its exit status, standard error in err.
    int Run(const std::string& command, std::string& err) {
        const std::string errPath = (dir_ / "stderr.txt").string();
        const int status = std::system((command + " 2>" + errPath + " >/dev/null").c_str());
        err = Read(errPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

TEST_F(LsbcTest, WritesTheScriptItsMapAndAssemblyThatAssemblesToTheSameBytes) {
    const std::string src = Write("spiral.pat", "let d = 0\nupdate {\n    fire(400.0, 300.0, 2.0, real(frame) * 7.0)\n"
                                                "    if frame == 3 {\n        let x = 10 / d\n    }\n}\n");
    std::string err;
    ASSERT_EQ(Run(std::string(LSBC) + " --emit-asm " + (dir_ / "spiral.lsa").string() + " " + src, err), 0) << err;
    EXPECT_EQ(err, (dir_ / "spiral.pat").string() + ":5:13: warning: `x` is given a value that is never used\n"
                   "        let x = 10 / d\n            ^\n");
    ASSERT_TRUE(fs::exists(dir_ / "spiral.lsb"));
    ASSERT_TRUE(fs::exists(dir_ / "spiral.lsb.map"));
    const std::string assembly = Read(dir_ / "spiral.lsa");
    EXPECT_NE(assembly.find("; 3:5"), std::string::npos);  // the source position of an instruction
    const AsmResult a = Assemble(assembly);
    ASSERT_TRUE(a.ok);
    const std::string bytes = Read(dir_ / "spiral.lsb");
    EXPECT_EQ(std::string(a.bytes.begin(), a.bytes.end()), bytes);
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();

    // The integer division by zero in frame 3: the run names the slot, the map written beside it the source.
    const std::optional<SourceMap> map = SourceMap::Load((dir_ / "spiral.lsb.map").string());
    ASSERT_TRUE(map);
    const PatternRun run = RunPattern(std::vector<uint8_t>(bytes.begin(), bytes.end()), 10, 1, {400, 400}, &*map);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.instructionsPerFrame.size(), 3u);
    EXPECT_EQ(run.fatalLocation, (dir_ / "spiral.pat").string() + ":5:20") << run.fatal;
    EXPECT_NE(run.fatal.find("integer division by zero"), std::string::npos) << run.fatal;

    // lsbrun reads the map beside the script and names the source in the line.
    const std::string fatalLine = run.fatal;
    EXPECT_NE(fatalLine.find(") at " + (dir_ / "spiral.pat").string() + ":5:20: integer division"),
              std::string::npos)
        << fatalLine;
    EXPECT_EQ(Run(std::string(LSBRUN) + " --quiet " + (dir_ / "spiral.lsb").string(), err), 3);
    EXPECT_EQ(err, fatalLine + "\n");
    fs::remove(dir_ / "spiral.lsb.map");
    EXPECT_EQ(Run(std::string(LSBRUN) + " --quiet " + (dir_ / "spiral.lsb").string(), err), 3);
    EXPECT_EQ(err.find(" at "), std::string::npos) << "without the map, the plain line: " << err;
}

TEST_F(LsbcTest, AnErrorWritesNothingAndExitsWith1) {
    const std::string src = Write("bad.pat", "update {\n    spwan x()\n    let y = 1.5 % 2\n}\n");
    std::ofstream(dir_ / "bad.lsb") << "old";
    std::string err;
    EXPECT_EQ(Run(std::string(LSBC) + " -o " + (dir_ / "out.lsb").string() + " " + src, err), 1);
    EXPECT_NE(err.find("bad.pat:2:5: error: unknown word `spwan`"), std::string::npos) << err;
    EXPECT_NE(err.find("bad.pat:3:17: error: `%` takes integers"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "out.lsb"));
    EXPECT_FALSE(fs::exists(dir_ / "out.lsb.map"));
    EXPECT_EQ(Read(dir_ / "bad.lsb"), "old");
}

TEST_F(LsbcTest, CommandLine) {
    std::string err;
    EXPECT_EQ(Run(LSBC, err), 2);
    EXPECT_EQ(err, "usage: lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] FILE.pat\n");
    EXPECT_EQ(Run(std::string(LSBC) + " a.pat b.pat", err), 2);
    EXPECT_EQ(Run(std::string(LSBC) + " --bogus a.pat", err), 2);
    EXPECT_EQ(Run(std::string(LSBC) + " " + (dir_ / "missing.pat").string(), err), 1);
    EXPECT_EQ(err, "lsbc: cannot read " + (dir_ / "missing.pat").string() +
                       ": No such file or directory\n");
    EXPECT_EQ(Run(std::string(LSBC) + " " + dir_.string(), err), 1) << "a folder as the input";
    EXPECT_EQ(err, "lsbc: cannot read " + dir_.string() + ": Is a directory\n");
    const std::string src = Write("ok.pat", "update { fire(1.0, 2.0, 3.0, 4.0) }\n");
    EXPECT_EQ(Run(std::string(LSBC) + " -o " + (dir_ / "nodir" / "x.lsb").string() + " " + src, err), 1);
    EXPECT_NE(err.find("lsbc: cannot write"), std::string::npos);
}

}  // namespace
