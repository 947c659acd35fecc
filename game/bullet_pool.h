// bullet_pool.h: the bullets -- one growable array of Bullet records indexed
// by slot number -- their allocation, the frame's motion, culling and
// collision counting against the player.
//
// Depends on game/world.h (playerPos) and script/script_error.h (the exit
// status when the storage cannot grow). Holds no engine state and draws
// nothing (DrawBullets in game/sprites.h reads the pool).
#pragma once

#include <cstdint>

struct Bullet {
    double x;              // play-field position
    double y;
    double dirX;           // unit direction; the bullet moves against it
    double dirY;
    double speed;          // units a frame
    int32_t active;        // 1 while the slot holds a live bullet
    int32_t semiCollidable;  // 1 until its one semi-collision is counted
    int32_t spriteIndex;   // sprite-table entry it is drawn with
    uint32_t color;        // 0xAARRGGBB
};

// Slots 1 .. bulletPoolTop hold bullets; slot 0 exists but is never handed
// out. The storage may hold more records than that (it grows geometrically);
// nothing may read beyond bulletPoolTop. Null before the first allocation.
extern Bullet* bulletPool;
// The highest slot handed out so far; never decreases except by ResetBulletPool.
extern int32_t bulletPoolTop;
extern int32_t collisionCount;
extern int32_t semiCollisionCount;

// The lowest slot in 1 .. bulletPoolTop whose bullet is not active, or, when
// all are, bulletPoolTop + 1 (which becomes the new top). The record holds
// stale values; the caller writes the fields it needs. Costs amortised
// constant time: the pool remembers where the first free slot can be, so
// slots are freed only by UpdateBullets (or ResetBulletPool) -- code that
// clears a bullet's active itself breaks the first-fit guarantee.
// If the storage cannot grow the program ends with kScriptFatalStatus.
int32_t AllocBulletSlot();

// One frame: for every live bullet in rising slot order, move it by speed
// against its direction, retire it when it left -10 .. 810 x -10 .. 610, and
// test it against playerPos: closer than 6 is a collision (counted, bullet
// retired), else closer than 16 is a semi-collision (counted once a bullet).
void UpdateBullets();

// sqrt((x1 - x2)^2 + (y1 - y2)^2).
double Distance(double x1, double y1, double x2, double y2);

// Start-up's emptying of the pool: bulletPoolTop = 0. The storage and its
// records stay (stale); the next allocation hands out slot 1 again. The
// collision counts are not touched.
void ResetBulletPool();
