// state_dump.h: the script engine's and the bullet pool's state as the one
// JSON object of lsbrun --dump.
//
// Depends on the script engine and the bullet pool; reads, never changes.
// Value payloads are 16 lower-case hex digits of the 8 bytes read as a
// little-endian unsigned number; bullet reals are their IEEE-754 bits the
// same way.
#pragma once

#include <string>

std::string DumpScriptState();
