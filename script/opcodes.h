// opcodes.h: the opcode and operand-kind numbers of the compiled script
// format, what each opcode carries in the file, and the opcodes' names.
//
// Depends on nothing. Shared by the loader, the interpreter, the error
// messages and the assembler tools. Says nothing about what an opcode does
// at run time (interpreter.cpp does).
#pragma once

#include <cstdint>

enum Opcode : int32_t {
    OpPush = 1,
    OpCallHost = 2,
    OpMove = 3,
    OpAdd = 4,
    OpSub = 5,
    OpMul = 6,
    OpDiv = 7,
    OpMod = 8,
    OpAnd = 9,
    OpOr = 10,
    OpXor = 11,
    OpNot = 12,
    OpInc = 13,
    OpDec = 14,
    OpClearArgs = 15,
    OpLessZero = 17,
    OpLessEqualZero = 18,
    OpGreaterZero = 19,
    OpGreaterEqualZero = 20,
    OpEqualZero = 21,
    OpNotEqualZero = 22,
    OpJump = 33,
    OpJumpZero = 34,
    OpJumpNotZero = 35,
    OpEndFunction = 254,
    OpFunction = 255,
};

// Operand kinds; the kind byte of an operand in the file.
enum OperandKind : int32_t {
    IntConst = 0,
    RealConst = 1,
    IntReg = 2,
    RealReg = 3,
    IntMem = 4,
    RealMem = 5,
    IntMemIndirect = 6,
    RealMemIndirect = 7,
    Name = 8,  // the name of OpCallHost and OpFunction; never evaluated
};

// What follows an opcode byte in the file.
enum class Carries { Nothing, OneOperand, TwoOperands, Name };

constexpr Carries OpcodeCarries(int32_t opcode) {
    switch (opcode) {
    case OpPush: case OpNot: case OpInc: case OpDec:
    case OpLessZero: case OpLessEqualZero: case OpGreaterZero:
    case OpGreaterEqualZero: case OpEqualZero: case OpNotEqualZero:
    case OpJump:
        return Carries::OneOperand;
    case OpMove: case OpAdd: case OpSub: case OpMul: case OpDiv:
    case OpMod: case OpAnd: case OpOr: case OpXor:
    case OpJumpZero: case OpJumpNotZero:
        return Carries::TwoOperands;
    case OpCallHost: case OpFunction:
        return Carries::Name;
    default:
        return Carries::Nothing;
    }
}

// "OpPush", "OpCallHost", ...; nullptr for an opcode without a name (those
// load as instructions that do nothing).
const char* OpcodeName(int32_t opcode);
