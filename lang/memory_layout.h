// memory_layout.h: where everything the generated code uses lies -- the
// globals and every routine's frame in registers and direct cells, the
// arrays, the task records and the bullet-handle table in memory -- and
// the resolution of the emitter's Frame and Sym operands to those places.
//
// Depends on codegen_context.h (the program, the frames, the error report).
//
// Places. The integer pool is i0..i79 then the direct cells im<D>..im255,
// the real pool f0..f79 then fm<D>..fm255, where D (directStart) is the
// size of the first array of that kind (it lies at cell 0, see below), at
// most 256. A place index n < 80 is register n, else direct cell
// n - 80 + D. The globals take the first places; after them, each frame at
// its offset: locals, own values, temporaries. Routines that can be
// running at once get disjoint places: init, update and the tasks have
// offset 0 (they never run inside one another, and a task's locals live
// in its record across a wait); a function lies beyond every routine that
// calls it (the analyser refuses recursion, so the longest path is finite).
// The registers from i80 and f80 up are never places (codegen.h, reg).
//
// Memory (10000 integer and 10000 real cells, the same index in both):
//   0 ..          the first array of each kind, so that an element indexed
//                 by a register is one operand (fm[i4]); its cells are not
//                 direct cells for the frames
//   256 ..        the other arrays, in declaration order (or after the
//                 first one, when it is larger)
//   then          the task list, MAX_TASKS integer cells
//   then          the task records (task_scheduler.h), in both kinds from
//                 the larger of the two tops
//   the last CAP  the bullet-handle table, integer cells; CAP is 8192,
//                 halved down to 64 until it fits
// A program that needs more gets an error naming every use.
#pragma once

#include <vector>

#include "lang/codegen_context.h"

namespace lang::gen {

class MemoryLayout {
public:
    explicit MemoryLayout(GenContext& ctx) : ctx_(ctx) {}

    // Before any code: the arrays' bases (the code indexes them directly).
    void LayOutArrays();
    // After the code, when the frames' sizes are known: the task list and
    // records (`tasks`: the program has tasks) and the handle table; then
    // the frames' offsets. Each reports what does not fit.
    void LayOutTasksAndHandles(bool tasks);
    void LayOutFrames();

    // A Frame operand's register or direct cell; a Sym operand's value.
    Operand Resolve(const Operand& o) const;

private:
    GenContext& ctx_;
    std::vector<MemoryUse> uses_;  // for the error that lists them
    int32_t sym_[kSymCount] = {};
    int intTop_ = 256, realTop_ = 256;  // the next free memory cell of each kind
    int directStart_[2] = {0, 0};       // D above: the first direct cell the frames may use
};

// The most tasks alive at once: `const MAX_TASKS`, 256 by default.
int MaxTasks(const Program& program);

// The integer register an operand is, when that is known before the
// layout: a register, a global, or a local of a routine that runs at the
// bottom of the frames (init, update, a task); else -1.
int KnownRegister(const GenContext& ctx, const Operand& o);

}  // namespace lang::gen
