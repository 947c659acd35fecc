// task_scheduler.h: the language's tasks on a machine without threads --
// the task records, spawn, await, wait, the end of a task, and the
// scheduler that resumes every live task once a frame at the end of
// `update`.
//
// Depends on codegen_context.h (the emitter, the frames, the cold code, the
// entry labels). The lowering (lowering.h) calls it for `spawn`, `await`,
// `wait`, a task's `return` and a task's start; memory_layout.cpp places
// the records and the task list.
//
// A task record (memory, from the record base on, kSymRecordSize cells
// each; integers in the int cells, reals in the real cells of the same
// index):
//   field 0  the resume slot: the instruction the task goes on at; in a
//            free record, the next free record (0: the last one)
//   field 1  the frame it waits for (a counted wait only)
//   field 2+ the task's locals, slot s in field 2 + s (parameters first)
// The task list (kSymOrder, MAX_TASKS int cells) holds the records of the
// live tasks in spawn order, the first i81 (kTaskCount) of its cells; with
// the extensions a 0 follows them (one cell more), where the round stops.
//
// Registers, all outside the frames: i81 the task count, i82 the first
// free record, i83 the next record never used (records are handed out
// from the base up, then taken back from the free list), i84 the running
// task's record, i85 / i86 the scheduler's read and write positions in the
// task list (with the extensions: addresses of its cells), i96 a new
// record; i97 and i99 are scratch. While a task runs,
// i84 stays its record: the task's code reads its own fields through it.
//
// The scheduler's contract. After update's own code, the scheduler runs
// every task in the list, in list order, each from its resume slot to its
// next wait (it stays: "keep") or to its end (it leaves: "drop"; its
// record is already on the free list). The list is compacted as it goes
// (the write position never passes the read one), so the spawn order is
// kept. A spawn appends to the list at i81, also while the scheduler runs:
// the loop ends when the read position meets i81, so a task spawned by a
// task starts in the same round, after the others; at the end the count
// becomes the write position. A task's frame is the same places as every
// other task's (they never run inside one another), so a wait stores the
// locals in scope in the record and loads them again when it goes on;
// nothing else in the frame (temporaries) lives across a wait, which is
// why a loop's own values in a task are hidden locals (lowering.cpp).
//
// The list's cells between the write and the read position are dead
// entries until the round ends, so the list can be full while fewer than
// MAX_TASKS tasks live (a chain of tasks that each spawn the next and end
// fills it with any number). A spawn that finds it full compacts it first
// (EmitCompaction): it never writes past its MAX_TASKS cells.
//
// The growing table. An extended program without MAX_TASKS starts with 256
// records and the list after them; i91 / i92 hold the list's first cell
// and its end, i93 the records' end (where the others read fixed cells). A
// spawn with no record left asks GrowMemory for twice the records: the new
// ones take the cells from the old end on, the old list's among them, and
// the list (its live entries, the end marker, the round's positions) moves
// past them. The round's instructions are the same as with fixed cells.
//
// Task handles (a program that takes one, or calls stop or running). A
// record's real cell 0 holds the handle of its task: generation x 2^22 +
// the record's address, given at the record's first use (generation 1)
// and moved on by 2^22 when the task ends, so an old handle never matches
// again (one past the integers starts again at 1 when a handle is taken).
// running(t) and stop(t) find the record from t's low 22 bits and check
// that it is a record's start among the records and holds t. A stopped
// task that is not the running one gets the reap label as its resume
// slot: the round, reaching its place, frees its record and drops it, so
// it never runs again; a spawn that finds no record takes back every such
// record first (EmitReapAll). i84 is 0 outside the round, so a task tells
// itself from the others, and a task stopping itself ends at once.
//
// Awaits (a program with `await`). An awaited task has a record of its
// own but no place in the list: it runs in its caller's. Its record knows
// its caller (0: a spawned task) -- in real cell 0, or, in a program that
// takes handles (whose handle is there), in the caller field, one more
// field after the locals (kSymCaller). The await stores the caller's
// locals and resume slot as a wait does and jumps into the task with i84
// the new record. Since a waiting task goes back to `keep` with i84 its
// own record, the caller's cell in the list becomes the awaited task's,
// and the round resumes the innermost task of a chain with no instruction
// more. The end of a task some await runs frees its record and, with a
// caller, jumps to the caller's resume slot with i84 the caller (in the
// same step). The shared frame is the awaited task's meanwhile: the
// caller has stored its locals and keeps no temporary over the statement.
// In the step an awaited task ended, the list's cell at the read position
// still names its record (free again): the round writes the running
// task's place anew, and EmitReapAll leaves that cell alone. With handles,
// a freed record's caller field goes back to 0, and the real cell of the
// caller field names the record the task awaits, valid only if that
// record's caller is this one: stop(t) walks the chain down from t, gives
// each the reap label (the running task, if reached, ends the chain at
// once), and the reap label frees a record and goes on at its caller's,
// so the round, at the innermost one's place, takes out the whole chain.
#pragma once

#include <string>
#include <vector>

#include "lang/codegen_context.h"

namespace lang::gen {

// The fields of a task record.
constexpr int kRecordResume = 0;
constexpr int kRecordWakeFrame = 1;
constexpr int kRecordLocals = 2;  // also the count of the fixed fields
// A task handle is generation * kTaskGeneration + the record's address
// (addresses are below 2^22, the machine's most cells).
constexpr int32_t kTaskGeneration = 1 << 22;

// A local of the running task that must outlive a wait: its slot among the
// task's locals of its kind.
struct LiveValue {
    int slot;
    bool real;
};

class TaskScheduler : public CodeWriter {
public:
    // Tasks are on when the program declares one.
    explicit TaskScheduler(GenContext& ctx);
    bool active() const { return active_; }

    // In init, before anything can spawn: the records start at the base.
    void EmitStart();
    // A new task running `task` with `args` (operands of the spawning
    // routine, one per parameter), at the end of the list. A bound task
    // (one that some spawn binds) keeps `bound`, the handle of its bullet,
    // in a hidden local (GenContext::boundSlot); no operand when this spawn
    // binds it to nothing, which its unbound flag records.
    // `handle`, when given, receives the new task's handle.
    void EmitSpawn(Routine* task, const std::vector<Operand>& args, const Operand* bound = nullptr,
                   const Operand* handle = nullptr);
    // running(handle) into `dest` (1 or 0), and stop(handle): see the banner.
    void EmitRunning(const Operand& handle, const Operand& dest);
    void EmitStop(const Operand& handle);
    // The first half of a counted wait: the task wakes at the current
    // frame + `frames`.
    void EmitWakeAfter(const Operand& frames);
    // A wait of the running task (frame `frame`, the locals `live` in
    // scope): stores them, yields to the scheduler, and, resumed, waits on
    // while the frame to wake at (`counted`) has not come, then loads them.
    // A bound task (`task`) ends on resuming when its bullet is gone.
    void EmitWait(const std::vector<LiveValue>& live, int frame, bool counted,
                  const Routine* task = nullptr);
    // In a bound task: its end, without running further, when the handle
    // in its record is not live, whatever its value (unless the spawn left
    // it unbound: GenContext::unboundFlag). A task whose
    // bullet is a parameter (GenContext::boundParam) checks that one: in
    // `frame` once `loaded`, else in the record.
    void EmitBindingCheck(const Routine* task, int frame = 0, bool loaded = false);
    // Whether a task's binding check waits for its locals to be loaded.
    bool ChecksLoaded(const Routine* task) const;
    // `await task(args)` in the running task `caller` (frame `frame`, the
    // locals `live` in scope): a new record as for a spawn (`bound` as
    // there), not in the list, whose caller is the running task; the
    // caller's locals stored as at a wait, and the task run at once. When
    // it ends, the caller goes on after this, with its binding check.
    void EmitAwait(Routine* task, const std::vector<Operand>& args, const Operand* bound,
                   const std::vector<LiveValue>& live, int frame, const Routine* caller);
    // The running task's end (of `task`, when known): its record to the
    // free list, and on with its caller, if an await ran it, else with the
    // next task without keeping this one.
    void EmitEnd(const Routine* task);
    // Moves the live locals between their places in `frame` and the running
    // task's record (`save`: to the record).
    void EmitTransfer(const std::vector<LiveValue>& live, int frame, bool save);
    // The scheduler itself, at the end of update.
    void EmitRound();

private:
    // The fault's text for one task too many at a spawn or an await.
    std::string TooMany(const Routine* task, const char* at) const;
    // A record for a new task into i96: from the free list, else a fresh
    // one (a cold path: stopped tasks' records taken back, the table grown,
    // or the fault `tooMany`).
    void EmitNewRecord(Pos pos, const std::string& tooMany);
    // The arguments and the binding into the new record (EmitSpawn).
    void EmitArguments(Routine* task, const std::vector<Operand>& args, const Operand* bound);
    // A wait's first half: the live locals the running task may have changed
    // into its record.
    void EmitSave(const std::vector<LiveValue>& live, int frame, const Routine* task);
    // In a program that awaits and takes task handles: the running record
    // to the free list, and on at its caller's resume slot if it has one
    // (always, unless `mayHaveNone`), else with the next task.
    void EmitFreeChain(bool mayHaveNone = true);
    // The cold path of a spawn that finds the task list full: compacts it
    // and goes on at `append` (see the banner).
    void EmitCompaction(int append, Pos pos, const std::string& tooMany);
    // The cold path of a spawn in a growing table with no record left: the
    // table doubles, then the spawn goes on at `first` (its fresh record).
    void EmitGrowth(int first, Pos pos, const std::string& tooMany);
    // Before either: the stopped tasks' records back to the free list (if
    // any, on at `got` with one of them).
    void EmitReapAll(int got);
    // Jumps to `none` unless `handle` names a live task; its record's
    // address is then in i99.
    void EmitHandleRecord(const Operand& handle, int none);
    // The list's start and end and the records' end: fixed cells, or with a
    // growing table registers.
    Operand Order() const;
    Operand OrderEnd() const;
    Operand RecordEnd() const;

    GenContext& ctx_;
    bool active_ = false;
    // With the extensions the round walks the list by address up to a 0
    // after the last task (the end marker), and its positions i85 / i86 are
    // addresses, not indices.
    bool marked_ = false;
    // An extended program without MAX_TASKS: the table grows (banner).
    bool growing_ = false;
    // The program takes task handles: records keep generations.
    bool handles_ = false;
    // Some task awaits another: records keep their caller (banner).
    bool awaits_ = false;
    int keep_;  // a task that waits goes back here: it stays in the list
    int drop_;  // a task that ends goes here: it leaves the list
    int reap_;  // a stopped task's place: the round takes it out here
};

}  // namespace lang::gen
