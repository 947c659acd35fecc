// script_error.h: fatal script errors as values. Inside the engine a broken
// rule raises a ScriptError (a message only); the machine catches it where a
// run, a load or a host call was entered and hands its caller a ScriptFault:
// the slot, the opcode and the function where it happened, and the message.
// Only the callers (the test bed, lsbrun) decide to print it and exit.
//
// Depends on nothing. Does not decide what is an error; the engine does.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class SourceMap;

// The exit status of every fatal script error, and of a bullet pool that
// cannot grow.
constexpr int kScriptFatalStatus = 3;

// Raised inside the engine; never leaves the machine's entry points.
class ScriptError : public std::exception {
public:
    char message[256];
    const char* what() const noexcept override { return message; }
};

// Raises a ScriptError with the printf-formatted message.
[[noreturn]] void RaiseScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct ScriptFault {
    enum class Kind {
        Script,  // a broken rule in the running script
        Host,    // a failure that is not the script's (the bullet pool's storage)
    };
    Kind kind = Kind::Script;
    // Where it happened; function is empty outside a run (a host call made
    // directly), and slot and opcode then mean nothing.
    std::string function;
    int32_t slot = 0;
    int32_t opcode = -1;
    std::string message;
    // For Kind::Host: the module that failed ("bullet pool").
    std::string module;
};

// The one diagnostic line, without its newline:
//   "script error: slot 17 (OpInc in update): <message>"
//   "script error: slot 17 (OpDiv in update) at spiral.pat:12:9: <message>"
//     (when `map` names the slot's source)
//   "script error: <message>"       (outside a run)
//   "bullet pool: slot 9 (OpCallHost in update) at r.pat:1:30: <message>"
//                                   (Kind::Host inside a run)
//   "bullet pool: <message>"        (Kind::Host outside a run)
std::string FormatScriptFault(const ScriptFault& fault, const SourceMap* map = nullptr);
