// lowering_internal.h: what the two files of the lowering (lowering.cpp,
// lowering_bullets.cpp) share beyond the class of lowering.h.
//
// Depends on ast.h (through lowering.h) and the script's opcodes. Private
// to lang/.
#pragma once

#include <cstdint>

#include "lang/lowering.h"

namespace lang::gen {

// The machine's opcode of an arithmetic operator (+ - * / %).
inline int32_t ArithmeticOpcode(Op op) {
    switch (op) {
    case Op::Add: return OpAdd;
    case Op::Sub: return OpSub;
    case Op::Mul: return OpMul;
    case Op::Div: return OpDiv;
    default: return OpMod;
    }
}

// Whether `e` calls a function of the program (not a built-in).
inline bool ContainsUserCall(const Expr& e) {
    if (e.kind == ExprKind::Call && e.callee) return true;
    for (const auto& a : e.args)
        if (ContainsUserCall(*a)) return true;
    return false;
}

}  // namespace lang::gen
