// world_types.h: the plain values the bullet world and the laser world
// share -- a point of the play field, the box shots are kept in, and motion
// over time as a shot is given it.
//
// Depends on the C++ library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

struct Vector2 {
    double x = 0, y = 0;
};

// The box a shot is kept in, -10 .. 810 x -10 .. 610: one that leaves it is
// retired. Written as "inside" so that a NaN coordinate is never in it.
constexpr double kFieldMinX = -10, kFieldMaxX = 810, kFieldMinY = -10, kFieldMaxY = 610;
// How far from the field a laser's point may lie. Beyond 2^40 units a
// double's step is more than a thousandth of a unit, and beyond some 2^62 it
// is wider than the field itself, so whether a segment between such points
// crosses the field is rounding, not geometry: a laser with a point beyond
// is retired as one with a point that is not finite is.
constexpr double kLaserReach = 1099511627776.0;  // 2^40
inline bool WithinLaserReach(double x, double y) {
    return std::fabs(x) <= kLaserReach && std::fabs(y) <= kLaserReach;
}
inline bool InField(double x, double y) {
    return x >= kFieldMinX && x <= kFieldMaxX && y >= kFieldMinY && y <= kFieldMaxY;
}

// A bullet's motion over time: what the frame applies to it before it moves.
// Each of the three parts (accel, spin, the components' ax/ay) is applied
// while its frame count is not 0 and counts down while it is above 0; -1 is
// for ever. The cap (maxSpeed) is kept with the accel part, or with the
// components when the bullet has those and no accel part. The default (a
// bullet that was given none) changes nothing. The world keeps it in parts
// (see BulletWorld::SetMotion); this is the whole of it as one value.
struct BulletMotion {
    int32_t slot = 0;              // the bullet it belongs to
    int32_t accelFrames = -1;      // frames accel is still applied
    int32_t spinFrames = -1;       // frames spin is still applied
    int32_t componentFrames = -1;  // frames ax, ay are still applied
    double accel = 0;              // added to speed each frame
    // With accel > 0 the speed is brought down to it when it would rise
    // above, with accel < 0 up to it when it would fall below; NaN: no limit.
    double speedLimit = std::numeric_limits<double>::quiet_NaN();
    double spin = 0;     // radians added to the direction each frame
    double spinCos = 1;  // cos(spin), sin(spin): the rotation applied
    double spinSin = 0;
    double vx = 0, vy = 0;  // added to the position each frame
    double ax = 0, ay = 0;  // added to vx, vy each frame
    // A cap, when >= 0 (any negative or NaN: none). A frame's accel brings
    // the speed down to maxSpeed when accel > 0 and it would rise above,
    // up to -maxSpeed when accel < 0 and it would fall below (after
    // speedLimit); a frame's ax, ay scale (vx, vy) down to length maxSpeed
    // when they leave it longer.
    double maxSpeed = -1;

    void SetSpin(double radians) {
        spin = radians;
        spinCos = std::cos(radians);
        spinSin = std::sin(radians);
    }
};
