// source_map_fuzz.cpp: any bytes as a source map's text. The reader must
// answer with a map or a reason; a map it accepts must say which program
// it belongs to, name only slots a script can have, each once, come back
// through its own writer unchanged, and show every file name quoted; its
// routines lie in the table, in slot order, none over another; its checks
// fill in any index a fault names.
//
// Depends on the source map (script/source_map.h).
// Covers: script/source_map.cpp io/safe_output.cpp
#include "fuzz/fuzz_target.h"
#include "script/loader.h"
#include "script/source_map.h"

FUZZ_TARGET(source_map) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<SourceMap> map = SourceMap::Parse(text, &why);
    if (!map) return why.empty() ? "a refused map without a reason" : "";
    if (!map->program()) return "an accepted map that names no program";
    size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    if (map->size() > lines) return "more slots than lines";
    for (const auto& [slot, location] : map->entries()) {
        if (slot < 1 || slot > kMaxInstructions)
            return "the map names slot " + std::to_string(slot);
        for (const char c : location.Text()) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x20 || b >= 0x7f) return "a raw byte in a location's text";
        }
    }
    int32_t after = 0;
    for (const RoutineRange& r : map->routines()) {
        if (r.first < 1 || r.last > kMaxInstructions || r.first > r.last)
            return "a routine over slots " + std::to_string(r.first) + ".." +
                   std::to_string(r.last);
        if (r.first <= after) return "routines out of order or over one another";
        if (r.name.empty()) return "a routine without a name";
        after = r.last;
    }
    // A check's text filled in from the indices a fault can name, and from
    // more than a fault can: the sanitizers see the arithmetic.
    for (const auto& [slot, check] : map->checks())
        for (const char* index : {"-2147483648", "2147483647", "-1", "0", "2147483648",
                                  "-4611686018427387904", "4611686018427387904"})
            check.Say(std::string("operand B: memory index ") + index +
                      " (in i99) is outside 0..9999");
    const std::string written = map->Serialize();
    const std::optional<SourceMap> again = SourceMap::Parse(written, &why);
    if (!again) return "the writer's text is refused: " + why;
    if (again->program() != map->program()) return "the program record changed on the way back";
    if (again->Serialize() != written) return "the map changed on the way back";
    if (again->routines() != map->routines()) return "the routines changed on the way back";
    for (const auto& [slot, location] : map->entries()) {
        const SourceLocation* back = again->Find(slot);
        if (!back || back->file != location.file || back->line != location.line ||
            back->column != location.column)
            return "slot " + std::to_string(slot) + " changed on the way back";
    }
    return "";
}
