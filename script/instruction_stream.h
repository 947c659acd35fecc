// instruction_stream.h: the compiled script format read one instruction at
// a time, with the one set of rules for where the reading stops. The loader
// (ReadScript, loader.h) stores what it reads into the program's table; the
// disassembler (tools/lsb) writes it as text. Both read through this, so
// they cannot disagree about where a file stops loading.
//
// Depends on byte_format.h (operands) and loader.h (the sizes of the
// instruction table and the function index). Reads bytes in memory, in one
// forward pass, and never past their end; owns nothing (a name is a view
// into the bytes).
//
// The rules: an instruction is an opcode byte and what OpcodeCarries says.
// Reading stops (a malformed file) at a function header inside a function,
// at OpCallHost, OpClearArgs or OpEndFunction outside one, when the input
// ends right after OpCallHost or OpFunction (before the name's length), at
// a 9th function header, and when the table is full (a 65537th
// instruction). Every stop but the full table still gives the instruction
// its slot, holding the opcode alone. An instruction the end of the input
// cuts short (an operand, a name) is the last; it keeps what there was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "script/byte_format.h"
#include "script/loader.h"

// Why the reading stopped at a malformed instruction.
enum class StreamStop {
    None,
    TableFull,             // a 65537th instruction: it gets no slot
    NoNameLength,          // the input ends right after OpCallHost or OpFunction
    HeaderInsideFunction,  // OpFunction inside a function
    FunctionIndexFull,     // a 9th OpFunction
    CallOutsideFunction,   // OpCallHost outside a function
    ClearOutsideFunction,  // OpClearArgs outside a function
    EndOutsideFunction,    // OpEndFunction outside a function
};

struct StreamInstruction {
    size_t offset = 0;  // where its opcode byte is in the input
    int32_t slot = 0;   // the table slot it fills; 0 when it fills none
    int32_t opcode = 0;
    // What DecodeOperand read (text is null); kind -1 when cut short.
    ScriptOperand a, b;
    int nameLength = 0;     // a name's length byte
    std::string_view name;  // the name's bytes the input holds: nameLength, or fewer when cut short
    bool cutShort = false;  // the input ended inside it: nothing follows
};

enum class StreamStep {
    Instruction,  // the next instruction, in its slot
    End,          // the input ended at an instruction boundary, or after one cut short
    Stop,         // a malformed instruction (stop() says why): nothing more is read
};

class InstructionStream {
public:
    // Reading into a table that already holds `instructionTop` instructions
    // and `functionCount` function headers (outside any function).
    explicit InstructionStream(std::span<const uint8_t> bytes, int32_t instructionTop = 0,
                               int32_t functionCount = 0)
        : bytes_(bytes), in_(bytes), slot_(instructionTop), functions_(functionCount) {}

    StreamStep Next(StreamInstruction& out);

    StreamStop stop() const { return stop_; }
    // The slot of the last instruction read (the stopping one included).
    int32_t instructionTop() const { return slot_; }
    // What ReadScript returns once the stream has ended or stopped: 1 for a
    // stop, else 0.
    int32_t Result() const { return stop_ == StreamStop::None ? 0 : 1; }

private:
    StreamStep Stop(StreamStop why) {
        stop_ = why;
        return StreamStep::Stop;
    }

    std::span<const uint8_t> bytes_;
    ByteReader in_;
    int32_t slot_;
    int32_t functions_;
    bool inside_ = false;
    StreamStop stop_ = StreamStop::None;
};
