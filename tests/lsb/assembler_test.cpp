// assembler_test.cpp: the assembly language -> bytes, line by line against
// hand-encoded bytes; labels; errors and warnings with their positions.
#include <gtest/gtest.h>

#include "io/safe_output.h"
#include "tools/lsb/assembler.h"

namespace {

using ByteList = std::vector<uint8_t>;

// Assembles `body` inside a function, so every instruction is allowed, and
// returns the bytes after the 3-byte header "function f".
ByteList Body(const std::string& body) {
    // Only the header line is added, not a closing "end": the assembler accepts a last function
    // left open, so the result holds the header and the body's own bytes and no final 254.
    const AsmResult r = Assemble("function f\n" + body + "\n");
    // gtest's ASSERT macros return without a value, so they cannot be used in a function that
    // returns bytes; a failure is recorded here and the caller goes on. The message text is read
    // only when there is one.
    EXPECT_TRUE(r.ok) << body << ": " << (r.messages.empty() ? "" : r.messages[0].text);
    // The three bytes are 255 for the function, the name's length 1 and 'f'. A longer name in the
    // header above would need a larger offset here.
    return ByteList(r.bytes.begin() + 3, r.bytes.end());
}

// Every operand form's text and bytes on their own: byte_format_test. Here:
// every mnemonic, the integer spellings the assembler takes, and the lines
// around them.
TEST(AssemblerTest, InstructionsAndOperandsEncodeAsTheFormatSays) {
    // One source line and the bytes it alone must give, without the function header that Body
    // strips.
    struct Case {
        const char* line;
        ByteList bytes;
    };
    const Case cases[] = {
        {"push 5", {1, 0, 0, 0, 0, 5}},
        {"push -2", {1, 0, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"push 0x80FFFFFF", {1, 0, 0x80, 0xFF, 0xFF, 0xFF}},
        {"push 4294967295", {1, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"push 1e-7", {1, 1, 0x3E, 0x7A, 0xD7, 0xF2, 0x9A, 0xBC, 0xAF, 0x48}},
        {"push fm[i100]", {1, 7, 100}},
        {"callhost randi", {2, 5, 'r', 'a', 'n', 'd', 'i'}},
        {"callhost \"\"", {2, 0}},
        {"callhost \"a b\\\"\\\\\\x01\"", {2, 6, 'a', ' ', 'b', '"', '\\', 1}},
        {"mov i1, f2", {3, 2, 1, 3, 2}},
        {"add f1, 1", {4, 3, 1, 0, 0, 0, 0, 1}},
        {"sub i1,i2", {5, 2, 1, 2, 2}},
        {"mul i1, i2", {6, 2, 1, 2, 2}},
        {"div i1, i2", {7, 2, 1, 2, 2}},
        {"mod i1, i2", {8, 2, 1, 2, 2}},
        {"and i1, i2", {9, 2, 1, 2, 2}},
        {"or i1, i2", {10, 2, 1, 2, 2}},
        {"xor i1, i2", {11, 2, 1, 2, 2}},
        {"not i1", {12, 2, 1}},
        {"inc i1", {13, 2, 1}},
        {"dec i1", {14, 2, 1}},
        {"clearargs", {15}},
        {"ltz f1", {17, 3, 1}},
        {"lez f1", {18, 3, 1}},
        {"gtz f1", {19, 3, 1}},
        {"gez f1", {20, 3, 1}},
        {"eqz f1", {21, 3, 1}},
        {"nez f1", {22, 3, 1}},
        {"jmp 9", {33, 0, 0, 0, 0, 9}},
        {"jz i1, 9", {34, 2, 1, 0, 0, 0, 0, 9}},
        {"jnz f1, i9", {35, 3, 1, 2, 9}},
        {"op 16", {16}},
        {"op 0x80", {128}},
        {"end", {254}},
        {".byte 1, 0x02, 255", {1, 2, 255}},
        {"  inc i1   ; a comment ; with more", {13, 2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(c.line), c.bytes) << c.line;
}

// A label stands for the number of the next instruction, counting from 1. The function header and
// "end" each take a slot, a line with only a label takes none. A label after the last instruction
// is allowed and names the slot past the end, here 7.
TEST(AssemblerTest, LabelsNameSlotNumbers) {
    // Both directions are covered: @next and @after are used before they are defined, so their
    // values are known only once later lines have been read, while @top points back.
    const AsmResult r = Assemble(R"(top:            ; slot 1
function f      ; slot 1
    jmp @next   ; slot 2
next: inc i1    ; slot 3
    jz i1, @top ; slot 4
    push @after ; slot 5
end             ; slot 6
after:
)");
    ASSERT_TRUE(r.ok);
    // A label reference is encoded just as the written number would be: "jmp @next" is opcode 33,
    // kind 0 and the four bytes of 3.
    const ByteList expected = {255, 1, 'f',                    // function f
                               33,  0, 0, 0, 0, 3,             // jmp 3
                               13,  2, 1,                      // inc i1
                               34,  2, 1, 0, 0, 0, 0, 1,       // jz i1, 1
                               1,   0, 0, 0, 0, 7,             // push 7
                               254};
    EXPECT_EQ(r.bytes, expected);
}

// Any error must leave the byte list empty, even when earlier lines were good. Only the first
// message is compared, so a case may give further ones.
TEST(AssemblerTest, ErrorsSayWhereAndProduceNothing) {
    struct Case {
        // The whole source, not a body, since several cases need code outside a function or a
        // second function.
        const char* source;
        const char* message;  // the first message, formatted for file "x.lsa"
    };
    // Lines and columns count from 1, and the column points at the offending part: " inc" with no
    // operand is reported at column 5, just past the mnemonic, and " mov i1" at column 6, its
    // first operand. "op 13" is refused because that opcode has a mnemonic.
    const Case cases[] = {
        {"function f\n  frob i1\nend\n", "x.lsa:2:3: error: unknown mnemonic 'frob'"},
        {"function f\n inc\n", "x.lsa:2:5: error: inc takes 1 operand, not 0"},
        {"function f\n mov i1\n", "x.lsa:2:6: error: mov takes 2 operands, not 1"},
        {"function f\n clearargs i1\n", "x.lsa:2:12: error: clearargs takes no operand"},
        {"function f\n push i256\n",
         "x.lsa:2:7: error: index 256 does not fit the operand's one byte (0..255)"},
        {"function f\n push 4294967296\n",
         "x.lsa:2:7: error: integer 4294967296 does not fit 32 bits (-2147483648..4294967295)"},
        {"function f\n push 1.2.3\n", "x.lsa:2:7: error: cannot read operand '1.2.3'"},
        {"function f\n push x\n", "x.lsa:2:7: error: cannot read operand 'x'"},
        {"function f\n jmp @nowhere\n", "x.lsa:2:6: error: undefined label 'nowhere'"},
        {"a:\na:\n", "x.lsa:2:1: error: label 'a' is already defined at line 1"},
        {".byte 1\nb:\n", "x.lsa:2:1: error: label 'b' after .byte: its slot number is unknown"},
        {".byte 256\n", "x.lsa:1:7: error: .byte takes bytes 0..255 separated by commas"},
        {"op 13\n", "x.lsa:1:4: error: opcode 13 is written 'inc'"},
        {"op 300\n", "x.lsa:1:4: error: op takes an opcode number 0..255"},
        {"function 1x\n", "x.lsa:1:10: error: expected a name: an identifier or a quoted string"},
        {"function f\n callhost \"a\\q\"\n",
         "x.lsa:2:13: error: unknown escape in a name (\\\\ \\\" \\n \\t \\xHH)"},
        {"function f\nfunction g\n",
         "x.lsa:2:1: error: function g inside function f (missing end): the loader stops here"},
        {"callhost randi\n",
         "x.lsa:1:1: error: callhost outside a function: the loader stops here"},
        {"clearargs\n", "x.lsa:1:1: error: clearargs outside a function: the loader stops here"},
        {"end\n", "x.lsa:1:1: error: end outside a function: the loader stops here"},
        {"function f\n push raw(1, 2)\n",
         "x.lsa:2:7: error: raw(KIND, INDEX) takes a kind 2..255 and an index 0..255"},
    };
    for (const Case& c : cases) {
        const AsmResult r = Assemble(c.source);
        EXPECT_FALSE(r.ok) << c.source;
        EXPECT_TRUE(r.bytes.empty()) << c.source;
        // This must stop the test, because the next line reads the first message.
        ASSERT_FALSE(r.messages.empty()) << c.source;
        EXPECT_EQ(FormatAsmMessage("x.lsa", r.messages[0]), c.message) << c.source;
    }
}

// Literals that do not fit their operand are errors at their own column,
// never wrapped or rounded away without a word.
TEST(AssemblerTest, OutOfRangeLiteralsAreErrorsAtTheirColumn) {
    struct Case {
        // Leading spaces in the literal count towards the column: in " push X" the operand starts
        // at column 7.
        const char* line;     // inside "function f", so on line 2
        const char* message;  // formatted for file "x.lsa"
    };
    // Several values are chosen so that cutting them to 64 bits would give a valid one:
    // 18446744073709551617 would become 1, raw kind 0x10000000000000002 would become 2, and opcode
    // 0x10000000000000010 would become 16. A check made after such a wrap would let them through.
    // The message must also repeat the literal as it was written, in hex or decimal.
    const Case cases[] = {
        {" push 0x10000000000000000",
         "x.lsa:2:7: error: integer 0x10000000000000000 does not fit 32 bits "
         "(-2147483648..4294967295)"},
        {" push 0xFFFFFFFFFFFFFFFF",
         "x.lsa:2:7: error: integer 0xFFFFFFFFFFFFFFFF does not fit 32 bits "
         "(-2147483648..4294967295)"},
        {" push 18446744073709551617",
         "x.lsa:2:7: error: integer 18446744073709551617 does not fit 32 bits "
         "(-2147483648..4294967295)"},
        {" push -99999999999999999999999",
         "x.lsa:2:7: error: integer -99999999999999999999999 does not fit 32 bits "
         "(-2147483648..4294967295)"},
        {" push -2147483649",
         "x.lsa:2:7: error: integer -2147483649 does not fit 32 bits (-2147483648..4294967295)"},
        {" mov i1, 0x100000000",
         "x.lsa:2:10: error: integer 0x100000000 does not fit 32 bits (-2147483648..4294967295)"},
        {" push raw(0x10000000000000002,1)",
         "x.lsa:2:11: error: raw kind 0x10000000000000002 does not fit the kind byte (0..255)"},
        {" push raw(256, 1)",
         "x.lsa:2:11: error: raw kind 256 does not fit the kind byte (0..255)"},
        {" push raw( 9 ,  0x1FF )",
         "x.lsa:2:17: error: raw index 0x1FF does not fit the one byte (0..255)"},
        {" push raw(9, -1)", "x.lsa:2:14: error: raw index -1 does not fit the one byte (0..255)"},
        {" push i99999999999999999999",
         "x.lsa:2:7: error: index 99999999999999999999 does not fit the operand's one byte "
         "(0..255)"},
        {" push fm[i1000]",
         "x.lsa:2:7: error: index 1000 does not fit the operand's one byte (0..255)"},
        {".byte 1, 0x10000000000000001",
         "x.lsa:2:10: error: .byte takes bytes 0..255 separated by commas"},
        {"op 0x10000000000000010", "x.lsa:2:4: error: op takes an opcode number 0..255"},
        {" push 1e400",
         "x.lsa:2:7: error: real 1e400 overflows to infinity (write inf if that is meant)"},
        {" mov f1, -1.5e309",
         "x.lsa:2:10: error: real -1.5e309 overflows to infinity (write inf if that is meant)"},
        {" push 1e-400", "x.lsa:2:7: error: real 1e-400 underflows to zero"},
        {" push -0.00001e-320", "x.lsa:2:7: error: real -0.00001e-320 underflows to zero"},
    };
    for (const Case& c : cases) {
        const AsmResult r = Assemble(std::string("function f\n") + c.line + "\n");
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_TRUE(r.bytes.empty()) << c.line;
        // Stricter than the test above: one bad literal gives exactly one message, with no
        // follow-up error from the same line.
        ASSERT_EQ(r.messages.size(), 1u) << c.line;
        EXPECT_EQ(FormatAsmMessage("x.lsa", r.messages[0]), c.message) << c.line;
    }
    // The edges themselves still fit; zero stays zero however it is written,
    // the smallest subnormal is not an underflow, and infinity is written inf.
    const std::pair<const char*, ByteList> fits[] = {
        {"push -2147483648", {1, 0, 0x80, 0, 0, 0}},
        {"push 0x00000000000000000000FFFFFFFF", {1, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"push raw(255, 255)", {1, 255, 255}},
        {"push 0e-400", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"push 0.000e999", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"push 5e-324", {1, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"push 1.7976931348623157e308", {1, 1, 0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"push inf", {1, 1, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0}},
    };
    // Body also checks that each line assembled without an error. The bytes show the edges: 5e-324
    // sets only the lowest bit of the double, and the largest finite value, 7F EF FF ..., sits
    // just below inf, 7F F0 00 ....
    for (const auto& [line, bytes] : fits) EXPECT_EQ(Body(line), bytes) << line;
}

// Source text quoted in a message shows a NUL or a control byte as an
// escape; nothing after it is cut off.
TEST(AssemblerTest, MessagesQuoteHostileTextWithEscapes) {
    using namespace std::string_literals;
    struct Case {
        // A std::string rather than a char pointer, so that a NUL inside the source does not end
        // it.
        std::string source;
        std::string message;
    };
    // The s suffix keeps the literal's full length, NULs included. Some cases hold the raw byte in
    // the source; others hold the assembler's own escape \x00, which is decoded into the name and
    // must be escaped again when the name is shown. A NUL appears as \0, other control bytes as \x
    // and two digits.
    const Case cases[] = {
        {"function f\n push 5\0tail\n"s, "x.lsa:2:7: error: cannot read operand '5\\0tail'"},
        {"function f\n fr\x01ob\x7f i1\n"s, "x.lsa:2:2: error: unknown mnemonic 'fr\\x01ob\\x7f'"},
        {"function \"a\\x00b\"\nfunction g\n"s,
         "x.lsa:2:1: error: function g inside function a\\0b (missing end): the loader stops here"},
        {"function f\n callhost \"ran\\x00di\\n\"\n"s,
         "x.lsa:2:2: warning: 'ran\\0di\\n' is not a host function (randi, randr, CreateBullet, "
         "SetBulletPropf, SetBulletPropi): the call runs nothing"},
    };
    // r.ok is not checked, since the last case is a warning and not an error.
    for (const Case& c : cases) {
        const AsmResult r = Assemble(c.source);
        ASSERT_FALSE(r.messages.empty()) << QuoteText(c.source);
        EXPECT_EQ(FormatAsmMessage("x.lsa", r.messages[0]), c.message) << QuoteText(c.source);
    }
    // A long run of NUL bytes is quoted in full, each one escaped.
    std::string escaped;
    for (int i = 0; i < 600; i++) escaped += "\\0";
    // The "end" after the NULs has no line break before it, so it belongs to the operand; seeing
    // it in the message proves that the text after the run is kept.
    const AsmResult r = Assemble("function f\n push 9" + std::string(600, '\0') + "end\n");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(FormatAsmMessage("x.lsa", r.messages[0]),
              "x.lsa:2:7: error: cannot read operand '9" + escaped + "end'");
}

TEST(AssemblerTest, TableLimitsAreErrors) {
    std::string nine;
    for (int i = 0; i < 9; i++) nine += "function f" + std::to_string(i) + "\nend\n";
    AsmResult r = Assemble(nine);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(FormatAsmMessage("x", r.messages[0]),
              "x:17:1: error: a 9th function: the function index holds 8");

    std::string many = "function f\n";
    for (int i = 0; i < 65536; i++) many += "op 16\n";
    r = Assemble(many);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(FormatAsmMessage("x", r.messages[0]),
              "x:65537:1: error: more than 65536 instructions: the instruction table is full");
}

// Code that would fail only when it runs still assembles: r.ok stays true and the bytes are
// produced, with a warning for each problem.
TEST(AssemblerTest, RunTimeFaultsAreWarningsAndTheBytesAreWritten) {
    // The instructions start at column 5, and the columns expected below depend on that
    // indentation.
    const AsmResult r = Assemble(R"(function f
    inc 5
    mov i101, f103
    mod f1, 2
    push im[i200]
    callhost randy
    push raw(8, 0)
end
)");
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.bytes.empty());
    std::vector<std::string> texts;
    for (const AsmMessage& m : r.messages) {
        // ok alone does not show that each message is marked as a warning, so the flag is checked
        // one by one.
        EXPECT_FALSE(m.error);
        texts.push_back(FormatAsmMessage("w", m));
    }
    const std::vector<std::string> expected = {
        "w:2:9: warning: operand A of inc is an immediate: a fatal script error when it runs",
        "w:3:9: warning: operand A: i101 is beyond i100: a fatal script error when it runs",
        "w:3:15: warning: operand B: f103 is beyond f102: a fatal script error when it runs",
        "w:4:9: warning: operand A is a real: mod takes integers only (a fatal script error)",
        "w:5:10: warning: operand A: i200 is beyond i100: a fatal script error when it runs",
        "w:6:5: warning: 'randy' is not a host function (randi, randr, CreateBullet, "
        "SetBulletPropf, SetBulletPropi): the call runs nothing",
        "w:7:10: warning: operand A has kind 8: a fatal script error when it is evaluated",
    };
    EXPECT_EQ(texts, expected);
}

// Only the last function may lack its "end"; a second function header inside an open one is an
// error, as tested above. Body relies on this rule.
TEST(AssemblerTest, AMissingLastEndIsFineAsForTheLoader) {
    const AsmResult r = Assemble("function update\n inc i1\n");
    EXPECT_TRUE(r.ok);
    // Not even a warning is given for the missing "end".
    EXPECT_TRUE(r.messages.empty());
}

}  // namespace
