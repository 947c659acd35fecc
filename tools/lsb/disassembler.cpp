// disassembler.cpp: the script disassembler (see disassembler.h).
//
// One pass over the bytes with the loader's rules (its structure checks and
// its table sizes) decodes the instructions; a second writes them, with a
// label before every slot that an integer jump target names.
#include "tools/lsb/disassembler.h"

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "script/loader.h"
#include "script/opcodes.h"
#include "tools/lsb/mnemonics.h"

namespace {

struct Operand {
    int32_t kind = 0;
    uint64_t payload = 0;
};

struct Decoded {
    int32_t slot;
    int32_t opcode;
    Operand a, b;
    std::string name;
};

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '.'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

std::string FormatName(const std::string& name) {
    if (IsIdentifier(name)) return name;
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
        else out += Printf("\\x%02x", c);
    }
    return out + "\"";
}

std::string FormatOperand(const Operand& op, const std::set<int32_t>& labels, bool jumpTarget) {
    const uint32_t index = static_cast<uint32_t>(op.payload);
    switch (op.kind) {
    case IntConst: {
        const int32_t v = static_cast<int32_t>(index);
        if (jumpTarget && labels.count(v)) return Printf("@L%d", v);
        return std::to_string(v);
    }
    case RealConst: return FormatReal(op.payload);
    case IntReg: return Printf("i%u", index);
    case RealReg: return Printf("f%u", index);
    case IntMem: return Printf("im%u", index);
    case RealMem: return Printf("fm%u", index);
    case IntMemIndirect: return Printf("im[i%u]", index);
    case RealMemIndirect: return Printf("fm[i%u]", index);
    default: return Printf("raw(%d, %u)", op.kind, index);
    }
}

// Reads bytes the way the loader does.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    size_t pos() const { return pos_; }
    int Byte() { return AtEnd() ? -1 : bytes_[pos_++]; }
    // False when the end of the input cut the operand short.
    bool ReadOperand(Operand& op) {
        op.kind = Byte();
        if (op.kind < 0) return false;
        const int count = op.kind == IntConst ? 4 : op.kind == RealConst ? 8 : 1;
        for (int i = 0; i < count; i++) {
            const int b = Byte();
            if (b < 0) return false;
            op.payload = op.payload * 256 + static_cast<uint64_t>(b);
        }
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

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
    if (line.size() < 36) line.resize(36, ' ');
    else line += ' ';
    return line + "; slot " + std::to_string(slot) + "\n";
}

}  // namespace

std::string FormatReal(uint64_t bits) {
    double v;
    memcpy(&v, &bits, 8);
    if (std::isnan(v)) return Printf("real:0x%016llx", static_cast<unsigned long long>(bits));
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    for (int precision = 1; precision <= 17; precision++) {
        std::string text = Printf("%.*g", precision, v);
        double back = strtod(text.c_str(), nullptr);
        uint64_t backBits;
        memcpy(&backBits, &back, 8);
        if (backBits != bits) continue;
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        return text;
    }
    return Printf("real:0x%016llx", static_cast<unsigned long long>(bits));
}

Disassembly Disassemble(const std::vector<uint8_t>& bytes) {
    Reader in(bytes);
    std::vector<Decoded> decoded;
    bool inside = false;
    int functions = 0;
    int32_t slot = 0;
    size_t tailFrom = bytes.size();  // where the .byte tail starts
    std::string stopNote;            // why there is a tail
    Disassembly result;

    while (!in.AtEnd()) {
        const size_t start = in.pos();
        if (slot == kMaxInstructions) {
            stopNote = Printf("; The instruction table is full (%d instructions): the loader "
                              "stops here (ReadScript returns 1).",
                              kMaxInstructions);
            result.loaderResult = 1;
            tailFrom = start;
            break;
        }
        Decoded d{++slot, in.Byte(), {}, {}, {}};
        auto stop = [&](const char* why) {
            stopNote = Printf("; Slot %d: %s. The loader stores opcode 0x%x in the slot and "
                              "stops here (ReadScript returns 1).",
                              d.slot, why, static_cast<unsigned>(d.opcode));
            result.loaderResult = 1;
            tailFrom = start;
        };
        auto cut = [&] {
            stopNote = Printf("; Slot %d (opcode 0x%x) is cut short by the end of the file; "
                              "the loader loads what there is.",
                              d.slot, static_cast<unsigned>(d.opcode));
            tailFrom = start;
        };
        const Carries carries = OpcodeCarries(d.opcode);
        if (carries == Carries::OneOperand || carries == Carries::TwoOperands) {
            if (!in.ReadOperand(d.a) || (carries == Carries::TwoOperands && !in.ReadOperand(d.b))) {
                cut();
                break;
            }
        } else if (carries == Carries::Name) {
            const int length = in.Byte();
            if (length < 0) {
                stop("the file ends right after the opcode, before the name's length");
                break;
            }
            if (d.opcode == OpFunction && inside) {
                stop("a function header inside a function");
                break;
            }
            if (d.opcode == OpFunction && functions == kFunctionIndexSize) {
                stop("a 9th function header: the function index is full");
                break;
            }
            if (d.opcode == OpCallHost && !inside) {
                stop("a host call outside a function");
                break;
            }
            for (int i = 0; i < length; i++) {
                const int c = in.Byte();
                if (c < 0) break;
                d.name.push_back(static_cast<char>(c));
            }
            if (d.name.size() < static_cast<size_t>(length)) {
                cut();
                break;
            }
            if (d.opcode == OpFunction) {
                inside = true;
                functions++;
            }
        } else if (d.opcode == OpClearArgs && !inside) {
            stop("an argument reset outside a function");
            break;
        } else if (d.opcode == OpEndFunction) {
            if (!inside) {
                stop("an end marker outside a function");
                break;
            }
            inside = false;
        }
        decoded.push_back(d);
    }
    result.instructionTop = slot;

    // Labels: integer jump targets that name a written slot, or the slot
    // after the last one.
    std::set<int32_t> labels;
    const int32_t lastWritten = decoded.empty() ? 0 : decoded.back().slot;
    for (const Decoded& d : decoded) {
        const Operand* target = d.opcode == OpJump ? &d.a
                                : (d.opcode == OpJumpZero || d.opcode == OpJumpNotZero) ? &d.b
                                                                                         : nullptr;
        if (!target || target->kind != IntConst) continue;
        const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(target->payload));
        if (t >= 1 && t <= lastWritten + 1) labels.insert(t);
    }

    std::string& out = result.text;
    out += Printf("; lsbdis: %zu bytes; the loader fills slots 1..%d and returns %d\n",
                  bytes.size(), result.instructionTop, result.loaderResult);
    for (const Decoded& d : decoded) {
        if (labels.count(d.slot)) out += Printf("L%d:\n", d.slot);
        const char* mnemonic = MnemonicOf(d.opcode);
        std::string text;
        switch (OpcodeCarries(d.opcode)) {
        case Carries::Name:
            text = std::string(mnemonic) + " " + FormatName(d.name);
            break;
        case Carries::OneOperand:
            text = std::string(mnemonic) + " " + FormatOperand(d.a, labels, d.opcode == OpJump);
            break;
        case Carries::TwoOperands:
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
    if (labels.count(lastWritten + 1)) out += Printf("L%d:\n", lastWritten + 1);
    if (tailFrom < bytes.size()) {
        out += stopNote + "\n; The rest of the file, byte for byte:\n";
        RawBytes(bytes, tailFrom, out);
    }
    return result;
}
