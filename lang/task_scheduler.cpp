// task_scheduler.cpp: task records, spawn, wait, end and the scheduler's
// round (see task_scheduler.h for the record layout and the contract).
#include "lang/task_scheduler.h"

#include <algorithm>
#include <functional>
#include <string>

#include "lang/memory_layout.h"

namespace lang::gen {

TaskScheduler::TaskScheduler(GenContext& ctx)
    : CodeWriter(ctx.em), ctx_(ctx), keep_(ctx.em.NewLabel()), drop_(ctx.em.NewLabel()) {
    for (auto& r : ctx.program.routines)
        if (r->kind == Routine::Kind::Task) active_ = true;
    marked_ = ctx.program.extended();
    growing_ = active_ && marked_ && ctx.program.maxTasks == 0;
    handles_ = active_ && ctx.program.taskHandles;
    awaits_ = active_ && ctx.program.awaits;
    reap_ = ctx.em.NewLabel();
}

Operand TaskScheduler::Order() const { return growing_ ? IReg(reg::kOrderStart) : Sym(kSymOrder); }
Operand TaskScheduler::OrderEnd() const {
    return growing_ ? IReg(reg::kOrderEnd) : Sym(kSymOrderEnd);
}
Operand TaskScheduler::RecordEnd() const {
    return growing_ ? IReg(reg::kRecordEnd) : Sym(kSymRecordLimit);
}

void TaskScheduler::EmitStart() {
    if (!active_) return;
    if (growing_) {
        E(OpMove, IReg(reg::kOrderStart), Sym(kSymOrder));
        E(OpMove, IReg(reg::kOrderEnd), Sym(kSymOrderEnd));
        E(OpMove, IReg(reg::kRecordEnd), Sym(kSymRecordLimit));
    }
    E(OpMove, IReg(reg::kNextRecord), Sym(kSymRecordBase));
    if (marked_) {
        // The empty list's end marker.
        E(OpMove, IReg(reg::kAddress), Order());
        E(OpMove, Operand::IInd(reg::kAddress), Imm(0));
    }
}

std::string TaskScheduler::TooMany(const Routine* task, const char* at) const {
    return growing_ ? std::string("too many live tasks (the machine's memory holds no more) at ") +
                          at + " of `" + task->name + "`"
                    : "too many live tasks (MAX_TASKS = " + std::to_string(MaxTasks(ctx_.program)) +
                          ") at " + at + " of `" + task->name + "`";
}

void TaskScheduler::EmitNewRecord(Pos pos, const std::string& tooMany) {
    const int fresh = em_.NewLabel();
    const int got = em_.NewLabel();
    // A record from the free list if there is one (the common case once
    // tasks have ended) ...
    E(OpMove, IReg(reg::kNewRecord), IReg(reg::kFreeRecord));
    E(OpJumpZero, IReg(reg::kNewRecord), Operand::Lbl(fresh));
    E(OpMove, IReg(reg::kFreeRecord), Operand::IInd(reg::kNewRecord));
    em_.Bind(got);
    ctx_.cold.Add(fresh, pos, [this, got, pos, tooMany] {
        // ... else a record never used yet, if there is one left: past the
        // last record is a fault at the spawn, not memory of something
        // else; a growing table grows instead.
        E(OpMove, IReg(reg::kNewRecord), IReg(reg::kNextRecord));
        E(OpAdd, IReg(reg::kNextRecord), Sym(kSymRecordSize));
        E(OpMove, IReg(reg::kCheck), IReg(reg::kNextRecord));
        E(OpSub, IReg(reg::kCheck), RecordEnd());
        E(OpGreaterZero, IReg(reg::kCheck));
        const int first = em_.NewLabel();
        if (growing_ || handles_) {
            const int none = em_.NewLabel();
            E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(none));
            ctx_.cold.Add(none, pos, [this, first, got, pos, tooMany] {
                // Stopped tasks' records first, then more of them.
                if (handles_) EmitReapAll(got);
                if (growing_)
                    EmitGrowth(first, pos, tooMany);
                else
                    Jump(ctx_.cold.Trap(pos, tooMany));
            });
        } else {
            E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(ctx_.cold.Trap(pos, tooMany)));
        }
        em_.Bind(first);
        if (handles_) {
            // A record's first handle: generation 1.
            E(OpMove, IReg(reg::kCheck), IReg(reg::kNewRecord));
            E(OpAdd, IReg(reg::kCheck), Imm(kTaskGeneration));
            E(OpMove, Operand::FInd(reg::kNewRecord), IReg(reg::kCheck));
        }
        if (awaits_ && handles_) {
            // No caller, and (in its real cell) nothing awaited: the free
            // records keep both so, but a grown table's new records may
            // hold the old task list's cells.
            E(OpMove, IReg(reg::kCheck), IReg(reg::kNewRecord));
            E(OpAdd, IReg(reg::kCheck), Sym(kSymCaller));
            E(OpMove, Operand::IInd(reg::kCheck), Imm(0));
            if (handles_) E(OpMove, Operand::FInd(reg::kCheck), RImm(0.0));
        }
        Jump(got);
    });
}

void TaskScheduler::EmitArguments(Routine* task, const std::vector<Operand>& args,
                                  const Operand* bound) {
    // The arguments go straight into the new record's fields: the task
    // loads its parameters from there like any other kept local.
    for (size_t j = 0; j < args.size(); j++) {
        const Symbol* p = task->params[j].symbol;
        const bool real = p->type == Type::Real;
        E(OpMove, IReg(reg::kAddress), IReg(reg::kNewRecord));
        E(OpAdd, IReg(reg::kAddress), Imm(kRecordLocals + p->slot));
        E(OpMove, real ? Operand::FInd(reg::kAddress) : Operand::IInd(reg::kAddress), args[j]);
    }
    const auto slot = ctx_.boundSlot.find(task);
    if (slot != ctx_.boundSlot.end()) {
        E(OpMove, IReg(reg::kAddress), IReg(reg::kNewRecord));
        E(OpAdd, IReg(reg::kAddress), Imm(kRecordLocals + slot->second));
        E(OpMove, Operand::IInd(reg::kAddress), bound ? *bound : Imm(0));
        const auto flag = ctx_.unboundFlag.find(task);
        if (flag != ctx_.unboundFlag.end()) {
            E(OpAdd, IReg(reg::kAddress), Imm(flag->second - slot->second));
            E(OpMove, Operand::IInd(reg::kAddress), Imm(bound ? 0 : 1));
        }
    }
}

void TaskScheduler::EmitSpawn(Routine* task, const std::vector<Operand>& args, const Operand* bound,
                              const Operand* handle) {
    const Pos pos = em_.CurrentPos();
    const std::string tooMany = TooMany(task, "spawn");
    EmitNewRecord(pos, tooMany);
    EmitArguments(task, args, bound);
    // A task some await runs ends by asking for its caller: a spawned one
    // has none (without task handles the real cell 0 holds the caller,
    // and nothing clears it when a record is freed).
    if (awaits_ && !handles_ && task->awaited) E(OpMove, Operand::FInd(reg::kNewRecord), RImm(0.0));
    E(OpMove, Operand::IInd(reg::kNewRecord), Operand::Lbl(ctx_.entry.at(task)));
    // Its place at the end of the list. The list may be full though fewer
    // than MAX_TASKS tasks live (a record was free): in a round, the tasks
    // that ended leave their cells until the round ends. Then the list is
    // compacted first (a cold path), never written past.
    const int full = em_.NewLabel();
    const int append = em_.NewLabel();
    em_.Bind(append);
    E(OpMove, IReg(reg::kAddress), IReg(reg::kTaskCount));
    E(OpAdd, IReg(reg::kAddress), Order());
    E(OpMove, IReg(reg::kCheck), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kCheck), OrderEnd());
    E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(full));
    E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kNewRecord));
    E(OpInc, IReg(reg::kTaskCount));
    if (marked_) {
        E(OpInc, IReg(reg::kAddress));
        E(OpMove, Operand::IInd(reg::kAddress), Imm(0));
    }
    ctx_.cold.Add(full, pos,
                  [this, append, pos, tooMany] { EmitCompaction(append, pos, tooMany); });
    if (handle && handles_) {
        // The record's handle, kept in its real cell 0. One whose generation
        // ran past the integers starts again at 1 (a cold path).
        const int wrapped = em_.NewLabel(), back = em_.NewLabel();
        E(OpMove, IReg(reg::kCheck), Operand::FInd(reg::kNewRecord));
        E(OpMove, IReg(reg::kAddressB), IReg(reg::kCheck));
        E(OpGreaterZero, IReg(reg::kAddressB));
        E(OpJumpZero, IReg(reg::kAddressB), Operand::Lbl(wrapped));
        em_.Bind(back);
        E(OpMove, *handle, IReg(reg::kCheck));
        ctx_.cold.Add(wrapped, pos, [this, back] {
            E(OpMove, IReg(reg::kCheck), IReg(reg::kNewRecord));
            E(OpAdd, IReg(reg::kCheck), Imm(kTaskGeneration));
            E(OpMove, Operand::FInd(reg::kNewRecord), IReg(reg::kCheck));
            Jump(back);
        });
    } else if (handle) {
        E(OpMove, *handle, Imm(0));
    }
}

void TaskScheduler::EmitReapAll(int got) {
    // The spawn found no record: the stopped tasks still in the list (their
    // resume slot is the reap label) leave it now and their records go to
    // the free list, so a stopped task never keeps a spawn from a record.
    // Outside a round (i84 0) the list is one run of live entries; in a
    // round the cells from the write to the read position are dead and
    // skipped, the kept ones before and the pending ones from the read
    // position on (the running task's first, which is not stopped: a task
    // stopping itself ends at once) are each compacted in place.
    //   i98 the cell read, i99 the cell written, i96 its record
    E(OpSub, IReg(reg::kNextRecord), Sym(kSymRecordSize));  // the fresh record was not had
    E(OpMove, IReg(reg::kAddressB), Order());
    E(OpMove, IReg(reg::kAddress), Order());
    const int pending = em_.NewLabel();
    E(OpJumpZero, IReg(reg::kTask), Operand::Lbl(pending));
    // One run, from i98 up to where `atEnd` leaves 0 in i97.
    auto compact = [this](const std::function<void()>& atEnd, int end) {
        const int loop = em_.NewLabel(), keep = em_.NewLabel(), next = em_.NewLabel();
        em_.Bind(loop);
        atEnd();
        E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(end));
        E(OpMove, IReg(reg::kNewRecord), Operand::IInd(reg::kAddressB));
        E(OpMove, IReg(reg::kCheck), Operand::IInd(reg::kNewRecord));
        E(OpSub, IReg(reg::kCheck), Operand::Lbl(reap_));
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(keep));
        const int chain = awaits_ ? em_.NewLabel() : -1;
        if (awaits_) em_.Bind(chain);
        E(OpMove, Operand::IInd(reg::kNewRecord), IReg(reg::kFreeRecord));
        E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kNewRecord));
        if (awaits_) {
            // The list holds the innermost task of an await chain: the
            // callers up from it were stopped with it, and go with it.
            E(OpMove, IReg(reg::kCheck), IReg(reg::kNewRecord));
            E(OpAdd, IReg(reg::kCheck), Sym(kSymCaller));
            E(OpMove, IReg(reg::kNewRecord), Operand::IInd(reg::kCheck));
            E(OpMove, Operand::IInd(reg::kCheck), Imm(0));
            E(OpJumpNotZero, IReg(reg::kNewRecord), Operand::Lbl(chain));
        }
        Jump(next);
        em_.Bind(keep);
        E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kNewRecord));
        E(OpInc, IReg(reg::kAddress));
        em_.Bind(next);
        E(OpInc, IReg(reg::kAddressB));
        Jump(loop);
    };
    const int keptDone = em_.NewLabel(), done = em_.NewLabel();
    compact(
        [this] {
            E(OpMove, IReg(reg::kCheck), IReg(reg::kAddressB));
            E(OpSub, IReg(reg::kCheck), IReg(reg::kWriteIndex));
        },
        keptDone);
    em_.Bind(keptDone);
    E(OpMove, IReg(reg::kWriteIndex), IReg(reg::kAddress));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kReadIndex));
    E(OpMove, IReg(reg::kAddress), IReg(reg::kReadIndex));
    if (awaits_) {
        // The running task's cell stays as it is: after an awaited task
        // ended in this step it still names that one's record, free again
        // -- and, taken by a spawn and stopped since, it would look like a
        // stopped task's (the round writes the running one's place anew).
        E(OpInc, IReg(reg::kAddressB));
        E(OpInc, IReg(reg::kAddress));
    }
    em_.Bind(pending);
    compact(
        [this] {
            E(OpMove, IReg(reg::kCheck), IReg(reg::kAddressB));
            E(OpSub, IReg(reg::kCheck), Order());
            E(OpSub, IReg(reg::kCheck), IReg(reg::kTaskCount));
        },
        done);
    em_.Bind(done);
    E(OpMove, Operand::IInd(reg::kAddress), Imm(0));
    E(OpMove, IReg(reg::kTaskCount), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kTaskCount), Order());
    // A record now, if any task had been stopped; else the spawn goes on
    // as before, with the fresh record it did not have.
    const int still = em_.NewLabel();
    E(OpMove, IReg(reg::kNewRecord), IReg(reg::kFreeRecord));
    E(OpJumpZero, IReg(reg::kNewRecord), Operand::Lbl(still));
    E(OpMove, IReg(reg::kFreeRecord), Operand::IInd(reg::kNewRecord));
    Jump(got);
    em_.Bind(still);
    E(OpMove, IReg(reg::kNewRecord), IReg(reg::kNextRecord));
    E(OpAdd, IReg(reg::kNextRecord), Sym(kSymRecordSize));
}

void TaskScheduler::EmitGrowth(int first, Pos pos, const std::string& tooMany) {
    // Twice the records: the new ones take the cells from the old limit on
    // -- the old list's among them (its real cells were never written, so a
    // record's handle cell there is 0) -- and the list moves past them, twice
    // as long. The record in i96 (at the old limit) is then inside.
    //   i97 the new list's start: limit + (limit - base)
    //   i98 its end: start + 2 (end - start)
    E(OpMove, IReg(reg::kCheck), IReg(reg::kRecordEnd));
    E(OpSub, IReg(reg::kCheck), Sym(kSymRecordBase));
    E(OpAdd, IReg(reg::kCheck), IReg(reg::kRecordEnd));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kOrderEnd));
    E(OpSub, IReg(reg::kAddressB), IReg(reg::kOrderStart));
    E(OpAdd, IReg(reg::kAddressB), IReg(reg::kAddressB));
    E(OpAdd, IReg(reg::kAddressB), IReg(reg::kCheck));
    // Its end marker's cell must lie inside the machine's memory.
    E(OpMove, IReg(reg::kAddress), IReg(reg::kAddressB));
    E(OpSub, IReg(reg::kAddress), Imm(kMaxMemoryCells - 1));
    E(OpGreaterZero, IReg(reg::kAddress));
    E(OpJumpNotZero, IReg(reg::kAddress), Operand::Lbl(ctx_.cold.Trap(pos, tooMany)));
    E(OpMove, IReg(reg::kAddress), IReg(reg::kAddressB));
    E(OpInc, IReg(reg::kAddress));
    E(OpPush, IReg(reg::kAddress));
    E(OpPush, IReg(reg::kAddress));
    em_.EmitHostCall("GrowMemory");
    E(OpMove, IReg(reg::kOrderEnd), IReg(reg::kAddressB));
    // The round's positions are addresses in the list: they move with it.
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kCheck));
    E(OpSub, IReg(reg::kAddressB), IReg(reg::kOrderStart));
    E(OpAdd, IReg(reg::kReadIndex), IReg(reg::kAddressB));
    E(OpAdd, IReg(reg::kWriteIndex), IReg(reg::kAddressB));
    // The task count's cells and the end marker after them (the list cells
    // from the write to the read position go along: the round reads none of
    // them again).
    const int copy = em_.NewLabel();
    E(OpMove, IReg(reg::kAddress), IReg(reg::kOrderStart));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kCheck));
    E(OpMove, IReg(reg::kRecordEnd), IReg(reg::kTaskCount));
    E(OpInc, IReg(reg::kRecordEnd));
    em_.Bind(copy);
    E(OpMove, Operand::IInd(reg::kAddressB), Operand::IInd(reg::kAddress));
    E(OpInc, IReg(reg::kAddress));
    E(OpInc, IReg(reg::kAddressB));
    E(OpDec, IReg(reg::kRecordEnd));
    E(OpJumpNotZero, IReg(reg::kRecordEnd), Operand::Lbl(copy));
    E(OpMove, IReg(reg::kOrderStart), IReg(reg::kCheck));
    E(OpMove, IReg(reg::kRecordEnd), IReg(reg::kCheck));
    Jump(first);
}

void TaskScheduler::EmitCompaction(int append, Pos pos, const std::string& tooMany) {
    // Only in a round: outside one the list holds just the live tasks, and
    // the spawn had a record, so it was not full. The dead cells are those
    // from the write position up to the read position (the running task's,
    // which stays in the list while it runs); the cells from the read
    // position to the end move down onto them, and both positions and the
    // count move with them, so the round goes on as if nothing happened.
    // Should no cell be dead after all, the spawn stops the script rather
    // than write past the list.
    const int copy = em_.NewLabel();
    E(OpMove, IReg(reg::kCheck), IReg(reg::kReadIndex));
    E(OpSub, IReg(reg::kCheck), IReg(reg::kWriteIndex));
    E(OpLessEqualZero, IReg(reg::kCheck));
    E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(ctx_.cold.Trap(pos, tooMany)));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kReadIndex));
    if (!marked_) E(OpAdd, IReg(reg::kAddressB), Sym(kSymOrder));
    E(OpMove, IReg(reg::kAddress), IReg(reg::kWriteIndex));
    if (!marked_) E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
    em_.Bind(copy);
    E(OpMove, Operand::IInd(reg::kAddress), Operand::IInd(reg::kAddressB));
    E(OpInc, IReg(reg::kAddress));
    E(OpInc, IReg(reg::kAddressB));
    E(OpMove, IReg(reg::kCheck), IReg(reg::kAddressB));
    E(OpSub, IReg(reg::kCheck), OrderEnd());
    E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(copy));
    E(OpMove, IReg(reg::kTaskCount), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kTaskCount), Order());
    E(OpMove, IReg(reg::kReadIndex), IReg(reg::kWriteIndex));
    Jump(append);
}

void TaskScheduler::EmitWakeAfter(const Operand& frames) {
    E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
    E(OpInc, IReg(reg::kAddress));  // field 1, kRecordWakeFrame
    E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kFrame));
    E(OpAdd, Operand::IInd(reg::kAddress), frames);
}

void TaskScheduler::EmitTransfer(const std::vector<LiveValue>& live, int frame, bool save) {
    // In field order, so that the address steps forward by one (an inc)
    // or not at all (an integer and a real of the same slot share a field
    // index) as often as it can.
    std::vector<LiveValue> values = live;
    std::sort(values.begin(), values.end(), [](const LiveValue& a, const LiveValue& b) {
        return a.slot != b.slot ? a.slot < b.slot : a.real < b.real;
    });
    int at = -1;
    for (const LiveValue& v : values) {
        const int field = kRecordLocals + v.slot;
        if (at < 0) {
            E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
            E(OpAdd, IReg(reg::kAddress), Imm(field));
        } else if (field == at + 1) {
            E(OpInc, IReg(reg::kAddress));
        } else if (field != at) {
            E(OpAdd, IReg(reg::kAddress), Imm(field - at));
        }
        at = field;
        const Operand cell = v.real ? Operand::FInd(reg::kAddress) : Operand::IInd(reg::kAddress);
        const Operand home = Operand::Frame(frame, 0, v.slot, v.real);
        if (save)
            E(OpMove, cell, home);
        else
            E(OpMove, home, cell);
    }
}

bool TaskScheduler::ChecksLoaded(const Routine* task) const {
    return task && ctx_.boundParam.count(task) != 0;
}

void TaskScheduler::EmitBindingCheck(const Routine* task, int frame, bool loaded) {
    const auto slot = task ? ctx_.boundSlot.find(task) : ctx_.boundSlot.end();
    const auto param = task ? ctx_.boundParam.find(task) : ctx_.boundParam.end();
    if (slot == ctx_.boundSlot.end() && param == ctx_.boundParam.end()) return;
    const Pos pos = em_.CurrentPos();
    const int gone = em_.NewLabel(), on = em_.NewLabel();
    Operand handle = Operand::IInd(reg::kAddress);
    if (param != ctx_.boundParam.end() && loaded) {
        handle = Operand::Frame(frame, 0, param->second->slot, false);
    } else {
        const int field = param != ctx_.boundParam.end() ? param->second->slot : slot->second;
        E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
        E(OpAdd, IReg(reg::kAddress), Imm(kRecordLocals + field));
    }
    E(OpPush, handle);
    em_.EmitHostCall("BulletAlive");
    E(OpJumpZero, IReg(reg::kHostResult), Operand::Lbl(gone));
    em_.Bind(on);
    // A task whose spawns all bind it ends here whatever its handle held;
    // one some spawn left unbound asks its flag, beside the handle in the
    // record (such a task never checks a parameter: every spawn would
    // have to bind it), and an unbound one goes on.
    const auto flag =
        slot != ctx_.boundSlot.end() ? ctx_.unboundFlag.find(task) : ctx_.unboundFlag.end();
    const int flagOffset = flag != ctx_.unboundFlag.end() ? flag->second - slot->second : 0;
    ctx_.cold.Add(gone, pos, [this, on, flagOffset, task] {
        if (flagOffset != 0) {
            E(OpMove, IReg(reg::kCheck), IReg(reg::kAddress));
            E(OpAdd, IReg(reg::kCheck), Imm(flagOffset));
            E(OpMove, IReg(reg::kCheck), Operand::IInd(reg::kCheck));
            E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(on));
        }
        EmitEnd(task);
    });
}

void TaskScheduler::EmitSave(const std::vector<LiveValue>& live, int frame, const Routine* task) {
    // The parameters the task never assigns are in the record as the spawn
    // left them: not stored again.
    std::vector<LiveValue> changed;
    const auto fixed = task ? ctx_.fixedParams.find(task) : ctx_.fixedParams.end();
    for (const LiveValue& v : live) {
        bool keep = true;
        if (fixed != ctx_.fixedParams.end())
            for (const Symbol* p : fixed->second)
                if (p->slot == v.slot && (p->type == Type::Real) == v.real) keep = false;
        if (keep) changed.push_back(v);
    }
    EmitTransfer(changed, frame, true);
}

void TaskScheduler::EmitWait(const std::vector<LiveValue>& live, int frame, bool counted,
                             const Routine* task) {
    EmitSave(live, frame, task);
    const int resume = em_.NewLabel();
    E(OpMove, Operand::IInd(reg::kTask), Operand::Lbl(resume));
    Jump(keep_);
    em_.Bind(resume);
    // A check on a parameter waits for the load, unless a counted wait may
    // go back to the scheduler first.
    const bool afterLoad = ChecksLoaded(task) && !counted;
    if (!afterLoad) EmitBindingCheck(task, frame, false);
    if (counted) {
        // Not yet the frame to wake at: straight back to the scheduler,
        // still kept, with the resume slot unchanged (the locals are still
        // in the record, so there is nothing to store again).
        E(OpMove, IReg(reg::kAddress), IReg(reg::kTask));
        E(OpInc, IReg(reg::kAddress));
        E(OpMove, IReg(reg::kCheck), Operand::IInd(reg::kAddress));
        E(OpSub, IReg(reg::kCheck), IReg(reg::kFrame));
        E(OpGreaterZero, IReg(reg::kCheck));
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(keep_));
    }
    EmitTransfer(live, frame, false);
    if (afterLoad) EmitBindingCheck(task, frame, true);
}

void TaskScheduler::EmitAwait(Routine* task, const std::vector<Operand>& args, const Operand* bound,
                              const std::vector<LiveValue>& live, int frame,
                              const Routine* caller) {
    const Pos pos = em_.CurrentPos();
    EmitNewRecord(pos, TooMany(task, "await"));
    EmitArguments(task, args, bound);
    // The new record's caller is the running task: in its real cell 0, or
    // in a program that takes task handles (whose real cell 0 holds the
    // handle) in the caller field, the running task's real cell of which
    // then names the task it awaits (stop walks the chain down through it).
    if (handles_) {
        E(OpMove, IReg(reg::kCheck), IReg(reg::kNewRecord));
        E(OpAdd, IReg(reg::kCheck), Sym(kSymCaller));
        E(OpMove, Operand::IInd(reg::kCheck), IReg(reg::kTask));
        E(OpMove, IReg(reg::kCheck), IReg(reg::kTask));
        E(OpAdd, IReg(reg::kCheck), Sym(kSymCaller));
        E(OpMove, Operand::FInd(reg::kCheck), IReg(reg::kNewRecord));
    } else {
        E(OpMove, Operand::FInd(reg::kNewRecord), IReg(reg::kTask));
    }
    // As at a wait, the caller keeps its locals in its record and resumes
    // at `resume` -- now when the task it awaits ends. That task runs at
    // once, in this step, with the shared frame to itself: nothing of the
    // caller's lives in it (the arguments are in the new record). Should it
    // wait, it goes back to the round as i84 and takes the caller's place
    // in the list.
    EmitSave(live, frame, caller);
    const int resume = em_.NewLabel();
    E(OpMove, Operand::IInd(reg::kTask), Operand::Lbl(resume));
    E(OpMove, IReg(reg::kTask), IReg(reg::kNewRecord));
    Jump(ctx_.entry.at(task));
    em_.Bind(resume);
    const bool afterLoad = ChecksLoaded(caller);
    if (!afterLoad) EmitBindingCheck(caller, frame, false);
    EmitTransfer(live, frame, false);
    if (afterLoad) EmitBindingCheck(caller, frame, true);
}

void TaskScheduler::EmitEnd(const Routine* task) {
    // Its handle goes stale: the next generation.
    if (handles_) E(OpAdd, Operand::FInd(reg::kTask), RImm(kTaskGeneration));
    if (awaits_ && task && task->awaited) {
        // A task only awaits run (never spawned) always has a caller.
        const bool spawned = task->spawned || task == ctx_.program.mainTask;
        if (handles_) {
            EmitFreeChain(spawned);
            return;
        }
        // Without task handles nothing else reads the caller cell: it is
        // left as it is (a spawn of such a task sets it to 0).
        E(OpMove, IReg(reg::kAddress), Operand::FInd(reg::kTask));
        E(OpMove, Operand::IInd(reg::kTask), IReg(reg::kFreeRecord));
        E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kTask));
        if (spawned) E(OpJumpZero, IReg(reg::kAddress), Operand::Lbl(drop_));
        E(OpMove, IReg(reg::kTask), IReg(reg::kAddress));
        E(OpJump, Operand::IInd(reg::kTask));
        return;
    }
    // Field 0 of a free record links the free list.
    E(OpMove, Operand::IInd(reg::kTask), IReg(reg::kFreeRecord));
    E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kTask));
    Jump(drop_);
}

void TaskScheduler::EmitFreeChain(bool mayHaveNone) {
    // The record to the free list with its caller field 0 (which the free
    // records keep); the caller, if any, goes on at its resume slot, in
    // this very step -- where an await goes on, or the reap label when
    // the chain was stopped.
    E(OpMove, IReg(reg::kCheck), IReg(reg::kTask));
    E(OpAdd, IReg(reg::kCheck), Sym(kSymCaller));
    E(OpMove, IReg(reg::kAddress), Operand::IInd(reg::kCheck));
    E(OpMove, Operand::IInd(reg::kCheck), Imm(0));
    E(OpMove, Operand::IInd(reg::kTask), IReg(reg::kFreeRecord));
    E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kTask));
    if (mayHaveNone) E(OpJumpZero, IReg(reg::kAddress), Operand::Lbl(drop_));
    E(OpMove, IReg(reg::kTask), IReg(reg::kAddress));
    E(OpJump, Operand::IInd(reg::kTask));
}

void TaskScheduler::EmitHandleRecord(const Operand& handle, int none) {
    // A record's address is the handle's low 22 bits; it must lie among the
    // records, at a record's start, and hold this very handle.
    E(OpMove, IReg(reg::kAddress), handle);
    E(OpAnd, IReg(reg::kAddress), Imm(kTaskGeneration - 1));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kAddressB), Sym(kSymRecordBase));
    E(OpLessZero, IReg(reg::kAddressB));
    E(OpJumpNotZero, IReg(reg::kAddressB), Operand::Lbl(none));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kAddressB), RecordEnd());
    E(OpGreaterEqualZero, IReg(reg::kAddressB));
    E(OpJumpNotZero, IReg(reg::kAddressB), Operand::Lbl(none));
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kAddressB), Sym(kSymRecordBase));
    E(OpMod, IReg(reg::kAddressB), Sym(kSymRecordSize));
    E(OpJumpNotZero, IReg(reg::kAddressB), Operand::Lbl(none));
    E(OpMove, IReg(reg::kAddressB), Operand::FInd(reg::kAddress));
    E(OpSub, IReg(reg::kAddressB), handle);
    E(OpJumpNotZero, IReg(reg::kAddressB), Operand::Lbl(none));
}

void TaskScheduler::EmitRunning(const Operand& handle, const Operand& dest) {
    if (!active_) {
        E(OpMove, dest, Imm(0));
        return;
    }
    const int none = em_.NewLabel(), done = em_.NewLabel();
    EmitHandleRecord(handle, none);
    E(OpMove, dest, Imm(1));
    Jump(done);
    em_.Bind(none);
    E(OpMove, dest, Imm(0));
    em_.Bind(done);
}

void TaskScheduler::EmitStop(const Operand& handle) {
    if (!active_) return;
    const Pos pos = em_.CurrentPos();
    const int none = em_.NewLabel(), self = em_.NewLabel();
    EmitHandleRecord(handle, none);
    if (awaits_) {
        // The task and every task it awaits, down the chain: each one's
        // handle goes stale and its resume slot is the reap label, so the
        // round, reaching the innermost one's place in the list, frees the
        // whole chain up through the callers. Should the chain lead to the
        // running task, that one ends here and the chain with it.
        //   i99 the record, i98 the one it awaits (real cell of its caller
        //   field: only a record whose caller is i99 is awaited by it)
        const int walk = em_.NewLabel();
        em_.Bind(walk);
        E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
        E(OpSub, IReg(reg::kAddressB), IReg(reg::kTask));
        E(OpJumpZero, IReg(reg::kAddressB), Operand::Lbl(self));
        E(OpAdd, Operand::FInd(reg::kAddress), RImm(kTaskGeneration));
        E(OpMove, Operand::IInd(reg::kAddress), Operand::Lbl(reap_));
        E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
        E(OpAdd, IReg(reg::kAddressB), Sym(kSymCaller));
        E(OpMove, IReg(reg::kAddressB), Operand::FInd(reg::kAddressB));
        E(OpJumpZero, IReg(reg::kAddressB), Operand::Lbl(none));
        E(OpMove, IReg(reg::kCheck), IReg(reg::kAddressB));
        E(OpAdd, IReg(reg::kCheck), Sym(kSymCaller));
        E(OpMove, IReg(reg::kCheck), Operand::IInd(reg::kCheck));
        E(OpSub, IReg(reg::kCheck), IReg(reg::kAddress));
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(none));
        E(OpMove, IReg(reg::kAddress), IReg(reg::kAddressB));
        Jump(walk);
        ctx_.cold.Add(self, pos, [this] {
            E(OpAdd, Operand::FInd(reg::kTask), RImm(kTaskGeneration));
            EmitFreeChain();
        });
        em_.Bind(none);
        return;
    }
    // The running task stopping itself ends here, as its `return` would.
    E(OpMove, IReg(reg::kAddressB), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kAddressB), IReg(reg::kTask));
    E(OpJumpZero, IReg(reg::kAddressB), Operand::Lbl(self));
    ctx_.cold.Add(self, pos, [this] { EmitEnd(nullptr); });
    // Another: its handle goes stale now, and it resumes no more -- the
    // round, at its place in the list, takes it out and frees its record.
    E(OpAdd, Operand::FInd(reg::kAddress), RImm(kTaskGeneration));
    E(OpMove, Operand::IInd(reg::kAddress), Operand::Lbl(reap_));
    em_.Bind(none);
}

void TaskScheduler::EmitRound() {
    if (!active_) return;
    if (handles_)
        ctx_.cold.Add(reap_, Pos{}, [this] {
            // A stopped task's record back to the free list (its generation
            // moved on at the stop), and on without it -- in a program that
            // awaits, through its callers, stopped with it.
            if (awaits_) {
                EmitFreeChain();
                return;
            }
            E(OpMove, Operand::IInd(reg::kTask), IReg(reg::kFreeRecord));
            E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kTask));
            Jump(drop_);
        });
    if (marked_) {
        // By address, to the 0 after the last task (a spawn in the round
        // moves it on, so that task runs in this round too); the next
        // task is fetched at the end of each path rather than at a shared
        // loop head: six instructions a task that waits.
        const int done = em_.NewLabel();
        auto next = [&] {
            E(OpMove, IReg(reg::kTask), Operand::IInd(reg::kReadIndex));
            E(OpJumpZero, IReg(reg::kTask), Operand::Lbl(done));
            E(OpJump, Operand::IInd(reg::kTask));
        };
        E(OpMove, IReg(reg::kReadIndex), Order());
        E(OpMove, IReg(reg::kWriteIndex), Order());
        next();
        em_.Bind(keep_);
        E(OpMove, Operand::IInd(reg::kWriteIndex), IReg(reg::kTask));
        E(OpInc, IReg(reg::kWriteIndex));
        em_.Bind(drop_);
        E(OpInc, IReg(reg::kReadIndex));
        next();
        em_.Bind(done);
        E(OpMove, Operand::IInd(reg::kWriteIndex), Imm(0));
        E(OpMove, IReg(reg::kTaskCount), IReg(reg::kWriteIndex));
        E(OpSub, IReg(reg::kTaskCount), Order());
        // Outside the round no task runs: stop() then never takes its
        // handle for the running task's own.
        if (handles_) E(OpMove, IReg(reg::kTask), Imm(0));
        return;
    }
    const int loop = em_.NewLabel(), done = em_.NewLabel();
    E(OpMove, IReg(reg::kReadIndex), Imm(0));
    E(OpMove, IReg(reg::kWriteIndex), Imm(0));
    em_.Bind(loop);
    // i81 is read anew each time round: a task spawned in this round runs
    // in it too.
    E(OpMove, IReg(reg::kCheck), IReg(reg::kReadIndex));
    E(OpSub, IReg(reg::kCheck), IReg(reg::kTaskCount));
    E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(done));
    E(OpMove, IReg(reg::kAddress), IReg(reg::kReadIndex));
    E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
    E(OpMove, IReg(reg::kTask), Operand::IInd(reg::kAddress));
    E(OpJump, Operand::IInd(reg::kTask));
    // A task that waited comes back here and keeps its place ...
    em_.Bind(keep_);
    E(OpMove, IReg(reg::kAddress), IReg(reg::kWriteIndex));
    E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
    E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kTask));
    E(OpInc, IReg(reg::kWriteIndex));
    // ... one that ended comes here and loses it.
    em_.Bind(drop_);
    E(OpInc, IReg(reg::kReadIndex));
    Jump(loop);
    em_.Bind(done);
    E(OpMove, IReg(reg::kTaskCount), IReg(reg::kWriteIndex));
}

}  // namespace lang::gen
