// translator.h: the translator of one BulletML document into the pattern
// language's syntax tree, shared by the files that make it up: checks.cpp
// (what may stand where, labels, references, depths), expression.cpp
// (BulletML's expressions), translation.cpp (the program's tree) and
// bulletml.cpp (the entry points of bulletml.h).
//
// Depends on document.h (the tree it reads), lang/ast.h (the tree it
// builds) and bulletml.h (its options). Private to bulletml/.
//
// Invariants: the translation starts only on a document the checks found
// no error in, so it may look up every label it meets (at()); errors are
// kept in the order they are found, each located in the XML file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletml/bulletml.h"
#include "bulletml/document.h"
#include "lang/ast.h"

namespace bulletml {

// How deep the XML's elements may nest (the reader stops deeper input with
// one located error, so every walk over the tree is bounded by it).
constexpr int kElementDepth = 512;
// How deep the statements of one task may nest, counting each <action>,
// <repeat>, <actionRef> and <fireRef> on the way (what a reference names is
// a task or a function of its own): the pattern stays well inside the
// language's own nesting limit.
constexpr int kStatementDepth = 200;
// The most elements the document's tasks and functions may come to
// together (each top action, bullet, labelled action and labelled fire
// once): beyond it, one located error.
constexpr double kWrittenOutElements = 200000;
// An expression's value taller than this (operators of a chain, brackets)
// is stored in a local first; brackets may nest this deep.
constexpr int kSpillHeight = 48;
constexpr int kExpressionBrackets = 64;

// A name or a piece of text as messages quote it.
inline std::string Q(const std::string& s) { return "`" + s + "`"; }

// A checked document as the language's syntax tree (nothing is text to
// parse again), or why it could not be.
struct Translation {
    bool ok = false;
    lang::Program program;                 // every node at its XML element's line and column
    std::vector<CompileMessage> messages;  // errors, located in the XML file
};

class Translator {
public:
    Translator(const std::string& file, const BulletMLOptions& o) : file_(file), opt_(o) {}

    Translation Run(std::string_view xml);

private:
    using ExprPtr = lang::ExprPtr;
    using Op = lang::Op;

    // --- messages
    void Error(int line, int col, std::string text) {
        CompileMessage m;
        m.file = file_;
        m.line = line;
        m.column = col;
        m.text = std::move(text);
        errors_.push_back(std::move(m));
    }
    void Error(const Node* n, std::string text) { Error(n->line, n->col, std::move(text)); }

    // --- checks
    void Check(const Node* n);
    void CollectLabels(const Node* n);
    void CheckRefs(const Node* n);
    void CheckReferences();
    void CheckExpressions(const Node* n);

    // --- expressions: BulletML text -> the language's tree; `params` names
    // $1..; with `spill`, a part too tall is stored in a local first. Null
    // after an error (reported).
    ExprPtr Expr(const Node* n, const std::vector<std::string>& params, bool spill = true);

    // --- the tree: nodes at pos_ (the element being translated), statements
    // into the innermost open block
    ExprPtr R(double v) const;
    ExprPtr I(int64_t v) const;
    ExprPtr V(const std::string& name) const;
    ExprPtr B(Op op, ExprPtr a, ExprPtr b) const;
    ExprPtr Neg(ExprPtr a) const;
    ExprPtr Field(const std::string& object, const std::string& field) const;
    ExprPtr Call(const std::string& f, std::vector<ExprPtr> args) const;
    template <class... A>
    ExprPtr Fn(const std::string& f, A... args) const {
        std::vector<ExprPtr> v;
        (v.push_back(std::move(args)), ...);
        return Call(f, std::move(v));
    }
    void Add(lang::StmtPtr s);
    // A comment for the next statement (after any not yet placed).
    void Note(const std::string& text) { note_ += (note_.empty() ? "" : " ") + text; }
    void Let(const std::string& name, ExprPtr value);
    void Set(ExprPtr target, ExprPtr value, Op op = Op::None);
    void Set(const std::string& name, ExprPtr value, Op op = Op::None) {
        Set(V(name), std::move(value), op);
    }
    void Do(ExprPtr call);
    void WaitFor(ExprPtr frames);
    void Return();
    void Spawn(const std::string& task, std::vector<ExprPtr> args, ExprPtr on);
    void If(ExprPtr cond);
    void Else();
    void While(ExprPtr cond);
    void RepeatFor(ExprPtr count);
    void End() { open_.pop_back(); }
    lang::Routine* Routine(lang::Routine::Kind kind, const std::string& name,
                           const std::vector<std::pair<std::string, lang::Type>>& params);
    void Global(const std::string& name, ExprPtr value, bool isConst, std::string note = {});
    // Where the nodes made next stand: the element's line and column.
    struct Here {
        Translator& t;
        lang::Pos saved;
        Here(Translator& tr, const Node* n) : t(tr), saved(tr.pos_) {
            if (n) t.pos_ = lang::Pos{n->line, n->col};
        }
        ~Here() { t.pos_ = saved; }
    };

    // --- generation
    struct Uses {
        bool speed = false, direction = false, accel = false, sequence = false, vanish = false;
        // The parts (1 horizontal, 2 vertical) the first accel sets, and
        // whether another sets other parts.
        int accelParts = 0;
        bool accelMixed = false;
    };
    struct Ctx {
        bool emitter = false;
        std::vector<std::string> params;
        Uses uses;
        int refs = 0;  // the references being written out around here
        // The <wait> a bullet's action ends in (through its last elements),
        // after which the next action starts in the frame the wait ends.
        const Node* tailWait = nullptr;
        // A bullet with more than one action: its time lags (`lag`) by the
        // frames between them, which its next waits make up.
        bool lagged = false;
        // The task of a referred action (see AwaitRef), whose early ends
        // end its callers too.
        bool awaited = false;
        // The function of a referred fire (see FireRef): a bullet's
        // direction and speed now are its parameters.
        bool fireFn = false;
    };
    // A value of the task's own that every element of its actions may read
    // or change (a change running, the last fire for sequence, `lag` ...):
    // an awaited action's task takes it as a parameter and hands it back.
    struct StateVar {
        std::string name;
        bool real;
        bool scratch;  // declared where first used (Scratch), not at the top
    };
    std::vector<StateVar> State(const Ctx& c) const;
    std::string Signature(const Ctx& c) const;
    bool Reaches(const Node* from, const Node* target);
    void AwaitRef(const Node* ref, Ctx& c);
    struct RefTask {
        std::string name;
        const Node* action;
        Ctx ctx;
        int params;
    };
    void ActionTask(const RefTask& t);
    void FireRef(const Node* ref, Ctx& c);
    void FireFunction(const RefTask& t);
    void Leave(const Ctx& c);
    bool CanLeave(const Ctx& c) const { return c.emitter ? emitterVanishes_ : c.uses.vanish; }
    void Scan(const Node* action, Uses& u, std::set<const Node*>& seen);
    // A local of the task being written, declared once at its top (integer
    // or real) and used by every element that needs one of that name: the
    // task's record is as large as its deepest nesting, not as its length.
    std::string Scratch(const std::string& name, bool real) {
        scratch_.emplace(name, real);
        return name;
    }
    // A value an element uses up within one step (no wait in between): a
    // global that every task shares, declared in the header.
    std::string Temp(const std::string& name, bool real) {
        temps_.emplace(name, real);
        return name;
    }
    void Declare(lang::Routine* r, size_t at);
    static const Node* TailWait(const Node* action,
                                const std::map<std::string, const Node*>& actions);
    void Action(const Node* action, Ctx& c);
    void Statement(const Node* n, Ctx& c);
    void Fire(const Node* fire, Ctx& c);
    void Wait(ExprPtr frames, Ctx& c, const Node* at, bool gap = false);
    void Apply(Ctx& c);
    void Linear(const std::string& p, const std::string& value);
    void Start(const std::string& p, const std::string& t, Ctx& c);
    void Stop(const std::string& p, const std::string& t, Ctx& c);
    // Whether a change of kind p (sp, dr, ah, av) goes to the world's motion
    // (a bullet's, see Commit) or is run by the task (the emitter's, and a
    // bullet's accel whose parts could run apart).
    static bool Handed(const std::string& p, const Ctx& c);
    static std::string Handle(const std::string& p, const char* what);
    ExprPtr Now(const std::string& p) const;
    bool OnX(const std::string& p) const;
    bool Negated(const std::string& p) const;
    void Commit(const std::string& p, const std::string& t, bool stop = false);
    void AccelToWorld();
    // Where a change being written keeps its step per frame: the running
    // change's own in a task that runs it, a value of the step for Commit.
    std::string StepVar(const std::string& p, const Ctx& c) {
        return Handed(p, c) ? Temp("chg_d", true) : p + "_d";
    }
    void AfterWait(const Ctx& c);
    void Epilogue(Ctx& c);
    ExprPtr Busy(const Ctx& c) const;
    std::string Term(const Node* term, Ctx& c, std::string* whole = nullptr);
    std::string BulletTask(const Node* bullet);
    int ParamCount(const Node* n) const;
    void Task(const std::string& name, const Node* bullet, int params);
    void TopTask(const std::string& name, const Node* action);
    void Header(const std::vector<std::pair<std::string, const Node*>>& tops);
    std::string Ident(const std::string& label) const;
    ExprPtr Absolute(ExprPtr v) const {
        if (horizontal_) return B(Op::Sub, std::move(v), R(90.0));
        return v;
    }
    // The direction, speed and accel's part (h or v) as the reference
    // runner has them now, in this step, after the step's share of the
    // changes running.
    ExprPtr DirNow(const Ctx& c) const;
    ExprPtr SpeedNow(const Ctx& c) const;
    ExprPtr AccelNow(const std::string& p, const Ctx& c) const;
    ExprPtr X(const Ctx& c) const { return c.emitter ? V("EMITTER_X") : Field("b", "x"); }
    ExprPtr Y(const Ctx& c) const { return c.emitter ? V("EMITTER_Y") : Field("b", "y"); }
    // 270 - aim(x, y): the direction to the player, BulletML's way.
    ExprPtr Aim(const Ctx& c) const { return B(Op::Sub, R(270.0), Fn("aim", X(c), Y(c))); }

    std::string file_;
    BulletMLOptions opt_;
    std::vector<CompileMessage> errors_;
    const Node* root_ = nullptr;
    std::map<std::string, const Node*> bullets_, actions_, fires_;

    // Output: the program, its tasks, the blocks open in the one being made.
    lang::Program program_;
    std::vector<std::unique_ptr<lang::Routine>> tasks_;
    std::vector<lang::Block*> open_;
    lang::Pos pos_{1, 1};
    std::string note_;                     // for the next statement
    std::map<std::string, bool> scratch_;  // the task's locals (name -> real)
    std::map<std::string, bool> temps_;    // the values of one step (name -> real)
    int spills_ = 0;                       // spilled parts in the statement being written
    int mostParams_ = 0;                   // the most params any reference passes
    // <bulletml type="horizontal">: absolute directions are turned by -90
    // and the accel's components swapped, as the reference runner does.
    bool horizontal_ = false;
    bool emitterVanishes_ = false;  // some top action has a <vanish/>
    // More than one top action changes the emitter's direction (speed): a
    // change then sets it each frame from where it started (see Linear).
    bool emDirShared_ = false, emSpeedShared_ = false;
    bool usesEmDir_ = false, usesEmSpeed_ = false, usesEnd_ = false, usesTurn_ = false,
         usesMod_ = false, usesRand_ = false;
    std::map<const Node*, std::string> taskOf_;  // bullet node -> task name stem
    std::vector<const Node*> pending_;           // bullets whose tasks are still to write
    // The tasks of referred actions, one for each action and context
    // (Signature), and those still to write.
    std::map<std::string, std::string> refTasks_;
    std::vector<RefTask> refsPending_, firesPending_;
    std::map<std::pair<const Node*, const Node*>, bool> reaches_;
    std::set<std::string> names_;
};

}  // namespace bulletml
