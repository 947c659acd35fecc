// assembler.cpp: the script assembler (see assembler.h and docs/scripting.md).
//
// Two passes: the first reads every line, counts slots, defines labels and
// checks the function structure the loader insists on; the second resolves
// @label operands and encodes the bytes.
#include "tools/lsb/assembler.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "io/safe_output.h"
#include "script/host_functions.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "tools/lsb/mnemonics.h"

namespace {

struct Operand {
    int32_t kind = 0;
    uint64_t payload = 0;
    std::string label;  // an @label operand, resolved in the second pass
    int column = 0;
};

struct Statement {
    int line = 0;
    int column = 0;
    int32_t opcode = -1;         // -1: raw bytes
    std::vector<Operand> operands;
    std::string name;            // OpCallHost, OpFunction
    std::vector<uint8_t> raw;    // .byte
};

struct Label {
    int32_t slot;
    int line;
    int column;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

bool IsIdentifier(std::string_view s) {
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

std::string_view Trim(std::string_view s, int& column) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
        column++;
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A whole-string integer: decimal or 0x hex, with an optional sign, of any
// length. One whose magnitude is beyond 2^63 - 1 is not wrapped: it reads as
// INT64_MAX or INT64_MIN, out of every operand's range.
std::optional<int64_t> ParseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    bool overflow = false;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        if (__builtin_mul_overflow(v, static_cast<uint64_t>(base), &v) ||
            __builtin_add_overflow(v, static_cast<uint64_t>(digit), &v))
            overflow = true;
    }
    if (overflow || v > static_cast<uint64_t>(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// Whether a real literal has a non-zero digit before its exponent.
bool HasNonZeroDigit(std::string_view s) {
    for (char c : s) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// A whole-string decimal real: digits with a '.' or an exponent, or inf.
std::optional<double> ParseReal(std::string_view s) {
    std::string text(s);
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    if (body == "inf") return text[0] == '-' ? -INFINITY : INFINITY;
    if (body.empty() || !std::isdigit(static_cast<unsigned char>(body[0]))) return std::nullopt;
    bool marked = false;
    for (char c : body) {
        if (c == '.' || c == 'e' || c == 'E') marked = true;
        else if (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-')
            return std::nullopt;
    }
    if (!marked) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return v;
}

class Assembler {
public:
    AsmResult Run(std::string_view source) {
        int line = 1;
        while (!source.empty()) {
            const size_t eol = source.find('\n');
            std::string_view text = source.substr(0, eol);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            ParseLine(text, line);
            if (eol == std::string_view::npos) break;
            source.remove_prefix(eol + 1);
            line++;
        }
        AsmResult result;
        for (const Statement& s : statements_) Encode(s, result.bytes);
        result.ok = !failed_;
        if (failed_) result.bytes.clear();
        result.messages = std::move(messages_);
        return result;
    }

private:
    // Source text quoted in a message goes through QuoteText first, so a NUL
    // or a control byte in it shows as an escape.
    void Message(bool error, int line, int column, const char* format, ...)
        __attribute__((format(printf, 5, 6))) {
        va_list args, again;
        va_start(args, format);
        va_copy(again, args);
        const int n = vsnprintf(nullptr, 0, format, args);
        std::string text(n > 0 ? n : 0, '\0');
        vsnprintf(text.data(), text.size() + 1, format, again);
        va_end(again);
        va_end(args);
        messages_.push_back({line, column, error, std::move(text)});
        if (error) failed_ = true;
    }

    // Cuts a comment off, honouring quoted names.
    static std::string_view StripComment(std::string_view text) {
        bool quoted = false;
        for (size_t i = 0; i < text.size(); i++) {
            if (quoted && text[i] == '\\') i++;
            else if (text[i] == '"') quoted = !quoted;
            else if (!quoted && text[i] == ';') return text.substr(0, i);
        }
        return text;
    }

    void ParseLine(std::string_view full, int line) {
        std::string_view text = StripComment(full);
        int column = 1;
        text = Trim(text, column);
        if (text.empty()) return;

        // A label: an identifier and a colon, maybe followed by a statement.
        size_t n = 0;
        while (n < text.size() && IsIdentChar(text[n])) n++;
        if (n > 0 && IsIdentStart(text[0]) && n < text.size() && text[n] == ':') {
            DefineLabel(std::string(text.substr(0, n)), line, column);
            text.remove_prefix(n + 1);
            column += static_cast<int>(n) + 1;
            text = Trim(text, column);
            if (text.empty()) return;
        }

        n = 0;
        while (n < text.size() && !std::isspace(static_cast<unsigned char>(text[n]))) n++;
        const std::string_view word = text.substr(0, n);
        int restColumn = column + static_cast<int>(n);
        const std::string_view rest = Trim(text.substr(n), restColumn);

        Statement s;
        s.line = line;
        s.column = column;
        if (word == ".byte") {
            if (!ReadBytes(rest, restColumn, line, s.raw)) return;
        } else if (word == "op") {
            const std::optional<int64_t> v = ParseInteger(rest);
            if (!v || *v < 0 || *v > 255) {
                Message(true, line, restColumn, "op takes an opcode number 0..255");
                return;
            }
            s.opcode = static_cast<int32_t>(*v);
            if (const char* named = MnemonicOf(s.opcode)) {
                Message(true, line, restColumn, "opcode %d is written '%s'", s.opcode, named);
                return;
            }
        } else {
            s.opcode = OpcodeOfMnemonic(word);
            if (s.opcode < 0) {
                Message(true, line, column, "unknown mnemonic '%s'", QuoteText(word).c_str());
                return;
            }
            const Carries carries = OpcodeCarries(s.opcode);
            if (carries == Carries::Name) {
                if (!ReadName(rest, restColumn, line, s.name)) return;
            } else if (carries == Carries::Nothing) {
                if (!rest.empty()) {
                    Message(true, line, restColumn, "%.*s takes no operand",
                            static_cast<int>(word.size()), word.data());
                    return;
                }
            } else {
                const size_t want = carries == Carries::OneOperand ? 1 : 2;
                if (!ReadOperands(rest, restColumn, line, s.operands)) return;
                if (s.operands.size() != want) {
                    Message(true, line, restColumn, "%.*s takes %zu operand%s, not %zu",
                            static_cast<int>(word.size()), word.data(), want,
                            want == 1 ? "" : "s", s.operands.size());
                    return;
                }
            }
        }
        Check(s);
        statements_.push_back(std::move(s));
    }

    void DefineLabel(const std::string& name, int line, int column) {
        if (afterRaw_) {
            Message(true, line, column, "label '%s' after .byte: its slot number is unknown",
                    name.c_str());
            return;
        }
        auto [it, added] = labels_.try_emplace(name, Label{slots_ + 1, line, column});
        if (!added)
            Message(true, line, column, "label '%s' is already defined at line %d", name.c_str(),
                    it->second.line);
    }

    // Splits on commas outside brackets and parentheses.
    bool ReadOperands(std::string_view rest, int column, int line, std::vector<Operand>& out) {
        if (rest.empty()) return true;
        int depth = 0;
        size_t start = 0;
        for (size_t i = 0; i <= rest.size(); i++) {
            const char c = i < rest.size() ? rest[i] : ',';
            if (c == '[' || c == '(') depth++;
            if (c == ']' || c == ')') depth--;
            if (c == ',' && depth == 0) {
                int col = column + static_cast<int>(start);
                std::string_view text = Trim(rest.substr(start, i - start), col);
                Operand op;
                op.column = col;
                if (!ReadOperand(text, col, line, op)) return false;
                out.push_back(op);
                start = i + 1;
            }
        }
        return true;
    }

    // Index digits after a prefix: 0..255, the one byte the format holds.
    std::optional<uint32_t> ReadIndex(std::string_view digits, int column, int line) {
        if (digits.empty()) return std::nullopt;
        for (char c : digits)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int64_t v = *ParseInteger(digits);
        if (v > 255) {
            Message(true, line, column, "index %s does not fit the operand's one byte (0..255)",
                    QuoteText(digits).c_str());
            return std::nullopt;
        }
        return static_cast<uint32_t>(v);
    }

    bool ReadOperand(std::string_view text, int column, int line, Operand& op) {
        const size_t reported = messages_.size();
        auto fail = [&] {  // unless a more precise message was given already
            if (messages_.size() == reported)
                Message(true, line, column, "cannot read operand '%s'", QuoteText(text).c_str());
            return false;
        };
        if (text.empty()) {
            Message(true, line, column, "missing operand");
            return false;
        }
        if (text[0] == '@') {
            if (!IsIdentifier(text.substr(1))) return fail();
            op.label = std::string(text.substr(1));
            op.kind = IntConst;
            return true;
        }
        // im[iN], fm[iN]
        if (text.size() > 5 && (text.substr(0, 4) == "im[i" || text.substr(0, 4) == "fm[i") &&
            text.back() == ']') {
            const auto index = ReadIndex(text.substr(4, text.size() - 5), column, line);
            if (!index) return fail();
            op.kind = text[0] == 'i' ? IntMemIndirect : RealMemIndirect;
            op.payload = *index;
            return true;
        }
        // imN, fmN, iN, fN
        for (const auto& [prefix, kind] : {std::pair{"im", IntMem}, std::pair{"fm", RealMem},
                                           std::pair{"i", IntReg}, std::pair{"f", RealReg}}) {
            const size_t p = strlen(prefix);
            if (text.size() > p && text.substr(0, p) == prefix &&
                std::isdigit(static_cast<unsigned char>(text[p]))) {
                const auto index = ReadIndex(text.substr(p), column, line);
                if (!index) return fail();
                op.kind = kind;
                op.payload = *index;
                return true;
            }
        }
        // raw(KIND, INDEX): any one-byte-index operand, kinds 2..255.
        if (text.size() > 5 && text.substr(0, 4) == "raw(" && text.back() == ')') {
            std::string_view inner = text.substr(4, text.size() - 5);
            const size_t comma = inner.find(',');
            if (comma == std::string_view::npos) return fail();
            int c1 = column + 4, c2 = column + 5 + static_cast<int>(comma);
            const std::string_view kindText = Trim(inner.substr(0, comma), c1);
            const std::string_view indexText = Trim(inner.substr(comma + 1), c2);
            const auto kind = ParseInteger(kindText);
            const auto index = ParseInteger(indexText);
            if (kind && (*kind < 0 || *kind > 255)) {
                Message(true, line, c1, "raw kind %s does not fit the kind byte (0..255)",
                        QuoteText(kindText).c_str());
                return false;
            }
            if (index && (*index < 0 || *index > 255)) {
                Message(true, line, c2, "raw index %s does not fit the one byte (0..255)",
                        QuoteText(indexText).c_str());
                return false;
            }
            if (!kind || !index || *kind < 2) {
                Message(true, line, column, "raw(KIND, INDEX) takes a kind 2..255 and an index 0..255");
                return false;
            }
            op.kind = static_cast<int32_t>(*kind);
            op.payload = static_cast<uint64_t>(*index);
            return true;
        }
        // real:0x<16 hex digits>: a real by its bits.
        if (text.size() > 7 && text.substr(0, 7) == "real:0x") {
            const std::string_view hex = text.substr(7);
            if (hex.empty() || hex.size() > 16) return fail();
            uint64_t bits = 0;
            for (char c : hex) {
                if (!std::isxdigit(static_cast<unsigned char>(c))) return fail();
                bits = bits * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                             ? c - '0'
                                                             : std::tolower(c) - 'a' + 10);
            }
            op.kind = RealConst;
            op.payload = bits;
            return true;
        }
        if (const auto v = ParseInteger(text)) {
            if (*v < INT32_MIN || *v > UINT32_MAX) {
                Message(true, line, column,
                        "integer %s does not fit 32 bits (-2147483648..4294967295)",
                        QuoteText(text).c_str());
                return false;
            }
            op.kind = IntConst;
            op.payload = static_cast<uint32_t>(*v);
            return true;
        }
        if (const auto v = ParseReal(text)) {
            if (std::isinf(*v) && text.find("inf") == std::string_view::npos) {
                Message(true, line, column,
                        "real %s overflows to infinity (write inf if that is meant)",
                        QuoteText(text).c_str());
                return false;
            }
            if (*v == 0 && HasNonZeroDigit(text)) {
                Message(true, line, column, "real %s underflows to zero",
                        QuoteText(text).c_str());
                return false;
            }
            op.kind = RealConst;
            memcpy(&op.payload, &*v, 8);
            return true;
        }
        return fail();
    }

    bool ReadName(std::string_view text, int column, int line, std::string& out) {
        if (IsIdentifier(text)) {
            out = std::string(text);
        } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            const std::string_view body = text.substr(1, text.size() - 2);
            for (size_t i = 0; i < body.size(); i++) {
                const int col = column + 1 + static_cast<int>(i);
                char c = body[i];
                if (c == '"') {
                    Message(true, line, col, "'\"' inside a name: write \\\"");
                    return false;
                }
                if (c == '\\') {
                    const char e = i + 1 < body.size() ? body[++i] : '\0';
                    if (e == 'n') c = '\n';
                    else if (e == 't') c = '\t';
                    else if (e == '\\' || e == '"') c = e;
                    else if (e == 'x' && i + 2 < body.size() &&
                             std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
                             std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
                        c = static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
                        i += 2;
                    } else {
                        Message(true, line, col, "unknown escape in a name (\\\\ \\\" \\n \\t \\xHH)");
                        return false;
                    }
                }
                out.push_back(c);
            }
        } else {
            Message(true, line, column, "expected a name: an identifier or a quoted string");
            return false;
        }
        if (out.size() > 255) {
            Message(true, line, column, "a name holds at most 255 bytes, not %zu", out.size());
            return false;
        }
        return true;
    }

    bool ReadBytes(std::string_view rest, int column, int line, std::vector<uint8_t>& out) {
        size_t start = 0;
        for (size_t i = 0; i <= rest.size(); i++) {
            if (i < rest.size() && rest[i] != ',') continue;
            int col = column + static_cast<int>(start);
            const std::string_view text = Trim(rest.substr(start, i - start), col);
            const auto v = ParseInteger(text);
            if (!v || *v < 0 || *v > 255) {
                Message(true, line, col, ".byte takes bytes 0..255 separated by commas");
                return false;
            }
            out.push_back(static_cast<uint8_t>(*v));
            start = i + 1;
        }
        return true;
    }

    // Structure and limits (errors: the loader would stop), and faults the
    // script would meet when it runs (warnings).
    void Check(const Statement& s) {
        if (s.opcode < 0) {
            afterRaw_ = true;
            return;
        }
        const char* mnemonic = MnemonicOf(s.opcode);
        if (!afterRaw_) {
            if (++slots_ > kMaxInstructions)
                Message(true, s.line, s.column,
                        "more than %d instructions: the instruction table is full",
                        kMaxInstructions);
            if (s.opcode == OpFunction) {
                if (inside_)
                    Message(true, s.line, s.column,
                            "function %s inside function %s (missing end): the loader stops here",
                            QuoteText(s.name).c_str(), QuoteText(function_).c_str());
                else if (++functions_ > kFunctionIndexSize)
                    Message(true, s.line, s.column,
                            "a %dth function: the function index holds %d", functions_,
                            kFunctionIndexSize);
                inside_ = true;
                function_ = s.name;
            } else if ((s.opcode == OpCallHost || s.opcode == OpClearArgs ||
                        s.opcode == OpEndFunction) &&
                       !inside_) {
                Message(true, s.line, s.column,
                        "%s outside a function: the loader stops here", mnemonic);
            } else if (s.opcode == OpEndFunction) {
                inside_ = false;
            }
        }
        if (s.opcode == OpCallHost && FindHostFunction(s.name.c_str()) == kHostNone)
            Message(false, s.line, s.column,
                    "'%s' is not a host function (randi, randr, CreateBullet, SetBulletPropf, "
                    "SetBulletPropi): the call runs nothing",
                    QuoteText(s.name).c_str());

        const bool writesA = (s.opcode >= OpMove && s.opcode <= OpDec) ||
                             (s.opcode >= OpLessZero && s.opcode <= OpNotEqualZero);
        const bool integerOnly = s.opcode >= OpMod && s.opcode <= OpDec;
        for (size_t i = 0; i < s.operands.size(); i++) {
            const Operand& op = s.operands[i];
            const char which = static_cast<char>('A' + i);
            if (i == 0 && writesA && (op.kind == IntConst || op.kind == RealConst))
                Message(false, s.line, op.column,
                        "operand A of %s is an immediate: a fatal script error when it runs",
                        mnemonic);
            if ((op.kind == IntReg || op.kind == IntMemIndirect || op.kind == RealMemIndirect) &&
                op.payload > 100)
                Message(false, s.line, op.column,
                        "operand %c: i%llu is beyond i100: a fatal script error when it runs",
                        which, static_cast<unsigned long long>(op.payload));
            if (op.kind == RealReg && op.payload > 102)
                Message(false, s.line, op.column,
                        "operand %c: f%llu is beyond f102: a fatal script error when it runs",
                        which, static_cast<unsigned long long>(op.payload));
            if (op.kind >= Name)
                Message(false, s.line, op.column,
                        "operand %c has kind %d: a fatal script error when it is evaluated",
                        which, op.kind);
            if (integerOnly && (op.kind == RealConst || op.kind == RealReg ||
                                op.kind == RealMem || op.kind == RealMemIndirect))
                Message(false, s.line, op.column,
                        "operand %c is a real: %s takes integers only (a fatal script error)",
                        which, mnemonic);
        }
    }

    void Encode(const Statement& s, std::vector<uint8_t>& out) {
        if (s.opcode < 0) {
            out.insert(out.end(), s.raw.begin(), s.raw.end());
            return;
        }
        out.push_back(static_cast<uint8_t>(s.opcode));
        switch (OpcodeCarries(s.opcode)) {
        case Carries::Name:
            out.push_back(static_cast<uint8_t>(s.name.size()));
            out.insert(out.end(), s.name.begin(), s.name.end());
            break;
        case Carries::OneOperand:
        case Carries::TwoOperands:
            for (const Operand& op : s.operands) EncodeOperand(s, op, out);
            break;
        case Carries::Nothing:
            break;
        }
    }

    void EncodeOperand(const Statement& s, const Operand& op, std::vector<uint8_t>& out) {
        uint64_t payload = op.payload;
        if (!op.label.empty()) {
            auto it = labels_.find(op.label);
            if (it == labels_.end()) {
                Message(true, s.line, op.column, "undefined label '%s'", op.label.c_str());
                return;
            }
            payload = static_cast<uint32_t>(it->second.slot);
        }
        out.push_back(static_cast<uint8_t>(op.kind));
        const int count = op.kind == IntConst ? 4 : op.kind == RealConst ? 8 : 1;
        for (int i = count - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(payload >> (8 * i)));
    }

    std::vector<Statement> statements_;
    std::vector<AsmMessage> messages_;
    std::map<std::string, Label> labels_;
    bool failed_ = false;
    bool afterRaw_ = false;
    bool inside_ = false;
    int32_t slots_ = 0;
    int functions_ = 0;
    std::string function_;
};

}  // namespace

AsmResult Assemble(std::string_view source) { return Assembler().Run(source); }

std::string FormatAsmMessage(const std::string& file, const AsmMessage& m) {
    return file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " +
           (m.error ? "" : "warning: ") + m.text;
}
