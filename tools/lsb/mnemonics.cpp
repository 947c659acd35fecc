// mnemonics.cpp: the mnemonic table (see mnemonics.h).
#include "tools/lsb/mnemonics.h"

#include "script/opcodes.h"

namespace {

struct Mnemonic {
    const char* text;
    int32_t opcode;
};

constexpr Mnemonic kMnemonics[] = {
    {"push", OpPush},          {"callhost", OpCallHost},  {"mov", OpMove},
    {"add", OpAdd},            {"sub", OpSub},            {"mul", OpMul},
    {"div", OpDiv},            {"mod", OpMod},            {"and", OpAnd},
    {"or", OpOr},              {"xor", OpXor},            {"not", OpNot},
    {"inc", OpInc},            {"dec", OpDec},            {"clearargs", OpClearArgs},
    {"ltz", OpLessZero},       {"lez", OpLessEqualZero},  {"gtz", OpGreaterZero},
    {"gez", OpGreaterEqualZero}, {"eqz", OpEqualZero},    {"nez", OpNotEqualZero},
    {"jmp", OpJump},           {"jz", OpJumpZero},        {"jnz", OpJumpNotZero},
    {"end", OpEndFunction},    {"function", OpFunction},
};

}  // namespace

const char* MnemonicOf(int32_t opcode) {
    for (const Mnemonic& m : kMnemonics)
        if (m.opcode == opcode) return m.text;
    return nullptr;
}

int32_t OpcodeOfMnemonic(std::string_view mnemonic) {
    for (const Mnemonic& m : kMnemonics)
        if (mnemonic == m.text) return m.opcode;
    return -1;
}
