// task_scheduler.cpp: task records, spawn, wait, end and the scheduler's
// round (see task_scheduler.h for the record layout and the contract).
#include "lang/task_scheduler.h"

#include <algorithm>
#include <string>

#include "lang/memory_layout.h"

namespace lang::gen {

TaskScheduler::TaskScheduler(GenContext& ctx)
    : CodeWriter(ctx.em), ctx_(ctx), keep_(ctx.em.NewLabel()), drop_(ctx.em.NewLabel()) {
    for (auto& r : ctx.program.routines)
        if (r->kind == Routine::Kind::Task) active_ = true;
    marked_ = ctx.program.extended();
}

void TaskScheduler::EmitStart() {
    if (!active_) return;
    E(OpMove, IReg(reg::kNextRecord), Sym(kSymRecordBase));
    if (marked_) {
        // The empty list's end marker.
        E(OpMove, IReg(reg::kAddress), Sym(kSymOrder));
        E(OpMove, Operand::IInd(reg::kAddress), Imm(0));
    }
}

void TaskScheduler::EmitSpawn(Routine* task, const std::vector<Operand>& args,
                              const Operand* bound) {
    const Pos pos = em_.CurrentPos();
    const std::string tooMany =
        "too many live tasks (MAX_TASKS = " + std::to_string(MaxTasks(ctx_.program)) +
        ") at spawn of `" + task->name + "`";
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
        // last record is a fault at the spawn, not memory of something else.
        E(OpMove, IReg(reg::kNewRecord), IReg(reg::kNextRecord));
        E(OpAdd, IReg(reg::kNextRecord), Sym(kSymRecordSize));
        E(OpMove, IReg(reg::kCheck), IReg(reg::kNextRecord));
        E(OpSub, IReg(reg::kCheck), Sym(kSymRecordLimit));
        E(OpGreaterZero, IReg(reg::kCheck));
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(ctx_.cold.Trap(pos, tooMany)));
        Jump(got);
    });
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
        E(OpMove, Operand::IInd(reg::kAddress), bound ? *bound : Imm(-1));
    }
    E(OpMove, Operand::IInd(reg::kNewRecord), Operand::Lbl(ctx_.entry.at(task)));
    // Its place at the end of the list. The list may be full though fewer
    // than MAX_TASKS tasks live (a record was free): in a round, the tasks
    // that ended leave their cells until the round ends. Then the list is
    // compacted first (a cold path), never written past.
    const int full = em_.NewLabel();
    const int append = em_.NewLabel();
    em_.Bind(append);
    E(OpMove, IReg(reg::kAddress), IReg(reg::kTaskCount));
    E(OpAdd, IReg(reg::kAddress), Sym(kSymOrder));
    E(OpMove, IReg(reg::kCheck), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kCheck), Sym(kSymOrderEnd));
    E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(full));
    E(OpMove, Operand::IInd(reg::kAddress), IReg(reg::kNewRecord));
    E(OpInc, IReg(reg::kTaskCount));
    if (marked_) {
        E(OpInc, IReg(reg::kAddress));
        E(OpMove, Operand::IInd(reg::kAddress), Imm(0));
    }
    ctx_.cold.Add(full, pos,
                  [this, append, pos, tooMany] { EmitCompaction(append, pos, tooMany); });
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
    E(OpSub, IReg(reg::kCheck), Sym(kSymOrderEnd));
    E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(copy));
    E(OpMove, IReg(reg::kTaskCount), IReg(reg::kAddress));
    E(OpSub, IReg(reg::kTaskCount), Sym(kSymOrder));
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
    ctx_.cold.Add(gone, pos, [this, on, handle] {
        // -1: this spawn bound it to nothing, and it goes on.
        E(OpMove, IReg(reg::kCheck), handle);
        E(OpInc, IReg(reg::kCheck));
        E(OpJumpZero, IReg(reg::kCheck), Operand::Lbl(on));
        EmitEnd();
    });
}

void TaskScheduler::EmitWait(const std::vector<LiveValue>& live, int frame, bool counted,
                             const Routine* task) {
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

void TaskScheduler::EmitEnd() {
    // Field 0 of a free record links the free list.
    E(OpMove, Operand::IInd(reg::kTask), IReg(reg::kFreeRecord));
    E(OpMove, IReg(reg::kFreeRecord), IReg(reg::kTask));
    Jump(drop_);
}

void TaskScheduler::EmitRound() {
    if (!active_) return;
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
        E(OpMove, IReg(reg::kReadIndex), Sym(kSymOrder));
        E(OpMove, IReg(reg::kWriteIndex), Sym(kSymOrder));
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
        E(OpSub, IReg(reg::kTaskCount), Sym(kSymOrder));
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
