// profile_report.cpp: the --profile report (see profile_report.h).
#include "tools/lsb/profile_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <vector>

#include "script/interpreter.h"
#include "script/opcodes.h"
#include "tools/lsb/mnemonics.h"

namespace {

// Turns a run's per-slot counts into ranked tallies and writes them as text or JSON. ProfileReport
// walks the slots once, adding each count to a place (a source line, or the slot itself when none
// has a line) and to its opcode. With lines and known routines, library slots are held back from
// the places, and a second pass charges them to the calling lines. Sorting comes last, because
// places are found by their position until then. Both forms are written from the same sorted
// lists.
struct Entry {
    std::string what;
    uint64_t count = 0;
    std::vector<std::pair<std::string, uint64_t>> routines;  // of `count`, by routine
};

// Most first; equal counts in the order of `what`'s first appearance.
void SortByCount(std::vector<Entry>& entries) {
    // Stability settles ties: opcodes arrive in ascending number from a std::map, places in the
    // order they were first charged.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.count > b.count; });
}

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 32) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// `format` must take exactly one double; text beyond 39 characters is cut.
std::string Number(double v, const char* format) {
    char text[40];
    snprintf(text, sizeof text, format, v);
    return text;
}

// A percentage, not a fraction: 7 of 10 gives 70. An empty whole gives 0 instead of a division by
// zero.
double Share(uint64_t part, uint64_t whole) {
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

std::string SlotName(const ScriptMachine& machine, int32_t slot) {
    const int32_t opcode = machine.program.instructionTable[slot].opcode;
    const char* mnemonic = MnemonicOf(opcode);
    return "slot " + std::to_string(slot) + " (" +
           (mnemonic ? mnemonic : "op " + std::to_string(opcode)) + ")";
}

// " (of which sin 70.0%, cos 3.1%)": the line's share in each routine it
// called, or nothing.
std::string OfWhich(const Entry& place) {
    // The shares are of the line's own count, not of the run: a line with 30 instructions of its
    // own and 70 in sin reads "sin 70.0%", and the remaining 30 go unsaid.
    if (place.routines.empty()) return "";
    std::string text = " (of which ";
    for (size_t i = 0; i < place.routines.size(); i++)
        text += std::string(i ? ", " : "") + place.routines[i].first + " " +
                Number(Share(place.routines[i].second, place.count), "%.1f") + "%";
    return text + ")";
}

// ", "routines": {"sin": N, ...}" or nothing.
std::string RoutinesJson(const Entry& place) {
    if (place.routines.empty()) return "";
    std::string text = ", \"routines\": {";
    for (size_t i = 0; i < place.routines.size(); i++)
        text += std::string(i ? ", " : "") + Quoted(place.routines[i].first) + ": " +
                std::to_string(place.routines[i].second);
    return text + "}";
}

}  // namespace

std::string ProfileReport(const ScriptMachine& machine, const ScriptProfile& profile,
                          const ProfileRun& run, const SlotLine& lineOf, ProfileForm form) {
    uint64_t total = 0;
    bool mapped = false;
    std::vector<Entry> places;  // lines, or slots without a source map
    std::map<std::string, size_t> placeIndex;
    std::map<int32_t, uint64_t> byOpcode;
    std::vector<std::pair<int32_t, uint64_t>> slots;
    // One slot with a source line, executed or not, switches the whole report from slots to lines.
    // `lineOf` is tested first because calling an empty std::function throws.
    for (int32_t slot = 0; slot < kInstructionSlots; slot++) {
        if (lineOf && lineOf(slot)) mapped = true;
    }
    // Finds or adds the place named `where`. The map keeps positions, not pointers, since `places`
    // moves its entries as it grows; for the same reason the returned reference holds only until
    // the next charge.
    auto charge = [&](const std::string& where, uint64_t n) -> Entry& {
        auto [it, added] = placeIndex.emplace(where, places.size());
        if (added) places.push_back(Entry{where, 0, {}});
        places[it->second].count += n;
        return places[it->second];
    };
    // A library routine's slots are charged to the lines that called it.
    const bool byCaller = mapped && !profile.routines.empty();
    // What the slot pass counted inside each routine, kept to find the part that no caller
    // accounts for.
    std::vector<uint64_t> routineTotal(profile.routines.size(), 0);
    for (int32_t slot = 0; slot < kInstructionSlots; slot++) {
        const uint64_t n = profile.slotCounts[slot];
        if (!n) continue;
        // Counted before the routine test below, so library instructions stay in the total, the
        // slot list and the opcode tally; only their place is decided later.
        total += n;
        slots.emplace_back(slot, n);
        byOpcode[machine.program.instructionTable[slot].opcode] += n;
        // A negative routineOf marks a slot outside the library routines, which is charged to its
        // own line.
        if (byCaller && profile.routineOf[slot] >= 0) {
            routineTotal[profile.routineOf[slot]] += n;
            continue;
        }
        std::string where;
        if (mapped) {
            std::optional<std::string> line = lineOf(slot);
            where = line ? *line : "(no source line)";
        } else {
            where = SlotName(machine, slot);
        }
        charge(where, n);
    }
    for (size_t r = 0; byCaller && r < profile.routines.size(); r++) {
        const std::string& name = profile.routines[r].name;
        uint64_t charged = 0;
        for (int32_t back = 0; back < kInstructionSlots; back++) {
            // One row of kInstructionSlots cells per routine, indexed by return slot: routine 2
            // returning to slot 5 is cell 2 * kInstructionSlots + 5.
            const uint64_t n = profile.routineCounts[r * kInstructionSlots + back];
            if (!n) continue;
            charged += n;
            // The call is the jump just before the slot it returns to; the
            // return slot itself continues the same expression.
            std::optional<std::string> line = back > 0 ? lineOf(back - 1) : std::nullopt;
            // With return slot 41, slot 40 is asked first and 41 only if 40 has no line. Return
            // slot 0 has nothing before it and comes straight here.
            if (!line) line = lineOf(back);
            Entry& place = charge(line ? *line : "(no source line)", n);
            // A line that calls the same routine twice has two return slots; their counts are
            // merged under one name.
            auto it = std::find_if(place.routines.begin(), place.routines.end(),
                                   [&](const auto& p) { return p.first == name; });
            if (it == place.routines.end())
                place.routines.emplace_back(name, n);
            else
                it->second += n;
        }
        // Instructions run with a return register that named no slot.
        if (routineTotal[r] > charged)
            charge("(" + name + ", no caller)", routineTotal[r] - charged);
    }
    for (Entry& place : places)
        std::stable_sort(place.routines.begin(), place.routines.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
    // From here placeIndex no longer matches the positions in `places`, so nothing may be charged
    // after this.
    SortByCount(places);
    std::vector<Entry> opcodes;
    for (const auto& [opcode, n] : byOpcode) {
        const char* name = OpcodeName(opcode);
        opcodes.push_back(Entry{name ? name : "opcode " + std::to_string(opcode), n, {}});
    }
    SortByCount(opcodes);
    std::vector<Entry> hosts;
    // hostCalls is indexed one above the function number, which leaves a cell for kHostNone:
    // function 0 is at index 1. This list stays in function order, unsorted.
    for (int f = kHostNone; f < kHostFunctionCount; f++) {
        const uint64_t n = profile.hostCalls[f + 1];
        // The five are always listed; the rest (none, the extensions) when
        // called.
        if (n || (f >= 0 && f < kHostClassicCount))
            hosts.push_back(Entry{HostFunctionName(HostFunction(f)), n, {}});
    }
    const size_t hottest = std::min<size_t>(10, places.size());
    // The sum of the two measured parts, not the time of the whole loop, so the two percentages
    // add up to 100 apart from rounding.
    const double wall = run.scriptSeconds + run.updateBulletsSeconds;

    std::string out;
    if (form == ProfileForm::Text) {
        out += "frames: " + std::to_string(run.frames) + "\n";
        out += "instructions: " + std::to_string(total) + " (init included)\n";
        out += "wall time: script " + Number(run.scriptSeconds, "%.6f") + " s (" +
               Number(wall > 0 ? 100 * run.scriptSeconds / wall : 0, "%.1f") +
               "%), UpdateBullets " + Number(run.updateBulletsSeconds, "%.6f") + " s (" +
               Number(wall > 0 ? 100 * run.updateBulletsSeconds / wall : 0, "%.1f") + "%)\n";
        out += mapped ? "hottest lines:\n" : "hottest slots (no source map):\n";
        // Counts pass through double to get the column width, so they are exact up to 2^53; the
        // JSON form writes them as integers.
        for (size_t i = 0; i < hottest; i++)
            out += Number(static_cast<double>(places[i].count), "%12.0f") + " " +
                   Number(Share(places[i].count, total), "%5.1f") + "%  " + places[i].what +
                   OfWhich(places[i]) + "\n";
        out += "instructions per opcode:\n";
        for (const Entry& e : opcodes)
            out += Number(static_cast<double>(e.count), "%12.0f") + " " +
                   Number(Share(e.count, total), "%5.1f") + "%  " + e.what + "\n";
        out += "host calls:\n";
        for (const Entry& e : hosts)
            out += Number(static_cast<double>(e.count), "%12.0f") + "  " + e.what + "\n";
        return out;
    }
    // `count` lets the same code write the hottest few and the full list; it must not exceed the
    // number of entries. "share" is a percentage of the run's total: 25 of 200 gives 12.5000.
    auto list = [&](const std::vector<Entry>& entries, size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; i++)
            text += std::string(i ? ", " : "") + "{\"where\": " + Quoted(entries[i].what) +
                    ", \"count\": " + std::to_string(entries[i].count) +
                    ", \"share\": " + Number(Share(entries[i].count, total), "%.4f") +
                    RoutinesJson(entries[i]) + "}";
        return text + "]";
    };
    // Names become the keys, written in the order of `entries`, so the opcodes keep their ranking
    // in the text.
    auto object = [](const std::vector<Entry>& entries) {
        std::string text = "{";
        for (size_t i = 0; i < entries.size(); i++)
            text += std::string(i ? ", " : "") + Quoted(entries[i].what) + ": " +
                    std::to_string(entries[i].count);
        return text + "}";
    };
    out = "{\"frames\": " + std::to_string(run.frames) +
          ", \"instructions\": " + std::to_string(total) +
          ", \"wallSeconds\": {\"script\": " + Number(run.scriptSeconds, "%.9f") +
          ", \"updateBullets\": " + Number(run.updateBulletsSeconds, "%.9f") +
          "}, \"groupedBy\": " + (mapped ? "\"line\"" : "\"slot\"") +
          ", \"hottest\": " + list(places, hottest) +
          ", \"places\": " + list(places, places.size()) + ", \"slots\": [";
    // Pairs of slot and count in ascending slot order, not ranked. Library routines' slots appear
    // here under their own numbers, even when "places" charges them to callers.
    for (size_t i = 0; i < slots.size(); i++)
        out += std::string(i ? ", " : "") + "[" + std::to_string(slots[i].first) + ", " +
               std::to_string(slots[i].second) + "]";
    out += "], \"opcodes\": " + object(opcodes) + ", \"hostCalls\": " + object(hosts) + "}\n";
    return out;
}
