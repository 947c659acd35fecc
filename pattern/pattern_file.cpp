// pattern_file.cpp: opening a pattern file (see pattern_file.h).
#include "pattern/pattern_file.h"

#include "io/file_input.h"
#include "lang/compiler.h"
#include "script/interpreter.h"
#include "script/source_map.h"

bool IsPatternSource(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".pat") == 0;
}

namespace {

std::shared_ptr<const SourceMap> LoadMap(const std::string& path) {
    std::optional<SourceMap> map = SourceMap::Load(path);
    return map ? std::make_shared<const SourceMap>(std::move(*map)) : nullptr;
}

PatternFile CompileSource(const std::string& path) {
    PatternFile out;
    out.ok = false;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadInputFile(path.c_str(), bytes, why)) {
        out.messages.push_back(path + ": error: cannot read the pattern (" + why + ")");
        return out;
    }
    const std::string source(bytes.begin(), bytes.end());
    CompileResult result = CompilePattern(source, path);
    for (const CompileMessage& m : result.messages) {
        if (!m.error && result.ok) continue;
        std::string text = FormatCompileMessage(m, source);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        out.messages.push_back(std::move(text));
    }
    if (!result.ok) return out;
    out.ok = true;
    out.bytes = std::move(result.bytes);
    out.map = std::make_shared<const SourceMap>(std::move(result.map));
    return out;
}

}  // namespace

PatternFile LoadPatternFile(const std::string& path) {
    if (IsPatternSource(path)) return CompileSource(path);
    PatternFile out;
    out.bytes = ReadScriptFile(path.c_str());
    if (!out.bytes.empty()) out.map = LoadMap(path + ".map");
    return out;
}
