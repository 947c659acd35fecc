// bullet_world.cpp: the bullet world (see bullet_world.h).
//
// First fit without a scan from slot 1: firstFreeHint_ is a slot number such
// that every slot below it is active. Allocation scans up from the hint and
// leaves it at the slot it returns; UpdateBullets lowers it when it retires a
// bullet below it. The storage doubles when it is full, so creating n
// bullets costs O(n) time and O(log n) reallocations.
#include "world/bullet_world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BulletWorld::~BulletWorld() { free(bulletPool); }

// Makes room for slots 0 .. slot; false (with the reason kept) when it cannot.
bool BulletWorld::Reserve(int32_t slot) {
    if (slot < capacity_) return true;
    int64_t grown = capacity_ < 16 ? 16 : static_cast<int64_t>(capacity_) * 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    if (slot >= grown) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow beyond %d slots", capacity_ - 1);
        return false;
    }
    void* storage = realloc(bulletPool, static_cast<size_t>(grown) * sizeof(Bullet));
    if (!storage) {
        snprintf(allocFailure_, sizeof allocFailure_, "cannot grow the storage to %lld records",
                 static_cast<long long>(grown));
        return false;
    }
    bulletPool = static_cast<Bullet*>(storage);
    // Records never handed out read as zeros (inactive), not as garbage.
    memset(bulletPool + capacity_, 0, static_cast<size_t>(grown - capacity_) * sizeof(Bullet));
    capacity_ = static_cast<int32_t>(grown);
    return true;
}

int32_t BulletWorld::AllocBulletSlot() {
    int32_t slot = firstFreeHint_;
    while (slot <= bulletPoolTop && bulletPool[slot].active) slot++;
    if (slot > bulletPoolTop) {
        if (!Reserve(slot)) return 0;
        bulletPoolTop = slot;
    }
    firstFreeHint_ = slot;
    return slot;
}

double Distance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

void BulletWorld::UpdateBullets() {
    const double px = playerPos.x, py = playerPos.y;
    for (int32_t i = 1; i <= bulletPoolTop; i++) {
        Bullet& b = bulletPool[i];
        if (!b.active) continue;
        b.x = b.x - b.speed * b.dirX;
        b.y = b.y - b.speed * b.dirY;
        if (b.x < -10 || b.x > 810 || b.y < -10 || b.y > 610) b.active = 0;
        const double d = Distance(b.x, b.y, px, py);
        if (d < 6) {
            b.active = 0;
            collisionCount++;
        } else if (d < 16 && b.semiCollidable) {
            semiCollisionCount++;
            b.semiCollidable = 0;
        }
        if (!b.active && i < firstFreeHint_) firstFreeHint_ = i;
    }
}

void BulletWorld::ResetBulletPool() {
    bulletPoolTop = 0;
    firstFreeHint_ = 1;
}

void BulletWorld::Reset() {
    ResetBulletPool();
    collisionCount = semiCollisionCount = 0;
    playerPos = Vector2{};
}
