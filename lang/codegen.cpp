// codegen.cpp: the code generator's passes, in order (see codegen.h).
//
// The program becomes three machine functions: `init` (the globals' values,
// the main task, init's code), `update` (update's code, then the
// scheduler's round and the frame count) and `lib` (the functions, the
// tasks, the mathematics used and the cold code; left out when there is
// none of them). The parts, each over the emitter and the shared
// GenContext (codegen_context.h):
//   lowering.cpp        expressions, statements, routine bodies
//   task_scheduler.cpp  task records, spawn, wait, the scheduler
//   math_library.cpp    sin, cos, tan, atan2, sqrt as byte code
//   memory_layout.cpp   places of frames, arrays, records, the handle table
//
// Order matters: the arrays are placed first (the code addresses their
// elements directly); the code is lowered next, which sizes the frames and
// finds the mathematics used; only then are the task records (their size
// is the largest task's locals), the handle table and the frames laid out,
// and the Frame and Sym operands resolved to places.
#include "lang/codegen.h"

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
    // A bound task's bullet: a hidden integer local after its own.
    for (auto& r : program.routines)
        if (r->kind == Routine::Kind::Task && r->bound)
            ctx.boundSlot[r.get()] = ctx.frames[ctx.frames.Of(r.get())].locals[0]++;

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
    if (out.size() > static_cast<size_t>(kMaxInstructions))
        ctx.Error(Pos{1, 1}, "the compiled pattern has " + std::to_string(out.size()) +
                                 " instructions; the machine holds " +
                                 std::to_string(kMaxInstructions));
    out.Resolve([&layout](const Operand& o) { return layout.Resolve(o); });
}

}  // namespace lang
