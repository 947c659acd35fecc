// emitter.cpp: the instruction list, its encoding into the script file
// format and its assembly text, both through script/byte_format.h (see
// emitter.h).
#include "lang/emitter.h"

#include <algorithm>
#include <cassert>

#include "script/byte_format.h"

namespace lang {

namespace {

// The operand as the script format holds it; a label is the slot it names.
// What was never resolved (none, a frame slot, a symbol) writes as the
// integer 0.
ScriptOperand FileOperand(const Operand& o, const std::vector<int>& labels) {
    switch (o.k) {
    case Operand::K::IntImm: return IntOperand(o.i);
    // Labels hold a zero-based instruction index while slots count from 1, so a label bound when
    // four instructions had been emitted holds 4 and is written as slot 5. One that was never
    // bound still holds -1 and comes out as 0.
    case Operand::K::Label: return IntOperand(labels[o.i] + 1);
    case Operand::K::RealImm: return RealOperand(o.r);
    case Operand::K::IntReg: return IndexOperand(IntReg, static_cast<uint32_t>(o.i));
    case Operand::K::RealReg: return IndexOperand(RealReg, static_cast<uint32_t>(o.i));
    case Operand::K::IntMem: return IndexOperand(IntMem, static_cast<uint32_t>(o.i));
    case Operand::K::RealMem: return IndexOperand(RealMem, static_cast<uint32_t>(o.i));
    case Operand::K::IntInd: return IndexOperand(IntMemIndirect, static_cast<uint32_t>(o.i));
    case Operand::K::RealInd: return IndexOperand(RealMemIndirect, static_cast<uint32_t>(o.i));
    default: return IntOperand(0);
    }
}

}  // namespace

// The count goes up for every instruction, kept or not, because Bind and MarkRoutine take their
// indexes from it. The test sees the count before the increment, so exactly the indexes 0 to
// kMaxInstructions - 1 are stored.
void Emitter::Push(Instruction& in) {
    if (count_++ < static_cast<size_t>(kMaxInstructions)) {
        code_.push_back(in);
    } else if (beyond_.line == 0) {
        // An overflowing instruction without a line leaves beyond_.line at 0, so the next one gets
        // its turn; after the first real line the position no longer changes.
        beyond_ = in.pos;
    }
}

void Emitter::Emit(int32_t opcode, Operand a, Operand b, Pos pos) {
    Instruction in;
    in.opcode = opcode;
    in.a = a;
    in.b = b;
    in.pos = pos.line ? pos : pos_;
    Push(in);
}

void Emitter::EmitName(int32_t opcode, const char* name, Pos pos) {
    Instruction in;
    in.opcode = opcode;
    in.name = name;
    in.pos = pos.line ? pos : pos_;
    Push(in);
}

// Must run before any encoding, since a Frame or Sym operand left in the list would be written as
// the integer 0. Labels are left alone here; the encoders turn them into slots. What resolve
// returns is stored as it is and not looked at again.
void Emitter::Resolve(const std::function<Operand(const Operand&)>& resolve) {
    for (Instruction& in : code_) {
        if (in.a.k == Operand::K::Frame || in.a.k == Operand::K::Sym) in.a = resolve(in.a);
        if (in.b.k == Operand::K::Frame || in.b.k == Operand::K::Sym) in.b = resolve(in.b);
    }
}

void Emitter::EncodeBytes(std::vector<uint8_t>& bytes) const {
    // Past the limit, labels and routine ends taken from count_ could name slots that have no
    // instruction in code_.
    assert(count_ == code_.size() && "a list past the machine's table is an error, not encoded");
    // Most instructions take under 12 bytes (two one-byte operands: 5).
    bytes.reserve(bytes.size() + code_.size() * 12);
    for (const Instruction& in : code_)
        EncodeInstruction(bytes, in.opcode, FileOperand(in.a, labels_), FileOperand(in.b, labels_),
                          in.name);
}

void Emitter::EncodeAssembly(std::string& assembly, const std::string& file,
                             std::string_view source) const {
    // Label names: "L" + the slot they name.
    std::vector<bool> labelled(code_.size(), false);  // instruction index -> has a label
    // Skips labels still at -1 and those bound after the last instruction, which have no
    // instruction to stand above. Several labels on one index set the same flag, so the listing
    // defines that name once.
    for (int index : labels_)
        if (index >= 0 && static_cast<size_t>(index) < code_.size()) labelled[index] = true;
    std::vector<std::string_view> lines;
    {
        std::string_view rest = source;
        // The views point into source and copy nothing. Text after the last newline is a line too:
        // "a\nb\n" gives "a", "b" and an empty one, and an empty source gives a single empty line.
        while (true) {
            const size_t eol = rest.find('\n');
            lines.push_back(rest.substr(0, eol));
            if (eol == std::string_view::npos) break;
            rest.remove_prefix(eol + 1);
        }
    }
    auto slotOfLabel = [&](int id) { return labels_[id] + 1; };
    auto operandText = [&](const Operand& o) -> std::string {
        // An unresolved operand shows as "?" here, whereas the bytes hold 0 for it.
        switch (o.k) {
        case Operand::K::Label: return "@L" + std::to_string(slotOfLabel(o.i));
        case Operand::K::None:
        case Operand::K::Frame:
        case Operand::K::Sym: return "?";
        default: return OperandText(FileOperand(o, labels_), RealForm::Digits17);
        }
    };

    int lastLine = -1;
    assembly += "; compiled from " + file + " by lsbc\n";
    for (size_t k = 0; k < code_.size(); k++) {
        const Instruction& in = code_[k];
        const int32_t slot = static_cast<int32_t>(k) + 1;
        const Carries carries = OpcodeCarries(in.opcode);
        if (in.pos.line > 0 && in.pos.line != lastLine &&
            in.pos.line <= static_cast<int>(lines.size())) {
            std::string_view text = lines[in.pos.line - 1];
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            // Splitting at the newline leaves the carriage return of a CRLF ending on the text.
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            assembly += ";   " + std::to_string(in.pos.line) + " | " + std::string(text) + "\n";
            lastLine = in.pos.line;
        }
        if (labelled[k]) assembly += "L" + std::to_string(slot) + ":\n";
        std::string line;
        if (in.opcode == OpFunction) {
            line = std::string("function ") + in.name;
        } else if (in.opcode == OpEndFunction) {
            line = "end";
        } else {
            line = std::string("    ") + OpcodeMnemonic(in.opcode);
            if (carries == Carries::Name) (line += " ") += in.name;
            if (carries == Carries::OneOperand || carries == Carries::TwoOperands)
                line += " " + operandText(in.a);
            if (carries == Carries::TwoOperands) line += ", " + operandText(in.b);
        }
        if (in.pos.line > 0) {
            // Only pads: without the size test, resize would cut a longer instruction off at 36
            // characters.
            if (line.size() < 36) line.resize(36, ' ');
            line += " ; " + std::to_string(in.pos.line) + ":" + std::to_string(in.pos.column);
        }
        assembly += line + "\n";
    }
}

void Emitter::EncodeMap(SourceMap& map, const std::string& file) const {
    for (size_t k = 0; k < code_.size(); k++) {
        const Instruction& in = code_[k];
        const int32_t slot = static_cast<int32_t>(k) + 1;
        if (in.pos.line > 0) map.Add(slot, SourceLocation{file, in.pos.line, in.pos.column});
        // Independent of the line above: an instruction without a source line can still carry a
        // check.
        if (in.check >= 0) map.AddCheck(slot, checks_[in.check]);
    }
    // Both ends are inclusive indexes and both move up by one, so instructions 0 to 9 become slots
    // 1 to 10.
    for (const Marked& r : routines_)
        map.AddRoutine(RoutineRange{static_cast<int32_t>(r.first) + 1,
                                    static_cast<int32_t>(r.last) + 1, r.name});
}

void Emitter::EncodeMapText(std::string& text, const std::string& file,
                            const ProgramStamp& program) const {
    size_t mapped = 0;
    // The writer takes the number of mapped slots when it is constructed, hence this pass first.
    // The condition has to stay the same as the one guarding out.Slot below, or the count and the
    // entries would disagree.
    for (const Instruction& in : code_) mapped += in.pos.line > 0;
    SourceMapText out(text, program, mapped, file);
    for (size_t k = 0; k < code_.size(); k++)
        if (code_[k].pos.line > 0)
            out.Slot(static_cast<int32_t>(k) + 1, file, code_[k].pos.line, code_[k].pos.column);
    // A second pass, so that every slot's location is handed over before the first check.
    for (size_t k = 0; k < code_.size(); k++)
        if (code_[k].check >= 0) out.Check(static_cast<int32_t>(k) + 1, checks_[code_[k].check]);
    // By first slot, as the map keeps them (SourceMap::AddRoutine).
    std::vector<RoutineRange> ranges;
    for (const Marked& r : routines_)
        ranges.push_back(RoutineRange{static_cast<int32_t>(r.first) + 1,
                                      static_cast<int32_t>(r.last) + 1, r.name});
    // Stable, so routines that start at the same slot keep the order in which they were marked.
    std::stable_sort(
        ranges.begin(), ranges.end(),
        [](const RoutineRange& a, const RoutineRange& b) { return a.first < b.first; });
    for (const RoutineRange& r : ranges) out.Routine(r);
}

}  // namespace lang
