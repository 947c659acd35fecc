// bulletml.cpp: the entry points of bulletml.h -- a BulletML document
// translated into a syntax tree (translation.cpp, after checks.cpp) and the
// tree compiled; its nodes stand at the XML elements, so the source map and
// the messages name the XML file directly.
//
// Depends on translator.h, lang/compiler.h and lang/printer.h. The
// compiler's warnings about the tree are dropped.
#include "bulletml/bulletml.h"

#include <cctype>

#include "bulletml/translator.h"
#include "lang/printer.h"

using bulletml::Translation;
using bulletml::Translator;

bool IsBulletMLFile(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xml";
}

CompileResult CompileBulletML(std::string_view xml, const std::string& fileName,
                              const BulletMLOptions& options, std::string* patternSource) {
    Translator translator(fileName, options);
    Translation t = translator.Run(xml);
    CompileResult result;
    if (!t.ok) {
        result.messages = std::move(t.messages);
        return result;
    }
    // Printed before the compiler annotates the tree.
    if (patternSource) *patternSource = lang::PrintProgram(t.program);
    CompileOptions compile;
    compile.rank = options.rank;  // $rank is RANK, which is `rank`
    CompileResult c = CompileProgram(t.program, xml, fileName, compile);
    std::vector<CompileMessage> kept;
    for (CompileMessage& m : c.messages)
        if (m.error) kept.push_back(std::move(m));
    c.messages = std::move(kept);
    return c;
}
