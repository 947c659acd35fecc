// canvas.h: the in-memory image every generator draws into.
//
// A Canvas holds premultiplied RGBA in floats (0..1) and composites layers
// with the "over" operator; Encode turns it into the 8-bit straight-alpha RGBA
// that the PNG files hold, with the colour of fully transparent texels filled
// in from their neighbours so that linear filtering never darkens soft edges.
// WritePng stores such bytes. Depends on libpng; knows nothing of what is
// drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace genassets {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Premultiplied colour with coverage.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// Straight colour c at opacity a, premultiplied.
inline Rgba Paint(Rgb c, float a) { return {c.r * a, c.g * a, c.b * a, a}; }

// src over dst, both premultiplied.
inline Rgba Over(Rgba src, Rgba dst) {
  float k = 1.0f - src.a;
  return {src.r + dst.r * k, src.g + dst.g * k, src.b + dst.b * k, src.a + dst.a * k};
}

inline Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Canvas {
 public:
  Canvas(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgba& At(int x, int y) { return px_[static_cast<size_t>(y) * width_ + x]; }
  const Rgba& At(int x, int y) const { return px_[static_cast<size_t>(y) * width_ + x]; }
  // Composites src over the texel (x, y); texels outside the canvas are skipped.
  void Blend(int x, int y, Rgba src);

 private:
  int width_, height_;
  std::vector<Rgba> px_;
};

// 8-bit RGBA, rows top down, straight (not premultiplied) alpha.
struct Image8 {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Image8 Encode(const Canvas& canvas);

// Writes the image as a PNG file, whole or not at all; false, with the
// reason, when it cannot be written.
bool WritePng(const std::string& path, const Image8& image, std::string& reason);

}  // namespace genassets
