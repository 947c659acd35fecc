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

// A name or a piece of text as messages quote it.
inline std::string Q(const std::string& s) { return "`" + s + "`"; }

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
    void CheckCycles();
    void CheckExpressions(const Node* n);

    // --- expressions: BulletML text -> language text; `params` names $1..
    bool Expr(const Node* n, const std::vector<std::string>& params, std::string& out);

    // --- generation
    struct Uses {
        bool speed = false, direction = false, accel = false, sequence = false, vanish = false;
    };
    struct Ctx {
        bool emitter = false;
        std::vector<std::string> params;
        Uses uses;
    };
    void Scan(const Node* action, Uses& u, std::set<const Node*>& seen);
    void Line(const Node* at, const std::string& text);
    std::string Fresh(const char* stem) { return stem + std::to_string(++fresh_); }
    void Action(const Node* action, Ctx& c);
    void Statement(const Node* n, Ctx& c);
    void Fire(const Node* fire, Ctx& c);
    void Wait(const Node* at, const std::string& frames, Ctx& c);
    void Apply(const Node* at, Ctx& c);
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
    int fresh_ = 0;
    // <bulletml type="horizontal">: absolute directions are turned by -90
    // and the accel's components swapped, as the reference runner does.
    bool horizontal_ = false;
    bool usesEmDir_ = false, usesEmSpeed_ = false, usesEnd_ = false, usesTurn_ = false,
         usesMod_ = false, usesRand_ = false;
    std::map<const Node*, std::string> taskOf_;  // bullet node -> task name stem
    std::vector<const Node*> pending_;           // bullets whose tasks are still to write
    std::set<std::string> names_;
};

}  // namespace bulletml
