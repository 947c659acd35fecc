// bullet_world.h: the bullet world -- the bullets in one growable array of
// Bullet records indexed by slot number, their allocation, the frame's
// motion, culling and collision counting against the player's position.
//
// The pass keeps a bit per slot that may hold a live bullet (set when a slot
// is handed out, cleared when the pass finds or makes it free), so runs of
// free slots cost a word test per 64 slots, and decides the distance tests
// on the squared distance where that gives the same answer as Distance.
//
// Depends on nothing: no engine, no script. The host functions (script/) and
// the test bed (game/) both work on a BulletWorld; every world is separate,
// so a test or a tool may hold several.
#pragma once

#include <cstdint>

struct Vector2 {
    double x = 0, y = 0;
};

struct Bullet {
    double x;                // play-field position
    double y;
    double dirX;             // unit direction; the bullet moves against it
    double dirY;
    double speed;            // units a frame
    int32_t active;          // 1 while the slot holds a live bullet
    int32_t semiCollidable;  // 1 until its one semi-collision is counted
    int32_t spriteIndex;     // sprite-table entry it is drawn with
    uint32_t color;          // 0xAARRGGBB
};

// sqrt((x1 - x2)^2 + (y1 - y2)^2).
double Distance(double x1, double y1, double x2, double y2);

class BulletWorld {
public:
    BulletWorld() = default;
    ~BulletWorld();
    BulletWorld(const BulletWorld&) = delete;
    BulletWorld& operator=(const BulletWorld&) = delete;

    // Slots 1 .. bulletPoolTop hold bullets; slot 0 exists but is never
    // handed out. The storage may hold more records than that (it grows
    // geometrically); nothing may read beyond bulletPoolTop. Null before the
    // first allocation.
    Bullet* bulletPool = nullptr;
    // The highest slot handed out so far; never decreases except by
    // ResetBulletPool.
    int32_t bulletPoolTop = 0;
    int32_t collisionCount = 0;
    int32_t semiCollisionCount = 0;
    // The player the collision tests are made against.
    Vector2 playerPos;

    // The lowest slot in 1 .. bulletPoolTop whose bullet is not active, or,
    // when all are, bulletPoolTop + 1 (which becomes the new top). The record
    // holds stale values; the caller writes the fields it needs. Costs
    // amortised constant time: the world remembers where the first free slot
    // can be, so slots are freed only by UpdateBullets (or ResetBulletPool) --
    // code that clears a bullet's active itself breaks the first-fit
    // guarantee. Returns 0 when the storage cannot grow; AllocFailure() then
    // says why, and nothing has changed.
    int32_t AllocBulletSlot();
    const char* AllocFailure() const { return allocFailure_; }

    // One frame: for every live bullet in rising slot order, move it by speed
    // against its direction, retire it when it left -10 .. 810 x -10 .. 610,
    // and test it against playerPos: closer than 6 is a collision (counted,
    // bullet retired), else closer than 16 is a semi-collision (counted once
    // a bullet).
    void UpdateBullets();

    // Calls f(slot, bullet) for every active bullet in 1 .. bulletPoolTop,
    // in rising slot order, skipping runs of free slots a word at a time. f
    // must not allocate or free slots.
    template <class F>
    void ForEachActive(F f) const;

    // Start-up's emptying of the pool: bulletPoolTop = 0. The storage and its
    // records stay (stale); the next allocation hands out slot 1 again. The
    // collision counts and the player are not touched.
    void ResetBulletPool();

    // ResetBulletPool, the counts back to 0 and the player to (0, 0): a world
    // as it was made, keeping its storage.
    void Reset();

private:
    bool Reserve(int32_t slot);

    // Bit s % 64 of maybeLive_[s / 64] is set for every active slot s (and
    // perhaps for a few free ones): AllocBulletSlot sets it, the pass clears
    // it for slots it finds or leaves free. Slots are made active only by
    // the caller of AllocBulletSlot, so no active slot has its bit clear.
    uint64_t* maybeLive_ = nullptr;

    int32_t capacity_ = 0;       // records the storage holds (slots 0 .. capacity_ - 1)
    int32_t firstFreeHint_ = 1;  // every slot in 1 .. firstFreeHint_ - 1 is active
    char allocFailure_[96] = {};
};

template <class F>
void BulletWorld::ForEachActive(F f) const {
    const int32_t top = bulletPoolTop;
    if (top == 0) return;
    for (int32_t w = 0; w <= top >> 6; w++) {
        for (uint64_t bits = maybeLive_[w]; bits; bits &= bits - 1) {
            const int32_t slot = (w << 6) | __builtin_ctzll(bits);
            if (slot > top) return;
            const Bullet& b = bulletPool[slot];
            if (b.active) f(slot, b);
        }
    }
}
