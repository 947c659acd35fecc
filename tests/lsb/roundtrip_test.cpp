// roundtrip_test.cpp: lsbasm -> lsbdis -> lsbasm gives the same bytes, for
// assembly sources and for compiled files the assembler would not write
// (malformed, cut short, over the table sizes); the disassembler says where
// the loader stops exactly where ReadScript stops; and the disassembly of
// golden/every_form.lsa is golden/every_form.dis.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "script/byte_format.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "tools/lsb/assembler.h"
#include "tools/lsb/disassembler.h"
#include "tools/lsb/file_bytes.h"

namespace {

using ByteList = std::vector<uint8_t>;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the bytes even when the check fails, in which case the list is empty and the caller's
// comparison runs on that.
ByteList AssembleOk(const std::string& source) {
    const AsmResult r = Assemble(source);
    EXPECT_TRUE(r.ok) << (r.messages.empty() ? "" : FormatAsmMessage("source", r.messages[0]));
    return r.bytes;
}

// What the loader makes of these bytes: {instructionTop, result}.
std::pair<int32_t, int32_t> Load(const ByteList& bytes) {
    ScriptProgram program;
    // Each capture must be closed by GetCapturedStderr before the next one starts, since gtest
    // allows one at a time; the text itself is dropped.
    testing::internal::CaptureStderr();  // the table-full lines
    const int32_t result = ReadScript(program, bytes, false);
    testing::internal::GetCapturedStderr();
    return {program.instructionTop, result};
}

// The text of the disassembly is the middle form: assembling it must rebuild the input exactly,
// and its idea of where loading ends must match what ReadScript does with the same bytes.
void ExpectRoundTrip(const ByteList& bytes, const std::string& what) {
    const Disassembly dis = Disassemble(bytes);
    const AsmResult again = Assemble(dis.text);
    // A failed ASSERT leaves this helper only, so the caller goes on with its next case. The text
    // is cut to 2000 characters because the table-size cases disassemble to tens of thousands of
    // lines.
    ASSERT_TRUE(again.ok) << what << "\n" << dis.text.substr(0, 2000);
    EXPECT_EQ(again.bytes, bytes) << what << "\n" << dis.text.substr(0, 2000);
    const auto [top, result] = Load(bytes);
    EXPECT_EQ(dis.instructionTop, top) << what;
    EXPECT_EQ(dis.loaderResult, result) << what;
}

TEST(RoundTripTest, AssemblySources) {
    ExpectRoundTrip(AssembleOk(ReadText(GOLDEN_DIR "/every_form.lsa")), "every_form.lsa");
    ExpectRoundTrip(AssembleOk(ReadText(PATTERN_LSA)), "patterns/test.lsa");
    ExpectRoundTrip({}, "an empty file");
}

TEST(RoundTripTest, TheGoldenDisassembly) {
    // The text is compared whole, so any change to the layout or comments of the disassembly needs
    // a new golden file.
    const Disassembly dis = Disassemble(AssembleOk(ReadText(GOLDEN_DIR "/every_form.lsa")));
    EXPECT_EQ(dis.text, ReadText(GOLDEN_DIR "/every_form.dis"));
}

TEST(RoundTripTest, FilesTheAssemblerWouldNotWrite) {
    // Prepends the header of a function init, so that a case can list just the bytes inside it.
    auto withHeader = [](ByteList body) {
        ByteList b = {255, 4, 'i', 'n', 'i', 't'};
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    struct Case {
        const char* what;
        ByteList bytes;
    };
    // The cut-off cases end at different points of an instruction: after the opcode, the kind
    // byte, part of the value or part of a name. The first value in the reals case is a NaN with
    // an extra low bit set, which the plain word nan could not bring back.
    std::vector<Case> cases = {
        {"a nested header", withHeader({13, 2, 1, 255, 1, 'g', 13, 2, 2, 254})},
        {"a host call outside a function", {16, 2, 5, 'r', 'a', 'n', 'd', 'i', 254}},
        {"an argument reset outside", {15, 16}},
        {"an end marker outside", {254, 254}},
        {"the end right after a header opcode", {16, 255}},
        {"the end right after a host call opcode", withHeader({2})},
        {"a kind byte cut off", withHeader({3, 2, 1})},
        {"value bytes cut off", withHeader({1, 1, 0x3F, 0xF0})},
        {"an index byte cut off", withHeader({1, 6})},
        {"a name cut off", withHeader({2, 9, 'r', 'a'})},
        {"a header name cut off", {255, 9, 'u', 'p'}},
        {"names with every byte", withHeader({2, 4, 0, '"', '\\', 0xE9, 254})},
        {"kinds 8 to 255 and big indexes", withHeader({3, 8, 0, 255, 255, 1, 2, 250, 1, 7, 222})},
        {"reals that need their bits",
         withHeader({1, 1, 0xFF, 0xF8, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"every opcode byte",
         [] {
             // Each with what it carries (byte_format_test holds the layout).
             ByteList b = {255, 0};
             // The opcode doubles as the register index, which makes each entry different. Opcode
             // 2 is left out here because it carries a name instead of operands; 254 is added last
             // since it closes the function.
             for (int op = 0; op < 254; op++) {
                 if (op == 2 || op == 15) continue;
                 const ScriptOperand index = IndexOperand(IntReg, static_cast<uint32_t>(op));
                 EncodeInstruction(b, op, index, index);
             }
             b.push_back(254);
             return b;
         }()},
    };
    ByteList nine;
    for (int i = 0; i < 9; i++) nine.insert(nine.end(), {255, 1, static_cast<uint8_t>('a' + i), 16, 254});
    cases.push_back({"a ninth function", nine});
    ByteList full = {255, 1, 'f'};
    // With the header, 65535 one-byte opcodes fill the table's 65536 places. The seven further
    // ones and the inc lie beyond it and must still survive the round trip.
    full.resize(3 + 65535 + 7, 16);
    full.insert(full.end(), {13, 2, 1});
    cases.push_back({"more than 65536 instructions", full});
    ByteList exact = {255, 1, 'f'};
    // One header and 65535 opcodes: the table is full but nothing is left over.
    exact.resize(3 + 65535, 16);
    cases.push_back({"exactly 65536 instructions", exact});
    for (const Case& c : cases) ExpectRoundTrip(c.bytes, c.what);
}

TEST(RoundTripTest, TheDisassemblerSaysWhereTheLoaderStops) {
    // Slots 1 to 3 are the header, inc i1 and its end marker. The second 254 lands in slot 4 with
    // no function open, so loading stops there, and the two bytes 16 after it are listed raw
    // instead of being decoded.
    const Disassembly dis = Disassemble({255, 1, 'f', 13, 2, 1, 254, 254, 16, 16});
    EXPECT_EQ(dis.loaderResult, 1);
    EXPECT_EQ(dis.instructionTop, 4);
    EXPECT_NE(dis.text.find("; Slot 4: an end marker outside a function. The loader stores opcode "
                            "0xfe in the slot and stops here (ReadScript returns 1).\n"
                            "; The rest of the file, byte for byte:\n"
                            ".byte 0xfe, 0x10, 0x10\n"),
              std::string::npos)
        << dis.text;
}

}  // namespace
