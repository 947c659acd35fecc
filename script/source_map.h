// source_map.h: which source line each instruction slot of a compiled
// script came from, and its text file (OUT.lsb.map beside OUT.lsb).
//
// Depends on io/ (the map is written whole). The pattern compiler writes the
// map; the tools that run a script read it to name the source of a fatal
// error. File format: the line "lsbmap 1", then one line per mapped slot,
// "SLOT FILE:LINE:COL" (the file name may hold spaces and colons: LINE and
// COL are read from the right).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct SourceLocation {
    std::string file;
    int line = 0;
    int column = 0;
};

class SourceMap {
public:
    void Add(int32_t slot, SourceLocation loc) { slots_[slot] = std::move(loc); }
    // The location of `slot`, or null when it has none.
    const SourceLocation* Find(int32_t slot) const;
    size_t size() const { return slots_.size(); }
    const std::map<int32_t, SourceLocation>& entries() const { return slots_; }

    std::string Serialize() const;
    // Null on a malformed text (wrong first line, a line without "SLOT FILE:LINE:COL").
    static std::optional<SourceMap> Parse(std::string_view text);

    // Null when the file cannot be read or is malformed.
    static std::optional<SourceMap> Load(const std::string& path);
    // The serialized map written whole (io/safe_output.h); false with the
    // reason when it cannot be.
    bool Save(const std::string& path, std::string& reason) const;

private:
    std::map<int32_t, SourceLocation> slots_;
};
