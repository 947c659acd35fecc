// sky.cpp: the sky as a function of direction, sampled onto the cube faces.
//
// Layers, back to front: deep-space blue-black; a broad galactic band of
// diffuse light; domain-warped nebula clouds in blue, magenta and teal with
// bright filaments, cut by dark dust lanes; then three layers of stars (faint
// dust, medium, and a few bright ones with halos and spikes), placed by
// hashing the cells of 3D grids around the unit sphere, denser in the band.
// The slowly varying fields come from a coarse lattice on each face, the rest
// is computed per texel. Rows are drawn on several threads; a texel depends
// only on its point of the cube, so the result does not depend on the thread
// count.
#include "tools/genassets/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "tools/genassets/noise.h"
#include "tools/genassets/shapes.h"

namespace genassets {

namespace {

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Rgb Add(Rgb a, Rgb b, float k) { return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k}; }

float Fbm(V3 p, int octaves, uint64_t seed) { return Fbm3(p.x, p.y, p.z, octaves, 0.5f, seed); }

V3 Normalised(V3 v) { return v * (1.0f / std::sqrt(Dot(v, v))); }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The galactic band is the great circle around this axis; it crosses the
// floor of the box, which the camera looks at most.
const V3 kBandNormal = Normalised({0.62f, -0.74f, 0.26f});

struct StarLayer {
  float cell;          // grid cell edge, in unit-sphere units
  float probability;   // chance that a cell holds a star (band: up to 2.5 times)
  float bandBoost;     // how much the band raises that chance
  float sigma;         // star radius
  float minBright, maxBright;
  float halo;          // halo brightness relative to the star, 4 sigma wide
  float spikes;        // brightness of the four diffraction spikes, 0 = none
  uint64_t seed;
};

const StarLayer kStarLayers[] = {
    {0.014f, 0.16f, 2.0f, 0.0026f, 0.10f, 0.6f, 0.0f, 0.0f, 101},
    {0.045f, 0.12f, 1.5f, 0.0034f, 0.4f, 1.4f, 0.06f, 0.0f, 202},
    {0.140f, 0.07f, 0.0f, 0.0044f, 2.0f, 4.0f, 0.10f, 0.25f, 303},
};

// Star colours by temperature: blue-white, white, yellow-white, orange.
Rgb StarColour(double t) {
  if (t < 0.30) return {0.70f, 0.80f, 1.00f};
  if (t < 0.70) return {1.00f, 1.00f, 1.00f};
  if (t < 0.92) return {1.00f, 0.90f, 0.70f};
  return {1.00f, 0.68f, 0.45f};
}

Rgb Stars(V3 d, float band) {
  Rgb sum;
  for (const StarLayer& L : kStarLayers) {
    float fx = d.x / L.cell - 0.5f, fy = d.y / L.cell - 0.5f, fz = d.z / L.cell - 0.5f;
    int64_t bx = static_cast<int64_t>(std::floor(fx));
    int64_t by = static_cast<int64_t>(std::floor(fy));
    int64_t bz = static_cast<int64_t>(std::floor(fz));
    // The 2 x 2 x 2 cells around d hold every point within half a cell of
    // it, and no star reaches further than that.
    const float reach = 0.5f * L.cell;
    const float chance = L.probability * (1.0f + L.bandBoost * band);
    for (int k = 0; k < 8; ++k) {
      int64_t c[3] = {bx + (k & 1), by + ((k >> 1) & 1), bz + ((k >> 2) & 1)};
      Rng rng(HashCell(c[0], c[1], c[2], L.seed));
      if (rng.Uniform() >= chance) continue;
      // A random point of the cell, moved onto the sphere; it belongs to
      // this cell only if it is still inside it.
      V3 s = Normalised({static_cast<float>((c[0] + rng.Uniform()) * L.cell),
                         static_cast<float>((c[1] + rng.Uniform()) * L.cell),
                         static_cast<float>((c[2] + rng.Uniform()) * L.cell)});
      if (std::floor(s.x / L.cell) != static_cast<float>(c[0]) ||
          std::floor(s.y / L.cell) != static_cast<float>(c[1]) ||
          std::floor(s.z / L.cell) != static_cast<float>(c[2]))
        continue;
      V3 off = d - s;
      float dist = std::sqrt(Dot(off, off));
      if (dist >= reach) continue;
      float m = static_cast<float>(rng.Uniform());
      float b = L.minBright + (L.maxBright - L.minBright) * m * m * m;
      Rgb colour = StarColour(rng.Uniform());
      float hs = 4.0f * L.sigma;
      float light = std::max(Gauss(dist / L.sigma) - Gauss(reach / L.sigma), 0.0f) +
                    L.halo * std::max(Gauss(dist / hs) - Gauss(reach / hs), 0.0f);
      if (L.spikes > 0) {
        // Spikes along two tangents of the sphere at the star, fading to
        // nothing at the reach.
        V3 t1 = Normalised(Cross(s, std::fabs(s.z) < 0.9f ? V3{0, 0, 1} : V3{1, 0, 0}));
        V3 t2 = Cross(s, t1);
        float a1 = std::fabs(Dot(off, t1)), a2 = std::fabs(Dot(off, t2));
        float fade = 1.0f - dist / reach;
        float w = 0.6f * L.sigma;
        light += L.spikes * fade * fade * (Gauss(a1 / w) + Gauss(a2 / w));
      }
      sum = Add(sum, colour, b * light);
    }
  }
  return sum;
}

// The slowly varying fields of the sky at one direction: the warp that
// bends the clouds, their hue and teal mix, and the haze of the band. They
// change little over a few texels, so each face computes them on a coarse
// lattice and interpolates (see DrawSkyFace).
struct Broad {
  V3 warp;
  float hue, teal, haze;
};

Broad BroadFields(V3 d) {
  V3 q = d * 1.5f;
  Broad b;
  b.warp = {Fbm(q + V3{3.1f, 0.7f, 5.3f}, 3, 11), Fbm(q + V3{7.7f, 2.9f, 1.3f}, 3, 12),
            Fbm(q + V3{1.9f, 8.3f, 4.1f}, 3, 13)};
  V3 r = d * 2.0f + b.warp * 1.5f;
  b.hue = SmoothStep(-0.3f, 0.3f, Fbm(d * 1.1f + V3{9.1f, 3.3f, 6.6f}, 2, 15));
  b.teal = SmoothStep(0.0f, 0.4f, Fbm(r * 1.4f + V3{2.2f, 5.5f, 7.7f}, 2, 16));
  b.haze = 0.6f + 0.4f * Fbm(d * 3.0f, 2, 18);
  return b;
}

Rgb Nebula(V3 d, float band, const Broad& b) {
  V3 r = d * 2.0f + b.warp * 1.5f;
  float n = Fbm(r, 5, 14);
  float density = SmoothStep(-0.2f, 0.45f, n + 0.3f * band);
  const Rgb blue = {0.10f, 0.18f, 0.62f}, magenta = {0.62f, 0.12f, 0.48f};
  const Rgb cyan = {0.05f, 0.48f, 0.55f}, warm = {1.0f, 0.55f, 0.45f};
  Rgb c = Mix(Mix(blue, magenta, b.hue), cyan, 0.8f * b.teal);
  float dust = SmoothStep(0.0f, 0.28f, Fbm(d * 4.5f + b.warp * 0.8f, 3, 17));
  float amount = 0.55f * density * std::sqrt(density) * (0.45f + 0.55f * band) * (1.0f - 0.75f * dust);
  // Thin bright filaments along the ridges of a finer noise, and a warm glow
  // where the cloud is thickest.
  float ridge = 1.0f - std::fabs(Noise3(r.x * 3.0f, r.y * 3.0f, r.z * 3.0f, 19));
  float filament = std::pow(ridge, 10.0f) * density * (1.0f - dust);
  float core = SmoothStep(0.3f, 0.7f, n) * (1.0f - dust);
  Rgb out = {c.r * amount, c.g * amount, c.b * amount};
  out = Add(out, Mix(c, {1, 1, 1}, 0.35f), 0.22f * filament);
  return Add(out, Mix(c, warm, 0.6f), 0.25f * core * core);
}

Rgb SkyColour(V3 d, const Broad& b) {
  float band = Gauss(Dot(d, kBandNormal) / 0.30f);
  Rgb c = {0.008f, 0.010f, 0.028f};
  c = Add(c, {0.10f, 0.09f, 0.13f}, 0.6f * band * b.haze);
  c = Add(c, Nebula(d, band, b), 1.0f);
  c = Add(c, Stars(d, band), 1.0f);
  // Soft roll-off so bright stars saturate gently.
  return {1.0f - std::exp(-c.r * 1.1f), 1.0f - std::exp(-c.g * 1.1f), 1.0f - std::exp(-c.b * 1.1f)};
}

// Every kStep-th texel carries a lattice point of the broad fields.
constexpr int kStep = 7;
static_assert((kSkySize - 1) % kStep == 0, "the lattice must reach the face's far edges");

// Interpolates the broad fields between lattice points with integer weights,
// so that two faces sharing an edge (which may run the other way on one of
// them) add the same products and get the same bits.
Broad Interpolate(const Broad& a, const Broad& b, const Broad& c, const Broad& d, int ki, int kj) {
  const float w00 = static_cast<float>((kStep - ki) * (kStep - kj)), w10 = static_cast<float>(ki * (kStep - kj));
  const float w01 = static_cast<float>((kStep - ki) * kj), w11 = static_cast<float>(ki * kj);
  const float norm = static_cast<float>(kStep * kStep);
  auto mix = [&](float Broad::*f) { return (a.*f * w00 + b.*f * w10 + c.*f * w01 + d.*f * w11) / norm; };
  auto mixV = [&](float V3::*f) {
    return (a.warp.*f * w00 + b.warp.*f * w10 + c.warp.*f * w01 + d.warp.*f * w11) / norm;
  };
  return {{mixV(&V3::x), mixV(&V3::y), mixV(&V3::z)}, mix(&Broad::hue), mix(&Broad::teal), mix(&Broad::haze)};
}

}  // namespace

Canvas DrawSkyFace(int face) {
  const SkyFace& f = kSkyFaces[static_cast<size_t>(face)];
  const int n = kSkySize;
  const int64_t m = n - 1;
  // Exact integer point of texel (i, j) on the face, scaled by (n - 1),
  // relative to the centre; and its direction.
  auto point = [&](int i, int j, int64_t p[3]) {
    for (int k = 0; k < 3; ++k) {
      int64_t c0 = f.corners[0][k], c1 = f.corners[1][k], c3 = f.corners[3][k];
      p[k] = c0 * m + i * (c1 - c0) + j * (c3 - c0) - kSkyCentre[k] * m;
    }
    double len = std::sqrt(static_cast<double>(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    return V3{static_cast<float>(p[0] / len), static_cast<float>(p[1] / len), static_cast<float>(p[2] / len)};
  };
  const int cells = (n - 1) / kStep;  // lattice cells along an edge
  std::vector<Broad> lattice(static_cast<size_t>(cells + 1) * (cells + 1));
  for (int cj = 0; cj <= cells; ++cj)
    for (int ci = 0; ci <= cells; ++ci) {
      int64_t p[3];
      lattice[static_cast<size_t>(cj) * (cells + 1) + ci] = BroadFields(point(ci * kStep, cj * kStep, p));
    }
  auto at = [&](int ci, int cj) -> const Broad& { return lattice[static_cast<size_t>(cj) * (cells + 1) + ci]; };

  Canvas out(n, n);
  auto row = [&](int j) {
    const int cj = std::min(j / kStep, cells - 1), kj = j - cj * kStep;
    for (int i = 0; i < n; ++i) {
      const int ci = std::min(i / kStep, cells - 1), ki = i - ci * kStep;
      int64_t p[3];
      V3 d = point(i, j, p);
      Broad b = Interpolate(at(ci, cj), at(ci + 1, cj), at(ci, cj + 1), at(ci + 1, cj + 1), ki, kj);
      Rgb c = SkyColour(d, b);
      // Dither by a hash of the point, so shared edge texels get the same.
      float dither = static_cast<float>(HashCell(p[0], p[1], p[2], 7) >> 40) / 16777216.0f - 0.5f;
      float k = dither / 255.0f;
      out.At(i, j) = {std::clamp(c.r + k, 0.0f, 1.0f), std::clamp(c.g + k, 0.0f, 1.0f),
                      std::clamp(c.b + k, 0.0f, 1.0f), 1.0f};
    }
  };
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int j = static_cast<int>(t); j < n; j += static_cast<int>(threads)) row(j);
    });
  }
  for (std::thread& th : pool) th.join();
  return out;
}

}  // namespace genassets
