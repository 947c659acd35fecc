// opcodes.cpp: the names of the named opcodes (see opcodes.h).
#include "script/opcodes.h"

// Both switches expand from SCRIPT_OPCODES, so a new row there gets its name and mnemonic here;
// #name yields the enumerator's own spelling.
const char* OpcodeName(int32_t opcode) {
    switch (opcode) {
#define SCRIPT_OPCODE_NAME(name, number, carries, mnemonic) \
    case name: return #name;
        SCRIPT_OPCODES(SCRIPT_OPCODE_NAME)
#undef SCRIPT_OPCODE_NAME
    default: return nullptr;
    }
}

const char* OpcodeMnemonic(int32_t opcode) {
    switch (opcode) {
#define SCRIPT_OPCODE_MNEMONIC(name, number, carries, mnemonic) \
    case name: return mnemonic;
        // Unlisted numbers such as 16 reach the default and give nullptr.
        SCRIPT_OPCODES(SCRIPT_OPCODE_MNEMONIC)
#undef SCRIPT_OPCODE_MNEMONIC
    default: return nullptr;
    }
}
