// source_map.cpp: the slot -> source location map and its text format (see
// source_map.h).
#include "script/source_map.h"

#include "io/safe_output.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A whole-string decimal number 0 .. 2^31-1.
std::optional<int> ParseCount(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

const SourceLocation* SourceMap::Find(int32_t slot) const {
    const auto it = slots_.find(slot);
    return it == slots_.end() ? nullptr : &it->second;
}

std::string SourceMap::Serialize() const {
    std::string out = "lsbmap 1\n";
    for (const auto& [slot, loc] : slots_)
        out += std::to_string(slot) + " " + loc.file + ":" + std::to_string(loc.line) + ":" +
               std::to_string(loc.column) + "\n";
    return out;
}

std::optional<SourceMap> SourceMap::Parse(std::string_view text) {
    SourceMap map;
    bool first = true;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != "lsbmap 1") return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const std::optional<int> slot = ParseCount(line.substr(0, space));
        std::string_view rest = line.substr(space + 1);
        const size_t colon2 = rest.rfind(':');
        if (!slot || colon2 == std::string_view::npos || colon2 == 0) return std::nullopt;
        const size_t colon1 = rest.rfind(':', colon2 - 1);
        if (colon1 == std::string_view::npos || colon1 == 0) return std::nullopt;  // no file name
        const std::optional<int> lineNo = ParseCount(rest.substr(colon1 + 1, colon2 - colon1 - 1));
        const std::optional<int> column = ParseCount(rest.substr(colon2 + 1));
        if (!lineNo || !column) return std::nullopt;
        map.Add(*slot, SourceLocation{std::string(rest.substr(0, colon1)), *lineNo, *column});
    }
    if (first) return std::nullopt;
    return map;
}

std::optional<SourceMap> SourceMap::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

bool SourceMap::Save(const std::string& path, std::string& reason) const {
    return WriteFileWhole(path, Serialize(), reason);
}

