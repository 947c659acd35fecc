// state_dump.h: the script engine's and the bullet pool's state as the one
// JSON object of lsbrun --dump.
//
// Depends on the script machine and its bullet world; reads, never changes.
// Value payloads are 16 lower-case hex digits of the 8 bytes read as a
// little-endian unsigned number; bullet reals are their IEEE-754 bits the
// same way.
#pragma once

#include <string>

class ScriptMachine;

// The machine's state and that of the world it runs on.
std::string DumpScriptState(const ScriptMachine& machine);
