// noise.cpp: splitmix64, lattice hash and gradient noise.
#include "tools/genassets/noise.h"

#include <cmath>

namespace genassets {

namespace {

// Each step can be undone, so two different inputs never give the same output.
uint64_t Mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Slope and curvature are zero at 0 and 1, so neighbouring cells join without a visible crease.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// The twelve cube-edge gradients, four of them twice, picked by the top four
// bits of a lattice hash.
constexpr float kGrad[16][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
                                {1, 1, 0}, {-1, 1, 0}, {0, -1, 1}, {0, -1, -1}};

constexpr uint64_t kPx = 0x9E3779B97F4A7C15ull, kPy = 0xC2B2AE3D27D4EB4Full, kPz = 0x165667B19E3779F9ull;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

uint64_t Rng::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  return Mix64(state_);
}

uint64_t HashCell(int64_t x, int64_t y, int64_t z, uint64_t seed) {
  return Mix64(seed * 0xD6E8FEB86659FD93ull + static_cast<uint64_t>(x) * kPx +
               static_cast<uint64_t>(y) * kPy + static_cast<uint64_t>(z) * kPz);
}

float Noise3(float x, float y, float z, uint64_t seed) {
  // Floor rather than truncation keeps negative coordinates right: -0.25 falls in cell -1 with an
  // offset of 0.75.
  float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy), iz = static_cast<int64_t>(fz);
  float dx = x - fx, dy = y - fy, dz = z - fz;
  float u = Fade(dx), v = Fade(dy), w = Fade(dz);
  // Same lattice hash as HashCell, stepped from one corner to the next.
  const uint64_t base = seed * 0xD6E8FEB86659FD93ull + static_cast<uint64_t>(ix) * kPx +
                        static_cast<uint64_t>(iy) * kPy + static_cast<uint64_t>(iz) * kPz;
  float c[2][2][2];
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        // The shift leaves 0..15, an index into kGrad. Each corner contributes its gradient dotted
        // with the offset from that corner, so the noise is 0 at every lattice point.
        const float* g = kGrad[Mix64(base + i * kPx + j * kPy + k * kPz) >> 60];
        c[k][j][i] = g[0] * (dx - i) + g[1] * (dy - j) + g[2] * (dz - k);
      }
  float x00 = Lerp(c[0][0][0], c[0][0][1], u), x10 = Lerp(c[0][1][0], c[0][1][1], u);
  float x01 = Lerp(c[1][0][0], c[1][0][1], u), x11 = Lerp(c[1][1][0], c[1][1][1], u);
  return Lerp(Lerp(x00, x10, v), Lerp(x01, x11, v), w);
}

float Fbm3(float x, float y, float z, int octaves, float gain, uint64_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave gets its own seed, or the layers would repeat one pattern at different scales.
    sum += amp * Noise3(x, y, z, seed + static_cast<uint64_t>(o) * 0x9E37ull);
    norm += amp;
    amp *= gain;
    // With a factor of exactly 2, points on the first layer's lattice would be zero in every
    // layer.
    x *= 2.03f;
    y *= 2.03f;
    z *= 2.03f;
  }
  // norm is the sum of the amplitudes, 1.75 for three octaves at gain 0.5. octaves must be at
  // least 1, or this is 0 / 0.
  return sum / norm;
}

}  // namespace genassets
