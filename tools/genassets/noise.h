// noise.h: the generator's own randomness: a seeded PRNG, integer hashes and
// 3D gradient noise with its fractal sum.
//
// Everything is a pure function of its inputs and seeds (no time, no global
// state), so every run draws the same images. Depends on nothing else.
#pragma once

#include <cstdint>

namespace genassets {

// splitmix64: a small, well-mixed generator.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

 private:
  uint64_t state_;
};

// A well-mixed 64-bit hash of three lattice coordinates and a seed.
uint64_t HashCell(int64_t x, int64_t y, int64_t z, uint64_t seed);

// Gradient noise on the integer lattice, roughly in [-1, 1].
float Noise3(float x, float y, float z, uint64_t seed);

// Fractal sum of `octaves` noise layers, each twice the frequency and
// `gain` times the amplitude of the one before; normalised to about [-1, 1].
float Fbm3(float x, float y, float z, int octaves, float gain, uint64_t seed);

}  // namespace genassets
