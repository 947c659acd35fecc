// printer.cpp: see printer.h. Precedence, loosest first, as the parser
// reads it: or, and, not, comparisons, + -, * / %, unary -, then fields,
// calls, indexes, names and literals.
#include "lang/printer.h"

#include <cmath>
#include <cstdio>

namespace lang {

// Turns a syntax tree into source text by one recursive walk that appends to a single string.
// PrintProgram starts the walk, which writes the globals, then each routine, whose statements are
// indented by a depth passed down the calls. Statements append to the shared output as they go, so
// the order of calls is the order of the text, while expressions, lets and spawns are built as
// returned strings and placed by their caller. Brackets come from comparing an expression's
// binding level with the least level its place accepts.
std::string RealLiteral(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    // Without this, 2.0 would print as `2` and scan as an integer. The `n` catches "inf" and
    // "nan", which get no suffix.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string CommentText(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters:
    // UTF-8 text passes through unchanged.
    for (unsigned char c : text) {
        if (c == '\\') {
            // Doubled so that a backslash already in the text stays distinct from an escape
            // written below: a typed `\x0a` becomes `\\x0a`, a real line break `\x0a`.
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

constexpr int kPrimary = 8;

// How tightly the printed form of `e` binds, from 1 (`or`) to kPrimary. The numbers must keep the
// order in which the parser groups operators, or the printed text would parse to another tree.
int Level(const Expr& e) {
    switch (e.kind) {
    case ExprKind::Binary:
        switch (e.op) {
        case Op::Or: return 1;
        case Op::And: return 2;
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::Eq:
        case Op::Ne: return 4;
        case Op::Add:
        case Op::Sub: return 5;
        default: return 6;
        }
    case ExprKind::Unary: return e.op == Op::Not ? 3 : 7;
    // A negative literal prints with a leading minus, so it ranks with unary minus: as the base of
    // a field it becomes `(-1).x`.
    case ExprKind::IntLit: return e.intValue < 0 ? 7 : kPrimary;
    // signbit also finds -0.0, which is not below zero but still prints with a minus.
    case ExprKind::RealLit: return e.realValue < 0 || std::signbit(e.realValue) ? 7 : kPrimary;
    default: return kPrimary;
    }
}

const char* OpText(Op op) {
    switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::Eq: return "==";
    case Op::Ne: return "!=";
    case Op::And: return "and";
    case Op::Or: return "or";
    default: return "?";
    }
}

// Any type other than int or real gives no annotation.
const char* TypeText(Type t) { return t == Type::Int ? ": int" : t == Type::Real ? ": real" : ""; }

class Printer {
public:
    std::string out;

    // The methods Program, Expr and Block hide the tree types of the same names inside this class,
    // hence the `lang::` on those types.
    void Program(const lang::Program& p) {
        for (const Global& g : p.globals) {
            Note(g.note, 0);
            if (g.isConst)
                out += "const " + g.decl->name + " = " + Expr(*g.decl->exprs[0]) + "\n";
            else
                out += LetText(*g.decl) + "\n";
        }
        for (const auto& r : p.routines) {
            out += "\n";
            Note(r->note, 0);
            switch (r->kind) {
            case Routine::Kind::Init: out += "init"; break;
            case Routine::Kind::Update: out += "update"; break;
            default: {
                out +=
                    std::string(r->kind == Routine::Kind::Task ? "task " : "fn ") + r->name + "(";
                for (size_t i = 0; i < r->params.size(); i++)
                    out += (i ? ", " : "") + r->params[i].name + TypeText(r->params[i].declared);
                out += ")";
            }
            }
            out += " {\n";
            Block(r->body, 1);
            out += "}\n";
        }
    }

private:
    void Note(const std::string& note, int depth) {
        if (note.empty()) return;
        out += std::string(static_cast<size_t>(depth) * 4, ' ') + "// " + CommentText(note) + "\n";
    }

    // The text of `e`, in brackets if it binds more loosely than `least`. The default of 1 is the
    // lowest level, so it adds none: right where commas, brackets or keywords already delimit the
    // expression.
    std::string Expr(const lang::Expr& e, int least = 1) {
        std::string s = ExprText(e);
        return Level(e) < least ? "(" + s + ")" : s;
    }

    std::string ExprText(const lang::Expr& e) {
        switch (e.kind) {
        case ExprKind::IntLit: return std::to_string(e.intValue);
        case ExprKind::RealLit: return RealLiteral(e.realValue);
        case ExprKind::Name: return e.name;
        case ExprKind::Index: return e.name + "[" + Expr(*e.args[0]) + "]";
        case ExprKind::Field: return Expr(*e.args[0], kPrimary) + "." + e.name;
        case ExprKind::Call: {
            std::string s = e.name + "(";
            for (size_t i = 0; i < e.args.size(); i++) s += (i ? ", " : "") + Expr(*e.args[i]);
            return s + ")";
        }
        case ExprKind::Unary:
            return e.op == Op::Not ? "not " + Expr(*e.args[0], 3) : "-" + Expr(*e.args[0], 7);
        case ExprKind::Binary: {
            const int level = Level(e);
            // The right side must bind one level tighter, since operators of one level group to
            // the left: `a - (b - c)` keeps its brackets (5 < 6), while `(a - b) - c` prints as `a
            // - b - c`.
            return Expr(*e.args[0], level) + " " + OpText(e.op) + " " + Expr(*e.args[1], level + 1);
        }
        }
        return "?";
    }

    // Shared by spawn and await as statements and as the value of a let or an assignment; `s` is
    // the spawning statement itself, not the one that holds it.
    std::string SpawnText(const Stmt& s) {
        std::string t = (s.kind == StmtKind::Await ? "await " : "spawn ") + s.name + "(";
        for (size_t i = 0; i < s.exprs.size(); i++) t += (i ? ", " : "") + Expr(*s.exprs[i]);
        t += ")";
        if (s.on) t += " on " + Expr(*s.on);
        return t;
    }

    std::string LetText(const Stmt& s) {
        std::string t = "let " + s.name;
        if (s.op == Op::Mul) {  // an array: exprs[0] its size, exprs[1] its value
            t += "[" + Expr(*s.exprs[0]) + "]" + TypeText(s.declared);
            // The initial value may be absent or null; the size must be there.
            if (s.exprs.size() > 1 && s.exprs[1]) t += " = " + Expr(*s.exprs[1]);
            return t;
        }
        t += TypeText(s.declared);
        if (s.spawn) return t + " = " + SpawnText(*s.spawn);
        if (!s.exprs.empty() && s.exprs[0]) t += " = " + Expr(*s.exprs[0]);
        return t;
    }

    void Block(const lang::Block& b, int depth) {
        for (const StmtPtr& s : b) Statement(*s, depth);
    }

    // Leaves out the newline after the closing brace, so an `else` can follow on the same line;
    // Statement ends the line. The first line's indent is also the caller's.
    void Open(const std::string& head, const lang::Block& body, int depth) {
        out += head + " {\n";
        Block(body, depth + 1);
        out += std::string(static_cast<size_t>(depth) * 4, ' ') + "}";
    }

    void Statement(const Stmt& s, int depth) {
        Note(s.note, depth);
        const std::string pad(static_cast<size_t>(depth) * 4, ' ');
        out += pad;
        switch (s.kind) {
        case StmtKind::Let: out += LetText(s); break;
        case StmtKind::Assign: {
            // A compound assignment is the operator joined to `=`: Op::Add gives `+= `, Op::None a
            // plain `= `.
            out += Expr(*s.target) + " " + (s.op == Op::None ? "" : OpText(s.op)) + "= ";
            out += s.spawn ? SpawnText(*s.spawn) : Expr(*s.exprs[0]);
            break;
        }
        case StmtKind::If:
            for (size_t i = 0; i < s.blocks.size(); i++) {
                // Conditions and blocks run in parallel, and a block beyond the last condition is
                // the else. With two conditions and three blocks, the heads are `if`, `else if`
                // and `else`.
                const bool isElse = i >= s.exprs.size();
                const std::string head = i == 0   ? "if " + Expr(*s.exprs[0])
                                         : isElse ? " else"
                                                  : " else if " + Expr(*s.exprs[i]);
                Open(head, s.blocks[i], depth);
            }
            break;
        case StmtKind::While: Open("while " + Expr(*s.exprs[0]), s.blocks[0], depth); break;
        case StmtKind::Repeat: Open("repeat " + Expr(*s.exprs[0]), s.blocks[0], depth); break;
        case StmtKind::For:
            if (s.bullets) {
                Open("for " + s.name + " in bullets", s.blocks[0], depth);
            } else {
                std::string head =
                    "for " + s.name + " in " + Expr(*s.exprs[0]) + ".." + Expr(*s.exprs[1]);
                if (s.exprs.size() > 2) head += " step " + Expr(*s.exprs[2]);
                Open(head, s.blocks[0], depth);
            }
            break;
        case StmtKind::Break: out += "break"; break;
        case StmtKind::Continue: out += "continue"; break;
        case StmtKind::Return:
            out += "return";
            if (!s.exprs.empty() && s.exprs[0]) out += " " + Expr(*s.exprs[0]);
            break;
        case StmtKind::Wait:
            // One statement kind covers both forms: without an expression it is `yield`, with one
            // `wait(...)`.
            out += s.exprs.empty() || !s.exprs[0] ? "yield" : "wait(" + Expr(*s.exprs[0]) + ")";
            break;
        case StmtKind::Spawn:
        case StmtKind::Await: out += SpawnText(s); break;
        case StmtKind::ExprStmt: out += Expr(*s.exprs[0]); break;
        case StmtKind::Block: Open("", s.blocks[0], depth); break;
        }
        out += "\n";
    }
};

}  // namespace

// Each call uses a fresh Printer, so no output carries over from an earlier program.
std::string PrintProgram(const Program& program) {
    Printer p;
    p.Program(program);
    return p.out;
}

}  // namespace lang
