// laser_world.h: lasers, a kind of shot of their own beside the bullets --
// their table, handles, the frame's motion, the segments each is cut into
// once a frame, and the player's hits against them.
//
// Three kinds:
//   - straight: an origin (x, y), a heading, a length and a hit width; it
//     lies from the origin along its heading. It may warn for a number of
//     frames first, hitting nothing. It moves and turns as a bullet does
//     (speed 0 unless given one).
//   - loose: a segment of a length whose front (x, y) flies as a bullet
//     does, the rest trailing behind it.
//   - curvy: a head (x, y) that flies as a bullet does, and a body of its
//     last `nodes` positions (the head's included).
// Every laser has a speed, a heading (the machine's: a unit vector it moves
// against, as a bullet's), a width, a look and motion over time
// (BulletMotion, applied exactly as to a bullet). A laser that lies wholly
// outside the field (-10 .. 810 x -10 .. 610) after its move is retired,
// and so is one with a point that is not finite.
//
// Update() cuts every live laser into a polyline (points(), the points of
// laser slot s at PointsOf(s)): a straight or loose laser into one segment,
// a curvy one into one segment between each two body nodes, newest first.
// The hit test reads those very points, and so does the drawing, so a laser
// hits where it is drawn.
//
// Hits: the player's motion over the frame is the segment from where it was
// at the last Update to where it is now. A laser whose warning is not over
// hits nothing. Otherwise, with d the least distance between that segment
// and any of the laser's segments (in double) and h half its width:
//   - d < h is a contact: a collision is counted on the first frame of a
//     contact, and again only after a frame without one; a laser is not
//     removed by a hit. A contact also uses up the laser's semi-collision
//     (as a bullet that hits never semi-collides).
//   - else d < h + 10 counts the laser's one semi-collision of its life.
//
// Handles: bit 31 set (so negative), the generation (1 .. kMaxLaserGeneration)
// in bits 16 .. 30 and the slot (1 .. kMaxLaserSlots) in bits 0 .. 15. A
// bullet's handle is positive, so neither kind's handle ever names a shot of
// the other; a laser handle is stale once its laser is gone, as a bullet's.
//
// The frame splits over a WorkerPool in chunks of lasers, each writing its
// own lasers and points and counting into its own totals, merged in chunk
// order: every result is the one a single thread gives.
//
// Depends on world/world_types.h (Vector2, BulletMotion) and
// world/worker_pool.h. The bullet world holds one (BulletWorld::lasers()),
// steps it in its frame and adds its counts to its own.
#pragma once

#include <cstdint>
#include <vector>

#include "world/worker_pool.h"
#include "world/world_types.h"

enum class LaserKind : int32_t { None = 0, Straight = 1, Loose = 2, Curvy = 3 };

struct Laser {
    double x = 0, y = 0;        // straight: origin; loose: front; curvy: head
    double dirX = 1, dirY = 0;  // unit vector; it flies against it, lies against it
    double speed = 0;
    double length = 0;  // straight, loose: units; curvy: unused (nodes)
    double width = 0;   // hit width: the capsule's half-width is width / 2
    int32_t kind = 0;   // LaserKind; 0: the slot is free
    int32_t look = 1;
    int32_t warn = 0;            // warning frames still to come
    int32_t warning = 0;         // 1 when the latest Update found it warning
    int32_t semiCollidable = 1;  // 1 until its semi-collision is counted or used up
    int32_t touching = 0;        // 1 when the latest Update found a contact
    int32_t nodes = 0;           // curvy: body length N
    int32_t hasMotion = 0;
    BulletMotion motion;
    // The latest Update's points (first .. first + count - 1 of points())
    // and their bounding box.
    int32_t first = 0, count = 0;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// 0xFFFF would let the handle of slot 0xFFFF, generation 0x7FFF, be -1,
// which a task bound to nothing holds.
constexpr int32_t kMaxLaserSlots = 0xFFFE;
constexpr int32_t kMaxLaserGeneration = 0x7FFF;
constexpr int32_t kMaxCurvyNodes = 1024;

// Handle tagging (see above).
constexpr bool IsLaserHandle(int32_t handle) { return handle < 0; }

// The least distance between segments (ax, ay)-(bx, by) and (cx, cy)-(dx,
// dy): 0 when they cross, else the least of the four end points' distances
// to the other segment. Either may be a point.
double SegmentDistance(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy);

class LaserSnapshot;

class LaserWorld {
public:
    // Makes a laser and returns its slot, or 0 when the table is full.
    // Angles are the machine's radians (the direction it moves against).
    int32_t MakeStraight(double x, double y, double angle, double length, double width,
                         int32_t look, int32_t warn);
    int32_t MakeLoose(double x, double y, double speed, double angle, double length, double width,
                      int32_t look);
    // nodes is brought into 1 .. kMaxCurvyNodes.
    int32_t MakeCurvy(double x, double y, double speed, double angle, int32_t nodes, double width,
                      int32_t look);

    int32_t Handle(int32_t slot) const;
    // The slot of the live laser `handle` names, else 0 (stale, or not a
    // laser's handle).
    int32_t HandleSlot(int32_t handle) const;
    bool Retire(int32_t slot);

    // The live laser in `slot` (HandleSlot gave it); changed only through
    // the setters below and the motion.
    const Laser& laser(int32_t slot) const { return lasers_[slot]; }
    Laser& Mutable(int32_t slot) { return lasers_[slot]; }
    // A curvy laser's body keeps at most `nodes` (1 .. kMaxCurvyNodes) from
    // now, its oldest dropped; a straight or loose one's length is set.
    void SetLength(int32_t slot, double length);
    // Motion over time: what the frame applies to it (hasMotion set).
    void SetMotion(int32_t slot, const BulletMotion& motion);

    int32_t LiveCount() const { return live_; }
    int32_t top() const { return top_; }
    int32_t Generation(int32_t slot) const { return generations_[slot]; }

    // f(slot, laser) for every live laser in rising slot order.
    template <class F>
    void ForEachLive(F f) const {
        for (int32_t s = 1; s <= top_; s++)
            if (lasers_[s].kind != 0) f(s, lasers_[s]);
    }

    // The latest Update's points (see above); a laser made since has none.
    const std::vector<Vector2>& points() const { return points_; }
    // A curvy laser's body, newest first (bodyCount of them).
    Vector2 BodyNode(int32_t slot, int32_t i) const;
    int32_t BodyCount(int32_t slot) const { return bodyCount_[slot]; }

    struct Counts {
        int32_t collisions = 0, semiCollisions = 0;
    };
    // One frame: motion, move, body, warning, cut, cull, hits against the
    // player's move from where the last Update saw it to `player`. Split
    // over `workers` when given.
    Counts Update(Vector2 player, WorkerPool* workers);
    // Where the next Update's player move starts (when known).
    bool hasLastPlayer() const { return hasLast_; }
    Vector2 lastPlayer() const { return lastPlayer_; }
    // The player stands at `player` without a laser frame (the bullets' pass
    // ran with no laser about): the next move starts here.
    void NotePlayer(Vector2 player) {
        lastPlayer_ = player;
        hasLast_ = true;
    }

    // Every laser gone; generations kept (handles from before stay stale).
    void Clear();
    // Clear, and the player's last position forgotten.
    void Reset();

    void Save(LaserSnapshot& into) const;
    void Restore(const LaserSnapshot& from);

private:
    int32_t Alloc();
    void PushNode(int32_t slot, double x, double y);

    std::vector<Laser> lasers_{Laser{}};
    std::vector<uint16_t> generations_{0};
    // Curvy bodies: per slot a ring of `nodes` positions, its newest at
    // bodyHead_ and bodyCount_ of them.
    std::vector<std::vector<Vector2>> bodies_{{}};
    std::vector<int32_t> bodyHead_{0}, bodyCount_{0};
    std::vector<Vector2> points_;
    std::vector<int32_t> order_;  // the live slots, a frame's work list
    std::vector<uint8_t> leaving_;
    int32_t top_ = 0, live_ = 0, firstFree_ = 1;
    Vector2 lastPlayer_;
    bool hasLast_ = false;

    friend class LaserSnapshot;
};

// Everything a laser world's later frames depend on.
class LaserSnapshot {
private:
    friend class LaserWorld;
    std::vector<Laser> lasers;
    std::vector<uint16_t> generations;
    std::vector<std::vector<Vector2>> bodies;
    std::vector<int32_t> bodyHead, bodyCount;
    std::vector<Vector2> points;
    int32_t top = 0, live = 0, firstFree = 1;
    Vector2 lastPlayer;
    bool hasLast = false;
};
