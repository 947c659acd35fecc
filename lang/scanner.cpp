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

class Lexer {
public:
    Lexer(std::string_view source, std::vector<std::string>& errors, std::vector<Pos>& errorPos)
        : src_(source), errors_(errors), errorPos_(errorPos) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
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
                    Advance();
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
            Token t;
            t.pos = Here();
            t.lineStart = lineStart;
            lineStart = false;
            if (i_ >= src_.size()) {
                t.tok = Tok::End;
                out.push_back(t);
                return out;
            }
            Scan(t);
            out.push_back(std::move(t));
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
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i_ < src_.size() &&
                   (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_'))
                Advance();
            t.text = std::string(src_.substr(start, i_ - start));
            t.tok = Tok::Ident;
            for (const Keyword& k : kKeywords)
                if (t.text == k.text) t.tok = k.tok;
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
            ScanNumber(t);
            return;
        }
        struct Punct {
            const char* text;
            Tok tok;
        };
        static constexpr Punct kPuncts[] = {
            {"..", Tok::DotDot},     {"+=", Tok::PlusAssign},  {"-=", Tok::MinusAssign},
            {"*=", Tok::StarAssign}, {"/=", Tok::SlashAssign}, {"%=", Tok::PercentAssign},
            {"==", Tok::EqEq},       {"!=", Tok::NotEq},       {"<=", Tok::LessEq},
            {">=", Tok::GreaterEq},  {".", Tok::Dot},          {"(", Tok::LParen},
            {")", Tok::RParen},      {"{", Tok::LBrace},       {"}", Tok::RBrace},
            {"[", Tok::LBracket},    {"]", Tok::RBracket},     {",", Tok::Comma},
            {":", Tok::Colon},       {";", Tok::Semicolon},    {"+", Tok::Plus},
            {"-", Tok::Minus},       {"*", Tok::Star},         {"/", Tok::Slash},
            {"%", Tok::Percent},     {"=", Tok::Assign},       {"<", Tok::Less},
            {">", Tok::Greater},
        };
        for (const Punct& p : kPuncts) {
            const size_t n = strlen(p.text);
            if (src_.substr(i_, n) == p.text) {
                for (size_t k = 0; k < n; k++) Advance();
                t.tok = p.tok;
                t.text = p.text;
                return;
            }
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
        t.text = std::string(src_.substr(start, i_ - start));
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
        t.text = std::string(src_.substr(start, i_ - start));
        while (i_ < src_.size() &&
               (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_')) {
            Advance();
            t.text = std::string(src_.substr(start, i_ - start));
            Error(pos, "`" + t.text + "` is not a number");
            t.tok = Tok::Int;
            t.failed = true;
            while (i_ < src_.size() &&
                   (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_'))
                Advance();
            return;
        }
        if (real) {
            t.tok = Tok::Real;
            t.realValue = strtod(t.text.c_str(), nullptr);
            if (std::isinf(t.realValue)) {
                Error(pos, "the real `" + t.text + "` is too large");
                t.failed = true;
            }
            return;
        }
        t.tok = Tok::Int;
        errno = 0;
        const unsigned long long v = strtoull(t.text.c_str(), nullptr, 0);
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
            Error(pos, "the integer `" + t.text + "` does not fit in 32 bits (at most 2147483647)");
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
