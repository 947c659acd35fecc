// math_library.h: the mathematics the machine lacks (sin, cos, tan, atan2,
// sqrt), written as byte-code routines in `lib` and called from anywhere.
//
// Depends on emitter.h, codegen_context.h (the instruction helpers) and
// math_routines.h (the constants and the steps each routine follows).
//
// Calling convention. The caller puts the argument in f80 (atan2: y in
// f80, x in f81), the return label in i87, and jumps to the routine; the
// routine jumps back through i87 with the result in f80. A routine may
// clobber f80..f89 and i88..i90 and nothing else: the registers from i80
// and f80 up are the generator's own, outside every frame, so a call from
// a frame's middle loses no variable or temporary. Nothing is saved, so the
// routines do not call one another and are not reentrant (a call in an
// argument is evaluated before the argument is moved to f80).
#pragma once

#include <map>
#include <set>

#include "lang/analyzer.h"
#include "lang/codegen_context.h"

namespace lang::gen {

// Whether `b` is one of the routines here (a call that clobbers registers
// beyond the caller's frame).
bool IsMathRoutine(Builtin b);
// The routine's name as the source writes it ("sin" ...).
const char* RoutineName(Builtin b);

class MathLibrary : public CodeWriter {
public:
    using CodeWriter::CodeWriter;

    // The call of `b` with its argument(s) already in f80 (and f81); the
    // result is in f80 afterwards. Marks the routine as used.
    void EmitCall(Builtin b);
    // Writes the routines called so far, each at its entry label, in a
    // fixed order (sin, cos, tan, atan2, sqrt) whatever the order of the
    // calls; every call must have been emitted before.
    void EmitRoutines();
    bool empty() const { return used_.empty(); }

private:
    Operand F(int k) const { return FReg(reg::kMathReal + k); }
    void Reduce(int shift);
    void SinPoly(const Operand& p);
    void CosPoly(const Operand& p);
    void ExactSign(const Operand& scratch, const Operand& value);
    void EmitSinCos(int shift);
    void EmitTan();
    void EmitAtan2();
    void EmitSqrt();

    std::map<Builtin, int> entry_;  // label of each routine called
    std::set<Builtin> used_;
};

}  // namespace lang::gen
