// logo.cpp: text masks from FreeType, the emblem, and their composition
// (shadow, glow, gradient-filled letters).
#include "tools/genassets/logo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "tools/genassets/shapes.h"

namespace genassets {

namespace {

// Coverage, 0..1, one float a texel of the logo.
struct Mask {
  std::vector<float> v = std::vector<float>(static_cast<size_t>(kLogoWidth) * kLogoHeight);
  float& At(int x, int y) { return v[static_cast<size_t>(y) * kLogoWidth + x]; }
  float At(int x, int y) const { return v[static_cast<size_t>(y) * kLogoWidth + x]; }
};

// Owns one FreeType face, hence no copying: two owners would free it twice. A Face must be gone
// before its library is closed, and Ok must hold before Measure or Draw, which use face_
// unchecked.
class Face {
 public:
  Face(FT_Library lib, const std::string& path) {
    if (FT_New_Face(lib, path.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  bool Ok() const { return face_ != nullptr; }

  // Width in pixels of text at this size with `tracking` extra pixels after
  // every letter but the last.
  int Measure(const std::string& text, int px, float tracking) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    float w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // A character that fails to load adds neither width nor tracking, and Draw skips it in the
      // same way, so the two stay in step.
      if (FT_Load_Char(face_, static_cast<unsigned char>(text[i]), FT_LOAD_DEFAULT) != 0) continue;
      // Advances are in 1/64 pixel: 1408 means 22 pixels.
      w += static_cast<float>(face_->glyph->advance.x) / 64.0f;
      if (i + 1 < text.size()) w += tracking;
    }
    return static_cast<int>(std::lround(w));
  }

  // Renders text with its baseline at (x, baseline) into the mask.
  void Draw(Mask& m, const std::string& text, int px, float tracking, float x, int baseline) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    for (char ch : text) {
      if (FT_Load_Char(face_, static_cast<unsigned char>(ch), FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      const FT_Bitmap& bm = g->bitmap;
      // bitmap_left runs right from the pen and bitmap_top up from the baseline, while mask rows
      // count down, hence the minus: baseline 33 with a top of 24 starts at row 9.
      int ox = static_cast<int>(std::lround(x)) + g->bitmap_left, oy = baseline - g->bitmap_top;
      for (unsigned r = 0; r < bm.rows; ++r) {
        for (unsigned c = 0; c < bm.width; ++c) {
          int tx = ox + static_cast<int>(c), ty = oy + static_cast<int>(r);
          if (tx < 0 || ty < 0 || tx >= kLogoWidth || ty >= kLogoHeight) continue;
          float cov = bm.buffer[r * static_cast<unsigned>(bm.pitch) + c] / 255.0f;
          // Taking the larger value keeps a neighbour's pixels where two glyph boxes overlap.
          m.At(tx, ty) = std::max(m.At(tx, ty), cov);
        }
      }
      // The pen keeps its fraction and only the glyph position is rounded, so fractional tracking
      // does not add up to a drift along the line.
      x += static_cast<float>(g->advance.x) / 64.0f + tracking;
    }
  }

 private:
  FT_Face face_ = nullptr;
};

// Separable Gaussian blur of a mask, clamped at the borders.
Mask Blur(const Mask& in, float sigma) {
  // Three sigmas hold nearly all of the weight: sigma 2.2 gives a radius of 7 and 15 weights,
  // sigma 3 a radius of 9 and 19 weights.
  int radius = static_cast<int>(std::ceil(sigma * 3.0f));
  std::vector<float> k(static_cast<size_t>(2 * radius + 1));
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += k[static_cast<size_t>(i + radius)] = std::exp(-0.5f * i * i / (sigma * sigma));
  for (float& w : k) w /= sum;
  // Rows go into tmp, then columns of tmp into out; at radius 7 that is 30 reads a texel instead
  // of 225.
  Mask tmp, out;
  for (int y = 0; y < kLogoHeight; ++y)
    for (int x = 0; x < kLogoWidth; ++x) {
      float s = 0;
      for (int i = -radius; i <= radius; ++i) {
        int xx = x + i;
        // Texels past the border add nothing and the weights are not rescaled, so the result dims
        // towards the edges.
        if (xx >= 0 && xx < kLogoWidth) s += k[static_cast<size_t>(i + radius)] * in.At(xx, y);
      }
      tmp.At(x, y) = s;
    }
  for (int y = 0; y < kLogoHeight; ++y)
    for (int x = 0; x < kLogoWidth; ++x) {
      float s = 0;
      for (int i = -radius; i <= radius; ++i) {
        int yy = y + i;
        if (yy >= 0 && yy < kLogoHeight) s += k[static_cast<size_t>(i + radius)] * tmp.At(x, yy);
      }
      out.At(x, y) = s;
    }
  return out;
}

constexpr V2 kEmblemCentre = {29.0f, 30.0f};

// The emblem, as premultiplied colour at p: a bright orb, a ring of eight
// small bullets in two colours, and an outer ring of three arcs.
Rgba EmblemSample(V2 q) {
  V2 p = q - kEmblemCentre;
  float a = std::atan2(p.y, p.x);
  const Rgb cyan = {0.3f, 0.85f, 1.0f}, magenta = {1.0f, 0.3f, 0.8f}, white = {1, 1, 1};
  Rgba out;
  // Outer arcs.
  float deg = std::fmod(a * 180.0f / kPi + 360.0f + 30.0f, 120.0f);
  // deg runs over 0..120 within each third of the circle; the arc spans 12..108 and the rest is
  // gap. The excess in degrees becomes texels along radius 22, so deg 6 lies about 2.3 outside.
  // The larger of the two distances keeps only what is inside both ring and arc.
  float arcEdge = std::max(12.0f - deg, deg - 108.0f) * kPi / 180.0f * 22.0f;
  out = Over(Paint(cyan, 0.9f * Coverage(std::max(SdRing(p, 22.0f, 1.3f), arcEdge))), out);
  // Eight bullets on a circle, alternating colours, each with a white core.
  for (int i = 0; i < 8; ++i) {
    float ba = static_cast<float>(i) * kPi / 4.0f + kPi / 8.0f;
    V2 c = V2{std::cos(ba), std::sin(ba)} * 14.0f;
    float d = SdCircle(p - c, 2.9f);
    Rgb hue = (i % 2 == 0) ? magenta : cyan;
    float g = std::max(d, 0.0f) / 1.5f;
    out = Over(Paint(hue, 0.5f * std::exp(-g * g)), out);
    out = Over(Paint(Mix(hue, white, SmoothStep(0.3f, 2.0f, -d)), Coverage(d)), out);
  }
  // Centre orb.
  float d = SdCircle(p, 6.0f);
  float g = std::max(d, 0.0f) / 2.5f;
  out = Over(Paint(cyan, 0.6f * std::exp(-g * g)), out);
  out = Over(Paint(Mix(cyan, white, SmoothStep(0.5f, 4.0f, -d)), Coverage(d)), out);
  return out;
}

}  // namespace

std::optional<Canvas> DrawLogo(const std::string& fontDir) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) {
    std::fprintf(stderr, "genassets: FreeType did not start\n");
    return std::nullopt;
  }
  std::optional<Canvas> result;
  {
    // The enclosing block destroys both faces before the library that made them is shut down.
    Face bold(lib, fontDir + "/FreeSansBold.ttf"), regular(lib, fontDir + "/FreeSans.ttf");
    if (!bold.Ok() || !regular.Ok()) {
      std::fprintf(stderr, "genassets: cannot load FreeSansBold.ttf / FreeSans.ttf from %s\n",
                   fontDir.c_str());
    } else {
      const std::string title = "VANTORRA", subtitle = "FRAMEWORK TESTBED";
      const float left = 60.0f, maxWidth = 200.0f, titleTracking = 2.0f;
      // Shrinks the title a pixel at a time until it fits maxWidth; at 10 it stops, even if the
      // text is still too wide.
      int px = 34;
      while (px > 10 && bold.Measure(title, px, titleTracking) > maxWidth) --px;
      int titleWidth = bold.Measure(title, px, titleTracking);
      const int subPx = 11;
      int subPlain = regular.Measure(subtitle, subPx, 0.0f);
      // Spreads the slack over the gaps between letters so that both lines come out equally wide:
      // with a title of 196 and a plain subtitle of 116, the 16 gaps between these 17 characters
      // get 5 pixels each.
      float subTracking = static_cast<float>(titleWidth - subPlain) / static_cast<float>(subtitle.size() - 1);

      Mask titleMask, subMask;
      bold.Draw(titleMask, title, px, titleTracking, left, 33);
      regular.Draw(subMask, subtitle, subPx, subTracking, left + 1.0f, 52);

      // The rule between the two lines, fading at both ends.
      Mask rule;
      for (int x = 0; x < kLogoWidth; ++x) {
        float t = (x + 0.5f - left) / static_cast<float>(titleWidth);
        if (t < 0 || t > 1) continue;
        rule.At(x, 38) = 0.8f * std::sin(t * kPi);
      }

      Canvas c(kLogoWidth, kLogoHeight);
      // Emblem coverage joins the text in the shadow.
      Mask all;
      // Kept because it is needed twice: its alpha goes into the shadow mask, which must be
      // complete before the blur, and its colour goes on top at the end.
      std::vector<Rgba> emblem(static_cast<size_t>(kLogoWidth) * kLogoHeight);
      for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x) {
          Rgba e;
          // Averages a 3 x 3 grid of samples: s = 5 lies 5/6 across and 1/2 down the texel.
          // Premultiplied colours can be averaged directly.
          for (int s = 0; s < 9; ++s) {
            Rgba t = EmblemSample({x + (s % 3 + 0.5f) / 3.0f, y + (s / 3 + 0.5f) / 3.0f});
            e = {e.r + t.r / 9, e.g + t.g / 9, e.b + t.b / 9, e.a + t.a / 9};
          }
          emblem[static_cast<size_t>(y) * kLogoWidth + x] = e;
          all.At(x, y) = std::max({titleMask.At(x, y), subMask.At(x, y), rule.At(x, y), e.a});
        }
      Mask shadow = Blur(all, 2.2f), glow = Blur(titleMask, 3.0f);
      const Rgb ink = {0.0f, 0.01f, 0.05f}, glowColour = {0.25f, 0.55f, 1.0f};
      const Rgb top = {0.88f, 0.98f, 1.0f}, bottom = {0.45f, 0.62f, 1.0f};
      const Rgb subColour = {0.78f, 0.84f, 0.96f}, ruleColour = {0.5f, 0.8f, 1.0f};
      for (int y = 0; y < kLogoHeight; ++y) {
        for (int x = 0; x < kLogoWidth; ++x) {
          // Shadow and glow end where they would be too faint to see.
          Rgba o = Paint(ink, std::clamp(2.2f * shadow.At(x, y) - 0.02f, 0.0f, 0.75f));
          // Layers go on from back to front. Subtracting 0.02 cuts the blur's long tail to exactly
          // zero: the glow vanishes below about 0.015 and reaches its cap of 0.5 at 0.4.
          o = Over(Paint(glowColour, std::clamp(1.3f * glow.At(x, y) - 0.02f, 0.0f, 0.5f)), o);
          o = Over(Paint(ruleColour, rule.At(x, y)), o);
          float t = SmoothStep(10.0f, 33.0f, static_cast<float>(y));
          o = Over(Paint(Mix(top, bottom, t), titleMask.At(x, y)), o);
          o = Over(Paint(subColour, 0.95f * subMask.At(x, y)), o);
          o = Over(emblem[static_cast<size_t>(y) * kLogoWidth + x], o);
          // A clear frame: nothing reaches the outermost texel ring.
          bool edge = x == 0 || y == 0 || x == kLogoWidth - 1 || y == kLogoHeight - 1;
          c.At(x, y) = edge ? Rgba{} : o;
        }
      }
      result = std::move(c);
    }
  }
  FT_Done_FreeType(lib);
  return result;
}

}  // namespace genassets
