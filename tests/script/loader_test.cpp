// loader_test.cpp: the name hash and ReadScript -- operand bytes, structure
// checks, the malformed-file returns, the table limits and the trace lines.
#include "script_fixture.h"
#include "script/opcodes.h"

namespace {

// Feeds hand-built byte strings to ReadScript and checks its return value against what it left in
// the program tables. A return of 0 means the whole input was taken, and 1 means the reading
// stopped early with the earlier instructions still in place. Instructions fill the table from
// slot 1 while the function index starts at 0, so slot and entry numbers differ throughout. Tests
// that read more than once reset the machine in between, because they look at absolute slots and
// counts.
class LoaderTest : public ScriptTest {
protected:
    int32_t Read(const Bytes& bytes) { return ReadScript(bytes.b); }
};

TEST(HashNameTest, Djb2OverSignedBytes) {
    EXPECT_EQ(HashName(""), 5381);
    // 5381*33+105 = 177678; *33+110 = 5863484; *33+105 = 193495077;
    // *33+116 = 6385337657, which wraps to 2090370361.
    EXPECT_EQ(HashName("init"), 2090370361);
    // 0xE9 is 233, or 233 - 256 = -23 as a signed byte, so the hash is 177573 - 23 = 177550.
    // Reading the byte as unsigned would give 177806.
    EXPECT_EQ(HashName("\xe9"), 5381 * 33 - 23) << "0xE9 counts as -23";
    // 32 bytes of 'z' wrap many times; compare with the formula in 64 bits.
    std::string longName(32, 'z');
    // Masking after each step keeps h below 2^32, so h * 33 cannot overflow 64 bits and the
    // expected value needs no signed wraparound.
    uint64_t h = 5381;
    for (char c : longName) h = (h * 33 + static_cast<uint64_t>(c)) & 0xFFFFFFFF;
    EXPECT_EQ(HashName(longName.c_str()), static_cast<int32_t>(static_cast<uint32_t>(h)));
}

TEST_F(LoaderTest, EmptyInputLoadsNothing) {
    EXPECT_EQ(Read(Bytes{}), 0);
    EXPECT_EQ(instructionTop, 0);
    EXPECT_EQ(functionCount, 0);
    EXPECT_EQ(instructionTable[1].opcode, 0);
}

// The bytes of each operand kind on their own: byte_format_test. Here: that
// the loader puts them in the instruction's operands, in order.
TEST_F(LoaderTest, OperandBytes) {
    Bytes b;
    // Kind byte 0, then four bytes with the highest first: FF FF FF FE is -2.
    b.op(OpPush).raw({0x00, 0xFF, 0xFF, 0xFF, 0xFE});
    b.op(16);  // carries nothing: the next byte is an opcode
    b.op(OpMove).raw({0x09, 0xC8, 0x07, 0x01});  // a kind of 9 loads with its index byte
    // Kind 1 takes eight bytes, highest first, so the second operand begins at the 0x02 after the
    // zeros.
    b.op(OpJumpZero).raw({0x01, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x02, 0x07});
    ASSERT_EQ(Read(b), 0);
    ASSERT_EQ(instructionTop, 4);
    const ScriptOperand& integer = instructionTable[1].operandA;
    EXPECT_EQ(integer.kind, IntConst);
    // Only the low 32 bits of the payload are compared; the test makes no demand on the upper half
    // of an integer's payload.
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(integer.payload)), -2);
    EXPECT_EQ(instructionTable[2].opcode, 16);
    EXPECT_EQ(instructionTable[3].operandA.kind, 9);
    EXPECT_EQ(instructionTable[3].operandA.payload, 0xC8u);
    EXPECT_EQ(instructionTable[3].operandB.kind, 7);
    EXPECT_EQ(instructionTable[3].operandB.payload, 1u);
    EXPECT_EQ(instructionTable[4].operandA.kind, RealConst);
    EXPECT_EQ(instructionTable[4].operandA.payload, 0x3FF0000000000000u) << "the real 1.0";
    EXPECT_EQ(instructionTable[4].operandB.kind, IntReg);
    EXPECT_EQ(instructionTable[4].operandB.payload, 7u);
    EXPECT_EQ(instructionTable[1].operandA.text, nullptr);
}

TEST_F(LoaderTest, FunctionsAreIndexedInFileOrder) {
    Bytes b;
    b.op(OpFunction).name("init").op(OpInc).index(IntReg, 1).op(OpEndFunction);
    // This instruction takes slot 4, between the first function's slots 1 to 3 and the second
    // header at slot 5.
    b.op(200);  // between functions: loaded like any other
    b.op(OpFunction).name("init").op(OpCallHost).name("").op(OpEndFunction);
    ASSERT_EQ(Read(b), 0);
    EXPECT_EQ(instructionTop, 7);
    ASSERT_EQ(functionCount, 2) << "two functions with the same name both get entries";
    EXPECT_EQ(functionIndex[0].slot, 1);
    EXPECT_EQ(functionIndex[1].slot, 5);
    EXPECT_EQ(functionIndex[0].hash, HashName("init"));
    EXPECT_EQ(functionIndex[1].hash, HashName("init"));
    EXPECT_STREQ(instructionTable[1].operandA.text, "init");
    EXPECT_EQ(instructionTable[1].operandA.kind, Name);
    EXPECT_STREQ(instructionTable[6].operandA.text, "") << "an empty host name";
    // An empty name is a real string, not a null text, and hashes to the starting value because no
    // byte is mixed in.
    EXPECT_EQ(HashName(instructionTable[6].operandA.text), 5381);
}

// Running out of input between instructions is a normal end even inside a function. It differs
// from input that ends right after a header's opcode, where the name is missing and the read
// returns 1.
TEST_F(LoaderTest, AMissingLastEndMarkerIsAccepted) {
    Bytes b;
    b.op(OpFunction).name("update").op(OpInc).index(IntReg, 1);
    EXPECT_EQ(Read(b), 0);
    EXPECT_EQ(instructionTop, 2);
    EXPECT_EQ(functionCount, 1);
}

// A malformed instruction stops the reading: what came before stays, the
// offending opcode stays in its slot, its name is neither read nor indexed.
TEST_F(LoaderTest, MalformedStructureStopsTheReading) {
    struct Case {
        const char* what;
        Bytes bytes;
        // top counts the offending opcode too: in the first case the header, the increment and the
        // second header make 3, while functions stays 1.
        int32_t top, functions, lastOpcode;
    };
    const Case cases[] = {
        {"a header inside a function",
         Bytes().op(OpFunction).name("init").op(OpInc).index(IntReg, 1).op(OpFunction).name("update")
             .op(OpEndFunction),
         3, 1, OpFunction},
        {"a host call outside a function", Bytes().op(16).op(OpCallHost).name("randi").op(16), 2, 0,
         OpCallHost},
        {"an argument reset outside a function", Bytes().op(OpClearArgs).op(16), 1, 0, OpClearArgs},
        {"an end marker outside a function",
         Bytes().op(OpFunction).name("a").op(OpEndFunction).op(OpEndFunction).op(16), 3, 1,
         OpEndFunction},
        {"the end of the input right after a header's opcode", Bytes().op(16).op(OpFunction), 2, 0,
         OpFunction},
        {"the end of the input right after a host call's opcode",
         Bytes().op(OpFunction).name("a").op(OpCallHost), 2, 1, OpCallHost},
    };
    for (const Case& c : cases) {
        // The check of slot top + 1 needs empty slots after the stop. The first case fills slot 3,
        // which is the very slot the second case expects to be 0.
        ResetScriptState();
        EXPECT_EQ(Read(c.bytes), 1) << c.what;
        EXPECT_EQ(instructionTop, c.top) << c.what;
        EXPECT_EQ(functionCount, c.functions) << c.what;
        EXPECT_EQ(instructionTable[c.top].opcode, c.lastOpcode) << c.what;
        EXPECT_EQ(instructionTable[c.top].operandA.text, nullptr) << c.what << ": name not read";
        EXPECT_EQ(instructionTable[c.top + 1].opcode, 0) << c.what << ": nothing after it";
    }
}

TEST_F(LoaderTest, AnOperandCutShortIsMarkedForTheInterpreter) {
    // A cut operand does not fail the load: the read returns 0, the operand before the cut is
    // intact, and kind -1 records the missing one.
    ASSERT_EQ(Read(Bytes().op(OpFunction).name("a").op(OpMove).index(IntReg, 1)), 0);
    EXPECT_EQ(instructionTable[2].operandA.kind, IntReg);
    EXPECT_EQ(instructionTable[2].operandB.kind, -1) << "end of input at the kind byte";
    // A cut at any other byte of an operand: byte_format_test.
}

TEST_F(LoaderTest, TheTraceLineOfEveryInstruction) {
    machine.loadTrace = true;
    testing::internal::CaptureStderr();
    // The second end marker is malformed, yet it has its line, so an opcode is traced before its
    // structure is checked. The return value is not looked at here.
    Read(Bytes().op(OpFunction).name("a").op(16).op(OpEndFunction).op(OpEndFunction));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "got inst id: 0xff\ngot inst id: 0x10\ngot inst id: 0xfe\ngot inst id: 0xfe\n");
}

TEST_F(LoaderTest, AFullInstructionTableStopsTheReading) {
    Bytes b;
    b.op(OpFunction).name("init");
    // Opcode 16 has no operands, so each filler byte is one instruction. The header plus 65539
    // fillers make 65540 instructions against a limit of 65536.
    b.b.resize(6 + kMaxInstructions - 1 + 4, 16);  // the header (6 bytes), then 4 too many
    testing::internal::CaptureStderr();
    EXPECT_EQ(Read(b), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "script: the instruction table is full (65536 instructions); the rest of the file "
              "is not loaded\n");
    EXPECT_EQ(instructionTop, kMaxInstructions);
    // The last instruction sits at index 65536 itself, because slot 0 is not used.
    EXPECT_EQ(instructionTable[kMaxInstructions].opcode, 16);
    EXPECT_EQ(functionCount, 1);

    // Exactly 65536 instructions fit: the header (6 bytes) and 65535 more.
    ResetScriptState();
    b.b.resize(6 + kMaxInstructions - 1);
    EXPECT_EQ(Read(b), 0);
    EXPECT_EQ(instructionTop, kMaxInstructions);
}

TEST_F(LoaderTest, ANinthFunctionHeaderStopsTheReading) {
    Bytes b;
    // Each function takes two slots, so eight of them fill 1 to 16 and the ninth header lands in
    // 17. Its opcode is stored, but its name is not read and it gets no index entry.
    for (int i = 0; i < 9; i++) b.op(OpFunction).name("f" + std::to_string(i)).op(OpEndFunction);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Read(b), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "script: the function index is full (8 functions); the rest of the file is not "
              "loaded\n");
    EXPECT_EQ(functionCount, 8);
    EXPECT_EQ(instructionTop, 17);
    EXPECT_EQ(instructionTable[17].opcode, OpFunction);
    EXPECT_EQ(instructionTable[17].operandA.text, nullptr);
    EXPECT_EQ(functionIndex[7].hash, HashName("f7"));
}

}  // namespace
