// disassembler.cpp: the script disassembler (see disassembler.h).
//
// One pass over the bytes through the loader's own reader
// (script/instruction_stream.h) decodes the instructions; a second writes
// them, with a label before every slot that an integer jump target names.
#include "tools/lsb/disassembler.h"

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "script/byte_format.h"
#include "script/instruction_stream.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "tools/lsb/mnemonics.h"

namespace {

// Turns compiled script bytes into assembly text. Disassemble pulls instructions from the stream
// into a list, collects the jump targets worth a label, then writes one line for each instruction
// with its slot number. Labels have to be complete before the first line is written, because a
// jump may point forwards. Where decoding stops early, tailFrom and stopNote carry the position
// and the reason to the end of the text, and RawBytes writes the remainder from there.
struct Decoded {
    int32_t slot;
    int32_t opcode;
    ScriptOperand a, b;
    std::string name;
};

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    // Longer results are cut at 255 characters. Names and operand text are therefore joined as
    // strings elsewhere instead of passing through here.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string FormatOperand(const ScriptOperand& op, const std::set<int32_t>& labels,
                          bool jumpTarget) {
    // Jump targets are compared as signed 32-bit numbers, so low bits of 0xffffffff read as -1.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(op.payload));
    // A target outside the label set stays a plain number, since no line would define its label.
    // So does a number that merely equals a label but is not a jump target.
    if (op.kind == IntConst && jumpTarget && labels.count(v)) return Printf("@L%d", v);
    return OperandText(op, RealForm::Shortest);
}

// Writes 16 bytes a line from `from` to the end, so 20 bytes give a line of 16 and a line of 4.
// Nothing is written when `from` is the size.
void RawBytes(const std::vector<uint8_t>& bytes, size_t from, std::string& out) {
    for (size_t i = from; i < bytes.size(); i += 16) {
        out += ".byte ";
        for (size_t j = i; j < bytes.size() && j < i + 16; j++)
            out += Printf(j == i ? "0x%02x" : ", 0x%02x", bytes[j]);
        out += "\n";
    }
}

std::string WithSlot(const std::string& text, int32_t slot) {
    std::string line = text;
    // Notes line up at column 36 after shorter text; text of 36 characters or more gets one space,
    // so the note stays separated.
    if (line.size() < 36) line.resize(36, ' ');
    else line += ' ';
    return line + "; slot " + std::to_string(slot) + "\n";
}

// What the loader meets at a stop, as the note before the tail says it.
const char* StopReason(StreamStop stop) {
    // TableFull gives an empty string here because Disassemble words that note itself, without a
    // slot.
    switch (stop) {
    case StreamStop::NoNameLength:
        return "the file ends right after the opcode, before the name's length";
    case StreamStop::HeaderInsideFunction: return "a function header inside a function";
    case StreamStop::FunctionIndexFull: return "a 9th function header: the function index is full";
    case StreamStop::CallOutsideFunction: return "a host call outside a function";
    case StreamStop::ClearOutsideFunction: return "an argument reset outside a function";
    case StreamStop::EndOutsideFunction: return "an end marker outside a function";
    case StreamStop::None:
    case StreamStop::TableFull: break;
    }
    return "";
}

}  // namespace

Disassembly Disassemble(const std::vector<uint8_t>& bytes) {
    InstructionStream stream(bytes);
    std::vector<Decoded> decoded;
    // The size of the input means that there is no tail.
    size_t tailFrom = bytes.size();  // where the .byte tail starts
    std::string stopNote;            // why there is a tail
    Disassembly result;

    for (;;) {
        StreamInstruction s;
        const StreamStep step = stream.Next(s);
        if (step == StreamStep::End) break;
        // Set provisionally to the start of this instruction, and put back to the end once the
        // instruction decodes. Either break below thus leaves the tail starting at the opcode, not
        // in the middle of its operands.
        tailFrom = s.offset;
        if (step == StreamStep::Stop) {
            // Set on a stop alone: a clean end and a cut-short instruction both leave the result
            // at 0.
            result.loaderResult = stream.Result();
            if (stream.stop() == StreamStop::TableFull)
                stopNote = Printf(
                    "; The instruction table is full (%d instructions): the loader "
                    "stops here (ReadScript returns 1).",
                    kMaxInstructions);
            else
                stopNote = Printf(
                    "; Slot %d: %s. The loader stores opcode 0x%x in the slot and "
                    "stops here (ReadScript returns 1).",
                    s.slot, StopReason(stream.stop()), static_cast<unsigned>(s.opcode));
            break;
        }
        // Next still hands over an instruction whose bytes run out. It is kept out of the list and
        // goes to the tail, so the text holds exactly the bytes that exist.
        if (s.cutShort) {
            stopNote = Printf(
                "; Slot %d (opcode 0x%x) is cut short by the end of the file; "
                "the loader loads what there is.",
                s.slot, static_cast<unsigned>(s.opcode));
            break;
        }
        tailFrom = bytes.size();
        decoded.push_back(Decoded{s.slot, s.opcode, s.a, s.b, std::string(s.name)});
    }
    // Taken from the stream because the decoded list lacks an instruction that went to the tail.
    result.instructionTop = stream.instructionTop();

    // Labels: integer jump targets that name a written slot, or the slot
    // after the last one.
    std::set<int32_t> labels;
    const int32_t lastWritten = decoded.empty() ? 0 : decoded.back().slot;
    for (const Decoded& d : decoded) {
        // An unconditional jump has its target in the first operand, the two conditional jumps in
        // the second. The writing loop below must make the same choice, or labels and references
        // would disagree.
        const ScriptOperand* target = d.opcode == OpJump ? &d.a
                                      : (d.opcode == OpJumpZero || d.opcode == OpJumpNotZero)
                                          ? &d.b
                                          : nullptr;
        if (!target || target->kind != IntConst) continue;
        const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(target->payload));
        // With 5 as the last slot, targets 1 to 6 get labels, while 0, -1 or 7 stay numbers. Slot
        // 6 is allowed because its label can be written after the last instruction.
        if (t >= 1 && t <= lastWritten + 1) labels.insert(t);
    }

    std::string& out = result.text;
    out += Printf("; lsbdis: %zu bytes; the loader fills slots 1..%d and returns %d\n",
                  bytes.size(), result.instructionTop, result.loaderResult);
    for (const Decoded& d : decoded) {
        if (labels.count(d.slot)) out += Printf("L%d:\n", d.slot);
        // A null is handled in the Nothing case alone, so an opcode that carries a name or
        // operands needs a mnemonic.
        const char* mnemonic = MnemonicOf(d.opcode);
        std::string text;
        switch (OpcodeCarries(d.opcode)) {
        case Carries::Name: text = std::string(mnemonic) + " " + NameText(d.name); break;
        case Carries::OneOperand:
            text = std::string(mnemonic) + " " + FormatOperand(d.a, labels, d.opcode == OpJump);
            break;
        case Carries::TwoOperands:
            // The first operand is passed as no target even in a conditional jump: a tested value
            // of 3 stays 3 although L3 may exist.
            text = std::string(mnemonic) + " " + FormatOperand(d.a, labels, false) + ", " +
                   FormatOperand(d.b, labels, d.opcode == OpJumpZero || d.opcode == OpJumpNotZero);
            break;
        case Carries::Nothing:
            text = mnemonic ? mnemonic : Printf("op %d", d.opcode);
            break;
        }
        const bool header = d.opcode == OpFunction || d.opcode == OpEndFunction;
        out += WithSlot((header ? "" : "    ") + text, d.slot);
    }
    // No instruction line exists for this slot, so the loop above could not write its label. It
    // must come before the tail, whose bytes begin at that slot.
    if (labels.count(lastWritten + 1)) out += Printf("L%d:\n", lastWritten + 1);
    if (tailFrom < bytes.size()) {
        out += stopNote + "\n; The rest of the file, byte for byte:\n";
        RawBytes(bytes, tailFrom, out);
    }
    return result;
}
