// script_error.cpp: raising script errors and formatting faults (see
// script_error.h).
#include "script/script_error.h"

#include <cstdarg>
#include <cstdio>

#include "io/safe_output.h"
#include "script/opcodes.h"
#include "script/source_map.h"

void RaiseScriptError(const char* format, ...) {
    ScriptError error;
    va_list args;
    va_start(args, format);
    vsnprintf(error.message, sizeof error.message, format, args);
    va_end(args);
    throw error;
}

std::string FormatScriptFault(const ScriptFault& fault, const SourceMap* map) {
    // A host failure met inside a run (the pool at a CreateBullet) says where
    // the run was, as a script error does; outside one, only what failed.
    if (fault.kind == ScriptFault::Kind::Host && fault.function.empty())
        return fault.module + ": " + fault.message;
    if (fault.function.empty()) return "script error: " + fault.message;
    const std::string prefix =
        fault.kind == ScriptFault::Kind::Host ? fault.module + ": " : std::string("script error: ");
    const char* name = OpcodeName(fault.opcode);
    char opcodeText[32];
    if (!name) {
        snprintf(opcodeText, sizeof opcodeText, "opcode %d", fault.opcode);
        name = opcodeText;
    }
    std::string source;
    if (const SourceLocation* loc = map ? map->Find(fault.slot) : nullptr)
        source = " at " + loc->Text();
    // A check of the compiled language that failed: its own words.
    std::string message = fault.message;
    if (const CheckMeaning* check = map ? map->FindCheck(fault.slot) : nullptr)
        if (std::optional<std::string> said = check->Say(fault.message)) message = QuoteText(*said);
    return prefix + "slot " + std::to_string(fault.slot) + " (" + name + " in " + fault.function +
           ")" + source + ": " + message;
}
