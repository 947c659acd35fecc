// checks.cpp: what a BulletML document must be before it is translated --
// which elements may stand where, with which attributes and types, how
// many of each; every reference naming a labelled element; no actionRef or
// fireRef leading back to itself; every expression well formed.
//
// Depends on translator.h. Writes no text of the pattern: an error found
// here stops the translation before it starts.
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "bulletml/translator.h"

namespace bulletml {

namespace {

struct ElementRule {
    const char* name;
    std::vector<std::string> attrs;
    std::vector<std::string> kids;  // empty: text (or nothing)
    bool text;
};

const std::vector<ElementRule>& Rules() {
    static const std::vector<ElementRule> rules = {
        {"bulletml", {"type", "xmlns"}, {"bullet", "action", "fire"}, false},
        {"bullet", {"label"}, {"direction", "speed", "action", "actionRef"}, false},
        {"action",
         {"label"},
         {"repeat", "fire", "fireRef", "changeSpeed", "changeDirection", "accel", "wait", "vanish",
          "action", "actionRef"},
         false},
        {"fire", {"label"}, {"direction", "speed", "bullet", "bulletRef"}, false},
        {"changeDirection", {}, {"direction", "term"}, false},
        {"changeSpeed", {}, {"speed", "term"}, false},
        {"accel", {}, {"horizontal", "vertical", "term"}, false},
        {"wait", {}, {}, true},
        {"vanish", {}, {}, false},
        {"repeat", {}, {"times", "action", "actionRef"}, false},
        {"direction", {"type"}, {}, true},
        {"speed", {"type"}, {}, true},
        {"horizontal", {"type"}, {}, true},
        {"vertical", {"type"}, {}, true},
        {"term", {}, {}, true},
        {"times", {}, {}, true},
        {"bulletRef", {"label"}, {"param"}, false},
        {"actionRef", {"label"}, {"param"}, false},
        {"fireRef", {"label"}, {"param"}, false},
        {"param", {}, {}, true},
    };
    return rules;
}

const ElementRule* FindRule(const std::string& name) {
    for (const ElementRule& r : Rules())
        if (name == r.name) return &r;
    return nullptr;
}

}  // namespace

void Translator::Check(const Node* n) {
    const ElementRule* rule = FindRule(n->name);
    if (!rule) {
        Error(n, "unknown element " + Q(n->name));
        return;
    }
    for (const auto& a : n->attrs) {
        const bool ns = n->name == "bulletml" && a.first.rfind("xmlns:", 0) == 0;
        if (!ns &&
            std::find(rule->attrs.begin(), rule->attrs.end(), a.first) == rule->attrs.end()) {
            Error(n, "unknown attribute " + Q(a.first) + " of " + Q(n->name));
            continue;
        }
        if (a.first != "type") continue;
        std::vector<std::string> ok;
        if (n->name == "bulletml")
            ok = {"none", "vertical", "horizontal"};
        else if (n->name == "direction")
            ok = {"aim", "absolute", "relative", "sequence"};
        else
            ok = {"absolute", "relative", "sequence"};
        if (std::find(ok.begin(), ok.end(), a.second) == ok.end()) {
            std::string list;
            for (size_t i = 0; i < ok.size(); i++)
                list += (i ? (i + 1 == ok.size() ? " or " : ", ") : "") + ok[i];
            Error(n, "the type of " + Q(n->name) + " is " + list + ", not " + Q(a.second));
        }
    }
    if ((n->name == "bulletRef" || n->name == "actionRef" || n->name == "fireRef") &&
        !n->Attr("label"))
        Error(n, Q(n->name) + " needs a label");
    std::map<std::string, int> count;
    for (const auto& k : n->kids) {
        if (FindRule(k->name) &&
            std::find(rule->kids.begin(), rule->kids.end(), k->name) == rule->kids.end()) {
            Error(k.get(), Q(k->name) + " cannot stand inside " + Q(n->name));
            continue;
        }
        count[k->name]++;
        Check(k.get());
    }
    bool blank = true;
    for (char ch : n->text)
        if (!std::isspace(static_cast<unsigned char>(ch))) blank = false;
    if (!rule->text && !blank)
        Error(n->textLine, n->textCol, Q(n->name) + " holds elements, not text");
    auto once = [&](const char* k) {
        if (count[k] > 1) Error(n, Q(n->name) + " has more than one " + Q(k));
    };
    auto need = [&](const char* k) {
        if (count[k] == 0) Error(n, Q(n->name) + " needs a " + Q(k));
    };
    if (n->name == "bullet" || n->name == "fire") {
        once("direction");
        once("speed");
    }
    if (n->name == "fire") {
        if (count["bullet"] + count["bulletRef"] != 1)
            Error(n, "`fire` needs exactly one `bullet` or `bulletRef`");
    }
    if (n->name == "changeDirection") need("direction"), once("direction");
    if (n->name == "changeSpeed") need("speed"), once("speed");
    if (n->name == "changeDirection" || n->name == "changeSpeed" || n->name == "accel")
        need("term"), once("term");
    if (n->name == "accel") once("horizontal"), once("vertical");
    if (n->name == "repeat") {
        need("times"), once("times");
        if (count["action"] + count["actionRef"] != 1)
            Error(n, "`repeat` needs exactly one `action` or `actionRef`");
    }
}

void Translator::CollectLabels(const Node* n) {
    const std::string* label = n->Attr("label");
    std::map<std::string, const Node*>* table = nullptr;
    if (n->name == "bullet") table = &bullets_;
    if (n->name == "action") table = &actions_;
    if (n->name == "fire") table = &fires_;
    // A label given twice names the later element, as the reference runner
    // has it.
    if (label && table) (*table)[*label] = n;
    for (const auto& k : n->kids) CollectLabels(k.get());
}

void Translator::CheckRefs(const Node* n) {
    const std::string* label = n->Attr("label");
    if (label) {
        const std::map<std::string, const Node*>* table = nullptr;
        if (n->name == "bulletRef") table = &bullets_;
        if (n->name == "actionRef") table = &actions_;
        if (n->name == "fireRef") table = &fires_;
        if (table && !table->count(*label)) {
            const std::string kind = n->name.substr(0, n->name.size() - 3);
            Error(n, "no " + kind + " is labelled " + Q(*label));
        }
    }
    for (const auto& k : n->kids) CheckRefs(k.get());
}

// actionRef and fireRef are written out in place, so a reference back to
// an element being written out could never end. (A bullet firing itself is
// fine: a bullet is a task, spawned, not written out.)
void Translator::CheckCycles() {
    std::map<const Node*, int> state;  // 1 on the path, 2 done
    std::function<bool(const Node*, const Node*)> visit = [&](const Node* n, const Node* via) {
        if (n->name == "bullet") return true;
        if (n->name == "actionRef" || n->name == "fireRef") {
            const auto& table = n->name == "actionRef" ? actions_ : fires_;
            auto it = table.find(n->Label());
            if (it == table.end()) return true;
            const Node* target = it->second;
            if (state[target] == 1) {
                Error(n,
                      Q(n->name) + " " + Q(n->Label()) + " refers back to itself" +
                          (via && via != target ? " through " + Q(via->Label()) : std::string()) +
                          ": it could never be written out");
                return false;
            }
            if (state[target] == 2) return true;
            state[target] = 1;
            bool ok = true;
            for (const auto& k : target->kids) ok = visit(k.get(), target) && ok;
            state[target] = 2;
            return ok;
        }
        bool ok = true;
        for (const auto& k : n->kids) ok = visit(k.get(), via) && ok;
        return ok;
    };
    for (const auto& t : {actions_, fires_})
        for (const auto& [label, node] : t) {
            if (state[node]) continue;
            state[node] = 1;
            for (const auto& k : node->kids)
                if (!visit(k.get(), node)) break;
            state[node] = 2;
        }
}

void Translator::CheckExpressions(const Node* n) {
    const ElementRule* r = FindRule(n->name);
    if (r && r->text && n->name != "wait" && n->name != "term" && n->name != "times" &&
        n->name != "param" && n->name != "direction" && n->name != "speed" &&
        n->name != "horizontal" && n->name != "vertical")
        return;
    if (r && r->text) {
        std::string out;
        const bool mod = usesMod_, rnd = usesRand_;
        Expr(n, {}, out);
        usesMod_ = mod;
        usesRand_ = rnd;
    }
    for (const auto& k : n->kids) CheckExpressions(k.get());
}

}  // namespace bulletml
