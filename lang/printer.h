// printer.h: a syntax tree (ast.h) written back as the language's source --
// for a tree a front end built without text (a BulletML file), so that its
// program can be read, kept and compiled again: parsing the text gives the
// same tree but for the positions, and so the same bytes.
//
// Depends on ast.h only. Prints the tree as it is before the analyser runs
// (names, not the symbols they resolve to). Brackets only where the
// operators' precedence needs them; a note is a `//` comment, its control
// characters escaped, so no note becomes code.
#pragma once

#include <string>

#include "lang/ast.h"

namespace lang {

// The program: the globals in their order, then the routines in theirs
// (the parser keeps the two apart, so the order between them is free).
std::string PrintProgram(const Program& program);

// A real as the scanner reads it back to the same bits (%.17g, and ".0"
// when that has no point nor exponent).
std::string RealLiteral(double v);

// Text made fit for a `//` comment: a line break or another control
// character, and the backslash, written as an escape (\x0a, \\).
std::string CommentText(const std::string& text);

}  // namespace lang
