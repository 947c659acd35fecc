// bullet_pool.cpp: the bullet pool (see bullet_pool.h).
//
// First fit without a scan from slot 1: firstFreeHint is a slot number such
// that every slot below it is active. Allocation scans up from the hint and
// leaves it at the slot it returns; UpdateBullets lowers it when it retires a
// bullet below it. The storage doubles when it is full, so creating n
// bullets costs O(n) time and O(log n) reallocations.
#include "game/bullet_pool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/world.h"
#include "script/script_error.h"

Bullet* bulletPool = nullptr;
int32_t bulletPoolTop = 0;
int32_t collisionCount = 0;
int32_t semiCollisionCount = 0;

namespace {

int32_t capacity = 0;       // records the storage holds (slots 0 .. capacity - 1)
int32_t firstFreeHint = 1;  // every slot in 1 .. firstFreeHint - 1 is active

// Makes room for slots 0 .. slot.
void Reserve(int32_t slot) {
    if (slot < capacity) return;
    int64_t grown = capacity < 16 ? 16 : static_cast<int64_t>(capacity) * 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    if (slot >= grown) ScriptHostFatal("bullet pool", "cannot grow beyond %d slots", capacity - 1);
    void* storage = realloc(bulletPool, static_cast<size_t>(grown) * sizeof(Bullet));
    if (!storage)
        ScriptHostFatal("bullet pool", "cannot grow the storage to %lld records",
                        static_cast<long long>(grown));
    bulletPool = static_cast<Bullet*>(storage);
    // Records never handed out read as zeros (inactive), not as garbage.
    memset(bulletPool + capacity, 0, static_cast<size_t>(grown - capacity) * sizeof(Bullet));
    capacity = static_cast<int32_t>(grown);
}

}  // namespace

int32_t AllocBulletSlot() {
    int32_t slot = firstFreeHint;
    while (slot <= bulletPoolTop && bulletPool[slot].active) slot++;
    if (slot > bulletPoolTop) {
        Reserve(slot);
        bulletPoolTop = slot;
    }
    firstFreeHint = slot;
    return slot;
}

double Distance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

void UpdateBullets() {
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
        if (!b.active && i < firstFreeHint) firstFreeHint = i;
    }
}

void ResetBulletPool() {
    bulletPoolTop = 0;
    firstFreeHint = 1;
}
