// opcodes.h: the opcode and operand-kind numbers of the compiled script
// format, what each opcode carries in the file, and the opcodes' names.
//
// Depends on nothing. Shared by the loader, the interpreter, the error
// messages and the assembler tools. Says nothing about what an opcode does
// at run time (interpreter.cpp does).
#pragma once

#include <cstdint>

// The named opcodes, defined once: X(name, number, what follows the opcode
// byte in the file, assembly mnemonic). Each expands into the enum, the
// names of the diagnostics, the file format's reader and the assembler.
// A and B are the operands; "A op= B" keeps A's kind (script_value.h).
// clang-format off: one opcode a line, its effect beside it
#define SCRIPT_OPCODES(X)                                                              \
    X(OpPush, 1, OneOperand, "push")                /* push A on the argument queue */  \
    X(OpCallHost, 2, Name, "callhost")              /* call the host function named */  \
    X(OpMove, 3, TwoOperands, "mov")                /* A = B                        */  \
    X(OpAdd, 4, TwoOperands, "add")                 /* A += B                       */  \
    X(OpSub, 5, TwoOperands, "sub")                 /* A -= B                       */  \
    X(OpMul, 6, TwoOperands, "mul")                 /* A *= B                       */  \
    X(OpDiv, 7, TwoOperands, "div")                 /* A /= B                       */  \
    X(OpMod, 8, TwoOperands, "mod")                 /* A %= B (integers)            */  \
    X(OpAnd, 9, TwoOperands, "and")                 /* A &= B (integers)            */  \
    X(OpOr, 10, TwoOperands, "or")                  /* A |= B (integers)            */  \
    X(OpXor, 11, TwoOperands, "xor")                /* A ^= B (integers)            */  \
    X(OpNot, 12, OneOperand, "not")                 /* A = ~A (integer)             */  \
    X(OpInc, 13, OneOperand, "inc")                 /* ++A (integer)                */  \
    X(OpDec, 14, OneOperand, "dec")                 /* --A (integer)                */  \
    X(OpClearArgs, 15, Nothing, "clearargs")        /* empty the argument queue     */  \
    X(OpLessZero, 17, OneOperand, "ltz")            /* A = A < 0                    */  \
    X(OpLessEqualZero, 18, OneOperand, "lez")       /* A = A <= 0                   */  \
    X(OpGreaterZero, 19, OneOperand, "gtz")         /* A = A > 0                    */  \
    X(OpGreaterEqualZero, 20, OneOperand, "gez")    /* A = A >= 0                   */  \
    X(OpEqualZero, 21, OneOperand, "eqz")           /* A = A == 0 (reals within eps) */ \
    X(OpNotEqualZero, 22, OneOperand, "nez")        /* A = A != 0 (reals beyond eps) */ \
    X(OpJump, 33, OneOperand, "jmp")                /* pc = A                       */  \
    X(OpJumpZero, 34, TwoOperands, "jz")            /* if A == 0: pc = B            */  \
    X(OpJumpNotZero, 35, TwoOperands, "jnz")        /* if A != 0: pc = B            */  \
    X(OpEndFunction, 254, Nothing, "end")           /* end of the function's body   */  \
    X(OpFunction, 255, Name, "function")            /* header: the function's name  */
// clang-format on

enum Opcode : int32_t {
#define SCRIPT_OPCODE_ENUM(name, number, carries, mnemonic) name = number,
    SCRIPT_OPCODES(SCRIPT_OPCODE_ENUM)
#undef SCRIPT_OPCODE_ENUM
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
#define SCRIPT_OPCODE_CARRIES(name, number, carries, mnemonic) \
    case name: return Carries::carries;
        SCRIPT_OPCODES(SCRIPT_OPCODE_CARRIES)
#undef SCRIPT_OPCODE_CARRIES
    default: return Carries::Nothing;
    }
}

// "OpPush", "OpCallHost", ...; nullptr for an opcode without a name (those
// load as instructions that do nothing).
const char* OpcodeName(int32_t opcode);
// "push", "callhost", "mov", ...; nullptr for an opcode without a mnemonic.
const char* OpcodeMnemonic(int32_t opcode);
