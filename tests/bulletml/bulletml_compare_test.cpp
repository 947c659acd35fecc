// bulletml_compare_test.cpp: every BulletML file Debian packages (the
// samples of libbulletml-dev, rrootage-data's and noiz2sa-data's) compiled
// by lsbc's translation and run by the machine, side by side with the same
// file run by libbulletml, the format's reference runner, in the reference
// world (reference_world.h): at rank 0, 0.5 and 1 with $rand fixed at 0.5,
// after every one of 240 frames the same live bullets -- positions within
// 1e-6, counts exact but for bullets within 1e-9 of a cull or collision
// boundary.
// Also: each file's emitted pattern compiles to the same bytes, and each
// runs 600 frames at rank 1 without a machine fault.
//
// Skips, saying so, when the packages are not installed
// (tools/install-deps.sh installs them).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/bulletml/crafted_documents.h"
#include "tests/bulletml/differential.h"

namespace {

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class CorpusTest : public ::testing::TestWithParam<std::string> {};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the file both ways for `frames` frames (240 by default): empty when
// they agree after every frame, else what differed first. `most` receives
// the most live bullets seen.
std::string Disagreement(const std::string& file, double rank, int frames = 240,
                         size_t* most = nullptr) {
    BulletMLOptions options;
    options.rank = rank;
    options.fixedRand = 0.5;
    CompiledBulletML ours(file, options);
    if (!ours.error().empty()) return ours.error();
    ReferenceWorld theirs(file, rank, 0.5);
    for (int frame = 1; frame <= frames; frame++) {
        if (!ours.Frame()) return ours.error();
        theirs.Frame();
        const std::vector<BulletPoint> live = OurBullets(ours.world());
        if (most) *most = std::max(*most, live.size());
        const std::string d = CompareBullets(live, TheirBullets(theirs));
        if (!d.empty()) return "after frame " + std::to_string(frame) + ": " + d;
    }
    return {};
}

TEST_P(CorpusTest, AgreesWithTheReferenceRunner) {
    if (GetParam().empty()) GTEST_SKIP() << "no BulletML corpus installed (tools/install-deps.sh)";
    const std::string file = GetParam();
    for (double rank : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        // With the default readings (a <repeat> below once runs once, as the
        // reference runner runs it), every file at every rank.
        const std::string d = Disagreement(file, rank);
        EXPECT_EQ(d, "");
    }
}

TEST_P(CorpusTest, EmittedPatternCompilesToTheSameBytes) {
    if (GetParam().empty()) GTEST_SKIP() << "no BulletML corpus installed (tools/install-deps.sh)";
    const std::string file = GetParam();
    const std::string xml = ReadAll(file);
    BulletMLOptions options;
    options.fixedRand = 0.5;
    std::string pattern;
    const CompileResult fromXml = CompileBulletML(xml, file, options, &pattern);
    ASSERT_TRUE(fromXml.ok);
    const CompileResult fromPattern = CompilePattern(pattern, "emitted.pat");
    ASSERT_TRUE(fromPattern.ok);
    EXPECT_EQ(fromXml.bytes, fromPattern.bytes);
    // Every slot of the map names a line of the XML file.
    const int lines = static_cast<int>(std::count(xml.begin(), xml.end(), '\n')) + 1;
    for (const auto& [slot, loc] : fromXml.map.entries()) {
        ASSERT_EQ(loc.file, file) << "slot " << slot;
        ASSERT_GE(loc.line, 1);
        ASSERT_LE(loc.line, lines);
    }
}

TEST_P(CorpusTest, Runs600FramesAtRankOneWithoutAFault) {
    if (GetParam().empty()) GTEST_SKIP() << "no BulletML corpus installed (tools/install-deps.sh)";
    BulletMLOptions options;
    options.rank = 1;
    CompiledBulletML ours(GetParam(), options);
    ASSERT_EQ(ours.error(), "");
    for (int frame = 0; frame < 600; frame++) ASSERT_TRUE(ours.Frame()) << ours.error();
}

// Files people write that the translation once broke on: each runs and
// agrees with the reference runner frame by frame, or is one error located
// at the element, within a bound of time and memory far beyond what it
// takes (a blow-up, not a slow machine, fails it).
struct Crafted {
    const char* name;
    std::string (*xml)();
    const char* error;  // "": runs and agrees; else "LINE:COL: error: TEXT" (a prefix)
    int frames = 240;
    size_t liveAbove = 0;  // the most live bullets must exceed this
    // False: the reference runner cannot run it (it reads a parameter it was
    // not passed out of its bounds, or never ends a frame); ours runs it
    // without a fault -- or, with `fault`, stops with that error within the
    // frames.
    bool compared = true;
    const char* fault = "";
};

std::string Nested(int depth) {
    std::string s = "<action label=\"top\">";
    for (int i = 0; i < depth; i++) s += "<repeat><times>1</times><action>";
    s += "<fire><bullet/></fire>";
    for (int i = 0; i < depth; i++) s += "</action></repeat>";
    return Doc(s + "</action>");
}
std::string Sum(int terms) {
    std::string e = "0.002";
    for (int i = 1; i < terms; i++) e += i % 3 ? " + 0.002" : " - $rand * 0.001";
    return e;
}

const Crafted kCrafted[] = {
    {"EighteenPlainFires", [] { return Fires(18, false, false); }, ""},
    {"HundredSeventyFiresWithActions", [] { return Fires(170, true, false); }, ""},
    {"ThousandFireWaitPairs", [] { return Fires(1000, false, true); }, "", 1100},
    // Beyond the machine's code: the first element whose code lies beyond.
    {"TwentyThousandFireWaitPairs", [] { return Fires(20000, false, true); },
     ":error: the compiled pattern has"},
    {"DoublingChainDepth9", [] { return Doubling(9); }, ""},
    {"DoublingChainDepth10", [] { return Doubling(10); }, "", 240},
    // Each action a task awaited where it is referred to: the code is as
    // large as the file, however often the references double.
    {"DoublingChainDepth20", [] { return Doubling(20); }, "", 240},
    {"DoublingChainDepth40", [] { return Doubling(40); }, "", 240},
    // Actions that refer to themselves run as the reference runner runs
    // them, an awaited task at each step down.
    {"ActionReferringToItself",
     [] {
         return Doc(
             "<action label=\"top\"><actionRef label=\"r\"><param>5</param></actionRef></action>"
             "<action label=\"r\"><fire><direction type=\"sequence\">$1</direction><bullet/>"
             "</fire><wait>2</wait><actionRef label=\"r\"><param>$1 + 1</param></actionRef>"
             "</action>");
     },
     ""},
    {"ActionsReferringToEachOther",
     [] {
         return Doc(
             "<action label=\"top\"><actionRef label=\"a\"><param>10</param></actionRef></action>"
             "<action label=\"a\"><fire><direction type=\"sequence\">$1</direction>"
             "<speed type=\"sequence\">0.05</speed><bullet/></fire><wait>3</wait>"
             "<actionRef label=\"b\"><param>$1 + 7</param></actionRef></action>"
             "<action label=\"b\"><repeat><times>2</times><action><fire><direction "
             "type=\"relative\">$1</direction><bullet/></fire><wait>1</wait></action></repeat>"
             "<changeDirection><direction type=\"relative\">$1</direction><term>4</term>"
             "</changeDirection><actionRef label=\"a\"><param>$1 * 0.5</param></actionRef>"
             "</action>");
     },
     ""},
    // A bullet's change runs on through the action it refers to and back,
    // which turns it again and again.
    {"BulletsTurningThroughARecursion",
     [] {
         return Doc(
             "<action label=\"top\"><repeat><times>8</times><action><fire><direction "
             "type=\"sequence\">45</direction><speed>1.5</speed><bullet><action><changeSpeed>"
             "<speed>0.5</speed><term>30</term></changeSpeed><actionRef label=\"loop\">"
             "<param>20</param></actionRef></action></bullet></fire><wait>5</wait></action>"
             "</repeat></action>"
             "<action label=\"loop\"><changeDirection><direction type=\"relative\">$1</direction>"
             "<term>6</term></changeDirection><wait>4</wait><fire><direction type=\"sequence\">"
             "90</direction><bullet/></fire><actionRef label=\"loop\"><param>$1 * 0.9</param>"
             "</actionRef></action>");
     },
     ""},
    // A bullet of two actions, the first ending in an awaited one's wait.
    {"SecondActionAfterAnAwaitedWait",
     [] {
         return Doc(
             "<action label=\"top\"><repeat><times>4</times><action><fire><bullet>"
             "<action><actionRef label=\"t\"/></action>"
             "<action><changeSpeed><speed type=\"relative\">0.5</speed><term>8</term>"
             "</changeSpeed><actionRef label=\"t\"/><fire><bullet/></fire></action>"
             "</bullet></fire><wait>3</wait></action></repeat></action>"
             "<action label=\"t\"><changeDirection><direction type=\"relative\">30</direction>"
             "<term>10</term></changeDirection><wait>4</wait></action>");
     },
     ""},
    // One fire of a long expression, referred to a thousand times: a
    // function of its own called at each (written out at each, its code
    // was 25 times what the machine holds).
    {"OneLongFireReferredToAThousandTimes",
     [] {
         std::string s = "<action label=\"top\"><repeat><times>2</times><action>";
         for (int i = 0; i < 1000; i++)
             s +=
                 "<fireRef label=\"long\"><param>" + std::to_string(i % 360) + "</param></fireRef>";
         s += "<wait>30</wait></action></repeat></action><fire label=\"long\"><direction "
              "type=\"absolute\">$1 + " +
              Sum(600) + "</direction><speed type=\"sequence\">0.001</speed><bullet/></fire>";
         return Doc(s);
     },
     ""},
    // One that refers to itself without ever waiting: the reference runner
    // never ends the frame; ours stops when the machine's memory is full.
    {"ActionReferringToItselfWithoutAWait",
     [] {
         return Doc(
             "<action label=\"top\"><actionRef label=\"r\"/></action>"
             "<action label=\"r\"><fire><bullet/></fire><actionRef label=\"r\"/></action>");
     },
     "", 2, 0, false, "too many live tasks"},
    // Each bullet's task writes the action out again: the bound is the tasks' together.
    {"ManyBulletsWritingOutOneLargeAction",
     [] {
         std::string s = "<action label=\"top\">";
         for (int i = 0; i < 200; i++)
             s += "<fire><bullet><action><actionRef label=\"big\"/></action></bullet></fire>\n";
         s += "</action><action label=\"big\">";
         for (int i = 0; i < 2000; i++) s += "<fire><bullet/></fire><wait>1</wait>";
         return Doc(s + "</action>");
     },
     ":error: the compiled pattern has"},
    {"Parameter99999InASmallBullet",
     [] {
         return Doc(
             "<action label=\"top\"><fire><bulletRef label=\"b\"><param>2</param>"
             "</bulletRef></fire></action><bullet label=\"b\"><speed>$1</speed><action>"
             "<wait>$99999 * 5</wait><changeDirection><direction type=\"absolute\">$99999 "
             "* 90</direction><term>1</term></changeDirection></action></bullet>");
     },
     "", 240, 0, false},
    {"Nesting100000Deep", [] { return Nested(100000); },
     "3:8181: error: the elements nest more than 512 deep"},
    {"Nesting150StatementsDeep", [] { return Nested(150); },
     "3:3213: error: `action` stands 201 statements deep"},
    {"Nesting90StatementsDeep", [] { return Nested(90); }, ""},
    {"LabelWithALineBreak",
     [] {
         return Doc(
             "<action label=\"top\"><actionRef label=\"x&#10;repeat 50 { fire(400.0, "
             "100.0, 1.0, 0.0) }\"/></action><action label=\"x&#10;repeat 50 { "
             "fire(400.0, 100.0, 1.0, 0.0) }\"><fire><bullet/></fire></action>");
     },
     ""},
    {"LabelThatClosesABrace",
     [] {
         return Doc(
             "<action label=\"top\"><actionRef label=\"a&#10;}\"/></action><action "
             "label=\"a&#10;}\"><fire><bullet/></fire></action>");
     },
     ""},
    {"NumberBeyondAReal",
     [] {
         return Doc("<action label=\"top\"><fire><speed>1e400</speed><bullet/></fire></action>");
     },
     "3:34: error: bad expression in `speed`: the number `1e400` is beyond the range of a real"},
    {"Sum499Terms",
     [] {
         return Doc("<action label=\"top\"><fire><speed>" + Sum(499) +
                    "</speed><bullet/></fire></action>");
     },
     ""},
    {"Sum2000TermsInNestedRepeats",
     [] {
         std::string s = "<action label=\"top\">";
         for (int i = 0; i < 60; i++) s += "<repeat><times>1</times><action>";
         s += "<fire><direction>" + Sum(2000) + "</direction><bullet/></fire>";
         for (int i = 0; i < 60; i++) s += "</action></repeat>";
         return Doc(s + "</action>");
     },
     ""},
    {"SevenHundredTopActions",
     [] {
         std::string s;
         for (int i = 0; i < 700; i++)
             s += "<action label=\"top" + std::to_string(i) + "\"><wait>" + std::to_string(i % 50) +
                  "</wait><fire><direction type=\"absolute\">" + std::to_string(i % 360) +
                  "</direction><bullet/></fire></action>\n";
         return Doc(s);
     },
     ""},
    // Each bullet waits, fires two faster children and goes: more than
    // 10 000 live at once (as many tasks), until they leave the field.
    {"DoublingFractal", [] { return DoublingFractal(); }, "", 100, 10000},
    // A bullet's second action after one that ends in a wait starts in the
    // frame the wait ends; after one that ends otherwise, a frame on.
    {"SecondActionAfterAWait",
     [] {
         return Doc(
             "<action label=\"top\"><repeat><times>3</times><action><fire><bullet>"
             "<action><repeat><times>2</times><action><wait>3</wait></action></repeat></action>"
             "<action><changeDirection><direction type=\"absolute\">90</direction><term>1</term>"
             "</changeDirection><fire><bullet/></fire></action>"
             "<action><wait>0</wait></action>"
             "<action><actionRef label=\"w\"/></action>"
             "<action><fire><speed>2</speed><bullet/></fire></action>"
             "</bullet></fire><wait>2</wait></action></repeat></action>"
             "<action label=\"w\"><fire><bullet/></fire><wait>5</wait></action>");
     },
     ""},
    // A bullet's sequence under a fire with a direction (speed) of its own
    // counts from the fire's value, not from the previous fire's.
    {"BulletSequenceUnderAFiresValue",
     [] {
         return Doc(
             "<action label=\"top\"><repeat><times>6</times><action>"
             "<fire><direction type=\"absolute\">90</direction><speed>1.5</speed>"
             "<bullet><direction type=\"sequence\">15</direction>"
             "<speed type=\"sequence\">0.25</speed></bullet></fire>"
             "<fire><direction type=\"sequence\">20</direction>"
             "<bulletRef label=\"s\"/></fire><wait>3</wait></action></repeat></action>"
             "<bullet label=\"s\"><direction type=\"sequence\">-5</direction></bullet>");
     },
     ""},
    // A change of direction (speed) of a type other than sequence sets the
    // value the next sequence fire counts from to its target, fired before
    // or not.
    {"SequenceFireAfterAChange",
     [] {
         return Doc(
             "<action label=\"top\"><fire><direction type=\"absolute\">30</direction>"
             "<bullet><action><changeSpeed><speed>2</speed><term>5</term></changeSpeed>"
             "<changeDirection><direction type=\"relative\">40</direction><term>3</term>"
             "</changeDirection><wait>2</wait><repeat><times>3</times><action>"
             "<fire><direction type=\"sequence\">5</direction>"
             "<speed type=\"sequence\">0.1</speed><bullet/></fire><wait>1</wait>"
             "</action></repeat></action></bullet></fire>"
             "<changeDirection><direction type=\"absolute\">200</direction><term>10</term>"
             "</changeDirection><changeSpeed><speed type=\"relative\">1.5</speed>"
             "<term>4</term></changeSpeed><wait>2</wait><repeat><times>4</times><action>"
             "<fire><direction type=\"sequence\">10</direction>"
             "<speed type=\"sequence\">0.3</speed><bullet/></fire><wait>2</wait>"
             "</action></repeat></action>");
     },
     ""},
    // A change of type sequence whose term is below a frame changes nothing,
    // and stops the change of the same kind that was running.
    {"SequenceChangesBelowAFrame",
     [] {
         return Doc(
             "<action label=\"top\"><repeat><times>3</times><action><fire>"
             "<direction type=\"absolute\">150</direction><bullet><action>"
             "<changeSpeed><speed>3</speed><term>20</term></changeSpeed>"
             "<changeDirection><direction type=\"relative\">90</direction><term>30</term>"
             "</changeDirection><accel><horizontal>1</horizontal><term>20</term></accel>"
             "<wait>5</wait><changeSpeed><speed type=\"sequence\">0.1</speed>"
             "<term>0.5</term></changeSpeed><wait>3</wait><changeDirection>"
             "<direction type=\"sequence\">2</direction><term>0</term></changeDirection>"
             "<wait>4</wait><accel><horizontal type=\"sequence\">0.1</horizontal>"
             "<vertical>0.5</vertical><term>0.9</term></accel><changeSpeed>"
             "<speed type=\"sequence\">0.05</speed><term>10</term></changeSpeed>"
             "</action></bullet></fire><wait>7</wait></action></repeat></action>");
     },
     ""},
    // A bullet runs its <action>s first, then its <actionRef>s.
    {"BulletActionAfterAnActionRef",
     [] {
         return Doc(
             "<action label=\"top\"><repeat><times>3</times><action><fire>"
             "<direction type=\"absolute\">160</direction><bullet>"
             "<actionRef label=\"turn\"/><action><wait>3</wait><changeSpeed>"
             "<speed>3</speed><term>4</term></changeSpeed><fire><bullet/></fire></action>"
             "<actionRef label=\"turn\"/><action><fire><speed>2</speed><bullet/></fire>"
             "<wait>2</wait></action></bullet></fire><wait>9</wait></action></repeat>"
             "</action><action label=\"turn\"><changeDirection>"
             "<direction type=\"absolute\">20</direction><term>5</term></changeDirection>"
             "<fire><bullet/></fire><wait>1</wait></action>");
     },
     ""},
    // Two top actions change the emitter's direction and speed at once: each
    // change sets the value from where it started, undoing the other's.
    {"EmitterChangedByTwoTopActions",
     [] {
         return Doc(
             "<action label=\"top\"><changeDirection><direction type=\"absolute\">90"
             "</direction><term>20</term></changeDirection><changeSpeed><speed>2</speed>"
             "<term>15</term></changeSpeed><repeat><times>12</times><action><fire>"
             "<direction type=\"relative\">0</direction><speed type=\"relative\">0.5"
             "</speed><bullet/></fire><wait>2</wait></action></repeat></action>"
             "<action label=\"top2\"><wait>3</wait><changeDirection>"
             "<direction type=\"sequence\">3</direction><term>10</term></changeDirection>"
             "<changeSpeed><speed type=\"relative\">1</speed><term>5</term></changeSpeed>"
             "<repeat><times>8</times><action><fire><direction type=\"relative\">10"
             "</direction><speed type=\"relative\">0.2</speed><bullet/></fire><wait>3</wait>"
             "</action></repeat></action>");
     },
     ""},
};

class CraftedTest : public ::testing::TestWithParam<Crafted> {};

long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST_P(CraftedTest, RunsAndAgreesOrIsOneLocatedError) {
    if (BulletMLCorpus().empty())
        GTEST_SKIP() << "no reference runner's corpus installed (tools/install-deps.sh)";
    const Crafted& c = GetParam();
    const std::string xml = c.xml();
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("crafted-" + std::to_string(getpid()) + "-" + c.name + ".xml"))
                                 .string();
    std::ofstream(file, std::ios::binary) << xml;
    const auto start = std::chrono::steady_clock::now();
    BulletMLOptions options;
    options.fixedRand = 0.5;
    std::string pattern;
    const CompileResult r = CompileBulletML(xml, file, options, &pattern);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ten times what it takes on a busy machine, and far below a blow-up.
    EXPECT_LT(seconds, 10.0);
    EXPECT_LT(PeakKilobytes(), 2L * 1024 * 1024);
    if (*c.error) {
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.messages.size(), 1u) << "one error";
        const std::string text = FormatCompileMessage(r.messages[0], xml);
        const std::string expected = c.error;
        if (expected[0] == ':') {
            // The element beyond, wherever it stands -- but not the document's start.
            EXPECT_GT(r.messages[0].line, 2) << text;
            EXPECT_NE(text.find(expected.substr(1)), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.rfind(file + ":" + expected, 0), 0u) << text;
        }
    } else {
        ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : FormatCompileMessage(r.messages[0], xml));
        // The pattern printed from the tree compiles to the same bytes.
        const CompileResult printed = CompilePattern(pattern, "printed.pat");
        ASSERT_TRUE(printed.ok) << (printed.messages.empty()
                                        ? ""
                                        : FormatCompileMessage(printed.messages[0], pattern));
        EXPECT_EQ(printed.bytes, r.bytes);
        if (c.compared) {
            size_t most = 0;
            EXPECT_EQ(Disagreement(file, 0.5, c.frames, &most), "");
            EXPECT_GT(most, c.liveAbove);
        } else if (*c.fault) {
            CompiledBulletML ours(file, options);
            ASSERT_EQ(ours.error(), "");
            int frame = 0;
            while (frame < c.frames && ours.Frame()) frame++;
            EXPECT_LT(frame, c.frames) << "it ran without the fault";
            EXPECT_NE(ours.error().find(c.fault), std::string::npos) << ours.error();
        } else {
            CompiledBulletML ours(file, options);
            for (int frame = 0; frame < c.frames; frame++)
                ASSERT_TRUE(ours.Frame()) << ours.error();
        }
    }
    std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(BulletML, CraftedTest, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<Crafted>& i) { return i.param.name; });

std::vector<std::string> CorpusOrPlaceholder() {
    std::vector<std::string> files = BulletMLCorpus();
    if (files.empty()) files.push_back("");
    return files;
}

std::string FileTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string s = std::to_string(info.index) + "_";
    for (char c : Base(info.param)) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(CorpusOrPlaceholder()),
                         FileTestName);

// Files declaring encodings expat does not know itself (libbulletml reads
// their bytes as they stand, so their labels match as they do here once
// decoded): they run as the reference runner runs them.
TEST(Encodings, RunAsTheReferenceRunnerRunsThem) {
    for (const char* file : {"ascii_shift_jis.xml", "ascii_euc_jp.xml", "ascii_windows_1252.xml",
                             "ascii_iso_8859_15.xml", "text_shift_jis.xml", "text_euc_jp.xml",
                             "text_windows_1252.xml", "text_iso_8859_15.xml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Disagreement(std::string(BULLETML_ENCODINGS) + "/" + file, 0.5, false), "");
    }
}

// The corpus is all there, or the test says what is missing.
TEST(Corpus, IsInstalled) {
    const std::vector<std::string> files = BulletMLCorpus();
    if (files.size() != 159)
        GTEST_SKIP() << "the BulletML corpus is not (all) installed: " << files.size()
                     << " of 159 files; tools/install-deps.sh installs libbulletml-dev, "
                        "rrootage-data and noiz2sa-data";
    SUCCEED();
}
