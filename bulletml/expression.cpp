// expression.cpp: BulletML's expressions (numbers, $rand, $rank, $1 $2
// ..., + - * / %, unary minus, brackets) parsed and written as the pattern
// language's expressions.
//
// Depends on translator.h. A parameter is replaced by the language's name
// of its value; $rand is the machine's generator or the fixed constant
// RAND, $rank the constant RANK; % becomes a call of bml_mod, which the
// translation then defines. A bad expression is an error at the column
// where it goes wrong, within the element's text.
#include <cctype>
#include <cstdlib>

#include "bulletml/translator.h"

namespace bulletml {

namespace {

// The expression language: numbers, $rand, $rank, $1 $2 ..., + - * / %,
// unary minus, brackets.
class ExprParser {
public:
    ExprParser(const std::string& s, const std::vector<std::string>& params, bool& mod, bool& rnd,
               const BulletMLOptions& o)
        : s_(s), params_(params), mod_(mod), rnd_(rnd), opt_(o) {}
    bool Parse(std::string& out, size_t& errAt, std::string& why) {
        Skip();
        if (i_ >= s_.size()) return Fail("an empty expression", errAt, why);
        if (!Sum(out)) {
            errAt = at_;
            why = why_;
            return false;
        }
        Skip();
        if (i_ < s_.size()) return Fail("unexpected " + Q(std::string(1, s_[i_])), errAt, why);
        return true;
    }

private:
    bool Fail(std::string w, size_t& errAt, std::string& why) {
        errAt = i_;
        why = std::move(w);
        return false;
    }
    bool Bad(std::string w) {
        at_ = i_;
        why_ = std::move(w);
        return false;
    }
    void Skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) i_++;
    }
    bool Sum(std::string& out) {
        if (!Product(out)) return false;
        for (;;) {
            Skip();
            if (i_ >= s_.size() || (s_[i_] != '+' && s_[i_] != '-')) return true;
            const char op = s_[i_++];
            std::string rhs;
            if (!Product(rhs)) return false;
            out += std::string(" ") + op + " " + rhs;
        }
    }
    bool Product(std::string& out) {
        if (!Unary(out)) return false;
        for (;;) {
            Skip();
            if (i_ >= s_.size() || (s_[i_] != '*' && s_[i_] != '/' && s_[i_] != '%')) return true;
            const char op = s_[i_++];
            std::string rhs;
            if (!Unary(rhs)) return false;
            if (op == '%') {
                mod_ = true;
                out = "bml_mod(" + out + ", " + rhs + ")";
            } else {
                out += std::string(" ") + op + " " + rhs;
            }
        }
    }
    bool Unary(std::string& out) {
        Skip();
        if (i_ < s_.size() && s_[i_] == '-') {
            i_++;
            std::string v;
            if (!Unary(v)) return false;
            out = "-" + v;
            return true;
        }
        if (i_ < s_.size() && s_[i_] == '+') {
            i_++;
            return Unary(out);
        }
        return Primary(out);
    }
    bool Primary(std::string& out) {
        Skip();
        if (i_ >= s_.size()) return Bad("the expression ends where a value should be");
        const char c = s_[i_];
        if (c == '(') {
            i_++;
            std::string v;
            if (!Sum(v)) return false;
            Skip();
            if (i_ >= s_.size() || s_[i_] != ')') return Bad("a `(` is not closed");
            i_++;
            out = "(" + v + ")";
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            const size_t from = i_;
            while (i_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.'))
                i_++;
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                size_t j = i_ + 1;
                if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) j++;
                if (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
                    i_ = j;
                    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
                }
            }
            const std::string num = s_.substr(from, i_ - from);
            char* end = nullptr;
            const double v = std::strtod(num.c_str(), &end);
            if (num == "." || end != num.c_str() + num.size()) {
                i_ = from;
                return Bad("a malformed number " + Q(num));
            }
            out = RealText(v);
            return true;
        }
        if (c == '$') {
            const size_t from = i_++;
            while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_]))) i_++;
            const std::string var = s_.substr(from + 1, i_ - from - 1);
            if (var == "rand") {
                rnd_ = true;
                out = opt_.fixedRand ? "RAND" : "rand(0.0, 1.0)";
                return true;
            }
            if (var == "rank") {
                out = "RANK";
                return true;
            }
            bool digits = !var.empty() && var.size() < 6;
            for (char d : var) digits = digits && std::isdigit(static_cast<unsigned char>(d));
            const int k = digits ? std::stoi(var) : 0;
            if (k < 1) {
                i_ = from;
                return Bad("unknown variable " + Q("$" + var) +
                           " (there are $rand, $rank, $1, $2 ...)");
            }
            // A parameter the reference did not pass is 1, as the
            // reference runner has it.
            out = k <= static_cast<int>(params_.size()) ? params_[k - 1] : "1.0";
            return true;
        }
        return Bad("unexpected " + Q(std::string(1, c)));
    }

    const std::string& s_;
    const std::vector<std::string>& params_;
    bool& mod_;
    bool& rnd_;
    const BulletMLOptions& opt_;
    size_t i_ = 0, at_ = 0;
    std::string why_;
};

}  // namespace

bool Translator::Expr(const Node* n, const std::vector<std::string>& params, std::string& out) {
    ExprParser p(n->text, params, usesMod_, usesRand_, opt_);
    size_t at = 0;
    std::string why;
    if (p.Parse(out, at, why)) return true;
    // The column of `at` within the text, from where its first non-blank
    // character stands.
    int line = n->textLine ? n->textLine : n->line, col = n->textLine ? n->textCol : n->col;
    size_t first = n->text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) first = n->text.size();
    for (size_t i = first; i < at && i < n->text.size(); i++) {
        if (n->text[i] == '\n') {
            line++;
            col = 1;
        } else {
            col++;
        }
    }
    Error(line, col, "bad expression in " + Q(n->name) + ": " + why);
    return false;
}

}  // namespace bulletml
