// parser.h: the pattern language's parser: source text -> the syntax tree
// of ast.h, with every syntax error it can find.
//
// Depends on ast.h, compiler.h (CompileMessage) and scanner.h (the tokens).
// Resolves no names and infers no types (analyzer.h does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/ast.h"
#include "lang/compiler.h"
#include "lang/scanner.h"

namespace lang {

// How deep a program nests: blocks, brackets, calls, prefix operators and
// the operators of a chain (`a + b + c` is two levels) each count one. The
// parser stops deeper input with a located error, so no pass of the
// compiler, all of which recurse over the tree, goes deeper than this.
constexpr int kNestingLimit = 500;

// Parses `source`; errors go to `messages` (file `fileName`). After an error
// the parser skips to the next line that can start a statement and goes on,
// so one run reports every syntax error it can tell apart.
void ParseProgram(std::string_view source, const std::string& fileName, Program& program,
                  std::vector<CompileMessage>& messages);
// The same after the scanner (ScanTokens), for a caller that times the two:
// the tokens, and the scanner's errors with their places.
void ParseTokens(std::vector<Token> tokens, const std::vector<std::string>& lexErrors,
                 const std::vector<Pos>& lexPos, const std::string& fileName, Program& program,
                 std::vector<CompileMessage>& messages);

// A message at `p` of `file` (every part of the compiler reports through it).
CompileMessage MakeMessage(const std::string& file, Pos p, bool error, std::string text,
                           std::string hint);

// The closest of `candidates` to `name` (by edit distance, at most a third
// of the name's length), or "" when none is close.
std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace lang
