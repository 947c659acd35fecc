// document.h: a BulletML document as read from its XML -- the tree of
// elements, each with its attributes, its text and where it stands in the
// file -- before anything is checked.
//
// Depends on expat (document.cpp only). Knows nothing of which elements
// BulletML has: the checks (checks.cpp) say what may stand where.
//
// Invariants: no node stands deeper than the reader's limit; lines and
// columns count from 1; a node's text is all its
// character data, blanks included, and textLine is 0 when the text is
// blank; the parent of the document's element is null.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bulletml {

struct Node {
    std::string name;
    int line = 0, col = 0;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::unique_ptr<Node>> kids;
    std::string text;
    int textLine = 0, textCol = 0;  // where the text's first non-blank character is
    Node* parent = nullptr;

    const std::string* Attr(const std::string& key) const {
        for (const auto& a : attrs)
            if (a.first == key) return &a.second;
        return nullptr;
    }
    std::string Label() const {
        const std::string* l = Attr("label");
        return l ? *l : std::string();
    }
    std::string Type(const char* fallback) const {
        const std::string* t = Attr("type");
        return t ? *t : std::string(fallback);
    }
    const Node* Kid(const std::string& n) const {
        for (const auto& k : kids)
            if (k->name == n) return k.get();
        return nullptr;
    }
};

struct Document {
    std::unique_ptr<Node> root;  // the document's element (null when there is none)
    bool parsed = false;         // false: the XML is malformed, where `error` says
    int errorLine = 0, errorColumn = 0;
    std::string error;  // what expat found malformed
    // The element (errorLine, errorColumn) that stands deeper than the
    // reader takes: it stopped there, `error` empty and parsed false.
    bool tooDeep = false;
};

// Reads `xml` whole. A malformed document still gives the elements read
// before the error. An element nested deeper than `maxDepth` (the
// document's element is at depth 1) stops the reading there.
Document ReadDocument(std::string_view xml, int maxDepth);

}  // namespace bulletml
