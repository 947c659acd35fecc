// lowering.h: the lowering of the language's expressions and statements,
// and of the routines made of them (init, update, functions, tasks), into
// instructions over Frame places. The members are defined in lowering.cpp
// (the core) and lowering_bullets.cpp (fire and its handles, the fields,
// the extensions).
//
// Depends on codegen_context.h (the frames, the cold code), math_library.h
// (calls of sin .. sqrt), task_scheduler.h (spawn, wait, a task's end) and
// memory_layout.h (which places are registers before the layout).
//
// Values. An expression is evaluated to a Val: an operand (a constant, a
// variable's home, a temporary, or the destination it was asked to write
// to) and whether it holds a temporary to free. Temporaries are a stack
// per kind in the running routine's frame (section 2): each is freed in
// the reverse order of its taking (asserted), and the frame keeps the most
// ever in use. An expression is written straight into its destination
// only when that cannot read the destination after writing it (Unsafe).
//
// Calls. A function's parameters are its first locals; the caller stores
// the arguments there, the return label in the return slot, and jumps.
// Because a callee's frame lies beyond the caller's (memory_layout.h), the
// caller's places survive the call; the globals and the registers from
// i80 / f80 up do not, so a value in one of those is copied to a
// temporary when a later argument calls (EvalList).
//
// In a task, the values a loop keeps over its body (its end, its count)
// are hidden locals rather than temporaries, so that a wait in the body
// keeps them in the record (task_scheduler.h).
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "lang/analyzer.h"
#include "lang/codegen_context.h"
#include "lang/math_library.h"
#include "lang/task_scheduler.h"

namespace lang::gen {

class Lowering : public CodeWriter {
public:
    Lowering(GenContext& ctx, TaskScheduler& tasks, MathLibrary& math)
        : CodeWriter(ctx.em), ctx_(ctx), tasks_(tasks), math_(math) {}

    // The body of `init`: the scheduler's start, the handle table's, the
    // globals' initial values, the main task's spawn, then init's code.
    void LowerInit(Routine* init);
    // The body of `update` (the scheduler's round comes after it).
    void LowerUpdate(Routine* update);
    // A function or a task, at its entry label, in `lib`.
    void LowerFunction(Routine* f);
    void LowerTask(Routine* t);

private:
    struct Val {
        Operand op;
        Type type = Type::Int;
        bool temp = false;
    };
    struct Loop {
        int exit, next;
    };

    // ---- routines ----
    void Begin(Routine* r);
    bool InTask() const { return ctx_.frames[cur_].isTask; }

    // ---- places ----
    Operand Home(const Symbol* s) const { return ctx_.frames.Home(s); }
    Operand Temp(Type t);
    Val TempVal(Type t) { return Val{Temp(t), t, true}; }
    void Free(const Val& v);
    void FreeAll(std::vector<Val>& vals);
    Val Hidden(Type t);
    Val Result(const Operand* dest, Type t) { return dest ? Val{*dest, t, false} : TempVal(t); }
    // The integer a host function left in i100, moved to dest (or a temporary).
    Val HostIntResult(const Operand* dest) {
        Val target = Result(dest, Type::Int);
        Move(target.op, IReg(reg::kHostResult));
        return target;
    }
    Val Finish(Val target, const Operand* dest, bool direct);

    // ---- expressions ----
    bool Mentions(const Expr& e, const Operand& dest) const;
    bool Unsafe(const Expr& e, const Operand& dest) const;
    void Store(const Operand& dest, Expr& e);
    Operand AsReal(const Val& v, std::vector<Val>& extras);
    std::vector<Val> EvalList(std::vector<ExprPtr>& args);
    Val Eval(Expr& e, const Operand* dest);
    Val EvalInner(Expr& e, const Operand* dest);
    Val Arithmetic(Expr& e, const Operand* dest);
    // A comparison's difference, and its operands' values when it keeps
    // them (Infinities): the code for d NaN reads them again.
    struct Compared {
        Val d, a, b;
        bool kept = false;
    };
    Compared Difference(Expr& a, Expr& b, bool integer, bool keep = false);
    void FreeCompared(const Compared& c);
    void InfinityJump(const Compared& c, Op op, bool when, int label);
    void InfinityValue(const Compared& c, Op op);
    Val CondValue(Expr& e, const Operand* dest);
    void CondJump(Expr& c, bool when, int label);
    void CondJumpInner(Expr& c, bool when, int label);
    void TestJump(const Operand& d, Op op, bool when, int label);
    void CompareJump(const Operand& a, const Operand& b, bool real, Op op, bool when, int label);
    Operand ElementAddress(Expr& e, int address);
    bool KnownInRange(const Expr& index, int size) const;
    Val Call(Expr& e, const Operand* dest);
    Val CallMath(Builtin b, const Operand* dest);
    Val CallFunction(Expr& e, const Operand* dest);
    int HandleCheck(const Operand& handle);
    Val Fire(Expr& e, const Operand* dest);
    // laser, loose_laser, curvy_laser: their host call and the handle.
    Val FireLaser(Builtin b, Expr& e, const Operand* dest);
    // ---- the extensions (world-kept handles, fields, the standard set) ----
    void Host(HostCallName call) { em_.EmitHostCall(call); }
    Val CallExtension(Builtin b, Expr& e, const Operand* dest);
    // GetBulletf of property `p`: the value in f102.
    void GetProperty(int p, const Operand& handle);
    void SetProperty(int p, const Operand& handle, const Operand& value);
    Val ReadField(Expr& e, const Operand* dest);
    void FieldFromMachine(BulletField f, const Operand& target);
    // The field's value in the machine's units, from `value` in the language's.
    Operand MachineValue(BulletField f, const Val& value, std::vector<Val>& extras);
    void GenFieldAssign(Stmt& s);
    // Jumps to the label returned when `handle` is stale.
    int StaleJump(const Operand& handle);
    // An integer count of frames, at least 1, as a real.
    Val Frames(const Operand& n);
    // t (radians) into [-pi, pi).
    void NormalizeTurn(const Operand& t);

    // ---- statements ----
    void GenBlock(Block& b);
    void LoopBody(Block& body, int top, int exit, int next, Pos pos);
    void GenStmt(Stmt& s);
    void GenAssign(Stmt& s);
    void GenFor(Stmt& s);
    void GenForBullets(Stmt& s);
    // A spawn or an await; `handle`, when given, receives a spawned task's handle.
    void GenSpawnStmt(Stmt& s, const Operand* handle);
    void GenRepeat(Stmt& s);
    void GenWait(Stmt& s);
    void GenSpawn(Routine* task, const std::vector<Val>& args);

    GenContext& ctx_;
    TaskScheduler& tasks_;
    MathLibrary& math_;
    int cur_ = 0;                  // the frame of the routine being lowered
    int tempTop_[2] = {0, 0};      // temporaries in use, by kind
    int routineEnd_ = -1;          // where `return` goes in init and update
    std::vector<LiveValue> live_;  // in a task: the locals in scope, kept over a wait
    std::vector<Loop> loops_;      // the loops around, innermost last
    // The bounds of an integer loop variable over constant limits, for the
    // index checks it makes unneeded.
    std::map<const Symbol*, std::pair<int64_t, int64_t>> ranges_;
    bool discard_ = false;  // the fire being lowered is a statement: its handle is not kept
};

}  // namespace lang::gen
