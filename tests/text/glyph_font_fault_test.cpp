// glyph_font_fault_test.cpp: GlyphFont when FreeType fails: the library does
// not start, a glyph does not load, a glyph does not render.
//
// This program defines FT_Init_FreeType, FT_Load_Glyph and FT_Render_Glyph
// itself, so the font's calls land here; each passes on to the real FreeType
// (found with dlsym) unless the test has told it to fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/hge_recording.h"
#include "text/glyph_font.h"

namespace {

bool failInit = false;
FT_UInt failLoadIndex = ~0u;    // glyph index whose load fails
FT_UInt failRenderIndex = ~0u;  // glyph index whose render fails
FT_UInt lastLoadedIndex = 0;

template <class F>
F Real(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) std::abort();
    return reinterpret_cast<F>(symbol);
}

}  // namespace

extern "C" FT_Error FT_Init_FreeType(FT_Library* library) {
    if (failInit) return FT_Err_Out_Of_Memory;
    static auto real = Real<FT_Error (*)(FT_Library*)>("FT_Init_FreeType");
    return real(library);
}

extern "C" FT_Error FT_Load_Glyph(FT_Face face, FT_UInt index, FT_Int32 flags) {
    if (index == failLoadIndex) return FT_Err_Invalid_Glyph_Index;
    static auto real = Real<FT_Error (*)(FT_Face, FT_UInt, FT_Int32)>("FT_Load_Glyph");
    lastLoadedIndex = index;
    return real(face, index, flags);
}

extern "C" FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode) {
    if (lastLoadedIndex == failRenderIndex) return FT_Err_Cannot_Render_Glyph;
    static auto real = Real<FT_Error (*)(FT_GlyphSlot, FT_Render_Mode)>("FT_Render_Glyph");
    return real(slot, mode);
}

namespace {

RecordingEngine& engine() { return RecordingEngine::Instance(); }

TEST(GlyphFontFault, AFailedFreeTypeStartLogsAndGivesFalse) {
    engine().Reset();
    failInit = true;
    GlyphFont font{};
    bool loaded = font.Load(FREEMONO_TTF, 20);
    failInit = false;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(engine().logLines,
              std::vector<std::string>{"hgeft: Failed to initialize freetype"});
}

class GlyphFontGlyphFault : public ::testing::Test {
protected:
    void SetUp() override {
        engine().Reset();
        font = std::make_unique<GlyphFont>();
        ASSERT_TRUE(font->Load(FREEMONO_TTF, 20));
        base = engine().liveTextureCount();
    }
    void TearDown() override {
        failLoadIndex = failRenderIndex = ~0u;
        FT_Done_Face(font->face);
        FT_Done_FreeType(font->library);
    }
    FT_UInt Index(char16_t code) { return FT_Get_Char_Index(font->face, code); }

    std::unique_ptr<GlyphFont> font;
    int base = 0;
};

// Logged once for the character and face; every cell of it stays empty (no
// texture, no advance) and the text around it is built as usual.
TEST_F(GlyphFontGlyphFault, AGlyphThatDoesNotLoadLeavesAnEmptyCell) {
    failLoadIndex = Index(u'x');
    font->Print(u"axbx");
    EXPECT_EQ(engine().logLines, std::vector<std::string>{"hgeft: Glyph load failed!"});
    const GlyphCell zero{};
    EXPECT_EQ(std::memcmp(&font->cells[1], &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&font->cells[3], &zero, sizeof zero), 0);
    EXPECT_NE(font->cells[2].quad.tex, 0u);
    EXPECT_EQ(engine().liveTextureCount(), base + 2);

    // The empty cell moves the pen by nothing.
    engine().Gfx_BeginScene();
    font->Render(0, 30, 0xFFFFFFFF, 0);
    engine().Gfx_EndScene();
    auto quads = engine().CallsOf(RecordingEngine::Op::RenderQuad);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[2].quad.v[0].x, 16);
    EXPECT_EQ(quads[2].quad.tex, font->cells[2].quad.tex);

    // Not logged again in the next prints (the overlay prints every frame),
    // and still empty there; another character that fails is logged.
    for (int frame = 0; frame < 3; frame++) font->Print(u"xax");
    EXPECT_EQ(engine().logLines.size(), 1u);
    EXPECT_EQ(font->cells[0].quad.tex, 0u);
    EXPECT_EQ(font->cells[2].advance, 0);
    failLoadIndex = Index(u'y');
    font->Print(u"yy");
    EXPECT_EQ(engine().logLines.size(), 2u);
    // A face loaded afresh meets the failure again and logs it again.
    GlyphFont other{};
    ASSERT_TRUE(other.Load(FREEMONO_TTF, 20));
    other.Print(u"y");
    EXPECT_EQ(engine().logLines.size(), 3u);
    FT_Done_Face(other.face);
    FT_Done_FreeType(other.library);
}

TEST_F(GlyphFontGlyphFault, AGlyphThatDoesNotRenderLeavesAnEmptyCell) {
    failRenderIndex = Index(u'b');
    font->Print(u"abc");
    EXPECT_EQ(engine().logLines, std::vector<std::string>{"hgeft: Glyph render failed!"});
    EXPECT_EQ(font->cells[1].quad.tex, 0u);
    EXPECT_EQ(font->cells[1].advance, 0);
    EXPECT_EQ(font->cells[1].width, 0);
    EXPECT_NE(font->cells[2].quad.tex, 0u);
    EXPECT_EQ(engine().liveTextureCount(), base + 2);
}

}  // namespace
