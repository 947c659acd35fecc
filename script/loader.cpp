// loader.cpp: ReadScript and its helpers (see loader.h).
#include "script/loader.h"

#include <cstdio>
#include <cstdlib>
#include <new>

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

ScriptProgram::~ScriptProgram() {
    for (int32_t slot = 0; slot <= instructionTop; slot++) free(instructionTable[slot].operandA.text);
}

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
    ByteReader in(bytes);
    ScriptInstruction* const instructionTable = program.instructionTable;
    int32_t& instructionTop = program.instructionTop;
    FunctionEntry* const functionIndex = program.functionIndex;
    int32_t& functionCount = program.functionCount;
    bool insideFunction = false;
    for (;;) {
        const int opcode = in.Byte();
        if (opcode < 0) return 0;
        if (instructionTop == kMaxInstructions) {
            fprintf(stderr,
                    "script: the instruction table is full (%d instructions); "
                    "the rest of the file is not loaded\n",
                    kMaxInstructions);
            return 1;
        }
        ScriptInstruction& inst = instructionTable[++instructionTop];
        inst.opcode = opcode;
        if (trace) fprintf(stderr, "got inst id: 0x%x\n", static_cast<unsigned>(opcode));

        switch (OpcodeCarries(opcode)) {
        case Carries::OneOperand: DecodeOperand(in, inst.operandA); break;
        case Carries::TwoOperands:
            DecodeOperand(in, inst.operandA);
            DecodeOperand(in, inst.operandB);
            break;
        case Carries::Name: {
            const int length = in.Byte();
            if (length < 0) return 1;
            if (opcode == OpFunction) {
                if (insideFunction) return 1;
                if (functionCount == kFunctionIndexSize) {
                    fprintf(stderr,
                            "script: the function index is full (%d functions); "
                            "the rest of the file is not loaded\n",
                            kFunctionIndexSize);
                    return 1;
                }
                insideFunction = true;
            } else if (!insideFunction) {
                return 1;
            }
            char* text = static_cast<char*>(calloc(static_cast<size_t>(length) + 1, 1));
            if (!text) RaiseScriptError("out of memory for a name of %d bytes", length);
            for (int i = 0; i < length; i++) {
                const int c = in.Byte();
                if (c < 0) break;
                text[i] = static_cast<char>(c);
            }
            inst.operandA.text = text;
            inst.operandA.kind = Name;
            if (opcode == OpFunction) functionIndex[functionCount++] = {HashName(text), instructionTop};
            break;
        }
        case Carries::Nothing:
            if (opcode == OpClearArgs && !insideFunction) return 1;
            if (opcode == OpEndFunction) {
                if (!insideFunction) return 1;
                insideFunction = false;
            }
            break;
        }
    }
}
