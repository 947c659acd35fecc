// checks.cpp: what a BulletML document must be before it is translated --
// which elements may stand where, with which attributes and types, how
// many of each; every reference naming a labelled element; no actionRef or
// fireRef leading back to itself; every expression well formed.
//
// Depends on translator.h. Writes no text of the pattern: an error found
// here stops the translation before it starts.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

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
    if (n->name == "bulletRef" || n->name == "actionRef" || n->name == "fireRef") {
        int params = 0;
        for (const auto& k : n->kids) params += k->name == "param";
        mostParams_ = std::max(mostParams_, params);
    }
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
// fine: a bullet is a task, spawned, not written out.) The same walk,
// through the references, bounds what writing them out comes to: how deep
// the statements nest (kStatementDepth) and how many elements there are
// (kWrittenOutElements), each an error at the element that goes beyond.
//
// The walk keeps its own stack (a chain of a hundred thousand references
// is as safe as one), and what it learns of a labelled element -- how deep
// and how large it is written out -- is kept, so each element is walked
// once: the walk is linear in the document, however often it is referred to.
void Translator::CheckReferences() {
    // What a labelled element comes to, once walked: the statement levels
    // it adds where it is written out (itself included) and its elements.
    struct Known {
        int state = 0;  // 1 on the path, 2 done
        int height = 0;
        double size = 0;
    };
    std::map<const Node*, Known> known;
    // An element being walked: its own kids, or for a reference to an
    // element not yet walked, that element's kids.
    struct Frame {
        const Node* n;       // the element (the reference, for one)
        const Node* target;  // the element a reference names; else null
        size_t next;         // the next kid to walk
        int depth;           // statement levels down to the kids' parent
        int height;          // the most levels found below
        double size;         // the elements it comes to, written out
        const Node* via;     // the labelled element being written out around it
    };
    auto counts = [](const Node* n) {
        return n->name == "action" || n->name == "repeat" || n->name == "actionRef" ||
               n->name == "fireRef";
    };
    auto level = [&](const Node* n) { return counts(n) ? 1 : 0; };
    const std::string levels = " (each action, repeat, actionRef and fireRef on the way is one)";
    auto tooDeep = [&](const Node* at, int depth) {
        Error(at, Q(at->name) + " stands " + std::to_string(depth) +
                      " statements deep in its task, more than the " +
                      std::to_string(kStatementDepth) + " the translation takes" + levels);
    };
    auto tooLarge = [&](const Node* at, double size) {
        Error(at, Q(at->name) + (at->Attr("label") ? " " + Q(at->Label()) : std::string()) +
                      " makes the elements of the task it stands in come to " +
                      (size >= 1e15 ? std::string("far")
                                    : std::to_string(static_cast<long long>(size))) +
                      ", more than the " + std::to_string(static_cast<long>(kWrittenOutElements)) +
                      " the translation takes");
    };

    auto tooMany = [&](const Node* at, double size) {
        Error(at, Q(at->name) + (at->Attr("label") ? " " + Q(at->Label()) : std::string()) +
                      " makes the document's tasks (each top action, bullet and action referred "
                      "to is one, each fire referred to a function) come to " +
                      std::to_string(static_cast<long long>(size)) + " elements, more than the " +
                      std::to_string(static_cast<long>(kWrittenOutElements)) +
                      " the translation takes");
    };

    std::vector<const Node*> roots;
    for (const auto& t : {actions_, fires_})
        for (const auto& [label, node] : t) roots.push_back(node);
    for (const auto& k : root_->kids) roots.push_back(k.get());
    std::set<const Node*> rooted;
    std::vector<Frame> stack;
    double tasks = 0;  // the elements of the tasks walked so far
    for (size_t r = 0; r < roots.size(); r++) {
        const Node* top = roots[r];
        if (known[top].state || !rooted.insert(top).second) continue;
        known[top].state = 1;
        stack.push_back({top, nullptr, 0, level(top), 0, 1, top});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Node* from = f.target ? f.target : f.n;
            if (f.next == from->kids.size()) {
                // Done: what it comes to goes to its parent.
                const Frame done = f;
                stack.pop_back();
                int up = done.height + level(done.n);
                if (done.target) {
                    known[done.target] = {2, done.height + level(done.target), done.size};
                    up += level(done.target);
                }
                if (stack.empty()) {
                    known[top] = {2, done.height + level(top), done.size};
                    // Each top action and each bullet is a task of its own,
                    // written out whole: together they have the bound too.
                    const bool task =
                        top->name == "bullet" ||
                        ((top->name == "action" || top->name == "fire") && top->Attr("label"));
                    if (task) tasks += done.size;
                    if (task && tasks > kWrittenOutElements) {
                        tooMany(top, tasks);
                        return;
                    }
                    break;
                }
                Frame& parent = stack.back();
                parent.height = std::max(parent.height, up);
                parent.size += done.size;
                if (parent.size > kWrittenOutElements) {
                    tooLarge(done.n, parent.size);
                    return;
                }
                continue;
            }
            const Node* k = from->kids[f.next++].get();
            if (k->name == "bullet") {
                roots.push_back(k);  // a task of its own, walked from its own start
                continue;
            }
            const int depth = f.depth + level(k);
            if (depth > kStatementDepth) {
                tooDeep(k, depth);
                return;
            }
            // An actionRef runs its action as a task of its own (await), a
            // fireRef calls its fire as a function: each is a statement
            // where it stands, what it names walked once from its own start
            // (a root), so an action may refer to itself.
            stack.push_back({k, nullptr, 0, depth, 0, 1, f.via});
        }
    }
}

void Translator::CheckExpressions(const Node* n) {
    const ElementRule* r = FindRule(n->name);
    if (r && r->text && n->name != "wait" && n->name != "term" && n->name != "times" &&
        n->name != "param" && n->name != "direction" && n->name != "speed" &&
        n->name != "horizontal" && n->name != "vertical")
        return;
    if (r && r->text) {
        const bool mod = usesMod_, rnd = usesRand_;
        Expr(n, {}, false);
        usesMod_ = mod;
        usesRand_ = rnd;
    }
    for (const auto& k : n->kids) CheckExpressions(k.get());
}

}  // namespace bulletml
