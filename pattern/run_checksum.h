// run_checksum.h: one 64-bit number for the whole state of a run -- what a
// replay keeps every 60 frames, so that two runs that part ways are caught
// at the first checkpoint after they do -- and the counts kept beside it, so
// a mismatch can say what differs.
//
// The checksum is FNV-1a (64 bits) over these, in this order, each number as
// its little-endian bytes (reals as their 8-byte bit patterns, so -0 and NaN
// payloads count):
//   1. the frame (int64), bulletPoolTop, the live bullets, the collision and
//      semi-collision counts, the motion count (int32 each);
//   2. the player: x, y, heading (real each);
//   3. whether the run is stopped (int32 0 or 1);
//   4. every live bullet in rising slot order: its slot and generation
//      (int32), x, y, dirX, dirY, speed (real), semiCollidable, spriteIndex
//      (int32), colour (uint32); then an int32 whose bit 0 says it has
//      motion and bit 1 a shape (0 for a bullet with neither); with a
//      shape its hit, graze (real) and turned (int32); with motion the
//      motion's accelFrames, spinFrames, componentFrames (int32), accel,
//      speedLimit, spin, vx, vy, ax, ay (real);
//   4b. when any laser is live: the live count, the player's position the
//      lasers' next move starts from (x, y), then every live laser in
//      rising slot order: slot, generation (int32), x, y, dirX, dirY, speed,
//      length, width (real), kind, look, warn, warning, semiCollidable,
//      touching, nodes, hasMotion (int32), its motion's three counts
//      (int32) and accel, speedLimit, spin, vx, vy, ax, ay, maxSpeed
//      (real), its body's node count (int32) and nodes newest first (x, y);
//   5. the machine: the 101 integer and 103 real registers, then every cell
//      of the integer memory and then of the real memory, the reserved cells
//      beyond 9999 included (each value as its 8 payload bytes and its kind,
//      int32), with the two memory sizes (int32) before them;
//   6. the argument queue's head and tail (int32) and the items between
//      them; the generator's state (uint32).
// Freed slots, the stale records behind them and the decoded code do not
// count: they change nothing a later frame shows.
//
// Depends on the run (pattern/pattern_run.h) alone. Reads the run, changes
// nothing; its cost is one pass over the live bullets and the memories.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/pattern_run.h"

// FNV-1a, 64 bits: the offset basis, and `size` bytes folded into `hash`.
constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
uint64_t Fnv1a64(const void* data, size_t size, uint64_t hash = kFnvOffsetBasis);

// The checksum of the run's whole state, as described above.
uint64_t RunChecksum(const PatternRun& run);

// What a replay keeps beside a checksum: the frame it was taken after and
// the counts a mismatch names.
struct RunCounts {
    int64_t frame = 0;
    int32_t liveBullets = 0;
    int32_t collisions = 0;
    int32_t semiCollisions = 0;
};
RunCounts CountsOf(const PatternRun& run);
