// bullet_world.h: the bullet world -- the bullets in one growable array of
// Bullet records indexed by slot number, the operations that make, change
// and retire them, the frame's motion, culling and collision counting
// against the player's position.
//
// The records are the world's own: everyone else reads them (bullets(),
// bullet(slot), ForEachActive) and changes them only through the operations,
// which keep first fit exact -- the next bullet always takes the lowest free
// slot -- without scanning from slot 1.
//
// The pass keeps a bit per slot that may hold a live bullet (set when a slot
// is handed out, cleared when the pass or Retire finds or makes it free), so
// runs of free slots cost a word test per 64 slots, and decides the distance
// tests on the squared distance where that gives the same answer as
// Distance.
//
// Bullets may also have motion over time -- acceleration, spin, extra
// velocity components, each for a number of frames or for ever -- kept in
// small tables of their own beside the records, one a part and one for
// bullets with several, so a bullet that only spins reads 24 bytes of it a
// frame; BulletMotion is how
// callers see and give it. A bullet without motion has no entry and takes
// exactly the pass it always took. A bullet may likewise have a shape of
// its own (BulletShape: hit and graze radii, drawn turned), in one more such
// table; the pass tests a word's bullets with one against their radii after
// the others, and a world without any takes the pass it took before. Every slot
// also keeps a generation, advanced each time a bullet is made in it, so a
// handle (generation << 20 | slot) names one bullet for its life, and a
// birth number (the count of bullets made before it), by which a walk over
// the live bullets (NextLive) passes over those made since it began.
//
// The frame can run over a WorkerPool (SetWorkers): the slots are cut into
// chunks of whole bit words, one a task; each task counts into its own
// totals, and the totals are merged in chunk order, so every result -- the
// counts, every bit of every record, the motion tables, the slots freed, the
// hint and the bits -- is the one a single thread gives.
//
// Depends on nothing but world/worker_pool.h: no engine, no script. The host
// functions (script/) and the test bed (game/) both work on a BulletWorld;
// every world is separate, so a test or a tool may hold several.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "world/laser_world.h"
#include "world/worker_pool.h"
#include "world/world_types.h"

struct Bullet {
    double x;  // play-field position
    double y;
    double dirX;  // unit direction; the bullet moves against it
    double dirY;
    double speed;            // units a frame
    int32_t active;          // 1 while the slot holds a live bullet
    int32_t semiCollidable;  // 1 until its one semi-collision is counted
    int32_t spriteIndex;     // sprite-table entry it is drawn with
    uint32_t color;          // 0xAARRGGBB
};

// sqrt((x1 - x2)^2 + (y1 - y2)^2).
double Distance(double x1, double y1, double x2, double y2);

// A bullet's size and how it is drawn, beyond its record: the radius within
// which the player is hit (a collision), the one within which it is a near
// miss (a semi-collision), and whether it is drawn turned along its heading.
// The default (a bullet that was given none) is the test every bullet always
// had: closer than 6, closer than 16, drawn upright.
struct BulletShape {
    double hit = 6;
    double graze = 16;
    int32_t turned = 0;  // 1: drawn along its heading; only 0 and 1 are kept
};

// The most bullets the pool holds at once (slots 1 .. kMaxBulletSlots):
// 16M records of 56 bytes, about 900 MiB. A script that fires beyond it is
// stopped with the pool's message rather than left to take the machine's
// memory.
constexpr int32_t kMaxBulletSlots = 16 * 1024 * 1024;

// A handle: generation << kHandleSlotBits | slot. Generations run 1 ..
// kMaxGeneration and wrap back to 1; slots above kMaxHandleSlot have no
// handle (0, which is never live).
constexpr int kHandleSlotBits = 20;
constexpr int32_t kMaxHandleSlot = (1 << kHandleSlotBits) - 1;
constexpr int32_t kMaxGeneration = 2047;

// What the operations on one bullet found at its slot. Only Live means the
// operation was done; the caller decides what the others mean to it (the
// host functions raise AboveTop and BelowOne as script errors).
enum class SlotCheck : int32_t {
    Live,      // 1 .. bulletPoolTop, active
    Free,      // 1 .. bulletPoolTop, not active: left alone
    AboveTop,  // above bulletPoolTop
    BelowOne,  // 0 or below
};

class BulletWorld;

// A copy of everything a world's later frames depend on (the records and
// slot bits up to the top, every slot's generation, the motion tables, the
// counts, the player, the allocation hint), taken by BulletWorld::SaveSnapshot
// and given back by RestoreSnapshot. Its buffers are kept from one save to
// the next, so saving into the same snapshot again allocates only when the
// world has grown. Opaque: only the world reads it.
class WorldSnapshot {
public:
    // Live bullets when it was taken.
    int32_t top() const { return top_; }

    // One motion table's copy.
    struct Table {
        std::vector<unsigned char> pages;  // pageCount pages, as the table holds them
        std::vector<uint64_t> bits;        // words 0 .. the top's
        int32_t pageCount = 0, count = 0;
    };

private:
    friend class BulletWorld;
    std::vector<unsigned char> records;  // slots 0 .. top
    std::vector<uint64_t> maybeLive, hasMotion;
    std::vector<uint16_t> generations;  // every slot the world has storage for
    std::vector<uint32_t> births;       // the same slots' birth numbers
    Table tables[4];
    Table shapes;
    int32_t top_ = 0, slotLimit = 0, collisions = 0, semiCollisions = 0;
    int32_t motionCount = 0, turnedCount = 0, firstFreeHint = 1;
    uint32_t made = 0;
    int32_t live = 0;  // active slots
    Vector2 playerPos;
    LaserSnapshot lasers;
};

class BulletWorld {
public:
    BulletWorld() = default;
    ~BulletWorld();
    BulletWorld(const BulletWorld&) = delete;
    BulletWorld& operator=(const BulletWorld&) = delete;

    // The highest slot handed out so far; never decreases except by
    // ResetBulletPool. Read it; only the world writes it.
    int32_t bulletPoolTop = 0;
    // The most slots the pool hands out (kMaxBulletSlots unless a caller
    // wants a smaller bound); beyond it MakeBullet fails with the pool's
    // message.
    int32_t slotLimit = kMaxBulletSlots;
    int32_t collisionCount = 0;
    int32_t semiCollisionCount = 0;
    // The player the collision tests are made against.
    Vector2 playerPos;

    // --- Making bullets ----------------------------------------------------
    // Stores `fields` in the lowest free slot of 1 .. bulletPoolTop, or, when
    // all are taken, in bulletPoolTop + 1 (the new top), and returns the
    // slot. The record is taken as given, `active` too: an inactive one
    // leaves its slot free for the next bullet. Amortised constant time.
    // Returns 0 when the storage cannot grow; AllocFailure() then says why,
    // and nothing has changed.
    int32_t MakeBullet(const Bullet& fields);
    // The bullet a script's CreateBullet makes: live at (x, y), moving
    // `speed` a frame against (cos angle, sin angle), sprite 1, colour
    // 0x80FFFFFF, not yet semi-collided.
    int32_t MakeBullet(double x, double y, double angle, double speed);
    const char* AllocFailure() const { return allocFailure_; }

    // --- Changing a live bullet --------------------------------------------
    // Each checks the slot as CheckSlot does and changes the bullet only when
    // the answer is Live. None changes whether a slot is live.
    SlotCheck CheckSlot(int32_t slot) const;
    SlotCheck SetX(int32_t slot, double x);
    SlotCheck SetY(int32_t slot, double y);
    SlotCheck SetSpeed(int32_t slot, double speed);
    // (dirX, dirY) is stored as given; the bullet moves against it.
    SlotCheck SetDirection(int32_t slot, double dirX, double dirY);
    SlotCheck SetSpriteIndex(int32_t slot, int32_t spriteIndex);
    SlotCheck SetColor(int32_t slot, uint32_t color);

    // Retires the live bullet in `slot`: its slot is free from now on, as if
    // the pass had culled it (the record keeps its last values; the next
    // MakeBullet takes it when no lower slot is free). A free or
    // out-of-range slot is left alone; the answer says which it was.
    SlotCheck Retire(int32_t slot);

    // --- Handles -----------------------------------------------------------
    // The handle of the live bullet in `slot`; 0 when the slot is outside 1
    // .. bulletPoolTop, free, or above kMaxHandleSlot.
    int32_t Handle(int32_t slot) const;
    // The slot of the live bullet `handle` names, or 0 when the handle is
    // stale (its slot free, beyond the top, or holding a later bullet).
    int32_t HandleSlot(int32_t handle) const;
    // The slot's generation: 0 before its first bullet, then 1 ..
    // kMaxGeneration. Kept across ResetBulletPool and Reset, so a handle
    // from before them stays stale.
    int32_t Generation(int32_t slot) const { return generations_[slot]; }

    // --- Walking and clearing ------------------------------------------------
    // The birth number the next bullet made gets: every bullet made from now
    // on is born at or after this mark. Counts wrap at 2^32; a mark tells
    // the bullets made before it from those made after for 2^31 bullets.
    uint32_t BirthMark() const { return made_; }
    // The lowest live slot above `after` (1 .. min(bulletPoolTop,
    // kMaxHandleSlot)) whose bullet was born before `mark`, or 0 when there
    // is none. Runs of free slots cost a word test per 64, so walking every
    // bullet this way is linear in the top.
    int32_t NextLive(int32_t after, uint32_t mark) const;
    // How many bullets are live: kept as bullets are made and retired, so
    // asking costs nothing.
    int32_t LiveCount() const { return liveCount_; }
    // Retires (as Retire does) every live bullet whose distance from (x, y)
    // is r or less -- every live bullet when r is +infinity -- and returns
    // how many. A NaN r retires none.
    int32_t RetireWithin(double x, double y, double r);
    // --- Motion over time ----------------------------------------------------
    // Whether the live bullet has motion (given by SetMotion, even one that
    // changes nothing, until it dies).
    bool HasMotion(int32_t slot) const;
    // The live bullet's motion, or nothing when it has none (or the slot is
    // not live). A copy: change it and give it back with SetMotion.
    std::optional<BulletMotion> FindMotion(int32_t slot) const;
    // Gives the live bullet `motion` (its `slot` is ignored), replacing what
    // it had; from then on the bullet has motion until it dies. Each part
    // that differs from the default in any bit gets an entry in that part's
    // table; the others cost it nothing. False, with nothing changed, when
    // the slot is not live or a table cannot grow.
    bool SetMotion(int32_t slot, const BulletMotion& motion);
    // How many live bullets have motion.
    int32_t motionCount() const { return motionCount_; }

    // --- Sizes and headings --------------------------------------------------
    // Whether the live bullet has a shape of its own (one that differs from
    // BulletShape{} in some bit), until it dies.
    bool HasShape(int32_t slot) const;
    // The live bullet's shape: its own, or the default (also for a slot
    // that is not live).
    BulletShape ShapeOf(int32_t slot) const;
    // Whether the live bullet is drawn along its heading.
    bool Turned(int32_t slot) const;
    // Gives the live bullet `shape` (turned kept as 0 or 1: any other value
    // is 1). One equal to the default in every bit drops the bullet's own,
    // so it takes the pass plain bullets take. False, with nothing changed,
    // when the slot is not live or the table cannot grow.
    bool SetShape(int32_t slot, BulletShape shape);
    // How many live bullets have a shape of their own; how many of them are
    // turned.
    int32_t shapeCount() const { return shape_.count; }
    int32_t turnedCount() const { return turnedCount_; }
    // --- Lasers ------------------------------------------------------------
    // The lasers beside the bullets: their own table and handles (see
    // laser_world.h). UpdateBullets steps them after the bullets, against
    // the same player, and adds their counts to collisionCount and
    // semiCollisionCount; Reset, the snapshots and ReleaseStorage cover them
    // too, ResetBulletPool clears them.
    LaserWorld& lasers() { return lasers_; }
    const LaserWorld& lasers() const { return lasers_; }

    // --- Reading -----------------------------------------------------------
    // The records of slots 0 .. bulletPoolTop, read-only; null before the
    // first bullet. Slot 0 is never handed out. The storage may move when a
    // bullet is made, so do not keep the pointer across MakeBullet.
    const Bullet* bullets() const { return bulletPool; }
    // The record in `slot`, 0 .. bulletPoolTop; whether it is live is its
    // `active`.
    const Bullet& bullet(int32_t slot) const { return bulletPool[slot]; }

    // Calls f(slot, bullet) for every active bullet in 1 .. bulletPoolTop,
    // in rising slot order, skipping runs of free slots a word at a time. f
    // must not make or retire bullets.
    template <class F>
    void ForEachActive(F f) const {
        ForEachActiveIn(0, bulletPoolTop + 1, f);
    }
    // The same over the slots first .. end - 1 only.
    template <class F>
    void ForEachActiveIn(int32_t first, int32_t end, F f) const;

    // --- The frame ---------------------------------------------------------
    // One frame, in this order:
    // 1. Motion: for each bullet with motion, each part whose frame count is
    //    not 0 is applied -- speed += accel, then brought to speedLimit and
    //    the cap; the direction turned by spin (the dir vector rotated by
    //    cos/sin of spin); vx += ax, vy += ay, then the cap -- and its count
    //    goes down when above 0; then x += vx, y += vy.
    // 2. For every live bullet in rising slot order, move it by speed
    //    against its direction, retire it when it left -10 .. 810 x -10 ..
    //    610 or its x or y is not a number (NaN: a NaN or infinite speed,
    //    direction, spin or motion put it nowhere, which is treated as
    //    having left), and test it against playerPos: closer than 6 is a collision
    //    (counted, bullet retired), else closer than 16 is a semi-collision
    //    (counted once a bullet); a bullet with a shape is tested against
    //    its own hit and graze radii instead.
    // 3. The motion and shape of every bullet step 2 retired are dropped.
    // 4. The lasers' frame (LaserWorld::Update) against the same playerPos,
    //    its counts added; with no laser live, only the player's position is
    //    noted as the start of the next frame's move.
    // Each bullet's motion changes only that bullet, so steps 1 and 2 run as
    // one pass over the slots: a bullet's motion is applied right before its
    // move, which gives the same result as the order above. With workers
    // set, that pass is split over them; the results are the same to the
    // bit. Step 3 runs on the calling thread, in table order.
    void UpdateBullets();

    // The pool UpdateBullets splits its work over; null (the default) runs
    // it on the calling thread alone. Not owned: it must outlive its use.
    void SetWorkers(WorkerPool* workers) { workers_ = workers; }
    WorkerPool* Workers() const { return workers_; }
    // Whether the bullets' pass, as the pool stands, would be split over the
    // workers (more than one chunk): a host may then get them ready ahead.
    bool PassUsesWorkers() const;

    // How the pass cuts slots 0 .. top among `threads` threads: `tasks`
    // chunks of whole 64-slot words, chunk k starting at FirstSlot(k) (a
    // multiple of 64; FirstSlot(tasks) is past the last). kChunksPerThread
    // chunks a thread (at most WorkerPool::kMaxThreads), fewer when the pool
    // is small: a chunk holds at least kGrainWords words.
    struct PassSplit {
        int tasks;
        int32_t words;
        int32_t FirstSlot(int k) const {
            return static_cast<int32_t>(static_cast<int64_t>(words) * k / tasks) << 6;
        }
    };
    static constexpr int32_t kGrainWords = 128;
    static constexpr int kChunksPerThread = 4;
    static PassSplit SplitPass(int32_t top, int threads);
    static int ChunksFor(int threads);

    // Start-up's emptying of the pool: bulletPoolTop = 0. The storage and its
    // records stay (stale); the next bullet gets slot 1 again. The collision
    // counts and the player are not touched; all motion is dropped.
    void ResetBulletPool();

    // ResetBulletPool, the counts back to 0 and the player to (0, 0): a world
    // as it was made, keeping its storage.
    void Reset();

    // --- Snapshots ---------------------------------------------------------
    // Copies the world's state into `into` (see WorldSnapshot): O(top) time,
    // reusing its buffers. False when they cannot grow (into is then
    // unusable until a save succeeds).
    bool SaveSnapshot(WorldSnapshot& into) const;
    // Puts the world back as it was when `from` was taken: every later frame
    // gives the results the world gave after the save, to the bit. The
    // storage grows when it must (false, the world then as ReleaseStorage
    // leaves it, when it cannot); the workers are not part of the state.
    bool RestoreSnapshot(const WorldSnapshot& from);

    // ResetBulletPool, then the storage itself given back (records, slot
    // bits, generations, motion), so a world that once held millions holds
    // nothing. Generations start over: only for when nothing keeps a handle
    // (a reload of the pattern).
    void ReleaseStorage();

private:
    // The lowest slot in 1 .. bulletPoolTop whose bullet is not active, or,
    // when all are, bulletPoolTop + 1 (which becomes the new top); 0 when the
    // storage cannot grow. The record holds stale values, which MakeBullet
    // overwrites at once. The world remembers where the first free slot can
    // be (firstFreeHint_), which is why only the world may free slots: the
    // pass, Retire and ResetBulletPool keep the hint; a record whose active
    // was cleared anywhere else would be missed by the next allocation.
    int32_t AllocBulletSlot();
    // Steps 1 to 3 of UpdateBullets.
    void UpdateBulletPass();
    bool Reserve(int32_t slot);
    int32_t SlotLimit() const {
        return slotLimit > 0 && slotLimit < kMaxBulletSlots ? slotLimit : kMaxBulletSlots;
    }
    // The record in `slot` when it is live, else null with `check` saying
    // why.
    Bullet* LiveBullet(int32_t slot, SlotCheck& check);
    // What one chunk of the pass found: its counts, its lowest freed slot
    // (INT32_MAX when it freed none), how many bullets with motion it freed,
    // and how many entries of each part's table those held.
    struct PassTotals {
        int32_t collisions = 0;
        int32_t semiCollisions = 0;
        int32_t firstFreed = INT32_MAX;
        int32_t freed = 0;  // bullets the chunk retired
        int32_t motionFreed = 0;
        int32_t partsFreed[4] = {};
        int32_t shapesFreed = 0, turnedFreed = 0;
    };
    // Steps 1 and 2 over bit words w0 .. w1 - 1 (slots above bulletPoolTop
    // left alone); kMotion false when no bullet has motion, kShapes false
    // when none has a shape: both false is the pass plain bullets always
    // took.
    template <bool kMotion, bool kShapes>
    PassTotals PassWords(int32_t w0, int32_t w1);
    // Step 1 for the slots with motion in word w (their bits in the part
    // tables' words aw, sw, cw, mw: live bullets only).
    void ApplyParts(int32_t w, uint64_t aw, uint64_t sw, uint64_t cw, uint64_t mw);
    // Step 2 over the slots of `bits` in word w; clears from `keep` the
    // slots it finds or leaves free.
    void PassWord(int32_t w, uint64_t bits, uint64_t& keep, PassTotals& t);
    // The same for the bullets with a shape (`bits`, all live), each tested
    // against its own radii.
    void PassShapedWord(int32_t w, uint64_t bits, uint64_t& keep, PassTotals& t);
    // Drops the motion of the live `slot` if it has one.
    void DropMotion(int32_t slot);
    // Drops the shape of the live `slot` if it has one.
    void DropShape(int32_t slot);

    // Slots 1 .. bulletPoolTop hold bullets; slot 0 exists but is never
    // handed out. The storage may hold more records than that (it grows
    // geometrically); nothing reads beyond bulletPoolTop. Null before the
    // first allocation.
    Bullet* bulletPool = nullptr;

    // Bit s % 64 of maybeLive_[s / 64] is set for every active slot s (and
    // perhaps for a few free ones): AllocBulletSlot sets it, the pass and
    // Retire clear it for slots they find or leave free. Slots are made
    // active only by MakeBullet, so no active slot has its bit clear.
    uint64_t* maybeLive_ = nullptr;
    // Bit s of hasMotion_ is set exactly for the live bullets with motion.
    uint64_t* hasMotion_ = nullptr;

    // Per slot (capacity_ of them): its generation.
    uint16_t* generations_ = nullptr;
    // Per slot: the birth number of its latest bullet; made_ is the next one.
    uint32_t* births_ = nullptr;
    uint32_t made_ = 0;
    int32_t liveCount_ = 0;  // the active slots in 1 .. bulletPoolTop

public:
    // The three parts' entries, what the pass reads (hot) and what only the
    // readers do (cold), and a table of each.
    struct AccelHot {
        int32_t frames;
        int32_t unused;
        double accel, limit;
    };
    struct SpinHot {
        int32_t frames;
        int32_t turns;  // spin != 0: a zero spin turns nothing, not even -0
        double cos, sin;
    };
    struct ComponentHot {
        int32_t frames;
        int32_t unused;
        double vx, vy, ax, ay;
    };
    // A bullet with two or three parts: all of them in one entry.
    struct MixedHot {
        AccelHot accel;
        SpinHot spin;
        ComponentHot components;
    };
    struct SpinCold {
        double spin;
    };
    // The cap, read by the pass only for the entries whose page bit
    // `capped` is set (maxSpeed >= 0).
    struct CapCold {
        double maxSpeed;
    };
    struct MixedCold {
        double spin;
        double maxSpeed;
    };
    // A bullet's shape: the radii the pass reads, and the flag only the
    // drawing does.
    struct ShapeHot {
        double hit, graze;
    };
    struct ShapeCold {
        int32_t turned;
    };
    // A table keeps a page for each bit word with an entry in it: the
    // word's entries by the slot's bit, so the pass finds a word's page once
    // and each bullet's entry beside its neighbours'. The pages are dense
    // (a page whose word has no entry left is dropped, the last moved into
    // its place).
    template <class Hot, class Cold>
    struct PartTable {
        struct Page {
            Hot hot[64];
            Cold cold[64];
            // The entries given for ever (a negative count, which never
            // changes), which the pass need not count down.
            uint64_t forever;
            // The entries with a cap (tables with a CapCold or MixedCold),
            // which the pass applies in a loop of their own, so the others
            // take the pass they took before there were caps.
            uint64_t capped;
            int32_t word;
        };
        Page* pages = nullptr;
        int32_t pageCount = 0, pageCapacity = 0;
        // Per bit word (made at the table's first entry): 1 + the index of
        // its page, 0 when it has none.
        int32_t* pageOf = nullptr;
        // Per bit word: the slots with an entry (live ones only).
        uint64_t* bits = nullptr;
        int32_t count = 0;  // entries
    };

private:
    PartTable<AccelHot, CapCold> accel_;
    PartTable<SpinHot, SpinCold> spin_;
    PartTable<ComponentHot, CapCold> components_;
    PartTable<MixedHot, MixedCold> mixed_;
    int32_t motionCount_ = 0;
    // The bullets' own shapes, in a table of the same kind; its bits are
    // the live bullets that have one.
    PartTable<ShapeHot, ShapeCold> shape_;
    int32_t turnedCount_ = 0;

    LaserWorld lasers_;
    int32_t capacity_ = 0;       // records the storage holds (slots 0 .. capacity_ - 1)
    int32_t firstFreeHint_ = 1;  // every slot in 1 .. firstFreeHint_ - 1 is active
    WorkerPool* workers_ = nullptr;
    char allocFailure_[96] = {};
};

inline int32_t BulletWorld::MakeBullet(const Bullet& fields) {
    const int32_t slot = AllocBulletSlot();
    if (slot != 0) {
        bulletPool[slot] = fields;
        if (fields.active) liveCount_++;
    }
    return slot;
}

inline int32_t BulletWorld::MakeBullet(double x, double y, double angle, double speed) {
    const int32_t slot = AllocBulletSlot();
    if (slot == 0) return 0;
    Bullet& b = bulletPool[slot];
    b.active = 1;
    liveCount_++;
    b.x = x;
    b.y = y;
    b.dirX = std::cos(angle);
    b.dirY = std::sin(angle);
    b.speed = speed;
    b.spriteIndex = 1;
    b.color = 0x80FFFFFF;
    b.semiCollidable = 1;
    return slot;
}

// The order of the tests is the order of the messages the host functions
// give; the two out-of-range answers cannot both hold (bulletPoolTop >= 0).
inline SlotCheck BulletWorld::CheckSlot(int32_t slot) const {
    if (slot > bulletPoolTop) return SlotCheck::AboveTop;
    if (slot < 1) return SlotCheck::BelowOne;
    return bulletPool[slot].active ? SlotCheck::Live : SlotCheck::Free;
}

inline Bullet* BulletWorld::LiveBullet(int32_t slot, SlotCheck& check) {
    check = CheckSlot(slot);
    return check == SlotCheck::Live ? &bulletPool[slot] : nullptr;
}

inline int32_t BulletWorld::Handle(int32_t slot) const {
    if (CheckSlot(slot) != SlotCheck::Live || slot > kMaxHandleSlot) return 0;
    return generations_[slot] << kHandleSlotBits | slot;
}

inline int32_t BulletWorld::HandleSlot(int32_t handle) const {
    const int32_t slot = handle & kMaxHandleSlot;
    // A negative handle has generation bits no slot holds.
    if (handle <= 0 || CheckSlot(slot) != SlotCheck::Live) return 0;
    return generations_[slot] == handle >> kHandleSlotBits ? slot : 0;
}

inline bool BulletWorld::HasMotion(int32_t slot) const {
    return CheckSlot(slot) == SlotCheck::Live && (hasMotion_[slot >> 6] >> (slot & 63) & 1) != 0;
}

inline SlotCheck BulletWorld::SetX(int32_t slot, double x) {
    SlotCheck check;
    if (Bullet* b = LiveBullet(slot, check)) b->x = x;
    return check;
}

inline SlotCheck BulletWorld::SetY(int32_t slot, double y) {
    SlotCheck check;
    if (Bullet* b = LiveBullet(slot, check)) b->y = y;
    return check;
}

inline SlotCheck BulletWorld::SetSpeed(int32_t slot, double speed) {
    SlotCheck check;
    if (Bullet* b = LiveBullet(slot, check)) b->speed = speed;
    return check;
}

inline SlotCheck BulletWorld::SetDirection(int32_t slot, double dirX, double dirY) {
    SlotCheck check;
    if (Bullet* b = LiveBullet(slot, check)) {
        b->dirX = dirX;
        b->dirY = dirY;
    }
    return check;
}

inline SlotCheck BulletWorld::SetSpriteIndex(int32_t slot, int32_t spriteIndex) {
    SlotCheck check;
    if (Bullet* b = LiveBullet(slot, check)) b->spriteIndex = spriteIndex;
    return check;
}

inline SlotCheck BulletWorld::SetColor(int32_t slot, uint32_t color) {
    SlotCheck check;
    if (Bullet* b = LiveBullet(slot, check)) b->color = color;
    return check;
}

inline bool BulletWorld::HasShape(int32_t slot) const {
    return CheckSlot(slot) == SlotCheck::Live && shape_.bits &&
           (shape_.bits[slot >> 6] >> (slot & 63) & 1) != 0;
}

inline bool BulletWorld::Turned(int32_t slot) const {
    return turnedCount_ != 0 && HasShape(slot) &&
           shape_.pages[shape_.pageOf[slot >> 6] - 1].cold[slot & 63].turned != 0;
}

template <class F>
void BulletWorld::ForEachActiveIn(int32_t first, int32_t end, F f) const {
    const int32_t top = bulletPoolTop;
    if (top == 0) return;
    if (end > top + 1) end = top + 1;
    if (first >= end) return;
    // The first word's slots below `first` and the last's from `end` on are
    // masked off, so the loop over a word's bits tests nothing else.
    const int32_t last = (end - 1) >> 6;
    uint64_t mask = ~uint64_t{0} << (first & 63);
    for (int32_t w = first >> 6; w <= last; w++, mask = ~uint64_t{0}) {
        if (w == last && (end & 63) != 0) mask &= ~uint64_t{0} >> (64 - (end & 63));
        const Bullet* const word = bulletPool + (static_cast<int64_t>(w) << 6);
        for (uint64_t bits = maybeLive_[w] & mask; bits; bits &= bits - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
            const Bullet& b = word[bit];
            if (b.active) f((w << 6) | static_cast<int32_t>(bit), b);
        }
    }
}
