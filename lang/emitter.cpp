// emitter.cpp: the instruction list, its encoding into the script file
// format (big-endian operands, length-prefixed names) and its assembly text
// (see emitter.h).
#include "lang/emitter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace lang {

namespace {

const char* Mnemonic(int32_t opcode) {
    switch (opcode) {
#define LANG_MNEMONIC(name, number, carries, mnemonic) \
    case name: return mnemonic;
        SCRIPT_OPCODES(LANG_MNEMONIC)
#undef LANG_MNEMONIC
    default: return nullptr;
    }
}

void PutInt(std::vector<uint8_t>& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
}

}  // namespace

std::string RealText(double v) {
    if (std::isnan(v)) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        char buf[40];
        snprintf(buf, sizeof buf, "real:0x%016llx", static_cast<unsigned long long>(bits));
        return buf;
    }
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void Emitter::Emit(int32_t opcode, Operand a, Operand b, Pos pos) {
    Instruction in;
    in.opcode = opcode;
    in.a = a;
    in.b = b;
    in.pos = pos.line ? pos : pos_;
    code_.push_back(std::move(in));
}

void Emitter::EmitName(int32_t opcode, const std::string& name, Pos pos) {
    Instruction in;
    in.opcode = opcode;
    in.name = name;
    in.pos = pos.line ? pos : pos_;
    code_.push_back(std::move(in));
}

void Emitter::Resolve(const std::function<Operand(const Operand&)>& resolve) {
    for (Instruction& in : code_) {
        if (in.a.k == Operand::K::Frame || in.a.k == Operand::K::Sym) in.a = resolve(in.a);
        if (in.b.k == Operand::K::Frame || in.b.k == Operand::K::Sym) in.b = resolve(in.b);
    }
}

void Emitter::Encode(std::vector<uint8_t>& bytes, std::string& assembly, SourceMap& map,
                     const std::string& file, std::string_view source) const {
    // Label names: "L" + the slot they name.
    std::map<int, bool> labelled;  // instruction index -> has a label
    for (int index : labels_)
        if (index >= 0) labelled[index] = true;
    std::vector<std::string_view> lines;
    {
        std::string_view rest = source;
        while (true) {
            const size_t eol = rest.find('\n');
            lines.push_back(rest.substr(0, eol));
            if (eol == std::string_view::npos) break;
            rest.remove_prefix(eol + 1);
        }
    }
    auto slotOfLabel = [&](int id) { return labels_[id] + 1; };
    auto operandText = [&](const Operand& o) -> std::string {
        switch (o.k) {
        case Operand::K::IntImm: return std::to_string(o.i);
        case Operand::K::RealImm: return RealText(o.r);
        case Operand::K::Label: return "@L" + std::to_string(slotOfLabel(o.i));
        case Operand::K::IntReg: return "i" + std::to_string(o.i);
        case Operand::K::RealReg: return "f" + std::to_string(o.i);
        case Operand::K::IntMem: return "im" + std::to_string(o.i);
        case Operand::K::RealMem: return "fm" + std::to_string(o.i);
        case Operand::K::IntInd: return "im[i" + std::to_string(o.i) + "]";
        case Operand::K::RealInd: return "fm[i" + std::to_string(o.i) + "]";
        default: return "?";
        }
    };
    auto encodeOperand = [&](const Operand& o) {
        switch (o.k) {
        case Operand::K::IntImm:
            bytes.push_back(IntConst);
            PutInt(bytes, o.i);
            return;
        case Operand::K::Label:
            bytes.push_back(IntConst);
            PutInt(bytes, slotOfLabel(o.i));
            return;
        case Operand::K::RealImm: {
            bytes.push_back(RealConst);
            uint64_t bits;
            memcpy(&bits, &o.r, 8);
            for (int s = 56; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(bits >> s));
            return;
        }
        case Operand::K::IntReg: bytes.push_back(IntReg); break;
        case Operand::K::RealReg: bytes.push_back(RealReg); break;
        case Operand::K::IntMem: bytes.push_back(IntMem); break;
        case Operand::K::RealMem: bytes.push_back(RealMem); break;
        case Operand::K::IntInd: bytes.push_back(IntMemIndirect); break;
        case Operand::K::RealInd: bytes.push_back(RealMemIndirect); break;
        default:
            bytes.push_back(IntConst);
            PutInt(bytes, 0);
            return;
        }
        bytes.push_back(static_cast<uint8_t>(o.i));
    };

    int lastLine = -1;
    assembly += "; compiled from " + file + " by lsbc\n";
    for (size_t k = 0; k < code_.size(); k++) {
        const Instruction& in = code_[k];
        const int32_t slot = static_cast<int32_t>(k) + 1;
        if (in.pos.line > 0) map.Add(slot, SourceLocation{file, in.pos.line, in.pos.column});
        if (in.check >= 0) map.AddCheck(slot, checks_[in.check]);
        // Bytes.
        bytes.push_back(static_cast<uint8_t>(in.opcode));
        const Carries carries = OpcodeCarries(in.opcode);
        if (carries == Carries::Name) {
            bytes.push_back(static_cast<uint8_t>(in.name.size()));
            bytes.insert(bytes.end(), in.name.begin(), in.name.end());
        } else if (carries == Carries::OneOperand) {
            encodeOperand(in.a);
        } else if (carries == Carries::TwoOperands) {
            encodeOperand(in.a);
            encodeOperand(in.b);
        }
        // Assembly.
        if (in.pos.line > 0 && in.pos.line != lastLine &&
            in.pos.line <= static_cast<int>(lines.size())) {
            std::string_view text = lines[in.pos.line - 1];
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            assembly += ";   " + std::to_string(in.pos.line) + " | " + std::string(text) + "\n";
            lastLine = in.pos.line;
        }
        if (labelled.count(static_cast<int>(k))) assembly += "L" + std::to_string(slot) + ":\n";
        std::string line;
        if (in.opcode == OpFunction) {
            line = "function " + in.name;
        } else if (in.opcode == OpEndFunction) {
            line = "end";
        } else {
            line = std::string("    ") + Mnemonic(in.opcode);
            if (carries == Carries::Name) line += " " + in.name;
            if (carries == Carries::OneOperand || carries == Carries::TwoOperands)
                line += " " + operandText(in.a);
            if (carries == Carries::TwoOperands) line += ", " + operandText(in.b);
        }
        if (in.pos.line > 0) {
            if (line.size() < 36) line.resize(36, ' ');
            line += " ; " + std::to_string(in.pos.line) + ":" + std::to_string(in.pos.column);
        }
        assembly += line + "\n";
    }
}

}  // namespace lang
