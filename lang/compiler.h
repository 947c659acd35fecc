// compiler.h: the pattern language's compiler as a library -- a pattern's
// source in, the compiled script bytes, their assembly and their source map
// out, with every error and warning found.
//
// Depends on script/opcodes.h and script/loader.h (the format and the table
// sizes) and script/source_map.h. Writes no file (lsbc does). The language
// is described in docs/language.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/source_map.h"

struct CompileMessage {
    std::string file;
    int line = 0, column = 0;
    bool error = true;  // false: a warning
    std::string text;
    std::string hint;  // empty, or a suggestion ("did you mean `spawn`?")
};

// "file:line:col: error: message" (or "warning: "), then the source line and
// a caret under the column, then "  hint: ..." when there is a hint.
std::string FormatCompileMessage(const CompileMessage& m, std::string_view source);
// Each of `messages` as FormatCompileMessage gives it, in order. The lines
// of `source` are found once for all of them: a file with a message on
// each of its lines costs no more than a few passes over it.
std::vector<std::string> FormatCompileMessages(const std::vector<CompileMessage>& messages,
                                               std::string_view source);

// How long each phase of a compile took, in seconds: the scanner, the
// parser, the analyser, the code generator (lowering and layout, and the
// tree freed after it), the encoding (bytes and, when asked for, assembly)
// and the source map. A phase that did not run (after an error) stays 0.
struct CompileTimes {
    double scan = 0, parse = 0, analyse = 0, lower = 0, emit = 0, map = 0;
    double Total() const { return scan + parse + analyse + lower + emit + map; }
};

struct CompileResult {
    bool ok = false;             // no errors
    std::vector<uint8_t> bytes;  // the compiled script (empty on error)
    std::string assembly;  // lsbasm turns it into the same bytes; a source line per instruction in
                           // a comment
    SourceMap map;         // slot -> file:line:col, stamped with `bytes`
    // With CompileOptions::mapAsText, the map as its file's text instead
    // (SourceMap::Serialize's), `map` left empty.
    std::string mapText;
    std::vector<CompileMessage> messages;  // errors and warnings, in source order
    CompileTimes times;
};

struct CompileOptions {
    // Only what runs on any test bed that reads the format: a use of the
    // machine's extensions (player_x, b.speed, spawn ... on, ...) is an error.
    bool portable = false;
    // The value of the constant `rank`, 0..1: how hard the pattern is to
    // play (the hosts' --rank; a BulletML file's $rank is the same value).
    double rank = 0.5;
    // Whether CompileResult::assembly is made (a caller that writes no
    // listing saves its cost); the bytes and the map are the same either way.
    bool assembly = true;
    // Whether the map is made as the text of its file (CompileResult::mapText)
    // rather than as a SourceMap: the same text, for a caller that only
    // writes it (lsbc), without a map's node and file name for each slot.
    bool mapAsText = false;
};

CompileResult CompilePattern(std::string_view source, const std::string& fileName,
                             const CompileOptions& options = {});

namespace lang {
struct Program;
}
// The same for a program already in the syntax tree (lang/ast.h), built by
// a front end of its own (a BulletML file, say) rather than parsed: every
// node's position is a line and column of `source`, which the assembly
// quotes; `messages` are the front end's so far. The tree is analysed (and
// annotated) in place.
CompileResult CompileProgram(lang::Program& program, std::string_view source,
                             const std::string& fileName, const CompileOptions& options = {},
                             std::vector<CompileMessage> messages = {});
