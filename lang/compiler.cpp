// compiler.cpp: CompilePattern -- parse, then CompileProgram: analyse,
// generate, encode -- and
// the messages' text (see compiler.h).
#include "lang/compiler.h"

#include <algorithm>

#include "io/safe_output.h"
#include "lang/analyzer.h"
#include "lang/codegen.h"
#include "lang/emitter.h"
#include "lang/parser.h"
#include "script/host_functions.h"

namespace {

// A line longer than this is shown as a window of it around the caret.
constexpr size_t kLineShown = 160;
// A quoted name or number longer than this is cut.
constexpr size_t kQuotedShown = 64;
constexpr const char* kCut = "\u2026";  // an ellipsis

// `text` made fit for a message (QuoteText), with every `...` span longer
// than kQuotedShown cut to its start and an ellipsis: a megabyte name is
// named, not echoed.
std::string ShownText(std::string_view text) {
    std::string out;
    for (;;) {
        const size_t open = text.find('`');
        const size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
        if (close == std::string_view::npos) return out + QuoteText(text);
        out += QuoteText(text.substr(0, open + 1));
        const std::string_view quoted = text.substr(open + 1, close - open - 1);
        if (quoted.size() > kQuotedShown)
            out += QuoteText(quoted.substr(0, kQuotedShown - 8)) + kCut;
        else
            out += QuoteText(quoted);
        out += '`';
        text.remove_prefix(close + 1);
    }
}

}  // namespace

std::string FormatCompileMessage(const CompileMessage& m, std::string_view source) {
    // Hostile bytes (NUL, control characters) are shown escaped, so nothing
    // cuts the message short.
    std::string out = m.file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) +
                      ": " + (m.error ? "error: " : "warning: ") + ShownText(m.text) + "\n";
    // The source line and a caret under the column (tabs kept, so it lines up).
    std::string_view rest = source;
    for (int line = 1; line < m.line && !rest.empty(); line++) {
        const size_t eol = rest.find('\n');
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    }
    std::string_view text = rest.substr(0, rest.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (m.line >= 1) {
        // A long line (a generated file, a hostile one) is quoted only
        // around the caret, with an ellipsis where it is cut.
        const size_t at = m.column > 1 ? static_cast<size_t>(m.column - 1) : 0;
        size_t from = 0, to = text.size();
        if (text.size() > kLineShown) {
            from = at > kLineShown / 2 ? at - kLineShown / 2 : 0;
            from = std::min(from, text.size() - kLineShown);
            to = from + kLineShown;
        }
        std::string line, caret;
        if (from > 0) {
            line = kCut;
            caret = " ";
        }
        for (size_t c = from; c < to; c++) {
            const std::string shown = text[c] == '\t' ? "\t" : QuoteText(text.substr(c, 1));
            line += shown;
            if (c < at)
                caret += text[c] == '\t' ? std::string("\t") : std::string(shown.size(), ' ');
        }
        if (to < text.size()) line += kCut;
        out += line + "\n" + caret + "^\n";
    }
    if (!m.hint.empty()) out += "  hint: " + ShownText(m.hint) + "\n";
    return out;
}

CompileResult CompilePattern(std::string_view source, const std::string& fileName,
                             const CompileOptions& options) {
    lang::Program program;
    std::vector<CompileMessage> messages;
    lang::ParseProgram(source, fileName, program, messages);
    return CompileProgram(program, source, fileName, options, std::move(messages));
}

CompileResult CompileProgram(lang::Program& program, std::string_view source,
                             const std::string& fileName, const CompileOptions& options,
                             std::vector<CompileMessage> messages) {
    CompileResult result;
    lang::AnalyzeProgram(program, fileName, messages, options.rank);
    // The message counts the classic host functions of the machine's table.
    static_assert(kHostClassicCount == 5);
    if (options.portable)
        for (const lang::ExtensionUse& u : program.extensions)
            messages.push_back(lang::MakeMessage(
                fileName, u.pos, true,
                u.what + " is an extension of the machine; --portable allows only the five host "
                         "functions",
                "compile without --portable for a test bed with the extensions"));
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
