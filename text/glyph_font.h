// glyph_font.h: a FreeType glyph font that draws printf-formatted wide text, each
// character from its own texture, as quads through the engine.
//
// GlyphFont::Print formats a 16-bit wide format into textBuffer (at most 1023
// characters, the rest cut) and builds one GlyphCell per character: the
// glyph's coverage bitmap in a fresh texture, white with the coverage as
// alpha. GlyphFont::Render places the cells along the baseline. The textures
// of one Print live until the next Print, which frees them.
//
// Depends on FreeType 2 and the engine interface (engine/hge.h), obtained with
// hgeCreate in GlyphFont::Load. No kerning, no line breaking, no left bearing;
// the FreeType library and face are never released.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/hge.h"

// One character of the text: its glyph texture and the quad that shows it.
// An all-zero cell is empty: no texture, no size, no advance.
struct GlyphCell {
    hgeQuad quad;     // tex: the glyph texture; blend BLEND_DEFAULT
    int32_t width;    // bitmap width in pixels
    int32_t rows;     // bitmap height in pixels
    int32_t advance;  // horizontal advance in whole pixels
    int32_t descent;  // bitmap rows below the baseline (rows - bitmap_top)

    // Renders character `code` (taken as an unsigned 16-bit value; a
    // character the font lacks gets glyph 0) into a new texture. Returns false
    // when the glyph cannot be loaded or rendered (logged the first time for
    // this character and face: the overlay prints the same text every frame),
    // or comes out empty from a font file cut short; the cell is then left as
    // it was.
    bool Build(char16_t code, FT_Face face);
    // Draws the cell with the bitmap's left edge at x and the baseline at y.
    void Place(double x, double y, DWORD colour);
    // Frees the texture if there is one and clears the handle.
    void FreeTexture();
};

// Plain record: a zero-initialised static object is a valid, unloaded font.
struct GlyphFont {
    static constexpr int kMaxChars = 1023;  // characters one Print keeps

    FT_Library library;
    FT_Face face;
    char16_t textBuffer[1025];  // the current text, zero-terminated
    GlyphCell cells[1024];      // cell i belongs to textBuffer[i]

    // Opens the face `fileName` at `size` points, 96 dpi. Returns false, after
    // logging why, when FreeType cannot start or the face cannot be opened.
    bool Load(const char* fileName, int size);
    // Frees the previous text's textures and builds the new text. The format
    // takes the C library's wide conversions; %ls and %lc take wchar_t.
    void Print(const char16_t* format, ...);
    // Draws the current text; y is the baseline. align 0: left to right from
    // x; align 1: from the last character to the first, leftwards from x;
    // any other value draws nothing. Call inside a scene.
    void Render(double x, double y, DWORD colour, int align);
};
