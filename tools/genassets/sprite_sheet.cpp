// sprite_sheet.cpp: the bullet graphics and the player's markers.
//
// Bullets are drawn as a shape (a distance function) with a white-hot core
// fading to the bullet's hue at its rim and a soft glow of that hue outside;
// the game tints them with a white, half-transparent vertex colour, so hue
// and brightness live in the texture. The markers are white: the game tints
// them (red, white, pink).
#include "tools/genassets/sprite_sheet.h"

#include <cmath>
#include <functional>

#include "tools/genassets/shapes.h"

namespace genassets {

namespace {

using Art = std::function<Rgba(V2)>;

// The game never clears its 3D target: each frame the sky covers 1/16 of the
// old image, and whatever stays put on screen (the markers, which follow the
// camera) is drawn again over its own earlier copies. It builds up to
// opacity o = a / (a + (1 - a) / 16) for a drawn alpha a. Given the opacity
// o a marker should show and its tint's alpha, this is the texture alpha
// that gets it there.
float PersistentAlpha(float o, float tintAlpha) {
  o = std::min(o, 0.99f);
  return std::min(o / (16.0f - 15.0f * o) / tintAlpha, 1.0f);
}

// Fills a cell by supersampling art (n x n samples a texel); art takes a
// point in texels from the cell's top-left corner. With tintAlpha > 0 the
// art's alpha is the opacity wanted on screen for a sprite that stays put,
// and is turned into texture alpha by PersistentAlpha.
void DrawCell(Canvas& c, SheetRect r, const Art& art, int n, float tintAlpha = 0) {
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      Rgba sum;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          V2 p = {x + (sx + 0.5f) / n, y + (sy + 0.5f) / n};
          Rgba s = art(p);
          sum.r += s.r;
          sum.g += s.g;
          sum.b += s.b;
          sum.a += s.a;
        }
      }
      float k = 1.0f / static_cast<float>(n * n);
      if (tintAlpha > 0 && sum.a > 0) k *= PersistentAlpha(sum.a * k, tintAlpha) / (sum.a * k);
      c.Blend(r.x + x, r.y + y, {sum.r * k, sum.g * k, sum.b * k, sum.a * k});
    }
  }
}

Rgba Scale(Rgba c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

constexpr Rgb kWhite = {1, 1, 1};

// ---- bullets ---------------------------------------------------------------

struct BulletArt {
  Rgb hue;
  float coreDepth;  // how far inside the rim the colour has turned white
  float glowSigma;  // width of the outer glow, texels
  float glowAlpha;
  std::function<float(V2)> shape;  // distance, from the cell's centre
};

Rgba BulletTexel(const BulletArt& b, V2 p) {
  float d = b.shape(p);
  float inner = SmoothStep(b.coreDepth * 0.4f, b.coreDepth * 1.5f, -d);
  Rgba body = Paint(Mix(b.hue, kWhite, 0.9f * inner), 0.96f * Coverage(d));
  Rgba glow = Paint(b.hue, b.glowAlpha * Gauss(std::max(d, 0.0f) / b.glowSigma));
  // Everything fades out before the cell's outermost texel ring.
  float window = 1.0f - SmoothStep(9.6f, 11.0f, Length(p));
  return Scale(Over(body, glow), window);
}

std::vector<BulletArt> Bullets() {
  static const std::vector<V2> star = StarPolygon(5, 9.6f, 4.2f, -kPi / 2);
  static const std::vector<V2> diamond = {{0, -9.6f}, {6.2f, 0}, {0, 9.6f}, {-6.2f, 0}};
  static const std::vector<V2> spark = [] {
    std::vector<V2> v;
    for (int i = 0; i < 16; ++i) {
      float a = -kPi / 2 + kPi * static_cast<float>(i) / 8.0f;
      float r = (i % 4 == 0) ? 10.2f : (i % 2 == 0) ? 6.8f : 2.1f;
      v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
  }();
  static const std::vector<V2> kunai = {{0, -10.4f}, {4.4f, -2.6f}, {1.6f, -0.6f}, {1.6f, 4.6f},
                                        {-1.6f, 4.6f}, {-1.6f, -0.6f}, {-4.4f, -2.6f}};
  return {
      // 0: ring, sky blue.
      {{0.15f, 0.75f, 1.0f}, 0.9f, 2.1f, 0.33f, [](V2 p) { return SdRing(p, 6.0f, 1.9f); }},
      // 1: round orb, red; the bullet every script starts with.
      {{1.0f, 0.12f, 0.18f}, 2.4f, 2.0f, 0.36f, [](V2 p) { return SdCircle(p, 7.0f); }},
      // 2: five-pointed star, gold.
      {{1.0f, 0.85f, 0.1f}, 1.6f, 1.8f, 0.30f, [](V2 p) { return SdPolygon(p, star) - 0.3f; }},
      // 3: diamond, green.
      {{0.3f, 1.0f, 0.2f}, 1.8f, 1.8f, 0.30f, [](V2 p) { return SdPolygon(p, diamond); }},
      // 4: rice grain, orange.
      {{1.0f, 0.5f, 0.08f}, 1.7f, 1.8f, 0.33f, [](V2 p) { return SdEllipse(p, 4.6f, 9.0f); }},
      // 5: eight-rayed spark, deep blue.
      {{0.3f, 0.4f, 1.0f}, 1.2f, 1.9f, 0.36f,
       [](V2 p) { return std::min(SdPolygon(p, spark), SdCircle(p, 3.0f)); }},
      // 6: orb inside a ring, violet.
      {{0.7f, 0.25f, 1.0f}, 0.9f, 1.5f, 0.30f,
       [](V2 p) { return std::min(SdRing(p, 7.9f, 1.4f), SdCircle(p, 3.4f)); }},
      // 7: cross (an X), magenta.
      {{1.0f, 0.2f, 0.75f}, 1.1f, 1.8f, 0.33f,
       [](V2 p) {
         V2 q = Rotate(p, kPi / 4);
         return std::min(SdBox(q, 9.0f, 2.4f), SdBox(q, 2.4f, 9.0f)) - 0.4f;
       }},
      // 8: kunai with its ring, teal.
      {{0.05f, 1.0f, 0.7f}, 1.0f, 1.7f, 0.30f,
       [](V2 p) {
         return std::min(SdPolygon(p, kunai), SdRing(p - V2{0, 7.4f}, 2.3f, 0.9f));
       }},
      // 9: small pellet, silver white with a lilac glow.
      {{0.82f, 0.82f, 1.0f}, 1.6f, 2.4f, 0.45f, [](V2 p) { return SdCircle(p, 4.2f); }},
  };
}

// ---- player marker -----------------------------------------------------------

// The marker lies flat around the player: an outer ring in three arcs with a
// faint full circle beyond it, a scale of ticks, a dashed inner ring with four
// inward pointers, and at the centre the collision radius (6) and the
// near-miss radius (16) around a small dot. White; the game tints it.
Rgba PlayerMarkerTexel(V2 q) {
  V2 p = q - V2{96.5f, 96.5f};
  float r = Length(p);
  float a = std::atan2(p.y, p.x);
  if (a < 0) a += 2 * kPi;
  Rgba out;
  auto layer = [&](float d, float alpha) { out = Over(Paint(kWhite, alpha * Coverage(d)), out); };
  auto glow = [&](float d, float sigma, float alpha) {
    out = Over(Paint(kWhite, alpha * Gauss(std::max(d, 0.0f) / sigma)), out);
  };

  // Outer ring: three arcs of 100 degrees, each with a glow.
  float deg = a * 180.0f / kPi;
  float arcDeg = std::fmod(deg, 120.0f);
  float ringD = SdRing(p, 88.0f, 1.6f);
  float arcEdge = std::max(10.0f - arcDeg, arcDeg - 110.0f) * kPi / 180.0f * 88.0f;
  float arcD = std::max(ringD, arcEdge);
  glow(arcD, 2.5f, 0.15f);
  layer(arcD, 0.8f);
  // Faint full circle just outside.
  layer(SdRing(p, 92.5f, 0.6f), 0.3f);
  // Ticks every 10 degrees, longer every 30.
  {
    float step = 2 * kPi / 36.0f;
    float k = std::round(a / step);
    bool major = static_cast<int>(k) % 3 == 0;
    V2 dir = {std::cos(k * step), std::sin(k * step)};
    float inner = major ? 74.0f : 78.0f;
    float d = SdSegment(p, dir * inner, dir * 83.0f) - (major ? 1.0f : 0.6f);
    layer(d, major ? 0.7f : 0.5f);
  }
  // Dashed inner ring: 24 dashes.
  {
    float step = 2 * kPi / 24.0f;
    float local = std::fmod(a, step) / step;  // 0..1 along one dash period
    float dashEdge = (std::fabs(local - 0.5f) - 0.32f) * step * 62.0f;
    layer(std::max(SdRing(p, 62.0f, 1.0f), dashEdge), 0.55f);
  }
  // Four pointers just inside the dashed ring, aimed at the centre.
  for (int i = 0; i < 4; ++i) {
    float pa = static_cast<float>(i) * kPi / 2 + kPi / 4;
    V2 local = Rotate(p, -pa);  // pointer axis along +x
    static const std::vector<V2> tri = {{44.0f, 0}, {55.0f, -5.0f}, {55.0f, 5.0f}};
    float d = SdPolygon(local, tri);
    glow(d, 2.0f, 0.15f);
    layer(d, 0.75f);
  }
  // Near-miss radius, dashed finely.
  {
    float step = 2 * kPi / 16.0f;
    float local = std::fmod(a, step) / step;
    float dashEdge = (std::fabs(local - 0.5f) - 0.3f) * step * 16.0f;
    layer(std::max(SdRing(p, 16.0f, 0.7f), dashEdge), 0.5f);
  }
  // Collision radius and the centre dot.
  glow(SdRing(p, 6.0f, 0.8f), 1.5f, 0.2f);
  layer(SdRing(p, 6.0f, 0.8f), 0.85f);
  layer(SdCircle(p, 1.6f), 0.9f);
  return Scale(out, 1.0f - SmoothStep(94.5f, 95.5f, r));
}

// ---- heading marker ----------------------------------------------------------

// Four small arrowheads around a dot, pointing at it; it spins in the game.
Rgba HeadingMarkerTexel(V2 q) {
  V2 p = q - V2{12.0f, 12.0f};
  float d = SdCircle(p, 1.8f);
  for (int i = 0; i < 4; ++i) {
    V2 local = Rotate(p, -static_cast<float>(i) * kPi / 2);
    static const std::vector<V2> tri = {{4.2f, 0}, {9.6f, -3.4f}, {8.2f, 0}, {9.6f, 3.4f}};
    d = std::min(d, SdPolygon(local, tri));
  }
  Rgba glow = Paint(kWhite, 0.2f * Gauss(std::max(d, 0.0f) / 1.6f));
  float window = 1.0f - SmoothStep(9.8f, 11.0f, Length(p));
  return Scale(Over(Paint(kWhite, 0.85f * Coverage(d)), glow), window);
}

// ---- direction line ----------------------------------------------------------

// A bright line on the cell's middle (y = 4), full at the right end, where
// the player stands, fading linearly towards the far left end, with a small
// tick every 31 texels so the eye can judge distance along it. The cell's
// outermost ring stays clear, like every other cell's.
Rgba DirectionLineTexel(V2 q) {
  float along = q.x / static_cast<float>(kDirectionLineCell.width);  // 0 far end, 1 player
  float fade = Clamp01(along);
  float dy = std::fabs(q.y - 4.0f);
  float core = Coverage(dy - 1.0f);
  Rgba line = Over(Paint(kWhite, 0.85f * core), Paint(kWhite, 0.3f * Gauss(std::max(dy - 1.0f, 0.0f) / 1.2f)));
  // Ticks: short bars across the line, 2.5 texels above and below centre.
  float tx = std::fmod(kDirectionLineCell.width - q.x, 31.0f);
  float tickD = std::max(std::fabs(tx - 15.5f) - 0.7f, dy - 2.6f);
  line = Over(Paint(kWhite, 0.6f * Coverage(tickD)), line);
  float clear = (dy < 3.0f && q.x < kDirectionLineCell.width - 1.0f) ? 1.0f : 0.0f;
  return Scale(line, fade * clear);
}

}  // namespace

Canvas DrawSpriteSheet() {
  Canvas sheet(kSheetWidth, kSheetHeight);
  std::vector<BulletArt> bullets = Bullets();
  for (size_t i = 0; i < bullets.size(); ++i) {
    const BulletArt& b = bullets[i];
    DrawCell(sheet, kBulletCells[i], [&b](V2 p) { return BulletTexel(b, p - V2{12.0f, 12.0f}); }, 4);
  }
  // The markers' tints all have alpha 0xC0.
  const float markerTint = 192.0f / 255.0f;
  DrawCell(sheet, kPlayerMarkerCell, PlayerMarkerTexel, 3, markerTint);
  DrawCell(sheet, kHeadingMarkerCell, HeadingMarkerTexel, 4, markerTint);
  DrawCell(sheet, kDirectionLineCell, DirectionLineTexel, 4, markerTint);
  return sheet;
}

}  // namespace genassets
