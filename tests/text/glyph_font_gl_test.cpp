// glyph_font_gl_test.cpp: the glyph font on the real engine: a big glyph
// drawn in a window scene lands upright, pixel for pixel as FreeType
// rendered it, and a print frees the previous text's textures in the engine.
//
// Needs a display (run under Xvfb). Depends on text/glyph_font.h, the GL engine
// and its test hooks (engine/hge_gl_debug.h), FreeType for the expected
// bitmap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/hge_gl_debug.h"
#include "text/glyph_font.h"

namespace {

class GlyphFontGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = hgeCreate(HGE_VERSION);
        engine->System_SetState(HGE_WINDOWED, true);
        engine->System_SetState(HGE_SCREENWIDTH, 800);
        engine->System_SetState(HGE_SCREENHEIGHT, 600);
        engine->System_SetState(HGE_TITLE, "glyph_font_gl_test");
        initiated = engine->System_Initiate();
    }
    static void TearDownTestSuite() {
        engine->System_Shutdown();
        engine->Release();
    }
    void SetUp() override {
        ASSERT_TRUE(initiated) << engine->System_GetErrorMessage();
        font = std::make_unique<GlyphFont>();
        ASSERT_TRUE(font->Load(FREEMONO_TTF, 100));
    }
    void TearDown() override {
        font->Print(u"");
        FT_Done_Face(font->face);
        FT_Done_FreeType(font->library);
    }

    static HGE* engine;
    static bool initiated;
    std::unique_ptr<GlyphFont> font;
};

HGE* GlyphFontGL::engine = nullptr;
bool GlyphFontGL::initiated = false;

// White on black with alpha blending: each pixel's grey is the coverage.
// Texels sit exactly on pixels, so the picture matches the bitmap but for
// rounding; a glyph upside down or mirrored matches nowhere near.
TEST_F(GlyphFontGL, ABigGlyphLandsUprightOnTheWindow) {
    for (char16_t code : {u'L', u'F'}) {
        SCOPED_TRACE(static_cast<char>(code));
        font->Print(u"%lc", static_cast<wint_t>(code));
        const GlyphCell& cell = font->cells[0];
        ASSERT_GT(cell.width, 40);
        ASSERT_GT(cell.rows, 40);

        const int x = 200, baseline = 300;
        ASSERT_TRUE(engine->Gfx_BeginScene());
        engine->Gfx_Clear(0xFF000000);
        font->Render(x, baseline, 0xFFFFFFFF, 0);
        engine->Gfx_EndScene();

        const int top = baseline - cell.rows + cell.descent;
        std::vector<DWORD> pixels(static_cast<size_t>(cell.width) * cell.rows);
        ASSERT_TRUE(hgeGL_ReadPixels(0, x, top, cell.width, cell.rows, pixels.data()));

        FT_Load_Glyph(font->face, FT_Get_Char_Index(font->face, code), FT_LOAD_DEFAULT);
        FT_Render_Glyph(font->face->glyph, FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& b = font->face->glyph->bitmap;
        ASSERT_EQ(static_cast<int>(b.rows), cell.rows);

        int off = 0, inked = 0;
        for (int j = 0; j < cell.rows; j++)
            for (int k = 0; k < cell.width; k++) {
                int coverage = b.buffer[j * b.pitch + k];
                int grey = (pixels[static_cast<size_t>(j) * cell.width + k] >> 8) & 0xFF;
                if (std::abs(grey - coverage) > 8) off++;
                if (coverage > 128) inked++;
            }
        EXPECT_GT(inked, 300);
        EXPECT_LE(off, cell.width * cell.rows / 100) << "pixels unlike the bitmap";

        // And in plain words for the 'L': ink at the bottom right, none at
        // the top right.
        if (code == u'L') {
            auto grey = [&](int row, int column) {
                return (pixels[static_cast<size_t>(row) * cell.width + column] >> 8) & 0xFF;
            };
            EXPECT_GT(grey(cell.rows - 2, cell.width - 2), 128u);
            EXPECT_LT(grey(1, cell.width - 2), 32u);
        }
    }
}

TEST_F(GlyphFontGL, APrintFreesThePreviousTextsTexturesInTheEngine) {
    const int before = hgeGL_LiveTextureCount();
    font->Print(u"Hello");
    EXPECT_EQ(hgeGL_LiveTextureCount(), before + 5);
    ASSERT_TRUE(engine->Gfx_BeginScene());
    font->Render(0, 200, 0xFFFFFFFF, 0);  // the textures reach GL
    engine->Gfx_EndScene();
    font->Print(u"ab");
    EXPECT_EQ(hgeGL_LiveTextureCount(), before + 2);
    font->Print(u"");
    EXPECT_EQ(hgeGL_LiveTextureCount(), before);
}

}  // namespace
