// mnemonics.h: the assembly mnemonics of the named opcodes, shared by the
// assembler and the disassembler.
//
// Depends on script/opcodes.h. What follows a mnemonic is what its opcode
// carries (OpcodeCarries).
#pragma once

#include <cstdint>
#include <string_view>

// "push", "callhost", "mov", ...; nullptr for an opcode without a mnemonic
// (written "op N").
const char* MnemonicOf(int32_t opcode);
// The opcode of a mnemonic, or -1.
int32_t OpcodeOfMnemonic(std::string_view mnemonic);
