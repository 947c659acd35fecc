// compiler.cpp: CompilePattern -- parse, analyse, generate, encode -- and
// the messages' text (see compiler.h).
#include "lang/compiler.h"

#include <algorithm>

#include "io/safe_output.h"
#include "lang/analyzer.h"
#include "lang/codegen.h"
#include "lang/emitter.h"
#include "lang/parser.h"

std::string FormatCompileMessage(const CompileMessage& m, std::string_view source) {
    // Hostile bytes (NUL, control characters) are shown escaped, so nothing
    // cuts the message short.
    std::string out = m.file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) +
                      ": " + (m.error ? "error: " : "warning: ") + QuoteText(m.text) + "\n";
    // The source line and a caret under the column (tabs kept, so it lines up).
    std::string_view rest = source;
    for (int line = 1; line < m.line && !rest.empty(); line++) {
        const size_t eol = rest.find('\n');
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    }
    std::string_view text = rest.substr(0, rest.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (m.line >= 1) {
        std::string line, caret;
        for (size_t c = 0; c < text.size(); c++) {
            const std::string shown = text[c] == '\t' ? "\t" : QuoteText(text.substr(c, 1));
            line += shown;
            if (static_cast<int>(c) + 1 < m.column)
                caret += text[c] == '\t' ? std::string("\t") : std::string(shown.size(), ' ');
        }
        out += line + "\n" + caret + "^\n";
    }
    if (!m.hint.empty()) out += "  hint: " + QuoteText(m.hint) + "\n";
    return out;
}

CompileResult CompilePattern(std::string_view source, const std::string& fileName) {
    CompileResult result;
    lang::Program program;
    std::vector<CompileMessage> messages;
    lang::ParseProgram(source, fileName, program, messages);
    lang::AnalyzeProgram(program, fileName, messages);
    auto hasError = [&] {
        return std::any_of(messages.begin(), messages.end(),
                           [](const CompileMessage& m) { return m.error; });
    };
    if (!hasError()) {
        lang::Emitter emitter;
        lang::GenerateCode(program, fileName, emitter, messages);
        if (!hasError()) {
            emitter.Encode(result.bytes, result.assembly, result.map, fileName, source);
            result.map.SetProgram(result.bytes);
        }
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const CompileMessage& a, const CompileMessage& b) {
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
