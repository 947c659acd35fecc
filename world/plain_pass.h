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
        // Outside the field, or nowhere at all (a NaN coordinate).
        if (!(b.x >= -10 && b.x <= 810 && b.y >= -10 && b.y <= 610)) b.active = 0;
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

// One part of a motion the plain way: applied while its count is not 0, a
// count above 0 going down.
inline bool PlainTick(int32_t& frames) {
    if (frames == 0) return false;
    if (frames > 0) frames--;
    return true;
}

// The frame with motion over time, written plainly: motions[slot] is the
// motion of the bullet in `slot` when has[slot] is set. Every slot with
// motion, in rising order, gets it (each part skipped when its value is 0);
// then the plain pass; then the bullets it retired lose their motion.
inline void PlainUpdateWithMotion(Bullet* pool, int32_t top, Vector2 player, int32_t& collisions,
                                  int32_t& semiCollisions, BulletMotion* motions, bool* has) {
    for (int32_t i = 1; i <= top; i++) {
        if (!has[i]) continue;
        Bullet& b = pool[i];
        BulletMotion& m = motions[i];
        if (PlainTick(m.accelFrames) && m.accel != 0) {
            b.speed += m.accel;
            if (m.accel > 0 && b.speed > m.speedLimit) b.speed = m.speedLimit;
            if (m.accel < 0 && b.speed < m.speedLimit) b.speed = m.speedLimit;
        }
        if (PlainTick(m.spinFrames) && m.spin != 0) {
            const double c = std::cos(m.spin), s = std::sin(m.spin);
            const double dx = b.dirX;
            b.dirX = dx * c - b.dirY * s;
            b.dirY = dx * s + b.dirY * c;
        }
        if (PlainTick(m.componentFrames) && (m.ax != 0 || m.ay != 0)) {
            m.vx += m.ax;
            m.vy += m.ay;
        }
        if (m.vx != 0 || m.vy != 0) {
            b.x += m.vx;
            b.y += m.vy;
        }
    }
    PlainUpdateBullets(pool, top, player, collisions, semiCollisions);
    for (int32_t i = 1; i <= top; i++)
        if (!pool[i].active) has[i] = false;
}
