// script_error.cpp: the fatal-error diagnostic and exit (see script_error.h).
#include "script/script_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "script/loader.h"
#include "script/opcodes.h"

ScriptRunLocation scriptRunLocation;

namespace {

[[noreturn]] void Exit() {
    fflush(stderr);
    std::_Exit(kScriptFatalStatus);
}

}  // namespace

void ScriptFatal(const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    if (!scriptRunLocation.function) {
        fprintf(stderr, "script error: %s\n", message);
        Exit();
    }
    const int32_t slot = scriptRunLocation.slot;
    const int32_t opcode =
        slot >= 0 && slot < kInstructionSlots ? instructionTable[slot].opcode : -1;
    const char* name = OpcodeName(opcode);
    char opcodeText[32];
    if (!name) {
        snprintf(opcodeText, sizeof opcodeText, "opcode %d", opcode);
        name = opcodeText;
    }
    fprintf(stderr, "script error: slot %d (%s in %s): %s\n", slot, name,
            scriptRunLocation.function, message);
    Exit();
}

void ScriptHostFatal(const char* module, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s\n", module, message);
    Exit();
}
