// script_error.h: fatal script errors -- the one diagnostic line on standard
// error and the exit status shared by every fatal script error and by a
// bullet pool that cannot grow.
//
// Depends on the loaded instruction table (for the opcode's name in the
// message). Does not decide what is an error; the callers do.
#pragma once

#include <cstdint>

// The exit status of every fatal script error, and of a bullet pool that
// cannot grow.
constexpr int kScriptFatalStatus = 3;

// Where a script is running: set by the interpreter so that errors raised in
// the value operations, the argument queue and the host functions can say
// where they happened. function is null outside a run.
struct ScriptRunLocation {
    const char* function = nullptr;
    int32_t slot = 0;
};
extern ScriptRunLocation scriptRunLocation;

// Prints "script error: slot 17 (OpInc in update): <message>" (or
// "script error: <message>" outside a run) on standard error and exits with
// kScriptFatalStatus at once. The slot named is scriptRunLocation.slot.
[[noreturn]] void ScriptFatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Ends the program after a failure that is not a script's (the bullet pool's
// storage): "<module>: <message>", same exit status.
[[noreturn]] void ScriptHostFatal(const char* module, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
