// mnemonics.cpp: the mnemonic table (see mnemonics.h).
#include "tools/lsb/mnemonics.h"

#include "script/opcodes.h"

namespace {

// Pairs each opcode's text with its number, in a table built from the SCRIPT_OPCODES list. Text to
// opcode is a linear scan of that table; the other way goes to OpcodeMnemonic.
struct Mnemonic {
    const char* text;
    int32_t opcode;
};

constexpr Mnemonic kMnemonics[] = {
#define SCRIPT_OPCODE_MNEMONIC(name, number, carries, mnemonic) {mnemonic, name},
    SCRIPT_OPCODES(SCRIPT_OPCODE_MNEMONIC)
#undef SCRIPT_OPCODE_MNEMONIC
};

}  // namespace

const char* MnemonicOf(int32_t opcode) { return OpcodeMnemonic(opcode); }

int32_t OpcodeOfMnemonic(std::string_view mnemonic) {
    for (const Mnemonic& m : kMnemonics)
        if (mnemonic == m.text) return m.opcode;
    return -1;
}
