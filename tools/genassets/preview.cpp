// preview.cpp: genassets_preview, a developer's look at the generated images
// as the game shows them:
//   genassets_preview <run dir> <board.png> <scene.png>
// reads the nine images back and composes one picture: the sprite sheet
// enlarged; the bullets at their in-game size (0.6 of 24 texels), tinted
// 0x80FFFFFF, over the sky, alone and in a ring pattern, and enlarged; the
// markers with their game tints; the fence stretched to a wall's 50 : 1; the
// logo over a busy corner; two perspective views into the sky box (a corner
// and an edge) that show whether the faces join; and, in a second picture,
// the scene through the game's close and overview cameras. Not run by the
// build.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/genassets/canvas.h"
#include "tools/genassets/preview_image.h"
#include "tools/genassets/preview_scene.h"
#include "tools/genassets/sky.h"
#include "tools/genassets/sprite_sheet.h"

namespace {

using preview::Picture;
using preview::Target;

// Draws a cell of `pic` with its hot spot at (x, y), turned by rot and scaled,
// the way the game's sprites are drawn (seen from above).
void DrawSprite(Target& dst, const Picture& pic, genassets::SheetRect r, float hotX, float hotY,
                float x, float y, float rot, float scale, uint32_t tint) {
  float c = std::cos(rot), s = std::sin(rot);
  float reach = scale * std::hypot(std::max(hotX, r.width - hotX), std::max(hotY, r.height - hotY));
  for (int py = static_cast<int>(y - reach) - 1; py <= static_cast<int>(y + reach) + 1; ++py)
    for (int px = static_cast<int>(x - reach) - 1; px <= static_cast<int>(x + reach) + 1; ++px) {
      float dx = px + 0.5f - x, dy = py + 0.5f - y;
      float lx = (dx * c + dy * s) / scale + hotX, ly = (-dx * s + dy * c) / scale + hotY;
      if (lx < 0 || ly < 0 || lx >= r.width || ly >= r.height) continue;
      float t[4];
      pic.Sample(r.x + lx, r.y + ly, t);
      dst.Blend(px, py, t, tint);
    }
}

// Stretches a whole picture over a rectangle.
void DrawStretched(Target& dst, const Picture& pic, int x0, int y0, int w, int h, uint32_t tint) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t[4];
      pic.Sample((x + 0.5f) * pic.w / w, (y + 0.5f) * pic.h / h, t);
      dst.Blend(x0 + x, y0 + y, t, tint);
    }
}

// A perspective view into the sky box from its centre, looking along `fwd`.
void DrawSkyView(Target& dst, const Picture (&faces)[6], int x0, int y0, int w, int h,
                 const float fwd[3], const float up[3]) {
  auto norm = [](float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  float f[3] = {fwd[0], fwd[1], fwd[2]};
  norm(f);
  float rgt[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
  norm(rgt);
  float u[3] = {rgt[1] * f[2] - rgt[2] * f[1], rgt[2] * f[0] - rgt[0] * f[2], rgt[0] * f[1] - rgt[1] * f[0]};
  float tanHalf = std::tan(50.0f * 3.14159265f / 180.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sx = (2.0f * (x + 0.5f) / w - 1.0f) * tanHalf * w / h, sy = (1.0f - 2.0f * (y + 0.5f) / h) * tanHalf;
      float d[3];
      for (int i = 0; i < 3; ++i) d[i] = f[i] + rgt[i] * sx + u[i] * sy;
      // The face the ray leaves the cube through, and where.
      int axis = 0;
      for (int i = 1; i < 3; ++i)
        if (std::fabs(d[i]) > std::fabs(d[axis])) axis = i;
      float p[3];
      for (int i = 0; i < 3; ++i)
        p[i] = genassets::kSkyCentre[i] + 512.0f * d[i] / std::fabs(d[axis]);
      for (int fi = 0; fi < 6; ++fi) {
        const auto& c = genassets::kSkyFaces[fi].corners;
        float e1[3], e3[3], q[3];
        bool on = true;
        for (int i = 0; i < 3; ++i) {
          e1[i] = static_cast<float>(c[1][i] - c[0][i]);
          e3[i] = static_cast<float>(c[3][i] - c[0][i]);
          q[i] = p[i] - c[0][i];
          if (e1[i] == 0 && e3[i] == 0 && std::fabs(q[i]) > 0.5f) on = false;
        }
        if (!on) continue;
        float s = (q[0] * e1[0] + q[1] * e1[1] + q[2] * e1[2]) / (1024.0f * 1024.0f);
        float t = (q[0] * e3[0] + q[1] * e3[1] + q[2] * e3[2]) / (1024.0f * 1024.0f);
        float texel[4];
        int n = faces[fi].w;
        faces[fi].Sample(0.5f + s * (n - 1), 0.5f + t * (n - 1), texel);
        dst.Blend(x0 + x, y0 + y, texel, 0xFFFFFFFF);
        break;
      }
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: genassets_preview <run dir> <board.png> <scene.png>\n");
    return 2;
  }
  const std::string dir = argv[1];
  preview::Assets assets;
  Picture &sheet = assets.sheet, &logo = assets.logo, &fence = assets.fence;
  Picture(&faces)[6] = assets.faces;
  bool ok = sheet.Load(dir + "/SpriteSheet.png") && logo.Load(dir + "/fucker.png") &&
            fence.Load(dir + "/fence.png");
  for (int i = 0; i < 6; ++i) ok = ok && faces[i].Load(dir + "/" + genassets::kSkyFaces[i].file);
  if (!ok) return 1;

  Target t(1100, 1240);
  t.Fill(0, 0, t.w, t.h, {0.12f, 0.12f, 0.14f});
  // Sheet, enlarged 2x over a checkerboard, top rows only (the rest is empty).
  for (int y = 0; y < 560; ++y)
    for (int x = 0; x < 512; ++x) {
      float g = ((x / 16 + y / 16) % 2) ? 0.22f : 0.30f;
      float* p = t.At(10 + x, 10 + y);
      p[0] = p[1] = p[2] = g;
    }
  DrawStretched(t, sheet, 10, 10, 512, 1024, 0xFFFFFFFF);
  t.Fill(0, 572, 540, 1240, {0.12f, 0.12f, 0.14f});

  // Sky backdrop for the game-size views: the down face.
  const int bx = 540, by = 10, bw = 550, bh = 560;
  DrawStretched(t, faces[1], bx, by, bw, bh, 0xFFFFFFFF);
  // Bullets in-game size (scale 0.6), one row per graphic index, enlarged 2x on the right.
  for (int i = 0; i < 10; ++i) {
    const genassets::SheetRect r = genassets::kBulletCells[i];
    float y = by + 25.0f + i * 24.0f;
    for (int k = 0; k < 5; ++k) DrawSprite(t, sheet, r, 12, 12, bx + 25.0f + k * 18.0f, y, 0, 0.6f, 0x80FFFFFF);
    DrawSprite(t, sheet, r, 12, 12, bx + 130.0f, y, 0, 0.6f, 0xFFFFFFFF);
  }
  // A ring pattern of each bullet, as a script would fire them.
  for (int i = 0; i < 10; ++i) {
    float cx = bx + 230.0f + (i % 5) * 64.0f, cy = by + 40.0f + (i / 5) * 70.0f;
    for (int k = 0; k < 12; ++k) {
      float a = k * 3.14159265f / 6.0f;
      DrawSprite(t, sheet, genassets::kBulletCells[i], 12, 12, cx + 24 * std::cos(a), cy + 24 * std::sin(a), 0,
                 0.6f, 0x80FFFFFF);
    }
  }
  // Markers as the game tints them, the player marker at half size.
  {
    float px = bx + 360.0f, py = by + 330.0f;
    DrawSprite(t, sheet, genassets::kDirectionLineCell, 248, 4, px, py, 0.5f, 0.5f, 0xC0FF9999);
    DrawSprite(t, sheet, genassets::kPlayerMarkerCell, 96.5f, 96.5f, px, py, 0.3f, 0.5f, 0xC0FF0000);
    DrawSprite(t, sheet, genassets::kHeadingMarkerCell, 12, 12, px - 60 * std::cos(0.5f), py - 60 * std::sin(0.5f),
               -0.6f, 0.5f, 0xC0FFFFFF);
    DrawSprite(t, sheet, genassets::kPlayerMarkerCell, 96.5f, 96.5f, bx + 110.0f, by + 440.0f, 0.0f, 1.0f,
               0xC0FF0000);
    DrawSprite(t, sheet, genassets::kHeadingMarkerCell, 12, 12, bx + 250.0f, by + 500.0f, 0, 2.0f, 0xC0FFFFFF);
  }
  // Fence: a whole wall (50 : 1) and a part of it enlarged.
  DrawStretched(t, faces[1], 10, 580, 1080, 120, 0xFFFFFFFF);
  DrawStretched(t, fence, 20, 590, 1050, 21, 0xA0FFFFFF);
  {
    Picture part = fence;
    part.w = 256;  // the first 100 units of wall
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 4; ++c) part.px[(static_cast<size_t>(y) * 256 + x) * 4 + c] = fence.At(x, y)[c];
    DrawStretched(t, part, 20, 620, 1050, 67, 0xA0FFFFFF);
  }
  // Logo at 1x over a busy corner, and enlarged 2x.
  DrawStretched(t, faces[4], 560, 710, 530, 150, 0xFFFFFFFF);
  for (int k = 0; k < 40; ++k)
    DrawSprite(t, sheet, genassets::kBulletCells[k % 10], 12, 12, 560.0f + (k * 53) % 530, 720.0f + (k * 37) % 130,
               0, 0.6f, 0x80FFFFFF);
  DrawStretched(t, logo, 1090 - 267, 860 - 60, 267, 60, 0xFFFFFFFF);
  DrawStretched(t, faces[4], 10, 710, 540, 150, 0xFFFFFFFF);
  DrawStretched(t, logo, 10, 720, 534, 120, 0xFFFFFFFF);
  // Two views into the sky box: towards a corner and towards an edge.
  const float up[3] = {0, 0, 1}, corner[3] = {1, 1, 0.8f}, edge[3] = {-1, 0.05f, -1};
  DrawSkyView(t, faces, 10, 870, 535, 360, corner, up);
  const float upEdge[3] = {0, 1, 0};
  DrawSkyView(t, faces, 555, 870, 535, 360, edge, upEdge);

  if (!preview::Save(t, argv[2])) return 1;

  // The game's two camera settings, 2x supersampled: close behind the
  // player near a wall, and the overview from 300 up.
  Target scene(800, 1200);
  const preview::View views[2] = {{400, 170, 1.5707963267948966, 80, 45, 20, 0.6f},
                                  {400, 170, 1.5707963267948966, 300, 0, 0, 0.6f}};
  for (int i = 0; i < 2; ++i) {
    Target big(1600, 1200);
    preview::RenderScene(big, assets, views[i]);
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        for (int c = 0; c < 3; ++c)
          scene.At(x, i * 600 + y)[c] = 0.25f * (big.At(2 * x, 2 * y)[c] + big.At(2 * x + 1, 2 * y)[c] +
                                                 big.At(2 * x, 2 * y + 1)[c] + big.At(2 * x + 1, 2 * y + 1)[c]);
  }
  // The logo where the game puts it, bottom right.
  for (int i = 0; i < 2; ++i) DrawStretched(scene, logo, 533, i * 600 + 540, 267, 60, 0xFFFFFFFF);
  return preview::Save(scene, argv[3]) ? 0 : 1;
}
