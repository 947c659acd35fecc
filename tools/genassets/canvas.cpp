// canvas.cpp: compositing, 8-bit encoding with edge colour fill, PNG output
// (written whole, io/safe_output.h).
#include "tools/genassets/canvas.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "io/safe_output.h"

namespace genassets {

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), px_(static_cast<size_t>(width) * height) {}

void Canvas::Blend(int x, int y, Rgba src) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Rgba& d = At(x, y);
  d = Over(src, d);
}

namespace {

uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Gives every transparent texel next to a visible one the average colour of
// its visible neighbours, a few rings deep. Alpha stays 0, so nothing shows,
// but a filtered lookup between a faint edge texel and its transparent
// neighbour keeps the edge's colour instead of fading it towards black.
void FillTransparentColour(Image8& im) {
  const int w = im.width, h = im.height;
  std::vector<uint8_t> known(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < known.size(); ++i) known[i] = im.rgba[i * 4 + 3] != 0;
  for (int ring = 0; ring < 3; ++ring) {
    std::vector<uint8_t> next = known;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        size_t i = static_cast<size_t>(y) * w + x;
        if (known[i]) continue;
        int sum[3] = {0, 0, 0}, n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            size_t j = static_cast<size_t>(ny) * w + nx;
            if (!known[j]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += im.rgba[j * 4 + c];
            ++n;
          }
        }
        if (n == 0) continue;
        for (int c = 0; c < 3; ++c) im.rgba[i * 4 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        next[i] = 1;
      }
    }
    known.swap(next);
  }
}

}  // namespace

Image8 Encode(const Canvas& canvas) {
  Image8 im;
  im.width = canvas.Width();
  im.height = canvas.Height();
  im.rgba.assign(static_cast<size_t>(im.width) * im.height * 4, 0);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      const Rgba& p = canvas.At(x, y);
      uint8_t* o = &im.rgba[(static_cast<size_t>(y) * im.width + x) * 4];
      o[3] = ToByte(p.a);
      if (o[3] == 0) continue;
      float inv = 1.0f / p.a;
      o[0] = ToByte(p.r * inv);
      o[1] = ToByte(p.g * inv);
      o[2] = ToByte(p.b * inv);
    }
  }
  FillTransparentColour(im);
  return im;
}

bool WritePng(const std::string& path, const Image8& image, std::string& reason) {
  // Encoded in memory, then written whole: a full disk leaves no half image.
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;  // read after a longjmp from libpng
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, size_t n) {
          auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          out->insert(out->end(), data, data + n);
        },
        nullptr);
    // Fast deflate: the sky is noisy, higher levels cost time and save little.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
      png_write_row(png, &image.rgba[static_cast<size_t>(y) * image.width * 4]);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    reason = "the PNG encoder failed";
    return false;
  }
  return WriteFileWhole(path, bytes, reason);
}

}  // namespace genassets
