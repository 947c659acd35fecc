// codegen_context.h: what the parts of the code generator share -- the
// program being compiled, the instruction list, the messages, the frame of
// every routine, the routines' entry labels and the cold code -- and the
// few instruction helpers they all write with.
//
// Depends on ast.h, compiler.h, emitter.h and codegen.h (the register
// names). The parts (lowering.h, task_scheduler.h, math_library.h,
// memory_layout.h) each keep their own state; only what more than one of
// them reads or writes is here.
//
// Frames. A frame is a routine's places: its locals (section 0), its own
// values (section 1: a function's return slot, then its integer result, or
// its real result) and its temporaries (section 2), counted separately for
// integers and reals. Until the layout is done, code names a place as a
// Frame operand (owner, section, slot); memory_layout.cpp turns it into a
// register or a direct cell. The lowering only grows the counts (locals,
// temps, callees); the layout only reads them and fills in the offsets.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lang/ast.h"
#include "lang/codegen.h"
#include "lang/compiler.h"
#include "lang/emitter.h"

namespace lang::gen {

using K = Operand::K;

inline Operand IReg(int n) { return Operand::IReg(n); }
inline Operand FReg(int n) { return Operand::FReg(n); }
inline Operand Imm(int32_t v) { return Operand::Int(v); }
inline Operand RImm(double v) { return Operand::Real(v); }
inline Operand Sym(int id) { return Operand::Symbolic(id); }

// The integers known only once the memory is laid out (Sym operands).
enum SymbolicValue {
    kSymRecordSize,   // cells in one task record
    kSymRecordLimit,  // the first cell past the last task record
    kSymOrder,        // the task list: record addresses in spawn order
    kSymOrderEnd,     // the first cell past the task list (MAX_TASKS cells)
    kSymRecordBase,   // the first task record
    kSymTable,        // the bullet-handle table: a generation per slot
    kSymCap,          // the slots the table covers (a power of two)
    kSymCapHighMask,  // -CAP: the bits of a slot too large for the table
    kSymCapMask,      // CAP - 1
    kSymIntCells,     // with the extensions: the integer cells asked for (ReserveMemory)
    kSymRealCells,    // ... and the real cells
    kSymCaller,       // in a program that awaits: a record's caller field
    kSymCount,
};

// Writes instructions into an emitter; the parts derive from it so that a
// routine body reads as the instructions it emits.
class CodeWriter {
public:
    explicit CodeWriter(Emitter& em) : em_(em) {}

protected:
    void E(int32_t op, Operand a = {}, Operand b = {}) { em_.Emit(op, a, b); }
    // No instruction when the two are the same place.
    void Move(const Operand& dest, const Operand& src) {
        if (!(dest == src)) E(OpMove, dest, src);
    }
    void Jump(int label) { E(OpJump, Operand::Lbl(label)); }

    Emitter& em_;
};

// One routine's frame (see the banner).
struct FrameInfo {
    Routine* routine = nullptr;
    int locals[2] = {0, 0};  // [integer, real]
    int own[2] = {0, 0};
    int temps[2] = {0, 0};   // the most in use at once
    std::set<int> callees;   // frames of the functions it calls
    int offset[2] = {0, 0};  // set by the layout: places after the globals
    bool isTask = false;
};

// The frames by routine, and the operands that name their places.
class FrameTable {
public:
    // A new frame for `r`, sized by the analyser's counts of its locals.
    void Add(Routine* r);
    int Of(const Routine* r) const { return index_.at(r); }
    FrameInfo& operator[](int frame) { return frames_[frame]; }
    const FrameInfo& operator[](int frame) const { return frames_[frame]; }
    std::vector<FrameInfo>& all() { return frames_; }
    const std::vector<FrameInfo>& all() const { return frames_; }

    // Where a variable lives: a global's place, a local's place in its
    // routine's frame, or the frame counter for the built-in `frame`.
    Operand Home(const Symbol* s) const;
    // A function's return slot (the label to jump back to) and its result.
    Operand RetSlot(const Routine* f) const { return Operand::Frame(Of(f), 1, 0, false); }
    Operand RetVal(const Routine* f) const {
        return f->returns == Type::Real ? Operand::Frame(Of(f), 1, 0, true)
                                        : Operand::Frame(Of(f), 1, 1, false);
    }

private:
    std::vector<FrameInfo> frames_;
    std::unordered_map<const Routine*, int> index_;  // asked for every local's place
};

// Code off the hot path (a failed check, a fresh task record, a slot past
// the handle table): written at the end of `lib`, so the common path falls
// through without a jump. A block may add more blocks while it is written.
class ColdCode : public CodeWriter {
public:
    using CodeWriter::CodeWriter;
    void Add(int label, Pos pos, std::function<void()> emit) {
        blocks_.push_back(Block{label, pos, std::move(emit)});
    }
    // A fatal error at `pos` when the code jumps to the label returned: it
    // reads memory cell -1, which the machine refuses; the fault names the
    // line, and says `what` (source_map.h), through the source map.
    int Trap(Pos pos, std::string what);
    // The same for an index out of `array`'s range, the index in `index`:
    // the cell read is the index itself when it is negative, else
    // size - 1 - index (negative too, and never wrapping), so that the
    // fault can say the index.
    int IndexTrap(Pos pos, const Operand& index, const std::string& array, int size);
    bool empty() const { return blocks_.empty(); }
    // Writes every block, those added meanwhile included.
    void EmitAll();

private:
    struct Block {
        int label;
        Pos pos;
        std::function<void()> emit;
    };
    std::vector<Block> blocks_;
};

// The state every part of the generator shares.
struct GenContext {
    GenContext(Program& p, const std::string& fileName, Emitter& out,
               std::vector<CompileMessage>& messageList)
        : program(p), file(fileName), em(out), messages(messageList), cold(out) {}

    // A compile error; the generator goes on to its next check and then stops.
    void Error(Pos p, std::string text, std::string hint = "");

    Program& program;
    const std::string& file;
    Emitter& em;
    std::vector<CompileMessage>& messages;
    FrameTable frames;
    std::map<const Routine*, int> entry;  // each function's and task's first instruction
    // A bound task's hidden local (an integer slot) that holds its bullet's
    // handle. Any integer may be a script's handle, so a task also spawned
    // without `on` has a second hidden local, its unbound flag (1 when that
    // spawn bound it to nothing), rather than a handle value set aside.
    std::map<const Routine*, int> boundSlot;
    std::map<const Routine*, int> unboundFlag;
    // With the extensions: each task's parameters it never assigns, and a
    // bound task's parameter that always holds its bullet (no hidden local).
    std::map<const Routine*, std::vector<const Symbol*>> fixedParams;
    std::map<const Routine*, const Symbol*> boundParam;
    ColdCode cold;
    bool failed = false;
};

}  // namespace lang::gen
