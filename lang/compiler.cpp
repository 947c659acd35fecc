// compiler.cpp: CompilePattern -- scan, parse, then the tree's phases:
// analyse, generate, encode, map, each timed -- CompileProgram for a tree
// built elsewhere, and the messages' text (see compiler.h).
#include "lang/compiler.h"

#include <algorithm>
#include <chrono>

#include "io/safe_output.h"
#include "lang/analyzer.h"
#include "lang/codegen.h"
#include "lang/emitter.h"
#include "lang/parser.h"
#include "lang/scanner.h"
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

// Seconds since the last lap (or the start).
class PhaseClock {
public:
    double Lap() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Where each line of a source starts, found in one pass up to the last
// line asked for: a message quotes its line without a walk from the top,
// so that the messages of a long file (a warning per line of it) cost
// what the file does, not its square.
class SourceLines {
public:
    SourceLines(std::string_view source, int upTo) : source_(source) {
        starts_.push_back(0);
        size_t at = 0;
        while (static_cast<int>(starts_.size()) < upTo) {
            const size_t eol = source.find('\n', at);
            if (eol == std::string_view::npos) break;
            at = eol + 1;
            starts_.push_back(at);
        }
    }
    // Line `line` (from 1) without its line break; empty past the end.
    std::string_view Line(int line) const {
        if (line < 1 || static_cast<size_t>(line) > starts_.size()) return {};
        const std::string_view rest = source_.substr(starts_[static_cast<size_t>(line) - 1]);
        return rest.substr(0, rest.find('\n'));
    }

private:
    std::string_view source_;
    std::vector<size_t> starts_;  // starts_[k]: the first byte of line k + 1
};

// A message with the text of its line (SourceLines::Line).
std::string FormatWithLines(const CompileMessage& m, const SourceLines& lines) {
    // Hostile bytes (NUL, control characters) are shown escaped, so nothing
    // cuts the message short.
    std::string out = m.file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) +
                      ": " + (m.error ? "error: " : "warning: ") + ShownText(m.text) + "\n";
    // The source line and a caret under the column (tabs kept, so it lines up).
    std::string_view text = lines.Line(m.line);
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

}  // namespace

std::string FormatCompileMessage(const CompileMessage& m, std::string_view source) {
    return FormatWithLines(m, SourceLines(source, m.line));
}

std::vector<std::string> FormatCompileMessages(const std::vector<CompileMessage>& messages,
                                               std::string_view source) {
    int last = 0;
    for (const CompileMessage& m : messages) last = std::max(last, m.line);
    const SourceLines lines(source, last);
    std::vector<std::string> out;
    out.reserve(messages.size());
    for (const CompileMessage& m : messages) out.push_back(FormatWithLines(m, lines));
    return out;
}

namespace {

// Analyses, generates and encodes a parsed tree into `result`, each phase
// timed on `clock`, the code into `emitter` (both started by the caller).
// `ownTree`: the tree is the compiler's own, freed once lowered so that the
// map is made in its memory; a caller's tree is left as analysed.
void CompileTree(lang::Program& program, std::string_view source, const std::string& fileName,
                 const CompileOptions& options, std::vector<CompileMessage>& messages,
                 lang::Emitter& emitter, PhaseClock& clock, bool ownTree, CompileResult& result) {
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
    result.times.analyse = clock.Lap();
    auto hasError = [&] {
        return std::any_of(messages.begin(), messages.end(),
                           [](const CompileMessage& m) { return m.error; });
    };
    if (!hasError()) {
        lang::GenerateCode(program, fileName, emitter, messages);
        if (ownTree) program = lang::Program();
        result.times.lower = clock.Lap();
        if (!hasError()) {
            emitter.EncodeBytes(result.bytes);
            if (options.assembly) emitter.EncodeAssembly(result.assembly, fileName, source);
            result.times.emit = clock.Lap();
            if (options.mapAsText) {
                emitter.EncodeMapText(result.mapText, fileName, ProgramStamp::Of(result.bytes));
            } else {
                emitter.EncodeMap(result.map, fileName);
                result.map.SetProgram(result.bytes);
            }
            result.times.map = clock.Lap();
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
        result.mapText.clear();
    }
    result.messages = std::move(messages);
}

}  // namespace

CompileResult CompilePattern(std::string_view source, const std::string& fileName,
                             const CompileOptions& options) {
    CompileResult result;
    PhaseClock clock;
    lang::Program program;
    std::vector<CompileMessage> messages;
    std::vector<std::string> lexErrors;
    std::vector<lang::Pos> lexPos;
    std::vector<lang::Token> tokens = lang::ScanTokens(source, lexErrors, lexPos);
    result.times.scan = clock.Lap();
    // A program compiles to about an instruction for every two tokens,
    // and the mathematics and the scheduler to a few hundred more.
    const size_t instructions = tokens.size() / 2 + 256;
    lang::ParseTokens(std::move(tokens), lexErrors, lexPos, fileName, program, messages);
    // The instruction list's room taken now, in the memory the tokens have
    // just given back: after the analyser's many small blocks have split it,
    // it would no longer hold the list, which would then take fresh pages.
    lang::Emitter emitter;
    emitter.Reserve(instructions);
    result.times.parse = clock.Lap();
    CompileTree(program, source, fileName, options, messages, emitter, clock, true, result);
    return result;
}

CompileResult CompileProgram(lang::Program& program, std::string_view source,
                             const std::string& fileName, const CompileOptions& options,
                             std::vector<CompileMessage> messages) {
    CompileResult result;
    PhaseClock clock;
    lang::Emitter emitter;
    CompileTree(program, source, fileName, options, messages, emitter, clock, false, result);
    return result;
}
