// parser.cpp: the recursive-descent parser of the pattern language, on the
// tokens of scanner.h (see parser.h and docs/language.md).
//
// Newlines separate nothing by themselves; a statement ends where the next
// one can begin (";" is allowed). The scanner remembers which tokens start a
// line: that is where the parser starts again after an error, and where a
// "return" without a value ends.
#include "lang/parser.h"

#include <algorithm>
#include <exception>

#include "lang/scanner.h"

namespace lang {

namespace {

// Words of other languages people reach for, and ours.
struct Alias {
    const char* word;
    const char* ours;
};
// Matched by HintFor on a token's whole text, so symbols such as `&&` can stand beside words. The
// second text is shown to the user and never parsed, which is why `else if` and `{` fit.
constexpr Alias kAliases[] = {
    {"function", "fn"}, {"func", "fn"},      {"def", "fn"},         {"var", "let"},
    {"local", "let"},   {"elif", "else if"}, {"elseif", "else if"}, {"loop", "repeat"},
    {"go", "spawn"},    {"start", "spawn"},  {"sleep", "wait"},     {"then", "{"},
    {"do", "{"},        {"end", "}"},        {"&&", "and"},         {"||", "or"},
};

// Carries nothing: the message is in messages_ before the throw (in UnclosedAtEnd, perhaps from an
// earlier call). The catches in Run and BlockBody just find the place to go on.
struct SyntaxError {};

// Each grammar rule is a method that reads toks_ at k_ and moves k_ forward, never back. A mistake
// that leaves the structure clear goes through Error and parsing goes on; one that does not goes
// through Fail, which throws SyntaxError. The throw ends at the nearest BlockBody, which drops one
// statement, or at Run, which drops the declaration. One run can so give several messages, and a
// filled Program does not mean that the source was correct.
class Parser {
public:
    // The token list is taken over, but file, program and messages are kept as references and must
    // outlive the parser.
    Parser(std::vector<Token> tokens, const std::string& file, Program& program,
           std::vector<CompileMessage>& messages)
        : toks_(std::move(tokens)), file_(file), program_(program), messages_(messages) {}

    // Ends because each round moves on: TopLevel takes a token or throws, and SkipToTopLevel stops
    // at the end of the file or at a keyword that TopLevel will take.
    void Run() {
        while (Cur().tok != Tok::End) {
            try {
                TopLevel();
            } catch (SyntaxError&) {
                SkipToTopLevel();
            }
        }
    }

    // Adds a message and returns; the caller decides whether to go on. Public because ParseTokens
    // reports the scanner's errors through it.
    void Error(Pos p, std::string text, std::string hint = "") {
        messages_.push_back(MakeMessage(file_, p, true, std::move(text), std::move(hint)));
    }

private:
    const Token& Cur() const { return toks_[k_]; }
    const Token& Next() const { return toks_[std::min(k_ + 1, toks_.size() - 1)]; }
    // The token, by reference: the list does not change while it is parsed,
    // and a copy of each (its text with it) was a good part of the parse.
    const Token& Take() {
        const Token& t = toks_[k_];
        // The last token is never passed, so Cur stays valid however often Take is called at the
        // end. The list must therefore hold at least one token and close with End, or the loops
        // that wait for End would not stop.
        if (k_ + 1 < toks_.size()) k_++;
        return t;
    }
    bool Accept(Tok t) {
        if (Cur().tok != t) return false;
        Take();
        return true;
    }

    // One level of nesting while it is parsed (a block, a bracketed or
    // prefixed operand, a call's arguments): the count, not the stack,
    // bounds the recursion.
    class Level {
    public:
        Level(Parser& p, bool block) : p_(p), block_(block) {
            // Tested before the counts go up: when TooDeep throws from here the object was never
            // built, its destructor does not run, and there is nothing to undo.
            if (p_.depth_ >= kNestingLimit) p_.TooDeep(p_.Cur().pos, false);
            p_.depth_++;
            if (block_) p_.blockDepth_++;
        }
        ~Level() {
            p_.depth_--;
            if (block_) p_.blockDepth_--;
        }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& p_;
        bool block_;
    };

    // Records a declared name when a syntax error leaves its declaration
    // before it is complete (the error unwinds through it).
    class Declaring {
    public:
        // `name` views a token's text, which outlives the declaration.
        Declaring(Parser& p, std::string_view name)
            : p_(p), name_(name), unwinding_(std::uncaught_exceptions()) {}
        ~Declaring() {
            // More exceptions in flight than when the object was made means that a throw is
            // passing through; a normal return leaves the counts equal. Most errors inside a
            // routine's body do not get here, as BlockBody catches them.
            if (std::uncaught_exceptions() > unwinding_)
                p_.program_.unparsed.insert(std::string(name_));
        }
        Declaring(const Declaring&) = delete;
        Declaring& operator=(const Declaring&) = delete;

    private:
        Parser& p_;
        std::string_view name_;
        int unwinding_;
    };

    [[noreturn]] void TooDeep(Pos p, bool chain) {
        Error(p,
              "nested too deeply: more than " + std::to_string(kNestingLimit) +
                  " levels of blocks, brackets, calls and operators",
              chain
                  ? "each operator of a chain such as `a + b + c` is a level: add it up in parts, "
                    "with `let`"
                  : "take the inner part out into a `let` or a function");
        throw SyntaxError{};
    }

    // A new node of an expression: its height from its operands', which
    // with the blocks around it must stay within the limit (the passes after
    // the parser recurse once per level of the tree).
    ExprPtr Node(ExprPtr e, bool chain) {
        int below = 0;
        // Level counts the parser's own recursion, but `a + b + c + d` is read by a loop, while
        // its tree grows by one level per operator: `((a + b) + c) + d`. That growth is caught
        // here. With leaves of height h, `a + b` has h + 1 and the whole h + 3.
        for (const ExprPtr& a : e->args) below = std::max<int>(below, a->height);
        e->height = static_cast<int16_t>(below + 1);
        if (blockDepth_ + e->height > kNestingLimit) TooDeep(e->pos, chain);
        return e;
    }

    std::string Describe(const Token& t) const {
        if (t.tok == Tok::End) return "the end of the file";
        return "`" + std::string(t.text) + "`";
    }

    // Blames the current token, so call it before taking the token at fault. It does not return,
    // which lets Expect and the switch cases end on it without a return or a break.
    [[noreturn]] void Fail(const std::string& text, std::string hint = "") {
        Error(Cur().pos, text, std::move(hint));
        throw SyntaxError{};
    }

    std::string HintFor(const Token& t) const {
        // The table comes first and fits tokens of any kind; the search for a near keyword is for
        // identifiers. An empty result means no hint.
        for (const Alias& a : kAliases)
            if (t.text == a.word) return std::string("did you mean `") + a.ours + "`?";
        if (t.tok == Tok::Ident) {
            std::vector<std::string> words;
            for (const Keyword& k : kKeywords) words.push_back(k.text);
            const std::string close = ClosestName(std::string(t.text), words);
            if (!close.empty()) return "did you mean `" + close + "`?";
        }
        return "";
    }

    // The reference points into toks_ and stays good while later tokens are taken; callers hold a
    // name this way through a whole body.
    const Token& Expect(Tok t, const char* what = nullptr) {
        if (Cur().tok == t) return Take();
        std::string wanted = what ? what : TokDescription(t) ? TokDescription(t) : "something else";
        Fail("expected " + wanted + ", found " + Describe(Cur()), HintFor(Cur()));
    }

    void SkipToTopLevel() {
        // On to the next line that starts with a top-level keyword.
        int depth = 0;
        for (;;) {
            const Token& t = Cur();
            if (t.tok == Tok::End) return;
            // Depth 0 keeps a `let` inside a skipped body from being taken for a global: after the
            // error in `fn f(1) {` the lines up to the matching `}` are passed over. The test
            // against lastFail_ refuses the token of the last restart, so the same error cannot
            // come round again.
            if (depth == 0 && t.lineStart && k_ != lastFail_ &&
                (t.tok == Tok::Let || t.tok == Tok::Const || t.tok == Tok::Fn ||
                 t.tok == Tok::Task || t.tok == Tok::Init || t.tok == Tok::Update))
                break;
            if (t.tok == Tok::LBrace) depth++;
            // A stray `}` at depth 0 is not counted; a negative depth would hide the declarations
            // after it.
            if (t.tok == Tok::RBrace && depth > 0) depth--;
            Take();
        }
        // The failing token may itself be the restart: when `let x =` is followed by a line with
        // `fn f()`, the error is at `fn` and parsing goes on right there.
        lastFail_ = k_;
    }

    // After an error inside a block: on to the next line at this block's
    // depth, or to the block's closing brace.
    void SkipInBlock() {
        // The failing token does not count as the next line even when it starts one. So at least
        // one token is passed, unless the block or the file ends here, and BlockBody cannot meet
        // the same error forever.
        const size_t failedAt = k_;
        int depth = 0;
        for (;;) {
            const Token& t = Cur();
            if (t.tok == Tok::End) return;
            if (depth == 0 && t.tok == Tok::RBrace) return;
            if (depth == 0 && t.lineStart && k_ != failedAt) return;
            if (t.tok == Tok::LBrace) depth++;
            // Cannot go below 0: a `}` at depth 0 has returned above and is left for BlockBody to
            // take.
            if (t.tok == Tok::RBrace) depth--;
            Take();
        }
    }

    Type ParseTypeName() {
        const Token& t = Expect(Tok::Ident, "a type (`int` or `real`)");
        if (t.text == "int") return Type::Int;
        if (t.text == "real") return Type::Real;
        // Reported without a throw, since the rest of the declaration can still be read.
        Error(t.pos, "unknown type `" + std::string(t.text) + "`: the types are `int` and `real`",
              t.text == "float" || t.text == "double" || t.text == "number" ? "did you mean `real`?"
                                                                            : "");
        return Type::Void;  // inferred, so that nothing else is reported about it
    }

    void TopLevel() {
        // `t` refers to the token in the list, not to the current position, so the cases can still
        // ask for its kind after taking it.
        const Token& t = Cur();
        switch (t.tok) {
        case Tok::Const: {
            Take();
            const Token& name = Expect(Tok::Ident, "the constant's name");
            const Declaring declaring(*this, name.text);
            auto s = std::make_unique<Stmt>();
            // A constant is stored as a Let statement; isConst on the Global is what tells it from
            // a variable.
            s->kind = StmtKind::Let;
            s->pos = name.pos;
            s->name = name.text;
            // Must follow the name directly: a constant takes no type and no size, and needs a
            // value.
            Expect(Tok::Assign);
            s->exprs.push_back(Expression());
            Accept(Tok::Semicolon);
            Global g;
            g.pos = name.pos;
            g.decl = std::move(s);
            g.isConst = true;
            program_.globals.push_back(std::move(g));
            return;
        }
        case Tok::Let: {
            StmtPtr s = Let();
            Global g;
            // Read before the move below, which empties s.
            g.pos = s->pos;
            g.decl = std::move(s);
            program_.globals.push_back(std::move(g));
            return;
        }
        case Tok::Fn:
        case Tok::Task: {
            const bool task = t.tok == Tok::Task;
            Take();
            const Token& name =
                Expect(Tok::Ident, task ? "the task's name" : "the function's name");
            const Declaring declaring(*this, name.text);
            auto r = std::make_unique<Routine>();
            r->kind = task ? Routine::Kind::Task : Routine::Kind::Function;
            r->name = name.text;
            r->pos = name.pos;
            Expect(Tok::LParen);
            if (Cur().tok != Tok::RParen) {
                // Runs at least once, so a comma must be followed by another name: `()` and `(a,
                // b)` pass, `(a,)` fails at the bracket.
                do {
                    Param p;
                    const Token& pn = Expect(Tok::Ident, "a parameter's name");
                    p.name = pn.text;
                    p.pos = pn.pos;
                    if (Accept(Tok::Colon)) p.declared = ParseTypeName();
                    r->params.push_back(std::move(p));
                } while (Accept(Tok::Comma));
            }
            Expect(Tok::RParen);
            r->body = BlockBody();
            // Reached even when statements of the body had errors, as BlockBody drops those and
            // returns the rest. A routine whose header fails, or whose body runs into the end of
            // the file, is not added; Declaring records its name instead.
            program_.routines.push_back(std::move(r));
            return;
        }
        case Tok::Init:
        case Tok::Update: {
            const bool init = t.tok == Tok::Init;
            const Token& kw = Take();
            Routine*& slot = init ? program_.init : program_.update;
            auto r = std::make_unique<Routine>();
            r->kind = init ? Routine::Kind::Init : Routine::Kind::Update;
            r->name = kw.text;
            r->pos = kw.pos;
            r->body = BlockBody();
            // Checked after the body is parsed, so the tokens of a second block are consumed and
            // its own errors reported before it is dropped.
            if (slot) {
                Error(kw.pos, std::string("a second `") + std::string(kw.text) + "` block",
                      "merge it into the first");
                return;
            }
            // Routines owns the routine; init and update point at it without owning it. The
            // pointer stays good when the vector grows, because that moves the owning pointers and
            // not the routines.
            slot = r.get();
            program_.routines.push_back(std::move(r));
            return;
        }
        default: {
            std::string hint = HintFor(t);
            if (hint.empty())
                hint = "a file holds `const`, `let`, `fn`, `task`, `init { }` and `update { }`";
            Fail("expected a declaration at the top level, found " + Describe(t), hint);
        }
        }
    }

    // Serves globals and statements alike, and readers of exprs must know its two layouts. A plain
    // variable has one entry, null when no value is given; an array has its size and then, if
    // given, the initial value. `let x` gives {null}, `let a[8]` gives {8} and `let a[8] = 0`
    // gives {8, 0}.
    StmtPtr Let() {
        const Token& kw = Expect(Tok::Let);
        const Token& name = Expect(Tok::Ident, "the variable's name");
        const Declaring declaring(*this, name.text);
        auto s = std::make_unique<Stmt>();
        s->kind = StmtKind::Let;
        s->pos = name.pos;
        s->name = name.text;
        (void)kw;
        if (Accept(Tok::LBracket)) {
            // An array: exprs[0] the size, exprs[1] the initial value (if any).
            s->op = Op::Mul;  // marks an array declaration
            s->exprs.push_back(Expression());
            Expect(Tok::RBracket);
        }
        if (Accept(Tok::Colon)) s->declared = ParseTypeName();
        if (Accept(Tok::Assign)) {
            // Taken here for a plain variable; for an array it goes on to Expression, where
            // Primary refuses it. SpawnStatement has already taken the semicolon, hence the early
            // return.
            if (Cur().tok == Tok::Spawn && s->op == Op::None) {
                s->spawn = SpawnStatement();
                s->exprs.push_back(HandleValue(s->spawn->pos));
                return s;
            }
            s->exprs.push_back(Expression());
        } else if (s->op == Op::None)
            s->exprs.push_back(nullptr);
        Accept(Tok::Semicolon);
        return s;
    }

    Block BlockBody() {
        // Made before the `{` is read: a block that is too deep is refused with its brace still
        // current, so the skipping after the error counts that brace and passes the whole block.
        const Level level(*this, true);
        const Pos opened = Expect(Tok::LBrace).pos;
        // The braces open around this point, for the message at the end of
        // the file (a guard: a syntax error unwinds through here).
        struct Open {
            std::vector<Pos>& braces;
            ~Open() { braces.pop_back(); }
        } guard{openBraces_};
        openBraces_.push_back(opened);
        Block b;
        while (Cur().tok != Tok::RBrace && Cur().tok != Tok::End) {
            try {
                StmtPtr s = Statement();
                // A lone `;` comes back as null and leaves nothing in the block.
                if (s) b.push_back(std::move(s));
            } catch (SyntaxError&) {
                // The statements before the bad one stay in b. The next token is now a new line,
                // the closing brace or the end of the file, and the loop handles all three.
                SkipInBlock();
            }
        }
        // Throws while this block's brace is still in openBraces_; the guard takes it off during
        // the unwinding.
        if (Cur().tok == Tok::End) UnclosedAtEnd();
        Take();
        return b;
    }

    // The file ended inside blocks. One error for all of them, on the
    // innermost `{` -- the one the parser was in; the hint says how many more
    // stay open around it. The blocks around, unwinding, say nothing more.
    [[noreturn]] void UnclosedAtEnd() {
        // In `fn f() { if x {` the inner block reports and throws. The outer one catches that, is
        // still at the end of the file and comes here again, now silent. Run catches the last
        // throw and stops; on the way Declaring has recorded `f`.
        if (!unclosedReported_) {
            unclosedReported_ = true;
            // At least 1, as BlockBody adds its brace before it calls. With 1 the hint stays
            // short, with 2 it names the outer line, with 4 it says that 3 more are open.
            const size_t open = openBraces_.size();
            std::string hint = "add the `}` that closes it";
            if (open == 2)
                hint += "; the `{` at line " + std::to_string(openBraces_.front().line) +
                        " around it is not closed either";
            else if (open > 2)
                hint += "; the " + std::to_string(open - 1) +
                        " around it are not closed either (the outermost at line " +
                        std::to_string(openBraces_.front().line) + ")";
            // The caret on the `{` left open, the one the parser was in.
            Error(openBraces_.back(), "this `{` is not closed: the file ends first", hint);
        }
        throw SyntaxError{};
    }

    // The condition of an `if` or a `while`: an `=` after it is a comparison
    // written as an assignment.
    ExprPtr Condition() {
        ExprPtr e = Expression();
        // No expression rule takes `=`, so in `if x = 1 {` Expression stops after `x` and the `=`
        // is the current token.
        if (Cur().tok == Tok::Assign) Fail("`=` assigns; compare with `==`");
        return e;
    }

    // `spawn NAME(ARGS)` and `spawn NAME(ARGS) on b`, also as the value of
    // a `let` or an assignment (the task's handle); `await` takes the same
    // words.
    StmtPtr SpawnStatement() {
        // Taken without a test: the callers have checked that it is `spawn` or `await`.
        const Token& t = Take();
        const bool await = t.tok == Tok::Await;
        auto s = NewStmt(await ? StmtKind::Await : StmtKind::Spawn, t.pos);
        const Token& name = Expect(Tok::Ident, "the task's name");
        s->name = name.text;
        // The position moves from the keyword to the task's name; HandleValue's literal gets the
        // same one.
        s->pos = name.pos;
        Expect(Tok::LParen,
               await ? "`(` (as in `await spin(1.5)`)" : "`(` (as in `spawn spin(1.5)`)");
        if (Cur().tok != Tok::RParen) {
            do s->exprs.push_back(Expression());
            while (Accept(Tok::Comma));
        }
        Expect(Tok::RParen);
        // `on` is a word only here: `spawn steer(b) on b` binds the task to b
        // (`await steer(b) on b` too).
        if (Cur().tok == Tok::Ident && Cur().text == "on" && !Cur().lineStart) {
            Take();
            s->on = Expression();
        }
        Accept(Tok::Semicolon);
        return s;
    }

    // What stands for a spawn's task handle where a value is parsed: an
    // integer, so the `let` or the assignment is checked as one of 0.
    static ExprPtr HandleValue(Pos pos) {
        // In exprs this looks like a number the user wrote. The statement's spawn field, set by
        // the callers, is what tells the two apart.
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::IntLit;
        e->pos = pos;
        return e;
    }

    StmtPtr NewStmt(StmtKind kind, Pos pos) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->pos = pos;
        return s;
    }

    // Each path that returns has taken at least one token, which the loop in BlockBody needs in
    // order to end.
    StmtPtr Statement() {
        const Token& t = Cur();
        switch (t.tok) {
        case Tok::Semicolon: Take(); return nullptr;
        case Tok::Let: return Let();
        case Tok::Const:
        case Tok::Fn:
        case Tok::Task:
        case Tok::Init:
        case Tok::Update:
            // Thrown with the keyword still current, so SkipInBlock passes over the misplaced
            // declaration, with the braces opened on its line, up to the next line at this depth.
            Fail(Describe(t) + " belongs at the top level of the file, not inside a block",
                 "is a `}` missing above?");
        case Tok::LBrace: {
            auto s = NewStmt(StmtKind::Block, t.pos);
            s->blocks.push_back(BlockBody());
            return s;
        }
        case Tok::If: {
            Take();
            auto s = NewStmt(StmtKind::If, t.pos);
            // exprs[i] is the condition of blocks[i], and a final `else` adds a block without one:
            // `if a {} else if b {} else {}` gives 2 conditions, 3 blocks and hasElse set.
            s->exprs.push_back(Condition());
            s->blocks.push_back(BlockBody());
            while (Cur().tok == Tok::Else) {
                Take();
                if (Accept(Tok::If)) {
                    s->exprs.push_back(Condition());
                    s->blocks.push_back(BlockBody());
                } else {
                    s->blocks.push_back(BlockBody());
                    s->hasElse = true;
                    // A plain `else` ends the chain. Another `else` after it is left for the next
                    // Statement, which fails on it.
                    break;
                }
            }
            return s;
        }
        case Tok::While: {
            Take();
            auto s = NewStmt(StmtKind::While, t.pos);
            s->exprs.push_back(Condition());
            s->blocks.push_back(BlockBody());
            return s;
        }
        case Tok::For: {
            Take();
            auto s = NewStmt(StmtKind::For, t.pos);
            const Token& v = Expect(Tok::Ident, "the loop variable's name");
            const Declaring declaring(*this, v.text);
            s->name = v.text;
            Expect(Tok::In, "`in` (as in `for i in 0..10`)");
            // `bullets` is a word only here: `for b in bullets { ... }`.
            if (Cur().tok == Tok::Ident && Cur().text == "bullets" && Next().tok == Tok::LBrace) {
                Take();
                s->bullets = true;
                s->blocks.push_back(BlockBody());
                return s;
            }
            // exprs becomes {start, end} or {start, end, step}; the bullet loop above leaves it
            // empty.
            s->exprs.push_back(Expression());
            Expect(Tok::DotDot, "`..` (as in `for i in 0..10`)");
            s->exprs.push_back(Expression());
            if (Accept(Tok::Step)) s->exprs.push_back(Expression());
            s->blocks.push_back(BlockBody());
            return s;
        }
        case Tok::Repeat: {
            Take();
            auto s = NewStmt(StmtKind::Repeat, t.pos);
            s->exprs.push_back(Expression());
            s->blocks.push_back(BlockBody());
            return s;
        }
        case Tok::Break:
        case Tok::Continue:
            Take();
            Accept(Tok::Semicolon);
            return NewStmt(t.tok == Tok::Break ? StmtKind::Break : StmtKind::Continue, t.pos);
        case Tok::Return: {
            Take();
            auto s = NewStmt(StmtKind::Return, t.pos);
            // `}`, `;` and the end of the file cannot begin a value and would fail in Expression,
            // so they too mean a return without one, which leaves exprs empty.
            if (!Cur().lineStart && Cur().tok != Tok::RBrace && Cur().tok != Tok::Semicolon &&
                Cur().tok != Tok::End)
                s->exprs.push_back(Expression());
            Accept(Tok::Semicolon);
            return s;
        }
        case Tok::Wait: {
            Take();
            auto s = NewStmt(StmtKind::Wait, t.pos);
            Expect(Tok::LParen, "`(` (as in `wait(10)`)");
            // `wait()` is allowed and leaves exprs empty, the same statement that `yield` and
            // `yield()` produce.
            if (Cur().tok != Tok::RParen) s->exprs.push_back(Expression());
            Expect(Tok::RParen);
            Accept(Tok::Semicolon);
            return s;
        }
        case Tok::Yield: {
            Take();
            if (Accept(Tok::LParen)) Expect(Tok::RParen);
            Accept(Tok::Semicolon);
            return NewStmt(StmtKind::Wait, t.pos);
        }
        case Tok::Spawn:
        case Tok::Await: return SpawnStatement();
        default: break;
        }
        // Two identifiers side by side on a line suggest a foreign or misspelt keyword: `local x =
        // 1` stops at `local` with the hint `let`. When HintFor has nothing to offer, parsing goes
        // on and the first word becomes a statement by itself.
        if (t.tok == Tok::Ident && Next().tok == Tok::Ident && !Next().lineStart) {
            const std::string hint = HintFor(t);
            if (!hint.empty()) Fail("unknown word " + Describe(t), hint);
        }
        // Whether this is an assignment shows only after the left side is read, so the target is
        // parsed as an expression and its kind checked afterwards.
        ExprPtr e = Expression();
        Op op = Op::None;
        bool assign = true;
        switch (Cur().tok) {
        case Tok::Assign: break;
        case Tok::PlusAssign: op = Op::Add; break;
        case Tok::MinusAssign: op = Op::Sub; break;
        case Tok::StarAssign: op = Op::Mul; break;
        case Tok::SlashAssign: op = Op::Div; break;
        case Tok::PercentAssign: op = Op::Mod; break;
        default: assign = false;
        }
        if (assign) {
            const Token& at = Take();
            if (e->kind != ExprKind::Name && e->kind != ExprKind::Index &&
                e->kind != ExprKind::Field) {
                // No throw here: the right side is still read, so its errors show in the same run.
                Error(e->pos,
                      "only a variable, an array element or a bullet's field can be assigned to");
            }
            auto s = NewStmt(StmtKind::Assign, at.pos);
            // `x += 2` is kept as target x, op Add and exprs {2}; a plain `=` has op None.
            s->op = op;
            s->target = std::move(e);
            if (Cur().tok == Tok::Spawn) {
                // The current token is `spawn`, so Next() is the task's name that the hint
                // repeats.
                if (op != Op::None || s->target->kind != ExprKind::Name)
                    Fail("a task's handle is stored with `=` into a variable",
                         "`let t = spawn " + std::string(Next().text) + "(...)` or `t = spawn " +
                             std::string(Next().text) + "(...)`");
                s->spawn = SpawnStatement();
                s->exprs.push_back(HandleValue(s->spawn->pos));
                return s;
            }
            s->exprs.push_back(Expression());
            Accept(Tok::Semicolon);
            return s;
        }
        auto s = NewStmt(StmtKind::ExprStmt, e->pos);
        s->exprs.push_back(std::move(e));
        Accept(Tok::Semicolon);
        return s;
    }

    // ---- expressions, lowest precedence first ----
    ExprPtr MakeBinary(Op op, Pos pos, ExprPtr a, ExprPtr b) {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Binary;
        e->op = op;
        e->pos = pos;
        // The chain's hint when the chain itself is what grew too tall.
        const bool chain = a->kind == ExprKind::Binary && a->height >= b->height;
        e->args.reserve(2);
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return Node(std::move(e), chain);
    }

    ExprPtr Expression() {
        // Brackets, arguments, indexes and the values of statements come in through here, so one
        // Level covers them all. NotExpr and Unary call themselves directly and make their own.
        const Level level(*this, false);
        return OrExpr();
    }

    // The binary rules read their operands with the rule that binds tighter and loop over their
    // own operators, which gives precedence and grouping to the left. In `1 + 2 * 3` Sum gets `2 *
    // 3` whole from its second Product; `a - b - c` becomes `(a - b) - c`.
    ExprPtr OrExpr() {
        ExprPtr a = AndExpr();
        while (Cur().tok == Tok::Or || (Cur().tok == Tok::Bad && Cur().text == "||")) {
            // Reported, then read as `or`: the parse goes on and can find errors further right.
            // AndExpr and NotExpr treat `&&` and `!` the same way.
            if (Cur().tok == Tok::Bad)
                Error(Cur().pos, "unknown operator `||`", "did you mean `or`?");
            const Token& t = Take();
            a = MakeBinary(Op::Or, t.pos, std::move(a), AndExpr());
        }
        return a;
    }
    ExprPtr AndExpr() {
        ExprPtr a = NotExpr();
        while (Cur().tok == Tok::And || (Cur().tok == Tok::Bad && Cur().text == "&&")) {
            if (Cur().tok == Tok::Bad)
                Error(Cur().pos, "unknown operator `&&`", "did you mean `and`?");
            const Token& t = Take();
            a = MakeBinary(Op::And, t.pos, std::move(a), NotExpr());
        }
        return a;
    }
    ExprPtr NotExpr() {
        if (Cur().tok == Tok::Not || (Cur().tok == Tok::Bad && Cur().text == "!")) {
            if (Cur().tok == Tok::Bad)
                Error(Cur().pos, "unknown operator `!`", "did you mean `not`?");
            const Token& t = Take();
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Unary;
            e->op = Op::Not;
            e->pos = t.pos;
            // Held while the rule calls itself, so a run of `not` counts against the limit. The
            // operand reaches down to Comparison, so `not a == b` negates the whole comparison.
            const Level level(*this, false);
            e->args.push_back(NotExpr());
            return Node(std::move(e), false);
        }
        return Comparison();
    }
    ExprPtr Comparison() {
        ExprPtr a = Sum();
        // Loops like the other binary rules: `a < b < c` is read as `(a < b) < c`, not as a range
        // test.
        for (;;) {
            Op op;
            switch (Cur().tok) {
            case Tok::Less: op = Op::Lt; break;
            case Tok::LessEq: op = Op::Le; break;
            case Tok::Greater: op = Op::Gt; break;
            case Tok::GreaterEq: op = Op::Ge; break;
            case Tok::EqEq: op = Op::Eq; break;
            case Tok::NotEq: op = Op::Ne; break;
            default: return a;
            }
            const Token& t = Take();
            a = MakeBinary(op, t.pos, std::move(a), Sum());
        }
    }
    ExprPtr Sum() {
        ExprPtr a = Product();
        while (Cur().tok == Tok::Plus || Cur().tok == Tok::Minus) {
            const Token& t = Take();
            a = MakeBinary(t.tok == Tok::Plus ? Op::Add : Op::Sub, t.pos, std::move(a), Product());
        }
        return a;
    }
    ExprPtr Product() {
        ExprPtr a = Unary();
        while (Cur().tok == Tok::Star || Cur().tok == Tok::Slash || Cur().tok == Tok::Percent) {
            const Token& t = Take();
            const Op op = t.tok == Tok::Star ? Op::Mul : t.tok == Tok::Slash ? Op::Div : Op::Mod;
            a = MakeBinary(op, t.pos, std::move(a), Unary());
        }
        return a;
    }
    ExprPtr Unary() {
        if (Cur().tok == Tok::Minus) {
            const Token& t = Take();
            // -2147483648 is a literal of its own.
            if (Cur().tok == Tok::Int && Cur().intValue == 2147483648ll) {
                const Token& n = Take();
                auto e = std::make_unique<Expr>();
                e->kind = ExprKind::IntLit;
                e->pos = t.pos;
                e->intValue = -2147483648ll;
                (void)n;
                return e;
            }
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::Unary;
            e->op = Op::Neg;
            e->pos = t.pos;
            // Bounds a run of `-` signs, which does not pass through Expression. The operand is a
            // Unary and not a Product, so `-a * b` is `(-a) * b`.
            const Level level(*this, false);
            e->args.push_back(Unary());
            return Node(std::move(e), false);
        }
        if (Cur().tok == Tok::Plus) {
            Take();
            // A `+` leaves no node in the tree, so Node cannot see a long run of them; this count
            // is what bounds it.
            const Level level(*this, false);
            return Unary();
        }
        return Postfix();
    }
    // A value and the bullet fields read through it: `b.speed`, `hs[i].x`.
    ExprPtr Postfix() {
        ExprPtr e = Primary();
        // `b.x.y` becomes Field y over Field x over b. The chain is read by a loop, so its length
        // is limited by the height check in Node.
        while (Cur().tok == Tok::Dot) {
            const Token& dot = Take();
            const Token& field = Expect(Tok::Ident, "a bullet's field (as in `b.speed`)");
            auto f = std::make_unique<Expr>();
            f->kind = ExprKind::Field;
            // Where the whole value starts, not the dot; read before e is moved into the args.
            f->pos = e->pos;
            f->name = field.text;
            (void)dot;
            const Level level(*this, false);
            f->args.push_back(std::move(e));
            e = Node(std::move(f), false);
        }
        return e;
    }
    ExprPtr Primary() {
        const Token& t = Cur();
        auto e = std::make_unique<Expr>();
        e->pos = t.pos;
        switch (t.tok) {
        case Tok::Int:
            Take();
            // Reached when no minus stands directly before it, as Unary has taken that case. The
            // literal stays in the tree, marked as failed, and parsing goes on.
            if (t.intValue == 2147483648ll) {
                Error(t.pos, "the integer `" + std::string(t.text) +
                                 "` does not fit in 32 bits (at most 2147483647)");
                e->failed = true;
            }
            e->kind = ExprKind::IntLit;
            e->intValue = t.intValue;
            e->failed = e->failed || t.failed;
            return e;
        case Tok::Real:
            Take();
            e->kind = ExprKind::RealLit;
            e->realValue = t.realValue;
            e->failed = t.failed;
            return e;
        case Tok::True:
        case Tok::False:
            Take();
            e->kind = ExprKind::IntLit;
            // Truth values have no kind of their own: `true` becomes the integer 1 and `false` 0.
            e->intValue = t.tok == Tok::True;
            return e;
        case Tok::LParen: {
            Take();
            ExprPtr inner = Expression();
            Expect(Tok::RParen);
            // Brackets leave no trace in the tree: `(a)` gives the node of `a`, with its position
            // and height.
            return inner;
        }
        case Tok::Ident: {
            Take();
            e->name = t.text;
            // Without a line test: a `(` at the start of the next line still makes a call of the
            // name before it.
            if (Accept(Tok::LParen)) {
                e->kind = ExprKind::Call;
                if (Cur().tok != Tok::RParen) {
                    do e->args.push_back(Expression());
                    while (Accept(Tok::Comma));
                }
                Expect(Tok::RParen);
                return Node(std::move(e), false);
            }
            // The player's position now: values the machine gives, read as
            // built-ins without arguments.
            if (t.text == "player_x" || t.text == "player_y") {
                e->kind = ExprKind::Call;
                return e;
            }
            // A name takes one index: Postfix goes on at a `.` but not at a second `[`.
            if (Accept(Tok::LBracket)) {
                e->kind = ExprKind::Index;
                e->args.push_back(Expression());
                Expect(Tok::RBracket);
                return Node(std::move(e), false);
            }
            e->kind = ExprKind::Name;
            return e;
        }
        case Tok::Spawn:
            Fail("`spawn` is a statement of its own, not a value",
                 "write `spawn " + std::string(Next().text) + "(...)` on its own line");
        case Tok::Await:
            Fail("`await` is a statement of its own, not a value: the task it runs gives none",
                 "write `await " + std::string(Next().text) + "(...)` on its own line");
        case Tok::Wait:
        case Tok::Yield: Fail(Describe(t) + " is a statement of its own, not a value");
        default: {
            std::string hint = HintFor(t);
            // A `!` after an operator such as the `+` in `a + !b` does not pass through NotExpr
            // and ends up here. HintFor knows nothing of it, as kAliases has no entry for `!`.
            if (t.tok == Tok::Bad && t.text == "!") hint = "did you mean `not`?";
            Fail("expected a value, found " + Describe(t), hint);
        }
        }
    }

    std::vector<Token> toks_;
    size_t k_ = 0;
    // Where SkipToTopLevel last restarted; the initial value matches no token.
    size_t lastFail_ = static_cast<size_t>(-1);
    std::vector<Pos> openBraces_;    // where the blocks open now began, outermost first
    bool unclosedReported_ = false;  // the end of the file inside blocks was reported
    int depth_ = 0;       // levels open now (see Level)
    int blockDepth_ = 0;  // blocks open now: the statements' expressions sit this deep
    const std::string& file_;
    Program& program_;
    std::vector<CompileMessage>& messages_;
};

// Edit distance with adjacent transpositions counted as one edit (three
// rows of the table are all it needs).
size_t EditDistance(const std::string& a, const std::string& b) {
    // While row i is filled, last holds row i - 1 and before row i - 2; column j stands for the
    // first j characters of b.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // Row 0: from nothing to the first j characters takes j insertions.
    for (size_t j = 0; j <= b.size(); j++) last[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            // The three ways to get here: drop a character of a, add one of b, or replace one by
            // the other, which is free when they are equal.
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] != b[j - 1])});
            // For "fucn" and "func" at i = 4, j = 4 the last two letters are swapped, so the cost
            // is before[2] + 1 = 0 + 1 = 1, where replacing both would cost 2. The tests on i and
            // j keep the indexes in range and before unread until it holds a real row.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Turns the rows round without copying: the old last becomes before, the finished row
        // becomes last, and the oldest is overwritten next.
        std::swap(before, last);
        std::swap(last, row);
    }
    // The finished row has been moved into last. With an empty a the loop never ran and this is
    // row 0, which gives the length of b.
    return last[b.size()];
}

}  // namespace

CompileMessage MakeMessage(const std::string& file, Pos p, bool error, std::string text,
                           std::string hint) {
    CompileMessage m;
    m.file = file;
    m.line = p.line;
    m.column = p.column;
    m.error = error;
    m.text = std::move(text);
    m.hint = std::move(hint);
    return m;
}

std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    if (name.size() < 3) return best;  // every short name is close to another
    // One more than the largest distance accepted, as the tests below are strict: names of 3 to 5
    // characters allow 1 edit, 6 to 8 allow 2, 9 to 11 allow 3. When no candidate is that near,
    // the result is empty.
    size_t bestDistance = std::max<size_t>(1, name.size() / 3) + 1;
    for (const std::string& c : candidates) {
        // The name itself would be no help as a suggestion.
        if (c == name) continue;
        // The lengths' difference is a bound from below: a long name (a
        // hostile megabyte) is compared with nothing.
        const size_t apart =
            c.size() > name.size() ? c.size() - name.size() : name.size() - c.size();
        if (apart >= bestDistance) continue;
        const size_t d = EditDistance(name, c);
        // Strict, so the earlier of two equally near candidates is kept. Each better find also
        // lowers the bound for the length test above.
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

void ParseProgram(std::string_view source, const std::string& fileName, Program& program,
                  std::vector<CompileMessage>& messages) {
    // Two lists in step: lexPos[i] is the place of lexErrors[i].
    std::vector<std::string> lexErrors;
    std::vector<Pos> lexPos;
    std::vector<Token> tokens = ScanTokens(source, lexErrors, lexPos);
    ParseTokens(std::move(tokens), lexErrors, lexPos, fileName, program, messages);
}

void ParseTokens(std::vector<Token> tokens, const std::vector<std::string>& lexErrors,
                 const std::vector<Pos>& lexPos, const std::string& fileName, Program& program,
                 std::vector<CompileMessage>& messages) {
    Parser parser(std::move(tokens), fileName, program, messages);
    // The scanner's errors are added first, so messages is not ordered by position: one from the
    // last line stands before a syntax error in the first. lexPos must be at least as long as
    // lexErrors.
    for (size_t i = 0; i < lexErrors.size(); i++) parser.Error(lexPos[i], lexErrors[i]);
    parser.Run();
}

}  // namespace lang
