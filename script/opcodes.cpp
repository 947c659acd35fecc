// opcodes.cpp: the names of the named opcodes (see opcodes.h).
#include "script/opcodes.h"

const char* OpcodeName(int32_t opcode) {
    switch (opcode) {
    case OpPush: return "OpPush";
    case OpCallHost: return "OpCallHost";
    case OpMove: return "OpMove";
    case OpAdd: return "OpAdd";
    case OpSub: return "OpSub";
    case OpMul: return "OpMul";
    case OpDiv: return "OpDiv";
    case OpMod: return "OpMod";
    case OpAnd: return "OpAnd";
    case OpOr: return "OpOr";
    case OpXor: return "OpXor";
    case OpNot: return "OpNot";
    case OpInc: return "OpInc";
    case OpDec: return "OpDec";
    case OpClearArgs: return "OpClearArgs";
    case OpLessZero: return "OpLessZero";
    case OpLessEqualZero: return "OpLessEqualZero";
    case OpGreaterZero: return "OpGreaterZero";
    case OpGreaterEqualZero: return "OpGreaterEqualZero";
    case OpEqualZero: return "OpEqualZero";
    case OpNotEqualZero: return "OpNotEqualZero";
    case OpJump: return "OpJump";
    case OpJumpZero: return "OpJumpZero";
    case OpJumpNotZero: return "OpJumpNotZero";
    case OpEndFunction: return "OpEndFunction";
    case OpFunction: return "OpFunction";
    default: return nullptr;
    }
}
