// bulletml_generator.cpp: the generator of bulletml_generator.h.
//
// The document is written as it is chosen, element by element. What keeps
// its run bounded is a budget of bullets: each element is written with the
// most bullets it may fire (a fire one plus its bullet's actions', a repeat
// its most times the inner action's, a reference its target's), and a
// statement whose least cost exceeds what is left is not a choice there.
// Labelled elements are written first, each with a budget of its own,
// and may be referred to only by what comes after them; the top actions
// come last (placed anywhere in the document: a reference may name a
// label further down).
//
// The shapes GeneratorOptions leaves out depend on more than one element
// (a sequence in a fire and a change elsewhere in the same runner, a wait
// at the end of an action a bullet's next action follows), so each element
// written records what it gives the runner it is in (Uses, kept for every
// labelled element too, which a reference adds to the runner that makes
// it), and each choice is made among what the runner's scope still allows.
#include "tests/bulletml/bulletml_generator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

uint32_t ByteChoices::Below(uint32_t n) {
    if (n <= 1) return 0;
    uint32_t v = 0;
    const int bytes = n > 256 ? 2 : 1;
    for (int i = 0; i < bytes; i++) v = (v << 8) | (at_ < size_ ? data_[at_++] : 0u);
    return v % n;
}

namespace {

// What a runner (a top action, a bullet's actions) was given: sequences of
// direction or speed in its fires (the fire's own, or its bullet's, which
// stand for the fire's), changes of direction or speed of another type.
struct Uses {
    bool seqDir = false, dirChange = false, seqSpeed = false, speedChange = false;
    bool dirChanged = false, speedChanged = false;  // changes of any type
    int values = 0;  // about how many values the translation keeps for it
    void Merge(const Uses& u) {
        values += u.values;
        dirChanged |= u.dirChanged;
        speedChanged |= u.speedChanged;
        seqDir |= u.seqDir;
        dirChange |= u.dirChange;
        seqSpeed |= u.seqSpeed;
        speedChange |= u.speedChange;
    }
};

struct Labelled {
    char kind;  // 'b'ullet, 'a'ction, 'f'ire
    std::string label;
    int arity = 0;       // the parameters it reads ($1 .. $arity), which every reference passes
    double cost = 0;     // the most bullets it fires
    bool empty = false;  // an action that does nothing
    bool endsInWait = false;  // an action whose last statement that does something is a wait
    bool timed = false;       // an action with a wait or a change in it
    bool sequenceDirection = false, sequenceSpeed = false;  // a bullet's
    Uses uses;  // what it gives the runner that reaches it
};

// What a run of statements came to.
struct Shape {
    double cost = 0;
    bool empty = true;
    bool endsInWait = false;
    bool timed = false;
    void Then(const Shape& s) {
        cost += s.cost;
        timed |= s.timed;
        if (s.empty) return;
        empty = false;
        endsInWait = s.endsInWait;
    }
};

// The values a runner may hold without the option (the translation keeps
// a runner's values in the task it becomes, whose record has room for about
// 40 of them).
constexpr int kRunnerValues = 28;

struct Scope {
    int arity = 0;      // the parameters there are
    int depth = 0;      // actions and repeats around
    double budget = 0;  // bullets it may still fire
    // What the runner may be given (see Uses).
    bool seqDir = true, dirChange = true, seqSpeed = true, speedChange = true;
    bool untimed = false;                             // no <wait> and no change may come
    bool noDirChange = false, noSpeedChange = false;  // no change of them of any type
};

enum Kind {
    kRepeat,
    kFire,
    kFireRef,
    kChangeSpeed,
    kChangeDirection,
    kAccel,
    kWait,
    kVanish,
    kAction,
    kActionRef,
    kKinds
};

class Writer {
public:
    Writer(GeneratorChoices& c, const GeneratorOptions& o) : c_(c), o_(o) {}

    GeneratedBulletML Run() {
        GeneratedBulletML doc;
        const double ranks[] = {0, 0.25, 0.5, 1};
        const double rands[] = {0.1, 0.3, 0.5, 0.9};
        doc.rank = ranks[Pick(4)];
        doc.rand = rands[Pick(4)];
        std::vector<std::string> parts;
        const int labelled = static_cast<int>(Pick(static_cast<uint32_t>(o_.maxLabelled) + 1));
        for (int i = 0; i < labelled; i++) parts.push_back(Definition());
        const int tops = 1 + static_cast<int>(Pick(2));
        Uses emitter;  // what the top actions so far did to the emitter
        for (int i = 0; i < tops; i++) {
            std::string text;
            Scope top;
            top.budget = 400;
            Scope s = Runner(top);
            // The emitter's direction or speed changed by two top actions.
            if (!o_.emitterChangedByTwoTops) {
                s.noDirChange = emitter.dirChanged;
                s.noSpeedChange = emitter.speedChanged;
            }
            runners_.emplace_back();
            Into(text, [&] {
                Open(i == 0 ? "<action label=\"top\">"
                            : "<action label=\"top" + std::to_string(i + 1) + "\">");
                Statements(s, false);
                Close("</action>");
            });
            emitter.Merge(runners_.back());
            runners_.pop_back();
            parts.insert(parts.begin() + Pick(static_cast<uint32_t>(parts.size()) + 1), text);
        }
        const char* types[] = {"", " type=\"vertical\"", " type=\"horizontal\""};
        doc.xml = "<?xml version=\"1.0\" ?>\n<bulletml" + std::string(types[Pick(3)]) + ">\n";
        for (const std::string& p : parts) doc.xml += p;
        doc.xml += "</bulletml>\n";
        return doc;
    }

private:
    uint32_t Pick(uint32_t n) { return c_.Below(n); }

    // --- the text
    template <class F>
    void Into(std::string& text, F write) {
        std::swap(text, out_);
        write();
        std::swap(text, out_);
    }
    void Line(const std::string& s) {
        out_.append(static_cast<size_t>(indent_) * 2, ' ');
        out_ += s + "\n";
    }
    void Open(const std::string& s) {
        Line(s);
        indent_++;
    }
    void Close(const std::string& s) {
        indent_--;
        Line(s);
    }
    void Leaf(const std::string& tag, const std::string& type, const std::string& text) {
        Line("<" + tag + (type.empty() ? "" : " type=\"" + type + "\"") + ">" + text + "</" + tag +
             ">");
    }

    // --- numbers and expressions
    // A constant of 0 .. range (in tenths when not `whole`), negative too
    // when `sign`.
    std::string Constant(int range, bool whole, bool sign) {
        const int steps = whole ? range : range * 10;
        int v = static_cast<int>(Pick(static_cast<uint32_t>(steps) + 1));
        if (sign && Pick(2)) v = -v;
        char buf[32];
        if (whole)
            snprintf(buf, sizeof buf, "%d", v);
        else
            snprintf(buf, sizeof buf, "%g", v / 10.0);
        return buf;
    }
    // A value of 0 .. 1 (or a parameter: 0 .. 3).
    std::string Variable(const Scope& s) {
        const uint32_t k = Pick(s.arity > 0 ? 3 : 2);
        if (k == 0) return "$rank";
        if (k == 1) return "$rand";
        return "$" + std::to_string(1 + Pick(static_cast<uint32_t>(s.arity)));
    }
    // An expression of about 0 .. range (negative too when `sign`). Never
    // a `%`: libbulletml's expressions have none (it faults on one).
    std::string Expr(const Scope& s, int range, bool whole, bool sign) {
        const int third = std::max(1, range / 3);
        switch (Pick(6)) {
        case 0: return Constant(range, whole, sign);
        case 1: return Variable(s) + " * " + Constant(third, whole, false);
        case 2:
            return Constant(range, whole, sign) + " + " + Variable(s) + " * " +
                   Constant(third, whole, false);
        case 3:
            return sign ? "-" + Variable(s) + " * " + Constant(third, whole, false) + " - " +
                              Constant(range, whole, false)
                        : "(" + Constant(range, whole, false) + " + " + Variable(s) + ") * " +
                              Constant(3, true, false);
        case 4:
            return "(" + Variable(s) + " + " + Constant(range, whole, sign) + ") / " +
                   std::to_string(1 + Pick(4));
        default: return Variable(s);
        }
    }
    // A change's term; at least 1 for a change of type sequence without the
    // option.
    std::string Term(const Scope& s, bool sequence) {
        const std::string e = Expr(s, 20, true, false);
        return sequence && !o_.sequenceChangeBelowOneTerm ? "1 + " + e : e;
    }

    // A parameter passed: 0 .. 3.
    std::string Param(const Scope& s) {
        switch (Pick(3)) {
        case 0: return Constant(3, false, false);
        case 1: return Variable(s) + " * 3";
        default: return Variable(s);
        }
    }
    // A repeat's times, and the most it can be.
    std::string Times(const Scope& s, double& most) {
        const int c = 1 + static_cast<int>(Pick(3));
        const int d = static_cast<int>(Pick(3));
        const uint32_t forms = o_.belowOnceRepeats ? 7 : 4;
        switch (Pick(forms)) {
        case 0: most = c; return std::to_string(c);
        case 1: most = c + d; return std::to_string(c) + " + $rank * " + std::to_string(d);
        case 2: most = c + d; return std::to_string(c) + " + $rand * " + std::to_string(d);
        case 3:
            if (s.arity == 0) {
                most = c;
                return std::to_string(c);
            }
            most = c + 3;
            return std::to_string(c) + " + $" +
                   std::to_string(1 + Pick(static_cast<uint32_t>(s.arity)));
        // Below once at some rank, $rand or parameter.
        case 4: most = d; return "$rank * " + std::to_string(d);
        case 5: most = 1; return "$rand - " + std::to_string(d) + " * 0.5";
        default:
            most = 3;
            return s.arity ? "$" + std::to_string(1 + Pick(static_cast<uint32_t>(s.arity))) : "0";
        }
    }

    // --- elements
    std::string Label(char kind) {
        int n = 0;
        for (const Labelled& l : labelled_) n += l.kind == kind;
        return std::string(1, kind) + std::to_string(n);
    }

    // A labelled bullet, action or fire, with a budget and parameters of its
    // own.
    std::string Definition() {
        Labelled l;
        l.kind = "baf"[Pick(3)];
        l.label = Label(l.kind);
        l.arity = static_cast<int>(Pick(3));
        Scope base;
        base.arity = l.arity;
        base.budget = 1 + Pick(60);
        Scope s = Runner(base);
        s.depth = 1;
        runners_.emplace_back();
        std::string text;
        Shape shape;
        Into(text, [&] {
            if (l.kind == 'b') {
                const BulletShape b = Bullet(s, "<bullet label=\"" + l.label + "\">");
                shape.cost = 1 + b.cost;
                l.sequenceDirection = b.sequenceDirection;
                l.sequenceSpeed = b.sequenceSpeed;
                shape.empty = false;
            } else if (l.kind == 'f') {
                shape.cost = Fire(s, "<fire label=\"" + l.label + "\">");
                shape.empty = false;
            } else {
                Open("<action label=\"" + l.label + "\">");
                shape = Statements(s, false);
                Close("</action>");
            }
        });
        l.uses = runners_.back();
        runners_.pop_back();
        l.cost = shape.cost;
        l.empty = shape.empty;
        l.endsInWait = shape.endsInWait;
        l.timed = shape.timed;
        labelled_.push_back(l);
        return text;
    }

    // What the runner being written may still hold (see Uses::values).
    int Room() const { return o_.largeRunners ? 1 << 30 : kRunnerValues - runners_.back().values; }
    void Hold(int values) { runners_.back().values += values; }

    static bool Allowed(const Uses& u, const Scope& s) {
        return !(u.seqDir && !s.seqDir) && !(u.dirChange && !s.dirChange) &&
               !(u.seqSpeed && !s.seqSpeed) && !(u.speedChange && !s.speedChange) &&
               !(u.dirChanged && s.noDirChange) && !(u.speedChanged && s.noSpeedChange);
    }

    // A new runner's scope: without the option, it either changes its
    // direction (speed) with a type other than sequence or fires with
    // sequences of direction (speed), not both.
    Scope Runner(const Scope& s) {
        Scope r = s;
        r.depth = 0;
        r.seqDir = r.dirChange = r.seqSpeed = r.speedChange = true;
        if (!o_.sequenceAfterChange) {
            (Pick(2) ? r.seqDir : r.dirChange) = false;
            (Pick(2) ? r.seqSpeed : r.speedChange) = false;
        }
        return r;
    }

    // The labelled elements of `kind` a reference from `s` may name.
    std::vector<const Labelled*> Targets(char kind, const Scope& s, bool notEndingInWait) const {
        std::vector<const Labelled*> out;
        for (const Labelled& l : labelled_)
            if (l.kind == kind && l.cost <= s.budget && !(notEndingInWait && l.endsInWait) &&
                !(s.untimed && l.timed) && Allowed(l.uses, s) && l.uses.values + l.arity <= Room())
                out.push_back(&l);
        return out;
    }

    void Ref(const std::string& tag, const Labelled& l, const Scope& s) {
        runners_.back().Merge(l.uses);
        Hold(l.arity);
        if (l.arity == 0) {
            Line("<" + tag + " label=\"" + l.label + "\"/>");
            return;
        }
        Open("<" + tag + " label=\"" + l.label + "\">");
        for (int i = 0; i < l.arity; i++) Leaf("param", "", Param(s));
        Close("</" + tag + ">");
    }

    // The type written (none: ""); no sequence when `noSequence`.
    std::string Direction(const char* tag, const Scope& s, bool change, bool noSequence = false) {
        const char* types[] = {"", "aim", "absolute", "relative", "sequence"};
        std::string type;
        if (change && !s.dirChange) {
            type = "sequence";
        } else {
            type = types[Pick(noSequence || (!change && !s.seqDir) ? 4 : 5)];
        }
        const bool seq = type == "sequence";
        (change ? runners_.back().dirChange : runners_.back().seqDir) |= change != seq;
        runners_.back().dirChanged |= change;
        Leaf(tag, type, seq && change ? Expr(s, 30, false, true) : Expr(s, 360, true, true));
        return type;
    }

    std::string Speed(const Scope& s, bool change, bool noSequence = false) {
        const char* types[] = {"", "absolute", "relative", "sequence"};
        std::string type;
        if (change && !s.speedChange) {
            type = "sequence";
        } else {
            type = types[Pick(noSequence || (!change && !s.seqSpeed) ? 3 : 4)];
        }
        const bool seq = type == "sequence";
        (change ? runners_.back().speedChange : runners_.back().seqSpeed) |= change != seq;
        runners_.back().speedChanged |= change;
        Leaf("speed", type,
             type == "" || type == "absolute" ? Expr(s, 3, false, false) : Expr(s, 1, false, true));
        return type;
    }

    // What a <bullet> came to: the bullets its actions fire, and whether its
    // direction or speed is a sequence.
    struct BulletShape {
        double cost = 0;
        bool sequenceDirection = false, sequenceSpeed = false;
    };

    // A <bullet> (its opening tag given); without sequences of direction or
    // speed when told so.
    BulletShape Bullet(const Scope& s, const std::string& open, bool noSequenceDirection = false,
                       bool noSequenceSpeed = false) {
        BulletShape shape;
        const bool dir = Pick(3) == 0, speed = Pick(3) == 0;
        const int actions = static_cast<int>(Pick(3));
        if (!dir && !speed && actions == 0) {
            Line(open.substr(0, open.size() - 1) + "/>");
            return shape;
        }
        Open(open);
        if (dir)
            shape.sequenceDirection =
                Direction("direction", s, false, noSequenceDirection) == "sequence";
        if (speed) shape.sequenceSpeed = Speed(s, false, noSequenceSpeed) == "sequence";
        Scope inner = Runner(s);
        runners_.emplace_back();
        bool referred = false;  // an actionRef came
        for (int i = 0; i < actions; i++) {
            // A bullet's action after one that ends in a wait; a wait or a
            // change in a later action.
            const bool avoid = !o_.actionAfterWait && i + 1 < actions;
            inner.untimed = i > 0 && !o_.timedLaterAction;
            const std::vector<const Labelled*> refs = Targets('a', inner, avoid);
            // An <action> after an <actionRef>.
            const bool onlyRefs = referred && !o_.actionAfterActionRef;
            if (onlyRefs && refs.empty()) break;
            if (!refs.empty() && (onlyRefs || Pick(3) == 0)) {
                referred = true;
                const Labelled* l = refs[Pick(static_cast<uint32_t>(refs.size()))];
                Ref("actionRef", *l, inner);
                shape.cost += l->cost;
                inner.budget -= l->cost;
                continue;
            }
            Open("<action>");
            const Shape sh = Statements(inner, avoid);
            Close("</action>");
            shape.cost += sh.cost;
            inner.budget -= sh.cost;
        }
        runners_.pop_back();
        Close("</bullet>");
        return shape;
    }

    // A <fire> (its opening tag given): the bullets it fires (s.budget >= 1).
    double Fire(const Scope& s, const std::string& open) {
        Open(open);
        Hold(4);
        const bool dir = Pick(2), speed = Pick(2);
        if (dir) Direction("direction", s, false);
        if (speed) Speed(s, false);
        // A sequence in the bullet, under a fire with a value of its own.
        const bool noSeqDir = dir && !o_.sequenceUnderFireValue;
        const bool noSeqSpeed = speed && !o_.sequenceUnderFireValue;
        Scope inner = s;
        inner.budget = s.budget - 1;
        double cost = 1;
        std::vector<const Labelled*> refs;
        for (const Labelled* l : Targets('b', s, false))
            if (!(noSeqDir && l->sequenceDirection) && !(noSeqSpeed && l->sequenceSpeed))
                refs.push_back(l);
        if (!refs.empty() && Pick(2)) {
            const Labelled* l = refs[Pick(static_cast<uint32_t>(refs.size()))];
            Ref("bulletRef", *l, s);
            cost = l->cost;
        } else {
            cost += Bullet(inner, "<bullet>", noSeqDir, noSeqSpeed).cost;
        }
        Close("</fire>");
        return cost;
    }

    // An action's statements; with `avoidWaitEnd` the last that does
    // something is no wait.
    Shape Statements(const Scope& s, bool avoidWaitEnd) {
        Shape shape;
        Scope left = s;
        const int n = static_cast<int>(Pick(static_cast<uint32_t>(o_.maxStatements) + 1));
        for (int i = 0; i < n; i++) {
            const Shape one = Statement(left, avoidWaitEnd && i + 1 == n);
            shape.Then(one);
            left.budget -= one.cost;
        }
        if (avoidWaitEnd && shape.endsInWait) shape.Then(Change(left));
        return shape;
    }

    Shape Change(const Scope& s) {
        Hold(2);
        Shape shape;
        shape.empty = false;
        shape.timed = true;
        uint32_t kind = Pick(3);  // speed, direction, accel
        if ((kind == 0 && s.noSpeedChange) || (kind == 1 && s.noDirChange)) kind = 2;
        switch (kind) {
        case 0:
            Open("<changeSpeed>");
            Leaf("term", "", Term(s, Speed(s, true) == "sequence"));
            Close("</changeSpeed>");
            break;
        case 1:
            Open("<changeDirection>");
            Leaf("term", "", Term(s, Direction("direction", s, true) == "sequence"));
            Close("</changeDirection>");
            break;
        default: {
            Open("<accel>");
            const uint32_t parts = Pick(4);  // neither, horizontal, vertical, both
            const char* types[] = {"", "absolute", "relative", "sequence"};
            bool sequence = false;
            for (uint32_t part = 1; part <= 2; part++) {
                if (!(parts & part)) continue;
                const std::string type = types[Pick(4)];
                sequence |= type == "sequence";
                Leaf(part == 1 ? "horizontal" : "vertical", type, Expr(s, 1, false, true));
            }
            Leaf("term", "", Term(s, sequence));
            Close("</accel>");
        }
        }
        return shape;
    }

    Shape Statement(const Scope& s, bool avoidWaitEnd) {
        std::vector<Kind> kinds;
        const bool deeper = s.depth < o_.maxDepth;
        for (int k = 0; k < kKinds; k++) {
            switch (k) {
            case kRepeat:
                if (!deeper || Room() < 2) continue;
                break;
            case kAction:
                if (!deeper) continue;
                break;
            case kFire:
                if (s.budget < 1 || Room() < 4) continue;
                break;
            case kFireRef:
                if (Targets('f', s, false).empty()) continue;
                break;
            case kActionRef:
                if (Targets('a', s, avoidWaitEnd).empty()) continue;
                break;
            case kWait:
                if (avoidWaitEnd || s.untimed || Room() < 1) continue;
                break;
            case kChangeSpeed:
            case kChangeDirection:
            case kAccel:
                if (s.untimed || Room() < 2) continue;
                break;
            default: break;
            }
            kinds.push_back(static_cast<Kind>(k));
        }
        Shape shape;
        shape.empty = false;
        Scope inner = s;
        inner.depth = s.depth + 1;
        switch (kinds[Pick(static_cast<uint32_t>(kinds.size()))]) {
        case kRepeat: {
            double most = 1;
            Hold(1);
            Open("<repeat>");
            const std::string times = Times(s, most);
            most = std::max(most, 1.0);  // libbulletml runs a repeat below once once
            Leaf("times", "", times);
            inner.budget = s.budget / most;
            Open("<action>");
            const Shape body = Statements(inner, avoidWaitEnd);
            Close("</action>");
            Close("</repeat>");
            shape = body;
            shape.cost = body.cost * most;
            return shape;
        }
        case kAction: {
            Open("<action>");
            shape = Statements(inner, avoidWaitEnd);
            Close("</action>");
            return shape;
        }
        case kFire: shape.cost = Fire(s, "<fire>"); return shape;
        case kFireRef: {
            const std::vector<const Labelled*> refs = Targets('f', s, false);
            const Labelled* l = refs[Pick(static_cast<uint32_t>(refs.size()))];
            Ref("fireRef", *l, s);
            shape.cost = l->cost;
            return shape;
        }
        case kActionRef: {
            const std::vector<const Labelled*> refs = Targets('a', s, avoidWaitEnd);
            const Labelled* l = refs[Pick(static_cast<uint32_t>(refs.size()))];
            Ref("actionRef", *l, s);
            shape.cost = l->cost;
            shape.empty = l->empty;
            shape.endsInWait = l->endsInWait;
            shape.timed = l->timed;
            return shape;
        }
        case kWait:
            Hold(1);
            Leaf("wait", "", Expr(s, 20, true, false));
            shape.endsInWait = shape.timed = true;
            return shape;
        case kVanish: Line("<vanish/>"); return shape;
        default: return Change(s);
        }
    }

    GeneratorChoices& c_;
    GeneratorOptions o_;
    std::vector<Labelled> labelled_;
    std::vector<Uses> runners_;  // what the runners being written were given, innermost last
    std::string out_;
    int indent_ = 1;
};

}  // namespace

GeneratedBulletML GenerateBulletML(GeneratorChoices& choices, const GeneratorOptions& options) {
    Writer w(choices, options);
    return w.Run();
}
