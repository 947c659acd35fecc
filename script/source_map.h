// source_map.h: which source line each instruction slot of a compiled
// script came from, and its text file (OUT.lsb.map beside OUT.lsb).
//
// Depends on io/ (the map is read and written whole). The pattern compiler
// writes the map; the tools that run a script read it to name the source of
// a fatal error. File format: the line "lsbmap 2"; the line
// "program SIZE CHECKSUM", the size in bytes and the FNV-1a 64-bit checksum
// (16 hex digits) of the compiled script the map belongs to; then one line
// per mapped slot, "SLOT FILE:LINE:COL", each slot once. FILE is written as
// QuoteText shows it (io/safe_output.h: "\\", "\n", "\xHH" ...), so any
// name fits on its line; it may hold spaces and colons (LINE and COL are
// read from the right). A slot whose instruction is a check that failed
// on purpose (generated code stops the script by reading a memory cell
// outside the machine's) may also have the line
// "check SLOT BIAS SCALE TEXT" (BIAS and SCALE 32-bit integers): TEXT (quoted the same way) is what
// the failure means in the source's words, its "{}" standing for BIAS + SCALE times the memory
// index the instruction read (an index out of range, say), so the fault can say the value that
// failed. A library routine the code calls from several lines (the mathematics: sin, cos ...) has
// no line of its own; the line "routine FIRST LAST NAME" names the slots FIRST..LAST it occupies
// (NAME quoted as FILE is), so a profile can charge them to the line that called it. Ranges do not
// overlap.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SourceLocation {
    std::string file;
    int line = 0;
    int column = 0;

    // "FILE:LINE:COL" for a message, the file name quoted (QuoteText), so a
    // NUL or an escape sequence in it reaches no terminal raw.
    std::string Text() const;
};

// What a map belongs to: the compiled script's size and a checksum of its
// bytes.
struct ProgramStamp {
    uint64_t size = 0;
    uint64_t checksum = 0;  // FNV-1a, 64 bits

    static ProgramStamp Of(const std::vector<uint8_t>& program);
    bool operator==(const ProgramStamp&) const = default;
};

// What a check's failure means (see the banner).
struct CheckMeaning {
    int64_t bias = 0;
    int64_t scale = 0;
    std::string text;

    // TEXT with "{}" filled in from the memory index the failed instruction
    // read, or null when the fault's message names none (the check cannot
    // be told from another fault there, and the machine's words stand).
    std::optional<std::string> Say(std::string_view faultMessage) const;
};

// A library routine's slots (see the banner).
struct RoutineRange {
    int32_t first = 0;
    int32_t last = 0;
    std::string name;
    bool operator==(const RoutineRange&) const = default;
};

// A map's text made line by line, as SourceMap::Serialize makes it of a
// map, for a writer that has the lines in order but no map to make them of
// (the compiler writes its instructions' lines straight into the text: a
// map's node for each slot, its file name with it, costs more than the
// line). The lines come in the file's order: the slots rising, then the
// checks rising, then the routines by first slot; nothing is checked here.
class SourceMapText {
public:
    // The first lines (the program's when given) into `out`, with room for
    // `slots` lines of `file`.
    SourceMapText(std::string& out, const std::optional<ProgramStamp>& program, size_t slots = 0,
                  std::string_view file = {});
    void Slot(int32_t slot, std::string_view file, int line, int column);
    void Check(int32_t slot, const CheckMeaning& check);
    void Routine(const RoutineRange& routine);

private:
    void Number(int64_t v);

    std::string& out_;
    std::string file_, quoted_;  // the last slot's file, and as it is written
    bool quotedOnce_ = false;
};

class SourceMap {
public:
    // A map file is refused unread beyond this size: 65536 slots with file
    // names of about a thousand bytes each.
    static constexpr size_t kMaxFileBytes = 64u << 20;

    // In slot order (as the compiler adds them) each costs no search.
    void Add(int32_t slot, SourceLocation loc) {
        slots_.insert_or_assign(slots_.end(), slot, std::move(loc));
    }
    // The location of `slot`, or null when it has none.
    const SourceLocation* Find(int32_t slot) const;
    size_t size() const { return slots_.size(); }
    const std::map<int32_t, SourceLocation>& entries() const { return slots_; }
    void AddCheck(int32_t slot, CheckMeaning check) { checks_[slot] = std::move(check); }
    const CheckMeaning* FindCheck(int32_t slot) const;
    const std::map<int32_t, CheckMeaning>& checks() const { return checks_; }

    // Kept in the order of their first slot.
    void AddRoutine(RoutineRange routine);
    const std::vector<RoutineRange>& routines() const { return routines_; }

    // Records the compiled script this map belongs to.
    void SetProgram(const std::vector<uint8_t>& program) { program_ = ProgramStamp::Of(program); }
    const std::optional<ProgramStamp>& program() const { return program_; }

    std::string Serialize() const;
    // Null on a malformed text, with the reason in `why` when given: another
    // first line (an "lsbmap 1" map, which names no program, among them), no
    // program line, a line without "SLOT FILE:LINE:COL" (or a malformed
    // "check" or "routine" line), a slot outside 1..65536 or twice, a
    // routine's range empty or overlapping another's, a badly quoted text.
    static std::optional<SourceMap> Parse(std::string_view text, std::string* why = nullptr);

    // The map in `path` for the script `program`. Null when there is none,
    // with `why` empty; null with the reason in `why` when the file cannot be
    // read (a device, a pipe, larger than kMaxFileBytes ...), is malformed,
    // or belongs to another program.
    static std::optional<SourceMap> Load(const std::string& path,
                                         const std::vector<uint8_t>& program, std::string& why);
    // The serialized map written whole (io/safe_output.h); false with the
    // reason when it cannot be, or when it records no program.
    bool Save(const std::string& path, std::string& reason) const;

private:
    std::map<int32_t, SourceLocation> slots_;
    std::map<int32_t, CheckMeaning> checks_;
    std::vector<RoutineRange> routines_;
    std::optional<ProgramStamp> program_;
};
