// profile_report.h: lsbrun --profile's report of a profiled run: the
// instructions executed per slot, grouped by source line when the slots
// have a source, the ten hottest lines (or slots) with their share, the
// instructions per opcode, the calls per host function, and the wall time
// split between the script and UpdateBullets; as text or as JSON. With a
// source map that names library routines (the mathematics), a routine's
// instructions count for the line that called it, and that line says how
// much of it was the routine: "a.pat:12 (of which sin 70.0%)".
//
// Depends on the script machine's program and profile counts; reads only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class ScriptMachine;
struct ScriptProfile;

struct ProfileRun {
    uint64_t frames = 0;
    double scriptSeconds = 0;  // in init and every update
    double updateBulletsSeconds = 0;
};

// The source line of a slot as "FILE:LINE", or nothing.
using SlotLine = std::function<std::optional<std::string>(int32_t slot)>;

enum class ProfileForm { Text, Json };

std::string ProfileReport(const ScriptMachine& machine, const ScriptProfile& profile,
                          const ProfileRun& run, const SlotLine& lineOf, ProfileForm form);
