// byte_format.cpp: encoding and decoding of the compiled script format and
// the assembly text of its operands and names (see byte_format.h).
#include "script/byte_format.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/safe_output.h"

// The cast keeps the 32-bit pattern and widens it with zeros, so -1 is stored as 0xffffffff rather
// than as 64 set bits. OperandText casts back to int32_t to show the sign again.
ScriptOperand IntOperand(int32_t value) {
    return ScriptOperand{static_cast<uint32_t>(value), IntConst, nullptr};
}

// Copies the bits instead of converting the number, so the sign of -0 and the payload of a NaN
// survive into the compiled form.
ScriptOperand RealOperand(double value) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    return RealBitsOperand(bits);
}

ScriptOperand RealBitsOperand(uint64_t bits) { return ScriptOperand{bits, RealConst, nullptr}; }

ScriptOperand IndexOperand(int32_t kind, uint32_t index) {
    return ScriptOperand{index, kind, nullptr};
}

// The kind byte comes first, then the value with its highest byte first, the order DecodeOperand
// rebuilds. With four value bytes, 258 goes out as 00 00 01 02; payload bits above the kind's
// width are dropped.
void EncodeOperand(std::vector<uint8_t>& out, const ScriptOperand& operand) {
    out.push_back(static_cast<uint8_t>(operand.kind));
    for (int i = OperandValueBytes(operand.kind) - 1; i >= 0; i--)
        out.push_back(static_cast<uint8_t>(operand.payload >> (8 * i)));
}

// The length takes a single byte, so the name must hold at most 255 bytes, the limit ParseNameText
// enforces. A longer one would write a length that disagrees with the bytes after it.
void EncodeName(std::vector<uint8_t>& out, std::string_view name) {
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

// The opcode alone decides what follows it. Arguments it does not carry are ignored, so a caller
// may pass anything for them.
void EncodeInstruction(std::vector<uint8_t>& out, int32_t opcode, const ScriptOperand& a,
                       const ScriptOperand& b, std::string_view name) {
    out.push_back(static_cast<uint8_t>(opcode));
    switch (OpcodeCarries(opcode)) {
    case Carries::Name: EncodeName(out, name); break;
    case Carries::TwoOperands:
        EncodeOperand(out, a);
        EncodeOperand(out, b);
        break;
    case Carries::OneOperand: EncodeOperand(out, a); break;
    case Carries::Nothing: break;
    }
}

void DecodeOperand(ByteReader& in, ScriptOperand& operand) {
    operand.kind = in.Byte();
    // Cleared first because the loop below accumulates into it and the caller's operand may hold
    // an earlier value.
    operand.payload = 0;
    // Only the end of the input gives a kind below 0: no value bytes follow.
    const int count = operand.kind < 0 ? 0 : OperandValueBytes(operand.kind);
    for (int i = 0; i < count; i++) {
        const int b = in.Byte();
        if (b < 0) {
            // Cut short: rejected when evaluated. An immediate keeps the
            // bytes it had (an index operand had none).
            operand.kind = -1;
            return;
        }
        // Each byte moves the earlier ones up by eight bits: 01 then 02 gives 1 * 256 + 2 = 258.
        operand.payload = operand.payload * 256 + static_cast<uint64_t>(b);
    }
}

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Of any length: messages quote the operand's whole text.
std::string Printf(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The measuring call uses up args, so the writing call needs a copy taken before it.
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    // A negative n means the formatting failed; the text is then empty.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the null the string already keeps past
    // its end.
    vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    va_end(args);
    return text;
}

// Sixteen padded hex digits in the form ReadOperand takes back through RealBitsOperand. Decimal
// text could not carry a NaN's sign and payload.
std::string NanText(uint64_t bits) {
    return Printf("real:0x%016llx", static_cast<unsigned long long>(bits));
}

// Strips white space from both ends, counting what went from the front.
std::string_view Trim(std::string_view s, int& offset) {
    // The offset starts as the caller's column for s and ends as the column of the first character
    // kept, so an error can point at it. The cast is needed because isspace is undefined for
    // negative char values.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
        offset++;
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Whether a real literal has a non-zero digit before its exponent.
bool HasNonZeroDigit(std::string_view s) {
    // Tells a literal that underflowed from a true zero: 1e-400 has a non-zero digit, while in 0e5
    // the 5 belongs to the exponent and does not count.
    for (char c : s) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// A whole-string decimal real: digits with a '.' or an exponent, or inf.
std::optional<double> ParseReal(std::string_view s) {
    // strtod needs a terminated string, which a view does not promise.
    std::string text(s);
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    if (body == "inf") return text[0] == '-' ? -INFINITY : INFINITY;
    // A digit must come first, so .5 is refused, and so is nan, which has its own real:0x form.
    if (body.empty() || !std::isdigit(static_cast<unsigned char>(body[0]))) return std::nullopt;
    bool marked = false;
    for (char c : body) {
        if (c == '.' || c == 'e' || c == 'E')
            marked = true;
        else if (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-')
            return std::nullopt;
    }
    // Plain digits are left to ParseInteger: 12 is an integer and 12.0 a real.
    if (!marked) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &end);
    // The loop above lets signs and dots stand anywhere; strtod stops at a misplaced one, so 1.5.2
    // and 1.0+2 are refused here.
    if (*end != '\0') return std::nullopt;
    return v;
}

// The offset counts from the start of the text being parsed. A non-empty error also tells
// ParseOperandText that the fault has been described, so it keeps this message.
void Fail(TextParse& p, int offset, std::string message) {
    p.ok = false;
    p.offset = offset;
    p.error = std::move(message);
}

// Index digits after a prefix: 0..255, the one byte the format holds. An
// index beyond it is said here; other faults are the caller's to say.
std::optional<uint32_t> ReadIndex(std::string_view digits, OperandParse& p) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Only digits are left, so the result has a value. A number too long for 64 bits comes back as
    // INT64_MAX and still fails the range check.
    const int64_t v = *ParseInteger(digits);
    if (v > 255) {
        Fail(p, 0,
             Printf("index %s does not fit the operand's one byte (0..255)",
                    QuoteText(digits).c_str()));
        return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// The operand forms; false with p.error empty when the text is none of them.
bool ReadOperand(std::string_view text, OperandParse& p) {
    // The text must not be empty here; ParseOperandText checks that first. A label yields the
    // integer 0 as its operand and hands its name on in p.label.
    if (text[0] == '@') {
        if (!IsAsmIdentifier(text.substr(1))) return false;
        p.label = std::string(text.substr(1));
        p.operand = IntOperand(0);
        return true;
    }
    // im[iN], fm[iN]
    if (text.size() > 5 && (text.substr(0, 4) == "im[i" || text.substr(0, 4) == "fm[i") &&
        text.back() == ']') {
        // Five characters are not digits: the four of the prefix and the closing bracket. im[i12]
        // is 7 long, which leaves the 2 of "12".
        const auto index = ReadIndex(text.substr(4, text.size() - 5), p);
        if (!index) return false;
        p.operand = IndexOperand(text[0] == 'i' ? IntMemIndirect : RealMemIndirect, *index);
        return true;
    }
    // imN, fmN, iN, fN
    for (const auto& [prefix, kind] : {std::pair{"im", IntMem}, std::pair{"fm", RealMem},
                                       std::pair{"i", IntReg}, std::pair{"f", RealReg}}) {
        const size_t n = strlen(prefix);
        // The digit test keeps the prefixes apart: im3 does not match "i", and inf falls through
        // to ParseReal.
        if (text.size() > n && text.substr(0, n) == prefix &&
            std::isdigit(static_cast<unsigned char>(text[n]))) {
            const auto index = ReadIndex(text.substr(n), p);
            if (!index) return false;
            p.operand = IndexOperand(kind, *index);
            return true;
        }
    }
    // raw(KIND, INDEX): any one-byte-index operand, kinds 2..255.
    if (text.size() > 5 && text.substr(0, 4) == "raw(" && text.back() == ')') {
        std::string_view inner = text.substr(4, text.size() - 5);
        const size_t comma = inner.find(',');
        if (comma == std::string_view::npos) return false;
        // Both columns count from the start of text: "raw(" takes 4, and the index part begins
        // just after the comma. In raw(9, 300) the comma is at 1 in inner, so indexAt starts at 6
        // and Trim moves it to 7, where the 3 stands.
        int kindAt = 4, indexAt = 5 + static_cast<int>(comma);
        const std::string_view kindText = Trim(inner.substr(0, comma), kindAt);
        const std::string_view indexText = Trim(inner.substr(comma + 1), indexAt);
        const auto kind = ParseInteger(kindText);
        const auto index = ParseInteger(indexText);
        // Range faults are reported before malformed ones, so the message can point at the number
        // itself. Kinds 0 and 1 pass this check and are refused further down.
        if (kind && (*kind < 0 || *kind > 255)) {
            Fail(p, kindAt,
                 Printf("raw kind %s does not fit the kind byte (0..255)",
                        QuoteText(kindText).c_str()));
            return false;
        }
        if (index && (*index < 0 || *index > 255)) {
            Fail(p, indexAt,
                 Printf("raw index %s does not fit the one byte (0..255)",
                        QuoteText(indexText).c_str()));
            return false;
        }
        if (!kind || !index || *kind < 2) {
            Fail(p, 0, "raw(KIND, INDEX) takes a kind 2..255 and an index 0..255");
            return false;
        }
        p.operand = IndexOperand(static_cast<int32_t>(*kind), static_cast<uint32_t>(*index));
        return true;
    }
    // real:0x<16 hex digits>: a real by its bits.
    if (text.size() > 7 && text.substr(0, 7) == "real:0x") {
        const std::string_view hex = text.substr(7);
        // Fewer than 16 digits are taken as the low bits, with zeros above; more would push bits
        // out of the 64.
        if (hex.empty() || hex.size() > 16) return false;
        uint64_t bits = 0;
        for (char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            bits = bits * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                         ? c - '0'
                                                         : std::tolower(c) - 'a' + 10);
        }
        p.operand = RealBitsOperand(bits);
        return true;
    }
    if (const auto v = ParseInteger(text)) {
        // Signed and unsigned spellings are both accepted: 4294967295 and -1 store the same 32
        // bits, and OperandText prints either as -1. Literals beyond 64 bits arrive saturated and
        // fail here too.
        if (*v < INT32_MIN || *v > UINT32_MAX) {
            Fail(p, 0,
                 Printf("integer %s does not fit 32 bits (-2147483648..4294967295)",
                        QuoteText(text).c_str()));
            return false;
        }
        p.operand = ScriptOperand{static_cast<uint32_t>(*v), IntConst, nullptr};
        return true;
    }
    if (const auto v = ParseReal(text)) {
        // ParseReal gives infinity both for a written inf and for a literal such as 1e999; only
        // the text tells them apart.
        if (std::isinf(*v) && text.find("inf") == std::string_view::npos) {
            Fail(p, 0,
                 Printf("real %s overflows to infinity (write inf if that is meant)",
                        QuoteText(text).c_str()));
            return false;
        }
        if (*v == 0 && HasNonZeroDigit(text)) {
            Fail(p, 0, Printf("real %s underflows to zero", QuoteText(text).c_str()));
            return false;
        }
        p.operand = RealOperand(*v);
        return true;
    }
    return false;
}

}  // namespace

std::string RealText(uint64_t bits, RealForm form) {
    double v;
    memcpy(&v, &bits, 8);
    if (std::isnan(v)) return NanText(bits);
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Digits17 always reads back; Shortest tries fewer digits first.
    for (int precision = form == RealForm::Shortest ? 1 : 17; precision <= 17; precision++) {
        std::string text = Printf("%.*g", precision, v);
        if (precision < 17) {
            // Compares bit patterns rather than values, since -0 and 0 compare equal as doubles
            // but must not be exchanged.
            const double back = strtod(text.c_str(), nullptr);
            uint64_t backBits;
            memcpy(&backBits, &back, 8);
            if (backBits != bits) continue;
        }
        // A whole number under 10^17 in full (300.0, not 3e+02): %g turns to
        // an exponent as soon as the digits run out, which reads badly for
        // the round numbers patterns are full of. More digits still read back.
        if (const size_t e = text.find('e'); e != std::string::npos) {
            // For 300 in Shortest form, one digit gives 3e+02, which reads back exactly; exponent
            // 2 then asks for 3 digits and gives 300. Negative exponents fail the first test, so
            // 1e-05 stays as it is.
            const int exponent = atoi(text.c_str() + e + 1);
            if (exponent >= precision && exponent < 17) text = Printf("%.*g", exponent + 1, v);
        }
        // Without a point or an exponent, ReadOperand would take the text for an integer: 300
        // becomes 300.0.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        return text;
    }
    return NanText(bits);  // not reached: 17 digits always read back
}

std::string RealText(double value, RealForm form) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    return RealText(bits, form);
}

std::string OperandText(const ScriptOperand& operand, RealForm form) {
    // Enough for integers and indices; a real constant needs all 64 bits and so reads the payload
    // itself.
    const uint32_t index = static_cast<uint32_t>(operand.payload);
    switch (operand.kind) {
    case IntConst: return std::to_string(static_cast<int32_t>(index));
    case RealConst: return RealText(operand.payload, form);
    case IntReg: return Printf("i%u", index);
    case RealReg: return Printf("f%u", index);
    case IntMem: return Printf("im%u", index);
    case RealMem: return Printf("fm%u", index);
    case IntMemIndirect: return Printf("im[i%u]", index);
    case RealMemIndirect: return Printf("fm[i%u]", index);
    default:
        // A kind outside one byte, such as the -1 DecodeOperand leaves for cut input, gets a text
        // for messages that ReadOperand does not accept. Other kinds without a form of their own
        // use raw, which it does.
        if (operand.kind < 0 || operand.kind > 255) return Printf("kind(%d)", operand.kind);
        return Printf("raw(%d, %u)", operand.kind, index);
    }
}

bool IsAsmIdentifier(std::string_view s) {
    auto start = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    };
    if (s.empty() || !start(s[0])) return false;
    for (char c : s)
        if (!start(c) && !std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Writes what ParseNameText reads back to the same bytes. Control and non-ASCII bytes become
// exactly two hex digits, so a newline comes out as \x0a, and a digit after an escape is not drawn
// into it.
std::string NameText(std::string_view name) {
    if (IsAsmIdentifier(name)) return std::string(name);
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else
            out += Printf("\\x%02x", c);
    }
    return out + "\"";
}

OperandParse ParseOperandText(std::string_view text) {
    OperandParse p;
    if (text.empty()) {
        Fail(p, 0, "missing operand");
        return p;
    }
    p.ok = ReadOperand(text, p);
    // Supplies the general message only when ReadOperand recognised no form and left no more exact
    // one.
    if (!p.ok && p.error.empty())
        Fail(p, 0, Printf("cannot read operand '%s'", QuoteText(text).c_str()));
    return p;
}

NameParse ParseNameText(std::string_view text) {
    NameParse p;
    if (IsAsmIdentifier(text)) {
        p.name = std::string(text);
    } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        const std::string_view body = text.substr(1, text.size() - 2);
        for (size_t i = 0; i < body.size(); i++) {
            // The 1 stands for the opening quote. Taken before an escape moves i, so the error
            // points at the backslash.
            const int at = 1 + static_cast<int>(i);
            char c = body[i];
            if (c == '"') {
                Fail(p, at, "'\"' inside a name: write \\\"");
                return p;
            }
            if (c == '\\') {
                // A backslash at the very end of the body yields a null here, which matches no
                // escape and ends in the error below.
                const char e = i + 1 < body.size() ? body[++i] : '\0';
                if (e == 'n')
                    c = '\n';
                else if (e == 't')
                    c = '\t';
                else if (e == '\\' || e == '"')
                    c = e;
                else if (e == 'x' && i + 2 < body.size() &&
                         std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
                         std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
                    // Both digits have been checked, so stoi cannot throw; i then skips them, and
                    // the loop's own step passes the x.
                    c = static_cast<char>(
                        std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
                    i += 2;
                } else {
                    Fail(p, at, "unknown escape in a name (\\\\ \\\" \\n \\t \\xHH)");
                    return p;
                }
            }
            p.name.push_back(c);
        }
    } else {
        Fail(p, 0, "expected a name: an identifier or a quoted string");
        return p;
    }
    // Counts decoded bytes, not characters typed: \x41 is one. Identifiers are held to the same
    // limit, which EncodeName's length byte depends on.
    if (p.name.size() > 255) {
        Fail(p, 0, Printf("a name holds at most 255 bytes, not %zu", p.name.size()));
        return p;
    }
    p.ok = true;
    return p;
}

// Gives no value only for malformed text; a number out of range saturates instead, so callers can
// report it as too large rather than unreadable.
std::optional<int64_t> ParseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // Needs a digit after the prefix: a bare 0x stays decimal and is refused at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    // Remembered rather than returned at once, so a bad character later in a long number still
    // makes it malformed.
    bool overflow = false;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (__builtin_mul_overflow(v, static_cast<uint64_t>(base), &v) ||
            __builtin_add_overflow(v, static_cast<uint64_t>(digit), &v))
            overflow = true;
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX, so -9223372036854775808 takes this
    // path and still gets its exact value. What remains can be negated without overflow.
    if (overflow || v > static_cast<uint64_t>(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}
