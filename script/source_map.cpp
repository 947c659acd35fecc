// source_map.cpp: the slot -> source location map and its text format (see
// source_map.h).
#include "script/source_map.h"

#include <charconv>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "io/file_input.h"
#include "io/safe_output.h"
#include "script/loader.h"

namespace {

// Turns a map from instruction slots to source locations into line-based text and back, and ties
// it to one compiled program by size and checksum. Saving runs Serialize, which feeds
// SourceMapText the slots, then the checks, then the routines. Loading reads the whole file, lets
// Parse build a map line by line, and accepts it only if its stamp equals that of the program
// given. Parse drops the partly built map at the first bad line, so a caller gets a complete map
// or none.
constexpr std::string_view kFirstLine = "lsbmap 2";

// A whole-string decimal number 0 .. `max`.
std::optional<uint64_t> ParseNumber(std::string_view s, uint64_t max) {
    // Twenty digits are enough for the largest 64-bit number. Leading zeros are accepted within
    // that length.
    if (s.empty() || s.size() > 20) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With max 2147483647 and v at 214748364, a digit 7
        // passes because (max - 7) / 10 is 214748364, while a digit 8 lowers the limit to
        // 214748363 and is refused. The subtraction needs max to be at least 9.
        if (v > (max - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::optional<int> ParseCount(std::string_view s) {
    const std::optional<uint64_t> v = ParseNumber(s, INT32_MAX);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Upper-case digits are refused here, and so both in checksums and in \x escapes.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Exactly 16 lower-case hex digits.
std::optional<uint64_t> ParseChecksum(std::string_view s) {
    if (s.size() != 16) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return v;
}

// The inverse of QuoteText; null on an escape it never writes.
std::optional<std::string> Unquote(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A backslash that ends the text has nothing to escape.
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case '0': out += '\0'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            // A digit beyond the end counts as -1, so a cut-off escape fails the same way as a
            // wrong digit. In "\x1b" hi is 1 and lo is 11, which gives byte 27.
            const int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi << 4 | lo);
            // Steps over the two digits; the loop's own increment then leaves the last one.
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

std::string StampText(const ProgramStamp& stamp) {
    char text[64];
    snprintf(text, sizeof text, "%" PRIu64 " bytes, checksum %016" PRIx64, stamp.size,
             stamp.checksum);
    return text;
}

// A whole-string decimal number with an optional '-', within +-2^62.
std::optional<int64_t> ParseSigned(std::string_view s) {
    const bool negative = !s.empty() && s.front() == '-';
    // The 2^62 limit lets the value be negated without overflow. A lone "-" leaves an empty
    // string, which ParseNumber refuses.
    const std::optional<uint64_t> v = ParseNumber(negative ? s.substr(1) : s, uint64_t{1} << 62);
    if (!v) return std::nullopt;
    return negative ? -static_cast<int64_t>(*v) : static_cast<int64_t>(*v);
}

bool Fail(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

}  // namespace

std::string SourceLocation::Text() const {
    return QuoteText(file) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

ProgramStamp ProgramStamp::Of(const std::vector<uint8_t>& program) {
    uint64_t hash = 0xcbf29ce484222325u;
    // The xor must come before the multiplication, as FNV-1a defines it, and the product wraps
    // modulo 2^64. Any change here makes the maps already written fail the comparison in Load.
    for (const uint8_t b : program) hash = (hash ^ b) * 0x100000001b3u;
    return ProgramStamp{program.size(), hash};
}

const SourceLocation* SourceMap::Find(int32_t slot) const {
    const auto it = slots_.find(slot);
    return it == slots_.end() ? nullptr : &it->second;
}

std::optional<std::string> CheckMeaning::Say(std::string_view faultMessage) const {
    // Only the first "{}" is filled in. A text without one is returned unchanged, whatever the
    // fault message says.
    const size_t hole = text.find("{}");
    if (hole == std::string::npos) return text;
    // The machine's words for a cell out of range:
    // "operand B: memory index -5 (in i99) is outside 0..9999".
    constexpr std::string_view kIndex = "memory index ";
    const size_t at = faultMessage.find(kIndex);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = faultMessage.substr(at + kIndex.size());
    // When no space follows the number, end is npos and substr takes all that is left.
    const size_t end = rest.find(' ');
    const std::optional<int64_t> cell = ParseSigned(rest.substr(0, end));
    // An index is a 32-bit integer: anything else is not the machine's words.
    if (!cell || *cell < INT32_MIN || *cell > INT32_MAX) return std::nullopt;
    // With bias 1, scale 2 and index -5 the text shows -9. The 64-bit sum relies on bias and scale
    // being 32-bit values; Parse enforces that, so code that calls AddCheck directly has to keep
    // to it.
    return text.substr(0, hole) + std::to_string(bias + scale * *cell) + text.substr(hole + 2);
}

const CheckMeaning* SourceMap::FindCheck(int32_t slot) const {
    const auto it = checks_.find(slot);
    return it == checks_.end() ? nullptr : &it->second;
}

void SourceMap::AddRoutine(RoutineRange routine) {
    // Finds the place after the last routine whose first slot is not greater, so the vector stays
    // sorted and equal starts keep their order of insertion. Overlaps are not looked for here;
    // Parse does that before it calls.
    const auto at =
        std::upper_bound(routines_.begin(), routines_.end(), routine.first,
                         [](int32_t first, const RoutineRange& r) { return first < r.first; });
    routines_.insert(at, std::move(routine));
}

SourceMapText::SourceMapText(std::string& out, const std::optional<ProgramStamp>& program,
                             size_t slots, std::string_view file)
    : out_(out) {
    // Appends to whatever the string already holds. The writer keeps a reference to it, so the
    // string must outlive the writer.
    out_ += kFirstLine;
    out_ += '\n';
    if (program) {
        char line[64];
        snprintf(line, sizeof line, "program %" PRIu64 " %016" PRIx64 "\n", program->size,
                 program->checksum);
        out_ += line;
    }
    // The 16 bytes are an estimate for the numbers and separators of one line; a longer line only
    // makes the string grow.
    if (slots > 0) out_.reserve(out_.size() + slots * (QuoteText(file).size() + 16));
}

void SourceMapText::Number(int64_t v) {
    // The longest 64-bit number takes 20 characters with its sign, so to_chars always has room and
    // its error code needs no test.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out_.append(digits, end);
}

void SourceMapText::Slot(int32_t slot, std::string_view file, int line, int column) {
    // The file's quoted name made once for each run of slots of the same
    // file (in a compiled map, all of them), the numbers written in place.
    if (!quotedOnce_ || file != file_) {
        file_.assign(file.data(), file.size());
        quoted_ = QuoteText(file);
        quotedOnce_ = true;
    }
    Number(slot);
    out_ += ' ';
    out_ += quoted_;
    out_ += ':';
    Number(line);
    out_ += ':';
    Number(column);
    out_ += '\n';
}

void SourceMapText::Check(int32_t slot, const CheckMeaning& check) {
    // The text goes last because it may hold spaces: Parse cuts three fields at spaces and takes
    // the remainder whole.
    out_ += "check " + std::to_string(slot) + " " + std::to_string(check.bias) + " " +
            std::to_string(check.scale) + " " + QuoteText(check.text) + "\n";
}

void SourceMapText::Routine(const RoutineRange& r) {
    out_ += "routine " + std::to_string(r.first) + " " + std::to_string(r.last) + " " +
            QuoteText(r.name) + "\n";
}

std::string SourceMap::Serialize() const {
    std::string out;
    // The first slot's file name only sizes the reservation, so maps with several files are still
    // written correctly. An empty map has no first entry to look at.
    SourceMapText text(out, program_, slots_.size(),
                       slots_.empty() ? std::string_view() : slots_.begin()->second.file);
    for (const auto& [slot, loc] : slots_) text.Slot(slot, loc.file, loc.line, loc.column);
    for (const auto& [slot, check] : checks_) text.Check(slot, check);
    for (const RoutineRange& r : routines_) text.Routine(r);
    return out;
}

std::optional<SourceMap> SourceMap::Parse(std::string_view text, std::string* why) {
    SourceMap map;
    int lineNumber = 0;
    // Captures lineNumber by reference, so the message names the line being read at the time of
    // the call.
    auto bad = [&](const std::string& what) {
        Fail(why, "line " + std::to_string(lineNumber) + ": " + what);
        return std::nullopt;
    };
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline must consume just what is left, since npos + 1 would wrap
        // to 0 and the loop would never end.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lineNumber++;
        if (lineNumber == 1) {
            if (line == "lsbmap 1")
                return bad("an old map (lsbmap 1) that does not say which program it belongs to");
            if (line != kFirstLine) return bad("not a source map (no \"lsbmap 2\")");
            continue;
        }
        if (lineNumber == 2) {
            constexpr std::string_view kProgram = "program ";
            // The last space separates size from checksum. In "program 12" that space is at 7,
            // before the prefix's end at 8, so the line is refused before the length subtraction
            // could wrap.
            const size_t space = line.rfind(' ');
            const std::optional<uint64_t> size =
                line.substr(0, kProgram.size()) == kProgram && space >= kProgram.size()
                    ? ParseNumber(line.substr(kProgram.size(), space - kProgram.size()), UINT64_MAX)
                    : std::nullopt;
            const std::optional<uint64_t> checksum =
                size ? ParseChecksum(line.substr(space + 1)) : std::nullopt;
            // The checksum is parsed only once the size was, so this one test covers both and
            // makes *size valid below.
            if (!checksum) return bad("no \"program SIZE CHECKSUM\"");
            map.program_ = ProgramStamp{*size, *checksum};
            continue;
        }
        if (line.empty()) continue;
        constexpr std::string_view kCheck = "check ";
        if (line.substr(0, kCheck.size()) == kCheck) {
            // "check SLOT BIAS SCALE TEXT"
            std::string_view rest = line.substr(kCheck.size());
            std::string_view fields[3];
            bool ok = true;
            for (std::string_view& f : fields) {
                const size_t sp = rest.find(' ');
                if (sp == std::string_view::npos) {
                    ok = false;
                    break;
                }
                f = rest.substr(0, sp);
                rest.remove_prefix(sp + 1);
            }
            const std::optional<int> slot = ok ? ParseCount(fields[0]) : std::nullopt;
            const std::optional<int64_t> bias = ok ? ParseSigned(fields[1]) : std::nullopt;
            const std::optional<int64_t> scale = ok ? ParseSigned(fields[2]) : std::nullopt;
            if (!slot || !bias || !scale) return bad("not \"check SLOT BIAS SCALE TEXT\"");
            // Within the integers a memory index is, so BIAS + SCALE x index
            // (Say) stays far inside 64 bits for any index the machine names.
            for (const auto& [name, value] : {std::pair{"BIAS", *bias}, std::pair{"SCALE", *scale}})
                if (value < INT32_MIN || value > INT32_MAX)
                    return bad(std::string("the check's ") + name + " " + std::to_string(value) +
                               " is outside " + std::to_string(INT32_MIN) + ".." +
                               std::to_string(INT32_MAX));
            if (*slot < 1 || *slot > kMaxInstructions)
                return bad("slot " + std::to_string(*slot) + " is outside 1.." +
                           std::to_string(kMaxInstructions));
            // AddCheck would silently replace the earlier entry, so a repeated slot has to be
            // caught first.
            if (map.checks_.count(*slot))
                return bad("check of slot " + std::to_string(*slot) + " again");
            std::optional<std::string> said = Unquote(rest);
            if (!said) return bad("a badly quoted check");
            map.AddCheck(*slot, CheckMeaning{*bias, *scale, std::move(*said)});
            continue;
        }
        constexpr std::string_view kRoutine = "routine ";
        if (line.substr(0, kRoutine.size()) == kRoutine) {
            // "routine FIRST LAST NAME"
            std::string_view rest = line.substr(kRoutine.size());
            const size_t sp1 = rest.find(' ');
            const size_t sp2 = sp1 == std::string_view::npos ? sp1 : rest.find(' ', sp1 + 1);
            const std::optional<int> first =
                sp2 != std::string_view::npos ? ParseCount(rest.substr(0, sp1)) : std::nullopt;
            const std::optional<int> last =
                first ? ParseCount(rest.substr(sp1 + 1, sp2 - sp1 - 1)) : std::nullopt;
            // last is set only if both spaces were found and first was parsed, so this test also
            // vouches for *first and sp2 below.
            if (!last) return bad("not \"routine FIRST LAST NAME\"");
            for (const int slot : {*first, *last})
                if (slot < 1 || slot > kMaxInstructions)
                    return bad("slot " + std::to_string(slot) + " is outside 1.." +
                               std::to_string(kMaxInstructions));
            if (*last < *first) return bad("a routine that ends before it starts");
            for (const RoutineRange& r : map.routines_)
                if (*first <= r.last && r.first <= *last)
                    return bad("a routine over another's slots (" + QuoteText(r.name) + ")");
            std::optional<std::string> name = Unquote(rest.substr(sp2 + 1));
            if (!name || name->empty()) return bad("a badly quoted routine name");
            map.AddRoutine(RoutineRange{*first, *last, std::move(*name)});
            continue;
        }
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return bad("not \"SLOT FILE:LINE:COL\"");
        const std::optional<int> slot = ParseCount(line.substr(0, space));
        std::string_view rest = line.substr(space + 1);
        const size_t colon2 = rest.rfind(':');
        if (!slot || colon2 == std::string_view::npos || colon2 == 0)
            return bad("not \"SLOT FILE:LINE:COL\"");
        const size_t colon1 = rest.rfind(':', colon2 - 1);
        if (colon1 == std::string_view::npos || colon1 == 0)
            return bad("not \"SLOT FILE:LINE:COL\"");  // no file name
        const std::optional<int> lineNo = ParseCount(rest.substr(colon1 + 1, colon2 - colon1 - 1));
        const std::optional<int> column = ParseCount(rest.substr(colon2 + 1));
        if (!lineNo || !column) return bad("not \"SLOT FILE:LINE:COL\"");
        if (*slot < 1 || *slot > kMaxInstructions)
            return bad("slot " + std::to_string(*slot) + " is outside 1.." +
                       std::to_string(kMaxInstructions));
        if (map.slots_.count(*slot)) return bad("slot " + std::to_string(*slot) + " again");
        std::optional<std::string> file = Unquote(rest.substr(0, colon1));
        if (!file) return bad("a badly quoted file name");
        map.Add(*slot, SourceLocation{std::move(*file), *lineNo, *column});
    }
    if (lineNumber == 0) {
        Fail(why, "empty");
        return std::nullopt;
    }
    if (!map.program_) {
        lineNumber++;
        return bad("no \"program SIZE CHECKSUM\"");
    }
    return map;
}

std::optional<SourceMap> SourceMap::Load(const std::string& path,
                                         const std::vector<uint8_t>& program, std::string& why) {
    why.clear();
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(path.c_str(), bytes, why, kMaxFileBytes)) {
        // No map at all is no fault: a script assembled by hand has none.
        if (why == strerror(ENOENT)) why.clear();
        return std::nullopt;
    }
    std::optional<SourceMap> map =
        Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why);
    if (!map) return std::nullopt;
    const ProgramStamp stamp = ProgramStamp::Of(program);
    // Parse never returns a map without a stamp, so program_ can be dereferenced here.
    if (*map->program_ != stamp) {
        why = "it belongs to another program (" + StampText(*map->program_) +
              "; this one: " + StampText(stamp) + ")";
        return std::nullopt;
    }
    return map;
}

bool SourceMap::Save(const std::string& path, std::string& reason) const {
    // A map written without its program line would be refused by Parse, so nothing is written.
    if (!program_) {
        reason = "the map records no program";
        return false;
    }
    return WriteFileWhole(path, Serialize(), reason);
}
