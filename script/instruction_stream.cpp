// instruction_stream.cpp: reading the compiled script format one
// instruction at a time (see instruction_stream.h).
#include "script/instruction_stream.h"

#include "script/opcodes.h"

// Decodes one instruction per call from the byte reader into a cleared `out` and tells the caller
// whether it got an instruction, the end of the input or a stop. The slot is taken before operands
// and names are read, so a stop on a misplaced opcode still reports its slot. inside_ and
// functions_ carry the function state from call to call, and a stop is final: later calls return
// Stop with an empty `out`.
StreamStep InstructionStream::Next(StreamInstruction& out) {
    out = StreamInstruction{};
    if (stop_ != StreamStop::None) return StreamStep::Stop;
    out.offset = in_.Position();
    const int opcode = in_.Byte();
    if (opcode < 0) return StreamStep::End;
    if (slot_ == kMaxInstructions) return Stop(StreamStop::TableFull);
    out.slot = ++slot_;
    out.opcode = opcode;
    switch (OpcodeCarries(opcode)) {
    case Carries::OneOperand:
        DecodeOperand(in_, out.a);
        out.cutShort = out.a.kind < 0;
        break;
    case Carries::TwoOperands:
        DecodeOperand(in_, out.a);
        DecodeOperand(in_, out.b);
        out.cutShort = out.a.kind < 0 || out.b.kind < 0;
        break;
    case Carries::Name: {
        const int length = in_.Byte();
        if (length < 0) return Stop(StreamStop::NoNameLength);
        if (opcode == OpFunction) {
            if (inside_) return Stop(StreamStop::HeaderInsideFunction);
            if (functions_ == kFunctionIndexSize) return Stop(StreamStop::FunctionIndexFull);
            inside_ = true;
            functions_++;
        } else if (!inside_) {
            return Stop(StreamStop::CallOutsideFunction);
        }
        const size_t from = in_.Position();
        // Counts the name bytes that are really there: with a length of 5 and 3 bytes left, held
        // ends at 3, the view covers those 3 and cutShort is set.
        int held = 0;
        while (held < length && in_.Byte() >= 0) held++;
        out.nameLength = length;
        out.name = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + from,
                                    static_cast<size_t>(held));
        out.cutShort = held < length;
        break;
    }
    case Carries::Nothing:
        if (opcode == OpClearArgs && !inside_) return Stop(StreamStop::ClearOutsideFunction);
        if (opcode == OpEndFunction) {
            if (!inside_) return Stop(StreamStop::EndOutsideFunction);
            inside_ = false;
        }
        break;
    }
    return StreamStep::Instruction;
}
