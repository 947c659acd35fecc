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
#include "script/byte_format.h"
#include "script/host_functions.h"
#include "script/loader.h"
#include "script/opcodes.h"
#include "tools/lsb/mnemonics.h"

namespace {

// The five classic host functions' names, as the warning about a name that
// is none lists them: "randi, randr, CreateBullet, ...".
std::string ClassicHostNames() {
    std::string names;
    // The comma goes in front of each name but the first, so the list has no trailing separator to
    // cut off.
    for (int f = 0; f < kHostClassicCount; f++)
        names += std::string(f ? ", " : "") + kHostFunctions[f].name;
    return names;
}

// With an empty label, kind and payload are final after the first pass. With a label they are
// provisional: Encode replaces both once the slot is known.
struct Operand {
    int32_t kind = 0;
    uint64_t payload = 0;
    std::string label;  // an @label operand, resolved in the second pass
    // Counted from 1 in the source line and kept here because an undefined label is only noticed
    // in the second pass, when the text is no longer at hand.
    int column = 0;
};

// One parsed line. Depending on the opcode, it is operands, name or raw that gets filled; the
// others stay empty, and Encode relies on that.
struct Statement {
    int line = 0;
    int column = 0;
    int32_t opcode = -1;         // -1: raw bytes
    std::vector<Operand> operands;
    std::string name;            // OpCallHost, OpFunction
    std::vector<uint8_t> raw;    // .byte
};

// The slot counts instructions from 1. The line is kept so that a second definition can point back
// to the first.
struct Label {
    int32_t slot;
    int line;
    int column;
};

// The cast to unsigned char matters: a negative char, such as a byte of UTF-8 text, is undefined
// behaviour for the ctype functions. A digit may follow but not start an identifier.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Only the front trim moves the column, so it stays the position of the first character left. The
// result views the caller's text and copies nothing.
std::string_view Trim(std::string_view s, int& column) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
        column++;
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Holds the state of a single assembly. Nothing is reset between runs, so each source needs a
// fresh object.
class Assembler {
public:
    AsmResult Run(std::string_view source) {
        int line = 1;
        while (!source.empty()) {
            const size_t eol = source.find('\n');
            std::string_view text = source.substr(0, eol);
            // Files with CRLF line ends leave a carriage return here, since the split is on the
            // newline alone.
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            ParseLine(text, line);
            // The last line may lack a newline; without this exit, eol + 1 would wrap round to 0
            // and the loop would never end.
            if (eol == std::string_view::npos) break;
            source.remove_prefix(eol + 1);
            line++;
        }
        AsmResult result;
        // Encoding runs even if the first pass failed, so undefined labels are reported along with
        // the other errors.
        for (const Statement& s : statements_) Encode(s, result.bytes);
        // Must come after the encoding loop, which can still set failed_. Warnings leave the
        // result ok.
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
        // The text is formatted twice, first only to measure it. The first vsnprintf uses up its
        // va_list, hence the copy. In the format attribute the implicit this counts as argument 1,
        // which makes format number 5.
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
            // Skips the escaped character, so \" does not end the name and a semicolon after it is
            // still taken as part of the name.
            if (quoted && text[i] == '\\') i++;
            else if (text[i] == '"') quoted = !quoted;
            else if (!quoted && text[i] == ';') return text.substr(0, i);
        }
        return text;
    }

    // Every early return below follows either an empty text or a reported error. A dropped
    // statement is not counted, so later slot numbers may be off, but then the assembly has failed
    // and yields no bytes.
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
            // For "loop:  x" in column 1, n is 4: the column becomes 6, just past the colon, and
            // Trim moves it on to 8, where x stands.
            column += static_cast<int>(n) + 1;
            text = Trim(text, column);
            if (text.empty()) return;
        }

        n = 0;
        while (n < text.size() && !std::isspace(static_cast<unsigned char>(text[n]))) n++;
        const std::string_view word = text.substr(0, n);
        // Trim is handed this column and advances it over the gap, so messages point at the first
        // operand character, not at the space.
        int restColumn = column + static_cast<int>(n);
        const std::string_view rest = Trim(text.substr(n), restColumn);

        Statement s;
        s.line = line;
        s.column = column;
        if (word == ".byte") {
            // The opcode stays -1, which is how Check and Encode tell raw bytes from an
            // instruction.
            if (!ReadBytes(rest, restColumn, line, s.raw)) return;
        } else if (word == "op") {
            const std::optional<int64_t> v = ParseInteger(rest);
            if (!v || *v < 0 || *v > 255) {
                Message(true, line, restColumn, "op takes an opcode number 0..255");
                return;
            }
            s.opcode = static_cast<int32_t>(*v);
            // An opcode that has a mnemonic is refused in numeric form. The numeric form reads no
            // operands, so it would silently lose any that the opcode carries.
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
                    // The word is a view without a terminating NUL, so its length is passed along.
                    // It matched a known mnemonic and needs no quoting.
                    Message(true, line, restColumn, "%.*s takes no operand",
                            static_cast<int>(word.size()), word.data());
                    return;
                }
            } else {
                const size_t want = carries == Carries::OneOperand ? 1 : 2;
                if (!ReadOperands(rest, restColumn, line, s.operands)) return;
                // A missing operand list parses as zero operands and is caught here, with a
                // message such as "takes 2 operands, not 0".
                if (s.operands.size() != want) {
                    Message(true, line, restColumn, "%.*s takes %zu operand%s, not %zu",
                            static_cast<int>(word.size()), word.data(), want,
                            want == 1 ? "" : "s", s.operands.size());
                    return;
                }
            }
        }
        // Check reads the statement, so it has to run before the move empties it.
        Check(s);
        statements_.push_back(std::move(s));
    }

    void DefineLabel(const std::string& name, int line, int column) {
        // Raw bytes may encode any number of instructions, so from there on slots_ no longer tells
        // where the next one lands.
        if (afterRaw_) {
            Message(true, line, column, "label '%s' after .byte: its slot number is unknown",
                    name.c_str());
            return;
        }
        // A label names the instruction that follows it: after three instructions slots_ is 3 and
        // the label gets slot 4. On a duplicate, try_emplace keeps the first definition and
        // returns it for the message.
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
            // One step past the end acts as a comma, which closes the last operand. In "a, b" the
            // comma at 1 yields "a", and the imagined one at 4 yields "b".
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

    bool ReadOperand(std::string_view text, int column, int line, Operand& op) {
        const OperandParse parsed = ParseOperandText(text);
        if (!parsed.ok) {
            // The parser's offset counts from the start of the trimmed text, so adding the column
            // gives the place in the source line.
            Message(true, line, column + parsed.offset, "%s", parsed.error.c_str());
            return false;
        }
        op.kind = parsed.operand.kind;
        op.payload = parsed.operand.payload;
        op.label = parsed.label;
        return true;
    }

    bool ReadName(std::string_view text, int column, int line, std::string& out) {
        NameParse parsed = ParseNameText(text);
        if (!parsed.ok) {
            Message(true, line, column + parsed.offset, "%s", parsed.error.c_str());
            return false;
        }
        out = std::move(parsed.name);
        return true;
    }

    bool ReadBytes(std::string_view rest, int column, int line, std::vector<uint8_t>& out) {
        size_t start = 0;
        // As in ReadOperands, the step past the end closes the last item. On a bad item, out keeps
        // the earlier bytes, but the caller drops the whole statement.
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
            // Never cleared again: slot counts and function nesting stay unknown for the rest of
            // the source. The operand and host name warnings below do not depend on them and go
            // on.
            afterRaw_ = true;
            return;
        }
        // Null for an opcode written in numeric form. Such a statement has no operands, so the
        // operand warnings that print the mnemonic are not reached.
        const char* mnemonic = MnemonicOf(s.opcode);
        if (!afterRaw_) {
            // Counting comes first, so exactly kMaxInstructions pass and each one beyond is an
            // error.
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
                // Set even after an error, so the body of a misplaced function does not draw
                // further "outside a function" messages.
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
                    "'%s' is not a host function (%s): the call runs nothing",
                    QuoteText(s.name).c_str(), ClassicHostNames().c_str());

        // These tests rely on the numeric order of the opcodes. Inserting or moving one inside a
        // range changes which instructions get the warnings.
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
            // The limit itself is valid: i100 passes and i101 is warned about. For the indirect
            // kinds the payload is the number of the register that holds the address.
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
        // Operands the statement lacks keep their default value, as EncodeInstruction is handed
        // two in every case.
        ScriptOperand operands[2];
        for (size_t i = 0; i < s.operands.size() && i < 2; i++) {
            const Operand& op = s.operands[i];
            operands[i] = ScriptOperand{op.payload, op.kind, nullptr};
            if (op.label.empty()) continue;
            auto it = labels_.find(op.label);
            if (it == labels_.end()) {
                // No bytes come out of a failed assembly; the message is what counts.
                Message(true, s.line, op.column, "undefined label '%s'", op.label.c_str());
                // Going on lets a second operand with an undefined label be reported too.
                continue;
            }
            // Forward and backward references work alike, because every label was defined before
            // encoding began.
            operands[i] = IntOperand(it->second.slot);
        }
        EncodeInstruction(out, s.opcode, operands[0], operands[1], s.name);
    }

    std::vector<Statement> statements_;
    std::vector<AsmMessage> messages_;
    std::map<std::string, Label> labels_;
    // Set by errors only, in either pass, and never cleared.
    bool failed_ = false;
    bool afterRaw_ = false;
    bool inside_ = false;
    // Instructions seen so far, frozen at the first .byte.
    int32_t slots_ = 0;
    int functions_ = 0;
    // Name of the function opened last; it is read only while inside_ is set.
    std::string function_;
};

}  // namespace

AsmResult Assemble(std::string_view source) { return Assembler().Run(source); }

std::string FormatAsmMessage(const std::string& file, const AsmMessage& m) {
    // Gives the usual compiler form, such as "a.txt:3:5: error: text", which editors can jump to.
    // Columns count bytes, so a tab is one column.
    return file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " +
           (m.error ? "error: " : "warning: ") + m.text;
}
