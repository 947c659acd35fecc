// scanner.cpp: the pattern language's scanner (see scanner.h and
// docs/language.md): names and keywords, integers and reals, punctuation,
// comments.
//
// Depends on scanner.h. Numbers are read here, so an integer that does not
// fit in 32 bits or a real too large is the scanner's error; 2147483648
// alone passes, for the parser to allow after a unary minus.
#include "lang/scanner.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lang {

const char* TokDescription(Tok t) {
    switch (t) {
    case Tok::End: return "the end of the file";
    case Tok::Ident: return "a name";
    case Tok::Int: return "an integer";
    case Tok::Real: return "a real";
    case Tok::LParen: return "`(`";
    case Tok::RParen: return "`)`";
    case Tok::LBrace: return "`{`";
    case Tok::RBrace: return "`}`";
    case Tok::LBracket: return "`[`";
    case Tok::RBracket: return "`]`";
    case Tok::Comma: return "`,`";
    case Tok::Colon: return "`:`";
    case Tok::DotDot: return "`..`";
    case Tok::Dot: return "`.`";
    case Tok::Assign: return "`=`";
    case Tok::In: return "`in`";
    default: return nullptr;
    }
}

namespace {

// A name's characters: ASCII letters, digits and `_` (as the C locale has
// them, without a call for each); a name starts with no digit.
constexpr bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

// The keyword `word` is, or Tok::Ident. Only the keywords of its length are
// compared (a name is most of the tokens, and most are no keyword).
Tok KeywordOf(std::string_view word) {
    using Words = std::vector<std::pair<std::string_view, Tok>>;
    static const std::vector<Words> bySize = [] {
        std::vector<Words> table;
        for (const Keyword& k : kKeywords) {
            const std::string_view text = k.text;
            if (table.size() <= text.size()) table.resize(text.size() + 1);
            table[text.size()].emplace_back(text, k.tok);
        }
        return table;
    }();
    if (word.size() >= bySize.size()) return Tok::Ident;
    for (const auto& [text, tok] : bySize[word.size()])
        if (text == word) return tok;
    return Tok::Ident;
}

// The punctuation at `c` (followed by `next`): its token and length, or
// length 0. The two-character ones first: `..` before `.`, `+=` before `+`.
struct Punct {
    Tok tok = Tok::Bad;
    int size = 0;
};
Punct PunctAt(char c, char next) {
    switch (c) {
    case '.': return next == '.' ? Punct{Tok::DotDot, 2} : Punct{Tok::Dot, 1};
    case '+': return next == '=' ? Punct{Tok::PlusAssign, 2} : Punct{Tok::Plus, 1};
    case '-': return next == '=' ? Punct{Tok::MinusAssign, 2} : Punct{Tok::Minus, 1};
    case '*': return next == '=' ? Punct{Tok::StarAssign, 2} : Punct{Tok::Star, 1};
    case '/': return next == '=' ? Punct{Tok::SlashAssign, 2} : Punct{Tok::Slash, 1};
    case '%': return next == '=' ? Punct{Tok::PercentAssign, 2} : Punct{Tok::Percent, 1};
    case '=': return next == '=' ? Punct{Tok::EqEq, 2} : Punct{Tok::Assign, 1};
    case '!': return next == '=' ? Punct{Tok::NotEq, 2} : Punct{};
    case '<': return next == '=' ? Punct{Tok::LessEq, 2} : Punct{Tok::Less, 1};
    case '>': return next == '=' ? Punct{Tok::GreaterEq, 2} : Punct{Tok::Greater, 1};
    case '(': return {Tok::LParen, 1};
    case ')': return {Tok::RParen, 1};
    case '{': return {Tok::LBrace, 1};
    case '}': return {Tok::RBrace, 1};
    case '[': return {Tok::LBracket, 1};
    case ']': return {Tok::RBracket, 1};
    case ',': return {Tok::Comma, 1};
    case ':': return {Tok::Colon, 1};
    case ';': return {Tok::Semicolon, 1};
    default: return {};
    }
}

class Lexer {
public:
    Lexer(std::string_view source, std::vector<std::string>& errors, std::vector<Pos>& errorPos)
        : src_(source), errors_(errors), errorPos_(errorPos) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        // A program has about a token for every three or four bytes: one
        // reservation instead of a dozen copies as the list grows.
        out.reserve(src_.size() / 3 + 16);
        bool lineStart = true;
        for (;;) {
            // Blanks and comments.
            for (;;) {
                if (i_ >= src_.size()) break;
                const char c = src_[i_];
                if (c == '\n') {
                    Advance();
                    lineStart = true;
                } else if (c == ' ' || c == '\t' || c == '\r') {
                    i_++;
                    column_++;
                } else if (c == '/' && Peek(1) == '/') {
                    while (i_ < src_.size() && src_[i_] != '\n') Advance();
                } else if (c == '/' && Peek(1) == '*') {
                    const Pos start = Here();
                    Advance();
                    Advance();
                    while (i_ < src_.size() && !(src_[i_] == '*' && Peek(1) == '/')) {
                        if (src_[i_] == '\n') lineStart = true;
                        Advance();
                    }
                    if (i_ >= src_.size()) {
                        Error(start, "a comment started here never ends (no `*/`)");
                    } else {
                        Advance();
                        Advance();
                    }
                } else {
                    break;
                }
            }
            // Made in place: a token is written once, not built and moved.
            Token& t = out.emplace_back();
            t.pos = Here();
            t.lineStart = lineStart;
            lineStart = false;
            if (i_ >= src_.size()) {
                t.tok = Tok::End;
                return out;
            }
            Scan(t);
        }
    }

private:
    char Peek(size_t k) const { return i_ + k < src_.size() ? src_[i_ + k] : '\0'; }
    Pos Here() const { return Pos{line_, column_}; }
    void Advance() {
        if (src_[i_] == '\n') {
            line_++;
            column_ = 1;
        } else {
            column_++;
        }
        i_++;
    }
    void Error(Pos p, std::string text) {
        errors_.push_back(std::move(text));
        errorPos_.push_back(p);
    }

    void Scan(Token& t) {
        const char c = src_[i_];
        const size_t start = i_;
        if (IsWordStart(c)) {
            // A name holds no line break: the column moves by its length.
            size_t end = i_ + 1;
            while (end < src_.size() && IsWordChar(src_[end])) end++;
            column_ += static_cast<int>(end - i_);
            i_ = end;
            t.text = src_.substr(start, i_ - start);
            t.tok = KeywordOf(t.text);
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
            ScanNumber(t);
            return;
        }
        if (const Punct p = PunctAt(c, Peek(1)); p.size > 0) {
            for (int k = 0; k < p.size; k++) Advance();
            t.tok = p.tok;
            t.text = src_.substr(start, static_cast<size_t>(p.size));
            return;
        }
        // Something we do not know: a whole run of such characters is one bad token.
        if ((c == '&' && Peek(1) == '&') || (c == '|' && Peek(1) == '|')) {
            Advance();
            Advance();
        } else {
            Advance();
            while (i_ < src_.size() && (src_[i_] & 0xC0) == 0x80)
                Advance();  // the rest of a UTF-8 character
        }
        t.tok = Tok::Bad;
        t.text = src_.substr(start, i_ - start);
    }

    void ScanNumber(Token& t) {
        const size_t start = i_;
        const Pos pos = Here();
        bool real = false;
        if (src_[i_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            Advance();
            Advance();
            while (i_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i_])))
                Advance();
        } else {
            while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_])))
                Advance();
            // "1..5" is a range, not the real "1." followed by ".5".
            if (i_ < src_.size() && src_[i_] == '.' && Peek(1) != '.') {
                real = true;
                Advance();
                while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_])))
                    Advance();
            }
            if (i_ < src_.size() && (src_[i_] == 'e' || src_[i_] == 'E')) {
                const char n1 = Peek(1), n2 = Peek(2);
                if (std::isdigit(static_cast<unsigned char>(n1)) ||
                    ((n1 == '+' || n1 == '-') && std::isdigit(static_cast<unsigned char>(n2)))) {
                    real = true;
                    Advance();
                    if (src_[i_] == '+' || src_[i_] == '-') Advance();
                    while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_])))
                        Advance();
                }
            }
        }
        t.text = src_.substr(start, i_ - start);
        while (i_ < src_.size() &&
               (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_')) {
            Advance();
            t.text = src_.substr(start, i_ - start);
            Error(pos, "`" + std::string(t.text) + "` is not a number");
            t.tok = Tok::Int;
            t.failed = true;
            while (i_ < src_.size() &&
                   (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_'))
                Advance();
            return;
        }
        // strtod and strtoull read up to a NUL, which the view has not.
        const std::string digits(t.text);
        if (real) {
            t.tok = Tok::Real;
            t.realValue = strtod(digits.c_str(), nullptr);
            if (std::isinf(t.realValue)) {
                Error(pos, "the real `" + digits + "` is too large");
                t.failed = true;
            }
            return;
        }
        t.tok = Tok::Int;
        errno = 0;
        const unsigned long long v = strtoull(digits.c_str(), nullptr, 0);
        // A hexadecimal integer is 32 bits as written, so a colour's
        // 0xFF00FF00 is the integer with those bits (a negative one).
        const bool hex = t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X');
        if (hex && !errno && v <= 0xFFFFFFFFull) {
            t.intValue = static_cast<int32_t>(static_cast<uint32_t>(v));
            return;
        }
        if (errno || v > 2147483647ull) {
            // 2147483648 is allowed as the operand of a unary minus; the parser checks.
            if (!errno && v == 2147483648ull) {
                t.intValue = 2147483648ll;
                return;
            }
            Error(pos, "the integer `" + digits + "` does not fit in 32 bits (at most 2147483647)");
            t.failed = true;
        }
        t.intValue = static_cast<int64_t>(v);
    }

    std::string_view src_;
    size_t i_ = 0;
    int line_ = 1, column_ = 1;
    std::vector<std::string>& errors_;
    std::vector<Pos>& errorPos_;
};

}  // namespace

std::vector<Token> ScanTokens(std::string_view source, std::vector<std::string>& errors,
                              std::vector<Pos>& errorPos) {
    Lexer lexer(source, errors, errorPos);
    return lexer.Run();
}

}  // namespace lang
