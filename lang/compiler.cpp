// compiler.cpp: CompilePattern -- parse, analyse, generate, encode -- and
// the messages' text (see compiler.h).
#include "lang/compiler.h"

#include <algorithm>

#include "lang/analyzer.h"
#include "lang/codegen.h"
#include "lang/emitter.h"
#include "lang/parser.h"

std::string FormatCompileMessage(const CompileMessage& m, std::string_view source) {
    std::string out = m.file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " +
                      (m.error ? "error: " : "warning: ") + m.text + "\n";
    // The source line and a caret under the column (tabs kept, so it lines up).
    std::string_view rest = source;
    for (int line = 1; line < m.line && !rest.empty(); line++) {
        const size_t eol = rest.find('\n');
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    }
    std::string_view text = rest.substr(0, rest.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (m.line >= 1) {
        out += std::string(text) + "\n";
        std::string caret;
        for (int c = 1; c < m.column && c - 1 < static_cast<int>(text.size()); c++)
            caret += text[c - 1] == '\t' ? '\t' : ' ';
        out += caret + "^\n";
    }
    if (!m.hint.empty()) out += "  hint: " + m.hint + "\n";
    return out;
}

CompileResult CompilePattern(std::string_view source, const std::string& fileName) {
    CompileResult result;
    lang::Program program;
    std::vector<CompileMessage> messages;
    lang::ParseProgram(source, fileName, program, messages);
    lang::AnalyzeProgram(program, fileName, messages);
    auto hasError = [&] {
        return std::any_of(messages.begin(), messages.end(), [](const CompileMessage& m) { return m.error; });
    };
    if (!hasError()) {
        lang::Emitter emitter;
        lang::GenerateCode(program, fileName, emitter, messages);
        if (!hasError()) emitter.Encode(result.bytes, result.assembly, result.map, fileName, source);
    }
    std::stable_sort(messages.begin(), messages.end(), [](const CompileMessage& a, const CompileMessage& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    result.ok = !hasError();
    if (!result.ok) {
        result.bytes.clear();
        result.assembly.clear();
        result.map = SourceMap();
    }
    result.messages = std::move(messages);
    return result;
}
