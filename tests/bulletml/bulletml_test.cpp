// bulletml_test.cpp: lsbc's BulletML front end on small documents -- the
// checks (each error located at the XML element or the expression's
// character, with nothing compiled) and the translation's conventions, run
// on the machine and checked against positions worked out by hand; files
// in the encodings iconv reads (tests/bulletml/encodings/); lsbc's command
// line for .xml files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "bulletml/bulletml.h"
#include "bulletml/encoding.h"
#include "script/interpreter.h"
#include "world/bullet_world.h"

namespace {

struct ErrorCase {
    const char* what;
    const char* xml;
    const char* expected;  // "LINE:COL: error: TEXT" (a prefix of the message's first line)
};

const ErrorCase kErrors[] = {
    {"malformed", "<bulletml>\n<action label=\"top\">\n</bulletml>\n",
     "3:3: error: malformed XML: mismatched tag"},
    {"not bulletml", "<bullets/>\n", "1:1: error: the document's element is `bullets`"},
    {"unknown element", "<bulletml>\n <action label=\"top\"><fier/></action>\n</bulletml>\n",
     "2:22: error: unknown element `fier`"},
    {"unknown attribute",
     "<bulletml>\n<action label=\"top\">\n  <fire "
     "lable=\"x\"><bullet/></fire>\n</action></bulletml>\n",
     "3:3: error: unknown attribute `lable` of `fire`"},
    {"misplaced",
     "<bulletml><action label=\"top\"><fire><wait>1</wait><bullet/></fire></action></bulletml>",
     "1:37: error: `wait` cannot stand inside `fire`"},
    {"bad type",
     "<bulletml><action label=\"top\"><fire><direction "
     "type=\"sideways\">1</direction><bullet/></fire></action></bulletml>",
     "1:37: error: the type of `direction` is aim, absolute, relative or sequence, not `sideways`"},
    {"missing label",
     "<bulletml>\n<action label=\"top\">\n <actionRef label=\"nope\"/>\n</action></bulletml>\n",
     "3:2: error: no action is labelled `nope`"},
    {"ref without label", "<bulletml><action label=\"top\"><actionRef/></action></bulletml>",
     "1:31: error: `actionRef` needs a label"},
    {"bad expression",
     "<bulletml><action label=\"top\">\n<wait>1 + * 2</wait>\n</action></bulletml>",
     "2:11: error: bad expression in `wait`: unexpected `*`"},
    {"unclosed bracket",
     "<bulletml><action label=\"top\">\n<wait>  (1 + 2</wait>\n</action></bulletml>",
     "2:15: error: bad expression in `wait`: a `(` is not closed"},
    {"unknown variable", "<bulletml><action label=\"top\"><wait>$speed</wait></action></bulletml>",
     "1:37: error: bad expression in `wait`: unknown variable `$speed`"},
    {"empty expression", "<bulletml><action label=\"top\"><wait> </wait></action></bulletml>",
     "1:31: error: bad expression in `wait`: an empty expression"},
    {"fire without bullet", "<bulletml><action label=\"top\"><fire/></action></bulletml>",
     "1:31: error: `fire` needs exactly one `bullet` or `bulletRef`"},
    {"change without term",
     "<bulletml><action "
     "label=\"top\"><changeSpeed><speed>1</speed></changeSpeed></action></bulletml>",
     "1:31: error: `changeSpeed` needs a `term`"},
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, AreLocatedAndCompileNothing) {
    const ErrorCase& c = GetParam();
    const CompileResult r = CompileBulletML(c.xml, "t.xml");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.bytes.empty());
    ASSERT_FALSE(r.messages.empty());
    const std::string text = FormatCompileMessage(r.messages[0], c.xml);
    EXPECT_EQ(text.rfind(std::string("t.xml:") + c.expected, 0), 0u) << text;
    // The line quoted and a caret under the column.
    std::istringstream lines(text);
    std::string first, quoted, caret;
    std::getline(lines, first);
    std::getline(lines, quoted);
    std::getline(lines, caret);
    EXPECT_EQ(caret.find('^'), static_cast<size_t>(r.messages[0].column - 1)) << text;
}

INSTANTIATE_TEST_SUITE_P(BulletML, Errors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) {
                             std::string s;
                             for (const char* p = i.param.what; *p; p++)
                                 s += isalnum(*p) ? *p : '_';
                             return s;
                         });

// A document run on the machine, frame by frame (update, then the world).
class Machine {
public:
    explicit Machine(const std::string& xml, BulletMLOptions options = {}) {
        options.fixedRand = options.fixedRand ? options.fixedRand : 0.5;
        const CompileResult r = CompileBulletML(xml, "t.xml", options, &source_);
        for (const CompileMessage& m : r.messages) error_ += FormatCompileMessage(m, xml);
        if (!r.ok) return;
        map_ = r.map;
        world_.playerPos = {400, 400};
        machine_.loadTrace = false;
        if (auto fault = machine_.LoadScript(r.bytes)) error_ = FormatScriptFault(*fault, &map_);
        world_.ResetBulletPool();
    }
    void Frames(int n) {
        for (int i = 0; i < n; i++) {
            if (auto fault = machine_.RunScriptFunction("update")) {
                error_ = FormatScriptFault(*fault, &map_);
                return;
            }
            world_.UpdateBullets();
        }
    }
    // The live bullets, in BulletML coordinates (x_bml = 800 - x), by slot.
    std::vector<std::pair<double, double>> Bullets() const {
        std::vector<std::pair<double, double>> out;
        world_.ForEachActive([&](int32_t, const Bullet& b) { out.emplace_back(800 - b.x, b.y); });
        return out;
    }
    const std::string& error() const { return error_; }
    const std::string& source() const { return source_; }

private:
    BulletWorld world_;
    ScriptMachine machine_{world_};
    SourceMap map_;  // the faults' messages and the elements they stand at
    std::string error_, source_;
};

std::string Doc(const std::string& body, const char* type = "vertical") {
    return std::string("<bulletml type=\"") + type + "\">" + body + "</bulletml>";
}

#define EXPECT_AT(p, X, Y)                \
    do {                                  \
        EXPECT_NEAR((p).first, X, 1e-9);  \
        EXPECT_NEAR((p).second, Y, 1e-9); \
    } while (0)

TEST(BulletML, DirectionsAreClockwiseFromUpInMirroredCoordinates) {
    // 90 is to the right in BulletML's coordinates; speed 2 a frame.
    Machine r(Doc(
        "<action label=\"top\"><fire><direction type=\"absolute\">90</direction><speed>2</speed>"
        "<bullet/></fire><fire><direction "
        "type=\"absolute\">0</direction><bullet/></fire></action>"));
    ASSERT_EQ(r.error(), "");
    r.Frames(3);
    const auto b = r.Bullets();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_AT(b[0], 406.0, 100.0);  // the emitter at (400, 100); x_bml = 800 - 400
    EXPECT_AT(b[1], 400.0, 97.0);   // 0 is up, the default speed 1
}

TEST(BulletML, TheDefaultDirectionAimsAndHorizontalFilesTurnAbsoluteOnesByMinus90) {
    BulletMLOptions o;
    o.emitterX = 700;  // x_bml 100
    o.emitterY = 400;  // level with the player (400, 400): the aim is 90
    Machine aimed(Doc("<action label=\"top\"><fire><bullet/></fire></action>"), o);
    Machine turned(
        Doc("<action label=\"top\"><fire><direction type=\"absolute\">180</direction><bullet/>"
            "</fire></action>",
            "horizontal"),
        o);
    aimed.Frames(1);
    turned.Frames(1);
    ASSERT_EQ(aimed.Bullets().size(), 1u);
    ASSERT_EQ(turned.Bullets().size(), 1u);
    EXPECT_AT(aimed.Bullets()[0], 101.0, 400.0);
    EXPECT_AT(turned.Bullets()[0], 101.0, 400.0);
}

TEST(BulletML, ABulletsActionStepsFirstInTheNextFrameAndChangesApplyFromTheStepAfter) {
    // Fired in frame 0; its action starts in frame 1, so the change runs in
    // frames 2..4: speeds 0, 0, 1, 2, 3, 3 in frames 0..5.
    Machine r(Doc(
        "<action label=\"top\"><fire><direction type=\"absolute\">180</direction><speed>0</speed>"
        "<bullet><action><changeSpeed><speed>3</speed><term>3</term></changeSpeed></action></"
        "bullet>"
        "</fire></action>"));
    ASSERT_EQ(r.error(), "") << r.source();
    const double y[] = {100, 100, 101, 103, 106, 109};
    for (double expected : y) {
        r.Frames(1);
        ASSERT_EQ(r.Bullets().size(), 1u);
        EXPECT_NEAR(r.Bullets()[0].second, expected, 1e-9);
    }
}

TEST(BulletML, TurnsStartFromTheDirectionAsTheReferenceRunnerKeepsIt) {
    // Four sequence turns of -180 leave the direction at -720 (not brought
    // back into a range); a turn to absolute 0 from there is +360, so over
    // its four frames the bullet runs round a square (90, 180, 270, 360) and
    // ends where it began -- a turn "the shorter way" from 0 would not turn.
    Machine r(
        Doc("<action label=\"top\"><fire><direction type=\"absolute\">0</direction><bullet><action>"
            "<changeDirection><direction type=\"sequence\">-180</direction><term>4</term>"
            "</changeDirection><wait>4</wait><changeDirection><direction "
            "type=\"absolute\">0</direction><term>4</term></changeDirection></action></bullet>"
            "</fire></action>"));
    ASSERT_EQ(r.error(), "") << r.source();
    r.Frames(6);  // frames 0 .. 5: the second turn was given in frame 5
    ASSERT_EQ(r.Bullets().size(), 1u);
    const auto before = r.Bullets()[0];
    r.Frames(1);
    EXPECT_AT(r.Bullets()[0], before.first + 1, before.second);  // 90: to the right
    r.Frames(3);
    EXPECT_AT(r.Bullets()[0], before.first, before.second);
}

TEST(BulletML, VanishEndsTheBulletWhenItsStepEnds) {
    // The fire after <vanish/> still leaves from the bullet; the bullet is gone
    // after its step (frame 1).
    Machine r(Doc(
        "<action label=\"top\"><fire><direction type=\"absolute\">180</direction><bullet><action>"
        "<vanish/><fire><direction type=\"absolute\">90</direction><bullet/></fire>"
        "</action></bullet></fire></action>"));
    r.Frames(1);
    ASSERT_EQ(r.Bullets().size(), 1u);
    r.Frames(1);
    const auto b = r.Bullets();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_AT(b[0], 401.0, 101.0);  // fired from (400, 101), moved one to the right
}

TEST(BulletML, TopActionsRunFromFrameZeroInDocumentOrderAndRepeatFollowsTheDocument) {
    BulletMLOptions o;
    o.rank = 0;
    o.repeatAsWritten = true;  // the document's reading
    const std::string doc = Doc(
        "<action label=\"top2\"><fire><direction "
        "type=\"absolute\">90</direction><bullet/></fire></action>"
        "<action label=\"top1\"><repeat><times>$rank</times><action><fire><bullet/></fire></action>"
        "</repeat><wait>2</wait><fire><direction "
        "type=\"absolute\">270</direction><bullet/></fire></action>"
        "<action label=\"other\"><fire><bullet/></fire></action>");
    Machine r(doc, o);
    r.Frames(1);
    auto b = r.Bullets();
    ASSERT_EQ(b.size(), 1u);  // top2's; a repeat of 0 times runs not at all; `other` never runs
    EXPECT_AT(b[0], 401.0, 100.0);
    r.Frames(2);
    b = r.Bullets();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_AT(b[1], 399.0, 100.0);  // top1's, two frames on
    o.repeatAsWritten = false;      // the reference runner's reading, the default
    Machine once(doc, o);
    once.Frames(1);
    EXPECT_EQ(once.Bullets().size(), 2u);
}

TEST(BulletML, ParametersAndSequences) {
    // $1 of the bullet is 30; a missing $2 is 1. The sequence continues from
    // the previous fire of the same action; the first aims (180 here).
    Machine r(
        Doc("<action label=\"top\"><fire><direction type=\"sequence\">45</direction><bulletRef "
            "label=\"b\">"
            "<param>30</param></bulletRef></fire>"
            "<fire><direction type=\"sequence\">$1 + 89</direction><speed>$2 * "
            "2</speed><bullet/></fire></action>"
            "<bullet label=\"b\"><speed>$1 / 10 + $2</speed></bullet>"));
    ASSERT_EQ(r.error(), "");
    r.Frames(1);
    const auto b = r.Bullets();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_AT(b[0], 400.0, 104.0);  // aimed down at speed 3 + 1
    EXPECT_AT(b[1], 398.0, 100.0);  // top has no $1 (1): 180 + 90 = 270, left, at speed 2
}

// Runs `f` on a thread with a stack of `bytes` (the default is 8 MB): input
// that recursed with its depth would overflow it.
void OnSmallStack(size_t bytes, const std::function<void()>& f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string Repeated(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// Actions that refer to each other run, each an awaited task: two that do
// so without ever waiting (the reference runner never ends the frame) stop
// the script with one message once the machine's memory holds no more of
// them, and one that waits between its references runs on.
TEST(BulletML, ActionsReferringToEachOtherRunUntilTheMemoryIsFull) {
    Machine loop(
        "<bulletml>\n<action label=\"top\"><actionRef label=\"a\"/></action>\n<action "
        "label=\"a\">\n <actionRef label=\"b\"/></action>\n<action label=\"b\"><fire><bullet/>"
        "</fire><actionRef label=\"a\"/></action>\n</bulletml>\n");
    ASSERT_EQ(loop.error(), "");
    loop.Frames(3);
    EXPECT_NE(loop.error().find("too many live tasks"), std::string::npos) << loop.error();
    Machine waits(
        "<bulletml>\n<action label=\"top\"><actionRef label=\"a\"/></action>\n<action "
        "label=\"a\">\n <wait>1</wait><actionRef label=\"b\"/></action>\n<action label=\"b\">"
        "<fire><bullet/></fire><actionRef label=\"a\"/></action>\n</bulletml>\n");
    ASSERT_EQ(waits.error(), "");
    waits.Frames(300);
    EXPECT_EQ(waits.error(), "");
    EXPECT_GT(waits.Bullets().size(), 100u);
}

// However deep the input, one error located where it goes too deep -- on a
// stack of 1 MB, which recursion with the depth would overflow.
TEST(BulletML, DeepInputIsOneLocatedErrorOnASmallStack) {
    struct Deep {
        const char* what;
        std::string xml;
        const char* expected;  // a prefix of the message, after "t.xml:"
    };
    const int kDeep[] = {100000, 1000000};
    std::vector<Deep> cases;
    for (int n : kDeep) {
        cases.push_back(
            {"repeats",
             Doc("<action label=\"top\">" + Repeated("<repeat><times>1</times><action>", n) +
                 "<fire><bullet/></fire>" + Repeated("</action></repeat>", n) + "</action>"),
             "1:8207: error: the elements nest more than 512 deep"});
        cases.push_back({"open elements", Doc(Repeated("<action>", n)),
                         "1:4115: error: the elements nest more than 512 deep"});
        cases.push_back({"brackets",
                         Doc("<action label=\"top\"><wait>" + Repeated("(", n) + "1" +
                             Repeated(")", n) + "</wait></action>"),
                         "1:117: error: bad expression in `wait`: brackets nested more than 64"});
    }
    // A chain of references, each action referring to the next.
    std::string chain = "<action label=\"top\"><actionRef label=\"a0\"/></action>";
    for (int i = 0; i < 100000; i++)
        chain += "<action label=\"a" + std::to_string(i) + "\"><actionRef label=\"a" +
                 std::to_string(i + 1) + "\"/></action>";
    chain += "<action label=\"a100000\"><fire><bullet/></fire></action>";
    cases.push_back({"references", Doc(chain),
                     "1:5877804: error: `action` `a99999` makes the document's tasks (each top "
                     "action, bullet and action referred to is one, each fire referred to a "
                     "function) come to 200002 elements"});
    for (const Deep& c : cases) {
        SCOPED_TRACE(c.what);
        CompileResult r;
        OnSmallStack(1 << 20, [&] { r = CompileBulletML(c.xml, "t.xml"); });
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.messages.size(), 1u);
        const std::string text = FormatCompileMessage(r.messages[0], c.xml);
        EXPECT_EQ(text.rfind(std::string("t.xml:") + c.expected, 0), 0u) << text.substr(0, 300);
    }
    // A million signs are no deeper than one: --1 is 1.
    Machine signs(Doc("<action label=\"top\"><fire><direction type=\"absolute\">" +
                      Repeated("-", 1000000) + "90</direction><bullet/></fire></action>"));
    ASSERT_EQ(signs.error(), "");
    signs.Frames(1);
    ASSERT_EQ(signs.Bullets().size(), 1u);
    EXPECT_AT(signs.Bullets()[0], 401.0, 100.0);
}

// A label or a file name is text of the document: in the pattern it stands
// only in comments, escaped, so a line break in it changes nothing.
TEST(BulletML, LabelsAndFileNamesCannotBecomeCode) {
    const std::string label = "x&#10;repeat 50 { fire(400.0, 100.0, 1.0, 0.0) }&#10;}&#13;\\";
    const std::string xml =
        Doc("<action label=\"top\"><actionRef label=\"" + label + "\"/></action><action label=\"" +
            label + "\"><fire><bullet/></fire></action>");
    std::string source;
    const CompileResult r = CompileBulletML(xml, "two\nlines}.xml", {}, &source);
    ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0].text);
    EXPECT_NE(source.find("two\\x0alines}.xml as a pattern"), std::string::npos) << source;
    EXPECT_NE(
        source.find("label=\"x\\x0arepeat 50 { fire(400.0, 100.0, 1.0, 0.0) }\\x0a}\\x0d\\\\\">"),
        std::string::npos)
        << source;
    const CompileResult again = CompilePattern(source, "t.pat");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(r.bytes, again.bytes);
    Machine m(xml);
    m.Frames(2);
    EXPECT_EQ(m.Bullets().size(), 1u) << "one fire, one bullet";
}

TEST(BulletML, EmittedSourceIsWhatCompiles) {
    const std::string xml =
        Doc("<action label=\"top\"><repeat><times>3</times><action><fire><bullet>"
            "<action><changeDirection><direction type=\"aim\">0</direction><term>9</term>"
            "</changeDirection><accel><horizontal>1</horizontal><term>4</term></accel>"
            "</action></bullet></fire><wait>5 % 3</wait></action></repeat></action>");
    std::string source;
    const CompileResult fromXml = CompileBulletML(xml, "t.xml", {}, &source);
    ASSERT_TRUE(fromXml.ok);
    const CompileResult fromPattern = CompilePattern(source, "t.pat");
    ASSERT_TRUE(fromPattern.ok);
    EXPECT_EQ(fromXml.bytes, fromPattern.bytes);
}

// Files declaring an encoding expat does not know itself: each compiles to
// the pattern its UTF-8 twin (the same document in UTF-8, declared so)
// compiles to, byte for byte; or fails with one located error.
struct EncodingCase {
    const char* file;
    const char* twin;      // null for a file that must fail
    const char* expected;  // the failure: "LINE:COL: error: TEXT" (a prefix)
};

const EncodingCase kEncodings[] = {
    {"ascii_shift_jis.xml", "ascii_utf8.xml", nullptr},
    {"ascii_euc_jp.xml", "ascii_utf8.xml", nullptr},
    {"ascii_windows_1252.xml", "ascii_utf8.xml", nullptr},
    {"ascii_iso_8859_15.xml", "ascii_utf8.xml", nullptr},
    // Labels and a comment in Japanese: two bytes a character, some of
    // whose second bytes are ASCII's backslash (0x5C), half-width kana.
    {"text_shift_jis.xml", "text_shift_jis_utf8.xml", nullptr},
    // Two and three bytes a character (JIS X 0212), half-width kana.
    {"text_euc_jp.xml", "text_euc_jp_utf8.xml", nullptr},
    {"text_windows_1252.xml", "text_windows_1252_utf8.xml", nullptr},
    {"text_iso_8859_15.xml", "text_iso_8859_15_utf8.xml", nullptr},
    {"unknown_encoding.xml", nullptr,
     "1:31: error: malformed XML: unknown encoding `X-NO-SUCH-ENCODING`: iconv knows no encoding "
     "of that name"},
    {"stateful_iso_2022_jp.xml", nullptr,
     "1:31: error: malformed XML: the encoding `ISO-2022-JP` cannot be read: its bytes 1B 24 40 "
     "stand for no character"},
    {"mixed_lengths_gb18030.xml", nullptr,
     "1:31: error: malformed XML: the encoding `GB18030` cannot be read: the sequences starting "
     "with byte 81 are of more than one length"},
    {"not_ascii_ibm037.xml", nullptr,
     "1:31: error: malformed XML: the encoding `IBM037` cannot be read: its byte 09 is U+008D, "
     "not ASCII's 0x09"},
    // 0x81 begins a two-byte character; 0x81 0x20 is none.
    {"bad_sequence_shift_jis.xml", nullptr,
     "14:24: error: malformed XML: not well-formed (invalid token)"},
};

std::string Fixture(const char* name) {
    std::ifstream in(std::string(BULLETML_ENCODINGS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, CompileAsTheirUtf8TwinOrFailLocated) {
    const EncodingCase& c = GetParam();
    const std::string xml = Fixture(c.file);
    ASSERT_FALSE(xml.empty()) << c.file;
    std::string source;
    const CompileResult r = CompileBulletML(xml, "t.xml", {}, &source);
    if (!c.twin) {
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.messages.size(), 1u);
        const std::string text = FormatCompileMessage(r.messages[0], xml);
        EXPECT_EQ(text.rfind(std::string("t.xml:") + c.expected, 0), 0u) << text;
        return;
    }
    std::string twinSource;
    const std::string twin = Fixture(c.twin);
    const CompileResult t = CompileBulletML(twin, "t.xml", {}, &twinSource);
    ASSERT_TRUE(t.ok) << c.twin;
    ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : FormatCompileMessage(r.messages[0], xml));
    EXPECT_EQ(source, twinSource);
    EXPECT_EQ(r.bytes, t.bytes);
    // The text files' labels are bytes beyond ASCII (the decoded labels
    // must match for the references to resolve).
    if (std::string(c.file).rfind("text_", 0) == 0) {
        EXPECT_TRUE(std::any_of(xml.begin(), xml.end(), [](char ch) { return ch & 0x80; }));
    }
}

INSTANTIATE_TEST_SUITE_P(BulletML, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<EncodingCase>& i) {
                             std::string s;
                             for (const char* p = i.param.file; *p && *p != '.'; p++)
                                 s += isalnum(*p) ? *p : '_';
                             return s;
                         });

// The tables read off iconv: a byte's character, a malformed byte (-1), a
// lead byte by its sequence's length (-N).
struct TableCase {
    const char* encoding;
    bool multiByte;
    int byte, entry;
};

const TableCase kTables[] = {
    {"SHIFT_JIS", true, 0x5C, 0xA5},    // the yen sign where ASCII has the backslash
    {"SHIFT_JIS", true, 0x81, -2},      // a lead byte
    {"SHIFT_JIS", true, 0xB1, 0xFF71},  // half-width katakana, one byte
    {"EUC-JP", true, 0x8F, -3},         // JIS X 0212: three bytes
    {"EUC-TW", true, 0x8E, -4},         // CNS 11643 planes: four bytes
    {"CP932", true, 0xE0, -2},
    {"BIG5", true, 0xA4, -2},
    {"WINDOWS-1252", false, 0x80, 0x20AC},  // the euro sign
    {"WINDOWS-1252", false, 0x81, -1},      // not in the code page
    {"KOI8-R", false, 0xC1, 0x0430},
    {"ISO-8859-15", false, 0xA4, 0x20AC},
};

TEST(BulletMLEncodingTables, AreReadOffIconv) {
    for (const TableCase& c : kTables) {
        bulletml::EncodingTable t;
        std::string why;
        ASSERT_TRUE(bulletml::BuildEncodingTable(c.encoding, t, why)) << c.encoding << ": " << why;
        EXPECT_EQ(t.multiByte, c.multiByte) << c.encoding;
        EXPECT_EQ(t.map[c.byte], c.entry) << c.encoding << " byte " << c.byte;
        for (int b = 0x20; b < 0x7F; b++)
            // ASCII's markup characters are ASCII's bytes.
            if (std::strchr("$@\\^`{}~", b) == nullptr) {
                EXPECT_EQ(t.map[b], b) << c.encoding << " byte " << b;
            }
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Lsbc(const std::string& args) {
    const int status = std::system((std::string(LSBC) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BulletMLLsbc, WritesTheScriptAndThePatternThatCompilesToTheSameBytes) {
    const fs::path dir = fs::temp_directory_path() / ("bulletml_lsbc_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream(dir / "a.xml") << Doc(
            "<action label=\"top\"><repeat><times>4</times><action><fire><direction "
            "type=\"sequence\">90</direction><bullet><action><changeSpeed><speed>0</speed><term>20"
            "</term></changeSpeed></action></bullet></fire></action></repeat></action>");
        std::ofstream(dir / "bad.xml") << Doc("<action label=\"top\"><fier/></action>");
    }
    const std::string d = dir.string();
    ASSERT_EQ(Lsbc("--rank 1 --fixed-rand 0.25 --emitter 300,50 --emit-pat " + d + "/a.pat -o " +
                   d + "/a.lsb " + d + "/a.xml"),
              0);
    ASSERT_TRUE(fs::exists(dir / "a.lsb.map"));
    EXPECT_NE(ReadFile(dir / "a.pat").find("const EMITTER_X = 300.0"), std::string::npos);
    ASSERT_EQ(Lsbc("-o " + d + "/b.lsb " + d + "/a.pat"), 0);
    EXPECT_EQ(ReadFile(dir / "a.lsb"), ReadFile(dir / "b.lsb"));
    // The map names the XML file.
    EXPECT_NE(ReadFile(dir / "a.lsb.map").find("a.xml:1:"), std::string::npos);
    // An error: status 1, nothing written.
    EXPECT_EQ(Lsbc("--emit-pat " + d + "/bad.pat -o " + d + "/bad.lsb " + d + "/bad.xml"), 1);
    EXPECT_FALSE(fs::exists(dir / "bad.lsb"));
    EXPECT_FALSE(fs::exists(dir / "bad.pat"));
    // The BulletML options are for .xml files, but for the rank, which a
    // .pat has too (and the pattern made of the file reads it: the same
    // bytes again with the same rank); a rank beyond 0..1 is refused.
    EXPECT_EQ(Lsbc("--emitter 1,2 " + d + "/a.pat"), 2);
    EXPECT_EQ(Lsbc("--repeat-as-written " + d + "/a.pat"), 2);
    ASSERT_EQ(Lsbc("--repeat-as-written -o " + d + "/w.lsb " + d + "/a.xml"), 0);
    ASSERT_EQ(Lsbc("--rank 1 -o " + d + "/c.lsb " + d + "/a.pat"), 0);
    EXPECT_EQ(ReadFile(dir / "a.lsb"), ReadFile(dir / "c.lsb"));
    EXPECT_EQ(Lsbc("--rank 2 " + d + "/a.xml"), 2);
    EXPECT_EQ(Lsbc("--emitter 3 " + d + "/a.xml"), 2);
    fs::remove_all(dir);
}

}  // namespace
