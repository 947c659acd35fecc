// fence.cpp: an energy barrier: dark metal posts every 50 units with glowing
// emitters on top, a bright conduit along the top, a metal sill at the
// bottom, and between the posts a faint shimmering field crossed by a
// diamond mesh. The field stays mostly clear, since the fence is drawn over
// everything else in the scene.
#include "tools/genassets/fence.h"

#include <cmath>

#include "tools/genassets/noise.h"
#include "tools/genassets/shapes.h"

namespace genassets {

namespace {

constexpr float kWallLength = 800.0f, kWallHeight = 16.0f, kPostSpacing = 50.0f;

// One sample at wall position (u along the wall, z height), both in units;
// shimmer is the field's brightness variation at that texel.
Rgba FenceSample(float u, float z, float shimmer) {
  const Rgb cyan = {0.25f, 0.85f, 1.0f}, hot = {0.80f, 1.0f, 1.0f}, deep = {0.1f, 0.3f, 0.9f};
  const Rgb metal = {0.22f, 0.26f, 0.33f}, sheen = {0.55f, 0.62f, 0.72f};

  // The field: faint in the middle, brighter towards the top conduit and
  // the sill, deep blue between them.
  float edge = std::exp(-(kWallHeight - z) / 2.5f) + 0.8f * std::exp(-z / 2.0f);
  Rgba out = Paint(Mix(deep, cyan, Clamp01(edge)), (0.08f + 0.30f * edge) * shimmer);

  // Diamond mesh, 4 units wide and 2.5 high, brighter near the edges.
  float a = u / 4.0f + z / 2.5f, b = u / 4.0f - z / 2.5f;
  float da = std::fabs(a - std::round(a)), db = std::fabs(b - std::round(b));
  float mesh = SmoothStep(0.085f, 0.025f, std::min(da, db));
  out = Over(Paint(cyan, (0.25f + 0.3f * Clamp01(edge)) * mesh * shimmer), out);

  // Top conduit: white-hot core on 15.3..16 with a glow below it.
  float top = z >= 15.3f ? 1.0f : std::exp(-(15.3f - z) / 0.5f) * 0.6f;
  out = Over(Paint(Mix(cyan, hot, z >= 15.3f ? 1.0f : 0.3f), top), out);

  // Bottom sill: metal on 0..1, a cyan seam on top of it.
  if (z < 1.0f) out = Over(Paint(Mix(metal, sheen, 0.3f * z), 0.95f), out);
  float seam = Gauss((z - 1.05f) / 0.12f);
  out = Over(Paint(hot, 0.8f * seam), out);

  // Posts: nearest post centre at a multiple of the spacing.
  float du = std::fabs(u - std::round(u / kPostSpacing) * kPostSpacing);
  if (du < 0.8f) {
    float bevel = 1.0f - du / 0.8f;
    out = Over(Paint(Mix(metal, sheen, bevel * bevel), 1.0f), out);
  }
  // Emitter on each post: a glowing cap at the top with a wide halo, and a
  // fainter one at the foot.
  float cap = std::hypot(du / 1.2f, (z - 15.0f) / 1.1f);
  out = Over(Paint(cyan, 0.6f * Gauss(cap * 0.5f)), out);
  out = Over(Paint(hot, Gauss(cap * 1.2f)), out);
  float foot = std::hypot(du / 1.6f, (z - 1.0f) / 0.8f);
  out = Over(Paint(cyan, 0.5f * Gauss(foot)), out);
  return out;
}

}  // namespace

Canvas DrawFence() {
  Canvas c(kFenceWidth, kFenceHeight);
  const int n = 3;
  for (int y = 0; y < kFenceHeight; ++y) {
    for (int x = 0; x < kFenceWidth; ++x) {
      float u0 = (x + 0.5f) * kWallLength / kFenceWidth;
      float z0 = kWallHeight - (y + 0.5f) * kWallHeight / kFenceHeight;
      float shimmer = 0.75f + 0.25f * Noise3(u0 * 0.12f, z0 * 0.2f, 0.5f, 31);
      Rgba sum;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          float u = (x + (sx + 0.5f) / n) * kWallLength / kFenceWidth;
          float z = kWallHeight - (y + (sy + 0.5f) / n) * kWallHeight / kFenceHeight;
          Rgba s = FenceSample(u, z, shimmer);
          sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
        }
      }
      float k = 1.0f / (n * n);
      c.At(x, y) = {sum.r * k, sum.g * k, sum.b * k, sum.a * k};
    }
  }
  return c;
}

}  // namespace genassets
