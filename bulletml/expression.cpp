// expression.cpp: BulletML's expressions (numbers, $rand, $rank, $1 $2
// ..., + - * / %, unary minus, brackets) parsed into the pattern language's
// expression trees.
//
// Depends on translator.h. A parameter is replaced by the language's name
// of its value; $rand is the machine's generator or the fixed constant
// RAND, $rank the constant RANK; % becomes a call of bml_mod, which the
// translation then defines. A bad expression is an error at the column
// where it goes wrong, within the element's text. The parser recurses
// only into brackets, at most kExpressionBrackets deep.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "bulletml/translator.h"

namespace bulletml {

namespace {

// The expression language: numbers, $rand, $rank, $1 $2 ..., + - * / %,
// unary minus, brackets. Each value is the language's tree and its height
// as the language's parser counts nesting (an operator of a chain, a
// bracket, a call: one each), for the text the tree prints as. When a value
// would grow taller than kSpillHeight, the part that is too tall is
// spilled: `spill` stores it in a local of the task (a statement before the
// one that uses it) and the value goes on from that local -- so a flat sum
// of thousands of terms stays well inside the language's nesting limit,
// and the order of evaluation is the written one for a left-leaning chain.
class ExprParser {
public:
    using ExprPtr = lang::ExprPtr;
    using Spill = std::function<ExprPtr(ExprPtr)>;
    // `make` gives the nodes (at the element's place).
    struct Make {
        std::function<ExprPtr(double)> real;
        std::function<ExprPtr(const std::string&)> name;
        std::function<ExprPtr(lang::Op, ExprPtr, ExprPtr)> binary;
        std::function<ExprPtr(ExprPtr)> negate;
        std::function<ExprPtr(const std::string&, std::vector<ExprPtr>)> call;
    };
    ExprParser(const std::string& s, const std::vector<std::string>& params, bool& mod, bool& rnd,
               const BulletMLOptions& o, const Spill& spill, const Make& make)
        : s_(s), params_(params), mod_(mod), rnd_(rnd), opt_(o), spill_(spill), make_(make) {}
    bool Parse(ExprPtr& out, size_t& errAt, std::string& why) {
        Skip();
        if (i_ >= s_.size()) return Fail("an empty expression", errAt, why);
        Val v;
        if (!Sum(v)) {
            errAt = at_;
            why = why_;
            return false;
        }
        Skip();
        if (i_ < s_.size()) return Fail("unexpected " + Q(std::string(1, s_[i_])), errAt, why);
        out = std::move(v.e);
        return true;
    }

private:
    struct Val {
        ExprPtr e;
        int height = 1;
    };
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
    // A value made short again: stored in a local, when there is somewhere
    // to store it (the checks only parse).
    void Shorten(Val& v) {
        if (v.height < kSpillHeight || !spill_) return;
        v.e = spill_(std::move(v.e));
        v.height = 1;
    }
    // `a op b`, the operands spilled first when the result would be too tall.
    void Combine(Val& a, char op, Val& b) {
        Shorten(a);
        Shorten(b);
        if (op == '%') {
            mod_ = true;
            std::vector<ExprPtr> args;
            args.push_back(std::move(a.e));
            args.push_back(std::move(b.e));
            a.e = make_.call("bml_mod", std::move(args));
        } else {
            const lang::Op o = op == '+'   ? lang::Op::Add
                               : op == '-' ? lang::Op::Sub
                               : op == '*' ? lang::Op::Mul
                                           : lang::Op::Div;
            a.e = make_.binary(o, std::move(a.e), std::move(b.e));
        }
        // A right operand of its own precedence prints in brackets: one more.
        a.height = std::max(a.height, b.height + 1) + 1;
    }
    bool Sum(Val& out) {
        if (!Product(out)) return false;
        for (;;) {
            Skip();
            if (i_ >= s_.size() || (s_[i_] != '+' && s_[i_] != '-')) return true;
            const char op = s_[i_++];
            Val rhs;
            if (!Product(rhs)) return false;
            Combine(out, op, rhs);
        }
    }
    bool Product(Val& out) {
        if (!Unary(out)) return false;
        for (;;) {
            Skip();
            if (i_ >= s_.size() || (s_[i_] != '*' && s_[i_] != '/' && s_[i_] != '%')) return true;
            const char op = s_[i_++];
            Val rhs;
            if (!Unary(rhs)) return false;
            Combine(out, op, rhs);
        }
    }
    // Signs before a value, read in a loop (a text of a million `-` is no
    // deeper than one): a negation is exact, so only their parity counts.
    bool Unary(Val& out) {
        bool negate = false;
        for (;;) {
            Skip();
            if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) {
                negate = negate != (s_[i_] == '-');
                i_++;
                continue;
            }
            break;
        }
        if (!Primary(out)) return false;
        if (negate) {
            Shorten(out);
            out.e = make_.negate(std::move(out.e));
            out.height += 2;  // the sign, and the brackets it may need
        }
        return true;
    }
    bool Primary(Val& out) {
        Skip();
        if (i_ >= s_.size()) return Bad("the expression ends where a value should be");
        const char c = s_[i_];
        if (c == '(') {
            if (brackets_ >= kExpressionBrackets)
                return Bad("brackets nested more than " + std::to_string(kExpressionBrackets) +
                           " deep");
            brackets_++;
            i_++;
            if (!Sum(out)) return false;
            Skip();
            if (i_ >= s_.size() || s_[i_] != ')') return Bad("a `(` is not closed");
            i_++;
            brackets_--;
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
            if (!std::isfinite(v)) {
                i_ = from;
                return Bad("the number " + Q(num) + " is beyond the range of a real");
            }
            out.e = make_.real(v);
            out.height = 1;
            return true;
        }
        if (c == '$') {
            const size_t from = i_++;
            while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_]))) i_++;
            const std::string var = s_.substr(from + 1, i_ - from - 1);
            out.height = 1;
            if (var == "rand") {
                rnd_ = true;
                if (opt_.fixedRand) {
                    out.e = make_.name("RAND");
                } else {
                    std::vector<ExprPtr> args;
                    args.push_back(make_.real(0.0));
                    args.push_back(make_.real(1.0));
                    out.e = make_.call("rand", std::move(args));
                    out.height = 2;
                }
                return true;
            }
            if (var == "rank") {
                out.e = make_.name("RANK");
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
            out.e = k <= static_cast<int>(params_.size()) ? make_.name(params_[k - 1])
                                                          : make_.real(1.0);
            return true;
        }
        return Bad("unexpected " + Q(std::string(1, c)));
    }

    const std::string& s_;
    const std::vector<std::string>& params_;
    bool& mod_;
    bool& rnd_;
    const BulletMLOptions& opt_;
    const Spill& spill_;
    const Make& make_;
    size_t i_ = 0, at_ = 0;
    int brackets_ = 0;
    std::string why_;
};

}  // namespace

lang::ExprPtr Translator::Expr(const Node* n, const std::vector<std::string>& params, bool spill) {
    const Here here(*this, n);
    // A spilled part goes into a real of its own, set by a statement before
    // the one that uses the value.
    const ExprParser::Spill store = [&](ExprPtr e) {
        const std::string name = Temp("spill" + std::to_string(++spills_), true);
        Set(name, std::move(e));
        return V(name);
    };
    const ExprParser::Spill none;
    ExprParser::Make make;
    make.real = [&](double v) { return R(v); };
    make.name = [&](const std::string& s) { return V(s); };
    make.binary = [&](Op op, ExprPtr a, ExprPtr b) { return B(op, std::move(a), std::move(b)); };
    make.negate = [&](ExprPtr a) { return Neg(std::move(a)); };
    make.call = [&](const std::string& f, std::vector<ExprPtr> args) {
        return Call(f, std::move(args));
    };
    ExprParser p(n->text, params, usesMod_, usesRand_, opt_, spill ? store : none, make);
    ExprPtr out;
    size_t at = 0;
    std::string why;
    if (p.Parse(out, at, why)) return out;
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
    return nullptr;
}

}  // namespace bulletml
