// preview_scene.cpp: per-pixel tracing of the game's 3D pass for the preview.
#include "tools/genassets/preview_scene.h"

#include <cmath>
#include <vector>

#include "tools/genassets/sky.h"
#include "tools/genassets/sprite_sheet.h"

namespace preview {

namespace {

// Builds a flat list of sprites from the view, then casts one ray per pixel from the eye through
// it. The sky colour overwrites the pixel first, then sprites in list order and the four walls are
// blended on top. With no depth comparison, that order alone decides what covers what. The hit
// tests share one ray form, o + d * t, and hand back a texel that is valid only when they report a
// hit.
constexpr double kPi = 3.14159265358979323846;
constexpr float kPersist = 16.0f;  // the sky covers 1/16 of the old image a frame

struct V3 {
  double x, y, z;
};

// hotX and hotY are the cell texel that lands on (x, y) and the pivot for rot, which is in
// radians; scale is world units per texel.
struct Sprite {
  genassets::SheetRect cell;
  double hotX, hotY;
  double x, y, z, rot, scale;
  uint32_t tint;
};

// The wall corners of the fence, corner 0, 1 and 3 of each (texture (0,0),
// (1,0) and (0,1)).
const V3 kWalls[4][3] = {
    {{0, 600, 16}, {800, 600, 16}, {0, 600, 0}},
    {{800, 600, 16}, {800, 0, 16}, {800, 600, 0}},
    {{0, 0, 16}, {800, 0, 16}, {0, 0, 0}},
    {{0, 600, 16}, {0, 0, 16}, {0, 600, 0}},
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Sky colour where the ray from o along d leaves the box.
void SkyAt(const Assets& a, V3 o, V3 d, float out[4]) {
  // These planes must agree with the corners in kSkyFaces, or p lies on no face and the pixel
  // turns black.
  const double lo[3] = {-112, -212, -512}, hi[3] = {912, 812, 512};
  const double oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    if (dd[i] == 0) continue;
    double t = ((dd[i] > 0 ? hi[i] : lo[i]) - oo[i]) / dd[i];
    // From inside the box each t is the distance to a plane ahead, so the smallest is where the
    // ray leaves. An eye outside would break this.
    best = std::min(best, t);
  }
  V3 p = {o.x + d.x * best, o.y + d.y * best, o.z + d.z * best};
  // The face whose plane holds p.
  for (int f = 0; f < 6; ++f) {
    const auto& c = genassets::kSkyFaces[f].corners;
    V3 c0 = {double(c[0][0]), double(c[0][1]), double(c[0][2])};
    V3 e1 = Sub({double(c[1][0]), double(c[1][1]), double(c[1][2])}, c0);
    V3 e3 = Sub({double(c[3][0]), double(c[3][1]), double(c[3][2])}, c0);
    V3 q = Sub(p, c0);
    V3 n = {e1.y * e3.z - e1.z * e3.y, e1.z * e3.x - e1.x * e3.z, e1.x * e3.y - e1.y * e3.x};
    // Dividing by the length of n makes this a true distance, so the tolerance is 0.001 world
    // units whatever the face size.
    if (std::fabs(Dot(q, n)) > 1e-3 * std::sqrt(Dot(n, n))) continue;
    double u = Dot(q, e1) / Dot(e1, e1), v = Dot(q, e3) / Dot(e3, e3);
    if (u < -1e-6 || u > 1 + 1e-6 || v < -1e-6 || v > 1 + 1e-6) continue;
    int size = a.faces[f].w;
    // Maps 0..1 to 0.5..size - 0.5, for example 0.5 to 511.5 at size 512, because the edge texels'
    // centres lie exactly on the cube's edges.
    a.faces[f].Sample(static_cast<float>(0.5 + u * (size - 1)), static_cast<float>(0.5 + v * (size - 1)), out);
    return;
  }
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
}

// A flat sprite hit by the ray: the texel under the ray, if any.
bool SpriteAt(const Picture& sheet, const Sprite& s, V3 o, V3 d, float out[4]) {
  if (d.z == 0) return false;
  double t = (s.z - o.z) / d.z;
  if (t <= 0) return false;
  double dx = o.x + d.x * t - s.x, dy = o.y + d.y * t - s.y;
  double c = std::cos(s.rot), sn = std::sin(s.rot);
  // Applies the inverse rotation and scale to go from world to cell texels: unrotated at scale
  // 0.6, a hit 6 units along x from a bullet with hotX 12 gives lx = 22.
  double lx = (dx * c + dy * sn) / s.scale + s.hotX, ly = (-dx * sn + dy * c) / s.scale + s.hotY;
  if (lx < 0 || ly < 0 || lx >= s.cell.width || ly >= s.cell.height) return false;
  sheet.Sample(static_cast<float>(s.cell.x + lx), static_cast<float>(s.cell.y + ly), out);
  return true;
}

bool WallAt(const Picture& fence, int w, V3 o, V3 d, float out[4]) {
  V3 c0 = kWalls[w][0], e1 = Sub(kWalls[w][1], c0), e3 = Sub(kWalls[w][2], c0);
  V3 n = {e1.y * e3.z - e1.z * e3.y, e1.z * e3.x - e1.x * e3.z, e1.x * e3.y - e1.y * e3.x};
  // The sign of den is not tested, so a wall shows from both sides; zero means the ray runs
  // parallel to it.
  double den = Dot(d, n);
  if (den == 0) return false;
  double t = Dot(Sub(c0, o), n) / den;
  if (t <= 0) return false;
  V3 q = Sub({o.x + d.x * t, o.y + d.y * t, o.z + d.z * t}, c0);
  double u = Dot(q, e1) / Dot(e1, e1), v = Dot(q, e3) / Dot(e3, e3);
  if (u < 0 || u > 1 || v < 0 || v > 1) return false;
  fence.Sample(static_cast<float>(u * fence.w), static_cast<float>(v * fence.h), out);
  return true;
}

// The order of the pushes is the drawing order, so markers end up beneath the bullets.
std::vector<Sprite> SceneSprites(const View& v) {
  std::vector<Sprite> s;
  const double px = v.playerX + 8.4, py = v.playerY + 8.4;
  s.push_back({genassets::kPlayerMarkerCell, 96.5, 96.5, px, py, -5, v.spin, 1, 0xC0FF0000});
  s.push_back({genassets::kHeadingMarkerCell, 12, 12, v.playerX - std::cos(v.playerAngle) * v.headingDistance + 8.4,
               v.playerY - std::sin(v.playerAngle) * v.headingDistance + 8.4, 0, v.spin * -2, 1, 0xC0FFFFFF});
  // The art lies left of the hot spot, along negative local x, which this rotation turns to the
  // forward direction (-cos, -sin).
  s.push_back({genassets::kDirectionLineCell, 248, 4, px, py, 0, v.playerAngle, 1, 0xC0FF9999});
  // Ten rings ahead of the player, one per bullet graphic, and a spiral arm.
  const double fx = -std::cos(v.playerAngle), fy = -std::sin(v.playerAngle);  // forward
  const double rx = -fy, ry = fx;                                               // to the side
  for (int i = 0; i < 10; ++i) {
    // Two rows of five: i = 7 gives ahead 125 and side 0, i = 4 gives 70 and 96.
    double ahead = 70 + 55 * (i / 5), side = (i % 5 - 2) * 48.0;
    double cx = v.playerX + fx * ahead + rx * side, cy = v.playerY + fy * ahead + ry * side;
    for (int k = 0; k < 10; ++k) {
      double a = k * 2 * kPi / 10;
      s.push_back({genassets::kBulletCells[i], 12, 12, cx + 20 * std::cos(a) + 7.2, cy + 20 * std::sin(a) + 7.2, 0, 0,
                   0.6, 0x80FFFFFF});
    }
  }
  // The radius grows from 20 to 176, and the graphic changes every eight bullets, using cells 0 to
  // 4.
  for (int k = 0; k < 40; ++k) {
    double a = k * 0.45, r = 20 + k * 4.0;
    s.push_back({genassets::kBulletCells[(k / 8) % 10], 12, 12, v.playerX + fx * 230 + r * std::cos(a) + 7.2,
                 v.playerY + fy * 230 + r * std::sin(a) + 7.2, 0, 0, 0.6, 0x80FFFFFF});
  }
  return s;
}

}  // namespace

void RenderScene(Target& t, const Assets& a, const View& v) {
  const V3 eye = {v.playerX + 8.4, v.playerY + 8.4, v.cameraZ};
  // The added 90 degrees puts forward at the top of the image: at playerAngle 0, rz turns camera
  // up (0, 1) into (-1, 0), which is forward.
  const double rz = (v.playerAngle / kPi * 180 + 90) * kPi / 180, rx = v.cameraTilt * kPi / 180;
  // The vertical field of view is 60 degrees; aspect widens only x.
  const double tanHalf = std::tan(30 * kPi / 180), aspect = static_cast<double>(t.w) / t.h;
  const std::vector<Sprite> sprites = SceneSprites(v);
  for (int y = 0; y < t.h; ++y) {
    for (int x = 0; x < t.w; ++x) {
      // Camera space, then Rx(tilt), then Rz(heading).
      double cx = (2.0 * (x + 0.5) / t.w - 1) * tanHalf * aspect, cy = (1 - 2.0 * (y + 0.5) / t.h) * tanHalf, cz = -1;
      double y1 = cy * std::cos(rx) - cz * std::sin(rx), z1 = cy * std::sin(rx) + cz * std::cos(rx);
      // d is left unnormalised, since t only ever multiplies it back into a point.
      V3 d = {cx * std::cos(rz) - y1 * std::sin(rz), cx * std::sin(rz) + y1 * std::cos(rz), z1};
      float texel[4];
      SkyAt(a, eye, d, texel);
      t.At(x, y)[0] = texel[0], t.At(x, y)[1] = texel[1], t.At(x, y)[2] = texel[2];
      for (const Sprite& s : sprites)
        if (SpriteAt(a.sheet, s, eye, d, texel)) t.Blend(x, y, texel, s.tint, kPersist);
      for (int w = 0; w < 4; ++w)
        if (WallAt(a.fence, w, eye, d, texel)) t.Blend(x, y, texel, 0xA0FFFFFF, kPersist);
    }
  }
}

}  // namespace preview
