// document.cpp: BulletML's XML read with expat into the tree of
// document.h.
//
// Depends on expat, and encoding.h for the encodings expat does not know
// itself. Every element, attribute and piece of text is kept as it stands
// (in UTF-8, whatever the file's encoding); nothing is checked here.
#include "bulletml/document.h"

#include <expat.h>

#include "bulletml/encoding.h"

#include <cctype>

namespace bulletml {

namespace {

struct Reader {
    XML_Parser parser = nullptr;
    std::unique_ptr<Node> root;
    std::vector<Node*> open;
    int maxDepth = 0;
    bool tooDeep = false;
    int deepLine = 0, deepColumn = 0;

    static void Start(void* self, const XML_Char* name, const XML_Char** atts) {
        auto* r = static_cast<Reader*>(self);
        if (static_cast<int>(r->open.size()) >= r->maxDepth) {
            // Deeper than any walk over the tree may go: the reading stops
            // here, at this element.
            r->tooDeep = true;
            r->deepLine = static_cast<int>(XML_GetCurrentLineNumber(r->parser));
            r->deepColumn = static_cast<int>(XML_GetCurrentColumnNumber(r->parser)) + 1;
            XML_StopParser(r->parser, XML_FALSE);
            return;
        }
        auto n = std::make_unique<Node>();
        n->name = name;
        n->line = static_cast<int>(XML_GetCurrentLineNumber(r->parser));
        n->col = static_cast<int>(XML_GetCurrentColumnNumber(r->parser)) + 1;
        for (int i = 0; atts[i]; i += 2) n->attrs.emplace_back(atts[i], atts[i + 1]);
        Node* raw = n.get();
        if (r->open.empty()) {
            r->root = std::move(n);
        } else {
            raw->parent = r->open.back();
            r->open.back()->kids.push_back(std::move(n));
        }
        r->open.push_back(raw);
    }
    static void End(void* self, const XML_Char*) {
        auto* r = static_cast<Reader*>(self);
        if (!r->tooDeep) r->open.pop_back();
    }
    static void Text(void* self, const XML_Char* s, int len) {
        auto* r = static_cast<Reader*>(self);
        if (r->open.empty() || r->tooDeep) return;
        Node* n = r->open.back();
        int line = static_cast<int>(XML_GetCurrentLineNumber(r->parser));
        int col = static_cast<int>(XML_GetCurrentColumnNumber(r->parser)) + 1;
        for (int i = 0; i < len; i++) {
            const char c = s[i];
            if (n->textLine == 0 && !std::isspace(static_cast<unsigned char>(c))) {
                n->textLine = line;
                n->textCol = col;
            }
            if (c == '\n') {
                line++;
                col = 1;
            } else {
                col++;
            }
        }
        n->text.append(s, static_cast<size_t>(len));
    }
};

}  // namespace

Document ReadDocument(std::string_view xml, int maxDepth) {
    Document doc;
    Reader r;
    r.maxDepth = maxDepth;
    r.parser = XML_ParserCreate(nullptr);
    std::string refusal;  // why a declared encoding cannot be read
    UseIconvEncodings(r.parser, &refusal);
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, Reader::Start, Reader::End);
    XML_SetCharacterDataHandler(r.parser, Reader::Text);
    doc.parsed =
        XML_Parse(r.parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_ERROR;
    if (r.tooDeep) {
        doc.parsed = false;
        doc.tooDeep = true;
        doc.errorLine = r.deepLine;
        doc.errorColumn = r.deepColumn;
    } else if (!doc.parsed) {
        doc.errorLine = static_cast<int>(XML_GetCurrentLineNumber(r.parser));
        doc.errorColumn = static_cast<int>(XML_GetCurrentColumnNumber(r.parser)) + 1;
        const XML_Error code = XML_GetErrorCode(r.parser);
        doc.error = code == XML_ERROR_UNKNOWN_ENCODING && !refusal.empty()
                        ? refusal
                        : std::string(XML_ErrorString(code));
    }
    XML_ParserFree(r.parser);
    doc.root = std::move(r.root);
    return doc;
}

}  // namespace bulletml
