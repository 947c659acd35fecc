// tools_test.cpp: the source map's text format, and lsbc as a program --
// what it writes, what it refuses, its exit status -- with the map it
// writes naming the source of a fatal error's slot.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "script/source_map.h"
#include "tests/lang/pattern_runner.h"
#include "tools/lsb/assembler.h"

namespace {

namespace fs = std::filesystem;

// Thirteen bytes, a length the expected "program 13" line and the "(13 bytes" message below repeat
// as literals. The tests that need a different program of the same size set index 11, which holds
// 3 here, to 4.
const std::vector<uint8_t> kProgram = {255, 4, 'i', 'n', 'i', 't', 13, 0, 0, 0, 0, 3, 254};

TEST(SourceMap, SerializesAndParsesBackWithAwkwardFileNames) {
    SourceMap map;
    // The map must carry its program's stamp: it becomes the second line of the text, and Save
    // refuses a map without one.
    map.SetProgram(kProgram);
    // The slots go in as 17, 3, 65536, 5, 6 and are expected back in ascending order, so the text
    // does not depend on the order of the Add calls. 65536 is also the highest slot the parser
    // accepts.
    map.Add(17, SourceLocation{"spiral.pat", 12, 9});
    map.Add(3, SourceLocation{"my patterns/a:b.pat", 1, 1});
    // The backslash has to be doubled in the text. Left single, the `\x` before the space would
    // read as the start of a hex escape with no digits, which the parser refuses as a badly quoted
    // name.
    map.Add(65536, SourceLocation{"C:\\x y.pat", 400, 72});
    // Hostile names: a NUL, an escape sequence, a line break, bytes that are not ASCII.
    map.Add(5, SourceLocation{std::string("nul\0here.pat", 12), 2, 3});
    // Written raw, the line break would start a new line reading `7 lie.pat:1:1`, a well-formed
    // entry for slot 7. Quoting it as `\n` keeps the whole name inside slot 6's line.
    map.Add(6, SourceLocation{"\x1b[31mred\n7 lie.pat:1:1\xc3\xa9.pat", 4, 5});
    const std::string text = map.Serialize();
    EXPECT_EQ(
        text, "lsbmap 2\nprogram 13 " +
                  [] {
                      char hex[17];
                      // Sixteen lower-case digits with leading zeros, the one form the parser
                      // takes: `ff` alone and upper-case `FF` are both refused below. The buffer's
                      // 17th byte is for the terminating NUL.
                      snprintf(
                          hex, sizeof hex, "%016llx",
                          static_cast<unsigned long long>(ProgramStamp::Of(kProgram).checksum));
                      return std::string(hex);
                  }() +
                  "\n3 my patterns/a:b.pat:1:1\n5 nul\\0here.pat:2:3\n"
                  "6 \\x1b[31mred\\n7 lie.pat:1:1\\xc3\\xa9.pat:4:5\n17 spiral.pat:12:9\n"
                  "65536 C:\\\\x y.pat:400:72\n");
    const std::optional<SourceMap> back = SourceMap::Parse(text);
    // ASSERT rather than EXPECT, since the lines after it dereference the result.
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 5u);
    // Serializing the parsed map again compares all entries at once, including the quoting,
    // without a comparison operator on the map.
    EXPECT_EQ(back->Serialize(), text);
    EXPECT_EQ(back->program(), ProgramStamp::Of(kProgram));
    const SourceLocation* loc = back->Find(3);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->file, "my patterns/a:b.pat");
    EXPECT_EQ(loc->line, 1);
    EXPECT_EQ(back->Find(17)->column, 9);
    EXPECT_EQ(back->Find(65536)->file, "C:\\x y.pat");
    // The length is given because a std::string built from the bare literal would end at the NUL,
    // after `nul`. 3 + 1 + 8 characters make 12.
    EXPECT_EQ(back->Find(5)->file, std::string("nul\0here.pat", 12));
    EXPECT_EQ(back->Find(6)->file, "\x1b[31mred\n7 lie.pat:1:1\xc3\xa9.pat");
    EXPECT_EQ(back->Find(7), nullptr) << "a line break in a name makes no slot of its own";
    // Slot 4 lies between the mapped slots 3 and 5. A lookup is exact and does not fall back to
    // the nearest lower slot.
    EXPECT_EQ(back->Find(4), nullptr);
    // A message shows the name as the compiler's messages do: nothing raw.
    EXPECT_EQ(back->Find(5)->Text(), "nul\\0here.pat:2:3");
    EXPECT_EQ(back->Find(6)->Text(), "\\x1b[31mred\\n7 lie.pat:1:1\\xc3\\xa9.pat:4:5");
}

TEST(SourceMap, ChecksumTellsProgramsApart) {
    std::vector<uint8_t> other = kProgram;
    other[11] = 4;  // one operand byte
    EXPECT_NE(ProgramStamp::Of(other), ProgramStamp::Of(kProgram));
    // With equal sizes the checksum alone has to tell the two apart, which is what the inequality
    // above then shows.
    EXPECT_EQ(ProgramStamp::Of(other).size, ProgramStamp::Of(kProgram).size);
    // FNV-1a 64 of "a", the published value.
    EXPECT_EQ(ProgramStamp::Of({'a'}).checksum, 0xaf63dc4c8601ec8cu);
}

TEST(SourceMap, RefusesMalformedTextWithTheReason) {
    const std::string head = "lsbmap 2\nprogram 13 00000000000000ff\n";
    struct Case {
        std::string text, reason;
    };
    const Case cases[] = {
        {"", "empty"},
        {"lsbmap 3\n", "line 1: not a source map (no \"lsbmap 2\")"},
        {"\x7f"
         "ELF\x02\x01",
         "line 1: not a source map (no \"lsbmap 2\")"},
        // An old map says nothing of its program: it is not believed.
        {"lsbmap 1\n7 a.pat:1:2\n",
         "line 1: an old map (lsbmap 1) that does not say which program it belongs to"},
        {"lsbmap 2\n", "line 2: no \"program SIZE CHECKSUM\""},
        {"lsbmap 2\n7 a.pat:1:2\n", "line 2: no \"program SIZE CHECKSUM\""},
        {"lsbmap 2\nprogram 13 ff\n", "line 2: no \"program SIZE CHECKSUM\""},
        {"lsbmap 2\nprogram -1 00000000000000ff\n", "line 2: no \"program SIZE CHECKSUM\""},
        {"lsbmap 2\nprogram 13 00000000000000FF\n", "line 2: no \"program SIZE CHECKSUM\""},
        {"lsbmap 2\nprogram 99999999999999999999 00000000000000ff\n",
         "line 2: no \"program SIZE CHECKSUM\""},
        {head + "17\n", "line 3: not \"SLOT FILE:LINE:COL\""},
        {head + "x a.pat:1:2\n", "line 3: not \"SLOT FILE:LINE:COL\""},
        {head + "5 a.pat:1\n", "line 3: not \"SLOT FILE:LINE:COL\""},
        {head + "5 a.pat:x:2\n", "line 3: not \"SLOT FILE:LINE:COL\""},
        {head + "5 :1:2\n", "line 3: not \"SLOT FILE:LINE:COL\""},
        {head + "-5 a.pat:1:2\n", "line 3: not \"SLOT FILE:LINE:COL\""},
        {head + "0 a.pat:1:2\n", "line 3: slot 0 is outside 1..65536"},
        {head + "65537 a.pat:1:2\n", "line 3: slot 65537 is outside 1..65536"},
        {head + "5 a.pat:1:2\n6 b.pat:1:2\n5 c.pat:3:4\n", "line 5: slot 5 again"},
        {head + "5 a\\q.pat:1:2\n", "line 3: a badly quoted file name"},
        {head + "5 a\\x4.pat:1:2\n", "line 3: a badly quoted file name"},
        {head + "5 a.pat\\:1:2\n", "line 3: a badly quoted file name"},
        {head + "routine 5 9\n", "line 3: not \"routine FIRST LAST NAME\""},
        {head + "routine 5 x sin\n", "line 3: not \"routine FIRST LAST NAME\""},
        {head + "routine 0 9 sin\n", "line 3: slot 0 is outside 1..65536"},
        {head + "routine 5 65537 sin\n", "line 3: slot 65537 is outside 1..65536"},
        {head + "routine 9 5 sin\n", "line 3: a routine that ends before it starts"},
        {head + "routine 5 9 sin\nroutine 9 12 cos\n",
         "line 4: a routine over another's slots (sin)"},
        {head + "routine 5 9 \n", "line 3: a badly quoted routine name"},
        {head + "routine 5 9 s\\in\n", "line 3: a badly quoted routine name"},
        // A check's numbers are 32-bit integers, so filling in its text
        // cannot overflow: one beyond, either way, is refused on its line.
        {head + "check 20 0 4611686018427387904 index {}\n",
         "line 3: the check's SCALE 4611686018427387904 is outside -2147483648..2147483647"},
        {head + "5 a.pat:1:2\ncheck 20 -2147483649 1 index {}\n",
         "line 4: the check's BIAS -2147483649 is outside -2147483648..2147483647"},
        {head + "check 20 2147483648 1 x\n",
         "line 3: the check's BIAS 2147483648 is outside -2147483648..2147483647"},
        {head + "check 20 0 -2147483649 x\n",
         "line 3: the check's SCALE -2147483649 is outside -2147483648..2147483647"},
        {head + "check 20 0 99999999999999999999 x\n",
         "line 3: not \"check SLOT BIAS SCALE TEXT\""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a reason left by one case cannot satisfy the next.
        std::string why;
        EXPECT_FALSE(SourceMap::Parse(c.text, &why)) << c.text;
        EXPECT_EQ(why, c.reason) << c.text;
    }
    // The control for the cases above: head alone parses, so their refusals come from what was
    // appended to it.
    EXPECT_TRUE(SourceMap::Parse(head));
    // Windows line ends: the carriage return must not count as part of the column, and the blank
    // line at the end is skipped instead of being refused as a malformed entry.
    const std::optional<SourceMap> crlf = SourceMap::Parse(head + "7 a.pat:1:2\r\n\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->Find(7)->file, "a.pat");
}

// A check's text is filled in exactly at the ends of its ranges (the
// numbers in 64 bits, none overflowing), and an index beyond 32 bits in a
// fault's words is not one the machine said: the words stand.
TEST(SourceMap, ChecksFillInTheirNumberAtTheEndsOfTheirRanges) {
    const std::string head = "lsbmap 2\nprogram 13 00000000000000ff\n";
    // In a check line the first number after the slot is the bias, the next the scale, and `{}` is
    // replaced by bias + scale x index. Both checks pair opposite ends of the 32-bit range, which
    // drives the result furthest from zero.
    const std::optional<SourceMap> map = SourceMap::Parse(
        head + "check 20 2147483647 -2147483648 at {}\ncheck 21 -2147483648 2147483647 at {}\n");
    ASSERT_TRUE(map);
    // Words a fault might carry. The other numbers in the sentence (99, 0 and 9999) stay the same,
    // so a differing answer can come from the index alone.
    const auto fault = [](const std::string& index) {
        return "operand B: memory index " + index + " (in i99) is outside 0..9999";
    };
    struct Case {
        int32_t slot;
        std::string index;
        // Empty where the check must decline to speak, which leaves the fault's own words as they
        // are.
        std::optional<std::string> said;
    };
    const Case cases[] = {
        // 2^31 - 1 + 2^62; -2^31 - (2^31 - 1) x 2^31 = -2^62; 2^31 - 1 - 2^31 x (2^31 - 1).
        {20, "-2147483648", "at 4611686020574871551"},
        {21, "-2147483648", "at -4611686018427387904"},
        {20, "2147483647", "at -4611686014132420609"},
        {21, "0", "at -2147483648"},
        {20, "2147483648", std::nullopt},
        {20, "4611686018427387904", std::nullopt},
        {21, "-4611686018427387904", std::nullopt},
    };
    for (const Case& c : cases) {
        const CheckMeaning* check = map->FindCheck(c.slot);
        ASSERT_TRUE(check);
        EXPECT_EQ(check->Say(fault(c.index)), c.said) << "slot " << c.slot << ", index " << c.index;
    }
}

TEST(SourceMap, RoutineRangesRoundTripInSlotOrder) {
    SourceMap map;
    map.SetProgram(kProgram);
    map.Add(4, SourceLocation{"a.pat", 3, 5});
    // Added out of order and expected sorted by first slot, after the location lines. 81..81 is a
    // routine of a single slot; it touches 10..80 without overlapping it, so the parser must
    // accept it.
    map.AddRoutine(RoutineRange{200, 260, "sqrt"});
    map.AddRoutine(RoutineRange{10, 80, "sin"});
    map.AddRoutine(RoutineRange{81, 81, "odd name\n"});
    const std::string text = map.Serialize();
    // The search text begins with a line break so that it matches from the start of slot 4's line.
    // A routine's name runs to the end of its line: the space in it stays as it is, and its line
    // break is quoted.
    EXPECT_NE(text.find("\n4 a.pat:3:5\nroutine 10 80 sin\nroutine 81 81 odd name\\n\n"
                        "routine 200 260 sqrt\n"),
              std::string::npos)
        << text;
    const std::optional<SourceMap> back = SourceMap::Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Serialize(), text);
    const std::vector<RoutineRange> expected = {
        {10, 80, "sin"}, {81, 81, "odd name\n"}, {200, 260, "sqrt"}};
    EXPECT_EQ(back->routines(), expected);
    EXPECT_EQ(back->Find(10), nullptr) << "a routine's slots keep no line of their own";
}

// Gives each test an empty folder and removes it afterwards. The process id in the name keeps test
// processes running side by side apart; clearing the folder first deals with leftovers of an
// earlier process that had the same id and did not reach TearDown.
class SourceMapFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lsbmap-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SourceMapFile, SavesAndLoadsForItsOwnProgramOnly) {
    SourceMap map;
    map.Add(2, SourceLocation{"p.pat", 3, 4});
    std::string why;
    EXPECT_FALSE(map.Save((dir_ / "p.lsb.map").string(), why))
        << "a map must say what it belongs to";
    EXPECT_EQ(why, "the map records no program");
    map.SetProgram(kProgram);
    ASSERT_TRUE(map.Save((dir_ / "p.lsb.map").string(), why)) << why;
    // One entry in all: the refused Save left no file behind, and the successful one left no
    // temporary file beside the map.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "nothing but the map is left in the folder";
    const std::optional<SourceMap> loaded =
        SourceMap::Load((dir_ / "p.lsb.map").string(), kProgram, why);
    ASSERT_TRUE(loaded) << why;
    // The reason still held the refusal's text before the successful Save and Load, so success has
    // to clear it.
    EXPECT_EQ(why, "");
    EXPECT_EQ(loaded->Serialize(), map.Serialize());

    // The same size, one byte changed; and a program one byte longer.
    std::vector<uint8_t> changed = kProgram, longer = kProgram;
    changed[11] = 4;
    longer.push_back(254);
    // The first differs in its checksum alone, the second in its size as well. Each must be
    // refused, with a message giving both stamps.
    for (const std::vector<uint8_t>& other : {changed, longer}) {
        EXPECT_FALSE(SourceMap::Load((dir_ / "p.lsb.map").string(), other, why));
        // rfind with position 0 can match only at the start, so this is a prefix test; the
        // checksum that follows is left open.
        EXPECT_EQ(why.rfind("it belongs to another program (13 bytes, checksum ", 0), 0u) << why;
        EXPECT_NE(why.find("; this one: " + std::to_string(other.size()) + " bytes, checksum "),
                  std::string::npos)
            << why;
    }
    // No map at all is no fault, and says nothing.
    EXPECT_FALSE(SourceMap::Load((dir_ / "missing.map").string(), kProgram, why));
    // The reason held the last refusal's text before this call, so Load must clear it here too. An
    // empty reason is how a caller tells a map that is absent from one that was refused.
    EXPECT_EQ(why, "");
}

// Files that are no map: each refused at once with the reason, without
// reading a byte of a device or waiting for a pipe's writer.
TEST_F(SourceMapFile, RefusesDevicesPipesFoldersAndHugeFiles) {
    const fs::path zero = dir_ / "zero.map", fifo = dir_ / "fifo.map", huge = dir_ / "huge.map",
                   folder = dir_ / "folder.map";
    // /dev/zero never ends, so a reader that went on to the end of the file would not return.
    // Reaching it through a link shows that the kind of file is judged by the link's target.
    fs::create_symlink("/dev/zero", zero);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    {
        // A sparse file one byte over the cap: a real map's head, then holes.
        std::ofstream(huge) << "lsbmap 2\n";
        // Runs after the temporary stream above has been destroyed, and so flushed and closed.
        // Growing the file this way adds zeros without writing them out.
        fs::resize_file(huge, SourceMap::kMaxFileBytes + 1);
    }
    struct Case {
        fs::path path;
        std::string reason;
    };
    const Case cases[] = {
        {zero, "not a regular file"},
        {fifo, "not a regular file"},
        {folder, "Is a directory"},
        {huge, "larger than " + std::to_string(SourceMap::kMaxFileBytes) + " bytes"},
    };
    for (const Case& c : cases) {
        // Should the reader wait on the pipe, a writer that opens and closes
        // it lets the test fail instead of hanging.
        auto load = std::async(std::launch::async, [&] {
            // Runs on a thread of its own: with std::launch::async the wait below can time out,
            // whereas a deferred call would not start until get().
            std::string why;
            const bool loaded = SourceMap::Load(c.path.string(), kProgram, why).has_value();
            return std::make_pair(loaded, why);
        });
        if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << ": the reader waits";
            // Opening the pipe for writing releases a reader blocked in open, and closing it gives
            // that reader end of file, so get() below can return. O_NONBLOCK makes the open fail
            // at once if no reader is there, instead of blocking the test itself.
            close(open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        const auto [loaded, why] = load.get();
        EXPECT_FALSE(loaded) << c.path;
        EXPECT_EQ(why, c.reason) << c.path;
    }
}

// Gives each test an empty folder for sources and outputs, and runs the real programs through the
// shell. Write makes a source and returns its full path, Run starts a command and captures its
// messages, and Read fetches what was written. The folder's name has a prefix of its own, so it
// does not collide with SourceMapFile's in the same process.
class LsbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lsbc-test-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the full path because the compiler's messages repeat the file name as it was given,
    // and the expected texts are built from it.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    // Reads in binary so that scripts compare byte for byte. A file that cannot be opened gives an
    // empty string, so two equal results do not prove by themselves that the files exist.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs a command; its exit status, standard error in err.
    int Run(const std::string& command, std::string& err) {
        // The same file is overwritten by each run, so err holds the messages of the latest
        // command alone.
        const std::string errPath = (dir_ / "stderr.txt").string();
        const int status = std::system((command + " 2>" + errPath + " >/dev/null").c_str());
        err = Read(errPath);
        // std::system returns a wait status, not an exit code, and the code is meaningful only
        // after a normal exit. Otherwise -1 is returned, which matches none of the expected
        // statuses.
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
    // Without -o the script takes the source's name and folder, with the map beside it.
    ASSERT_TRUE(fs::exists(dir_ / "spiral.lsb"));
    ASSERT_TRUE(fs::exists(dir_ / "spiral.lsb.map"));
    const std::string assembly = Read(dir_ / "spiral.lsa");
    EXPECT_NE(assembly.find("; 3:5"), std::string::npos);  // the source position of an instruction
    const AsmResult a = Assemble(assembly);
    ASSERT_TRUE(a.ok);
    const std::string bytes = Read(dir_ / "spiral.lsb");
    EXPECT_EQ(std::string(a.bytes.begin(), a.bytes.end()), bytes);
    // The outputs must not leave a temporary file behind in the folder.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();

    // The integer division by zero in frame 3: the run names the slot, the map written beside it the source.
    std::string why;
    // Loading with the script's bytes also checks that the stamp in the map matches the script
    // lsbc wrote with it.
    const std::optional<SourceMap> map = SourceMap::Load(
        (dir_ / "spiral.lsb.map").string(), std::vector<uint8_t>(bytes.begin(), bytes.end()), why);
    ASSERT_TRUE(map) << why;
    const RunOutcome run = RunPattern(std::vector<uint8_t>(bytes.begin(), bytes.end()), 10, 1, {400, 400}, &*map);
    EXPECT_EQ(run.exitStatus, 3);
    // Frames 0, 1 and 2 finish and are counted; the fault in frame 3 ends the run well before the
    // 10 frames asked for.
    EXPECT_EQ(run.instructionsPerFrame.size(), 3u);
    // The location is that of the operator, not of the statement. It also shows that the division
    // is still carried out although its result is never used.
    EXPECT_EQ(run.fatalLocation, (dir_ / "spiral.pat").string() + ":5:20") << run.fatal;
    EXPECT_NE(run.fatal.find("integer division by zero"), std::string::npos) << run.fatal;

    // lsbrun reads the map beside the script and names the source in the line.
    const std::string fatalLine = run.fatal;
    EXPECT_NE(fatalLine.find(") at " + (dir_ / "spiral.pat").string() + ":5:20: integer division"),
              std::string::npos)
        << fatalLine;
    EXPECT_EQ(Run(std::string(LSBRUN) + " --quiet " + (dir_ / "spiral.lsb").string(), err), 3);
    // The fault line from the run inside this process, which was handed the map, must equal what
    // the separate program prints after finding the map itself.
    EXPECT_EQ(err, fatalLine + "\n");
    fs::remove(dir_ / "spiral.lsb.map");
    EXPECT_EQ(Run(std::string(LSBRUN) + " --quiet " + (dir_ / "spiral.lsb").string(), err), 3);
    EXPECT_EQ(err.find(" at "), std::string::npos) << "without the map, the plain line: " << err;
}

// --time: a table of the phases on standard error, after the messages; the
// files the same as without it. After an error the phases that did not run
// show 0.
TEST_F(LsbcTest, TimePrintsEveryPhaseAndChangesNothingElse) {
    // `u` is never used, the kind of thing that drew a warning in the test above, so there is a
    // message for the table to come after.
    const std::string src = Write("t.pat",
                                  "let n = 0\nfn f(a) { return a * 2 }\n"
                                  "update { let u = 1\n fire(1.0, 2.0, 3.0, real(f(n))) }\n");
    const std::string plain = (dir_ / "plain.lsb").string(), timed = (dir_ / "timed.lsb").string();
    std::string err, timedErr;
    ASSERT_EQ(Run(std::string(LSBC) + " -o " + plain + " " + src, err), 0) << err;
    ASSERT_EQ(Run(std::string(LSBC) + " --time -o " + timed + " " + src, timedErr), 0) << timedErr;
    EXPECT_EQ(Read(plain), Read(timed));
    ASSERT_EQ(timedErr.rfind(err, 0), 0u) << "the messages first, as without --time:\n" << timedErr;
    const char* phases[] = {"scan", "parse",    "analyse", "lower", "emit",
                            "map",  "messages", "write",   "total"};
    // Reads the table from its header on, checks names and order against phases, and appends each
    // time to ms. An ASSERT in here leaves the lambda and not the test, which is why the callers
    // check that ms has nine entries before indexing it.
    auto table = [&](const std::string& text, std::vector<double>& ms) {
        std::istringstream lines(text.substr(text.find("phase ")));
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "phase         ms");
        for (const char* phase : phases) {
            std::string name;
            double value = -1;
            ASSERT_TRUE(lines >> name >> value) << phase << " in\n" << text;
            EXPECT_EQ(name, phase);
            EXPECT_GE(value, 0.0) << phase;
            ms.push_back(value);
        }
        // A further read must fail, which shows that the total is the last thing printed.
        EXPECT_FALSE(lines >> line) << "nothing after the total: " << line;
    };
    std::vector<double> ms;
    table(timedErr.substr(err.size()), ms);
    ASSERT_EQ(ms.size(), 9u);
    double sum = 0;
    for (size_t i = 0; i + 1 < ms.size(); i++) sum += ms[i];
    // The times are printed rounded, so their sum may differ slightly from the printed total.
    EXPECT_NEAR(ms.back(), sum, 0.01) << "the total is the sum of the phases";
    EXPECT_GT(ms[7], 0.0) << "two files were written";

    const std::string bad = Write("bad.pat", "update { fire(1.0, 2.0, 3.0, 1 % 0) }\n");
    EXPECT_EQ(Run(std::string(LSBC) + " --time " + bad, err), 1);
    EXPECT_NE(err.find("error:"), std::string::npos) << err;
    // table appends, so the first run's nine values have to go first.
    ms.clear();
    table(err, ms);
    ASSERT_EQ(ms.size(), 9u);
    // Indices of lower, emit, map and write. The messages phase, index 6, is left out because
    // printing the error is work done in it.
    for (size_t i : {3, 4, 5, 7}) EXPECT_EQ(ms[i], 0.0) << phases[i] << " after an error";
    EXPECT_FALSE(fs::exists(dir_ / "bad.lsb"));
}

TEST_F(LsbcTest, AnErrorWritesNothingAndExitsWith1) {
    const std::string src = Write("bad.pat", "update {\n    spwan x()\n    let y = 1.5 % 2\n}\n");
    // An older script under the name the compiler would choose without -o. It must survive the
    // failed compilation, just as nothing may appear under the name given with -o.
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
    // Status 2 is for a command line that cannot be used. Status 1, further down, is for a
    // well-formed one whose file cannot be read or written.
    EXPECT_EQ(Run(LSBC, err), 2);
    EXPECT_EQ(
        err,
        "lsbc: no FILE\n"
        "usage: lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--portable] [--rank R] [--time] FILE.pat\n"
        "       lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--emit-pat OUT.pat] [--rank R]\n"
        "            [--fixed-rand C] [--emitter X,Y] [--repeat-as-written] [--time] FILE.xml\n"
        "--time: what each phase took (scan, parse, analyse, lower, emit, map, the\n"
        "        messages, the files written), in milliseconds on standard error\n");
    // Asked for, the usage is no error: standard output and status 0, and
    // nothing is compiled.
    const std::string out = (dir_ / "help.txt").string();
    const std::string good = Write("help.pat", "update {\n}\n");
    // Calls std::system directly because Run throws standard output away. Both streams go into the
    // one file, so the exact comparison below also rules out any extra message.
    EXPECT_EQ(std::system((std::string(LSBC) + " --help " + good + " >" + out + " 2>&1").c_str()),
              0);
    EXPECT_EQ(
        Read(out),
        "usage: lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--portable] [--rank R] [--time] FILE.pat\n"
        "       lsbc [-o OUT.lsb] [--emit-asm OUT.lsa] [--emit-pat OUT.pat] [--rank R]\n"
        "            [--fixed-rand C] [--emitter X,Y] [--repeat-as-written] [--time] FILE.xml\n"
        "--time: what each phase took (scan, parse, analyse, lower, emit, map, the\n"
        "        messages, the files written), in milliseconds on standard error\n");
    // The command line named a valid source as well, so this shows that --help stops before
    // compiling it.
    EXPECT_FALSE(fs::exists(dir_ / "help.lsb"));
    EXPECT_EQ(Run(std::string(LSBC) + " a.pat b.pat", err), 2);
    EXPECT_EQ(Run(std::string(LSBC) + " --bogus a.pat", err), 2);
    EXPECT_EQ(Run(std::string(LSBC) + " " + (dir_ / "missing.pat").string(), err), 1);
    EXPECT_EQ(err, "lsbc: cannot read " + (dir_ / "missing.pat").string() +
                       ": No such file or directory\n");
    EXPECT_EQ(Run(std::string(LSBC) + " " + dir_.string(), err), 1) << "a folder as the input";
    EXPECT_EQ(err, "lsbc: cannot read " + dir_.string() + ": Is a directory\n");
    const std::string src = Write("ok.pat", "update { fire(1.0, 2.0, 3.0, 4.0) }\n");
    // The source is valid; what fails is the output, whose folder `nodir` does not exist and is
    // not created on demand.
    EXPECT_EQ(Run(std::string(LSBC) + " -o " + (dir_ / "nodir" / "x.lsb").string() + " " + src, err), 1);
    EXPECT_NE(err.find("lsbc: cannot write"), std::string::npos);
}

}  // namespace
