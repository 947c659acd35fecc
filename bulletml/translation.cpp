// translation.cpp: a checked BulletML document built as the pattern
// language's syntax tree (see bulletml.h and docs/bulletml.md), every node
// at the line and column of the XML element it came from. Nothing of the
// document becomes text to parse: a label or a file name is at most a
// comment the printer escapes.
//
// The translation, in the language's terms:
//  - each `top*` action under <bulletml> is a task spawned by `main`, in
//    document order (so from frame 0 on); the emitter's direction and speed are globals
//    (em_dir, em_speed), its position constants;
//  - each <bullet> with actions gives a task, spawned bound to the fired
//    bullet (`spawn ... on b`); it waits one frame first, so it steps first
//    in the frame after the fire, and runs the bullet's actions one after
//    the other as the reference runner does (`lag`, `waited`: see Task);
//  - an action an <actionRef> names is a task of its own for each kind of
//    task that refers to it, awaited where the reference stands, which
//    takes the reference's parameters and the referring task's own values
//    and hands them back (see State); the fire a <fireRef> names is a
//    function (a fire never waits), called with the reference's parameters;
//    <bulletRef> names the bullet's task, its parameters passed as the
//    task's;
//  - a bullet's change (changeSpeed, changeDirection, accel) is handed to
//    the world's motion over time (change_speed, turn_by, accelerate), so
//    a bullet whose change runs costs its task nothing a frame: the task
//    notes the change when the command runs and hands it over at its next
//    step (the reference runner applies a change from the step after its
//    command on, before that step's commands, and the world applies it
//    in that frame's pass), reading the direction, speed and accel back
//    where the reference runner would (see HandOver);
//  - the emitter's changes (it has no bullet) are kept in its task's
//    locals as frames left and a step per frame, and applied at the start
//    of each later step, before the step's commands -- which is why a
//    top action with changes running waits one frame at a time;
//  - `vanish` marks the bullet; it is retired when the step ends (at its
//    next wait or the action's end), so what follows it in the step still
//    fires from where it is.
// BulletML directions d (0 up, clockwise, x_bml = 800 - x) are the field's
// angle 270 - d; the horizontal component h is -vx.
//
// Depends on translator.h (the document, the checks that ran before it,
// the expressions) and lang/ast.h.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

#include "bulletml/translator.h"

namespace bulletml {

using lang::Op;
using lang::Stmt;
using lang::StmtKind;
using lang::StmtPtr;

// --- the tree

lang::ExprPtr Translator::R(double v) const {
    // A negative real is written `-x`, which the parser reads as a negation.
    if (std::signbit(v)) return Neg(R(-v));
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::RealLit;
    e->pos = pos_;
    e->realValue = v;
    return e;
}

lang::ExprPtr Translator::I(int64_t v) const {
    if (v < 0) return Neg(I(-v));
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::IntLit;
    e->pos = pos_;
    e->intValue = v;
    return e;
}

lang::ExprPtr Translator::V(const std::string& name) const {
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::Name;
    e->pos = pos_;
    e->name = name;
    return e;
}

lang::ExprPtr Translator::B(Op op, ExprPtr a, ExprPtr b) const {
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::Binary;
    e->pos = pos_;
    e->op = op;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
}

lang::ExprPtr Translator::Neg(ExprPtr a) const {
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::Unary;
    e->pos = pos_;
    e->op = Op::Neg;
    e->args.push_back(std::move(a));
    return e;
}

lang::ExprPtr Translator::Field(const std::string& object, const std::string& field) const {
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::Field;
    e->pos = pos_;
    e->name = field;
    e->args.push_back(V(object));
    return e;
}

lang::ExprPtr Translator::Call(const std::string& f, std::vector<ExprPtr> args) const {
    auto e = std::make_unique<lang::Expr>();
    e->kind = lang::ExprKind::Call;
    e->pos = pos_;
    e->name = f;
    e->args = std::move(args);
    return e;
}

void Translator::Add(StmtPtr s) {
    s->pos = pos_;
    s->note = std::move(note_);
    note_.clear();
    open_.back()->push_back(std::move(s));
}

namespace {
StmtPtr NewStmt(StmtKind kind) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    return s;
}
}  // namespace

void Translator::Let(const std::string& name, ExprPtr value) {
    StmtPtr s = NewStmt(StmtKind::Let);
    s->name = name;
    s->exprs.push_back(std::move(value));
    Add(std::move(s));
}

void Translator::Set(ExprPtr target, ExprPtr value, Op op) {
    StmtPtr s = NewStmt(StmtKind::Assign);
    s->op = op;
    s->target = std::move(target);
    s->exprs.push_back(std::move(value));
    Add(std::move(s));
}

void Translator::Do(ExprPtr call) {
    StmtPtr s = NewStmt(StmtKind::ExprStmt);
    s->exprs.push_back(std::move(call));
    Add(std::move(s));
}

void Translator::WaitFor(ExprPtr frames) {
    StmtPtr s = NewStmt(StmtKind::Wait);
    s->exprs.push_back(std::move(frames));
    Add(std::move(s));
}

void Translator::Return() { Add(NewStmt(StmtKind::Return)); }

void Translator::Spawn(const std::string& task, std::vector<ExprPtr> args, ExprPtr on) {
    StmtPtr s = NewStmt(StmtKind::Spawn);
    s->name = task;
    s->exprs = std::move(args);
    s->on = std::move(on);
    Add(std::move(s));
}

void Translator::If(ExprPtr cond) {
    StmtPtr s = NewStmt(StmtKind::If);
    s->exprs.push_back(std::move(cond));
    s->blocks.emplace_back();
    Stmt* raw = s.get();
    Add(std::move(s));
    open_.push_back(&raw->blocks.back());
}

// The open `if`'s else: the block after the one open now.
void Translator::Else() {
    open_.pop_back();
    Stmt* s = open_.back()->back().get();
    s->blocks.emplace_back();
    s->hasElse = true;
    open_.push_back(&s->blocks.back());
}

void Translator::While(ExprPtr cond) {
    StmtPtr s = NewStmt(StmtKind::While);
    s->exprs.push_back(std::move(cond));
    s->blocks.emplace_back();
    Stmt* raw = s.get();
    Add(std::move(s));
    open_.push_back(&raw->blocks.back());
}

void Translator::RepeatFor(ExprPtr count) {
    StmtPtr s = NewStmt(StmtKind::Repeat);
    s->exprs.push_back(std::move(count));
    s->blocks.emplace_back();
    Stmt* raw = s.get();
    Add(std::move(s));
    open_.push_back(&raw->blocks.back());
}

lang::Routine* Translator::Routine(lang::Routine::Kind kind, const std::string& name,
                                   const std::vector<std::pair<std::string, lang::Type>>& params) {
    auto r = std::make_unique<lang::Routine>();
    r->kind = kind;
    r->name = name;
    r->pos = pos_;
    for (const auto& [pname, type] : params) {
        lang::Param p;
        p.name = pname;
        p.pos = pos_;
        p.declared = type;
        r->params.push_back(std::move(p));
    }
    lang::Routine* raw = r.get();
    tasks_.push_back(std::move(r));
    open_ = {&raw->body};
    note_.clear();  // a note with no statement after it in the routine before
    return raw;
}

void Translator::Global(const std::string& name, ExprPtr value, bool isConst, std::string note) {
    lang::Global g;
    g.pos = pos_;
    g.isConst = isConst;
    g.note = std::move(note);
    g.decl = NewStmt(StmtKind::Let);
    g.decl->pos = pos_;
    g.decl->name = name;
    g.decl->exprs.push_back(std::move(value));
    program_.globals.push_back(std::move(g));
}

// --- the translation

std::string Translator::Ident(const std::string& label) const {
    std::string s;
    for (char c : label) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

// What a task's actions use, followed through actionRef and fireRef (but
// not into the bullets they fire: those are tasks of their own).
void Translator::Scan(const Node* n, Uses& u, std::set<const Node*>& seen) {
    if (n->name == "bullet") return;
    if (n->name == "changeSpeed") u.speed = true;
    if (n->name == "changeDirection") u.direction = true;
    if (n->name == "accel") {
        u.accel = true;
        const int parts = (n->Kid("horizontal") ? 1 : 0) | (n->Kid("vertical") ? 2 : 0);
        // One that sets no part changes nothing.
        if (u.accelParts == 0) u.accelParts = parts;
        u.accelMixed = u.accelMixed || (parts != 0 && parts != u.accelParts);
    }
    if (n->name == "vanish") u.vanish = true;
    if (n->name == "fire") {
        // A sequence in the fire's direction or speed, or in its bullet's
        // (which stand for the fire's).
        const Node* bullet = n->Kid("bullet");
        if (const Node* ref = n->Kid("bulletRef")) {
            auto it = bullets_.find(ref->Label());
            bullet = it == bullets_.end() ? nullptr : it->second;
        }
        for (const Node* holder : {static_cast<const Node*>(n), bullet})
            for (const char* k : {"direction", "speed"})
                if (holder && holder->Kid(k) && holder->Kid(k)->Type("") == "sequence")
                    u.sequence = true;
    }
    if (n->name == "actionRef" || n->name == "fireRef") {
        const auto& t = n->name == "actionRef" ? actions_ : fires_;
        auto it = t.find(n->Label());
        if (it != t.end() && seen.insert(it->second).second) Scan(it->second, u, seen);
    }
    for (const auto& k : n->kids) Scan(k.get(), u, seen);
}

// The frames left of the changes the task runs itself, summed (null when
// it runs none): the emitter's, and a bullet's accel when it cannot be
// handed to the world (see Handed).
lang::ExprPtr Translator::Busy(const Ctx& c) const {
    ExprPtr sum;
    auto add = [&](const char* v) { sum = sum ? B(Op::Add, std::move(sum), V(v)) : V(v); };
    if (c.uses.speed && !Handed("sp", c)) add("sp_n");
    if (c.uses.direction && !Handed("dr", c)) add("dr_n");
    if (c.uses.accel && !Handed("ah", c)) add("ah_n"), add("av_n");
    return sum;
}

// The changes the task runs itself, a frame on: at the start of a step,
// before its commands, as the reference runner applies them.
void Translator::Apply(Ctx& c) {
    // In a bullet whose time lags, a change that started lagging takes
    // its lagged steps at once, at its first.
    auto step = [&](const std::string& p) -> ExprPtr {
        if (!c.lagged) return V(p + "_d");
        return B(Op::Mul, V(p + "_d"), Fn("real", B(Op::Add, I(1), V(Scratch(p + "_j", false)))));
    };
    auto stepped = [&](const std::string& p) {
        if (c.lagged) Set(p + "_j", I(0));
    };
    auto running = [&](const std::string& n) { return B(Op::Gt, V(n), I(0)); };
    if (c.uses.speed && !Handed("sp", c)) {
        if (c.emitter) usesEmSpeed_ = true;
        If(running("sp_n"));
        Set("sp_n", I(1), Op::Sub);
        if (c.emitter && emSpeedShared_) {
            Linear("sp", "em_speed");
        } else {
            Set(c.emitter ? V("em_speed") : Field("b", "speed"), step("sp"), Op::Add);
            stepped("sp");
        }
        End();
    }
    if (c.uses.direction && !Handed("dr", c)) {
        if (c.emitter) usesEmDir_ = true;
        If(running("dr_n"));
        Set("dr_n", I(1), Op::Sub);
        if (c.emitter && emDirShared_) {
            Linear("dr", "em_dir");
        } else if (c.emitter) {
            Set("em_dir", V("dr_d"), Op::Add);
        } else {
            std::string by = "dr_d";
            if (c.lagged) {
                by = Temp("turn_dd", true);
                Set(by, step("dr"));
            }
            Set("dir_raw", V(by), Op::Add);
            Set(Field("b", "angle"), V(by), Op::Sub);
            stepped("dr");
        }
        End();
    }
    if (c.uses.accel && !Handed("ah", c)) {
        If(B(Op::Gt, B(Op::Add, V("ah_n"), V("av_n")), I(0)));
        Set(Temp("acc_dh", true), R(0.0));
        Set(Temp("acc_dv", true), R(0.0));
        for (const char* p : {"ah", "av"}) {
            const std::string n = std::string(p) + "_n";
            If(running(n));
            Set(n, I(1), Op::Sub);
            Set(p[1] == 'h' ? "acc_dh" : "acc_dv", step(p));
            stepped(p);
            End();
        }
        Set("acc_h", V("acc_dh"), Op::Add);
        Set("acc_v", V("acc_dv"), Op::Add);
        // The components added this frame (h is -x on the field). A
        // horizontal file's are turned a quarter, as the reference runner
        // turns them: its vertical is the world's h, its horizontal -v.
        if (!c.emitter) {
            if (horizontal_)
                Do(Fn("accelerate", V("b"), Neg(V("acc_dv")), Neg(V("acc_dh")), I(1)));
            else
                Do(Fn("accelerate", V("b"), Neg(V("acc_dh")), V("acc_dv"), I(1)));
        }
        End();
    }
}

// --- a bullet's changes, handed to the world
//
// The reference runner applies a change from the step after its command on,
// at the start of each step, before the step's commands; the world applies
// motion in each frame's pass, after every task's step. So a change
// commanded in a step is given to the world at once, for one frame more
// than its term, and the bullet is put where this frame's pass then leaves
// it as the reference runner has it: it gets the change before's step of
// this frame (what the world would have added: `b.accel`, `b.spin`,
// `b.ax`/`b.ay` read a running change's step, 0 once spent) less the new
// one's. A second command of the kind in the same step does the same over
// the first, so the last one decides, as in the reference runner.
//
// The values the reference runner's commands read -- the direction (which
// it keeps as it turns, not brought into a range), the speed, the accel's
// h and v -- are never read back from the world: each is reckoned from the
// last change of its kind (its start P_s, step P_d, command frame P_f and
// steps P_n; see Now) as the reference runner reckons it, so the world's
// bullet may differ from them by rounding only.
//
// Two kinds of bullet run their changes in their task instead (Apply):
//  - one with more than one action, whose time lags: a change started
//    lagging takes its lagged steps at once, in its first frame, and then
//    one a frame -- no one motion of the world does that;
//  - for its accel, one whose accels do not all set the same parts: its h
//    and v could run with different frames left, and the world keeps one
//    count of frames for both velocity components.

bool Translator::Handed(const std::string& p, const Ctx& c) {
    if (c.emitter || c.lagged) return false;
    return !((p == "ah" || p == "av") && c.uses.accelMixed);
}

// The locals of a handed kind: speed, direction, the accel's h and v.
std::string Translator::Handle(const std::string& p, const char* what) {
    const std::string stem = p == "sp" ? "spd" : p == "dr" ? "dir" : p == "ah" ? "ach" : "acv";
    return stem + "_" + what;
}

// A handed kind's value now: its start, and a step for each frame since
// its command, up to its steps.
lang::ExprPtr Translator::Now(const std::string& p) const {
    ExprPtr steps = Fn("min", B(Op::Sub, V("frame"), V(Handle(p, "f"))), V(Handle(p, "n")));
    return B(Op::Add, V(Handle(p, "s")),
             B(Op::Mul, V(Handle(p, "d")), Fn("real", std::move(steps))));
}

lang::ExprPtr Translator::DirNow(const Ctx& c) const {
    if (c.emitter) return V("em_dir");
    if (c.fireFn) return V("dir_now");
    if (!c.uses.direction || !Handed("dr", c)) return V("dir_raw");
    return Now("dr");
}

lang::ExprPtr Translator::SpeedNow(const Ctx& c) const {
    if (c.emitter) return V("em_speed");
    if (c.fireFn) return V("speed_now");
    if (!c.uses.speed || !Handed("sp", c)) return Field("b", "speed");
    return Now("sp");
}

lang::ExprPtr Translator::AccelNow(const std::string& p, const Ctx& c) const {
    if (!Handed(p, c)) return V(p == "ah" ? "acc_h" : "acc_v");
    return Now(p);
}

// The world's velocity component a part of the accel is, and whether it
// is the part negated: h is -vx (vertical files) or -vy, v is vy or -vx (a
// horizontal file's are turned a quarter, as the reference runner turns
// them).
bool Translator::OnX(const std::string& p) const { return (p == "ah") != horizontal_; }
bool Translator::Negated(const std::string& p) const { return p != "av" || horizontal_; }

// A handed change of `t` frames, its step in StepVar, starts now; `stop`:
// a change of type sequence whose term is below a frame stops the one of
// its kind running instead. The accel's parts reach the world together,
// in AccelToWorld.
void Translator::Commit(const std::string& p, const std::string& t, bool stop) {
    // The value now, before this change: where it starts.
    Set(Handle(p, "s"), Now(p));
    Set(Handle(p, "d"), stop ? R(0.0) : V("chg_d"));
    Set(Handle(p, "f"), V("frame"));
    Set(Handle(p, "n"), stop ? I(0) : V(t));
    // Its frames in the world: from this frame's pass to its last.
    auto frames = [&]() -> ExprPtr {
        const std::string n = Temp("chg_n", false);
        Set(n, B(Op::Add, V(t), I(1)));
        return V(n);
    };
    if (p == "sp") {
        // This frame's step of the change before (what the world would
        // add), less the new one's, which the world adds this frame.
        if (stop) {
            Set(Field("b", "speed"), Field("b", "accel"), Op::Add);
            Set(Field("b", "accel"), R(0.0));
            return;
        }
        Set(Field("b", "speed"), B(Op::Sub, Field("b", "accel"), V("chg_d")), Op::Add);
        ExprPtr n = frames();
        Do(Fn("change_speed", V("b"),
              B(Op::Add, Field("b", "speed"), B(Op::Mul, V("chg_d"), Fn("real", V("chg_n")))),
              std::move(n)));
    } else if (p == "dr") {
        // The field's angle is 270 - the direction: it turns the other way.
        if (stop) {
            Set(Field("b", "angle"), Field("b", "spin"), Op::Add);
            Set(Field("b", "spin"), R(0.0));
            return;
        }
        ExprPtr back = B(Op::Add, Field("b", "spin"), V("chg_d"));
        Set(Field("b", "angle"), std::move(back), Op::Add);
        ExprPtr n = frames();
        Do(Fn("turn_by", V("b"), Neg(B(Op::Mul, V("chg_d"), Fn("real", V("chg_n")))),
              std::move(n)));
    } else if (!stop) {
        // A part of the accel: its world component's step and frames.
        const std::string x = OnX(p) ? "acc_x" : "acc_y";
        Set(x, Negated(p) ? Neg(V("chg_d")) : V("chg_d"));
        ExprPtr n = frames();
        Set("acc_n", std::move(n));
    }
}

// After the parts of one accel (every accel of the task sets the same
// parts, so those it does not set never run): the world's components
// from this frame's pass on, settled as in Commit.
void Translator::AccelToWorld() {
    const std::string ox = Temp("acc_ox", true), oy = Temp("acc_oy", true);
    Set(ox, Field("b", "ax"));
    Set(oy, Field("b", "ay"));
    Set(Field("b", "vx"), B(Op::Sub, V(ox), V("acc_x")), Op::Add);
    Set(Field("b", "vy"), B(Op::Sub, V(oy), V("acc_y")), Op::Add);
    If(B(Op::Gt, V("acc_n"), I(0)));
    Do(Fn("accelerate", V("b"), B(Op::Mul, V("acc_x"), Fn("real", V("acc_n"))),
          B(Op::Mul, V("acc_y"), Fn("real", V("acc_n"))), V("acc_n")));
    Else();
    Set(Field("b", "ax"), R(0.0));  // both stopped: nothing more from now on
    End();
}

// A change of the emitter's value that more than one top action changes:
// the reference runner sets the value each frame from where the change
// started and the frames it has run (a sequence's too), rather than adding
// a step to the value as it is now -- so that the action stepping last in a
// frame decides it, undoing another's step.
void Translator::Linear(const std::string& p, const std::string& value) {
    Set(value, B(Op::Add, V(p + "_s"),
                 B(Op::Mul, V(p + "_d"), Fn("real", B(Op::Sub, V(p + "_t"), V(p + "_n"))))));
}

// After an emitter's wait: its actions end once one of them vanished.
void Translator::AfterWait(const Ctx& c) {
    if (!c.emitter || !emitterVanishes_) return;
    usesEnd_ = true;
    If(B(Op::Lt, V("em_end"), V("frame")));
    Leave(c);
    End();
}

void Translator::Wait(ExprPtr frames, Ctx& c, const Node* at, bool gap) {
    const std::string w = Scratch("w", false);
    Set(w, Fn("int", std::move(frames)));
    // The reference runner counts a wait from when the last one ended, not
    // from now: the frame between two actions is made up by the next wait.
    if (c.lagged && !gap) {
        const std::string lag = Scratch("lag", false);
        If(B(Op::Gt, V(w), I(0)));
        Set(w, V(lag), Op::Sub);
        Set(lag, I(0));
        If(B(Op::Lt, V(w), I(0)));
        Set(lag, Neg(V(w)));
        Set(w, I(0));
        End();
        End();
    }
    // The wait a bullet's action ends in: whether it waited at all decides
    // when the next action starts.
    if (at && at == c.tailWait) Set(Scratch("waited", false), V(w));
    auto gone = [&] {
        if (!c.uses.vanish || c.emitter) return;
        If(B(Op::Ne, V("gone"), I(0)));
        Do(Fn("vanish", V("b")));
        Leave(c);
        End();
    };
    ExprPtr busy = Busy(c);
    if (!busy) {
        If(B(Op::Gt, V(w), I(0)));
        gone();
        WaitFor(V(w));
        AfterWait(c);
        End();
        return;
    }
    While(B(Op::Gt, V(w), I(0)));
    gone();
    If(B(Op::Gt, std::move(busy), I(0)));
    WaitFor(I(1));
    AfterWait(c);
    Set(w, I(1), Op::Sub);
    Apply(c);
    Else();
    WaitFor(V(w));
    AfterWait(c);
    Set(w, I(0));
    End();
    End();
}

// The action is over; its changes run on to their end (a bullet's handed
// ones in the world, without the task).
void Translator::Epilogue(Ctx& c) {
    if (ExprPtr busy = Busy(c)) {
        While(B(Op::Gt, std::move(busy), I(0)));
        if (c.uses.vanish && !c.emitter) {
            If(B(Op::Ne, V("gone"), I(0)));
            Do(Fn("vanish", V("b")));
            Return();
            End();
        }
        WaitFor(I(1));
        AfterWait(c);
        Apply(c);
        End();
    }
    if (c.uses.vanish && !c.emitter) {
        If(B(Op::Ne, V("gone"), I(0)));
        Do(Fn("vanish", V("b")));
        End();
    }
}

// A change's term in whole frames, at least 1; with `whole`, also the
// frames as written (which a change of type sequence needs: below 1 it
// changes nothing).
std::string Translator::Term(const Node* term, Ctx& c, std::string* whole) {
    ExprPtr e = Expr(term, c.params);
    const Here here(*this, term);
    const std::string t = Temp("term_t", false);
    if (!whole) {
        Set(t, Fn("max", Fn("int", std::move(e)), I(1)));
        return t;
    }
    *whole = Temp("term_w", false);
    Set(*whole, Fn("int", std::move(e)));
    Set(t, Fn("max", V(*whole), I(1)));
    return t;
}

// A change of `t` frames starts in the task that runs it (P_n frames
// left; a handed one starts in Commit). The reference runner reckons it
// from when the last wait ended: in a bullet whose time lags, the lagged
// frames of it are already gone.
void Translator::Start(const std::string& p, const std::string& t, Ctx& c) {
    if (Handed(p, c)) return;
    if (!c.lagged) {
        Set(p + "_n", V(t));
        return;
    }
    const std::string j = Scratch(p + "_j", false);
    Set(j, Fn("min", V(Scratch("lag", false)), B(Op::Sub, V(t), I(1))));
    Set(p + "_n", B(Op::Sub, V(t), V(j)));
}

// A change of type sequence whose term is below a frame: the change of its
// kind running stops, from the next step on.
void Translator::Stop(const std::string& p, const std::string& t, Ctx& c) {
    if (Handed(p, c))
        Commit(p, t, true);
    else
        Set(p + "_n", I(0));
}

// --- references: an action a task of its own, awaited

// What a task keeps of its own that the elements of its actions share, in
// a fixed order: the caller passes it to an awaited action's task and
// reads it back after (the task writes it into globals named ret_NAME just
// before its end, which the caller reads right after the await, in the
// same step), so it is what it would be with the action written out.
std::vector<Translator::StateVar> Translator::State(const Ctx& c) const {
    std::vector<StateVar> v;
    auto add = [&](const std::string& name, bool real, bool scratch = false) {
        v.push_back({name, real, scratch});
    };
    if (!c.emitter) add("dir_raw", true);
    auto handed = [&](const std::string& p) {
        add(Handle(p, "s"), true);
        add(Handle(p, "d"), true);
        add(Handle(p, "f"), false);
        add(Handle(p, "n"), false);
    };
    auto running = [&](const std::string& p) {
        add(p + "_n", false);
        add(p + "_d", true);
        if (c.lagged) add(p + "_j", false, true);
    };
    if (c.uses.speed) {
        if (Handed("sp", c))
            handed("sp");
        else
            running("sp");
        if (c.emitter && emSpeedShared_) add("sp_s", true), add("sp_t", false);
    }
    if (c.uses.direction) {
        if (Handed("dr", c))
            handed("dr");
        else
            running("dr");
        if (c.emitter && emDirShared_) add("dr_s", true), add("dr_t", false);
    }
    if (c.uses.accel) {
        if (Handed("ah", c)) {
            if (c.uses.accelParts & 1) handed("ah");
            if (c.uses.accelParts & 2) handed("av");
        } else {
            running("ah");
            running("av");
            add("acc_h", true);
            add("acc_v", true);
        }
    }
    if (c.uses.sequence) {
        add("seq_on", false);
        add("seq_sp_on", false);
        add("seq_dir", true);
        add("seq_speed", true);
    }
    if (!c.emitter && c.uses.vanish) add("gone", false);
    if (c.lagged) add("lag", false, true), add("waited", false, true);
    return v;
}

// What decides an action's task: the same action in two contexts that
// keep the same values and write the same code shares one.
std::string Translator::Signature(const Ctx& c) const {
    const Uses& u = c.uses;
    std::string s = c.emitter ? "e" : "b";
    for (bool f : {c.lagged, u.speed, u.direction, u.accel, u.accelMixed, u.sequence, u.vanish})
        s += f ? '1' : '0';
    s += std::to_string(u.accelParts);
    if (c.tailWait)
        s += "@" + std::to_string(c.tailWait->line) + ":" + std::to_string(c.tailWait->col);
    return s;
}

// Whether `target` stands in the action `from`, or in one it refers to
// (each action walked once, a cycle too).
bool Translator::Reaches(const Node* from, const Node* target) {
    auto key = std::make_pair(from, target);
    auto it = reaches_.find(key);
    if (it != reaches_.end()) return it->second;
    std::set<const Node*> walked{from};
    std::vector<const Node*> todo{from};
    bool found = false;
    while (!todo.empty() && !found) {
        const Node* n = todo.back();
        todo.pop_back();
        found = n == target;
        if (n->name == "bullet") continue;
        if (n->name == "actionRef") {
            auto a = actions_.find(n->Label());
            if (a != actions_.end() && walked.insert(a->second).second) todo.push_back(a->second);
            continue;
        }
        for (const auto& k : n->kids) todo.push_back(k.get());
    }
    reaches_[key] = found;
    return found;
}

// A return out of the task; an awaited one says so to its caller, which
// ends as well (as the whole task ended with the action written out).
void Translator::Leave(const Ctx& c) {
    if (c.awaited) Set(Temp("ret_end", false), I(1));
    Return();
}

// <actionRef>: the action's task for this context, awaited -- bound to the
// bullet in a bullet's -- with the reference's parameters and the task's
// own values, which it hands back.
void Translator::AwaitRef(const Node* n, Ctx& c) {
    const Node* target = actions_.at(n->Label());
    Note("<actionRef label=\"" + n->Label() + "\">");
    Ctx inner = c;
    inner.params.clear();
    inner.refs = 0;
    inner.awaited = true;
    // The wait a bullet's action ends in decides its next action's start
    // only where it stands.
    if (inner.tailWait && !Reaches(target, inner.tailWait)) inner.tailWait = nullptr;
    const int count = std::min(ParamCount(target), mostParams_);
    const std::string key = n->Label() + "\n" + Signature(inner);
    auto it = refTasks_.find(key);
    if (it == refTasks_.end()) {
        const std::string stem = "act_" + Ident(n->Label());
        std::string name = stem;
        for (int k = 2; names_.count(name); k++) name = stem + "_" + std::to_string(k);
        names_.insert(name);
        it = refTasks_.emplace(key, name).first;
        refsPending_.push_back({name, target, inner, count});
    }
    std::vector<ExprPtr> args;
    if (!c.emitter) args.push_back(V("b"));
    for (const auto& k : n->kids) {
        if (k->name != "param" || static_cast<int>(args.size()) >= count + !c.emitter) continue;
        args.push_back(Expr(k.get(), c.params));
    }
    while (static_cast<int>(args.size()) < count + !c.emitter) args.push_back(R(1.0));
    const std::vector<StateVar> state = State(inner);
    for (const StateVar& s : state) {
        if (s.scratch) Scratch(s.name, s.real);
        args.push_back(V(s.name));
    }
    StmtPtr s = NewStmt(StmtKind::Await);
    s->name = it->second;
    s->exprs = std::move(args);
    if (!c.emitter) s->on = V("b");
    Add(std::move(s));
    if (CanLeave(c)) {
        If(B(Op::Ne, V(Temp("ret_end", false)), I(0)));
        Leave(c);
        End();
    }
    for (const StateVar& v : state) Set(v.name, V(Temp("ret_" + v.name, v.real)));
}

void Translator::ActionTask(const RefTask& t) {
    const Here here(*this, t.action);
    Ctx c = t.ctx;
    std::vector<std::pair<std::string, lang::Type>> sig;
    if (!c.emitter) sig.emplace_back("b", lang::Type::Void);
    for (int i = 1; i <= t.params; i++) {
        c.params.push_back("p" + std::to_string(i));
        sig.emplace_back(c.params.back(), lang::Type::Real);
    }
    const std::vector<StateVar> state = State(c);
    for (const StateVar& s : state)
        sig.emplace_back(s.name, s.real ? lang::Type::Real : lang::Type::Int);
    lang::Routine* r = Routine(lang::Routine::Kind::Task, t.name, sig);
    r->note = "<action label=\"" + t.action->Label() + "\">, awaited where it is referred to";
    Action(t.action, c);
    // Its values back to the caller, which reads them right after.
    if (CanLeave(c)) Set(Temp("ret_end", false), I(0));
    for (const StateVar& s : state) Set(Temp("ret_" + s.name, s.real), V(s.name));
    Declare(r, 0);
}

// The values of a task's own that a fire reads and changes: those it keeps
// for `sequence` (the others it only reads, as the direction and speed now).
namespace {
struct SequenceValue {
    const char* name;
    bool real;
};
const SequenceValue kSequenceState[] = {
    {"seq_on", false}, {"seq_sp_on", false}, {"seq_dir", true}, {"seq_speed", true}};
}  // namespace

// <fireRef>: a fire never waits, so the fire it names is a function (one
// for the emitter's actions and one for a bullet's, with or without the
// values of `sequence`), called with the reference's parameters, a
// bullet's handle, direction and speed now and the task's values for
// `sequence`, which it hands back as an awaited action's task does.
void Translator::FireRef(const Node* n, Ctx& c) {
    const Node* target = fires_.at(n->Label());
    Note("<fireRef label=\"" + n->Label() + "\">");
    Ctx inner = c;
    inner.params.clear();
    inner.refs = 0;
    inner.awaited = false;
    inner.fireFn = true;
    inner.tailWait = nullptr;
    const int count = std::min(ParamCount(target), mostParams_);
    const std::string key =
        n->Label() + "\nfire " + (c.emitter ? "e" : "b") + (c.uses.sequence ? "1" : "0");
    auto it = refTasks_.find(key);
    if (it == refTasks_.end()) {
        const std::string stem = "fire_" + Ident(n->Label());
        std::string name = stem;
        for (int k = 2; names_.count(name); k++) name = stem + "_" + std::to_string(k);
        names_.insert(name);
        it = refTasks_.emplace(key, name).first;
        firesPending_.push_back({name, target, inner, count});
    }
    std::vector<ExprPtr> args;
    if (!c.emitter) {
        args.push_back(V("b"));
        args.push_back(DirNow(c));
        args.push_back(SpeedNow(c));
    }
    int given = 0;
    for (const auto& k : n->kids) {
        if (k->name != "param" || given >= count) continue;
        args.push_back(Expr(k.get(), c.params));
        given++;
    }
    for (; given < count; given++) args.push_back(R(1.0));
    if (c.uses.sequence)
        for (const SequenceValue& v : kSequenceState) args.push_back(V(v.name));
    Do(Call(it->second, std::move(args)));
    if (c.uses.sequence)
        for (const SequenceValue& v : kSequenceState)
            Set(v.name, V(Temp(std::string("ret_") + v.name, v.real)));
}

void Translator::FireFunction(const RefTask& t) {
    const Here here(*this, t.action);
    Ctx c = t.ctx;
    std::vector<std::pair<std::string, lang::Type>> sig;
    if (!c.emitter) {
        sig.emplace_back("b", lang::Type::Void);
        sig.emplace_back("dir_now", lang::Type::Real);
        sig.emplace_back("speed_now", lang::Type::Real);
    }
    for (int i = 1; i <= t.params; i++) {
        c.params.push_back("p" + std::to_string(i));
        sig.emplace_back(c.params.back(), lang::Type::Real);
    }
    if (c.uses.sequence)
        for (const SequenceValue& v : kSequenceState)
            sig.emplace_back(v.name, v.real ? lang::Type::Real : lang::Type::Int);
    lang::Routine* r = Routine(lang::Routine::Kind::Function, t.name, sig);
    r->note = "<fire label=\"" + t.action->Label() + "\">, called where it is referred to";
    Fire(t.action, c);
    if (c.uses.sequence)
        for (const SequenceValue& v : kSequenceState)
            Set(Temp(std::string("ret_") + v.name, v.real), V(v.name));
    Declare(r, 0);
}

void Translator::Action(const Node* action, Ctx& c) {
    for (const auto& k : action->kids) Statement(k.get(), c);
}

void Translator::Statement(const Node* n, Ctx& c) {
    const Here here(*this, n);
    spills_ = 0;
    if (n->name == "action") {
        Note("<action>");
        Action(n, c);
    } else if (n->name == "actionRef") {
        AwaitRef(n, c);
    } else if (n->name == "fireRef") {
        FireRef(n, c);
    } else if (n->name == "repeat") {
        ExprPtr e = Fn("int", Expr(n->Kid("times"), c.params));
        RepeatFor(opt_.repeatAsWritten ? std::move(e) : Fn("max", std::move(e), I(1)));
        for (const auto& k : n->kids)
            if (k->name != "times") Statement(k.get(), c);
        End();
    } else if (n->name == "fire") {
        Fire(n, c);
    } else if (n->name == "wait") {
        ExprPtr e = Expr(n, c.params);
        Note("<wait>");
        Wait(std::move(e), c, n);
    } else if (n->name == "vanish") {
        if (c.emitter) {
            usesEnd_ = true;
            Note("<vanish/>: the emitter's actions end");
            Set("em_end", V("frame"));
        } else {
            Note("<vanish/>: the bullet is retired when this step ends");
            Set("gone", I(1));
        }
    } else if (n->name == "changeSpeed") {
        const Node* sp = n->Kid("speed");
        ExprPtr v = Expr(sp, c.params);
        Note("<changeSpeed>");
        if (c.emitter) usesEmSpeed_ = true;
        const std::string type = sp->Type("absolute");
        std::string whole;
        const std::string t = Term(n->Kid("term"), c, type == "sequence" ? &whole : nullptr);
        if (type == "sequence") {
            // The reference runner makes nothing of a sequence change
            // whose term is below a frame.
            If(B(Op::Ge, V(whole), I(1)));
            Start("sp", t, c);
            Set(StepVar("sp", c), std::move(v));
            if (c.emitter && emSpeedShared_) Set("sp_t", V(t)), Set("sp_s", SpeedNow(c));
            if (Handed("sp", c)) Commit("sp", t);
            Else();
            Stop("sp", t, c);
            End();
        } else {
            Start("sp", t, c);
            if (c.emitter && emSpeedShared_) Set("sp_t", V(t)), Set("sp_s", SpeedNow(c));
            // The next sequence fire counts from the target, as for a turn.
            if (c.uses.sequence) {
                const std::string to = Temp("speed_target", true);
                Set(to, std::move(v));
                v = V(to);
                Set("seq_sp_on", I(1));
                Set("seq_speed", type == "relative" ? B(Op::Add, SpeedNow(c), V(to)) : V(to));
            }
            if (type == "relative")
                Set(StepVar("sp", c), B(Op::Div, std::move(v), Fn("real", V(t))));
            else
                Set(StepVar("sp", c),
                    B(Op::Div, B(Op::Sub, std::move(v), SpeedNow(c)), Fn("real", V(t))));
            if (Handed("sp", c)) Commit("sp", t);
        }
    } else if (n->name == "changeDirection") {
        const Node* d = n->Kid("direction");
        ExprPtr v = Expr(d, c.params);
        Note("<changeDirection>");
        if (c.emitter) usesEmDir_ = true;
        const std::string type = d->Type("aim");
        std::string whole;
        const std::string t = Term(n->Kid("term"), c, type == "sequence" ? &whole : nullptr);
        if (type == "sequence") If(B(Op::Ge, V(whole), I(1)));  // as for a speed
        Start("dr", t, c);
        usesTurn_ = usesTurn_ || type != "sequence";
        auto turn = [&](ExprPtr target) {
            return B(Op::Div, Fn("bml_turn", std::move(target), DirNow(c)), Fn("real", V(t)));
        };
        if (c.emitter && emDirShared_) Set("dr_t", V(t)), Set("dr_s", DirNow(c));
        if (type == "sequence") {
            Set(StepVar("dr", c), std::move(v));
            if (Handed("dr", c)) Commit("dr", t);
            Else();
            Stop("dr", t, c);
            End();
        } else {
            ExprPtr target = type == "relative"   ? B(Op::Add, DirNow(c), std::move(v))
                             : type == "absolute" ? Absolute(std::move(v))
                                                  : B(Op::Add, Aim(c), std::move(v));
            // The reference runner's next sequence fire counts from the
            // change's target, as if a bullet had been fired there.
            if (c.uses.sequence) {
                const std::string to = Temp("dir_target", true);
                Set(to, std::move(target));
                Set("seq_on", I(1));
                Set("seq_dir", V(to));
                target = V(to);
            }
            Set(StepVar("dr", c), turn(std::move(target)));
            if (Handed("dr", c)) Commit("dr", t);
        }
    } else if (n->name == "accel") {
        Note("<accel>");
        bool sequence = false;
        for (const char* part : {"horizontal", "vertical"})
            if (const Node* k = n->Kid(part))
                sequence = sequence || k->Type("absolute") == "sequence";
        std::string whole;
        const std::string t = Term(n->Kid("term"), c, sequence ? &whole : nullptr);
        // A handed accel's world components, which its parts set (a part
        // that does not run adds nothing).
        const bool handed = Handed("ah", c) && (n->Kid("horizontal") || n->Kid("vertical"));
        if (handed) {
            Set(Temp("acc_x", true), R(0.0));
            Set(Temp("acc_y", true), R(0.0));
            Set(Temp("acc_n", false), I(0));
        }
        for (const char* part : {"horizontal", "vertical"}) {
            const Node* k = n->Kid(part);
            if (!k) continue;
            ExprPtr v = Expr(k, c.params);
            const Here at(*this, k);
            const std::string p = part[0] == 'h' ? "ah" : "av";
            const std::string type = k->Type("absolute");
            if (type == "sequence") {
                If(B(Op::Ge, V(whole), I(1)));
                Start(p, t, c);
                Set(StepVar(p, c), std::move(v));
                if (Handed(p, c)) Commit(p, t);
                Else();
                Stop(p, t, c);
                End();
                continue;
            }
            Start(p, t, c);
            if (type == "relative")
                Set(StepVar(p, c), B(Op::Div, std::move(v), Fn("real", V(t))));
            else
                Set(StepVar(p, c),
                    B(Op::Div, B(Op::Sub, std::move(v), AccelNow(p, c)), Fn("real", V(t))));
            if (Handed(p, c)) Commit(p, t);
        }
        if (handed) AccelToWorld();
    }
}

int Translator::ParamCount(const Node* n) const {
    int most = 0;
    const std::string& s = n->text;
    for (size_t i = 0; i + 1 < s.size(); i++)
        if (s[i] == '$' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            size_t j = i + 1;
            while (j < s.size() && j < i + 6 && std::isdigit(static_cast<unsigned char>(s[j]))) j++;
            most = std::max(most, std::stoi(s.substr(i + 1, j - i - 1)));
        }
    for (const auto& k : n->kids) most = std::max(most, ParamCount(k.get()));
    return most;
}

void Translator::Fire(const Node* fire, Ctx& c) {
    const Here here(*this, fire);
    Note("<fire>");
    // The bullet, and the values its own elements are read with.
    const Node* bullet = fire->Kid("bullet");
    std::vector<std::string> bparams = c.params;
    if (!bullet) {
        const Node* ref = fire->Kid("bulletRef");
        bullet = bullets_.at(ref->Label());
        bparams.clear();
        for (const auto& k : ref->kids) {
            if (k->name != "param") continue;
            ExprPtr e = Expr(k.get(), c.params);
            const Here at(*this, k.get());
            const std::string p =
                Temp("par" + std::to_string(c.refs + 1) + "_" + std::to_string(bparams.size() + 1),
                     true);
            Set(p, std::move(e));
            bparams.push_back(p);
        }
    }
    // The bullet's own direction and speed, when it has them, stand for the
    // fire's (as the reference runner has it) -- but a bullet's of type
    // sequence under a fire with one of its own counts from the fire's
    // value, not from the previous fire's.
    const Node* fireDir = fire->Kid("direction");
    const Node* fireSpeed = fire->Kid("speed");
    const Node* bulletDir = bullet->Kid("direction");
    const Node* bulletSpeed = bullet->Kid("speed");
    const std::string d = Temp("fire_d", true), s = Temp("fire_s", true);
    bool inRange = false;  // a constant direction already in 0 .. 360
    auto direction = [&](const Node* dir, const std::vector<std::string>& params, bool onFire) {
        ExprPtr v = Expr(dir, params);
        const Here at(*this, dir);
        const std::string type = dir->Type("aim");
        inRange = false;
        if (type == "absolute") {
            inRange = !horizontal_ && v->kind == lang::ExprKind::RealLit && v->realValue >= 0 &&
                      v->realValue <= 360;
            Set(d, Absolute(std::move(v)));
        } else if (type == "relative") {
            if (c.emitter) usesEmDir_ = true;
            Set(d, B(Op::Add, DirNow(c), std::move(v)));
        } else if (type == "sequence" && onFire) {
            Set(d, std::move(v), Op::Add);
        } else if (type == "sequence") {
            // The first fire of an action has no previous one: it aims.
            Set(d, Aim(c));
            If(B(Op::Ne, V("seq_on"), I(0)));
            Set(d, B(Op::Add, V("seq_dir"), std::move(v)));
            End();
        } else {
            Set(d, B(Op::Add, Aim(c), std::move(v)));
        }
    };
    auto speedOf = [&](const Node* speed, const std::vector<std::string>& params, bool onFire) {
        ExprPtr v = Expr(speed, params);
        const Here at(*this, speed);
        const std::string type = speed->Type("absolute");
        if (type == "relative") {
            if (c.emitter) usesEmSpeed_ = true;
            Set(s, B(Op::Add, SpeedNow(c), std::move(v)));
        } else if (type == "sequence" && onFire) {
            Set(s, std::move(v), Op::Add);
        } else if (type == "sequence") {
            Set(s, R(1.0));
            If(B(Op::Ne, V("seq_sp_on"), I(0)));
            Set(s, B(Op::Add, V("seq_speed"), std::move(v)));
            End();
        } else {
            Set(s, std::move(v));
        }
    };
    const bool dirOnFire = bulletDir && fireDir && bulletDir->Type("aim") == "sequence";
    if (!bulletDir && !fireDir) {
        Set(d, Aim(c));
    } else {
        if (!bulletDir || dirOnFire) direction(fireDir, c.params, false);
        if (bulletDir) direction(bulletDir, bparams, dirOnFire);
    }
    const bool speedOnFire =
        bulletSpeed && fireSpeed && bulletSpeed->Type("absolute") == "sequence";
    if (!bulletSpeed && !fireSpeed) {
        Set(s, R(1.0));
    } else {
        if (!bulletSpeed || speedOnFire) speedOf(fireSpeed, c.params, false);
        if (bulletSpeed) speedOf(bulletSpeed, bparams, speedOnFire);
    }
    // A fired direction is brought into 0 .. 360 (360 stays), as the
    // reference runner brings it.
    if (!inRange) Set(d, Fn("bml_norm", V(d)));
    if (c.uses.sequence) {
        Set("seq_on", I(1));
        Set("seq_sp_on", I(1));
        Set("seq_dir", V(d));
        Set("seq_speed", V(s));
    }
    bool acts = false;
    for (const auto& k : bullet->kids) acts = acts || k->name == "action" || k->name == "actionRef";
    ExprPtr shot = Fn("fire", X(c), Y(c), V(s), B(Op::Sub, R(270.0), V(d)));
    if (!acts) {
        Do(std::move(shot));
        return;
    }
    const std::string h = Temp("fire_nb", false);
    Set(h, std::move(shot));
    // Parameters beyond the most any reference passes are 1 wherever they
    // are read: the task takes no more than that.
    const int count = std::min(ParamCount(bullet), mostParams_);
    std::vector<ExprPtr> args;
    args.push_back(V(h));
    args.push_back(V(d));
    for (int i = 0; i < count; i++)
        args.push_back(i < static_cast<int>(bparams.size()) ? V(bparams[static_cast<size_t>(i)])
                                                            : R(1.0));
    Spawn(BulletTask(bullet), std::move(args), V(h));
}

std::string Translator::BulletTask(const Node* bullet) {
    auto it = taskOf_.find(bullet);
    if (it == taskOf_.end()) {
        std::string stem = bullet->Label().empty() ? "bullet" : "bullet_" + Ident(bullet->Label());
        std::string name = stem;
        for (int k = 2; names_.count(name); k++) name = stem + "_" + std::to_string(k);
        names_.insert(name);
        it = taskOf_.emplace(bullet, name).first;
        pending_.push_back(bullet);
    }
    return it->second;
}

void Translator::Task(const std::string& name, const Node* bullet, int params) {
    const Here here(*this, bullet);
    Ctx c;
    std::set<const Node*> seen;
    std::vector<const Node*> actions;
    for (const auto& k : bullet->kids)
        if (k->name == "action" || k->name == "actionRef") {
            actions.push_back(k.get());
            Scan(k.get(), c.uses, seen);
        }
    // The reference runner runs a bullet's <action>s first, then its
    // <actionRef>s, each in the document's order.
    std::stable_partition(actions.begin(), actions.end(),
                          [](const Node* a) { return a->name == "action"; });
    c.lagged = actions.size() > 1;
    // dir_raw: the bullet's direction as the reference runner keeps it (not
    // brought back into a range as it turns), which its turns start from.
    std::vector<std::pair<std::string, lang::Type>> sig = {{"b", lang::Type::Void},
                                                           {"dir_raw", lang::Type::Real}};
    for (int i = 1; i <= params; i++) {
        c.params.push_back("p" + std::to_string(i));
        sig.emplace_back(c.params.back(), lang::Type::Real);
    }
    lang::Routine* r = Routine(lang::Routine::Kind::Task, name, sig);
    // The changes' locals (see Commit): each value as the reference runner
    // has it is reckoned from the last change of its kind -- at first from
    // none, the direction the fired one, the speed the bullet's (read once
    // it steps), no accel. An accel the task runs keeps its own.
    std::vector<std::string> kinds;
    if (c.uses.speed && Handed("sp", c)) kinds.push_back("sp");
    if (c.uses.speed && !Handed("sp", c)) Let("sp_n", I(0)), Let("sp_d", R(0.0));
    if (c.uses.direction && Handed("dr", c)) kinds.push_back("dr");
    if (c.uses.direction && !Handed("dr", c)) Let("dr_n", I(0)), Let("dr_d", R(0.0));
    if (c.uses.accel && Handed("ah", c)) {
        if (c.uses.accelParts & 1) kinds.push_back("ah");
        if (c.uses.accelParts & 2) kinds.push_back("av");
    } else if (c.uses.accel) {
        for (const char* v : {"ah_n", "ah_d", "av_n", "av_d", "acc_h", "acc_v"})
            Let(v, v[3] == 'n' ? I(0) : R(0.0));
    }
    for (const std::string& p : kinds) {
        Let(Handle(p, "s"), p == "dr" ? V("dir_raw") : R(0.0));
        Let(Handle(p, "d"), R(0.0));
        Let(Handle(p, "f"), I(0));
        Let(Handle(p, "n"), I(0));
    }
    if (c.uses.sequence)
        Let("seq_on", I(0)), Let("seq_sp_on", I(0)), Let("seq_dir", R(0.0)),
            Let("seq_speed", R(0.0));
    if (c.uses.vanish) Let("gone", I(0));
    const size_t declare = r->body.size();
    Note("a bullet's action steps first in the next frame");
    WaitFor(I(1));
    if (c.uses.speed && Handed("sp", c)) Set(Handle("sp", "s"), Field("b", "speed"));
    for (size_t i = 0; i < actions.size(); i++) {
        const Node* action = actions[i];
        if (i > 0) {
            // A bullet's actions run one after the other (as the reference
            // runner runs them), each from the frame after the last ended --
            // but for one that ends in a wait: the next starts in the frame
            // the wait ends.
            const Here at(*this, action);
            const Node* tail = c.tailWait;
            c.tailWait = nullptr;
            if (tail) {
                Note("the bullet's next action: where the wait ends, else a frame on");
                If(B(Op::Le, V("waited"), I(0)));
            } else {
                Note("the bullet's next action, a frame on");
            }
            Wait(I(1), c, nullptr, true);
            Set(Scratch("lag", false), I(1), Op::Add);
            if (tail) {
                End();
                Set("waited", I(0));
            }
        }
        if (i + 1 < actions.size()) c.tailWait = TailWait(action, actions_);
        if (action->name == "actionRef")
            Statement(action, c);
        else
            Action(action, c);
    }
    Epilogue(c);
    Declare(r, declare);
}

// The <wait> the action ends in, following its last elements (an action, a
// repeat, an actionRef); null when it ends in anything else.
const Node* Translator::TailWait(const Node* n, const std::map<std::string, const Node*>& actions) {
    for (int guard = 0; n && guard <= kStatementDepth * 2; guard++) {
        if (n->name == "wait") return n;
        if (n->name == "actionRef") {
            auto it = actions.find(n->Label());
            n = it == actions.end() ? nullptr : it->second;
        } else if (n->name == "repeat") {
            n = n->Kid("action") ? n->Kid("action") : n->Kid("actionRef");
        } else if (n->name == "action") {
            n = n->kids.empty() ? nullptr : n->kids.back().get();
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

// The task's locals that its elements share, declared where it starts.
void Translator::Declare(lang::Routine* r, size_t at) {
    lang::Block block;
    open_ = {&block};
    for (const auto& [name, real] : scratch_) {
        bool param = false;  // an awaited action's task takes some as parameters
        for (const lang::Param& p : r->params) param = param || p.name == name;
        if (!param) Let(name, real ? R(0.0) : I(0));
    }
    scratch_.clear();
    r->body.insert(r->body.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    open_.clear();
}

void Translator::TopTask(const std::string& name, const Node* action) {
    const Here here(*this, action);
    Ctx c;
    c.emitter = true;
    std::set<const Node*> seen;
    Scan(action, c.uses, seen);
    c.uses.vanish = false;
    lang::Routine* r = Routine(lang::Routine::Kind::Task, name, {});
    if (c.uses.speed) Let("sp_n", I(0)), Let("sp_d", R(0.0));
    if (c.uses.direction) Let("dr_n", I(0)), Let("dr_d", R(0.0));
    // A shared value's change: where it started and its term (see Linear).
    if (c.uses.speed && emSpeedShared_) Let("sp_s", R(0.0)), Let("sp_t", I(0));
    if (c.uses.direction && emDirShared_) Let("dr_s", R(0.0)), Let("dr_t", I(0));
    if (c.uses.accel)
        for (const char* v : {"ah_n", "ah_d", "av_n", "av_d", "acc_h", "acc_v"})
            Let(v, v[3] == 'n' ? I(0) : R(0.0));
    if (c.uses.sequence)
        Let("seq_on", I(0)), Let("seq_sp_on", I(0)), Let("seq_dir", R(0.0)),
            Let("seq_speed", R(0.0));
    const size_t declare = r->body.size();
    Action(action, c);
    Epilogue(c);
    Declare(r, declare);
}

// The constants, the globals and the functions the tasks use, and main.
void Translator::Header(const std::vector<std::pair<std::string, const Node*>>& tops) {
    const Here here(*this, root_);
    std::string note = file_ +
                       " as a pattern: translated from BulletML by lsbc. Directions are "
                       "BulletML's (0 up, clockwise, x mirrored); a bullet's field angle is "
                       "270 - its BulletML direction.";
    auto global = [&](const std::string& name, ExprPtr v, bool isConst, std::string why = {}) {
        Global(name, std::move(v), isConst, note.empty() ? std::move(why) : std::move(note));
        note.clear();
    };
    // Every top action a task at once, and main: beyond the table a pattern
    // without the machine's extensions has by default. (With bullets that
    // act, the extensions' table grows as the tasks come.)
    if (pending_.empty() && tops.size() + 1 > 256)
        global("MAX_TASKS", I(static_cast<int64_t>(tops.size()) + 1), true,
               "a task for each top action, and main");
    // The language's own `rank`: the value the pattern is compiled with.
    global("RANK", V("rank"), true);
    if (usesRand_ && opt_.fixedRand) global("RAND", R(*opt_.fixedRand), true);
    global("EMITTER_X", R(opt_.emitterX), true);
    global("EMITTER_Y", R(opt_.emitterY), true);
    if (usesEmDir_)
        global("em_dir", R(180.0), false, "the emitter's direction and speed: values only");
    if (usesEmSpeed_) global("em_speed", R(0.0), false);
    if (usesEnd_) global("em_end", I(2147483647), false, "the frame the emitter vanished in");
    // The values an element uses up before any wait, shared by every task
    // (tasks never run inside one another): out of the tasks' records, and
    // not kept over their waits.
    bool first = true;
    for (const auto& [name, real] : temps_) {
        global(name, real ? R(0.0) : I(0), false,
               first ? "values of one step of a task, which no wait keeps" : "");
        first = false;
    }

    using K = lang::Routine::Kind;
    const lang::Type real = lang::Type::Real;
    std::vector<std::unique_ptr<lang::Routine>> made = std::move(tasks_);
    tasks_.clear();
    lang::Routine* r = Routine(K::Function, "bml_norm", {{"x", real}});
    r->note =
        "A direction brought into 0 .. 360 (360 stays 360), as the reference runner brings "
        "a fired direction and a turn's target.";
    auto turns = [&](ExprPtr x) {
        return B(Op::Mul, R(360.0), Fn("real", Fn("floor", B(Op::Div, std::move(x), R(360.0)))));
    };
    If(B(Op::Gt, V("x"), R(360.0)));
    {
        StmtPtr s = NewStmt(StmtKind::Return);
        s->exprs.push_back(B(Op::Add, B(Op::Add, V("x"), turns(Neg(V("x")))), R(360.0)));
        Add(std::move(s));
    }
    End();
    If(B(Op::Lt, V("x"), R(0.0)));
    {
        StmtPtr s = NewStmt(StmtKind::Return);
        s->exprs.push_back(B(Op::Sub, V("x"), turns(V("x"))));
        Add(std::move(s));
    }
    End();
    {
        StmtPtr s = NewStmt(StmtKind::Return);
        s->exprs.push_back(V("x"));
        Add(std::move(s));
    }
    if (usesTurn_) {
        r = Routine(K::Function, "bml_turn", {{"target", real}, {"now", real}});
        r->note =
            "The turn to `target` from `now`, the shorter way round as the reference runner "
            "reckons it: the target brought into 0 .. 360, then one turn of 360 taken off "
            "or added when the turn is 180 or more either way.";
        Let("d", B(Op::Sub, Fn("bml_norm", V("target")), V("now")));
        If(B(Op::Ge, V("d"), R(180.0)));
        Set("d", R(360.0), Op::Sub);
        End();
        // `else if`: the same statement's next condition.
        Stmt* chain = open_.back()->back().get();
        chain->exprs.push_back(B(Op::Le, V("d"), R(-180.0)));
        chain->blocks.emplace_back();
        open_.push_back(&chain->blocks.back());
        Set("d", R(360.0), Op::Add);
        End();
        StmtPtr s = NewStmt(StmtKind::Return);
        s->exprs.push_back(V("d"));
        Add(std::move(s));
    }
    if (usesMod_) {
        r = Routine(K::Function, "bml_mod", {{"a", real}, {"m", real}});
        r->note = "BulletML's %: the remainder with the dividend's sign.";
        StmtPtr s = NewStmt(StmtKind::Return);
        s->exprs.push_back(
            B(Op::Sub, V("a"),
              B(Op::Mul, Fn("real", Fn("int", B(Op::Div, V("a"), V("m")))), V("m"))));
        Add(std::move(s));
    }
    Routine(K::Task, "main", {});
    for (const auto& [name, node] : tops) {
        const Here at(*this, node);
        Spawn(name, {}, nullptr);
    }
    open_.clear();
    for (auto& t : tasks_) program_.routines.push_back(std::move(t));
    for (auto& t : made) program_.routines.push_back(std::move(t));
    tasks_.clear();
}

Translation Translator::Run(std::string_view xml) {
    Translation out;
    Document doc = ReadDocument(xml, kElementDepth);
    if (doc.tooDeep)
        Error(doc.errorLine, doc.errorColumn,
              "the elements nest more than " + std::to_string(kElementDepth) +
                  " deep here (the translation takes no deeper)");
    else if (!doc.parsed)
        Error(doc.errorLine, doc.errorColumn, std::string("malformed XML: ") + doc.error);
    if (doc.parsed && doc.root && doc.root->name != "bulletml")
        Error(doc.root.get(),
              "the document's element is " + Q(doc.root->name) + ", not `bulletml`");
    if (errors_.empty() && doc.root) {
        root_ = doc.root.get();
        Check(root_);
        CollectLabels(root_);
        CheckRefs(root_);
        CheckExpressions(root_);
        if (errors_.empty()) CheckReferences();
    }
    if (!errors_.empty() || !root_) {
        out.messages = std::move(errors_);
        return out;
    }

    horizontal_ = root_->Type("vertical") == "horizontal";
    // The top actions, then every bullet task they lead to.
    std::vector<std::pair<std::string, const Node*>> tops;
    for (const auto& k : root_->kids)
        if (k->name == "action" && k->Label().rfind("top", 0) == 0) {
            std::string name = "action_" + Ident(k->Label());
            for (int i = 2; names_.count(name); i++)
                name = "action_" + Ident(k->Label()) + "_" + std::to_string(i);
            names_.insert(name);
            tops.emplace_back(name, k.get());
        }
    // Only when some top action vanishes do the others look for its end.
    int dirChangers = 0, speedChangers = 0;
    for (const auto& [name, node] : tops) {
        Uses u;
        std::set<const Node*> seen;
        Scan(node, u, seen);
        emitterVanishes_ = emitterVanishes_ || u.vanish;
        dirChangers += u.direction;
        speedChangers += u.speed;
    }
    emDirShared_ = dirChangers > 1;
    emSpeedShared_ = speedChangers > 1;
    for (const auto& [name, node] : tops) TopTask(name, node);
    // The bullets' tasks, the referred actions' tasks and the referred
    // fires' functions, each of which may lead to more.
    for (size_t i = 0, j = 0, k = 0;
         i < pending_.size() || j < refsPending_.size() || k < firesPending_.size();) {
        if (i < pending_.size()) {
            const Node* bullet = pending_[i++];
            Task(taskOf_.at(bullet), bullet, std::min(ParamCount(bullet), mostParams_));
        } else if (j < refsPending_.size()) {
            const RefTask t = refsPending_[j++];
            ActionTask(t);
        } else {
            const RefTask t = firesPending_[k++];
            FireFunction(t);
        }
    }
    if (!errors_.empty()) {
        out.messages = std::move(errors_);
        return out;
    }
    Header(tops);
    out.program = std::move(program_);
    out.ok = true;
    return out;
}

}  // namespace bulletml
