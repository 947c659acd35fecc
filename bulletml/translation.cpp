// translation.cpp: a checked BulletML document written as the pattern
// language's source (see bulletml.h and docs/bulletml.md), line by line,
// each line keeping the XML element it came from.
//
// The translation, in the language's terms:
//  - each `top*` action under <bulletml> is a task spawned by `main`, in
//    document order (so from frame 0 on); the emitter's direction and speed are globals
//    (em_dir, em_speed), its position constants;
//  - each <bullet> with actions gives a task, spawned bound to the fired
//    bullet (`spawn ... on b`); it waits one frame first, so it steps first
//    in the frame after the fire, and runs the bullet's actions one after
//    the other, each from the frame after the last one ended (as the
//    reference runner does);
//  - <actionRef> and <fireRef> are written out in place (their parameters
//    evaluated once, into locals); <bulletRef> names the bullet's task, its
//    parameters passed as the task's;
//  - a change (changeSpeed, changeDirection, accel) is kept in the task's
//    locals as frames left and a step per frame, and applied at the start
//    of each later step, before the step's commands -- which is why a
//    task with changes running waits one frame at a time;
//  - `vanish` marks the bullet; it is retired when the step ends (at its
//    next wait or the action's end), so what follows it in the step still
//    fires from where it is.
// BulletML directions d (0 up, clockwise, x_bml = 800 - x) are the field's
// angle 270 - d; the horizontal component h is -vx.
//
// Depends on translator.h (the document, the checks that ran before it,
// the expressions).
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "bulletml/translator.h"

namespace bulletml {

void Translator::Line(const Node* at, const std::string& text) {
    SourceLocation loc;
    loc.file = file_;
    loc.line = at ? at->line : 1;
    loc.column = at ? at->col : 1;
    lines_.emplace_back(std::string(static_cast<size_t>(indent_) * 4, ' ') + text, loc);
}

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
    if (n->name == "accel") u.accel = true;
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

std::string Translator::Busy(const Ctx& c) const {
    std::string s;
    auto add = [&](const char* v) { s += (s.empty() ? "" : " + ") + std::string(v); };
    if (c.uses.speed) add("sp_n");
    if (c.uses.direction) add("dr_n");
    if (c.uses.accel) add("ah_n"), add("av_n");
    return s;
}

// The changes in progress, a frame on: at the start of a step, before its
// commands, as the reference runner applies them.
void Translator::Apply(const Node* at, Ctx& c) {
    // In a bullet whose time lags, a change that started lagging takes
    // its lagged steps at once, at its first.
    auto step = [&](const std::string& p) {
        return c.lagged ? p + "_d * real(1 + " + Scratch(p + "_j", false) + ")" : p + "_d";
    };
    auto stepped = [&](const std::string& p) {
        return c.lagged ? "; " + p + "_j = 0" : std::string();
    };
    if (c.uses.speed) {
        if (c.emitter) usesEmSpeed_ = true;
        Line(at, std::string("if sp_n > 0 { sp_n -= 1; ") +
                     (c.emitter ? "em_speed += " : "b.speed += ") + step("sp") + stepped("sp") +
                     " }");
    }
    if (c.uses.direction) {
        if (c.emitter) usesEmDir_ = true;
        if (c.emitter)
            Line(at, "if dr_n > 0 { dr_n -= 1; em_dir += dr_d }");
        else if (c.lagged)
            Line(at, "if dr_n > 0 { dr_n -= 1; " + Scratch("dd", true) + " = " + step("dr") +
                         "; dir_raw += dd; b.angle -= dd" + stepped("dr") + " }");
        else
            Line(at, "if dr_n > 0 { dr_n -= 1; dir_raw += dr_d; b.angle -= dr_d }");
    }
    if (c.uses.accel) {
        Line(at, "if ah_n + av_n > 0 {");
        indent_++;
        Line(at, Scratch("dh", true) + " = 0.0");
        Line(at, Scratch("dv", true) + " = 0.0");
        Line(at, "if ah_n > 0 { ah_n -= 1; dh = " + step("ah") + stepped("ah") + " }");
        Line(at, "if av_n > 0 { av_n -= 1; dv = " + step("av") + stepped("av") + " }");
        Line(at, "acc_h += dh");
        Line(at, "acc_v += dv");
        // The components added this frame (h is -x on the field). A
        // horizontal file's are turned a quarter, as the reference runner
        // turns them: its vertical is the world's h, its horizontal -v.
        if (!c.emitter)
            Line(at, horizontal_ ? "accelerate(b, -dv, -dh, 1)" : "accelerate(b, -dh, dv, 1)");
        indent_--;
        Line(at, "}");
    }
}

void Translator::Wait(const Node* at, const std::string& frames, Ctx& c, bool gap) {
    const std::string w = Scratch("w", false);
    Line(at, w + " = int(" + frames + ")");
    // The reference runner counts a wait from when the last one ended, not
    // from now: the frame between two actions is made up by the next wait.
    if (c.lagged && !gap)
        Line(at, "if " + w + " > 0 { " + w + " -= lag; lag = 0; if " + w + " < 0 { lag = -" + w +
                     "; " + w + " = 0 } }");
    // The wait a bullet's action ends in: whether it waited at all decides
    // when the next action starts.
    if (at == c.tailWait) Line(at, Scratch("waited", false) + " = " + w);
    const std::string busy = Busy(c);
    auto afterWait = [&] {
        if (c.emitter && emitterVanishes_) {
            usesEnd_ = true;
            Line(at, "if em_end < frame { return }");
        }
    };
    if (busy.empty()) {
        Line(at, "if " + w + " > 0 {");
        indent_++;
        if (c.uses.vanish && !c.emitter) Line(at, "if gone != 0 { vanish(b); return }");
        Line(at, "wait(" + w + ")");
        afterWait();
        indent_--;
        Line(at, "}");
        return;
    }
    Line(at, "while " + w + " > 0 {");
    indent_++;
    if (c.uses.vanish && !c.emitter) Line(at, "if gone != 0 { vanish(b); return }");
    Line(at, "if " + busy + " > 0 {");
    indent_++;
    Line(at, "wait(1)");
    afterWait();
    Line(at, w + " -= 1");
    Apply(at, c);
    indent_--;
    Line(at, "} else {");
    indent_++;
    Line(at, "wait(" + w + ")");
    afterWait();
    Line(at, w + " = 0");
    indent_--;
    Line(at, "}");
    indent_--;
    Line(at, "}");
}

// The action is over; its changes run on to their end.
void Translator::Epilogue(const Node* at, Ctx& c) {
    const std::string busy = Busy(c);
    if (!busy.empty()) {
        Line(at, "while " + busy + " > 0 {");
        indent_++;
        if (c.uses.vanish && !c.emitter) Line(at, "if gone != 0 { vanish(b); return }");
        Line(at, "wait(1)");
        if (c.emitter && emitterVanishes_) {
            usesEnd_ = true;
            Line(at, "if em_end < frame { return }");
        }
        Apply(at, c);
        indent_--;
        Line(at, "}");
    }
    if (c.uses.vanish && !c.emitter) Line(at, "if gone != 0 { vanish(b) }");
}

std::string Translator::Term(const Node* at, const Node* term, Ctx& c) {
    std::string e;
    Expr(term, c.params, e);
    const std::string t = Scratch("t", false);
    Line(at, t + " = max(int(" + e + "), 1)");
    return t;
}

// A change of `t` frames starts (P_n frames left). The reference runner
// reckons it from when the last wait ended: in a bullet whose time lags,
// the lagged frames of it are already gone.
void Translator::Start(const Node* at, const std::string& p, const std::string& t, Ctx& c) {
    if (!c.lagged) {
        Line(at, p + "_n = " + t);
        return;
    }
    const std::string j = Scratch(p + "_j", false);
    Line(at, j + " = min(" + Scratch("lag", false) + ", " + t + " - 1)");
    Line(at, p + "_n = " + t + " - " + j);
}

void Translator::Action(const Node* action, Ctx& c) {
    for (const auto& k : action->kids) Statement(k.get(), c);
}

void Translator::Statement(const Node* n, Ctx& c) {
    const std::string dirNow = c.emitter ? "em_dir" : "dir_raw";
    const std::string speedNow = c.emitter ? "em_speed" : "b.speed";
    const std::string fx = c.emitter ? "EMITTER_X" : "b.x", fy = c.emitter ? "EMITTER_Y" : "b.y";
    spills_ = 0;
    if (n->name == "action") {
        Line(n, "// <action>");
        Action(n, c);
    } else if (n->name == "actionRef" || n->name == "fireRef") {
        const auto& t = n->name == "actionRef" ? actions_ : fires_;
        const Node* target = t.at(n->Label());
        Line(n, "// <" + n->name + " label=\"" + CommentText(n->Label()) + "\">");
        // Its parameters in locals of their own for this depth of
        // references: siblings share them, a reference inside has the next.
        Ctx inner = c;
        inner.params.clear();
        inner.refs = c.refs + 1;
        for (const auto& k : n->kids) {
            if (k->name != "param") continue;
            std::string e;
            Expr(k.get(), c.params, e);
            const std::string p = Scratch(
                "a" + std::to_string(inner.refs) + "_" + std::to_string(inner.params.size() + 1),
                true);
            Line(k.get(), p + " = " + e);
            inner.params.push_back(p);
        }
        if (n->name == "actionRef")
            Action(target, inner);
        else
            Fire(target, inner);
    } else if (n->name == "repeat") {
        std::string e;
        Expr(n->Kid("times"), c.params, e);
        Line(n,
             opt_.repeatAsWritten ? "repeat int(" + e + ") {" : "repeat max(int(" + e + "), 1) {");
        indent_++;
        for (const auto& k : n->kids)
            if (k->name != "times") Statement(k.get(), c);
        indent_--;
        Line(n, "}");
    } else if (n->name == "fire") {
        Fire(n, c);
    } else if (n->name == "wait") {
        std::string e;
        Expr(n, c.params, e);
        Line(n, "// <wait>");
        Wait(n, e, c);
    } else if (n->name == "vanish") {
        if (c.emitter) {
            usesEnd_ = true;
            Line(n, "em_end = frame             // <vanish/>: the emitter's actions end");
        } else {
            Line(n, "gone = 1                   // <vanish/>: retired when this step ends");
        }
    } else if (n->name == "changeSpeed") {
        const Node* sp = n->Kid("speed");
        std::string v;
        Expr(sp, c.params, v);
        Line(n, "// <changeSpeed>");
        if (c.emitter) usesEmSpeed_ = true;
        const std::string t = Term(n, n->Kid("term"), c);
        const std::string type = sp->Type("absolute");
        Start(n, "sp", t, c);
        if (type == "sequence")
            Line(n, "sp_d = " + v);
        else if (type == "relative")
            Line(n, "sp_d = (" + v + ") / real(" + t + ")");
        else
            Line(n, "sp_d = (" + v + " - " + speedNow + ") / real(" + t + ")");
    } else if (n->name == "changeDirection") {
        const Node* d = n->Kid("direction");
        std::string v;
        Expr(d, c.params, v);
        Line(n, "// <changeDirection>");
        if (c.emitter) usesEmDir_ = true;
        const std::string t = Term(n, n->Kid("term"), c);
        const std::string type = d->Type("aim");
        Start(n, "dr", t, c);
        usesTurn_ = usesTurn_ || type != "sequence";
        if (type == "sequence")
            Line(n, "dr_d = " + v);
        else if (type == "relative")
            Line(n,
                 "dr_d = bml_turn(" + dirNow + " + (" + v + "), " + dirNow + ") / real(" + t + ")");
        else if (type == "absolute")
            Line(n, "dr_d = bml_turn(" + Absolute(v) + ", " + dirNow + ") / real(" + t + ")");
        else
            Line(n, "dr_d = bml_turn(270.0 - aim(" + fx + ", " + fy + ") + (" + v + "), " + dirNow +
                        ") / real(" + t + ")");
    } else if (n->name == "accel") {
        Line(n, "// <accel>");
        const std::string t = Term(n, n->Kid("term"), c);
        for (const char* part : {"horizontal", "vertical"}) {
            const Node* k = n->Kid(part);
            if (!k) continue;
            std::string v;
            Expr(k, c.params, v);
            const std::string p = part[0] == 'h' ? "ah" : "av";
            const std::string now = part[0] == 'h' ? "acc_h" : "acc_v";
            const std::string type = k->Type("absolute");
            Start(k, p, t, c);
            if (type == "sequence")
                Line(k, p + "_d = " + v);
            else if (type == "relative")
                Line(k, p + "_d = (" + v + ") / real(" + t + ")");
            else
                Line(k, p + "_d = (" + v + " - " + now + ") / real(" + t + ")");
        }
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
    const std::string fx = c.emitter ? "EMITTER_X" : "b.x", fy = c.emitter ? "EMITTER_Y" : "b.y";
    Line(fire, "// <fire>");
    // The bullet, and the values its own elements are read with.
    const Node* bullet = fire->Kid("bullet");
    std::vector<std::string> bparams = c.params;
    if (!bullet) {
        const Node* ref = fire->Kid("bulletRef");
        bullet = bullets_.at(ref->Label());
        bparams.clear();
        for (const auto& k : ref->kids) {
            if (k->name != "param") continue;
            std::string e;
            Expr(k.get(), c.params, e);
            const std::string p = Scratch(
                "a" + std::to_string(c.refs + 1) + "_" + std::to_string(bparams.size() + 1), true);
            Line(k.get(), p + " = " + e);
            bparams.push_back(p);
        }
    }
    // The bullet's own direction and speed, when it has them, stand for the
    // fire's (as the reference runner has it).
    const Node* dir = bullet->Kid("direction");
    const std::vector<std::string>* dirParams = &bparams;
    if (!dir) dir = fire->Kid("direction"), dirParams = &c.params;
    const Node* speed = bullet->Kid("speed");
    const std::vector<std::string>* speedParams = &bparams;
    if (!speed) speed = fire->Kid("speed"), speedParams = &c.params;

    const std::string d = Scratch("d", true), s = Scratch("s", true);
    const std::string aim = "270.0 - aim(" + fx + ", " + fy + ")";
    bool inRange = false;  // a constant direction already in 0 .. 360
    if (!dir) {
        Line(fire, d + " = " + aim);
    } else {
        std::string v;
        Expr(dir, *dirParams, v);
        const std::string type = dir->Type("aim");
        if (type == "absolute") {
            Line(dir, d + " = " + Absolute(v));
            char* end = nullptr;
            const double k = std::strtod(v.c_str(), &end);
            inRange = !horizontal_ && !v.empty() && *end == '\0' && k >= 0 && k <= 360;
        } else if (type == "relative") {
            if (c.emitter) usesEmDir_ = true;
            Line(dir, d + " = " + (c.emitter ? "em_dir" : "dir_raw") + " + (" + v + ")");
        } else if (type == "sequence") {
            // The first fire of an action has no previous one: it aims.
            Line(dir, d + " = " + aim);
            Line(dir, "if seq_on != 0 { " + d + " = seq_dir + (" + v + ") }");
        } else {
            Line(dir, d + " = " + aim + " + (" + v + ")");
        }
    }
    if (!speed) {
        Line(fire, s + " = 1.0");
    } else {
        std::string v;
        Expr(speed, *speedParams, v);
        const std::string type = speed->Type("absolute");
        if (type == "relative") {
            if (c.emitter) usesEmSpeed_ = true;
            Line(speed, s + " = " + (c.emitter ? "em_speed" : "b.speed") + " + (" + v + ")");
        } else if (type == "sequence") {
            Line(speed, s + " = 1.0");
            Line(speed, "if seq_on != 0 { " + s + " = seq_speed + (" + v + ") }");
        } else {
            Line(speed, s + " = " + v);
        }
    }
    // A fired direction is brought into 0 .. 360 (360 stays), as the
    // reference runner brings it.
    if (!inRange) Line(fire, d + " = bml_norm(" + d + ")");
    if (c.uses.sequence) Line(fire, "seq_on = 1; seq_dir = " + d + "; seq_speed = " + s);
    std::vector<const Node*> acts;
    for (const auto& k : bullet->kids)
        if (k->name == "action" || k->name == "actionRef") acts.push_back(k.get());
    const std::string shot = "fire(" + fx + ", " + fy + ", " + s + ", 270.0 - " + d + ")";
    if (acts.empty()) {
        Line(fire, shot);
        return;
    }
    const std::string h = Scratch("nb", false);
    Line(fire, h + " = " + shot);
    // Parameters beyond the most any reference passes are 1 wherever they
    // are read: the task takes no more than that.
    const int count = std::min(ParamCount(bullet), mostParams_);
    std::string args = ", " + d;
    for (int i = 0; i < count; i++)
        args += ", " + (i < static_cast<int>(bparams.size()) ? bparams[static_cast<size_t>(i)]
                                                             : std::string("1.0"));
    Line(fire, "spawn " + BulletTask(bullet) + "(" + h + args + ") on " + h);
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
    Ctx c;
    std::set<const Node*> seen;
    std::vector<const Node*> actions;
    for (const auto& k : bullet->kids)
        if (k->name == "action" || k->name == "actionRef") {
            actions.push_back(k.get());
            Scan(k.get(), c.uses, seen);
        }
    // dir_raw: the bullet's direction as the reference runner keeps it (not
    // brought back into a range as it turns), which its turns start from.
    std::string sig = "task " + name + "(b, dir_raw: real";
    for (int i = 1; i <= params; i++) {
        c.params.push_back("p" + std::to_string(i));
        sig += ", p" + std::to_string(i) + ": real";
    }
    Line(bullet, "");
    Line(bullet, sig + ") {");
    indent_++;
    if (c.uses.speed) Line(bullet, "let sp_n = 0; let sp_d = 0.0");
    if (c.uses.direction) Line(bullet, "let dr_n = 0; let dr_d = 0.0");
    if (c.uses.accel)
        Line(bullet,
             "let ah_n = 0; let ah_d = 0.0; let av_n = 0; let av_d = 0.0; let acc_h = 0.0; let "
             "acc_v = 0.0");
    if (c.uses.sequence) Line(bullet, "let seq_on = 0; let seq_dir = 0.0; let seq_speed = 0.0");
    if (c.uses.vanish) Line(bullet, "let gone = 0");
    const size_t declare = lines_.size();
    c.lagged = actions.size() > 1;
    Line(bullet, "wait(1)                    // a bullet's action steps first in the next frame");
    for (size_t i = 0; i < actions.size(); i++) {
        const Node* action = actions[i];
        if (i > 0) {
            // A bullet's actions run one after the other (as the reference
            // runner runs them), each from the frame after the last ended --
            // but for one that ends in a wait: the next starts in the frame
            // the wait ends.
            const Node* tail = c.tailWait;
            c.tailWait = nullptr;
            if (tail) {
                Line(action, "// the bullet's next action: where the wait ends, else a frame on");
                Line(action, "if waited <= 0 {");
                indent_++;
            } else {
                Line(action, "// the bullet's next action, a frame on");
            }
            Wait(action, "1", c, true);
            Line(action, Scratch("lag", false) + " += 1");
            if (tail) {
                indent_--;
                Line(action, "}");
                Line(action, "waited = 0");
            }
        }
        if (i + 1 < actions.size()) c.tailWait = TailWait(action, actions_);
        if (action->name == "actionRef")
            Statement(action, c);
        else
            Action(action, c);
    }
    Epilogue(bullet, c);
    Declare(declare, bullet);
    indent_--;
    Line(bullet, "}");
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
void Translator::Declare(size_t at, const Node* where) {
    const size_t end = lines_.size();
    for (const auto& [name, real] : scratch_)
        Line(where, "let " + name + (real ? " = 0.0" : " = 0"));
    scratch_.clear();
    std::rotate(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                lines_.begin() + static_cast<std::ptrdiff_t>(end), lines_.end());
}

void Translator::TopTask(const std::string& name, const Node* action) {
    Ctx c;
    c.emitter = true;
    std::set<const Node*> seen;
    Scan(action, c.uses, seen);
    c.uses.vanish = false;
    Line(action, "");
    Line(action, "task " + name + "() {");
    indent_++;
    if (c.uses.speed) Line(action, "let sp_n = 0; let sp_d = 0.0");
    if (c.uses.direction) Line(action, "let dr_n = 0; let dr_d = 0.0");
    if (c.uses.accel)
        Line(action,
             "let ah_n = 0; let ah_d = 0.0; let av_n = 0; let av_d = 0.0; let acc_h = 0.0; let "
             "acc_v = 0.0");
    if (c.uses.sequence) Line(action, "let seq_on = 0; let seq_dir = 0.0; let seq_speed = 0.0");
    const size_t declare = lines_.size();
    Action(action, c);
    Epilogue(action, c);
    Declare(declare, action);
    indent_--;
    Line(action, "}");
}

BulletMLTranslation Translator::Run(std::string_view xml) {
    BulletMLTranslation out;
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
    for (const auto& [name, node] : tops) {
        Uses u;
        std::set<const Node*> seen;
        Scan(node, u, seen);
        emitterVanishes_ = emitterVanishes_ || u.vanish;
    }
    for (const auto& [name, node] : tops) TopTask(name, node);
    for (size_t i = 0; i < pending_.size(); i++)
        Task(taskOf_.at(pending_[i]), pending_[i], std::min(ParamCount(pending_[i]), mostParams_));
    if (!errors_.empty()) {
        out.messages = std::move(errors_);
        return out;
    }
    std::vector<std::pair<std::string, SourceLocation>> body = std::move(lines_);
    lines_.clear();
    indent_ = 0;
    const Node* at = root_;
    Line(at, "// " + CommentText(file_) + " as a pattern: translated from BulletML by lsbc.");
    Line(at, "// Directions are BulletML's (0 up, clockwise, x mirrored); a bullet's");
    Line(at, "// field angle is 270 - its BulletML direction.");
    // Every top action a task at once, and main: beyond the table a pattern
    // without the machine's extensions has by default. (With bullets that
    // act, the extensions' table grows as the tasks come.)
    if (pending_.empty() && tops.size() + 1 > 256)
        Line(at, "const MAX_TASKS = " + std::to_string(tops.size() + 1) +
                     "          // a task for each top action, and main");
    // The language's own `rank`: the value the pattern is compiled with.
    Line(at, "const RANK = rank");
    if (usesRand_ && opt_.fixedRand) Line(at, "const RAND = " + RealText(*opt_.fixedRand));
    Line(at, "const EMITTER_X = " + RealText(opt_.emitterX));
    Line(at, "const EMITTER_Y = " + RealText(opt_.emitterY));
    if (usesEmDir_)
        Line(at, "let em_dir = 180.0            // the emitter's direction and speed: values only");
    if (usesEmSpeed_) Line(at, "let em_speed = 0.0");
    if (usesEnd_) Line(at, "let em_end = 2147483647       // the frame the emitter vanished in");
    Line(at, "");
    Line(at, "// A direction brought into 0 .. 360 (360 stays 360), as the reference runner");
    Line(at, "// brings a fired direction and a turn's target.");
    Line(at, "fn bml_norm(x: real) {");
    Line(at, "    if x > 360.0 { return x + 360.0 * real(floor(-x / 360.0)) + 360.0 }");
    Line(at, "    if x < 0.0 { return x - 360.0 * real(floor(x / 360.0)) }");
    Line(at, "    return x");
    Line(at, "}");
    if (usesTurn_) {
        Line(at, "");
        Line(at, "// The turn to `target` from `now`, the shorter way round as the reference");
        Line(at, "// runner reckons it: the target brought into 0 .. 360, then one turn of");
        Line(at, "// 360 taken off or added when the turn is 180 or more either way.");
        Line(at, "fn bml_turn(target: real, now: real) {");
        Line(at, "    let d = bml_norm(target) - now");
        Line(at, "    if d >= 180.0 { d -= 360.0 } else if d <= -180.0 { d += 360.0 }");
        Line(at, "    return d");
        Line(at, "}");
    }
    if (usesMod_) {
        Line(at, "");
        Line(at, "// BulletML's %: the remainder with the dividend's sign.");
        Line(at, "fn bml_mod(a: real, m: real) {");
        Line(at, "    return a - real(int(a / m)) * m");
        Line(at, "}");
    }
    Line(at, "");
    Line(at, "task main() {");
    for (const auto& [name, node] : tops) Line(node, "    spawn " + name + "()");
    Line(at, "}");
    for (auto& l : body) lines_.push_back(std::move(l));
    for (const auto& [text, loc] : lines_) {
        out.source += text + "\n";
        out.origins.push_back(loc);
    }
    out.ok = true;
    return out;
}

}  // namespace bulletml
