// laser_world.cpp: lasers (see laser_world.h).
//
// A frame lists the live slots, gives each laser its place in the point
// array (2 points for a straight or loose laser, up to `nodes` for a curvy
// one), and then runs one pass over chunks of that list, each laser moved,
// cut and tested by itself. Retiring is left to the calling thread after
// the pass, in slot order, so the free-slot hint and the counts come out as
// one thread gives them.
//
// The hit test first compares the laser's bounding box, grown by the
// semi-collision reach plus a unit of slack, with the player's move's box:
// most lasers are far from the player and cost four comparisons.
#include "world/laser_world.h"

#include <algorithm>
#include <cmath>

namespace {

// Projects the point onto the segment and clamps the projection to its ends: t is 0 at a, 1 at b.
// A segment of zero length keeps t = 0, which avoids the division and gives the distance to a;
// SegmentDistance relies on this when it is handed a single point.
double PointSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double ex = bx - ax, ey = by - ay;
    const double len2 = ex * ex + ey * ey;
    double t = 0;
    if (len2 > 0) {
        t = ((px - ax) * ex + (py - ay) * ey) / len2;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    const double qx = ax + t * ex - px, qy = ay + t * ey - py;
    return std::sqrt(qx * qx + qy * qy);
}

// The sign of the turn a -> b -> c.
double Orient(double ax, double ay, double bx, double by, double cx, double cy) {
    // Only the sign matters to the caller: positive and negative are opposite turns, 0 means the
    // three points are in line.
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether the segment meets the field's box (Liang-Barsky clipping). One
// with an end that is not finite, or beyond the lasers' reach, meets
// nothing: it is retired.
bool SegmentMeetsField(Vector2 a, Vector2 b) {
    if (!WithinLaserReach(a.x, a.y) || !WithinLaserReach(b.x, b.y)) return false;
    // An end inside the box settles it, so the clipping below runs only for segments with both
    // ends outside.
    if (InField(a.x, a.y) || InField(b.x, b.y)) return true;
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // The part of the segment inside the box is t0 .. t1 along a -> b. Each i is one side: p says
    // how fast the segment moves outward across it, q how far inside it a lies (negative when
    // outside).
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - kFieldMinX, kFieldMaxX - a.x, a.y - kFieldMinY, kFieldMaxY - a.y};
    for (int i = 0; i < 4; i++) {
        // Parallel to this side: the segment never crosses it, so it is either wholly outside or
        // not limited by it at all.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p enters through this side and can only raise t0; a positive one leaves and
        // can only lower t1. With a.x 10 left of kFieldMinX and dx = 40, p = -40 and q = -10, so r
        // = 0.25 and the first quarter is cut off.
        if (p[i] < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

// A frame of motion over time, as the bullet pass applies it (see
// BulletWorld::UpdateBullets): accel (then the limit and the cap), spin,
// then the components (and their cap) added to the position.
void ApplyMotion(Laser& l) {
    BulletMotion& m = l.motion;
    // A part with a count of 0 is over, a positive count runs down by one a frame, and a negative
    // one is never changed, so it lasts for ever. The count goes down even when the part's value
    // is 0.
    if (m.accelFrames != 0) {
        if (m.accel != 0) {
            double speed = l.speed + m.accel;
            // The limit lies on the side the speed is heading for: a ceiling when accelerating, a
            // floor when slowing. Speed 3 with accel 0.5 and limit 3.2 gives 3.5, brought back to
            // 3.2.
            if (m.accel > 0 ? speed > m.speedLimit : speed < m.speedLimit) speed = m.speedLimit;
            // A negative maxSpeed means no cap. The cap bounds only the end the acceleration
            // pushes towards, so a positive accel leaves a speed below -cap to climb by itself.
            if (m.maxSpeed >= 0) {
                const double cap = m.maxSpeed;
                if (m.accel > 0 ? speed > cap : speed < -cap) speed = m.accel > 0 ? cap : -cap;
            }
            l.speed = speed;
        }
        if (m.accelFrames > 0) m.accelFrames--;
    }
    if (m.spinFrames != 0) {
        // The rotation uses the stored spinCos and spinSin, not spin itself, so whoever sets spin
        // must set those two with it. A zero spin is skipped so the direction keeps its exact
        // bits.
        if (m.spin != 0) {
            const double dx = l.dirX, dy = l.dirY;
            l.dirX = dx * m.spinCos - dy * m.spinSin;
            l.dirY = dx * m.spinSin + dy * m.spinCos;
        }
        if (m.spinFrames > 0) m.spinFrames--;
    }
    if (m.componentFrames != 0) {
        if (m.ax != 0 || m.ay != 0) {
            m.vx += m.ax;
            m.vy += m.ay;
            // Scales both components alike, so the cap shortens the velocity without turning it:
            // (6, 8) with a cap of 5 has squared length 100, k = 0.5, and becomes (3, 4). It is
            // tested only on frames that accelerate; a velocity given above the cap with no ax or
            // ay stays as given.
            if (m.maxSpeed >= 0) {
                const double squared = m.vx * m.vx + m.vy * m.vy;
                if (squared > m.maxSpeed * m.maxSpeed) {
                    const double k = m.maxSpeed / std::sqrt(squared);
                    m.vx *= k;
                    m.vy *= k;
                }
            }
        }
        if (m.componentFrames > 0) m.componentFrames--;
    }
    // Outside the count on purpose of the rule: once componentFrames reaches 0 the velocity stops
    // changing but still carries the laser.
    if (m.vx != 0 || m.vy != 0) {
        l.x += m.vx;
        l.y += m.vy;
    }
}

}  // namespace

// The least distance between segments a-b and c-d. When each segment's ends lie strictly on
// opposite sides of the other they cross, and the distance is 0. Otherwise the nearest pair
// includes an end of one of them, so the four end-to-segment distances are enough; touching,
// collinear and single-point segments have a zero turn and are handled there too.
double SegmentDistance(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy) {
    const double o1 = Orient(ax, ay, bx, by, cx, cy), o2 = Orient(ax, ay, bx, by, dx, dy);
    const double o3 = Orient(cx, cy, dx, dy, ax, ay), o4 = Orient(cx, cy, dx, dy, bx, by);
    if (((o1 < 0 && o2 > 0) || (o1 > 0 && o2 < 0)) && ((o3 < 0 && o4 > 0) || (o3 > 0 && o4 < 0)))
        return 0;
    return std::min(
        std::min(PointSegment(ax, ay, cx, cy, dx, dy), PointSegment(bx, by, cx, cy, dx, dy)),
        std::min(PointSegment(cx, cy, ax, ay, bx, by), PointSegment(dx, dy, ax, ay, bx, by)));
}

// Takes the lowest free slot and returns 0, with nothing changed, when all kMaxLaserSlots are
// live. The slot is counted in live_ at once, so the caller must give it a non-zero kind; kind 0
// is what marks a slot free. Growing the vectors can move the records, so no Laser reference may
// be held across this call.
int32_t LaserWorld::Alloc() {
    int32_t slot = firstFree_;
    while (slot <= top_ && lasers_[slot].kind != 0) slot++;
    if (slot > kMaxLaserSlots) return 0;
    if (slot > top_) {
        top_ = slot;
        // Retire lowers top_ without shrinking the vectors, so a new top often has storage
        // already. The five vectors grow together, and the size of lasers_ stands for all of them.
        if (static_cast<int32_t>(lasers_.size()) <= slot) {
            lasers_.resize(slot + 1);
            generations_.resize(slot + 1, 0);
            bodies_.resize(slot + 1);
            bodyHead_.resize(slot + 1, 0);
            bodyCount_.resize(slot + 1, 0);
        }
    }
    // Slots 1 .. firstFree_ - 1 are all live, which lets the next search start here.
    firstFree_ = slot + 1;
    // Runs 1 .. kMaxLaserGeneration and wraps back to 1, never to 0. Advancing it here makes
    // handles to the slot's previous laser stale.
    generations_[slot] = static_cast<uint16_t>(generations_[slot] % kMaxLaserGeneration + 1);
    lasers_[slot] = Laser{};
    bodyHead_[slot] = 0;
    bodyCount_[slot] = 0;
    live_++;
    return slot;
}

int32_t LaserWorld::MakeStraight(double x, double y, double angle, double length, double width,
                                 int32_t look, int32_t warn) {
    const int32_t slot = Alloc();
    if (!slot) return 0;
    Laser& l = lasers_[slot];
    l.kind = static_cast<int32_t>(LaserKind::Straight);
    l.x = x, l.y = y, l.dirX = std::cos(angle), l.dirY = std::sin(angle);
    // A negative warn is stored as 0, which lets the laser hit from its first Update.
    l.length = length, l.width = width, l.look = look, l.warn = warn > 0 ? warn : 0;
    return slot;
}

int32_t LaserWorld::MakeLoose(double x, double y, double speed, double angle, double length,
                              double width, int32_t look) {
    // Built as a straight laser and then changed, so only the kind and the speed differ; the
    // record is indexed afresh because Alloc may have moved it.
    const int32_t slot = MakeStraight(x, y, angle, length, width, look, 0);
    if (slot) {
        lasers_[slot].kind = static_cast<int32_t>(LaserKind::Loose);
        lasers_[slot].speed = speed;
    }
    return slot;
}

int32_t LaserWorld::MakeCurvy(double x, double y, double speed, double angle, int32_t nodes,
                              double width, int32_t look) {
    const int32_t slot = MakeStraight(x, y, angle, 0, width, look, 0);
    if (!slot) return 0;
    Laser& l = lasers_[slot];
    l.kind = static_cast<int32_t>(LaserKind::Curvy);
    l.speed = speed;
    // Must be set before PushNode, which uses it as the ring's size; the lower bound of 1 keeps
    // that modulus from being zero.
    l.nodes = std::clamp(nodes, 1, kMaxCurvyNodes);
    bodies_[slot].resize(static_cast<size_t>(l.nodes));
    PushNode(slot, x, y);
    return slot;
}

// Adds the newest node to the laser's ring, overwriting the oldest once it is full: with n = 3 and
// head 2, the next node goes to index 0 and the count stays 3.
void LaserWorld::PushNode(int32_t slot, double x, double y) {
    const int32_t n = lasers_[slot].nodes;
    int32_t& head = bodyHead_[slot];
    head = bodyCount_[slot] == 0 ? 0 : (head + 1) % n;
    bodies_[slot][static_cast<size_t>(head)] = Vector2{x, y};
    if (bodyCount_[slot] < n) bodyCount_[slot]++;
}

// Node i counted back from the newest (i = 0); i must be below bodyCount_. The remainder of a
// negative number is negative in C++, hence the added n: head 1, i = 3, n = 4 gives -2, then 2.
Vector2 LaserWorld::BodyNode(int32_t slot, int32_t i) const {
    const int32_t n = lasers_[slot].nodes;
    return bodies_[slot][static_cast<size_t>(((bodyHead_[slot] - i) % n + n) % n)];
}

// Bit 31 is set, the generation fills bits 16 to 30 and the slot bits 0 to 15: slot 5 in
// generation 3 is 0x80030005. The set top bit makes the value negative, while bullet handles are
// positive, so the two kinds cannot be confused.
int32_t LaserWorld::Handle(int32_t slot) const {
    if (slot < 1 || slot > top_ || lasers_[slot].kind == 0) return 0;
    return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(generations_[slot]) << 16 |
                                static_cast<uint32_t>(slot));
}

int32_t LaserWorld::HandleSlot(int32_t handle) const {
    if (!IsLaserHandle(handle)) return 0;
    const uint32_t h = static_cast<uint32_t>(handle);
    const int32_t slot = static_cast<int32_t>(h & 0xFFFF);
    const int32_t generation = static_cast<int32_t>(h >> 16 & 0x7FFF);
    // A retired laser keeps its generation until the slot is reused, so the kind must be tested as
    // well as the generation.
    if (slot < 1 || slot > top_ || lasers_[slot].kind == 0) return 0;
    return generations_[slot] == generation ? slot : 0;
}

// Frees the slot and returns false if it was not live. The top falls past every free slot at the
// end: with 1, 2 and 4 live, retiring 4 leaves top_ at 2 and firstFree_ at 3.
bool LaserWorld::Retire(int32_t slot) {
    if (slot < 1 || slot > top_ || lasers_[slot].kind == 0) return false;
    lasers_[slot].kind = 0;
    lasers_[slot].count = 0;
    live_--;
    firstFree_ = std::min(firstFree_, slot);
    while (top_ > 0 && lasers_[top_].kind == 0) top_--;
    return true;
}

// For a curvy laser the length is its number of nodes, fraction dropped. The slot is not checked,
// so the caller must pass a live one.
void LaserWorld::SetLength(int32_t slot, double length) {
    Laser& l = lasers_[slot];
    if (l.kind != static_cast<int32_t>(LaserKind::Curvy)) {
        l.length = length;
        return;
    }
    // Clamped while still a double, because converting an infinite or huge value to int32_t is
    // undefined; NaN would pass through the clamp, so it is taken as 1 first.
    const int32_t n = std::clamp(
        std::isnan(length) ? 1
                           : static_cast<int32_t>(std::clamp(length, 1.0, 1.0 * kMaxCurvyNodes)),
        1, kMaxCurvyNodes);
    if (n == l.nodes) return;
    // Unrolled oldest first, the newest n kept.
    const int32_t kept = std::min(bodyCount_[slot], n);
    std::vector<Vector2> body(static_cast<size_t>(n));
    // BodyNode still needs the old ring size and storage, so bodies_ and nodes are replaced only
    // after this loop. With kept = 3 the newest node lands at index 2, which becomes the head, and
    // the next PushNode writes after it or wraps to 0.
    for (int32_t i = 0; i < kept; i++) body[static_cast<size_t>(kept - 1 - i)] = BodyNode(slot, i);
    bodies_[slot] = std::move(body);
    l.nodes = n;
    bodyCount_[slot] = kept;
    bodyHead_[slot] = kept - 1;
}

// The laser counts as having motion until its slot is handed out again, even if the motion changes
// nothing.
void LaserWorld::SetMotion(int32_t slot, const BulletMotion& motion) {
    lasers_[slot].motion = motion;
    lasers_[slot].hasMotion = 1;
}

// The generations are kept, so handles from before stay stale when the slots are used again. The
// last player position is kept too; Reset is what forgets it.
void LaserWorld::Clear() {
    for (int32_t s = 1; s <= top_; s++) lasers_[s].kind = 0;
    top_ = 0;
    live_ = 0;
    firstFree_ = 1;
    points_.clear();
}

void LaserWorld::Reset() {
    Clear();
    hasLast_ = false;
    lastPlayer_ = Vector2{};
}

LaserWorld::Counts LaserWorld::Update(Vector2 player, WorkerPool* workers) {
    // The tests run against the segment the player moved along since the last Update, so a fast
    // player cannot jump over a thin laser. On the first frame the segment is a single point.
    const Vector2 from = hasLast_ ? lastPlayer_ : player;
    lastPlayer_ = player;
    hasLast_ = true;
    Counts sum;
    order_.clear();
    int32_t points = 0;
    for (int32_t s = 1; s <= top_; s++) {
        Laser& l = lasers_[s];
        if (l.kind == 0) continue;
        order_.push_back(s);
        l.first = points;
        // Foresees the node the pass will push: 3 nodes held of 8 gives 4 points, a full ring
        // stays at 8. The places must be fixed before the pass, since the chunks write into one
        // shared array.
        l.count = l.kind == static_cast<int32_t>(LaserKind::Curvy)
                      ? std::min(bodyCount_[s] + 1, l.nodes)
                      : 2;
        points += l.count;
    }
    if (order_.empty()) {
        points_.clear();
        return sum;
    }
    points_.resize(static_cast<size_t>(points));
    leaving_.assign(order_.size(), 0);
    const double sx0 = std::min(from.x, player.x), sx1 = std::max(from.x, player.x);
    const double sy0 = std::min(from.y, player.y), sy1 = std::max(from.y, player.y);

    // One laser's whole frame. It writes only to that laser's record, ring, points and leaving_
    // entry, and counts into the caller's c, so different lasers can run on different threads.
    auto one = [&](size_t i, Counts& c) {
        const int32_t s = order_[i];
        Laser& l = lasers_[s];
        if (l.hasMotion) ApplyMotion(l);
        l.x = l.x - l.speed * l.dirX;
        l.y = l.y - l.speed * l.dirY;
        Vector2* p = points_.data() + l.first;
        switch (static_cast<LaserKind>(l.kind)) {
        case LaserKind::Straight:
            p[0] = {l.x, l.y};
            // The body reaches ahead, the way the laser would move; a loose laser's reaches the
            // other way and trails behind its head.
            p[1] = {l.x - l.length * l.dirX, l.y - l.length * l.dirY};
            break;
        case LaserKind::Loose:
            p[0] = {l.x, l.y};
            p[1] = {l.x + l.length * l.dirX, l.y + l.length * l.dirY};
            break;
        default:
            PushNode(s, l.x, l.y);
            for (int32_t k = 0; k < l.count; k++) p[k] = BodyNode(s, k);
            break;
        }
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        bool inField = false, finite = true;
        for (int32_t k = 0; k < l.count; k++) {
            x0 = std::min(x0, p[k].x), x1 = std::max(x1, p[k].x);
            y0 = std::min(y0, p[k].y), y1 = std::max(y1, p[k].y);
            finite = finite && WithinLaserReach(p[k].x, p[k].y);
            // The last point is paired with itself, which also covers a curvy laser that has a
            // single node.
            if (!inField) inField = SegmentMeetsField(p[k], p[k + (k + 1 < l.count)]);
        }
        l.minX = x0, l.minY = y0, l.maxX = x1, l.maxY = y1;
        leaving_[i] = !inField || !finite;
        // Noted before warn goes down: a warn of 2 gives two Updates shown as warning and without
        // hits, and the third is tested.
        l.warning = l.warn > 0;
        if (!finite) {
            // Nowhere: it hits nothing on its way out (a distance to a
            // segment this long would be rounding too).
            if (l.warn > 0) l.warn--;
            l.touching = 0;
            return;
        }
        if (l.warn > 0) {
            l.warn--;
            l.touching = 0;
            return;
        }
        const double h = l.width / 2;
        const double reach = h + 10 + 1;
        // A width of 8 gives a reach of 4 + 10 + 1 = 15. Written as a negation so that a NaN
        // width, which fails every comparison, ends here as not touching.
        if (!(x0 - reach <= sx1 && x1 + reach >= sx0 && y0 - reach <= sy1 && y1 + reach >= sy0)) {
            l.touching = 0;
            return;
        }
        // Starting from the first point alone gives a one-node curvy laser a distance, as the loop
        // below has no segment for it.
        double d =
            SegmentDistance(from.x, from.y, player.x, player.y, p[0].x, p[0].y, p[0].x, p[0].y);
        for (int32_t k = 0; k + 1 < l.count; k++)
            d = std::min(d, SegmentDistance(from.x, from.y, player.x, player.y, p[k].x, p[k].y,
                                            p[k + 1].x, p[k + 1].y));
        // A hit does not retire the laser, so touching makes it count once for each contact, not
        // once a frame. It also uses up the near miss, so moving off after a hit adds none. With a
        // width of 8, d below 4 is a hit and 4 up to but not including 14 a near miss.
        if (d < h) {
            if (!l.touching) c.collisions++;
            l.touching = 1;
            l.semiCollidable = 0;
        } else {
            l.touching = 0;
            if (l.semiCollidable && d < h + 10) {
                c.semiCollisions++;
                l.semiCollidable = 0;
            }
        }
    };

    const size_t n = order_.size();
    const int threads = workers ? workers->Threads() : 1;
    // A few lasers a chunk at least: a small frame stays on one thread.
    constexpr size_t kGrain = 64;
    // Under 128 lasers make one task, and 200 make at most 3. Without workers the result is 1, so
    // workers is never null in the split branch, and tasks never exceeds the size of totals.
    const int tasks = static_cast<int>(
        std::min<size_t>(std::max<size_t>(n / kGrain, 1),
                         threads > 1 ? std::min(threads * 4, WorkerPool::kMaxThreads) : 1));
    if (tasks == 1) {
        for (size_t i = 0; i < n; i++) one(i, sum);
    } else {
        // Aligned to 64 bytes so that threads storing their totals do not share a cache line.
        struct alignas(64) Slot {
            Counts c;
        };
        Slot totals[WorkerPool::kMaxThreads];
        workers->Run(tasks, [&](int k) {
            // Neighbouring chunks share the same bound, so each laser is done exactly once: 200
            // lasers in 3 tasks split at 66 and 133.
            const size_t i0 = n * static_cast<size_t>(k) / static_cast<size_t>(tasks);
            const size_t i1 = n * static_cast<size_t>(k + 1) / static_cast<size_t>(tasks);
            Counts c;
            for (size_t i = i0; i < i1; i++) one(i, c);
            totals[k].c = c;
        });
        for (int k = 0; k < tasks; k++) {
            sum.collisions += totals[k].c.collisions;
            sum.semiCollisions += totals[k].c.semiCollisions;
        }
    }
    // Retired after the pass; their points stay for this frame's drawing
    // no more (count 0).
    for (size_t i = 0; i < n; i++)
        if (leaving_[i]) Retire(order_[i]);
    return sum;
}

void LaserWorld::Save(LaserSnapshot& into) const {
    const size_t n = static_cast<size_t>(top_) + 1;
    into.lasers.assign(lasers_.begin(), lasers_.begin() + static_cast<std::ptrdiff_t>(n));
    // Copied whole, beyond the top as well, so that slots reused after a Restore get the
    // generations they would have had.
    into.generations = generations_;
    into.bodies.resize(n);
    for (size_t s = 0; s < n; s++) {
        // Another kind's ring may still hold nodes of an earlier curvy laser in that slot; they
        // are never read, so they are not copied.
        if (lasers_[s].kind == static_cast<int32_t>(LaserKind::Curvy))
            into.bodies[s] = bodies_[s];
        else
            into.bodies[s].clear();
    }
    into.bodyHead.assign(bodyHead_.begin(), bodyHead_.begin() + static_cast<std::ptrdiff_t>(n));
    into.bodyCount.assign(bodyCount_.begin(), bodyCount_.begin() + static_cast<std::ptrdiff_t>(n));
    into.points = points_;
    into.top = top_;
    into.live = live_;
    into.firstFree = firstFree_;
    into.lastPlayer = lastPlayer_;
    into.hasLast = hasLast_;
}

void LaserWorld::Restore(const LaserSnapshot& from) {
    Clear();
    // The generations cover every slot that had storage at the save, so this size also has room
    // for the saved records; an empty snapshot still gets slot 0.
    const size_t n = std::max(from.generations.size(), size_t{1});
    if (lasers_.size() < n) {
        lasers_.resize(n);
        bodies_.resize(n);
        bodyHead_.resize(n, 0);
        bodyCount_.resize(n, 0);
    }
    generations_ = from.generations.empty() ? std::vector<uint16_t>{0} : from.generations;
    // Alloc looks only at the size of lasers_ before growing, so the generations must be just as
    // long. Slots beyond those in the snapshot start again from 0.
    generations_.resize(lasers_.size(), 0);
    for (size_t s = 0; s < from.lasers.size(); s++) {
        lasers_[s] = from.lasers[s];
        bodies_[s] = from.bodies[s];
        bodyHead_[s] = from.bodyHead[s];
        bodyCount_[s] = from.bodyCount[s];
    }
    // The saved records' first and count index into this array, so the points must come back with
    // them.
    points_ = from.points;
    top_ = from.top;
    live_ = from.live;
    firstFree_ = from.firstFree;
    lastPlayer_ = from.lastPlayer;
    hasLast_ = from.hasLast;
}
