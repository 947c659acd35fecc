// pattern_file.cpp: opening a pattern file (see pattern_file.h).
#include "pattern/pattern_file.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "script/interpreter.h"

#include "lang/compiler.h"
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
    struct stat info;
    std::string why;
    std::ifstream in;
    if (stat(path.c_str(), &info) != 0) {
        why = strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        why = strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else {
        in.open(path, std::ios::binary);
        if (!in) why = strerror(errno);
    }
    if (!why.empty()) {
        out.messages.push_back(path + ": error: cannot read the pattern (" + why + ")");
        return out;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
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
