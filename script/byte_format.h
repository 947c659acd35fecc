// byte_format.h: the compiled script format, written and read in one place.
// The writer and the reader are a pair: EncodeOperand / DecodeOperand for
// operands, EncodeInstruction for whole instructions, ByteReader over bytes
// in memory for everything that reads them (the loader, the disassembler).
// Beside the bytes, the assembly text of operands and names: OperandText and
// NameText, which the disassembler, the machine's trace and the compiler's
// listing print, and ParseOperandText and ParseNameText, which the assembler
// reads them back with.
//
// The bytes: an opcode byte, then what OpcodeCarries says. An operand is a
// kind byte and its value: 4 bytes (kind 0, a 32-bit integer) or 8 bytes
// (kind 1, the bits of a binary64 real), big-endian, or 1 index byte (every
// other kind). A name is a length byte and that many bytes.
//
// Depends on opcodes.h and io/safe_output.h (QuoteText for messages). Knows
// nothing of the program tables (loader.h) nor of what an opcode does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/opcodes.h"

struct ScriptOperand {
    // kind 0: the 32-bit integer as read; kind 1: the bits of a binary64 real;
    // kinds 2..255: the index byte; kind 8 (a name): 0.
    uint64_t payload = 0;
    // The kind byte (0..255); 8 for a name; -1 when the end of the input cut
    // the operand short (the interpreter rejects it when it evaluates it).
    int32_t kind = 0;
    // The name of OpCallHost and OpFunction, NUL-terminated; null otherwise.
    // Owned by the program.
    char* text = nullptr;
};

// Operands as the writers make them.
ScriptOperand IntOperand(int32_t value);
ScriptOperand RealOperand(double value);
ScriptOperand RealBitsOperand(uint64_t bits);
// A one-byte-index operand of any kind from 2 up; the file keeps the low
// byte of `index`.
ScriptOperand IndexOperand(int32_t kind, uint32_t index);

// The value bytes that follow a kind byte: 4, 8, or 1.
constexpr int OperandValueBytes(int32_t kind) {
    return kind == IntConst ? 4 : kind == RealConst ? 8 : 1;
}

// Bytes in memory, read one at a time. Never reads past the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // The next byte, or -1 at the end.
    int Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    size_t Position() const { return pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Writes the kind byte and the value bytes of `operand` (text is ignored).
void EncodeOperand(std::vector<uint8_t>& out, const ScriptOperand& operand);
// Writes the length byte (the low byte of the size) and the bytes of a name.
void EncodeName(std::vector<uint8_t>& out, std::string_view name);
// Writes the opcode byte and what the opcode carries: `a` (and `b`), or
// `name`; what it does not carry is not written.
void EncodeInstruction(std::vector<uint8_t>& out, int32_t opcode, const ScriptOperand& a,
                       const ScriptOperand& b, std::string_view name = {});

// Reads one operand, as the loader does: the kind byte, then its value
// bytes. When the end of the input cuts it short (also before the kind
// byte), kind becomes -1; the payload is 0 then, or for kinds 0 and 1 the
// bytes read so far. text is left alone.
void DecodeOperand(ByteReader& in, ScriptOperand& operand);

// How OperandText writes a real immediate.
enum class RealForm {
    Shortest,  // the shortest text that reads back to the same bits (the disassembler)
    Digits17,  // 17 significant digits (the compiler's listing, the trace)
};

// A real as the assembly language writes it, always with a '.' or an
// exponent so it never reads as an integer ("0.5", "1e-07", "-0.0"), "inf"
// or "-inf", and real:0x<16 hex digits> for a NaN.
std::string RealText(uint64_t bits, RealForm form);
std::string RealText(double value, RealForm form);

// The assembly text of an operand: 12, 0.5, i3, f7, im20, fm21, im[i4],
// fm[i5], raw(KIND, INDEX) for kinds 8..255, and kind(K) for a kind no file
// byte gives (-1: cut short). A name operand is written with NameText.
std::string OperandText(const ScriptOperand& operand, RealForm form);

// Whether `text` is an assembly identifier: a letter, '_' or '.', then
// letters, digits, '_' or '.'.
bool IsAsmIdentifier(std::string_view text);
// A name as the assembly language writes it: as it is when it is an
// identifier, else quoted with \\ \" and \xHH escapes.
std::string NameText(std::string_view name);

// What reading a piece of assembly text gave. When !ok, `error` is the
// message and `offset` the byte of the text it points at.
struct TextParse {
    bool ok = false;
    std::string error;
    int offset = 0;
};

// An operand's text, the inverse of OperandText, with labels: "@name" gives
// an IntConst to be resolved and its label name. Every error says which
// operand and why ("cannot read operand '...'" when nothing more precise
// applies).
struct OperandParse : TextParse {
    ScriptOperand operand;
    std::string label;  // non-empty for "@name"
};
OperandParse ParseOperandText(std::string_view text);

// A name's text, the inverse of NameText (an identifier or a quoted string
// with escapes; at most 255 bytes).
struct NameParse : TextParse {
    std::string name;
};
NameParse ParseNameText(std::string_view text);

// A whole-string integer: decimal or 0x hex, with an optional sign, of any
// length. One whose magnitude is beyond 2^63 - 1 is not wrapped: it reads as
// INT64_MAX or INT64_MIN, out of every operand's range.
std::optional<int64_t> ParseInteger(std::string_view text);
