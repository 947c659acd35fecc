// glyph_font.cpp: the FreeType glyph font (see glyph_font.h).
//
// Depends on FreeType 2, the C library's wide formatter and the engine
// interface. The engine is obtained once, by the first GlyphFont::Load.
//
// FreeType renders each character once per face: the bitmap and metrics are
// kept and every later cell of that character is built from them (its own
// texture still, as always). A failure is kept the same way, so a glyph that
// cannot be rendered is logged once for its character and face, not in every
// frame's text.
//
// A font file cut short still opens (FreeType drops the tables it lacks) but
// may then give every glyph empty. Load checks the file's table directory
// against its size and logs what is cut short; on such a face an empty glyph
// for a character that is not white space is a failed glyph, logged once.
#include "text/glyph_font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/safe_output.h"

namespace {

const char kModule[] = "hgeft";

HGE* engine = nullptr;

// What FT_Render_Glyph gave for one character: the slot's metrics and the
// texture image, max(width, 1) x max(rows, 1) texels, rows bottom up as
// Texture_Lock hands them: white, the coverage as alpha, the bitmap's top row
// last so the glyph stands upright; 0 where there is no bitmap.
struct RenderedGlyph {
    int32_t advance, width, rows, top;
    std::vector<DWORD> texels;
    bool failed = false;  // logged when it was met; the cell stays empty
};

// The rendered glyphs of each face that GlyphFont::Load opened. Load starts
// a face's table afresh, so a face address FreeType hands out again never
// sees the glyphs of an earlier face.
struct FaceGlyphs {
    bool cutShort = false;  // the font file ends before its tables do
    std::unordered_map<char16_t, RenderedGlyph> byCode;
};
std::unordered_map<FT_Face, FaceGlyphs> renderedGlyphs;

// The tags of the tables that the font file's directory lists beyond the
// file's end, as "glyf name" ("its table directory" when that itself is cut
// short); empty for a whole file, or one that is not a single TrueType or
// OpenType font. FreeType drops such tables from the face without a word,
// and a face without its glyf table gives every glyph empty.
std::string CutShortTables(const char* fileName) {
    FILE* f = fopen(fileName, "rb");
    if (!f) return "";
    std::string bad;
    unsigned char head[12];
    if (fseek(f, 0, SEEK_END) == 0) {
        const long fileSize = ftell(f);
        rewind(f);
        auto be = [](const unsigned char* p, int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; i++) v = v << 8 | p[i];
            return v;
        };
        if (fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, "ttcf", 4) != 0) {
            const uint32_t tables = be(head + 4, 2);
            for (uint32_t i = 0; i < tables; i++) {
                unsigned char entry[16];
                if (fread(entry, 1, sizeof entry, f) != sizeof entry) {
                    bad = "directory";
                    break;
                }
                if (static_cast<uint64_t>(be(entry + 8, 4)) + be(entry + 12, 4) >
                    static_cast<uint64_t>(fileSize)) {
                    if (!bad.empty()) bad += ' ';
                    for (int k = 0; k < 4; k++)
                        bad += entry[k] >= 0x20 && entry[k] < 0x7f ? static_cast<char>(entry[k]) : '?';
                }
            }
        }
    }
    fclose(f);
    return bad;
}

bool IsWhiteSpace(char16_t code) { return std::iswspace(static_cast<wint_t>(code)) != 0; }

// Loads and renders `code` on `face`; false, after logging why, on failure.
bool RenderGlyph(FT_Face face, char16_t code, bool cutShort, RenderedGlyph& out) {
    FT_UInt index = FT_Get_Char_Index(face, static_cast<uint16_t>(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) {
        engine->System_Log("%s: Glyph load failed!", kModule);
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
        engine->System_Log("%s: Glyph render failed!", kModule);
        return false;
    }
    out.advance = static_cast<int32_t>(slot->advance.x >> 6);
    out.width = static_cast<int32_t>(slot->bitmap.width);
    out.rows = static_cast<int32_t>(slot->bitmap.rows);
    out.top = slot->bitmap_top;
    if (cutShort && (out.width == 0 || out.rows == 0) && !IsWhiteSpace(code)) {
        engine->System_Log("%s: Glyph U+%04X is empty: the font file is cut short", kModule,
                           static_cast<unsigned>(code));
        return false;
    }

    const int width = out.width, rows = out.rows;
    out.texels.assign(static_cast<size_t>(width ? width : 1) * (rows ? rows : 1), 0);
    for (int j = 0; j < rows; j++) {
        const unsigned char* coverage = slot->bitmap.buffer + j * slot->bitmap.pitch;
        DWORD* texel = &out.texels[static_cast<size_t>(rows - 1 - j) * width];
        for (int k = 0; k < width; k++) texel[k] = (DWORD(coverage[k]) << 24) | 0xFFFFFF;
    }
    return true;
}

// The rendered glyph of `code`, from the face's table when it is there;
// nullptr when it cannot be rendered (logged the first time only).
const RenderedGlyph* FindGlyph(FT_Face face, char16_t code, RenderedGlyph& scratch) {
    auto table = renderedGlyphs.find(face);
    if (table == renderedGlyphs.end())
        return RenderGlyph(face, code, false, scratch) ? &scratch : nullptr;
    auto known = table->second.byCode.find(code);
    if (known != table->second.byCode.end())
        return known->second.failed ? nullptr : &known->second;
    scratch.failed = !RenderGlyph(face, code, table->second.cutShort, scratch);
    const RenderedGlyph& kept = table->second.byCode.emplace(code, std::move(scratch)).first->second;
    return kept.failed ? nullptr : &kept;
}

// Formats into `out`, which arrives all zero: at most GlyphFont::kMaxChars
// characters, the rest cut; a conversion that fails keeps what the formatter
// wrote before it. The 16-bit format is widened for the C
// library's formatter and its result narrowed back, code unit by code unit.
void FormatText(char16_t (&out)[1025], const char16_t* format, va_list args) {
    constexpr size_t kLimit = GlyphFont::kMaxChars + 1;
    std::wstring wideFormat(format, format + std::char_traits<char16_t>::length(format));

    wchar_t text[kLimit];
    va_list again;
    va_copy(again, args);
    int length = vswprintf(text, kLimit, wideFormat.c_str(), args);
    if (length >= 0) {
        for (int i = 0; i < length; i++) out[i] = static_cast<char16_t>(text[i]);
    } else {
        // Too long for the buffer (or a conversion failed part way): what the
        // formatter left in the buffer is not to be trusted, so the whole
        // result goes into a growing stream and its head is kept.
        wchar_t* whole = nullptr;
        size_t wholeLength = 0;
        FILE* stream = open_wmemstream(&whole, &wholeLength);
        if (stream) {
            vfwprintf(stream, wideFormat.c_str(), again);
            fclose(stream);
            size_t kept = wholeLength < GlyphFont::kMaxChars ? wholeLength
                                                             : GlyphFont::kMaxChars;
            for (size_t i = 0; i < kept && whole[i]; i++)
                out[i] = static_cast<char16_t>(whole[i]);
        }
        free(whole);
    }
    va_end(again);
    out[GlyphFont::kMaxChars] = 0;
    out[GlyphFont::kMaxChars + 1] = 0;
}

}  // namespace

bool GlyphFont::Load(const char* fileName, int size) {
    if (!engine) engine = hgeCreate(HGE_VERSION);
    if (FT_Init_FreeType(&library)) {
        engine->System_Log("%s: Failed to initialize freetype", kModule);
        return false;
    }
    if (FT_New_Face(library, fileName, 0, &face)) {
        engine->System_Log("%s: Failed to load font: %s", kModule, QuoteText(fileName).c_str());
        return false;
    }
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, 96, 96);
    FaceGlyphs& glyphs = renderedGlyphs[face];
    glyphs.byCode.clear();
    const std::string cut = CutShortTables(fileName);
    glyphs.cutShort = !cut.empty();
    if (glyphs.cutShort)
        engine->System_Log("%s: Font file %s is cut short: its table%s %s", kModule,
                           QuoteText(fileName).c_str(), cut.find(' ') == std::string::npos ? "" : "s",
                           cut.c_str());
    return true;
}

void GlyphFont::Print(const char16_t* format, ...) {
    for (int i = 0; textBuffer[i]; i++) cells[i].FreeTexture();
    std::memset(textBuffer, 0, sizeof textBuffer);
    std::memset(cells, 0, sizeof cells);

    va_list args;
    va_start(args, format);
    FormatText(textBuffer, format, args);
    va_end(args);

    for (int i = 0; textBuffer[i]; i++) cells[i].Build(textBuffer[i], face);
}

void GlyphFont::Render(double x, double y, DWORD colour, int align) {
    int pen = static_cast<int>(x);  // truncated toward zero
    if (align == 0) {
        for (int i = 0; textBuffer[i]; i++) {
            cells[i].Place(pen, y, colour);
            pen += cells[i].advance;
        }
    } else if (align == 1) {
        int length = static_cast<int>(std::char_traits<char16_t>::length(textBuffer));
        for (int i = length - 1; i >= 0; i--) {
            cells[i].Place(pen, y, colour);
            pen -= cells[i].advance;
        }
    }
}

bool GlyphCell::Build(char16_t code, FT_Face face) {
    RenderedGlyph scratch;
    const RenderedGlyph* glyph = FindGlyph(face, code, scratch);
    if (!glyph) return false;
    advance = glyph->advance;
    width = glyph->width;
    rows = glyph->rows;
    descent = rows - glyph->top;

    int tw = width ? width : 1;
    int th = rows ? rows : 1;
    HTEXTURE texture = engine->Texture_Create(tw, th);
    DWORD* texels = engine->Texture_Lock(texture, false, 0, 0, tw, th);
    if (texels) {
        std::memcpy(texels, glyph->texels.data(), sizeof(DWORD) * glyph->texels.size());
        engine->Texture_Unlock(texture);
    }

    quad.tex = texture;
    quad.blend = BLEND_DEFAULT;
    quad.v[0].tx = 0, quad.v[0].ty = 0;
    quad.v[1].tx = 1, quad.v[1].ty = 0;
    quad.v[2].tx = 1, quad.v[2].ty = 1;
    quad.v[3].tx = 0, quad.v[3].ty = 1;
    return true;
}

void GlyphCell::Place(double x, double y, DWORD colour) {
    for (hgeVertex& v : quad.v) v.col = colour;
    float top = static_cast<float>(y - rows + descent);
    float bottom = static_cast<float>(y + descent);
    float left = static_cast<float>(x);
    float right = static_cast<float>(x + width);
    quad.v[0].x = left, quad.v[0].y = top;
    quad.v[1].x = right, quad.v[1].y = top;
    quad.v[2].x = right, quad.v[2].y = bottom;
    quad.v[3].x = left, quad.v[3].y = bottom;
    engine->Gfx_RenderQuad(&quad);
}

void GlyphCell::FreeTexture() {
    if (quad.tex) engine->Texture_Free(quad.tex);
    quad.tex = 0;
}
