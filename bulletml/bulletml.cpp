// bulletml.cpp: the entry points of bulletml.h -- a BulletML document
// translated (translation.cpp, after checks.cpp) and the pattern made of it
// compiled, its source map and messages moved back onto the XML file.
//
// Depends on translator.h and lang/compiler.h. The compiler's warnings
// about the generated source are dropped; its errors keep the generated
// line in their text.
#include "bulletml/bulletml.h"

#include <cctype>

#include "bulletml/translator.h"

using bulletml::Translator;

bool IsBulletMLFile(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xml";
}

BulletMLTranslation TranslateBulletML(std::string_view xml, const std::string& fileName,
                                      const BulletMLOptions& options) {
    Translator t(fileName, options);
    return t.Run(xml);
}

CompileResult CompileBulletML(std::string_view xml, const std::string& fileName,
                              const BulletMLOptions& options, std::string* patternSource) {
    const BulletMLTranslation t = TranslateBulletML(xml, fileName, options);
    CompileResult result;
    if (!t.ok) {
        result.messages = t.messages;
        return result;
    }
    if (patternSource) *patternSource = t.source;
    const std::string generated = fileName + ".pat";
    CompileOptions compile;
    compile.rank = options.rank;  // $rank is RANK, which is `rank`
    CompileResult c = CompilePattern(t.source, generated, compile);
    auto origin = [&](int line) -> const SourceLocation* {
        if (line < 1 || line > static_cast<int>(t.origins.size())) return nullptr;
        return &t.origins[static_cast<size_t>(line - 1)];
    };
    // The map and the messages name the XML element each line came from.
    SourceMap map;
    for (const auto& [slot, loc] : c.map.entries()) {
        const SourceLocation* o = origin(loc.line);
        map.Add(slot, o ? *o : loc);
    }
    for (const auto& [slot, check] : c.map.checks()) map.AddCheck(slot, check);
    map.SetProgram(c.bytes);
    c.map = std::move(map);
    std::vector<CompileMessage> kept;
    for (CompileMessage& m : c.messages) {
        if (!m.error) continue;
        if (const SourceLocation* o = origin(m.line)) {
            m.text += " (in the pattern made of it, line " + std::to_string(m.line) + ")";
            m.file = o->file;
            m.line = o->line;
            m.column = o->column;
        }
        kept.push_back(std::move(m));
    }
    c.messages = std::move(kept);
    return c;
}
