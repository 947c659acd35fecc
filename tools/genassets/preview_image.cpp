// preview_image.cpp: PNG reading for the preview tool, and writing its result.
#include "tools/genassets/preview_image.h"

#include <cstdio>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace preview {

bool Picture::Load(const std::string& path) {
  int n;
  // The final 4 asks for RGBA whatever the file holds, so px always has four values a texel; n
  // only receives the file's own channel count.
  unsigned char* d = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!d) {
    std::fprintf(stderr, "genassets_preview: cannot read %s\n", path.c_str());
    return false;
  }
  px.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = d[i] / 255.0f;
  stbi_image_free(d);
  return true;
}

bool Save(const Target& t, const std::string& path) {
  genassets::Image8 im;
  im.width = t.w;
  im.height = t.h;
  im.rgba.resize(static_cast<size_t>(t.w) * t.h * 4);
  for (size_t i = 0; i < static_cast<size_t>(t.w) * t.h; ++i) {
    // Clamped first, as values outside 0..1 would not fit the cast to a byte; 0.5 becomes 128.
    for (int c = 0; c < 3; ++c)
      im.rgba[i * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(t.rgb[i * 3 + c], 0.0f, 1.0f) * 255));
    // The target has no alpha of its own, so every pixel is written opaque.
    im.rgba[i * 4 + 3] = 255;
  }
  std::string why;
  if (genassets::WritePng(path, im, why)) return true;
  std::fprintf(stderr, "genassets_preview: cannot write %s: %s\n", path.c_str(), why.c_str());
  return false;
}

}  // namespace preview
