// analyzer.cpp: name resolution, type inference, constant folding, the
// language's rules and the warnings (see analyzer.h).
//
// Parameter and result types are found by running the analysis until they
// stop changing: a parameter without a declared type is an integer unless a
// call passes it a real; a function returns a real when any of its returns
// does. Only the last run's messages are kept. A change that nothing read
// before it (in source order) needs no other run.
#include "lang/analyzer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lang/parser.h"
#include "lang/semantics.h"
#include "script/script_tables.h"

namespace lang {

// The position in the table is the sprite's number: DeclareBuiltinConstants declares entry i as
// the integer constant i, so RING is 0, ORB is 1 and PELLET is 9. Moving a row changes which
// sprite a script's name stands for, and the loop there repeats the table's size of ten.
const SpriteName kSpriteNames[10] = {
    {"RING", "a sky-blue ring"},
    {"ORB", "a red orb (a new bullet's look)"},
    {"STAR", "a gold five-pointed star"},
    {"DIAMOND", "a green diamond"},
    {"RICE", "an orange rice grain"},
    {"SPARK", "a deep-blue eight-rayed spark"},
    {"HALO", "a violet orb in a ring"},
    {"CROSS", "a magenta cross (an X)"},
    {"KUNAI", "a teal kunai"},
    {"PELLET", "a small silver-white pellet"},
};

namespace {

// Both argument bounds are inclusive. AnalyzeCall checks them before its switch looks at single
// arguments, so a case there may index up to minArgs - 1 without a test of its own.
struct BuiltinInfo {
    const char* name;
    Builtin id;
    int minArgs, maxArgs;
};
// Name lookup, the argument counts, the suggestions for misspelt names and BuiltinNames all read
// this table. A new row also needs its result type in AnalyzeCall's switch and a decision in
// Reserved, GivesNothing, GivesInt and IsExtension. The bounds cannot express a gap: `clear` is
// listed as 0 to 3, and AnalyzeCall refuses 1 and 2 itself.
constexpr BuiltinInfo kBuiltins[] = {
    {"sin", Builtin::Sin, 1, 1},
    {"cos", Builtin::Cos, 1, 1},
    {"tan", Builtin::Tan, 1, 1},
    {"atan2", Builtin::Atan2, 2, 2},
    {"sqrt", Builtin::Sqrt, 1, 1},
    {"abs", Builtin::Abs, 1, 1},
    {"floor", Builtin::Floor, 1, 1},
    {"min", Builtin::Min, 2, 2},
    {"max", Builtin::Max, 2, 2},
    {"clamp", Builtin::Clamp, 3, 3},
    {"lerp", Builtin::Lerp, 3, 3},
    {"int", Builtin::Int, 1, 1},
    {"real", Builtin::Real, 1, 1},
    {"rand", Builtin::Rand, 2, 2},
    {"randi", Builtin::Randi, 2, 2},
    {"fire", Builtin::Fire, 4, 5},
    {"sprite", Builtin::Sprite, 2, 2},
    {"moveto", Builtin::MoveTo, 3, 3},
    {"player_x", Builtin::PlayerX, 0, 0},
    {"player_y", Builtin::PlayerY, 0, 0},
    {"aim", Builtin::Aim, 2, 2},
    {"alive", Builtin::Alive, 1, 1},
    {"vanish", Builtin::Vanish, 1, 1},
    {"change_speed", Builtin::ChangeSpeed, 3, 3},
    {"turn_to", Builtin::TurnTo, 3, 3},
    {"accelerate", Builtin::Accelerate, 4, 4},
    {"home", Builtin::Home, 2, 2},
    {"print", Builtin::Print, 0, 16},
    {"clear", Builtin::Clear, 0, 3},
    {"count", Builtin::Count, 0, 0},
    {"stop", Builtin::Stop, 1, 1},
    {"running", Builtin::Running, 1, 1},
    {"turn_by", Builtin::TurnBy, 3, 3},
    {"laser", Builtin::Laser, 6, 7},
    {"loose_laser", Builtin::LooseLaser, 7, 7},
    {"curvy_laser", Builtin::CurvyLaser, 7, 7},
};
// print takes as many values as the machine's argument queue holds.
static_assert(kArgumentQueueSize == 16);

bool IsLaser(Builtin b) {
    return b == Builtin::Laser || b == Builtin::LooseLaser || b == Builtin::CurvyLaser;
}

// The words a program's own names may not take. The later ones may be taken
// (a call then runs the program's function), so that files written before
// them keep their meaning.
bool Reserved(Builtin b) {
    // None is excluded because FindBuiltin gives it for a name that is no built-in. A program's
    // function `count` passes this test, and AnalyzeCall looks among the program's routines before
    // the built-ins, so the call reaches the program's one.
    return b != Builtin::None && b != Builtin::Print && b != Builtin::Clear &&
           b != Builtin::Count && b != Builtin::Stop && b != Builtin::Running &&
           b != Builtin::TurnBy && !IsLaser(b);
}

struct FieldInfo {
    const char* name;
    BulletField id;
};
// Shared by FindField, the suggestions of DidYouMeanField and FieldNames, which returns the names
// in this order. A field's type is decided elsewhere, in IsIntField, and its host property in
// FieldProperty; a field missing from those two is taken for a real and for the sprite property.
constexpr FieldInfo kFields[] = {
    {"x", BulletField::X},           {"y", BulletField::Y},
    {"speed", BulletField::Speed},   {"angle", BulletField::Angle},
    {"accel", BulletField::Accel},   {"spin", BulletField::Spin},
    {"look", BulletField::Look},     {"vx", BulletField::Vx},
    {"vy", BulletField::Vy},         {"ax", BulletField::Ax},
    {"ay", BulletField::Ay},         {"max_speed", BulletField::MaxSpeed},
    {"hit", BulletField::Hit},       {"graze", BulletField::Graze},
    {"color", BulletField::Color},   {"turned", BulletField::Turned},
    {"length", BulletField::Length}, {"width", BulletField::Width},
};

// What a built-in with no value gives: nothing.
bool GivesNothing(Builtin b) {
    // These are the built-ins to which AnalyzeCall's switch gives the type Void, and the two must
    // agree. The list gives the type of a call with a wrong number of arguments, and it keeps such
    // a call quiet when it stands as a statement.
    return b == Builtin::Sprite || b == Builtin::MoveTo || b == Builtin::Vanish ||
           b == Builtin::ChangeSpeed || b == Builtin::TurnTo || b == Builtin::TurnBy ||
           b == Builtin::Accelerate || b == Builtin::Home || b == Builtin::Print ||
           b == Builtin::Stop;
}

// What a built-in with a value gives when its call is refused.
bool GivesInt(Builtin b) {
    // Asked after GivesNothing; what neither function names counts as real. That includes `abs`,
    // `min`, `max` and `clamp`, whose type otherwise follows their arguments.
    return b == Builtin::Int || b == Builtin::Floor || b == Builtin::Randi || b == Builtin::Fire ||
           b == Builtin::Alive || b == Builtin::Clear || b == Builtin::Count ||
           b == Builtin::Running || IsLaser(b);
}

// Real wins over the rest, and two operands without a real give Int even when one is Void. An
// operand that gave no value therefore brings no extra type error into the expression around it.
Type Promote(Type a, Type b) { return a == Type::Real || b == Type::Real ? Type::Real : Type::Int; }

std::string Quote(const std::string& s) { return "`" + s + "`"; }

// Walks the syntax tree and writes its findings into it: symbols, slots, types, folded constants,
// and the flags a program's features set. Run declares the built-in constants, registers routines
// by name, declares the globals, analyses the bodies, then makes the checks that need the whole
// program. One object serves all runs. What it learned of parameter types (paramTypes_) and result
// types (Routine::returns) carries over from run to run, and both only widen, up to Real, which is
// why repeated runs settle. The routines and their parameters must stay where they are in memory,
// as their addresses are keys.
class Analyzer {
public:
    // `parseFailed`: the parser reported errors, so an empty tree may be what
    // is left of a file that holds something.
    Analyzer(Program& p, const std::string& file, std::vector<CompileMessage>& messages,
             bool parseFailed, double rank)
        : program_(p), file_(file), messages_(messages), parseFailed_(parseFailed), rank_(rank) {}

    // One run over the whole program; true when a parameter or result type changed.
    bool Run() {
        // The same tree is walked again, so the tables and counters a run fills are emptied first;
        // otherwise slots would go on counting and names would look declared twice. paramTypes_
        // and the routines' `returns` are left alone on purpose: they are what one run hands to
        // the next. The messages cleared here are the analyser's own list, not the parser's.
        changed_ = false;
        returnsRead_.clear();
        analyzed_.clear();
        messages_.clear();
        program_.globalSymbols.clear();
        globals_.clear();
        routinesByName_.clear();
        program_.intGlobals = program_.realGlobals = 0;
        program_.usesHandles = false;
        program_.taskHandles = false;
        program_.awaits = false;
        program_.extensions.clear();
        program_.maxTasks = 0;
        maxTasksPos_ = Pos{};
        program_.mainTask = nullptr;
        // Comes before the globals, because their initial values may use these names and
        // IsBuiltinName finds them in globals_.
        DeclareBuiltinConstants();
        // Names are registered for all routines before a body is looked at, so a call may stand
        // above the function it calls.
        for (auto& r : program_.routines) {
            r->locals.clear();
            r->calls.clear();
            r->intLocals = r->realLocals = 0;
            r->spawned = false;
            r->awaited = false;
            r->waits = false;
            // The remaining kinds are blocks that are not called by name; they are reset like the
            // others but enter no table.
            if (r->kind != Routine::Kind::Function && r->kind != Routine::Kind::Task) continue;
            if (Reserved(FindBuiltin(r->name)) || r->name == "frame") {
                Error(r->pos, Quote(r->name) + " is the name of a built-in; choose another name");
                // The refused routine stays out of the table, but its body is still analysed
                // below, so the errors inside it show in the same compile.
                continue;
            }
            if (routinesByName_.count(r->name)) {
                Error(r->pos, "a second function or task named " + Quote(r->name));
                continue;
            }
            routinesByName_[r->name] = r.get();
            if (r->kind == Routine::Kind::Task && r->name == "main") {
                // Set even when the parameters are wrong, so that the warning that nothing runs is
                // not added to that error.
                program_.mainTask = r.get();
                if (!r->params.empty())
                    Error(r->pos, "the task `main` takes no parameters (it starts by itself)");
            }
        }
        // Globals in source order: a global's initial value may use those before it.
        for (Global& g : program_.globals) DeclareGlobal(g);
        // Bodies come after all globals, so a routine may use a global declared further down the
        // file, unlike a global's initial value.
        for (auto& r : program_.routines) AnalyzeRoutine(*r);
        // Also an empty file, or one of comments only, runs nothing.
        // After a syntax error the tree may have lost the part that runs
        // (an `update` whose `}` is missing): nothing is said.
        if (!program_.update && !program_.mainTask && !parseFailed_)
            Warn(Pos{1, 1}, "nothing runs: the file has neither `update { }` nor `task main()`");
        // Both checks need finished bodies: the recursion check follows the `calls` lists the
        // bodies filled, and the limit on tasks depends on whether an extension was used anywhere.
        CheckRecursion();
        CheckMaxTasks();
        // With the extensions the world keeps the handles: no table of our own.
        if (program_.extended()) program_.usesHandles = false;
        // True means that something analysed earlier in this run read a type that has changed
        // since, so the types in the tree may be stale and AnalyzeProgram runs again.
        return changed_;
    }

private:
    void Error(Pos p, std::string text, std::string hint = "") {
        Message(p, true, std::move(text), std::move(hint));
    }
    void Warn(Pos p, std::string text, std::string hint = "") {
        Message(p, false, std::move(text), std::move(hint));
    }
    // An extension used at `p`; each is listed once, at its first use.
    void Extension(Pos p, const std::string& what) {
        for (const ExtensionUse& u : program_.extensions)
            if (u.what == what) return;
        program_.extensions.push_back(ExtensionUse{p, what});
    }

    // MAX_TASKS is checked once the whole program is seen: with the
    // extensions the memory can grow (ReserveMemory), and more fit.
    void CheckMaxTasks() {
        // Zero stands for no usable MAX_TASKS: either the program has none, or its value was
        // refused in DeclareGlobal with an error of its own.
        if (program_.maxTasks == 0) return;
        const int64_t limit = program_.extended() ? kMaxTasksExtended : kMemoryCells;
        if (program_.maxTasks > limit) {
            Error(maxTasksPos_, "MAX_TASKS = " + std::to_string(program_.maxTasks) +
                                    " is more tasks than the machine's memory holds (at most " +
                                    std::to_string(limit) +
                                    (program_.extended() ? " with the extensions)" : ")"));
            program_.maxTasks = 0;
        }
    }

    void Message(Pos p, bool error, std::string text, std::string hint) {
        messages_.push_back(MakeMessage(file_, p, error, std::move(text), std::move(hint)));
    }

    // The program owns the symbol. The raw pointer stays good while the list grows, because the
    // list moves the unique_ptrs and not the symbols. Entering the name in globals_ is left to the
    // caller.
    Symbol* NewGlobalSymbol(const std::string& name, Symbol::Kind kind, Type type, Pos pos) {
        auto s = std::make_unique<Symbol>();
        s->name = name;
        s->kind = kind;
        s->type = type;
        s->pos = pos;
        Symbol* raw = s.get();
        program_.globalSymbols.push_back(std::move(s));
        return raw;
    }

    void DeclareConstant(const std::string& name, Type type, int64_t i, double r) {
        Symbol* s = NewGlobalSymbol(name, Symbol::Kind::Const, type, Pos{});
        s->intValue = i;
        s->realValue = r;
        s->used = true;
        globals_[name] = s;
    }

    void DeclareBuiltinConstants() {
        DeclareConstant("PI", Type::Real, 0, kPi);
        DeclareConstant("DT", Type::Real, 0, 0.01667);
        DeclareConstant("PLAYER_START_X", Type::Real, 0, 400.0);
        DeclareConstant("PLAYER_START_Y", Type::Real, 0, 400.0);
        DeclareConstant("FIELD_W", Type::Real, 0, 800.0);
        DeclareConstant("FIELD_H", Type::Real, 0, 600.0);
        // The rank is a compile-time constant, so it is folded into the code: with a rank of 0.5,
        // `10 * rank` becomes 5.0. Another rank needs another compile.
        DeclareConstant("rank", Type::Real, 0, rank_);
        for (int i = 0; i < 10; i++) DeclareConstant(kSpriteNames[i].name, Type::Int, i, 0);
        // Unlike the names above this is a variable, so nothing folds it. readOnly makes an
        // assignment to it an error, and the slot of -1 keeps it out of the count of integer
        // globals.
        Symbol* frame = NewGlobalSymbol("frame", Symbol::Kind::Global, Type::Int, Pos{});
        frame->readOnly = true;
        frame->used = true;
        frame->slot = -1;  // the frame counter's own register
        globals_["frame"] = frame;
    }

    // A program's own global has a real line number, so a second declaration of it is not taken
    // for a built-in here and gets the message about declaring twice instead.
    bool IsBuiltinName(const std::string& name) const {
        const auto it = globals_.find(name);
        return Reserved(FindBuiltin(name)) || (it != globals_.end() && it->second->pos.line == 0);
    }

    // Handles three forms: a `const`, an array (marked by the operator Mul) and a variable. In
    // each the name enters globals_ after the value was analysed, so `let a = a + 1` at the top
    // level reports an unknown name rather than reading itself.
    void DeclareGlobal(Global& g) {
        Stmt& s = *g.decl;
        if (IsBuiltinName(s.name)) {
            Error(s.pos, Quote(s.name) + " is the name of a built-in; choose another name");
            return;
        }
        if (globals_.count(s.name) || routinesByName_.count(s.name)) {
            Error(s.pos, Quote(s.name) + " is declared twice at the top level");
            return;
        }
        // AnalyzeRoutine leaves its outermost scope behind, so on a second run the last routine's
        // parameters would be visible here. With no scope and no routine, names resolve against
        // globals_ alone, and `fire` in an initial value is refused.
        scopes_.clear();
        routine_ = nullptr;
        if (g.isConst) {
            Expr* e = s.exprs[0].get();
            Analyze(*e);
            if (e->failed) return;
            if (!e->isConst) {
                Error(e->pos, "the value of a `const` must be known when compiling",
                      "use `let` for a value computed when the pattern runs");
                return;
            }
            Symbol* c = NewGlobalSymbol(s.name, Symbol::Kind::Const, e->type, s.pos);
            c->intValue = e->intValue;
            c->realValue = e->realValue;
            c->used = true;
            globals_[s.name] = c;
            s.symbol = c;
            if (s.name == "MAX_TASKS") {
                // More tasks than there are memory cells can never fit (each
                // takes a cell of the order and a record); the memory layout
                // reports exactly what a count below that needs.
                if (e->type != Type::Int || e->intValue < 1) {
                    Error(e->pos, "MAX_TASKS must be a positive integer");
                } else {
                    // The cast loses nothing: Fold takes a 32-bit integer, so a constant's value
                    // fits. The position is kept because the upper limit is checked at the end of
                    // the run, in CheckMaxTasks.
                    program_.maxTasks = static_cast<int>(e->intValue);
                    maxTasksPos_ = e->pos;
                }
            }
            return;
        }
        if (s.op == Op::Mul) {  // an array
            Expr* size = s.exprs[0].get();
            Analyze(*size);
            Type type = s.declared == Type::Void ? Type::Int : s.declared;
            Symbol* a = NewGlobalSymbol(s.name, Symbol::Kind::Array, type, s.pos);
            // The empty branch keeps quiet about a size whose error was already given. After a
            // refused size the symbol is still declared, so uses of the array do not add errors,
            // and the index check skips an array whose size is not positive.
            if (size->failed) {
            } else if (!size->isConst || size->type != Type::Int) {
                Error(size->pos, "an array's size must be an integer known when compiling",
                      "use a number or a `const`");
            } else if (size->intValue < 1 || size->intValue > 9744) {
                Error(size->pos,
                      "an array holds 1 to 9744 values, not " + std::to_string(size->intValue));
            } else {
                a->size = static_cast<int>(size->intValue);
            }
            if (s.exprs.size() > 1) {
                Expr* init = s.exprs[1].get();
                Analyze(*init);
                if (init->failed) {
                } else if (!init->isConst) {
                    Error(init->pos, "an array's initial value must be known when compiling");
                } else {
                    // Without a declared type the array takes that of its initial value: a start
                    // of 0.5 makes it real, a start of 0 leaves it integer. A declared real array
                    // accepts an integer start.
                    if (s.declared == Type::Void)
                        a->type = init->type;
                    else if (s.declared == Type::Int && init->type == Type::Real)
                        Error(init->pos, "an `int` array cannot start as a real",
                              "write an integer, or declare it `: real`");
                    // Asks whether the start differs from plain zero. Since -0.0 compares equal to
                    // 0.0, the sign bit is looked at too: 0 and 0.0 give false, 0.5 and -0.0 give
                    // true.
                    a->hasInit = init->type == Type::Real
                                     ? init->realValue != 0.0 || std::signbit(init->realValue)
                                     : init->intValue != 0;
                    // The real value is filled for an integer start as well, so an array declared
                    // `: real` and started with 3 has 3.0 at hand.
                    a->realValue = init->type == Type::Real ? init->realValue
                                                            : static_cast<double>(init->intValue);
                    a->intValue = init->intValue;
                }
            }
            a->used = true;
            globals_[s.name] = a;
            s.symbol = a;
            return;
        }
        Type type = s.declared;
        Expr* init = s.exprs[0].get();
        // The expression is null for a declaration with a type alone, such as `let v: real`.
        if (init) {
            Analyze(*init);
            // Must come before the type is read: it turns a call of a function without a result
            // from Void into an integer, which the next line would otherwise refuse.
            ValueOfNothing(*init);
            if (init->type == Type::Void && !init->failed) Error(init->pos, "this gives no value");
            if (type == Type::Void)
                type = init->type == Type::Real ? Type::Real : Type::Int;
            else if (type == Type::Int && init->type == Type::Real)
                Error(init->pos, "cannot store a real in the integer " + Quote(s.name),
                      "write `int(...)`, or declare it `: real`");
        } else if (type == Type::Void) {
            Error(s.pos, "give " + Quote(s.name) + " a value or a type",
                  "`let " + s.name + " = 0` or `let " + s.name + ": real`");
            // After the error the variable is declared as an integer all the same, so later uses
            // of the name are not reported as unknown.
            type = Type::Int;
        }
        Symbol* v = NewGlobalSymbol(s.name, Symbol::Kind::Global, type, s.pos);
        // Integers and reals are numbered separately, both from 0: `let a = 1`, `let b = 0.5`,
        // `let c = 2` get integer slot 0, real slot 0 and integer slot 1.
        v->slot = type == Type::Real ? program_.realGlobals++ : program_.intGlobals++;
        globals_[s.name] = v;
        s.symbol = v;
    }

    // ---- routines ----
    void AnalyzeRoutine(Routine& r) {
        routine_ = &r;
        // Entered before the body is walked. From here on, a call that turns one of this routine's
        // parameters into a real comes too late for this run, and CheckArguments then asks for
        // another; a call from inside the routine itself counts too.
        analyzed_.insert(&r);
        scopes_.clear();
        // This scope holds the parameters, and AnalyzeBlock opens a further one for the body. A
        // `let` in the body may therefore reuse a parameter's name and hides it.
        scopes_.emplace_back();
        loopDepth_ = 0;
        Param* firstParam = nullptr;
        for (Param& p : r.params) {
            if (!firstParam) firstParam = &p;
            // A reference into the map, so the default set in the next line is stored. A Real put
            // there by a call, in this run or an earlier one, is kept; a declared type goes before
            // it.
            Type& inferred = paramTypes_[&p];
            if (inferred == Type::Void) inferred = Type::Int;
            const Type type = p.declared != Type::Void ? p.declared : inferred;
            if (scopes_.back().count(p.name))
                Error(p.pos, "a second parameter named " + Quote(p.name));
            // Parameters are declared before the locals and so take the first slots of their type:
            // an integer, a real and an integer get integer 0, real 0 and integer 1.
            p.symbol = Declare(p.name, type, p.pos);
            p.symbol->used = true;  // parameters are not warned about
        }
        hasReturnValue_ = false;
        hasBareReturn_ = false;
        AnalyzeBlock(r.body);
        // Asked of functions alone, because a value returned from another kind of routine is
        // already an error at the `return`.
        if (r.kind == Routine::Kind::Function) {
            if (hasReturnValue_ && hasBareReturn_)
                Error(r.pos, "the function " + Quote(r.name) +
                                 " returns a value on some paths and none on others");
        }
        // A symbol counts as used once it is read. An assignment looks its target up without
        // marking it, so `let x = 0` followed by `x = 5` or `x += 1` still draws the warning.
        for (auto& s : r.locals)
            if (!s->used) Warn(s->pos, Quote(s->name) + " is given a value that is never used");
        routine_ = nullptr;
    }

    // Needs a current routine. Slots are not given back when a block ends: two blocks one after
    // the other with an integer each take two slots. A repeated name replaces the scope's entry
    // while the earlier symbol stays in the routine's list, so pointers to it hold.
    Symbol* Declare(const std::string& name, Type type, Pos pos) {
        auto s = std::make_unique<Symbol>();
        s->name = name;
        s->kind = Symbol::Kind::Local;
        s->type = type;
        s->pos = pos;
        s->owner = routine_;
        s->slot = type == Type::Real ? routine_->realLocals++ : routine_->intLocals++;
        Symbol* raw = s.get();
        routine_->locals.push_back(std::move(s));
        scopes_.back()[name] = raw;
        return raw;
    }

    // Searches from the innermost scope outwards and then the globals, so a local hides a global,
    // including a built-in constant such as PI. Null means unknown; reporting that is left to the
    // caller, since the fitting message differs.
    Symbol* Lookup(const std::string& name) {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            const auto f = it->find(name);
            if (f != it->end()) return f->second;
        }
        const auto g = globals_.find(name);
        return g == globals_.end() ? nullptr : g->second;
    }

    std::vector<std::string> VisibleNames() const {
        std::vector<std::string> names;
        for (const auto& scope : scopes_)
            for (const auto& [n, s] : scope) names.push_back(n);
        for (const auto& [n, s] : globals_) names.push_back(n);
        for (const auto& [n, r] : routinesByName_) names.push_back(n);
        for (const BuiltinInfo& b : kBuiltins) names.push_back(b.name);
        return names;
    }

    // An empty result means no name was near enough, and is passed on as an empty hint.
    std::string DidYouMean(const std::string& name) const {
        const std::string close = ClosestName(name, VisibleNames());
        return close.empty() ? "" : "did you mean " + Quote(close) + "?";
    }

    // Leaving the block drops its names but not its symbols: those belong to the routine, so the
    // tree may go on pointing to them.
    void AnalyzeBlock(Block& b) {
        scopes_.emplace_back();
        for (auto& s : b) AnalyzeStmt(*s);
        scopes_.pop_back();
    }

    // A function with no `return` of a value gives 0 where a call of it is
    // used as a value (falling off its end, or a bare `return`, returns 0):
    // its result becomes an integer. Called where a value is needed.
    void ValueOfNothing(Expr& e) {
        // A function that does return a value somewhere is left alone even while its type is still
        // Void. That happens when the call is met before the body in the first run; the `return`
        // will set the type and ask for another run, and an integer assumed here would be a guess.
        if (e.type != Type::Void || e.failed || e.kind != ExprKind::Call || !e.callee ||
            e.callee->kind != Routine::Kind::Function || ReturnsValue(e.callee->body))
            return;
        // Stored in the function and not just in this call, so that later calls read Int directly.
        // For `function f() { }`, the use `let x = f()` makes x an integer.
        e.callee->returns = Type::Int;
        e.type = Type::Int;
        // This call's own reading is put right here; any other is stale.
        if (returnsRead_[e.callee] > 1) changed_ = true;
    }

    // The checks on `failed` keep a part that was already reported from drawing a second message.
    // A real is refused rather than converted, because conditions are integers: a comparison folds
    // to 0 or 1.
    void RequireCondition(Expr& e) {
        Analyze(e);
        ValueOfNothing(e);
        if (e.type == Type::Real)
            Error(e.pos, "a condition must be an integer (a comparison gives one); this is a real",
                  "compare it, as in `x != 0.0`");
        else if (e.type == Type::Void && !e.failed)
            Error(e.pos, "this gives no value to test");
    }

    // `what` starts the message's sentence, as in "an array index must be an integer". This
    // analyses the expression itself, so calling it on one that was analysed before would repeat
    // that expression's messages.
    void RequireInt(Expr& e, const std::string& what) {
        Analyze(e);
        ValueOfNothing(e);
        if (e.type == Type::Real)
            Error(e.pos, what + " must be an integer, not a real",
                  "write `int(...)` to truncate it");
        else if (e.type == Type::Void && !e.failed)
            Error(e.pos, "this gives no value");
    }

    // The call let through without a message may also be one that stands above its function, whose
    // result type the first run has not reached yet. Its type stays Void for this run, and callers
    // must cope with that.
    void RequireValue(Expr& e) {
        Analyze(e);
        ValueOfNothing(e);
        // A function whose result is not known yet (it recurses) is reported as recursion.
        if (e.type == Type::Void && !e.failed &&
            !(e.kind == ExprKind::Call && e.callee && ReturnsValue(e.callee->body)))
            Error(e.pos, "this gives no value");
    }

    // Goes by the tree alone, through nested blocks, and does not ask whether the `return` can be
    // reached. Its answer is thus the same before and after the function's body was analysed.
    static bool ReturnsValue(const Block& b) {
        for (const auto& s : b) {
            if (s->kind == StmtKind::Return && !s->exprs.empty()) return true;
            for (const Block& inner : s->blocks)
                if (ReturnsValue(inner)) return true;
        }
        return false;
    }

    // Reads the folded condition, so the condition must have been analysed first. `while 1`
    // counts; a loop on a variable does not, even if nothing changes that variable.
    static bool LoopNeverEnds(const Stmt& s) {
        return s.kind == StmtKind::While && s.exprs[0]->isConst && s.exprs[0]->type == Type::Int &&
               s.exprs[0]->intValue != 0;
    }

    // Whether `b` holds a wait (anywhere) or a break of the loop it belongs to.
    static void Scan(const Block& b, bool& waits, bool& breaks, int depth) {
        for (const auto& s : b) {
            // An await may wait (in the task it runs).
            if (s->kind == StmtKind::Wait || s->kind == StmtKind::Await) waits = true;
            // `depth` counts the loops entered below the one in question. In `while 1 { repeat 3 {
            // break } }` the break is found at depth 1 and ends just the `repeat`, so it does not
            // count; an `if` around a break adds no depth. A `return` leaves all loops and counts
            // at any depth.
            if (s->kind == StmtKind::Break && depth == 0) breaks = true;
            if (s->kind == StmtKind::Return) breaks = true;
            const bool loop = s->kind == StmtKind::While || s->kind == StmtKind::For ||
                              s->kind == StmtKind::Repeat;
            for (const Block& inner : s->blocks) Scan(inner, waits, breaks, depth + (loop ? 1 : 0));
        }
    }

    void AnalyzeStmt(Stmt& s) {
        switch (s.kind) {
        case StmtKind::Let: {
            if (s.op == Op::Mul) {
                Error(s.pos, "arrays are declared at the top level of the file",
                      "move `let " + s.name + "[...]` out of the block");
                return;
            }
            if (s.spawn) TaskHandle(*s.spawn);
            Type type = s.declared;
            Expr* init = s.exprs[0].get();
            if (init) {
                RequireValue(*init);
                if (type == Type::Void)
                    type = init->type == Type::Real ? Type::Real : Type::Int;
                else if (type == Type::Int && init->type == Type::Real)
                    Error(init->pos, "cannot store a real in the integer " + Quote(s.name),
                          "write `int(...)`, or declare it `: real`");
            } else if (type == Type::Void) {
                Error(s.pos, "give " + Quote(s.name) + " a value or a type",
                      "`let " + s.name + " = 0` or `let " + s.name + ": real`");
                type = Type::Int;
            }
            // Looks at the innermost scope alone: the same name in an enclosing block is legal and
            // gets hidden.
            if (scopes_.back().count(s.name))
                Error(s.pos, Quote(s.name) + " is declared twice in this block");
            // Comes after the value was analysed, so the right side of `let x = x + 1` finds an
            // outer `x` and not the new one.
            s.symbol = Declare(s.name, type, s.pos);
            return;
        }
        case StmtKind::Assign: {
            if (s.spawn) TaskHandle(*s.spawn);
            Expr& t = *s.target;
            Expr& v = *s.exprs[0];
            RequireValue(v);
            Symbol* sym = nullptr;
            if (t.kind == ExprKind::Name) {
                // Looked up directly instead of through Analyze, which would mark the variable as
                // used and so silence the warning about values never read.
                sym = Lookup(t.name);
                t.symbol = sym;
                if (!sym) {
                    // The name belongs to a declaration the parser could not read; that error was
                    // given, and an unknown name here would merely follow from it.
                    if (program_.unparsed.count(t.name)) return;
                    // `x += 1` needs an old value, so it cannot be meant as a declaration, and the
                    // advice to write `let` is kept for a plain `=`.
                    if (s.op != Op::None) {
                        Error(t.pos, "unknown variable " + Quote(t.name), DidYouMean(t.name));
                        return;
                    }
                    // A first assignment: most likely a new variable.
                    const std::string near = DidYouMean(t.name);
                    Error(t.pos, Quote(t.name) + " is assigned, but no `let` declares it",
                          near.empty()
                              ? "a new variable is declared with `let`: `let " + t.name + " = ...`"
                              : near + " (a new variable starts with `let`)");
                    return;
                }
                if (sym->kind == Symbol::Kind::Const) {
                    Error(t.pos, Quote(t.name) + " is a constant and cannot change");
                    return;
                }
                if (sym->kind == Symbol::Kind::Array) {
                    Error(t.pos, "an array is changed one element at a time",
                          "write `" + t.name + "[i] = ...`");
                    return;
                }
                if (sym->readOnly) {
                    Error(t.pos, Quote(t.name) +
                                     (t.name == "frame" ? " is counted by the machine"
                                                        : " is the loop's variable") +
                                     " and cannot be assigned to");
                    return;
                }
                t.type = sym->type;
            } else if (t.kind == ExprKind::Index) {
                Analyze(t);
                sym = t.symbol;
                // Null when the name is unknown or is not an array; Analyze has reported either
                // case.
                if (!sym) return;
            } else if (t.kind == ExprKind::Field) {
                // Fields are finished within this branch, because they have no symbol, and the
                // messages further down quote a symbol's name and line.
                Analyze(t);
                if (t.failed) return;
                if (s.op == Op::Mod && t.type == Type::Real)
                    Error(s.pos, "`%=` takes integers",
                          "a real has no remainder here; use `x - floor(x / m) * m`");
                else if (t.type == Type::Int && v.type == Type::Real)
                    Error(v.pos, "a bullet's `look` is an integer, and this is a real",
                          "write `int(...)`");
                if ((s.op == Op::Div || s.op == Op::Mod) && t.type == Type::Int && v.isConst &&
                    !v.failed && v.type == Type::Int && v.intValue == 0)
                    Error(v.pos, s.op == Op::Div ? "integer division by zero"
                                                 : "integer remainder by zero");
                return;
            } else {
                return;
            }
            const Type target = t.type;
            if (s.op == Op::Mod && (target == Type::Real || v.type == Type::Real))
                Error(s.pos, "`%=` takes integers",
                      "a real has no remainder here; use `x - floor(x / m) * m`");
            else if (target == Type::Int && v.type == Type::Real)
                Error(
                    v.pos,
                    "cannot store a real in the integer " + Quote(sym->name) +
                        (sym->pos.line ? " (declared at line " + std::to_string(sym->pos.line) + ")"
                                       : ""),
                    "write `int(...)` to truncate, or declare it with a real value (`let " +
                        sym->name + " = 0.0`)");
            // Applies to integer targets: `r /= 0` with a real `r` is accepted. A divisor that is
            // not constant passes as well, since its value is not known here.
            if ((s.op == Op::Div || s.op == Op::Mod) && target == Type::Int && v.isConst &&
                !v.failed && v.type == Type::Int && v.intValue == 0)
                Error(v.pos,
                      s.op == Op::Div ? "integer division by zero" : "integer remainder by zero");
            return;
        }
        case StmtKind::If:
            for (auto& c : s.exprs) RequireCondition(*c);
            for (auto& b : s.blocks) AnalyzeBlock(b);
            return;
        case StmtKind::While: {
            // Comes first because LoopNeverEnds relies on the condition being folded.
            RequireCondition(*s.exprs[0]);
            if (LoopNeverEnds(s)) {
                bool waits = false, breaks = false;
                Scan(s.blocks[0], waits, breaks, 0);
                // In a task either a wait or a way out is enough, so the usual `while 1 { ...
                // wait(1) }` stays quiet. Elsewhere a wait is an error in itself, and a way out is
                // the one thing that counts.
                if (routine_->kind == Routine::Kind::Task && !waits && !breaks)
                    Warn(s.pos,
                         "this loop never ends and never waits: the task would run until the "
                         "machine's instruction limit stops the script",
                         "add `wait(1)` (or `yield`) inside the loop");
                else if (routine_->kind != Routine::Kind::Task && !breaks)
                    Warn(s.pos,
                         "this loop never ends: the script would stop at the machine's instruction "
                         "limit",
                         routine_->kind == Routine::Kind::Update
                             ? "`update` runs once a frame; to go on over frames use a task that "
                               "waits"
                             : "");
            }
            loopDepth_++;
            AnalyzeBlock(s.blocks[0]);
            loopDepth_--;
            return;
        }
        case StmtKind::For: {
            // A walk over the bullets gives each one's handle; a range its
            // bounds' (and step's) type.
            Type type = Type::Int;
            if (s.bullets) {
                Extension(s.pos, "`for ... in bullets`");
            } else {
                Expr& from = *s.exprs[0];
                Expr& to = *s.exprs[1];
                RequireValue(from);
                RequireValue(to);
                // One real among the bounds or the step makes the loop variable real: from 0 to 10
                // with a step of 0.5 gives a real variable, while whole bounds and a whole step
                // give an integer.
                type = Promote(from.type, to.type);
            }
            if (!s.bullets && s.exprs.size() > 2) {
                Expr& step = *s.exprs[2];
                // Plain Analyze is enough for the step: a call that gives nothing is not constant,
                // and is refused for that reason below.
                Analyze(step);
                type = Promote(type, step.type);
                if (step.failed) {
                } else if (!step.isConst)
                    Error(step.pos, "a loop's `step` must be known when compiling",
                          "use a number or a `const`");
                else if ((step.type == Type::Int && step.intValue == 0) ||
                         (step.type == Type::Real && step.realValue == 0.0))
                    Error(step.pos, "a loop's `step` cannot be zero");
            }
            // The variable gets a scope of its own, opened after the bounds were analysed, so they
            // cannot refer to it. It is read-only, which makes an assignment in the body an error,
            // and is marked used, as a loop may run just for its count.
            scopes_.emplace_back();
            s.symbol = Declare(s.name, type, s.pos);
            s.symbol->readOnly = true;
            s.symbol->used = true;
            loopDepth_++;
            AnalyzeBlock(s.blocks[0]);
            loopDepth_--;
            scopes_.pop_back();
            return;
        }
        case StmtKind::Repeat:
            RequireInt(*s.exprs[0], "the count of `repeat`");
            loopDepth_++;
            AnalyzeBlock(s.blocks[0]);
            loopDepth_--;
            return;
        case StmtKind::Break:
        case StmtKind::Continue:
            if (loopDepth_ == 0)
                Error(s.pos, std::string("`") + (s.kind == StmtKind::Break ? "break" : "continue") +
                                 "` outside a loop");
            return;
        case StmtKind::Return:
            if (!s.exprs.empty()) {
                // Analysed before the kind of routine is checked, so errors inside the value are
                // reported even where no value may be returned.
                RequireValue(*s.exprs[0]);
                if (routine_->kind != Routine::Kind::Function) {
                    Error(s.pos,
                          std::string("only a function returns a value; ") +
                              (routine_->kind == Routine::Kind::Task ? "a task" : "this block") +
                              " just ends");
                    return;
                }
                hasReturnValue_ = true;
                const Type t = s.exprs[0]->type;
                // Void here means the value is a call whose result is not known yet; it tells
                // nothing about this function, so the type stays as it was.
                if (t != Type::Void) {
                    const Type before = routine_->returns;
                    // The type widens from Void over Int to Real and does not go back: `return 1`
                    // and `return 0.5` in one function make its result real. Another run is asked
                    // for when a call in this run already read the old type; calls still to come
                    // will see the new one.
                    routine_->returns = before == Type::Void ? t : Promote(before, t);
                    if (routine_->returns != before && returnsRead_[routine_] > 0) changed_ = true;
                }
            } else {
                hasBareReturn_ = true;
            }
            return;
        case StmtKind::Wait:
            if (routine_->kind != Routine::Kind::Task) {
                Error(s.pos, "`wait` and `yield` work only in a task",
                      routine_->kind == Routine::Kind::Update
                          ? "`update` runs from start to end every frame; put the waiting code in "
                            "a task and `spawn` it"
                          : "a function runs to its end at once; wait in the task that calls it");
            }
            routine_->waits = true;
            if (!s.exprs.empty()) RequireInt(*s.exprs[0], "the number of frames to wait");
            return;
        case StmtKind::Await:
            // It runs the task in the caller's place, over the caller's
            // steps: only a task has steps to give.
            if (routine_->kind != Routine::Kind::Task) {
                Error(s.pos, "only a task can `await` another",
                      "start it with `spawn " + s.name + "(...)` instead");
                // The arguments are still walked, for the errors inside them and so that the
                // variables they read count as used.
                for (auto& a : s.exprs) Analyze(*a);
                if (s.on) Analyze(*s.on);
                return;
            }
            // Beyond these flags an await is checked just like a spawn, hence the fall through to
            // the next case.
            program_.awaits = true;
            routine_->waits = true;
            [[fallthrough]];
        case StmtKind::Spawn: {
            const bool await = s.kind == StmtKind::Await;
            for (auto& a : s.exprs) RequireValue(*a);
            // Analysed here when the name is unknown. Where the task is found, RequireInt below
            // does it, and analysing it in both places would report its errors twice.
            if (s.on && !routinesByName_.count(s.name)) Analyze(*s.on);
            const auto it = routinesByName_.find(s.name);
            if (it == routinesByName_.end()) {
                if (!program_.unparsed.count(s.name))
                    Error(s.pos, "unknown task " + Quote(s.name), DidYouMean(s.name));
                return;
            }
            Routine* task = it->second;
            if (task->kind != Routine::Kind::Task) {
                Error(s.pos, Quote(s.name) + " is a function, not a task",
                      "call it: `" + s.name + "(...)`");
                return;
            }
            s.task = task;
            (await ? task->awaited : task->spawned) = true;
            CheckArguments(*task, s.exprs, s.pos);
            if (s.on) {
                RequireInt(*s.on, "the bullet a task is bound to");
                // The flag belongs to the task and not to this one spawn: a single use of `on`
                // marks the task for the whole program.
                task->bound = true;
                Extension(s.on->pos, await ? "`await ... on`" : "`spawn ... on`");
            }
            return;
        }
        case StmtKind::ExprStmt: {
            Expr& e = *s.exprs[0];
            // Plain Analyze, because a call that gives nothing is quite right as a statement.
            Analyze(e);
            if (e.failed) {
            } else if (e.kind != ExprKind::Call)
                Warn(e.pos, "this value is computed and never used");
            else if (e.callee && e.callee->kind == Routine::Kind::Function) {
            } else if (!e.callee) {
                const Builtin b = FindBuiltin(e.name);
                // Built-ins called for their effect stay quiet, and so do `rand` and `randi`.
                // `sin(x)` or `count()` on a line of its own draws the warning; `fire(...)` and
                // `clear()` do not.
                if (b != Builtin::None && b != Builtin::Fire && !IsLaser(b) && !GivesNothing(b) &&
                    b != Builtin::Rand && b != Builtin::Randi && b != Builtin::Clear)
                    Warn(e.pos, "the value of " + Quote(e.name) + " is computed and never used");
            }
            return;
        }
        case StmtKind::Block: AnalyzeBlock(s.blocks[0]); return;
        }
    }

    // The spawn whose task handle a `let` or an assignment takes.
    void TaskHandle(Stmt& spawn) {
        // The spawn goes through the same checks as one standing alone, then the program is marked
        // as using task handles, the flag that `stop` and `running` set too.
        AnalyzeStmt(spawn);
        program_.taskHandles = true;
        Extension(spawn.pos, "a task's handle (`= spawn`)");
    }

    // Expects arguments that were analysed already, since it reads their types. A wrong count ends
    // the check, so that in the loop an index is good for both lists.
    void CheckArguments(Routine& callee, std::vector<ExprPtr>& args, Pos pos) {
        const char* what = callee.kind == Routine::Kind::Task ? "the task " : "";
        if (args.size() != callee.params.size()) {
            Error(pos, std::string(what) + Quote(callee.name) + " takes " +
                           std::to_string(callee.params.size()) +
                           (callee.params.size() == 1 ? " value" : " values") + ", not " +
                           std::to_string(args.size()));
            return;
        }
        for (size_t i = 0; i < args.size(); i++) {
            Param& p = callee.params[i];
            const Type t = args[i]->type;
            if (p.declared == Type::Int && t == Type::Real) {
                Error(args[i]->pos,
                      "the parameter " + Quote(p.name) + " of " + Quote(callee.name) +
                          " is an integer, and this is a real",
                      "write `int(...)`");
            } else if (p.declared == Type::Void && t == Type::Real) {
                // An undeclared parameter turns real as soon as one call passes a real: with
                // `f(1)` and `f(0.5)` it is real for both calls. If the routine has not been
                // analysed yet in this run it will pick the type up by itself; otherwise its body
                // was typed with the old one, and another run is needed.
                Type& inferred = paramTypes_[&p];
                if (inferred != Type::Real) {
                    inferred = Type::Real;
                    if (analyzed_.count(&callee)) changed_ = true;
                }
            }
        }
    }

    // ---- expressions ----
    void Fold(Expr& e, Type type, int32_t i, double r) {
        // Fills both values, with 0 on the side that does not apply, so a reader has to choose by
        // type, as RealOf does. Integers arrive as 32 bits and are kept in that range.
        e.isConst = true;
        e.type = type;
        e.intValue = i;
        e.realValue = r;
    }

    // The entry for expressions. Marks from the run before are cleared first, because a constant
    // or a failure may not hold again. Afterwards a failure in an argument spreads upwards, so one
    // unknown name deep inside an expression yields one message and the expressions around it stay
    // quiet.
    void Analyze(Expr& e) {
        e.isConst = false;
        // A literal's failure is the parser's; the rest follows from this run.
        if (e.kind != ExprKind::IntLit && e.kind != ExprKind::RealLit) e.failed = false;
        AnalyzeNode(e);
        for (const ExprPtr& a : e.args) e.failed = e.failed || a->failed;
    }

    void AnalyzeNode(Expr& e) {
        switch (e.kind) {
        case ExprKind::IntLit: Fold(e, Type::Int, WrapInt(e.intValue), 0); return;
        case ExprKind::RealLit: Fold(e, Type::Real, 0, e.realValue); return;
        case ExprKind::Name: {
            Symbol* s = Lookup(e.name);
            e.symbol = s;
            // Set before the lookup is judged, so that an unknown name still has a type and does
            // not also count as giving no value.
            e.type = Type::Int;
            if (!s) {
                e.failed = true;
                if (program_.unparsed.count(e.name)) return;  // its declaration's error said it
                // The name may exist as something that is no value; these cases are told apart
                // first, so that a forgotten pair of brackets is not reported as an unknown name.
                if (routinesByName_.count(e.name))
                    Error(e.pos,
                          Quote(e.name) + " is a " +
                              (routinesByName_[e.name]->kind == Routine::Kind::Task ? "task"
                                                                                    : "function") +
                              ", not a value",
                          "call it with `(...)`");
                else if (FindBuiltin(e.name) != Builtin::None)
                    Error(e.pos, Quote(e.name) + " is a built-in function", "call it with `(...)`");
                else
                    Error(e.pos, "unknown name " + Quote(e.name), DidYouMean(e.name));
                return;
            }
            s->used = true;
            if (s->kind == Symbol::Kind::Array) {
                Error(e.pos, Quote(e.name) + " is an array",
                      "use one element: `" + e.name + "[i]`");
                e.failed = true;
                return;
            }
            e.type = s->type;
            // The use becomes a constant itself, which lets constants build on each other: after
            // `const N = 4`, the size `N * 2` folds to 8 and is allowed for an array.
            if (s->kind == Symbol::Kind::Const)
                Fold(e, s->type, static_cast<int32_t>(s->intValue), s->realValue);
            return;
        }
        case ExprKind::Index: {
            Symbol* s = Lookup(e.name);
            // Stays null until the name is known to be an array; the assignment code takes null as
            // the sign that the error was already reported.
            e.symbol = nullptr;
            e.type = Type::Int;
            RequireInt(*e.args[0], "an array index");
            if (!s) {
                if (!program_.unparsed.count(e.name))
                    Error(e.pos, "unknown array " + Quote(e.name), DidYouMean(e.name));
                e.failed = true;
                return;
            }
            if (s->kind != Symbol::Kind::Array) {
                Error(e.pos, Quote(e.name) + " is not an array");
                e.failed = true;
                return;
            }
            s->used = true;
            e.symbol = s;
            e.type = s->type;
            const Expr& i = *e.args[0];
            // Checks what is known when compiling: index 8 of an array of 8 is refused with the
            // range 0..7. An array whose own size was refused is passed over.
            if (i.isConst && !i.failed && i.type == Type::Int && s->size > 0 &&
                (i.intValue < 0 || i.intValue >= s->size))
                Error(i.pos, "index " + std::to_string(i.intValue) + " is outside " +
                                 Quote(e.name) + " (0.." + std::to_string(s->size - 1) + ")");
            return;
        }
        case ExprKind::Unary: {
            Expr& a = *e.args[0];
            RequireValue(a);
            if (e.op == Op::Not) {
                if (a.type == Type::Real)
                    Error(a.pos, "`not` takes an integer (a condition), not a real");
                e.type = Type::Int;
                if (a.isConst) Fold(e, Type::Int, a.intValue == 0, 0);
                return;
            }
            e.type = a.type == Type::Real ? Type::Real : Type::Int;
            if (a.isConst) {
                // volatile stops the C++ compiler from turning the product into a change of sign.
                // The two can differ for a NaN, whose sign bit a negation flips.
                static volatile double minusOne =
                    -1.0;  // multiplied, as the machine does (not negated)
                if (e.type == Type::Real)
                    Fold(e, Type::Real, 0, a.realValue * minusOne);
                else
                    Fold(e, Type::Int, IntMul(static_cast<int32_t>(a.intValue), -1), 0);
            }
            return;
        }
        case ExprKind::Binary: {
            Expr& a = *e.args[0];
            Expr& b = *e.args[1];
            RequireValue(a);
            RequireValue(b);
            // The type the operation is carried out in. With one real operand the other is
            // converted, so `1 / 2.0` folds to 0.5, while two integers use integer arithmetic.
            const Type both = Promote(a.type, b.type);
            switch (e.op) {
            case Op::And:
            case Op::Or:
                if (a.type == Type::Real || b.type == Type::Real)
                    Error(e.pos,
                          std::string("`") + (e.op == Op::And ? "and" : "or") +
                              "` takes integers (conditions), not reals",
                          "compare the real first, as in `x > 0.0`");
                e.type = Type::Int;
                // The result is 0 or 1 and not one of the operands: `2 and 4` folds to 1. Folding
                // needs both sides constant, even where one alone would decide.
                if (a.isConst && b.isConst)
                    Fold(e, Type::Int,
                         e.op == Op::And ? (a.intValue && b.intValue) : (a.intValue || b.intValue),
                         0);
                return;
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
            case Op::Eq:
            case Op::Ne: {
                e.type = Type::Int;
                // A mixed comparison is made in reals, so `1 < 1.5` folds to 1; converting 1.5 to
                // an integer would lose the difference.
                if (a.isConst && b.isConst) {
                    const Compare c = ToCompare(e.op);
                    const bool v = both == Type::Real
                                       ? CompareReal(RealOf(a), RealOf(b), c)
                                       : CompareInt(static_cast<int32_t>(a.intValue),
                                                    static_cast<int32_t>(b.intValue), c);
                    Fold(e, Type::Int, v, 0);
                }
                return;
            }
            case Op::Mod:
                if (both == Type::Real)
                    Error(e.pos, "`%` takes integers",
                          "a real has no remainder here; use `x - floor(x / m) * m`");
                [[fallthrough]];
            default:
                e.type = both;
                // Returns before the folding below, so the integer helpers are not handed a
                // constant zero divisor. The expression keeps its type but is no constant.
                if ((e.op == Op::Div || e.op == Op::Mod) && both == Type::Int && b.isConst &&
                    !b.failed && b.intValue == 0) {
                    Error(b.pos, e.op == Op::Div ? "integer division by zero"
                                                 : "integer remainder by zero");
                    return;
                }
                // A failed operand's value means nothing (and may be a zero divisor).
                if (a.isConst && b.isConst && !a.failed && !b.failed) {
                    if (both == Type::Real) {
                        const double x = RealOf(a), y = RealOf(b);
                        double r = 0;
                        switch (e.op) {
                        case Op::Add: r = x + y; break;
                        case Op::Sub: r = x - y; break;
                        case Op::Mul: r = x * y; break;
                        case Op::Div: r = x / y; break;
                        // `%` on reals was refused above and arrives here just to be given a
                        // value, 0.
                        default: break;
                        }
                        Fold(e, Type::Real, 0, r);
                    } else {
                        // C++ leaves signed overflow undefined, so the integer results come from
                        // the Int helpers and not from the plain operators.
                        const int32_t x = static_cast<int32_t>(a.intValue),
                                      y = static_cast<int32_t>(b.intValue);
                        int32_t r = 0;
                        switch (e.op) {
                        case Op::Add: r = IntAdd(x, y); break;
                        case Op::Sub: r = IntSub(x, y); break;
                        case Op::Mul: r = IntMul(x, y); break;
                        case Op::Div: r = IntDiv(x, y); break;
                        case Op::Mod: r = IntMod(x, y); break;
                        default: break;
                        }
                        Fold(e, Type::Int, r, 0);
                    }
                }
                return;
            }
        }
        case ExprKind::Call: AnalyzeCall(e); return;
        case ExprKind::Field: {
            RequireInt(*e.args[0], "a bullet (a handle)");
            const BulletField f = FindField(e.name);
            e.type = IsIntField(f) ? Type::Int : Type::Real;
            if (f == BulletField::None) {
                Error(e.pos,
                      "a bullet has no field " + Quote(e.name) +
                          " (it has x, y, speed, angle, accel, spin, vx, vy, ax, ay, max_speed, "
                          "hit, graze, color, turned and look)",
                      DidYouMeanField(e.name));
                // Marks the failure so that an assignment to the unknown field stops there and
                // checks no types.
                e.failed = true;
                return;
            }
            // Reached for reading and for writing, since an assignment analyses its target field
            // too.
            Extension(e.pos, "the bullet field `" + e.name + "`");
            return;
        }
        }
    }

    static std::string DidYouMeanField(const std::string& name) {
        std::vector<std::string> names;
        for (const FieldInfo& f : kFields) names.push_back(f.name);
        const std::string close = ClosestName(name, names);
        return close.empty() ? "" : "did you mean `" + close + "`?";
    }

    static double RealOf(const Expr& e) {
        return e.type == Type::Real ? e.realValue
                                    : static_cast<double>(static_cast<int32_t>(e.intValue));
    }

    static Compare ToCompare(Op op) {
        switch (op) {
        case Op::Lt: return Compare::Lt;
        case Op::Le: return Compare::Le;
        case Op::Gt: return Compare::Gt;
        case Op::Ge: return Compare::Ge;
        case Op::Eq: return Compare::Eq;
        // Stands for Ne: the caller passes nothing but the six comparison operators.
        default: return Compare::Ne;
        }
    }

    void AnalyzeCall(Expr& e) {
        e.type = Type::Void;
        e.callee = nullptr;
        // The arguments are analysed before the name is looked up, so their errors show even when
        // the function is unknown, and the type checks below can rely on finished types.
        for (auto& a : e.args) RequireValue(*a);
        const auto it = routinesByName_.find(e.name);
        if (it != routinesByName_.end()) {
            Routine* r = it->second;
            if (r->kind == Routine::Kind::Task) {
                Error(e.pos, Quote(e.name) + " is a task",
                      "start it with `spawn " + e.name + "(...)`");
                e.failed = true;
                return;
            }
            e.callee = r;
            // Each callee is listed once, so CheckRecursion follows a pair of routines one time
            // however many calls there are. Outside a routine, in a global's initial value, there
            // is no caller to record.
            if (routine_ && std::find(routine_->calls.begin(), routine_->calls.end(), r) ==
                                routine_->calls.end())
                routine_->calls.push_back(r);
            if (routine_) callSites_[{routine_, r}] = e.pos;
            CheckArguments(*r, e.args, e.pos);
            // May still be Void, when the function's body comes later in this run. The count tells
            // the `return` statement that somebody read the type before it changed.
            e.type = r->returns;
            returnsRead_[r]++;
            return;
        }
        const Builtin b = FindBuiltin(e.name);
        if (b == Builtin::None) {
            // Set also where no message is given, so the expression around the call does not
            // complain about a missing value.
            e.failed = true;
            if (program_.unparsed.count(e.name)) return;
            std::string hint = DidYouMean(e.name);
            if (e.name == "log") hint = "did you mean `print`?";
            Error(e.pos, "unknown function " + Quote(e.name), hint);
            return;
        }
        const BuiltinInfo* info = nullptr;
        for (const BuiltinInfo& bi : kBuiltins)
            if (bi.id == b) info = &bi;
        const int n = static_cast<int>(e.args.size());
        if (n < info->minArgs || n > info->maxArgs) {
            // Bounds one apart read "or", wider ones "to": `fire` takes "4 or 5 values", `print`
            // "0 to 16 values".
            std::string count = info->minArgs == info->maxArgs
                                    ? std::to_string(info->minArgs)
                                    : std::to_string(info->minArgs) +
                                          (info->maxArgs - info->minArgs > 1 ? " to " : " or ") +
                                          std::to_string(info->maxArgs);
            Error(e.pos, Quote(e.name) + " takes " + count +
                             (info->maxArgs == 1 ? " value" : " values") + ", not " +
                             std::to_string(n));
            // A refused call still gets its type, so the code around it is checked as if the call
            // had been right. Returning here also keeps the switch below from reading arguments
            // that are not there.
            e.type = GivesNothing(b) ? Type::Void : GivesInt(b) ? Type::Int : Type::Real;
            if (IsExtension(b)) Extension(e.pos, Quote(e.name));
            return;
        }
        // Looks at types alone. The arguments were analysed at the top, and the member RequireInt
        // would analyse them again and repeat their messages.
        auto requireInt = [&](int i, const char* what) {
            if (e.args[i]->type == Type::Real)
                Error(e.args[i]->pos, std::string(what) + " must be an integer, not a real",
                      "write `int(...)`");
        };
        // The type for built-ins that give back what they were given: `max(1, 2.5)` is real,
        // `max(1, 2)` an integer.
        Type all = Type::Int;
        for (auto& a : e.args) all = Promote(all, a->type);
        switch (b) {
        case Builtin::Sin:
        case Builtin::Cos:
        case Builtin::Tan:
        case Builtin::Sqrt:
        case Builtin::Atan2:
        case Builtin::Lerp:
        case Builtin::Real:
        case Builtin::Rand: e.type = Type::Real; break;
        case Builtin::Abs:
        case Builtin::Min:
        case Builtin::Max:
        case Builtin::Clamp: e.type = all; break;
        case Builtin::Int:
        case Builtin::Floor: e.type = Type::Int; break;
        case Builtin::Randi:
            requireInt(0, "the bounds of `randi`");
            requireInt(1, "the bounds of `randi`");
            e.type = Type::Int;
            break;
        case Builtin::Fire:
            if (n == 5) requireInt(4, "a sprite");
            // Goes by the routine the call is written in. Without a routine the call belongs to a
            // global's initial value, which is treated like `init`.
            if (!routine_ || routine_->kind == Routine::Kind::Init)
                Error(e.pos, "bullets fired during `init` are dropped before the first frame",
                      "fire them from `update` or from a task");
            e.type = Type::Int;
            break;
        case Builtin::Sprite:
            requireInt(0, "a bullet");
            requireInt(1, "a sprite");
            // Provisional: Run clears the flag at the end when the program uses an extension.
            program_.usesHandles = true;
            e.type = Type::Void;
            break;
        case Builtin::MoveTo:
            requireInt(0, "a bullet");
            program_.usesHandles = true;
            e.type = Type::Void;
            break;
        case Builtin::PlayerX:
        case Builtin::PlayerY:
        case Builtin::Aim: e.type = Type::Real; break;
        case Builtin::Alive:
            requireInt(0, "a bullet");
            e.type = Type::Int;
            break;
        case Builtin::Vanish:
        case Builtin::ChangeSpeed:
        case Builtin::TurnTo:
        case Builtin::TurnBy:
        case Builtin::Accelerate:
        case Builtin::Home:
            requireInt(0, "a bullet");
            if (b == Builtin::ChangeSpeed || b == Builtin::TurnTo || b == Builtin::TurnBy)
                requireInt(2, "a number of frames");
            if (b == Builtin::Accelerate) requireInt(3, "a number of frames");
            e.type = Type::Void;
            break;
        case Builtin::Print:
            for (auto& a : e.args) ValueOfNothing(*a);
            e.type = Type::Void;
            break;
        case Builtin::Clear:
            // Closes the gap that the table's bounds of 0 to 3 leave open: one or two values get
            // past the count check above.
            if (n != 0 && n != 3)
                Error(e.pos, "`clear` takes 0 or 3 values, not " + std::to_string(n),
                      "`clear()` for every bullet, `clear(x, y, r)` for those within r of (x, y)");
            e.type = Type::Int;
            break;
        case Builtin::Count: e.type = Type::Int; break;
        case Builtin::Stop:
        case Builtin::Running:
            requireInt(0, "a task's handle");
            program_.taskHandles = true;
            e.type = b == Builtin::Stop ? Type::Void : Type::Int;
            break;
        case Builtin::Laser:
        case Builtin::LooseLaser:
        case Builtin::CurvyLaser:
            // laser(x, y, angle, length, width, look[, warn]),
            // loose_laser(x, y, speed, angle, length, width, look),
            // curvy_laser(x, y, speed, angle, nodes, width, look).
            requireInt(b == Builtin::Laser ? 5 : 6, "a look");
            // The seventh argument is optional here, and indices start at 0: with 7 arguments the
            // look is at index 5 and the warning frames at 6. The other two lasers have their look
            // at 6.
            if (b == Builtin::Laser && n == 7) requireInt(6, "a number of warning frames");
            if (b == Builtin::CurvyLaser) requireInt(4, "a number of nodes");
            if (!routine_ || routine_->kind == Routine::Kind::Init)
                Error(e.pos, "lasers fired during `init` are dropped before the first frame",
                      "fire them from `update` or from a task");
            e.type = Type::Int;
            break;
        case Builtin::None: break;
        }
        if (IsExtension(b)) Extension(e.pos, Quote(e.name));
        // Conversions of constants fold; the mathematics runs in byte code.
        if (n == 1 && e.args[0]->isConst) {
            // So `int(...)` of a constant may be used for an array's size, while `const S =
            // sin(1.0)` is refused, because a call of `sin` is not folded and its value is not
            // known when compiling.
            const Expr& a = *e.args[0];
            if (b == Builtin::Int)
                Fold(e, Type::Int,
                     a.type == Type::Real ? RealToInt(a.realValue)
                                          : static_cast<int32_t>(a.intValue),
                     0);
            if (b == Builtin::Real) Fold(e, Type::Real, 0, RealOf(a));
        }
    }

    void CheckRecursion() {
        // Depth-first over the call graph; a call back into the path is
        // recursion. The path is a list, not the stack: a chain of thousands
        // of functions, each calling the next, is legal.
        std::map<Routine*, int> state;  // 0 new, 1 on the path, 2 done
        std::vector<std::pair<Routine*, size_t>> path;  // a routine, its next call to follow
        for (auto& root : program_.routines) {
            // A routine finished in an earlier walk is not walked again. A map entry that does not
            // exist yet starts at 0, the state for new.
            if (state[root.get()] != 0) continue;
            state[root.get()] = 1;
            path.emplace_back(root.get(), 0);
            while (!path.empty()) {
                auto& [r, next] = path.back();
                // All its calls were followed, so it leaves the path; a later caller finds state 2
                // and does not follow it again.
                if (next == r->calls.size()) {
                    state[r] = 2;
                    path.pop_back();
                    continue;
                }
                // `next` refers to the entry in the path, so the advance is remembered: when the
                // callee is finished, the walk goes on with the caller's next call.
                Routine* c = r->calls[next++];
                if (state[c] == 1) {
                    std::string chain;
                    // The message starts at the first routine of the circle, not at the root. With
                    // a path of a, b, c and c calling b, it reads "b calls c calls b"; a function
                    // calling itself gives "f calls f". The walk then goes on, so separate circles
                    // are reported too.
                    size_t start = 0;
                    while (path[start].first != c) start++;
                    for (size_t p = start; p < path.size(); p++)
                        chain += Quote(path[p].first->name) + " calls ";
                    chain += Quote(c->name);
                    Error(callSites_[{r, c}], "recursion is not supported: " + chain,
                          "a function keeps its variables in fixed places; write it as a loop");
                } else if (state[c] == 0) {
                    state[c] = 1;
                    path.emplace_back(c, 0);  // `r` and `next` are not used after this
                }
            }
        }
    }

    Program& program_;
    const std::string& file_;
    std::vector<CompileMessage>& messages_;
    // Pointers into program_.globalSymbols, which owns the symbols; the two are cleared together
    // at the start of a run.
    std::map<std::string, Symbol*> globals_;
    std::map<std::string, Routine*> routinesByName_;
    // The innermost scope is the last one. Declare writes there and Lookup searches backwards from
    // it.
    std::vector<std::map<std::string, Symbol*>> scopes_;
    // Kept from run to run, unlike the tables around it. Parameters with a declared type get an
    // entry too, but their declared type is the one used.
    std::map<const Param*, Type> paramTypes_;
    // A run is done again only when it read a type that changed after it
    // was read: a result type read by a call before the function's own
    // returns changed it, a parameter's type after its routine was
    // analysed. A program whose functions come before their calls, and
    // whose calls pass what the parameters are, takes one run.
    std::unordered_map<const Routine*, int> returnsRead_;  // calls that read `returns`, this run
    std::unordered_set<const Routine*> analyzed_;          // routines analysed so far, this run
    // The last call seen for a pair of caller and callee; it gives the recursion error its
    // position.
    std::map<std::pair<Routine*, Routine*>, Pos> callSites_;
    // Null while globals are declared, which the checks for calls and for firing bullets take into
    // account.
    Routine* routine_ = nullptr;
    Pos maxTasksPos_;
    int loopDepth_ = 0;
    bool changed_ = false;
    // Belong to the routine being analysed and are reset before its body.
    bool hasReturnValue_ = false, hasBareReturn_ = false;
    bool parseFailed_ = false;
    double rank_ = 0.5;
};

}  // namespace

Builtin FindBuiltin(const std::string& name) {
    // The names' lengths found once, so that most are passed over by length
    // (the analyser and the code generator ask for every call's name).
    static const std::vector<std::pair<std::string_view, Builtin>> names = [] {
        std::vector<std::pair<std::string_view, Builtin>> v;
        // The views refer to string literals, which last as long as the program, so the list can
        // be kept.
        for (const BuiltinInfo& b : kBuiltins) v.emplace_back(b.name, b.id);
        return v;
    }();
    const std::string_view wanted = name;
    for (const auto& [text, id] : names)
        if (text == wanted) return id;
    // Also the answer for a program's own names, so callers have to treat None as no built-in
    // rather than as an error.
    return Builtin::None;
}

// Decides which calls enter the program's list of extensions. An unlisted built-in counts as part
// of the plain language, so a new one that is an extension has to be named here.
bool IsExtension(Builtin b) {
    switch (b) {
    case Builtin::PlayerX:
    case Builtin::PlayerY:
    case Builtin::Aim:
    case Builtin::Alive:
    case Builtin::Vanish:
    case Builtin::ChangeSpeed:
    case Builtin::TurnTo:
    case Builtin::TurnBy:
    case Builtin::Accelerate:
    case Builtin::Home:
    case Builtin::Print:
    case Builtin::Clear:
    case Builtin::Count:
    case Builtin::Stop:
    case Builtin::Running:
    case Builtin::Laser:
    case Builtin::LooseLaser:
    case Builtin::CurvyLaser: return true;
    default: return false;
    }
}

// The GetBulletf / SetBulletf property a field reads and writes.
int FieldProperty(BulletField f) {
    switch (f) {
    case BulletField::X: return prop::kX;
    case BulletField::Y: return prop::kY;
    case BulletField::Speed: return prop::kSpeed;
    case BulletField::Angle: return prop::kDirection;
    // Assigned, a motion field is its part for ever from now, whatever
    // timed change came before (one host call); read, it is what the frame
    // applies now (0 once a timed change is spent).
    case BulletField::Accel: return prop::kAccelForever;
    case BulletField::Spin: return prop::kSpinForever;
    case BulletField::Vx: return prop::kVx;
    case BulletField::Vy: return prop::kVy;
    case BulletField::Ax: return prop::kAxForever;
    case BulletField::Ay: return prop::kAyForever;
    case BulletField::MaxSpeed: return prop::kMaxSpeed;
    case BulletField::Hit: return prop::kHit;
    case BulletField::Graze: return prop::kGraze;
    case BulletField::Color: return prop::kColor;
    case BulletField::Turned: return prop::kTurned;
    case BulletField::Length: return prop::kLength;
    case BulletField::Width: return prop::kWidth;
    // `look` arrives here, and so would None; callers should have sorted out unknown names first,
    // as the analyser does.
    default: return prop::kSprite;
    }
}

bool IsIntField(BulletField f) {
    // The other fields are real, `hit` and `graze` included. The analyser types a field's reads
    // and writes by this answer.
    return f == BulletField::Look || f == BulletField::Color || f == BulletField::Turned;
}

BulletField FindField(const std::string& name) {
    for (const FieldInfo& f : kFields)
        if (std::string_view(f.name) == name) return f.id;
    return BulletField::None;
}

std::vector<std::string> BuiltinNames() {
    std::vector<std::string> names;
    for (const BuiltinInfo& b : kBuiltins) names.push_back(b.name);
    return names;
}

std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    for (const FieldInfo& f : kFields) names.push_back(f.name);
    return names;
}

// Meant for an expression whose isConst is set. Just the member that fits `type` carries the
// value; Fold leaves the other at 0, so it must not be read as a conversion.
ConstValue FoldedValue(const Expr& e) {
    ConstValue v;
    v.type = e.type;
    v.i = static_cast<int32_t>(e.intValue);
    v.r = e.realValue;
    return v;
}

void AnalyzeProgram(Program& program, const std::string& fileName,
                    std::vector<CompileMessage>& messages, double rank) {
    // The analyser gets a list of its own because each run empties it; the parser's messages in
    // `messages` must survive that.
    std::vector<CompileMessage> run;
    // Looked at before the analysis adds anything, so it tells of errors that were there already;
    // warnings do not count.
    const bool parseFailed = std::any_of(messages.begin(), messages.end(),
                                         [](const CompileMessage& m) { return m.error; });
    Analyzer analyzer(program, fileName, run, parseFailed, rank);
    // Most of the work sits in the condition: the first run takes place there, and a run that
    // leaves no stale type ends the loop. A program that needs no second look takes one run; the
    // bound of 32 ends the loop in any case, and the last run's tree and messages are the ones
    // that stay.
    for (int i = 0; i < 32 && analyzer.Run(); i++) {
    }
    messages.insert(messages.end(), run.begin(), run.end());
}

}  // namespace lang
