// bullet_properties.h: the numbers of the bullet properties GetBulletf and
// SetBulletf take, defined once, and those of the five's setters
// (SetBulletPropf, SetBulletPropi), which number theirs apart. The host functions
// (host_functions.cpp) read and change a bullet by them; the pattern compiler (lang/semantics.h,
// namespace prop) pushes them; docs/scripting.md lists them, and a test
// holds that list to this one.
//
// Depends on nothing. The numbers are part of the compiled script format: a
// property keeps its number for ever, and a new one is appended. They run
// 1 .. kBulletPropertyCount without a gap; the motion's properties are the
// two runs accel .. componentFrames and accelForever .. maxSpeed, as the
// host functions' range checks expect; the shape's (hit, graze, turned) and
// the colour follow them.
#pragma once

#include <cstdint>

// PROPERTY(Id, number, name in docs/scripting.md). Id gives kProp##Id here
// and prop::k##Id in the compiler.
// clang-format off: one property a line
#define SCRIPT_BULLET_PROPERTIES(PROPERTY)           \
    PROPERTY(X, 1, "x")                              \
    PROPERTY(Y, 2, "y")                              \
    PROPERTY(Speed, 3, "speed")                      \
    PROPERTY(Direction, 4, "direction")              \
    PROPERTY(Accel, 5, "accel")                      \
    PROPERTY(SpeedLimit, 6, "speedLimit")            \
    PROPERTY(AccelFrames, 7, "accelFrames")          \
    PROPERTY(Spin, 8, "spin")                        \
    PROPERTY(SpinFrames, 9, "spinFrames")            \
    PROPERTY(Vx, 10, "vx")                           \
    PROPERTY(Vy, 11, "vy")                           \
    PROPERTY(Ax, 12, "ax")                           \
    PROPERTY(Ay, 13, "ay")                           \
    PROPERTY(ComponentFrames, 14, "componentFrames") \
    PROPERTY(Sprite, 15, "sprite")                   \
    PROPERTY(AccelForever, 16, "accelForever")       \
    PROPERTY(SpinForever, 17, "spinForever")         \
    PROPERTY(AxForever, 18, "axForever")             \
    PROPERTY(AyForever, 19, "ayForever")             \
    PROPERTY(MaxSpeed, 20, "maxSpeed")               \
    PROPERTY(Hit, 21, "hit")                         \
    PROPERTY(Graze, 22, "graze")                     \
    PROPERTY(Color, 23, "color")                     \
    PROPERTY(Turned, 24, "turned")
// clang-format on

enum BulletProperty : int32_t {
#define SCRIPT_BULLET_PROPERTY_ENUM(id, number, name) kProp##id = number,
    SCRIPT_BULLET_PROPERTIES(SCRIPT_BULLET_PROPERTY_ENUM)
#undef SCRIPT_BULLET_PROPERTY_ENUM
};

struct BulletPropertyInfo {
    int32_t number;
    const char* name;  // as docs/scripting.md writes it
};

// In number order.
inline constexpr BulletPropertyInfo kBulletProperties[] = {
#define SCRIPT_BULLET_PROPERTY_INFO(id, number, name) {number, name},
    SCRIPT_BULLET_PROPERTIES(SCRIPT_BULLET_PROPERTY_INFO)
#undef SCRIPT_BULLET_PROPERTY_INFO
};
constexpr int32_t kBulletPropertyCount =
    static_cast<int32_t>(sizeof kBulletProperties / sizeof kBulletProperties[0]);

constexpr bool BulletPropertiesNumberedInOrder() {
    for (int32_t i = 0; i < kBulletPropertyCount; i++)
        if (kBulletProperties[i].number != i + 1) return false;
    return true;
}
static_assert(BulletPropertiesNumberedInOrder(), "properties are numbered 1, 2, ... in order");
// GetBulletf and SetBulletf take kPropAccel .. kPropComponentFrames and
// kPropAccelForever .. kPropMaxSpeed as the motion's fields, kPropHit ..
// kPropTurned as the shape's and the colour, and every other number up to
// kPropSprite as the bullet's.
static_assert(kPropX < kPropAccel && kPropDirection + 1 == kPropAccel);
static_assert(kPropComponentFrames + 1 == kPropSprite && kPropSprite + 1 == kPropAccelForever);
static_assert(kPropMaxSpeed + 1 == kPropHit && kPropTurned == kBulletPropertyCount);

// Whether a property is the shape's or the colour (after the motion's).
constexpr bool IsShapeProperty(int32_t p) { return p >= kPropHit && p <= kPropTurned; }

// The properties only a laser has, numbered after the bullets' (21 .. 24
// are the bullets' own later ones): a laser takes x, y, speed, direction,
// sprite (its look) and the motion's numbers as a bullet does, and these.
// PROPERTY(Id, number, name) as above.
// clang-format off
#define SCRIPT_LASER_PROPERTIES(PROPERTY) \
    PROPERTY(Length, 25, "length")        \
    PROPERTY(Width, 26, "width")
// clang-format on

enum LaserProperty : int32_t {
#define SCRIPT_LASER_PROPERTY_ENUM(id, number, name) kProp##id = number,
    SCRIPT_LASER_PROPERTIES(SCRIPT_LASER_PROPERTY_ENUM)
#undef SCRIPT_LASER_PROPERTY_ENUM
};

inline constexpr BulletPropertyInfo kLaserProperties[] = {
#define SCRIPT_LASER_PROPERTY_INFO(id, number, name) {number, name},
    SCRIPT_LASER_PROPERTIES(SCRIPT_LASER_PROPERTY_INFO)
#undef SCRIPT_LASER_PROPERTY_INFO
};
static_assert(kPropLength > kBulletPropertyCount && kPropWidth == kPropLength + 1);

// Whether a property is one of the motion's.
constexpr bool IsMotionProperty(int32_t p) {
    return (p >= kPropAccel && p <= kPropComponentFrames) ||
           (p >= kPropAccelForever && p <= kPropMaxSpeed);
}

// The five's setters: SetBulletPropf sets x (1) or y (2); SetBulletPropi
// sets the sprite (3), and 4 .. 7 check the slot and change nothing. Every
// other number does nothing.
constexpr int32_t kClassicPropX = 1;
constexpr int32_t kClassicPropY = 2;
constexpr int32_t kClassicPropSprite = 3;
constexpr int32_t kClassicPropLastChecked = 7;
// x and y have the same numbers in both sets (docs/scripting.md: "as
// SetBulletPropf 1"); the sprite does not.
static_assert(kClassicPropX == kPropX && kClassicPropY == kPropY);
