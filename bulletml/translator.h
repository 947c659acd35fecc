// translator.h: the translator of one BulletML document into the pattern
// language, shared by the files that make it up: checks.cpp (what may
// stand where, labels, references, cycles), expression.cpp (BulletML's
// expressions), translation.cpp (the pattern's text) and bulletml.cpp
// (the entry points of bulletml.h).
//
// Depends on document.h (the tree it reads) and bulletml.h (its options
// and its result). Private to bulletml/.
//
// Invariants: the translation starts only on a document the checks found
// no error in, so it may look up every label it meets (at()); errors are
// kept in the order they are found, each located in the XML file.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletml/bulletml.h"
#include "bulletml/document.h"

namespace bulletml {

// How deep the XML's elements may nest (the reader stops deeper input with
// one located error, so every walk over the tree is bounded by it).
constexpr int kElementDepth = 512;
// How deep the statements of one task may nest, counting each <action>,
// <repeat>, <actionRef> and <fireRef> on the way, through the references
// (which are written out in place): the pattern stays well inside the
// language's own nesting limit.
constexpr int kStatementDepth = 200;
// The most elements one document may come to when its references are
// written out (a reference twice to one that refers twice to ... doubles
// at each step): beyond it, one located error at the reference.
constexpr double kWrittenOutElements = 200000;
// An expression's value taller than this (operators of a chain, brackets)
// is stored in a local first; brackets may nest this deep.
constexpr int kSpillHeight = 48;
constexpr int kExpressionBrackets = 64;

// A name or a piece of text as messages quote it.
inline std::string Q(const std::string& s) { return "`" + s + "`"; }

// Text of the document (a label, the file's name) as it may stand in a
// `//` comment of the pattern: a line break or any other control character
// (and the backslash) written as an escape, so nothing of it leaves the
// comment.
inline std::string CommentText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\') {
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

// A number as the language writes a real.
inline std::string RealText(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

class Translator {
public:
    Translator(const std::string& file, const BulletMLOptions& o) : file_(file), opt_(o) {}

    BulletMLTranslation Run(std::string_view xml);

private:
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

    // --- expressions: BulletML text -> language text; `params` names $1..;
    // with `spill`, a part too tall is stored in a local first (Line).
    bool Expr(const Node* n, const std::vector<std::string>& params, std::string& out,
              bool spill = true);

    // --- generation
    struct Uses {
        bool speed = false, direction = false, accel = false, sequence = false, vanish = false;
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
    };
    void Scan(const Node* action, Uses& u, std::set<const Node*>& seen);
    void Line(const Node* at, const std::string& text);
    // A local of the task being written, declared once at its top (integer
    // or real) and used by every element that needs one of that name: the
    // task's record is as large as its deepest nesting, not as its length.
    std::string Scratch(const std::string& name, bool real) {
        scratch_.emplace(name, real);
        return name;
    }
    void Declare(size_t at, const Node* where);
    static const Node* TailWait(const Node* action,
                                const std::map<std::string, const Node*>& actions);
    void Action(const Node* action, Ctx& c);
    void Statement(const Node* n, Ctx& c);
    void Fire(const Node* fire, Ctx& c);
    void Wait(const Node* at, const std::string& frames, Ctx& c, bool gap = false);
    void Apply(const Node* at, Ctx& c);
    void Start(const Node* at, const std::string& p, const std::string& t, Ctx& c);
    void Epilogue(const Node* at, Ctx& c);
    std::string Busy(const Ctx& c) const;
    std::string Term(const Node* at, const Node* term, Ctx& c);
    std::string BulletTask(const Node* bullet);
    int ParamCount(const Node* n) const;
    void Task(const std::string& name, const Node* bullet, int params);
    void TopTask(const std::string& name, const Node* action);
    std::string Ident(const std::string& label) const;
    std::string Absolute(const std::string& v) const {
        return horizontal_ ? "(" + v + ") - 90.0" : v;
    }

    std::string file_;
    BulletMLOptions opt_;
    std::vector<CompileMessage> errors_;
    const Node* root_ = nullptr;
    std::map<std::string, const Node*> bullets_, actions_, fires_;

    // Output: lines of the tasks, then the header is put before them.
    std::vector<std::pair<std::string, SourceLocation>> lines_;
    int indent_ = 0;
    std::map<std::string, bool> scratch_;  // the task's locals (name -> real)
    int spills_ = 0;                       // spilled parts in the statement being written
    int mostParams_ = 0;                   // the most params any reference passes
    // <bulletml type="horizontal">: absolute directions are turned by -90
    // and the accel's components swapped, as the reference runner does.
    bool horizontal_ = false;
    bool emitterVanishes_ = false;  // some top action has a <vanish/>
    bool usesEmDir_ = false, usesEmSpeed_ = false, usesEnd_ = false, usesTurn_ = false,
         usesMod_ = false, usesRand_ = false;
    std::map<const Node*, std::string> taskOf_;  // bullet node -> task name stem
    std::vector<const Node*> pending_;           // bullets whose tasks are still to write
    std::set<std::string> names_;
};

}  // namespace bulletml
