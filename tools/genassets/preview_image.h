// preview_image.h: pictures for the preview tool: a loaded PNG with bilinear
// lookups, and an opaque RGB target that blends tinted texels the way the
// engine does (texture colour times vertex colour, alpha blending). Reads
// PNGs with stb_image; used by genassets_preview only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/genassets/canvas.h"

namespace preview {

using genassets::Rgb;

struct Picture {
  int w = 0, h = 0;
  std::vector<float> px;  // straight RGBA 0..1
  bool Load(const std::string& path);
  const float* At(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return &px[(static_cast<size_t>(y) * w + x) * 4];
  }
  // Bilinear lookup at texel coordinates (texel centres at +0.5).
  void Sample(float tx, float ty, float out[4]) const {
    float fx = tx - 0.5f, fy = ty - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float ax = fx - x0, ay = fy - y0;
    for (int c = 0; c < 4; ++c) {
      float top = At(x0, y0)[c] * (1 - ax) + At(x0 + 1, y0)[c] * ax;
      float bot = At(x0, y0 + 1)[c] * (1 - ax) + At(x0 + 1, y0 + 1)[c] * ax;
      out[c] = top * (1 - ay) + bot * ay;
    }
  }
};

struct Target {
  int w, h;
  std::vector<float> rgb;
  Target(int width, int height) : w(width), h(height), rgb(static_cast<size_t>(width) * height * 3) {}
  float* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
        float* p = At(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
  }
  // Alpha-blends a texel (straight RGBA) times an ARGB tint onto (x, y);
  // `persist` > 0 blends as the game's never-cleared target shows a thing
  // that stays put: each frame covers 1/persist of the old image with the
  // sky, so drawn things build up towards full opacity.
  void Blend(int x, int y, const float t[4], uint32_t tint, float persist = 0) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float ta = ((tint >> 24) & 255) / 255.0f, tr = ((tint >> 16) & 255) / 255.0f;
    float tg = ((tint >> 8) & 255) / 255.0f, tb = (tint & 255) / 255.0f;
    float a = t[3] * ta;
    if (persist > 0 && a > 0) a = a / (a + (1 - a) / persist);
    float* p = At(x, y);
    p[0] = t[0] * tr * a + p[0] * (1 - a);
    p[1] = t[1] * tg * a + p[1] * (1 - a);
    p[2] = t[2] * tb * a + p[2] * (1 - a);
  }
};

// Writes the target as an opaque PNG (whole or not at all); false, after
// saying why on standard error, when it cannot be written.
bool Save(const Target& t, const std::string& path);

}  // namespace preview
