// memory_layout.cpp: the places of the frames, the arrays, the task records
// and the handle table, and the operands that name them (see
// memory_layout.h for the layout itself).
#include "lang/memory_layout.h"

#include <algorithm>
#include <string>

#include "lang/analyzer.h"
#include "lang/task_scheduler.h"
#include "script/script_tables.h"

namespace lang::gen {

namespace {

constexpr int kDefaultMaxTasks = 256;
// Sizes past this are reported, not computed with (they would overflow).
constexpr int64_t kSizeCeiling = 1 << 30;

}  // namespace

void MemoryLayout::LayOutArrays() {
    Program& program = ctx_.program;
    for (Global& g : program.globals) {
        Stmt& s = *g.decl;
        if (g.isConst || !s.symbol || s.symbol->kind != Symbol::Kind::Array) continue;
        Symbol* a = s.symbol;
        const int k = a->type == Type::Real ? 1 : 0;
        int& top = k ? realTop_ : intTop_;
        if (directStart_[k] == 0) {
            // The first array of each kind starts at cell 0, so that an
            // element indexed by a register is one operand (fm[i4]);
            // the frames' direct cells begin after it.
            a->base = 0;
            directStart_[k] = std::min(a->size, reg::kDirectCells);
            top = std::max(top, a->size);
        } else {
            a->base = top;
            top += a->size;
        }
        uses_.push_back(MemoryUse{"the array `" + a->name + "`", a->type == Type::Int ? a->size : 0,
                                  a->type == Type::Real ? a->size : 0});
    }
}

void MemoryLayout::LayOutTasksAndHandles(bool tasks) {
    const Program& program = ctx_.program;
    // A record holds the two fixed fields and the locals of the task
    // with the most of either kind (the kinds share field indices).
    int recordSize = kRecordLocals;
    for (const FrameInfo& f : ctx_.frames.all())
        if (f.isTask)
            recordSize =
                std::max({recordSize, kRecordLocals + f.locals[0], kRecordLocals + f.locals[1]});
    // A program that awaits and takes task handles gives each record one
    // more field, after the locals: its caller (task_scheduler.h).
    if (program.awaits && program.taskHandles) sym_[kSymCaller] = recordSize++;
    const int maxTasks = MaxTasks(program);
    if (tasks && program.extended() && program.maxTasks == 0) {
        // A growing table: the records first, then the list (and its end
        // marker), which moves up past the records each time they double
        // (task_scheduler.h). MAX_TASKS' default is the records to start with.
        const int base = std::max(intTop_, realTop_);
        const int64_t order = base + int64_t{maxTasks} * recordSize;
        const int64_t top = order + maxTasks + 1;
        sym_[kSymRecordBase] = base;
        sym_[kSymRecordSize] = recordSize;
        sym_[kSymRecordLimit] = static_cast<int32_t>(std::min<int64_t>(order, kSizeCeiling));
        sym_[kSymOrder] = sym_[kSymRecordLimit];
        sym_[kSymOrderEnd] =
            static_cast<int32_t>(std::min<int64_t>(order + maxTasks, kSizeCeiling));
        uses_.push_back(MemoryUse{"the tasks (" + std::to_string(maxTasks) + " records of " +
                                      std::to_string(recordSize) + " cells to start with)",
                                  static_cast<int>(std::min<int64_t>(top - base, kSizeCeiling)),
                                  static_cast<int>(std::min<int64_t>(order - base, kSizeCeiling))});
        intTop_ = realTop_ = static_cast<int>(std::min<int64_t>(top, kSizeCeiling));
    } else if (tasks) {
        sym_[kSymOrder] = intTop_;
        intTop_ = static_cast<int>(std::min<int64_t>(int64_t{intTop_} + maxTasks, kSizeCeiling));
        sym_[kSymOrderEnd] = intTop_;
        // With the extensions the list ends with a 0 (the scheduler's end
        // marker): one cell past the last task's.
        if (program.extended())
            intTop_ = static_cast<int>(std::min<int64_t>(int64_t{intTop_} + 1, kSizeCeiling));
        // Records span both kinds at the same index, so they start past both tops.
        const int base = std::max(intTop_, realTop_);
        sym_[kSymRecordBase] = base;
        sym_[kSymRecordSize] = recordSize;
        // MAX_TASKS may be large enough to overflow: the limit saturates, and
        // the check below reports it.
        const int64_t limit = base + int64_t{maxTasks} * recordSize;
        sym_[kSymRecordLimit] = static_cast<int32_t>(std::min<int64_t>(limit, kSizeCeiling));
        uses_.push_back(
            MemoryUse{"the tasks (" + std::to_string(maxTasks) + " records of " +
                          std::to_string(recordSize) + " cells, MAX_TASKS)",
                      static_cast<int>(std::min<int64_t>(limit - sym_[kSymOrder], kSizeCeiling)),
                      static_cast<int>(std::min<int64_t>(limit - base, kSizeCeiling))});
        intTop_ = realTop_ = static_cast<int>(std::min<int64_t>(limit, kSizeCeiling));
    }
    if (program.usesHandles) {
        // The table takes the end of memory; as large as fits, from 8192
        // slots (the pool's size) down to 64, a power of two so that a
        // handle's slot is a mask of its low bits.
        int cap = 8192;
        while (cap > 64 && cap > kMemoryCells - intTop_) cap /= 2;
        sym_[kSymCap] = cap;
        sym_[kSymCapHighMask] = -cap;
        sym_[kSymCapMask] = cap - 1;
        sym_[kSymTable] = kMemoryCells - cap;
        uses_.push_back(
            MemoryUse{"the bullet handles (" + std::to_string(cap) + " slots)", cap, 0});
        intTop_ += cap;
    }
    // With the extensions the program asks for what it needs (ReserveMemory
    // in init), at least the machine's own 10000 cells of each kind.
    const int cells = program.extended() ? kExtendedMemoryCells : kMemoryCells;
    sym_[kSymIntCells] = std::max(kMemoryCells, std::min(intTop_, cells));
    sym_[kSymRealCells] = std::max(kMemoryCells, std::min(realTop_, cells));
    if (intTop_ > cells || realTop_ > cells) {
        std::string list;
        for (const MemoryUse& u : uses_) {
            if (!list.empty()) list += ", ";
            list += u.what + ": " + std::to_string(u.intCells) + " integer and " +
                    std::to_string(u.realCells) + " real cells";
        }
        ctx_.Error(Pos{1, 1},
                   "the pattern needs more memory than the machine has (" + std::to_string(cells) +
                       " cells of each kind" + (program.extended() ? " with the extensions" : "") +
                       "): " + list,
                   tasks ? "make the arrays smaller or set a smaller `const MAX_TASKS`"
                         : "make the arrays smaller");
    }
}

void MemoryLayout::LayOutFrames() {
    std::vector<FrameInfo>& frames = ctx_.frames.all();
    // Longest path from the roots: a function lies beyond every caller.
    // Relaxed until nothing moves. Each round carries the offsets at least
    // one call further, and the call graph has no cycle, so a chain of
    // routines settles within one round per routine: the bound is the
    // routine count (a fixed bound would lay out a longer chain's frames
    // over each other).
    bool changed = true;
    for (size_t round = 0; changed && round <= frames.size(); round++) {
        changed = false;
        for (size_t i = 0; i < frames.size(); i++) {
            const FrameInfo& f = frames[i];
            for (int k = 0; k < 2; k++) {
                const int end = f.offset[k] + f.locals[k] + f.own[k] + f.temps[k];
                for (int c : f.callees) {
                    if (frames[c].offset[k] < end) {
                        frames[c].offset[k] = end;
                        changed = true;
                    }
                }
            }
        }
    }
    const Program& program = ctx_.program;
    const int globals[2] = {program.intGlobals, program.realGlobals};
    const int capacity[2] = {reg::kIntPool + reg::kDirectCells - directStart_[0],
                             reg::kRealPool + reg::kDirectCells - directStart_[1]};
    for (int k = 0; k < 2; k++) {
        if (globals[k] > capacity[k]) {
            ctx_.Error(Pos{1, 1}, std::string("the program has ") + std::to_string(globals[k]) +
                                      (k ? " real" : " integer") +
                                      " global variables; the machine has places for " +
                                      std::to_string(capacity[k]));
            continue;
        }
        for (const FrameInfo& f : frames) {
            const int end = globals[k] + f.offset[k] + f.locals[k] + f.own[k] + f.temps[k];
            if (end > capacity[k]) {
                const Routine* r = f.routine;
                ctx_.Error(r->pos.line ? r->pos : Pos{1, 1},
                           "`" + r->name + "` needs more " + (k ? "real" : "integer") +
                               " places than the machine has: " + std::to_string(end) + " (its " +
                               std::to_string(f.locals[k]) + " variables, " +
                               std::to_string(f.temps[k]) + " for the values of its expressions" +
                               (f.own[k] ? " and " + std::to_string(f.own[k]) + " for its return"
                                         : std::string()) +
                               ", after the " + std::to_string(globals[k]) + " globals and " +
                               std::to_string(f.offset[k]) +
                               " places of the routines that call it), against " +
                               std::to_string(capacity[k]) +
                               (k ? " (f0..f79, fm" : " (i0..i79, im") +
                               std::to_string(directStart_[k]) + (k ? "..fm255)" : "..im255)"),
                           "use fewer variables, or split the work into smaller functions");
            }
        }
    }
}

Operand MemoryLayout::Resolve(const Operand& o) const {
    if (o.k == K::Sym) return Imm(sym_[o.i]);
    const Program& program = ctx_.program;
    const int k = o.real ? 1 : 0;
    int index = o.slot;
    if (o.owner >= 0) {
        const FrameInfo& f = ctx_.frames[o.owner];
        index += (k ? program.realGlobals : program.intGlobals) + f.offset[k];
        if (o.section >= 1) index += f.locals[k];
        if (o.section >= 2) index += f.own[k];
    }
    const int pool = k ? reg::kRealPool : reg::kIntPool;
    if (index < pool) return k ? FReg(index) : IReg(index);
    index = index - pool + directStart_[k];
    Operand cell;
    cell.k = k ? K::RealMem : K::IntMem;
    // LayOutFrames refuses a frame that reaches past cell 255, so the clamp
    // only keeps a wrong operand encodable.
    cell.i = std::min(index, 255);
    cell.real = k == 1;
    return cell;
}

int MaxTasks(const Program& program) {
    return program.maxTasks ? program.maxTasks : kDefaultMaxTasks;
}

int KnownRegister(const GenContext& ctx, const Operand& o) {
    if (o.k == K::IntReg) return o.i;
    if (o.k != K::Frame || o.real || o.section != 0) return -1;
    int index = o.slot;
    if (o.owner >= 0) {
        // A function's offset is known only after the layout.
        if (ctx.frames[o.owner].routine->kind == Routine::Kind::Function) return -1;
        index += ctx.program.intGlobals;
    }
    return index < reg::kIntPool ? index : -1;
}

}  // namespace lang::gen
