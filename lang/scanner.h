// scanner.h: the pattern language's scanner (its lexer): source text ->
// tokens, each with where it stands and whether it starts a line, and the
// errors of the tokens that are malformed.
//
// Depends on ast.h (Pos). Used by the parser (parser.cpp), which reports
// the scanner's errors before its own.
//
// Invariants: the tokens end with exactly one Tok::End, at the end of the
// source; blanks and comments give no token; a malformed number is still a
// token (Int, `failed` set), so the parser goes on past it; a run of
// characters the language does not know is one Tok::Bad.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/ast.h"

namespace lang {

enum class Tok : uint8_t {
    End,
    Ident,
    Int,
    Real,
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Comma,
    Colon,
    Semicolon,
    DotDot,
    Dot,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Assign,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    PercentAssign,
    EqEq,
    NotEq,
    Less,
    LessEq,
    Greater,
    GreaterEq,
    // keywords
    Let,
    Const,
    Fn,
    Task,
    Init,
    Update,
    If,
    Else,
    While,
    For,
    In,
    Step,
    Repeat,
    Break,
    Continue,
    Return,
    Wait,
    Yield,
    Spawn,
    Await,
    And,
    Or,
    Not,
    True,
    False,
    Bad,
};

struct Keyword {
    const char* text;
    Tok tok;
};
inline constexpr Keyword kKeywords[] = {
    {"let", Tok::Let},       {"const", Tok::Const}, {"fn", Tok::Fn},
    {"task", Tok::Task},     {"init", Tok::Init},   {"update", Tok::Update},
    {"if", Tok::If},         {"else", Tok::Else},   {"while", Tok::While},
    {"for", Tok::For},       {"in", Tok::In},       {"step", Tok::Step},
    {"repeat", Tok::Repeat}, {"break", Tok::Break}, {"continue", Tok::Continue},
    {"return", Tok::Return}, {"wait", Tok::Wait},   {"yield", Tok::Yield},
    {"spawn", Tok::Spawn},   {"and", Tok::And},     {"or", Tok::Or},
    {"not", Tok::Not},       {"true", Tok::True},   {"false", Tok::False},
    {"await", Tok::Await},
};

// A program has a token for every three or four of its bytes, all of them
// held until the parse ends: a token is 40 bytes, its text a view of the
// source (which outlives the tokens) and its value one of two.
struct Token {
    Tok tok = Tok::End;
    bool lineStart = false;  // first token on its line
    bool failed = false;     // a number the lexer reported as wrong
    Pos pos;
    std::string_view text;  // as written, in the source scanned
    union {
        int64_t intValue = 0;  // Tok::Int
        double realValue;      // Tok::Real
    };
};

// How a token of kind `t` is named in messages ("a name", "`(`"), or null
// for the kinds the parser names otherwise.
const char* TokDescription(Tok t);

// The tokens of `source`, which they view (it must outlive them); each
// malformed token's error text goes to `errors` and its position to
// `errorPos`.
std::vector<Token> ScanTokens(std::string_view source, std::vector<std::string>& errors,
                              std::vector<Pos>& errorPos);

}  // namespace lang
