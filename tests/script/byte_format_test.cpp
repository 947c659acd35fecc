// byte_format_test.cpp: the script format's one table -- every operand kind
// and every opcode through encode -> bytes -> decode, and every operand and
// name form through text -> parse -> text. The assembler, disassembler and
// loader tests take the bytes of single operands and the opcodes' layout
// from here and test only what they add to it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/byte_format.h"
#include "script/opcodes.h"

namespace {

using ByteList = std::vector<uint8_t>;

// One row serves three tests: the round trip through bytes, the round trip through text, and the
// cut at each byte. The bytes start with the kind, and the payload follows with its high byte
// first, so IntOperand(5) is 0, 0, 0, 0, 5. A new row is picked up by all three.
struct OperandCase {
    ScriptOperand operand;
    ByteList bytes;
    // Also names the row in failure messages, so it must be a readable text for bit patterns too.
    const char* shortest;  // OperandText, RealForm::Shortest
    // Equal to the shortest text unless 17 significant digits show more: 0.1 becomes
    // 0.10000000000000001, while 2.5 stays as it is.
    const char* digits17;  // OperandText, RealForm::Digits17
};

// Every kind the file can hold, the edges of each, and the reals whose two
// texts differ.
const OperandCase kOperands[] = {
    {IntOperand(5), {0, 0, 0, 0, 5}, "5", "5"},
    {IntOperand(-2), {0, 0xFF, 0xFF, 0xFF, 0xFE}, "-2", "-2"},
    {IntOperand(INT32_MIN), {0, 0x80, 0, 0, 0}, "-2147483648", "-2147483648"},
    {IntOperand(INT32_MAX), {0, 0x7F, 0xFF, 0xFF, 0xFF}, "2147483647", "2147483647"},
    {RealOperand(1.0), {1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, "1.0", "1.0"},
    {RealOperand(2.5), {1, 0x40, 0x04, 0, 0, 0, 0, 0, 0}, "2.5", "2.5"},
    {RealOperand(0.1),
     {1, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A},
     "0.1",
     "0.10000000000000001"},
    {RealOperand(1e-7),
     {1, 0x3E, 0x7A, 0xD7, 0xF2, 0x9A, 0xBC, 0xAF, 0x48},
     "1e-07",
     "9.9999999999999995e-08"},
    {RealOperand(-0.0), {1, 0x80, 0, 0, 0, 0, 0, 0, 0}, "-0.0", "-0.0"},
    // Round numbers in full, not as 3e+02; from 10^17 on, as %g writes them.
    {RealOperand(300.0), {1, 0x40, 0x72, 0xC0, 0, 0, 0, 0, 0}, "300.0", "300.0"},
    {RealOperand(-4.5e6), {1, 0xC1, 0x51, 0x2A, 0x88, 0, 0, 0, 0}, "-4500000.0", "-4500000.0"},
    {RealOperand(1e16),
     {1, 0x43, 0x41, 0xC3, 0x79, 0x37, 0xE0, 0x80, 0},
     "10000000000000000.0",
     "10000000000000000.0"},
    {RealOperand(1e17), {1, 0x43, 0x76, 0x34, 0x57, 0x85, 0xD8, 0xA0, 0}, "1e+17", "1e+17"},
    {RealOperand(1e300),
     {1, 0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C},
     "1e+300",
     "1.0000000000000001e+300"},
    {RealOperand(5e-324), {1, 0, 0, 0, 0, 0, 0, 0, 1}, "5e-324", "4.9406564584124654e-324"},
    {RealOperand(INFINITY), {1, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, "inf", "inf"},
    {RealOperand(-INFINITY), {1, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0}, "-inf", "-inf"},
    {RealBitsOperand(0x7FF8000000000001),
     {1, 0x7F, 0xF8, 0, 0, 0, 0, 0, 1},
     "real:0x7ff8000000000001",
     "real:0x7ff8000000000001"},
    {RealBitsOperand(0xFFF8000000000000),
     {1, 0xFF, 0xF8, 0, 0, 0, 0, 0, 0},
     "real:0xfff8000000000000",
     "real:0xfff8000000000000"},
    {IndexOperand(IntReg, 7), {2, 7}, "i7", "i7"},
    {IndexOperand(IntReg, 0), {2, 0}, "i0", "i0"},
    {IndexOperand(RealReg, 102), {3, 102}, "f102", "f102"},
    {IndexOperand(IntMem, 255), {4, 255}, "im255", "im255"},
    {IndexOperand(RealMem, 0), {5, 0}, "fm0", "fm0"},
    {IndexOperand(IntMemIndirect, 3), {6, 3}, "im[i3]", "im[i3]"},
    {IndexOperand(RealMemIndirect, 100), {7, 100}, "fm[i100]", "fm[i100]"},
    {IndexOperand(Name, 0), {8, 0}, "raw(8, 0)", "raw(8, 0)"},
    {IndexOperand(9, 200), {9, 200}, "raw(9, 200)", "raw(9, 200)"},
    {IndexOperand(255, 255), {255, 255}, "raw(255, 255)", "raw(255, 255)"},
};

// Compares the payload as bits, not as a number: a NaN equals itself here, and -0.0 differs from
// 0.0, which a comparison of doubles would get the wrong way round. The text pointer takes no
// part.
bool SameOperand(const ScriptOperand& a, const ScriptOperand& b) {
    return a.kind == b.kind && a.payload == b.payload;
}

TEST(ByteFormatTest, EveryOperandKindEncodesAndDecodesBack) {
    for (const OperandCase& c : kOperands) {
        const std::string what = c.shortest;
        ByteList bytes;
        // Encoding is checked against the bytes written out in the table before they are decoded,
        // so an encoder and decoder that share the same mistake cannot agree their way through.
        EncodeOperand(bytes, c.operand);
        EXPECT_EQ(bytes, c.bytes) << what;
        ByteReader in(bytes);
        ScriptOperand back;
        DecodeOperand(in, back);
        EXPECT_TRUE(SameOperand(back, c.operand)) << what;
        EXPECT_TRUE(in.AtEnd()) << what << ": the operand is all its bytes";
        EXPECT_EQ(back.text, nullptr) << what;
    }
}

TEST(ByteFormatTest, EveryOperandTextParsesBackToTheSameOperand) {
    for (const OperandCase& c : kOperands) {
        for (const RealForm form : {RealForm::Shortest, RealForm::Digits17}) {
            const std::string text = OperandText(c.operand, form);
            // Both branches are char pointers, but text is a std::string, so this compares
            // characters and not addresses.
            EXPECT_EQ(text, form == RealForm::Shortest ? c.shortest : c.digits17);
            const OperandParse parsed = ParseOperandText(text);
            ASSERT_TRUE(parsed.ok) << text << ": " << parsed.error;
            EXPECT_TRUE(SameOperand(parsed.operand, c.operand)) << text;
            EXPECT_TRUE(parsed.label.empty()) << text;
            // Printing the parsed operand in the same form must give the same text again, so
            // repeated passes through text do not drift.
            EXPECT_EQ(OperandText(parsed.operand, form), text);
        }
    }
}

// An operand that the end of the input cuts short, at any of its bytes,
// reads as kind -1; an index operand then has no payload.
TEST(ByteFormatTest, AnOperandCutShortAtAnyByteDecodesAsKindMinusOne) {
    for (const OperandCase& c : kOperands) {
        // Stops one short of the full size: n = 0 is empty input, and the last prefix lacks just
        // the final byte. An integer is tried with 0 to 4 bytes, a real with 0 to 8.
        for (size_t n = 0; n < c.bytes.size(); n++) {
            const ByteList prefix(c.bytes.begin(), c.bytes.begin() + static_cast<long>(n));
            ByteReader in(prefix);
            // Starts from values no cut operand should end with, so a decoder that returns early
            // without setting the kind or the payload is noticed.
            ScriptOperand back{99, 99, nullptr};
            DecodeOperand(in, back);
            EXPECT_EQ(back.kind, -1) << c.shortest << ", " << n << " bytes";
            // With no byte or only the kind byte read, nothing of the payload has arrived. Longer
            // prefixes are left out because their payload keeps what was read.
            if (n <= 1) {
                EXPECT_EQ(back.payload, 0u) << c.shortest << ", " << n << " bytes";
            }
            EXPECT_TRUE(in.AtEnd());
            EXPECT_EQ(OperandText(back, RealForm::Shortest), "kind(-1)");
        }
    }
    // The bytes an immediate had before the cut stay in its payload.
    const ByteList cut = {1, 0x3F, 0xF0};
    ByteReader in(cut);
    ScriptOperand back;
    DecodeOperand(in, back);
    // The bytes are shifted in from the low end: 0x3F, then 0x3F00 + 0xF0 = 0x3FF0. They are not
    // moved up to where they would stand in a complete real.
    EXPECT_EQ(back.payload, 0x3FF0u);
}

// What each opcode carries, as the format lists it, written out here rather
// than taken from the opcode table it checks.
int OperandsOf(int op) {
    // The ranges include both ends: 12 to 14 take one operand, 15 and 16 none, 17 to 22 one again.
    if (op == 1 || (op >= 12 && op <= 14) || (op >= 17 && op <= 22) || op == 33) return 1;
    if ((op >= 3 && op <= 11) || op == 34 || op == 35) return 2;
    return 0;
}
// OperandsOf gives 0 for both of these, so no opcode is expected to carry a name and operands
// together.
bool CarriesAName(int op) { return op == 2 || op == 255; }

TEST(ByteFormatTest, EveryOpcodeEncodesWhatItCarriesAndDecodesBack) {
    // The two operands differ in kind and length, two bytes against nine, so swapped or repeated
    // operands change the bytes.
    const ScriptOperand a = IndexOperand(RealReg, 9);
    const ScriptOperand b = RealOperand(0.5);
    for (int op = 0; op < 256; op++) {
        ByteList bytes;
        // Each opcode gets both operands and the name, and the encoder must write only those that
        // belong to it. For opcode 0 that leaves the opcode byte alone.
        EncodeInstruction(bytes, op, a, b, "SetBulletPropf");
        ByteList expected = {static_cast<uint8_t>(op)};
        if (CarriesAName(op)) {
            // The leading 14 is the length byte; the name has no terminator.
            const ByteList name = {14,  'S', 'e', 't', 'B', 'u', 'l', 'l',
                                   'e', 't', 'P', 'r', 'o', 'p', 'f'};
            expected.insert(expected.end(), name.begin(), name.end());
        }
        if (OperandsOf(op) >= 1) expected.insert(expected.end(), {3, 9});
        if (OperandsOf(op) == 2) expected.insert(expected.end(), {1, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0});
        ASSERT_EQ(bytes, expected) << "opcode " << op;

        // Decoded as the loader does it: the opcode says what follows.
        ByteReader in(bytes);
        ASSERT_EQ(in.Byte(), op);
        // From here the opcode table steers the decoding, while the expectations still come from
        // OperandsOf. A table entry that claims too little leaves bytes unread and fails the AtEnd
        // check below.
        const Carries carries = OpcodeCarries(op);
        ScriptOperand da, db;
        std::string name;
        if (carries == Carries::Name) {
            const int length = in.Byte();
            for (int i = 0; i < length; i++) name.push_back(static_cast<char>(in.Byte()));
            EXPECT_EQ(name, "SetBulletPropf") << "opcode " << op;
        }
        if (carries == Carries::OneOperand || carries == Carries::TwoOperands)
            DecodeOperand(in, da);
        if (carries == Carries::TwoOperands) DecodeOperand(in, db);
        EXPECT_TRUE(in.AtEnd()) << "opcode " << op;
        if (OperandsOf(op) >= 1) {
            EXPECT_TRUE(SameOperand(da, a)) << "opcode " << op;
        }
        if (OperandsOf(op) == 2) {
            EXPECT_TRUE(SameOperand(db, b)) << "opcode " << op;
        }
        // Every opcode with a mnemonic names one of these layouts, and only
        // the named ones carry anything.
        if (!OpcodeMnemonic(op)) {
            EXPECT_EQ(carries, Carries::Nothing) << "opcode " << op;
        }
    }
}

TEST(ByteFormatTest, NamesEncodeWithTheirLengthAndTheirTextParsesBack) {
    struct Case {
        std::string name;
        const char* text;
    };
    // Plain identifiers, dots included, stay bare; an empty name, a leading digit or any other
    // character brings quotes. Control and high bytes become two hex digits, newline and tab too.
    // The name with a zero byte is built with its length, 4, since a plain literal would end at
    // the zero.
    const Case cases[] = {
        {"randi", "randi"},
        {"_a.b9", "_a.b9"},
        {"", "\"\""},
        {"9lives", "\"9lives\""},
        {"a b\"\\", "\"a b\\\"\\\\\""},
        {std::string("\x01\xE9\0z", 4), "\"\\x01\\xe9\\x00z\""},
        {"line\nnext\t", "\"line\\x0anext\\x09\""},
    };
    for (const Case& c : cases) {
        ByteList bytes;
        EncodeName(bytes, c.name);
        // Must hold before the next two lines, which read the length byte and start one past it.
        // An empty name is the single byte 0.
        ASSERT_EQ(bytes.size(), c.name.size() + 1);
        EXPECT_EQ(bytes[0], c.name.size());
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.end()), c.name);
        EXPECT_EQ(NameText(c.name), c.text);
        const NameParse parsed = ParseNameText(c.text);
        ASSERT_TRUE(parsed.ok) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.name, c.name) << c.text;
    }
    // The escapes the parser reads besides the ones NameText writes.
    const NameParse escapes = ParseNameText("\"\\n\\t\\\\\"");
    ASSERT_TRUE(escapes.ok);
    EXPECT_EQ(escapes.name, "\n\t\\");
    // 255 is the largest length one byte can hold; the test of bad texts below has 256 refused.
    EXPECT_TRUE(ParseNameText(std::string(255, 'n')).ok);
}

TEST(ByteFormatTest, LabelsAreIntegerOperandsToResolve) {
    const OperandParse p = ParseOperandText("@loop.2");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.label, "loop.2");
    // The operand alone looks just like a literal 0. Only the non-empty label, kept without its @,
    // tells the caller that a slot is still to be filled in.
    EXPECT_TRUE(SameOperand(p.operand, IntOperand(0)));
}

// Texts that are no operand or no name: the message and the byte of the
// text it points at.
TEST(ByteFormatTest, TextThatIsNoOperandSaysWhyAndWhere) {
    struct Case {
        // A std::string, because one of the texts contains a zero byte.
        std::string text;
        const char* error;
        int offset;
    };
    // Offsets count bytes from 0. Most errors point at the start of the text, but the raw range
    // errors point at the number at fault: in "raw(256, 1)" it begins at byte 4. Integers are
    // accepted up to 4294967295, the unsigned 32-bit limit, so 4294967296 is the first one
    // refused.
    const Case operands[] = {
        {"", "missing operand", 0},
        {"x", "cannot read operand 'x'", 0},
        {"1.2.3", "cannot read operand '1.2.3'", 0},
        {"@9", "cannot read operand '@9'", 0},
        {"i", "cannot read operand 'i'", 0},
        {"real:0x12345678901234567", "cannot read operand 'real:0x12345678901234567'", 0},
        {"i256", "index 256 does not fit the operand's one byte (0..255)", 0},
        {"fm[i1000]", "index 1000 does not fit the operand's one byte (0..255)", 0},
        {"4294967296", "integer 4294967296 does not fit 32 bits (-2147483648..4294967295)", 0},
        {"raw(256, 1)", "raw kind 256 does not fit the kind byte (0..255)", 4},
        {"raw( 9 ,  0x1FF )", "raw index 0x1FF does not fit the one byte (0..255)", 10},
        {"raw(1, 2)", "raw(KIND, INDEX) takes a kind 2..255 and an index 0..255", 0},
        {"1e400", "real 1e400 overflows to infinity (write inf if that is meant)", 0},
        {"1e-400", "real 1e-400 underflows to zero", 0},
        {std::string("5\0", 2), "cannot read operand '5\\0'", 0},
    };
    for (const Case& c : operands) {
        const OperandParse p = ParseOperandText(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
        EXPECT_EQ(p.offset, c.offset) << c.text;
    }
    // The opening quote counts as byte 0. A bad escape is reported at its backslash, not at the
    // letter after it: in "ab\q" that is byte 3.
    const Case names[] = {
        {"1x", "expected a name: an identifier or a quoted string", 0},
        {"\"a\"b\"", "'\"' inside a name: write \\\"", 2},
        {"\"ab\\q\"", "unknown escape in a name (\\\\ \\\" \\n \\t \\xHH)", 3},
        {"\"\\x4\"", "unknown escape in a name (\\\\ \\\" \\n \\t \\xHH)", 1},
        {std::string(256, 'n'), "a name holds at most 255 bytes, not 256", 0},
    };
    for (const Case& c : names) {
        const NameParse p = ParseNameText(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
        EXPECT_EQ(p.offset, c.offset) << c.text;
    }
}

// Generated bit patterns (NaNs, subnormals and all): both texts of every
// real read back to the same bits.
TEST(ByteFormatTest, GeneratedRealsReadBackFromBothTexts) {
    // A fixed start gives the same patterns on each run. It must not be zero, since the shifts and
    // xors below would then yield zero for ever.
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Built from bits rather than from a double, so a NaN's payload reaches the text
        // unchanged.
        const ScriptOperand o = RealBitsOperand(x);
        const std::string shortest = OperandText(o, RealForm::Shortest);
        const std::string full = OperandText(o, RealForm::Digits17);
        for (const std::string& text : {shortest, full}) {
            const OperandParse p = ParseOperandText(text);
            ASSERT_TRUE(p.ok) << text << ": " << p.error;
            // Compared as bits, since a NaN is unequal to itself as a number. The assertion ends
            // the test at the first bad pattern instead of reporting thousands.
            ASSERT_EQ(p.operand.payload, x) << text;
        }
    }
}

}  // namespace
