// plain_pass.h: the bullet pass written as plainly as it can be -- every slot
// from 1 to top, Distance for both tests -- over an array of records. The
// reference that tests and benchmarks hold BulletWorld::UpdateBullets to.
//
// Depends on bullet_world.h only.
#pragma once

#include "world/bullet_world.h"

inline void PlainUpdateBullets(Bullet* pool, int32_t top, Vector2 player, int32_t& collisions,
                               int32_t& semiCollisions) {
    for (int32_t i = 1; i <= top; i++) {
        Bullet& b = pool[i];
        if (!b.active) continue;
        b.x = b.x - b.speed * b.dirX;
        b.y = b.y - b.speed * b.dirY;
        if (b.x < -10 || b.x > 810 || b.y < -10 || b.y > 610) b.active = 0;
        const double d = Distance(b.x, b.y, player.x, player.y);
        if (d < 6) {
            b.active = 0;
            collisions++;
        } else if (d < 16 && b.semiCollidable) {
            semiCollisions++;
            b.semiCollidable = 0;
        }
    }
}
