// pattern_file.cpp: opening a pattern file (see pattern_file.h).
#include "pattern/pattern_file.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "io/file_input.h"
#include "io/number_text.h"
#include "io/safe_output.h"
#include "lang/compiler.h"
#include "script/interpreter.h"
#include "script/source_map.h"

// Turns a path into a runnable script, choosing the route by file name. Pattern sources and
// BulletML files share CompileSource, which reports failure through ok and messages; other paths
// are read as compiled bytes, with a map looked up under the same name plus ".map".
// ParseBulletMLOption fills the options that LoadPatternFile hands on for BulletML alone, so it
// has to run before the load to have an effect.
bool IsPatternSource(const std::string& path) {
    // The length test comes first because the subtraction would point before the string for a name
    // under four characters.
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".pat") == 0;
}

namespace {

// A map that cannot be read, is malformed or belongs to another program is
// said once and not believed: the script runs, its faults name no source.
std::shared_ptr<const SourceMap> LoadMap(const std::string& path,
                                         const std::vector<uint8_t>& program,
                                         std::vector<std::string>& warnings) {
    std::string why;
    std::optional<SourceMap> map = SourceMap::Load(path, program, why);
    if (!map && !why.empty())
        warnings.push_back("script: ignoring the source map " + QuoteText(path) + ": " +
                           QuoteText(why));
    return map ? std::make_shared<const SourceMap>(std::move(*map)) : nullptr;
}

// A ".pat" or (bulletml) a ".xml"; either sees `rank` as options.rank.
PatternFile CompileSource(const std::string& path, const BulletMLOptions& options, bool bulletml) {
    PatternFile out;
    out.ok = false;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadInputFile(path.c_str(), bytes, why)) {
        out.readError = why;
        out.messages.push_back(path + ": error: cannot read the pattern (" + why + ")");
        return out;
    }
    const std::string source(bytes.begin(), bytes.end());
    CompileOptions compile;
    compile.rank = options.rank;
    compile.assembly = false;  // a host runs the bytes; no listing is shown
    CompileResult result =
        bulletml ? CompileBulletML(source, path, options) : CompilePattern(source, path, compile);
    // A pattern that runs keeps its warnings for the host to show; one that
    // does not has them among its messages, in source order.
    for (std::string& text : FormatCompileMessages(result.messages, source)) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        (result.ok ? out.warnings : out.messages).push_back(std::move(text));
    }
    if (!result.ok) return out;
    out.ok = true;
    out.bytes = std::move(result.bytes);
    out.map = std::make_shared<const SourceMap>(std::move(result.map));
    return out;
}

}  // namespace

bool ParseBulletMLOption(const std::string& name, const char* value, BulletMLOptions& options,
                         std::string& error) {
    if (name == "rank") {
        const std::optional<double> v = ParseFiniteReal(value);
        if (!v || *v < 0 || *v > 1) {
            error = std::string("--rank takes a number 0..1, not \"") + value + "\"";
            return false;
        }
        options.rank = *v;
        return true;
    }
    if (name == "fixed-rand") {
        const std::optional<double> v = ParseFiniteReal(value);
        if (!v) {
            error = std::string("--fixed-rand takes a number, not \"") + value + "\"";
            return false;
        }
        options.fixedRand = *v;
        return true;
    }
    if (name == "repeat-as-written") {
        options.repeatAsWritten = true;
        return true;
    }
    if (name == "emitter") {
        const std::optional<NumberPoint> xy = ParseNumberPoint(value);
        if (!xy) {
            error = std::string("--emitter takes X,Y, not \"") + value + "\"";
            return false;
        }
        options.emitterX = xy->x;
        options.emitterY = xy->y;
        return true;
    }
    error = "unknown BulletML option --" + name;
    return false;
}

PatternFile LoadPatternFile(const std::string& path, const BulletMLOptions& bulletml) {
    if (IsPatternSource(path)) return CompileSource(path, bulletml, false);
    if (IsBulletMLFile(path)) return CompileSource(path, bulletml, true);
    PatternFile out;
    // As ReadScriptFile has it: an unreadable script is an empty one.
    if (!ReadInputFile(path.c_str(), out.bytes, out.readError)) {
        out.bytes.clear();
        out.warnings.push_back("script: cannot open " + path + " (" + out.readError +
                               "); no script is loaded");
    }
    if (!out.bytes.empty()) out.map = LoadMap(path + ".map", out.bytes, out.warnings);
    return out;
}
