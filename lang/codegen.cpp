// codegen.cpp: the code generator's passes, in order (see codegen.h).
//
// The program becomes three machine functions: `init` (the globals' values,
// the main task, init's code), `update` (update's code, then the
// scheduler's round and the frame count) and `lib` (the functions, the
// tasks, the mathematics used and the cold code; left out when there is
// none of them). The parts, each over the emitter and the shared
// GenContext (codegen_context.h):
//   lowering.cpp          expressions, statements, routine bodies
//   lowering_bullets.cpp  fire and its handles, bullet fields, the extensions
//   task_scheduler.cpp    task records, spawn, wait, the scheduler
//   math_library.cpp      sin, cos, tan, atan2, sqrt as byte code
//   memory_layout.cpp     places of frames, arrays, records, the handle table
//
// Order matters: the arrays are placed first (the code addresses their
// elements directly); the code is lowered next, which sizes the frames and
// finds the mathematics used; only then are the task records (their size
// is the largest task's locals), the handle table and the frames laid out,
// and the Frame and Sym operands resolved to places.
#include "lang/codegen.h"

#include <algorithm>
#include <memory>

#include "lang/codegen_context.h"
#include "lang/lowering.h"
#include "lang/math_library.h"
#include "lang/memory_layout.h"
#include "lang/task_scheduler.h"
#include "script/loader.h"

namespace lang {

namespace {

using namespace gen;

// Every program has an init and an update; the file may leave them out.
Routine* Synthesize(std::vector<std::unique_ptr<Routine>>& made, Routine::Kind kind,
                    const char* name) {
    auto r = std::make_unique<Routine>();
    r->kind = kind;
    r->name = name;
    made.push_back(std::move(r));
    return made.back().get();
}

// Whether any statement of `block` assigns the local `s`.
bool Assigns(const Block& block, const Symbol* s) {
    for (const StmtPtr& st : block) {
        if (st->kind == StmtKind::Assign && st->target && st->target->kind == ExprKind::Name &&
            st->target->symbol == s)
            return true;
        for (const Block& b : st->blocks)
            if (Assigns(b, s)) return true;
    }
    return false;
}

bool HasCall(const Expr& e) {
    if (e.kind == ExprKind::Call) return true;
    for (const auto& a : e.args)
        if (HasCall(*a)) return true;
    return false;
}

void FindSpawns(const Block& block, const Routine* task, std::vector<const Stmt*>& out) {
    for (const StmtPtr& st : block) {
        if ((st->kind == StmtKind::Spawn || st->kind == StmtKind::Await) && st->task == task)
            out.push_back(st.get());
        if (st->spawn && st->spawn->task == task) out.push_back(st->spawn.get());
        for (const Block& b : st->blocks) FindSpawns(b, task, out);
    }
}

// Whether some spawn of `task` (the main task's implicit one aside, which
// no bound task has) says no `on`.
bool SpawnedUnbound(const Program& program, const Routine* task) {
    std::vector<const Stmt*> spawns;
    for (const auto& r : program.routines) FindSpawns(r->body, task, spawns);
    for (const Stmt* s : spawns)
        if (!s->on) return true;
    return program.mainTask == task;
}

// The parameter of a bound task that holds its bullet's handle at every
// spawn, if there is one: each spawn says `on v` with v a local of the
// spawning routine also passed as that parameter, no argument calls
// anything that could come between them, and the task never assigns it.
const Symbol* BoundParameter(const Program& program, const Routine* task,
                             const std::vector<const Symbol*>& fixed) {
    std::vector<const Stmt*> spawns;
    for (const auto& r : program.routines) FindSpawns(r->body, task, spawns);
    if (spawns.empty()) return nullptr;
    for (size_t j = 0; j < task->params.size(); j++) {
        const Symbol* p = task->params[j].symbol;
        if (p->type != Type::Int || std::find(fixed.begin(), fixed.end(), p) == fixed.end())
            continue;
        bool all = true;
        for (const Stmt* s : spawns) {
            const Expr* on = s->on.get();
            bool calls = false;
            for (const auto& a : s->exprs) calls = calls || HasCall(*a);
            if (!on || calls || on->kind != ExprKind::Name || !on->symbol ||
                on->symbol->kind != Symbol::Kind::Local || j >= s->exprs.size() ||
                s->exprs[j]->kind != ExprKind::Name || s->exprs[j]->symbol != on->symbol)
                all = false;
        }
        if (all) return p;
    }
    return nullptr;
}

}  // namespace

void GenerateCode(Program& program, const std::string& fileName, Emitter& out,
                  std::vector<CompileMessage>& messages) {
    GenContext ctx(program, fileName, out, messages);
    std::vector<std::unique_ptr<Routine>> synthesized;
    Routine* init =
        program.init ? program.init : Synthesize(synthesized, Routine::Kind::Init, "init");
    Routine* update =
        program.update ? program.update : Synthesize(synthesized, Routine::Kind::Update, "update");
    for (auto& r : program.routines) ctx.frames.Add(r.get());
    for (auto& r : synthesized) ctx.frames.Add(r.get());
    // With the extensions (files without them keep their bytes): a task's
    // parameters that it never assigns are not stored again at its waits
    // (the spawn put them in the record), and a bound task whose bullet is
    // always one of them checks that one.
    if (program.extended())
        for (auto& r : program.routines)
            if (r->kind == Routine::Kind::Task) {
                std::vector<const Symbol*>& fixed = ctx.fixedParams[r.get()];
                for (const Param& p : r->params)
                    if (!Assigns(r->body, p.symbol)) fixed.push_back(p.symbol);
                if (r->bound)
                    if (const Symbol* p = BoundParameter(program, r.get(), fixed))
                        ctx.boundParam[r.get()] = p;
            }
    // Else a bound task's bullet: a hidden integer local after its own, and
    // when some spawn leaves it unbound, its flag after that.
    for (auto& r : program.routines)
        if (r->kind == Routine::Kind::Task && r->bound && !ctx.boundParam.count(r.get())) {
            int& locals = ctx.frames[ctx.frames.Of(r.get())].locals[0];
            ctx.boundSlot[r.get()] = locals++;
            if (SpawnedUnbound(program, r.get())) ctx.unboundFlag[r.get()] = locals++;
        }

    MemoryLayout layout(ctx);
    layout.LayOutArrays();
    TaskScheduler tasks(ctx);
    for (const FrameInfo& f : ctx.frames.all()) ctx.entry[f.routine] = out.NewLabel();
    MathLibrary math(out);
    Lowering lower(ctx, tasks, math);

    out.SetPos(Pos{});
    out.EmitName(OpFunction, "init");
    lower.LowerInit(init);
    out.SetPos(Pos{});
    out.Emit(OpEndFunction);

    out.SetPos(Pos{});
    out.EmitName(OpFunction, "update");
    lower.LowerUpdate(update);
    out.SetPos(Pos{});
    tasks.EmitRound();
    out.Emit(OpInc, Operand::IReg(reg::kFrame));
    out.Emit(OpEndFunction);

    bool anyRoutine = false;
    for (auto& r : program.routines)
        anyRoutine =
            anyRoutine || r->kind == Routine::Kind::Function || r->kind == Routine::Kind::Task;
    // Init and update have been lowered, so whether lib has mathematics or
    // cold code to hold is known; what the functions add is written in it.
    if (anyRoutine || !math.empty() || !ctx.cold.empty()) {
        out.SetPos(Pos{});
        out.EmitName(OpFunction, "lib");
        for (auto& r : program.routines) {
            if (r->kind == Routine::Kind::Function) lower.LowerFunction(r.get());
            if (r->kind == Routine::Kind::Task) lower.LowerTask(r.get());
        }
        // After the functions, which may call mathematics the rest does not;
        // then the cold code, which every routine may have added to.
        math.EmitRoutines();
        ctx.cold.EmitAll();
        out.SetPos(Pos{});
        out.Emit(OpEndFunction);
    }
    if (ctx.failed) return;

    layout.LayOutTasksAndHandles(tasks.active());
    layout.LayOutFrames();
    if (ctx.failed) return;
    if (out.size() > static_cast<size_t>(kMaxInstructions)) {
        // Located at the first line whose code lies beyond what the machine
        // holds (the code is in source order within each routine).
        Pos at = out.BeyondPos();
        if (at.line == 0) at = Pos{1, 1};
        ctx.Error(at, "the compiled pattern has " + std::to_string(out.size()) +
                          " instructions; the machine holds " + std::to_string(kMaxInstructions) +
                          " (the code from here on lies beyond)");
    }
    out.Resolve([&layout](const Operand& o) { return layout.Resolve(o); });
}

}  // namespace lang
