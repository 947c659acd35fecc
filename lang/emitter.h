// emitter.h: the compiler's instruction list -- operands that may still name
// a routine's frame slot or a label, instructions with their source
// positions -- and its encoding into script bytes, assembly text and the
// source map.
//
// Depends on script/opcodes.h (numbers and mnemonics),
// script/host_functions.h (the host functions a call may name),
// script/byte_format.h (the bytes and the operands' text) and
// script/source_map.h. Knows nothing of the language; codegen.cpp decides
// what to emit and where each frame lies.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/ast.h"
#include "script/host_functions.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "script/source_map.h"

namespace lang {

struct Operand {
    // (Narrow members, the double first: an operand is 24 bytes, and a
    // program's instructions, two operands each, are the largest part of
    // the compiler's memory.)
    double r = 0;   // RealImm
    int32_t i = 0;  // IntImm: the value; registers, cells: the index; Label: its id; Ind: the index
                    // register
    // Frame: a value of routine `owner` (-1: the globals), `section` 0 a
    // local, 1 a routine's own value (return slot, result), 2 a temporary.
    int32_t owner = -1;
    int32_t slot = 0;
    enum class K : uint8_t {
        None,
        IntImm,
        RealImm,
        Label,
        IntReg,
        RealReg,
        IntMem,
        RealMem,
        IntInd,
        RealInd,
        Frame,
        Sym
    };
    K k = K::None;
    bool real = false;
    int8_t section = 0;

    static Operand Int(int32_t v) {
        Operand o;
        o.k = K::IntImm;
        o.i = v;
        return o;
    }
    static Operand Real(double v) {
        Operand o;
        o.k = K::RealImm;
        o.r = v;
        return o;
    }
    static Operand Lbl(int id) {
        Operand o;
        o.k = K::Label;
        o.i = id;
        return o;
    }
    static Operand IReg(int n) {
        Operand o;
        o.k = K::IntReg;
        o.i = n;
        return o;
    }
    static Operand FReg(int n) {
        Operand o;
        o.k = K::RealReg;
        o.i = n;
        o.real = true;
        return o;
    }
    static Operand IInd(int reg) {
        Operand o;
        o.k = K::IntInd;
        o.i = reg;
        return o;
    }
    static Operand FInd(int reg) {
        Operand o;
        o.k = K::RealInd;
        o.i = reg;
        o.real = true;
        return o;
    }
    // An integer known only once the layout is done (a memory base, a size).
    static Operand Symbolic(int id) {
        Operand o;
        o.k = K::Sym;
        o.i = id;
        return o;
    }
    static Operand Frame(int owner, int section, int slot, bool real) {
        Operand o;
        o.k = K::Frame;
        o.owner = owner;
        o.section = static_cast<int8_t>(section);
        o.slot = slot;
        o.real = real;
        return o;
    }
    bool IsReal() const {
        return k == K::RealImm || k == K::RealReg || k == K::RealMem || k == K::RealInd ||
               (k == K::Frame && real);
    }
    bool IsImmediate() const { return k == K::IntImm || k == K::RealImm || k == K::Label; }
    bool operator==(const Operand& o) const {
        if (k != o.k) return false;
        switch (k) {
        case K::None: return true;
        case K::RealImm:
            return std::signbit(r) == std::signbit(o.r) && (r == o.r || (r != r && o.r != o.r));
        case K::Frame:
            return owner == o.owner && section == o.section && slot == o.slot && real == o.real;
        default: return i == o.i;
        }
    }
};

struct Instruction {
    Operand a, b;
    // OpCallHost, OpFunction: a name of static storage (a host function's,
    // a machine function's), so that no instruction holds a string.
    const char* name = "";
    Pos pos;  // 0:0 for code of no line
    int32_t opcode = 0;
    int32_t check = -1;  // a check's meaning when this instruction fails (index in checks_)
};
static_assert(sizeof(Operand) <= 24 && sizeof(Instruction) <= 72,
              "a program's instructions are most of the compiler's memory");

class Emitter {
public:
    int NewLabel() {
        labels_.push_back(-1);
        return static_cast<int>(labels_.size()) - 1;
    }
    void Bind(int label) { labels_[label] = static_cast<int>(count_); }
    void Emit(int32_t opcode, Operand a = {}, Operand b = {}, Pos pos = {});
    // `name` is kept as a pointer: a literal or a host function's name.
    void EmitName(int32_t opcode, const char* name, Pos pos = {});
    // OpCallHost of a host function the machine has (checked when the
    // compiler is built: script/host_functions.h). Every host call the
    // compiler makes goes through here.
    void EmitHostCall(HostCallName call, Pos pos = {}) {
        EmitName(OpCallHost, HostFunctionName(call.function), pos);
    }
    // The source position given to the instructions emitted from now on
    // (when they are emitted without one).
    void SetPos(Pos p) { pos_ = p; }
    Pos CurrentPos() const { return pos_; }
    // What it means when the instruction emitted last fails: a check of the
    // language, said in its words (the map carries it, source_map.h).
    void ExplainLast(CheckMeaning check) {
        if (count_ > code_.size()) return;  // not kept (see size())
        code_.back().check = static_cast<int>(checks_.size());
        checks_.push_back(std::move(check));
    }

    // The instructions emitted. Past the machine's kMaxInstructions they are
    // counted but not kept: such a program cannot load, so it is an error
    // (said with this count, at BeyondPos()) and is never encoded, and the
    // memory of a compile stays within what a loadable program needs, however
    // much code a large input makes.
    size_t size() const { return count_; }
    // Room for `instructions` without moving the list as it grows.
    void Reserve(size_t instructions) { code_.reserve(instructions); }
    // The position of the first instruction past kMaxInstructions that has
    // a line (0:0 when none has).
    Pos BeyondPos() const { return beyond_; }
    // The instructions from index `first` (size() before they were emitted)
    // to the last one emitted are the library routine `name`; the map says
    // so (source_map.h), for a profile to charge them to their callers.
    void MarkRoutine(size_t first, std::string name) {
        routines_.push_back(Marked{first, count_ - 1, std::move(name)});
    }

    // Replaces every Frame and Sym operand through `resolve` (which returns a
    // register or a direct cell); false if it reported a failure.
    void Resolve(const std::function<Operand(const Operand&)>& resolve);

    // Bytes, assembly and map; labels become slot numbers (an instruction's
    // slot is its index + 1). `source` gives the lines quoted in the assembly.
    void Encode(std::vector<uint8_t>& bytes, std::string& assembly, SourceMap& map,
                const std::string& file, std::string_view source) const {
        EncodeBytes(bytes);
        EncodeAssembly(assembly, file, source);
        EncodeMap(map, file);
    }
    // The three parts of Encode, each on its own (a caller that needs no
    // assembly makes none, and the compiler times each).
    void EncodeBytes(std::vector<uint8_t>& bytes) const;
    void EncodeAssembly(std::string& assembly, const std::string& file,
                        std::string_view source) const;
    void EncodeMap(SourceMap& map, const std::string& file) const;
    // The map's file text (SourceMap::Serialize of what EncodeMap makes,
    // stamped with `program`), written without making the map.
    void EncodeMapText(std::string& text, const std::string& file,
                       const ProgramStamp& program) const;

private:
    // Adds `in` (or only counts it, past the machine's table).
    void Push(Instruction& in);

    std::vector<Instruction> code_;  // the first kMaxInstructions of them
    size_t count_ = 0;               // all of them
    Pos beyond_;                     // see BeyondPos()
    std::vector<int> labels_;  // label id -> instruction index
    std::vector<CheckMeaning> checks_;
    struct Marked {
        size_t first, last;
        std::string name;
    };
    std::vector<Marked> routines_;
    Pos pos_;
};

}  // namespace lang
