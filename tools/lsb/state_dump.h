// state_dump.h: the script engine's and the bullet pool's state as the one
// JSON object of lsbrun --dump, in two forms of the same object.
//
// Depends on the script machine and its bullet world; reads, never changes.
// Hex (--dump): value payloads are 16 lower-case hex digits of the 8 bytes
// read as a little-endian unsigned number; bullet reals are their IEEE-754
// bits the same way. Values (--dump=values): integers as JSON integers, reals
// as the shortest decimal that reads back to the same double (with ".0" when
// it would look like an integer; "nan", "inf", "-inf" as strings).
#pragma once

#include <string>

class ScriptMachine;

enum class DumpForm { Hex, Values };

// The machine's state and that of the world it runs on.
std::string DumpScriptState(const ScriptMachine& machine, DumpForm form = DumpForm::Hex);

// A real as Values writes it.
std::string RealText(double v);
