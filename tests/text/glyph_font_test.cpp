// glyph_font_test.cpp: GlyphFont and GlyphCell against the recording engine
// with the real FreeMono: glyph metrics and texels, the text buffer's cut,
// pen placement and alignment, texture ownership across prints, and the
// load failures.
//
// Depends on text/glyph_font.h, engine/hge_recording.h and FreeType (the expected
// bitmaps are rendered here straight from the face).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/hge_recording.h"
#include "text/glyph_font.h"

namespace {

using Op = RecordingEngine::Op;

RecordingEngine& engine() { return RecordingEngine::Instance(); }

std::u16string Text(const GlyphFont& font) { return font.textBuffer; }

// The coverage bitmap FreeType gives for `code` on `face`, rows top first.
struct Bitmap {
    int width = 0, rows = 0, top = 0, advance = 0;
    std::vector<unsigned char> coverage;
};

Bitmap RenderDirect(FT_Face face, FT_ULong code) {
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    Bitmap out;
    out.width = static_cast<int>(b.width);
    out.rows = static_cast<int>(b.rows);
    out.top = face->glyph->bitmap_top;
    out.advance = static_cast<int>(face->glyph->advance.x >> 6);
    for (int j = 0; j < out.rows; j++)
        for (int k = 0; k < out.width; k++) out.coverage.push_back(b.buffer[j * b.pitch + k]);
    return out;
}

class GlyphFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine().Reset();
        font = std::make_unique<GlyphFont>();
        ASSERT_TRUE(font->Load(FREEMONO_TTF, 20));
        baseTextures = engine().liveTextureCount();
    }
    void TearDown() override {
        FT_Done_Face(font->face);
        FT_Done_FreeType(font->library);
    }

    std::vector<RecordingEngine::Call> Quads() const { return engine().CallsOf(Op::RenderQuad); }

    void RenderInScene(double x, double y, DWORD colour, int align) {
        engine().calls.clear();
        engine().Gfx_BeginScene();
        font->Render(x, y, colour, align);
        engine().Gfx_EndScene();
    }

    std::unique_ptr<GlyphFont> font;
    int baseTextures = 0;
};

TEST_F(GlyphFontTest, LoadSetsSize20At96DpiAndLeavesTheTextEmpty) {
    EXPECT_EQ(font->face->size->metrics.y_ppem, 27);  // 26 2/3 pixels per em, rounded
    EXPECT_EQ(font->textBuffer[0], 0);
    EXPECT_TRUE(engine().logLines.empty());
}

struct Metrics {
    char16_t code;
    int advance, width, rows, descent;
};

TEST_F(GlyphFontTest, CellsTakeTheGlyphMetricsAndATextureOfTheBitmapSize) {
    const Metrics table[] = {
        {u'L', 16, 14, 16, 0},
        {u'F', 16, 14, 16, 0},
        {u'g', 16, 15, 18, 6},
        {u'p', 16, 15, 18, 6},
        {u'.', 16, 5, 5, 1},
    };
    for (const Metrics& m : table) {
        SCOPED_TRACE(static_cast<char>(m.code));
        font->Print(u"%lc", static_cast<wint_t>(m.code));
        const GlyphCell& cell = font->cells[0];
        EXPECT_EQ(cell.advance, m.advance);
        EXPECT_EQ(cell.width, m.width);
        EXPECT_EQ(cell.rows, m.rows);
        EXPECT_EQ(cell.descent, m.descent);
        const RecordingEngine::Texture* t = engine().texture(cell.quad.tex);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, m.width);
        EXPECT_EQ(t->height, m.rows);
        EXPECT_FALSE(t->locked);
        EXPECT_EQ(cell.quad.blend, BLEND_DEFAULT);
    }
}

// Every texel is white with the coverage as alpha, the bitmap's top row in
// the last buffer row (buffer rows run bottom up), so the glyph is upright.
TEST_F(GlyphFontTest, TexelsHoldTheCoverageWithTheTopRowLast) {
    for (char16_t code : {u'L', u'g', u'@'}) {
        SCOPED_TRACE(static_cast<char>(code));
        font->Print(u"%lc", static_cast<wint_t>(code));
        Bitmap b = RenderDirect(font->face, code);
        const RecordingEngine::Texture* t = engine().texture(font->cells[0].quad.tex);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->texels.size(), b.coverage.size());
        for (int j = 0; j < b.rows; j++)
            for (int k = 0; k < b.width; k++)
                ASSERT_EQ(t->texels[(b.rows - 1 - j) * b.width + k],
                          (DWORD(b.coverage[j * b.width + k]) << 24) | 0xFFFFFF)
                    << "bitmap row " << j << " column " << k;
    }
}

// 'L' has ink at its bottom right and none at its top right: in the buffer
// the first row is the image's bottom.
TEST_F(GlyphFontTest, AnLHasItsFootInTheFirstBufferRow) {
    font->Print(u"L");
    const GlyphCell& cell = font->cells[0];
    const RecordingEngine::Texture* t = engine().texture(cell.quad.tex);
    ASSERT_NE(t, nullptr);
    auto alpha = [&](int bufferRow, int column) {
        return t->texels[bufferRow * cell.width + column] >> 24;
    };
    EXPECT_GT(alpha(0, cell.width - 1), 0u);
    EXPECT_EQ(alpha(cell.rows - 1, cell.width - 1), 0u);
}

TEST_F(GlyphFontTest, QuadTakesTextureCoordinatesColourAndBaselinePlacement) {
    font->Print(u"g");
    RenderInScene(30, 100, 0xFFAD0000, 0);
    auto quads = Quads();
    ASSERT_EQ(quads.size(), 1u);
    const hgeQuad& q = quads[0].quad;
    EXPECT_EQ(q.tex, font->cells[0].quad.tex);
    EXPECT_EQ(q.blend, BLEND_DEFAULT);
    // 'g': 18 rows, 12 above the baseline, 15 wide.
    const float x[4] = {30, 45, 45, 30}, y[4] = {88, 88, 106, 106};
    const float tx[4] = {0, 1, 1, 0}, ty[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q.v[i].x, x[i]);
        EXPECT_EQ(q.v[i].y, y[i]);
        EXPECT_EQ(q.v[i].z, 0);
        EXPECT_EQ(q.v[i].col, 0xFFAD0000u);
        EXPECT_EQ(q.v[i].tx, tx[i]);
        EXPECT_EQ(q.v[i].ty, ty[i]);
    }
}

TEST_F(GlyphFontTest, EmptyTextBuildsAndDrawsNothing) {
    for (const char16_t* format : {u"", u"%ls"}) {
        font->Print(format, L"");
        EXPECT_EQ(font->textBuffer[0], 0);
        EXPECT_EQ(engine().liveTextureCount(), baseTextures);
        RenderInScene(0, 20, 0xFFFFFFFF, 0);
        EXPECT_TRUE(Quads().empty());
    }
}

TEST_F(GlyphFontTest, ASpaceIsATransparentOneByOneTextureThatStillAdvances) {
    font->Print(u"A B");
    const GlyphCell& space = font->cells[1];
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.rows, 0);
    EXPECT_EQ(space.advance, 16);
    const RecordingEngine::Texture* t = engine().texture(space.quad.tex);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->height, 1);
    EXPECT_EQ(t->texels, std::vector<DWORD>{0});

    RenderInScene(0, 50, 0xFFFFFFFF, 0);
    auto quads = Quads();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[1].quad.v[0].x, 16);
    EXPECT_EQ(quads[1].quad.v[1].x, 16);  // zero width
    EXPECT_EQ(quads[1].quad.v[0].y, quads[1].quad.v[3].y);  // zero height
    EXPECT_EQ(quads[2].quad.v[0].x, 32);
}

TEST_F(GlyphFontTest, ACharacterTheFontLacksIsDrawnWithGlyphZero) {
    ASSERT_EQ(FT_Get_Char_Index(font->face, 0x4E2D), 0u);
    font->Print(u"\u4E2D");
    Bitmap notdef = RenderDirect(font->face, 0x4E2D);
    const GlyphCell& cell = font->cells[0];
    ASSERT_GT(notdef.width, 0);
    EXPECT_EQ(cell.width, notdef.width);
    EXPECT_EQ(cell.rows, notdef.rows);
    EXPECT_EQ(cell.descent, notdef.rows - notdef.top);
    EXPECT_EQ(cell.advance, notdef.advance);
    const RecordingEngine::Texture* t = engine().texture(cell.quad.tex);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texels[(notdef.rows - 1) * notdef.width] >> 24, notdef.coverage[0]);
    EXPECT_TRUE(engine().logLines.empty());
}

// Codes above 0x7F survive the round trip through the C library's formatter.
TEST_F(GlyphFontTest, WideCharactersInTheFormatAndArgumentsArePrintedAsCodes) {
    font->Print(u"\u00e9%d\u20ac%ls", 7, L"\u00fc");
    EXPECT_EQ(Text(*font), u"\u00e97\u20ac\u00fc");
    EXPECT_GT(font->cells[2].width, 0);
}

TEST_F(GlyphFontTest, FormatsTheOverlayConversions) {
    font->Print(u" FPS: %.2f|%d|%.2f", 59.996, -42, 0.0);
    EXPECT_EQ(Text(*font), u" FPS: 60.00|-42|0.00");
}

// A narrow string that is no text in the C locale stops the formatter; what
// came before it is kept.
TEST_F(GlyphFontTest, AConversionThatFailsKeepsWhatCameBeforeIt) {
    font->Print(u"ab%sc", "\xff");
    EXPECT_EQ(Text(*font), u"ab");
    EXPECT_EQ(engine().liveTextureCount(), baseTextures + 2);
}

struct CutCase {
    const char* name;
    int produced;  // characters the format yields
};

class GlyphFontCutTest : public GlyphFontTest,
                         public ::testing::WithParamInterface<CutCase> {};

// The formatter keeps the first 1023 characters of whatever the format
// yields, builds a cell for each and leaves the last two elements 0.
TEST_P(GlyphFontCutTest, KeepsAtMost1023Characters) {
    const int produced = GetParam().produced;
    std::wstring digits;
    for (int i = 0; i < produced; i++) digits += wchar_t(L'0' + i % 10);
    font->Print(u"%ls", digits.c_str());

    const int kept = produced < 1023 ? produced : 1023;
    std::u16string expected;
    for (int i = 0; i < kept; i++) expected += char16_t(u'0' + i % 10);
    EXPECT_EQ(Text(*font), expected);
    EXPECT_EQ(font->textBuffer[1023], 0);
    EXPECT_EQ(font->textBuffer[1024], 0);
    EXPECT_EQ(engine().liveTextureCount(), baseTextures + kept);
    EXPECT_NE(font->cells[kept - 1].quad.tex, 0u);
    EXPECT_EQ(font->cells[kept].quad.tex, 0u);

    RenderInScene(0, 20, 0xFFFFFFFF, 0);
    auto quads = Quads();
    ASSERT_EQ(quads.size(), static_cast<size_t>(kept));
    EXPECT_EQ(quads.back().quad.v[0].x, 16.0f * (kept - 1));
}

INSTANTIATE_TEST_SUITE_P(Lengths, GlyphFontCutTest,
                         ::testing::Values(CutCase{"fits", 1022}, CutCase{"exactly", 1023},
                                           CutCase{"one_over", 1024},
                                           CutCase{"far_over", 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A long literal format (no conversions) is cut the same way.
TEST_F(GlyphFontTest, ALongLiteralFormatIsCutToo) {
    std::u16string format(1100, u'x');
    format[1022] = u'y';
    format[1023] = u'z';
    font->Print(format.c_str());
    EXPECT_EQ(std::char_traits<char16_t>::length(font->textBuffer), 1023u);
    EXPECT_EQ(font->textBuffer[1022], u'y');
}

struct PenCase {
    double x;
    float firstLeft;
};

class GlyphFontPenTest : public GlyphFontTest,
                         public ::testing::WithParamInterface<PenCase> {};

TEST_P(GlyphFontPenTest, PenStartsAtXTruncatedTowardZero) {
    font->Print(u"LL");
    RenderInScene(GetParam().x, 40.75, 0xFFFFFFFF, 0);
    auto quads = Quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].quad.v[0].x, GetParam().firstLeft);
    EXPECT_EQ(quads[1].quad.v[0].x, GetParam().firstLeft + 16);
    EXPECT_EQ(quads[0].quad.v[2].y, 40.75f);  // y is not truncated
}

INSTANTIATE_TEST_SUITE_P(Xs, GlyphFontPenTest,
                         ::testing::Values(PenCase{10.9, 10}, PenCase{-0.5, 0},
                                           PenCase{-1.5, -1}, PenCase{0, 0}));

TEST_F(GlyphFontTest, AlignOneDrawsFromTheLastCharacterLeftwards) {
    font->Print(u"LFg");
    RenderInScene(100.7, 50, 0xFFFFFFFF, 1);
    auto quads = Quads();
    ASSERT_EQ(quads.size(), 3u);
    const float lefts[3] = {100, 84, 68};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quads[i].quad.tex, font->cells[2 - i].quad.tex);
        EXPECT_EQ(quads[i].quad.v[0].x, lefts[i]);
    }
}

TEST_F(GlyphFontTest, OtherAlignmentsDrawNothing) {
    font->Print(u"LFg");
    for (int align : {2, -1, 3}) {
        RenderInScene(100, 50, 0xFFFFFFFF, align);
        EXPECT_TRUE(Quads().empty()) << "align " << align;
    }
}

TEST_F(GlyphFontTest, RenderCanBeRepeatedUntilTheNextPrint) {
    font->Print(u"ab");
    RenderInScene(0, 20, 0xFFFFFFFF, 0);
    RenderInScene(0, 40, 0xFFFFFFFF, 0);
    EXPECT_EQ(Quads().size(), 2u);
    EXPECT_EQ(engine().liveTextureCount(), baseTextures + 2);
}

// Each print frees the previous text's textures; a repeated character gets
// its own texture; cells past the new text are all zero.
TEST_F(GlyphFontTest, APrintFreesThePreviousTextsTextures) {
    font->Print(u"aaaaa");
    std::vector<HTEXTURE> first;
    for (int i = 0; i < 5; i++) first.push_back(font->cells[i].quad.tex);
    EXPECT_EQ(engine().liveTextureCount(), baseTextures + 5);
    for (int i = 1; i < 5; i++) EXPECT_NE(first[i], first[0]);

    font->Print(u"bc");
    EXPECT_EQ(engine().liveTextureCount(), baseTextures + 2);
    for (HTEXTURE t : first) EXPECT_EQ(engine().texture(t), nullptr);
    const GlyphCell zero{};
    for (int i = 2; i < 1024; i++)
        ASSERT_EQ(std::memcmp(&font->cells[i], &zero, sizeof zero), 0) << "cell " << i;
    EXPECT_EQ(font->textBuffer[2], 0);

    font->Print(u"");
    EXPECT_EQ(engine().liveTextureCount(), baseTextures);
}

// A character met again is built from the first rendering: the same texels,
// in a texture of its own.
TEST_F(GlyphFontTest, ARepeatedCharacterGetsEqualTexelsInItsOwnTexture) {
    font->Print(u"@");
    std::vector<DWORD> first = engine().texture(font->cells[0].quad.tex)->texels;
    font->Print(u"x@@");
    ASSERT_NE(font->cells[1].quad.tex, font->cells[2].quad.tex);
    EXPECT_EQ(engine().texture(font->cells[1].quad.tex)->texels, first);
    EXPECT_EQ(engine().texture(font->cells[2].quad.tex)->texels, first);
}

// A face opened again (FreeType may hand out the same address) at another
// size gets glyphs of that size, not those of the face before it.
TEST_F(GlyphFontTest, AFaceLoadedAgainAtAnotherSizeGetsItsOwnGlyphs) {
    font->Print(u"L");
    EXPECT_EQ(font->cells[0].rows, 16);
    font->Print(u"");
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    ASSERT_TRUE(font->Load(FREEMONO_TTF, 40));
    font->Print(u"L");
    Bitmap big = RenderDirect(font->face, u'L');
    EXPECT_GT(big.rows, 16);
    EXPECT_EQ(font->cells[0].rows, big.rows);
    EXPECT_EQ(font->cells[0].advance, big.advance);
}

TEST_F(GlyphFontTest, FreeTextureClearsTheHandleAndIsSafeTwice) {
    font->Print(u"a");
    GlyphCell& cell = font->cells[0];
    cell.FreeTexture();
    EXPECT_EQ(cell.quad.tex, 0u);
    EXPECT_EQ(engine().liveTextureCount(), baseTextures);
    cell.FreeTexture();
    EXPECT_EQ(engine().liveTextureCount(), baseTextures);
}

// ---- load failures ----

class GlyphFontLoadTest : public ::testing::Test {
protected:
    void SetUp() override { engine().Reset(); }
    void TearDown() override {
        if (font.face) FT_Done_Face(font.face);
        if (font.library) FT_Done_FreeType(font.library);
    }
    GlyphFont font{};
};

TEST_F(GlyphFontLoadTest, AMissingFileLogsItsNameAndGivesFalse) {
    EXPECT_FALSE(font.Load("no-such-dir/FreeMono.ttf", 20));
    EXPECT_EQ(engine().logLines,
              std::vector<std::string>{"hgeft: Failed to load font: no-such-dir/FreeMono.ttf"});
}

TEST_F(GlyphFontLoadTest, AFileThatIsNoFontLogsItsNameAndGivesFalse) {
    EXPECT_FALSE(font.Load(NOT_A_FONT, 20));
    EXPECT_EQ(engine().logLines,
              std::vector<std::string>{std::string("hgeft: Failed to load font: ") + NOT_A_FONT});
}

// FreeMono cut short at 60 000 to 260 000 of its 361 228 bytes: FreeType
// opens it and gives every glyph empty. The cut is logged at the load, and
// every character that comes out empty once (not once a frame); white space
// is empty anyway and builds as usual. Cut at 300 000 the glyphs are whole.
TEST_F(GlyphFontLoadTest, AFontFileCutShortIsLoggedAndEachEmptyGlyphOnce) {
    std::ifstream in(FREEMONO_TTF, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(whole.size(), 361228u) << "the table lists below are FreeMono's";
    const std::pair<size_t, const char*> cuts[] = {
        {60000, "FFTM GDEF GPOS GSUB gasp glyf name post"},
        {260000, "FFTM GDEF GPOS GSUB gasp glyf name post"},
        {300000, "FFTM GDEF GPOS GSUB gasp name post"},
    };
    const std::string path = testing::TempDir() + "cut.ttf";
    for (const auto& [size, tables] : cuts) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
        engine().Reset();
        GlyphFont cut{};
        ASSERT_TRUE(cut.Load(path.c_str(), 20)) << size;
        ASSERT_EQ(engine().logLines.size(), 1u) << size;
        EXPECT_EQ(engine().logLines[0],
                  "hgeft: Font file " + path + " is cut short: its tables " + tables);
        for (int frame = 0; frame < 3; frame++) cut.Print(u"AB A\t");
        const bool glyphsLost = std::string(tables).find("glyf") != std::string::npos;
        const std::vector<std::string> expected =
            glyphsLost ? std::vector<std::string>{"hgeft: Glyph U+0041 is empty: the font file is cut short",
                                                  "hgeft: Glyph U+0042 is empty: the font file is cut short"}
                       : std::vector<std::string>{};
        EXPECT_EQ(std::vector<std::string>(engine().logLines.begin() + 1, engine().logLines.end()),
                  expected)
            << size;
        EXPECT_EQ(cut.cells[0].quad.tex == 0, glyphsLost) << size;
        EXPECT_NE(cut.cells[2].quad.tex, 0u) << "the space still builds";
        EXPECT_GT(cut.cells[2].advance, 0);
        FT_Done_Face(cut.face);
        FT_Done_FreeType(cut.library);
    }
    std::remove(path.c_str());
}

}  // namespace
