// loader.cpp: ReadScript and its helpers (see loader.h).
#include "script/loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "script/instruction_stream.h"
#include "script/opcodes.h"
#include "script/script_error.h"

// The table comes zeroed from calloc -- every slot an empty instruction (an
// aggregate, all of whose members are zero bits) -- so its pages are touched
// only as a load fills them.
ScriptProgram::ScriptProgram()
    : storage_(static_cast<ScriptInstruction*>(calloc(kInstructionSlots, sizeof(ScriptInstruction)))) {
    if (!storage_) throw std::bad_alloc();
    instructionTable = storage_.get();
}

// Names are the only storage the slots own, and other operands keep a null text, which free
// ignores. This body runs before storage_ releases the table, so the names are still reachable
// here.
ScriptProgram::~ScriptProgram() {
    for (int32_t slot = 0; slot <= instructionTop; slot++) free(instructionTable[slot].operandA.text);
}

// Only slots up to instructionTop are visited, so the cost follows the size of the load, not the
// table. This relies on instructionTop covering every slot written, and it must be zeroed after
// the loop that uses it.
void ScriptProgram::Reset() {
    for (int32_t slot = 0; slot <= instructionTop; slot++) {
        free(instructionTable[slot].operandA.text);
        instructionTable[slot] = ScriptInstruction{};
    }
    instructionTop = 0;
    for (FunctionEntry& e : functionIndex) e = FunctionEntry{};
    functionCount = 0;
}

int32_t ReadScript(ScriptProgram& program, std::span<const uint8_t> bytes, bool trace) {
    InstructionStream stream(bytes, program.instructionTop, program.functionCount);
    for (;;) {
        StreamInstruction next;
        const StreamStep step = stream.Next(next);
        if (step == StreamStep::End) return 0;
        // Tested before next.slot is used: a full table has no slot for this instruction, so
        // nothing is stored.
        if (stream.stop() == StreamStop::TableFull) {
            fprintf(stderr,
                    "script: the instruction table is full (%d instructions); "
                    "the rest of the file is not loaded\n",
                    kMaxInstructions);
            return 1;
        }
        // A stop still stores the opcode in its slot.
        ScriptInstruction& inst = program.instructionTable[next.slot];
        // Raised before the name is allocated, so the destructor and Reset cover this slot even if
        // that allocation throws.
        program.instructionTop = next.slot;
        inst.opcode = next.opcode;
        if (trace) fprintf(stderr, "got inst id: 0x%x\n", static_cast<unsigned>(next.opcode));
        if (step == StreamStep::Stop) {
            if (stream.stop() == StreamStop::FunctionIndexFull)
                fprintf(stderr,
                        "script: the function index is full (%d functions); "
                        "the rest of the file is not loaded\n",
                        kFunctionIndexSize);
            return 1;
        }
        switch (OpcodeCarries(next.opcode)) {
        case Carries::OneOperand: inst.operandA = next.a; break;
        case Carries::TwoOperands:
            inst.operandA = next.a;
            inst.operandB = next.b;
            break;
        case Carries::Name: {
            // The extra zeroed byte ends the text. If fewer bytes than nameLength arrive, the rest
            // stays zero too.
            char* text = static_cast<char*>(calloc(static_cast<size_t>(next.nameLength) + 1, 1));
            if (!text) RaiseScriptError("out of memory for a name of %d bytes", next.nameLength);
            memcpy(text, next.name.data(), next.name.size());
            inst.operandA.text = text;
            inst.operandA.kind = Name;
            // There is no bounds check here: a full index has already returned through the Stop
            // branch. HashName stops at the first zero byte; "a" gives 5381 * 33 + 97 = 177670.
            if (next.opcode == OpFunction)
                program.functionIndex[program.functionCount++] = {HashName(text), next.slot};
            break;
        }
        // Opcodes without a name land here too, stored with no operands.
        case Carries::Nothing: break;
        }
    }
}
