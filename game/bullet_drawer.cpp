// bullet_drawer.cpp: the bullets' records, the view test, the engine's
// reservations and the threaded drawing of them (see bullet_drawer.h).
//
// Invariants:
// - What reaches the engine does not depend on the thread count: each
//   chunk's records are made in slot order and handed over in chunk order,
//   so the engine sees the records one thread would give, in its order.
// - A bullet with a drawable sprite counts toward its sprite's tally whether
//   it is sent or not (culled, or dropped by the batch's keep test), so the
//   colour a sprite is left with is the same with culling on or off.
// - The view test only ever leaves out a quad that lies outside the view by
//   more than the vertex stage's rounding: culling changes no pixel.
#include "game/bullet_drawer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/hge_reject.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"

namespace {

// Bullets are drawn displaced from the positions the collision tests use,
// at 0.6 of their sprite's size.
constexpr double kBulletOffset = 7.2;
constexpr float kBulletScale = 0.6f;
// The view volume met with the plane z = 0, as six tests on a record's
// point: plane p holds the points where w + x, w - x, w + y, w - y, w + z or
// w - z of the clip coordinates is >= 0, a linear a x + b y + d of the point.
// A quad lies wholly outside when one plane's value is negative at all four
// corners; for a rectangle that is its largest corner value, which for a
// sprite's extent is a x + b y + d' with the extent folded into d' (one per
// sprite and plane). The vertex stage rounds its corners and products in
// single precision (a few parts in 10^7 of the terms' magnitudes), so a
// bullet counts as outside only when that value is below -margin, 2 * 10^-5
// of the largest magnitude the terms can have within kReach: dozens of times
// those roundings. Points farther than kReach from the origin (and NaNs) are
// never left out; the pass keeps live bullets within -10 .. 810.
//
// The coefficients are worked out in double and the test runs in single
// precision, four planes a vector: its rounding (the coefficients' and the
// sum's, a few parts in 10^7 of the same magnitudes) eats under a fortieth
// of the margin, so the test stays as safe. The planes that can leave out
// nothing within reach (the near and far ones, in the usual views) are
// dropped, and the lanes left over never reject (0 x + 0 y + 1).
//
// Most bullets of most frames are in sight, and for them the test is
// settled by a box: a rectangle of record points, found once a frame, where
// every plane's value is at least a quarter of its margin above the cut for
// every sprite in use -- far beyond the single-precision test's rounding,
// so a point in the box is one the plane test would keep too. It starts as
// the strip where the pass keeps bullets (-10 .. 810 x -10 .. 610, as
// records 7.2 further) and each plane that leaves out some of its corners
// moves in the side that costs the box least area. A record inside takes
// four comparisons; only the others take the plane test. When no plane
// moved a side -- the whole field in sight, as in the field view -- there is
// no test at all.
class ViewCull {
public:
    static constexpr double kReach = 1024;
    // x0, y0, x1, y1 of the strip where the pass keeps bullets (-10 .. 810 x
    // -10 .. 610), as records, and a unit more: where the box starts.
    static constexpr double kStrip[4] = {-10 + kBulletOffset - 1, -10 + kBulletOffset - 1,
                                         810 + kBulletOffset + 1, 610 + kBulletOffset + 1};

    // Off when the engine gives no transform: everything is seen.
    void Set(HGE* hge, const hgeQuadShape* shapes, const bool* used) {
        double m[16];
        on_ = hge->Gfx_GetViewTransform3D(m);
        if (!on_) return;
        double extent = 0;
        for (int i = 0; i < kSpriteCount; i++)
            if (used[i])
                extent = std::max<double>({extent, std::fabs(shapes[i].x1), std::fabs(shapes[i].x2),
                                           std::fabs(shapes[i].y1), std::fabs(shapes[i].y2)});
        const double reach = kReach + extent;
        float a[8], b[8], d[kSpriteCount][8];
        int planes = 0;
        double x0 = kStrip[0], y0 = kStrip[1], x1 = kStrip[2], y1 = kStrip[3];
        for (int p = 0; p < 6; p++) {
            const int row = p / 2;  // x, y or z of the clip coordinates
            const double sign = p % 2 ? -1 : 1;
            const double pa = m[3] + sign * m[row], pb = m[7] + sign * m[4 + row];
            const double pd = m[15] + sign * m[12 + row];
            const double margin = 2e-5 * ((std::fabs(m[3]) + std::fabs(m[row])) * reach +
                                          (std::fabs(m[7]) + std::fabs(m[4 + row])) * reach +
                                          std::fabs(m[15]) + std::fabs(m[12 + row]));
            bool rejects = false;
            double least = std::numeric_limits<double>::infinity();
            for (int i = 0; i < kSpriteCount; i++) {
                const hgeQuadShape& e = shapes[i];
                // Beyond -margin for every corner: the largest corner is.
                const double di = pd + (pa > 0 ? pa * e.x2 : pa * e.x1) +
                                  (pb > 0 ? pb * e.y2 : pb * e.y1) + margin;
                d[i][planes] = static_cast<float>(di);
                // NaN in the transform keeps the plane (and culls nothing).
                rejects |= used[i] && !(di - (std::fabs(pa) + std::fabs(pb)) * kReach >= 0);
                if (used[i]) least = std::min(least, di);
            }
            if (!rejects) continue;
            ShrinkBox(pa, pb, least - margin / 4, x0, y0, x1, y1);
            a[planes] = static_cast<float>(pa);
            b[planes] = static_cast<float>(pb);
            planes++;
        }
        // A view that has the whole strip in its box leaves out nothing the
        // pass keeps: no test at all. (A bullet beyond the strip -- placed
        // there since the pass, or not yet moved -- is then sent even when
        // out of sight, which costs the driver a quad and changes no pixel.)
        on_ = planes > 0 &&
              !(x0 == kStrip[0] && y0 == kStrip[1] && x1 == kStrip[2] && y1 == kStrip[3]);
        if (!on_) return;
        for (int k = planes; k < 8; k++) {
            a[k] = b[k] = 0;
            for (int i = 0; i < kSpriteCount; i++) d[i][k] = 1;
        }
        for (int h = 0; h < 2; h++) {
            for (int l = 0; l < 4; l++) {
                a_[h][l] = a[4 * h + l];
                b_[h][l] = b[4 * h + l];
                for (int i = 0; i < kSpriteCount; i++) d_[i][h][l] = d[i][4 * h + l];
            }
        }
        // In single precision, rounded inwards; an empty box holds no point.
        if (!(x0 <= x1 && y0 <= y1)) x0 = y0 = 1, x1 = y1 = -1;
        box_[0] = Inward(x0, 1), box_[1] = Inward(y0, 1);
        box_[2] = Inward(x1, -1), box_[3] = Inward(y1, -1);
    }

    bool On() const { return on_; }
    bool Outside(float x, float y, int32_t sprite) const {
        if ((x >= box_[0]) & (x <= box_[2]) & (y >= box_[1]) & (y <= box_[3])) return false;
        return OutsideByPlanes(x, y, sprite);
    }

private:
    // Four planes' coefficients, one a lane.
    typedef float Lanes __attribute__((vector_size(16)));
    typedef int32_t Masks __attribute__((vector_size(16)));

    bool OutsideByPlanes(float x, float y, int32_t sprite) const {
        constexpr float kReachF = static_cast<float>(kReach);
        if (!on_ || !(std::fabs(x) <= kReachF && std::fabs(y) <= kReachF)) return false;
        const Lanes* d = d_[sprite];
        const Masks out = (a_[0] * x + b_[0] * y + d[0] < 0) | (a_[1] * x + b_[1] * y + d[1] < 0);
        uint64_t halves[2];
        memcpy(halves, &out, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }

    // Moves in one side of the box x0 .. x1 x y0 .. y1 so that a x + b y + d
    // >= 0 at all its corners: the side whose move costs the least area.
    // Moving in a side only raises every plane's least corner, so a plane met
    // before stays met.
    static void ShrinkBox(double a, double b, double d, double& x0, double& y0, double& x1,
                          double& y1) {
        const double least = a * (a > 0 ? x0 : x1) + b * (b > 0 ? y0 : y1) + d;
        if (least >= 0) return;
        if (!(least < 0)) {  // NaN: no box
            x0 = y0 = 1, x1 = y1 = -1;
            return;
        }
        const double dx = a != 0 ? -least / std::fabs(a) : std::numeric_limits<double>::infinity();
        const double dy = b != 0 ? -least / std::fabs(b) : std::numeric_limits<double>::infinity();
        if (dx * (y1 - y0) <= dy * (x1 - x0)) {
            if (a > 0)
                x0 += dx;
            else
                x1 -= dx;
        } else {
            if (b > 0)
                y0 += dy;
            else
                y1 -= dy;
        }
    }

    // v in single precision, moved one step towards `direction` (+1, -1)
    // when rounding took it the other way.
    static float Inward(double v, int direction) {
        float f = static_cast<float>(v);
        if (direction > 0 && f < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
        if (direction < 0 && f > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
        return f;
    }

    bool on_ = false;
    Lanes a_[2] = {}, b_[2] = {};
    Lanes d_[kSpriteCount][2] = {};
    // x0, y0, x1, y1 of the box where no record is outside.
    float box_[4] = {1, 1, -1, -1};
};

// What every bullet of a frame is drawn with: per sprite index its texture
// and blend mode (null sprite: not drawn), its shape, and the view test;
// whether all the drawable sprites share one texture and blend mode (then
// one reservation can take every bullet).
struct BulletLooks {
    hgeSprite3D* sprite[kSpriteCount];
    HTEXTURE tex[kSpriteCount];
    int blend[kSpriteCount];
    hgeQuadShape shapes[kSpriteCount] = {};
    ViewCull cull;
    int32_t anySprite = -1;  // a drawable sprite, if there is one
    bool oneLook = true;

    explicit BulletLooks(Testbed& testbed) {
        bool used[kSpriteCount];
        for (int32_t i = 0; i < kSpriteCount; i++) {
            sprite[i] = DepthSprite(testbed, i);
            used[i] = sprite[i] != nullptr;
            tex[i] = 0;
            blend[i] = 0;
            if (!sprite[i]) continue;
            const hgeQuad& q = sprite[i]->GetQuad();
            tex[i] = q.tex;
            blend[i] = q.blend;
            if (anySprite < 0) anySprite = i;
            oneLook &= q.tex == tex[anySprite] && q.blend == blend[anySprite];
            const hgeSprite3D::Extent e = sprite[i]->ScaledExtent(kBulletScale);
            hgeQuadShape& s = shapes[i];
            s.x1 = e.x1, s.y1 = e.y1, s.x2 = e.x2, s.y2 = e.y2;
            for (int c = 0; c < 4; c++) {
                s.tx[c] = q.v[c].tx;
                s.ty[c] = q.v[c].ty;
            }
        }
        if (testbed.cullBullets) cull.Set(testbed.hge, shapes, used);
    }

    // The sprite a bullet is drawn with, or -1. The script may set any
    // spriteIndex; one that names no depth sprite (13, the 2D logo; a
    // negative index; 14 and above, beyond the table) is skipped: the bullet
    // is not drawn and no sprite is touched.
    int32_t SpriteOf(const Bullet& b) const {
        if (static_cast<uint32_t>(b.spriteIndex) >= kSpriteCount) return -1;
        return sprite[b.spriteIndex] ? b.spriteIndex : -1;
    }
};

inline hgeShapeInstance Record(const Bullet& b) {
    return hgeShapeInstance{static_cast<float>(b.x + kBulletOffset),
                            static_cast<float>(b.y + kBulletOffset), b.color,
                            static_cast<uint32_t>(b.spriteIndex)};
}

// A turned bullet's quad: its sprite's shape turned about the point it is
// drawn at, so that the sheet's top (its -y: the kunai's point, the rice
// grain's tip) looks where the bullet flies, -(dirX, dirY). The turn takes
// (0, -1) to that heading: cos = dirY / |dir|, sin = -dirX / |dir|. A
// direction of no length (or not finite) leaves the sprite upright, as
// hgeShapeQuad would draw it.
// Its corners' offsets from that point, in single precision: the quad's
// corner k is (x + dx[k], y + dy[k]).
inline void TurnedOffsets(const hgeQuadShape& s, const Bullet& b, float dx[4], float dy[4]) {
    const double length = std::sqrt(b.dirX * b.dirX + b.dirY * b.dirY);
    double c = 1, sn = 0;
    if (length > 0 && std::isfinite(length)) {
        c = b.dirY / length;
        sn = -b.dirX / length;
    }
    const float cx[4] = {s.x1, s.x2, s.x2, s.x1}, cy[4] = {s.y1, s.y1, s.y2, s.y2};
    for (int k = 0; k < 4; k++) {
        dx[k] = static_cast<float>(c * cx[k] - sn * cy[k]);
        dy[k] = static_cast<float>(sn * cx[k] + c * cy[k]);
    }
}

inline void TurnedQuad(const hgeQuadShape& s, const Bullet& b, hgeVertex out[4]) {
    float dx[4], dy[4];
    TurnedOffsets(s, b, dx, dy);
    const float x = static_cast<float>(b.x + kBulletOffset);
    const float y = static_cast<float>(b.y + kBulletOffset);
    for (int k = 0; k < 4; k++)
        out[k] = hgeVertex{x + dx[k], y + dy[k], 0, b.color, s.tx[k], s.ty[k]};
}

// The turned instances of the bullets among slots first .. end - 1 that
// are sent, in slot order, from `out` on; returns their count. A turned
// bullet takes its turned corners and what the quads' commit keeps (never
// the view test, whose extents are the upright sprite's); an upright one its
// sprite's corners (x + x1 ... as the shape instance's quad) and what the
// view test and `keep` keep. Each bullet with a drawable sprite counts
// toward `tally`, sent or not.
int32_t MakeTurnedRecords(const BulletWorld& world, int32_t first, int32_t end,
                          const BulletLooks& looks, const ShapeKeepTest& keep, const ClipRect& clip,
                          hgeTurnedInstance* __restrict out, SpriteTally& tally) {
    int32_t count = 0;
    DWORD lastColor[kSpriteCount];
    uint32_t drawn = 0;
    world.ForEachActiveIn(first, end, [&](int32_t slot, const Bullet& b) {
        const int32_t sprite = looks.SpriteOf(b);
        if (sprite < 0) return;
        lastColor[sprite] = b.color;
        drawn |= 1u << sprite;
        const hgeQuadShape& s = looks.shapes[sprite];
        const hgeShapeInstance r = Record(b);
        hgeTurnedInstance& t = out[count];
        t.x = r.x, t.y = r.y, t.col = r.col, t.shape = r.shape;
        bool sent;
        if (world.Turned(slot)) {
            float dx[4], dy[4];
            TurnedOffsets(s, b, dx, dy);
            hgeVertex q[4];
            for (int k = 0; k < 4; k++) {
                t.corner[k] = {dx[k], dy[k]};
                q[k] = hgeVertex{t.x + dx[k], t.y + dy[k], 0, 0, 0, 0};
            }
            sent = VertexInside(q[0], clip) || !RejectPrimitive(q, 4, clip);
        } else {
            t.corner[0] = {s.x1, s.y1}, t.corner[1] = {s.x2, s.y1};
            t.corner[2] = {s.x2, s.y2}, t.corner[3] = {s.x1, s.y2};
            sent = !looks.cull.Outside(r.x, r.y, sprite) && keep.Kept(r);
        }
        count += sent;
    });
    SpriteTally mine;
    mine.drawn = drawn;
    for (int i = 0; i < kSpriteCount; i++)
        if (drawn >> i & 1) mine.lastColor[i] = lastColor[i];
    tally.Merge(mine);
    return count;
}

// The records of the bullets among slots first .. end - 1 that are sent, in
// slot order, from `out` on; returns their count. Each bullet with a
// drawable sprite counts toward `tally`, sent or not (culled, or dropped by
// `keep`: what the batch's commit would drop, when the caller commits them as
// kept). With kRuns, `runs` gets (first record, sprite) wherever the texture
// or blend mode changes. The count and the tally stay in locals: the records'
// stores could otherwise alias them and hold the loop to memory.
template <bool kKeep, bool kRuns, bool kCull>
int32_t MakeRecordsWith(const BulletWorld& world, int32_t first, int32_t end,
                        const BulletLooks& looks, const ShapeKeepTest* keep,
                        hgeShapeInstance* __restrict out, SpriteTally& tally,
                        std::vector<std::pair<int32_t, int32_t>>* runs) {
    int32_t count = 0, look = -1;
    DWORD lastColor[kSpriteCount];
    uint32_t drawn = 0;
    world.ForEachActiveIn(first, end, [&](int32_t, const Bullet& b) {
        const int32_t sprite = looks.SpriteOf(b);
        if (sprite < 0) return;
        lastColor[sprite] = b.color;
        drawn |= 1u << sprite;
        const hgeShapeInstance r = Record(b);
        // The record is stored first and tested where it lies: the keep test
        // takes it by reference, and a record built on the stack in halves
        // and then copied out whole stalls the copy's load a record. Whether
        // it stays is added to the count rather than branched on: in a view
        // that leaves out some of the field, sent and left out alternate at
        // random.
        out[count] = r;
        bool sent = true;
        if constexpr (kCull) sent = !looks.cull.Outside(r.x, r.y, sprite);
        if constexpr (kKeep) sent &= keep->Kept(out[count]);
        if (kRuns && sent &&
            (look < 0 || looks.tex[sprite] != looks.tex[look] ||
             looks.blend[sprite] != looks.blend[look])) {
            runs->emplace_back(count, sprite);
            look = sprite;
        }
        count += sent;
    });
    SpriteTally mine;
    mine.drawn = drawn;
    for (int i = 0; i < kSpriteCount; i++)
        if (drawn >> i & 1) mine.lastColor[i] = lastColor[i];
    tally.Merge(mine);
    return count;
}

// The loop with the view test or without it (off, or no transform).
template <bool kKeep, bool kRuns>
int32_t MakeRecords(const BulletWorld& world, int32_t first, int32_t end, const BulletLooks& looks,
                    const ShapeKeepTest* keep, hgeShapeInstance* out, SpriteTally& tally,
                    std::vector<std::pair<int32_t, int32_t>>* runs) {
    return looks.cull.On() ? MakeRecordsWith<kKeep, kRuns, true>(world, first, end, looks, keep,
                                                                 out, tally, runs)
                           : MakeRecordsWith<kKeep, kRuns, false>(world, first, end, looks, keep,
                                                                  out, tally, runs);
}

// The engine's reservations, the way the bullets fill them: a new one when
// the last is full or the look changes, for as many as there are slots; the
// shape batch while the engine takes it, else quads; nothing more once
// neither can be had (no scene).
class Reservations {
public:
    Reservations(HGE* hge, const BulletLooks& looks, int32_t want)
        : hge_(hge), looks_(looks), want_(want) {}
    ~Reservations() { Commit(); }

    // Room for at least one record of `sprite`'s look, or false (no scene).
    bool Open(int32_t sprite) {
        if (noScene_) return false;
        const HTEXTURE tex = looks_.tex[sprite];
        const int blend = looks_.blend[sprite];
        if (written_ < room_ && tex == tex_ && blend == blend_) return true;
        Commit();
        written_ = 0;
        tex_ = tex;
        blend_ = blend;
        if (useShapes_)
            instances_ =
                hge_->Gfx_ReserveShapes3D(tex, blend, looks_.shapes, kSpriteCount, want_, &room_);
        if (!instances_) {
            useShapes_ = false;
            quads_ = hge_->Gfx_ReserveQuads3D(tex, blend, want_, &room_);
        }
        if (!instances_ && !quads_) {
            noScene_ = true;
            return false;
        }
        return true;
    }
    void Put(const hgeShapeInstance& r) {
        if (instances_)
            instances_[written_++] = r;
        else
            hgeShapeQuad(looks_.shapes[r.shape], r, quads_ + 4 * written_++);
    }
    // Room for a quad of `sprite`'s look, written by the caller (a turned
    // bullet, which no shape instance can stand for): the open quads, or a
    // quad reservation in place of the shapes. The bullets after it go into
    // the same quads, as the quads their instances stand for, until the
    // look changes or the room is used up.
    bool OpenQuad(int32_t sprite) {
        if (noScene_) return false;
        const HTEXTURE tex = looks_.tex[sprite];
        const int blend = looks_.blend[sprite];
        if (quads_ && written_ < room_ && tex == tex_ && blend == blend_) return true;
        Commit();
        written_ = 0;
        tex_ = tex;
        blend_ = blend;
        quads_ = hge_->Gfx_ReserveQuads3D(tex, blend, want_, &room_);
        if (!quads_) noScene_ = true;
        return quads_ != nullptr;
    }
    hgeVertex* PutQuad() { return quads_ + 4 * written_++; }
    // Room left in the open reservation, and `n` records put there at once
    // (on the workers when there are many).
    int Left() const { return room_ - written_; }
    void PutMany(const hgeShapeInstance* from, int n, WorkerPool* workers) {
        constexpr int kPerTask = 16384;
        const int tasks = std::min(workers ? workers->Threads() : 1, std::max(n / kPerTask, 1));
        hgeShapeInstance* const instances = instances_ ? instances_ + written_ : nullptr;
        hgeVertex* const quads = instances_ ? nullptr : quads_ + 4 * written_;
        const hgeQuadShape* const shapes = looks_.shapes;
        auto part = [&](int k) {
            const int a = static_cast<int>(static_cast<int64_t>(n) * k / tasks);
            const int b = static_cast<int>(static_cast<int64_t>(n) * (k + 1) / tasks);
            if (instances)
                std::copy(from + a, from + b, instances + a);
            else
                for (int i = a; i < b; i++)
                    hgeShapeQuad(shapes[from[i].shape], from[i], quads + 4 * i);
        };
        if (tasks == 1)
            part(0);
        else
            workers->Run(tasks, part);
        written_ += n;
    }

private:
    void Commit() {
        if (instances_) hge_->Gfx_CommitShapes3D(written_);
        if (quads_) hge_->Gfx_CommitQuads3D(written_);
        instances_ = nullptr;
        quads_ = nullptr;
    }

    HGE* const hge_;
    const BulletLooks& looks_;
    const int32_t want_;
    hgeShapeInstance* instances_ = nullptr;
    hgeVertex* quads_ = nullptr;
    bool useShapes_ = true, noScene_ = false;
    int room_ = 0, written_ = 0;
    HTEXTURE tex_ = 0;
    int blend_ = 0;
};

// Room in chunk k's storage for its records.
hgeShapeInstance* ChunkStorage(BulletDrawChunk& c, const BulletWorld::PassSplit& split, int k) {
    const size_t slots = static_cast<size_t>(split.FirstSlot(k + 1) - split.FirstSlot(k));
    if (c.records.size() < slots) c.records.resize(slots);
    return c.records.data();
}

// One reservation's slots [slot, end) made on the workers, each chunk of the
// world's pass split its own slots within it (none for the chunks wholly
// before or after it) by make(a, b, tally), which gives the records it kept.
// The chunks' tallies go into `tally`, their kept runs (first record from
// the reservation's start, count) onto testbed.bulletRunFirsts / Counts, in
// chunk order.
template <class Make>
void FillInChunks(Testbed& testbed, const BulletWorld::PassSplit& split, int32_t slot, int32_t end,
                  SpriteTally& tally, Make make) {
    std::vector<BulletDrawChunk>& chunks = testbed.bulletDrawChunks;
    auto first = [&](int k) { return std::clamp(split.FirstSlot(k), slot, end); };
    testbed.run.workers()->Run(split.tasks, [&](int k) {
        BulletDrawChunk& c = chunks[k];
        c.tally = SpriteTally{};
        const int32_t a = first(k), b = first(k + 1);
        c.count = a < b ? make(a, b, c.tally) : 0;
    });
    for (int k = 0; k < split.tasks; k++) {
        if (chunks[k].count == 0 && chunks[k].tally.drawn == 0) continue;
        tally.Merge(chunks[k].tally);
        testbed.bulletRunFirsts.push_back(first(k) - slot);
        testbed.bulletRunCounts.push_back(chunks[k].count);
    }
}

// The usual frame: every drawable sprite has one look and the engine takes
// shape instances, so the records go into shape reservations, and what a
// commit would drop is left out as they are made, so each is committed as it
// is. A reservation takes as many slots as its room (a record a slot at
// most); on several threads each chunk of the world's pass split makes the
// records of its slots within the reservation in place, at the
// reservation's place for its first slot, and the chunks are committed as
// runs, in slot order: nothing is copied. The chunks are the update's, on
// the same threads (the pool gives a chunk to the same thread in every job
// of as many calls), so each thread reads the records it has just written.
// The next reservation opens when one is committed. False, having queued
// nothing, when the frame is not like that.
bool DrawInShapeReservations(Testbed& testbed, const BulletLooks& looks,
                             const BulletWorld::PassSplit& split, SpriteTally& tally) {
    const BulletWorld& world = testbed.run.world();
    const int32_t top = world.bulletPoolTop;
    if (!looks.oneLook || looks.anySprite < 0 || top < 1) return false;
    HGE* const hge = testbed.hge;
    const HTEXTURE tex = looks.tex[looks.anySprite];
    const int blend = looks.blend[looks.anySprite];
    int room = 0;
    hgeShapeInstance* instances =
        hge->Gfx_ReserveShapes3D(tex, blend, looks.shapes, kSpriteCount, top + 1, &room);
    if (!instances) return false;
    ClipRect clip;
    if (!hge->Gfx_GetShapeClip3D(&clip)) {
        hge->Gfx_CommitShapes3D(0);
        return false;
    }
    const ShapeKeepTest keep(looks.shapes, kSpriteCount, clip);
    std::vector<BulletDrawChunk>& chunks = testbed.bulletDrawChunks;
    if (chunks.size() < static_cast<size_t>(split.tasks)) chunks.resize(split.tasks);
    std::vector<int>& firsts = testbed.bulletRunFirsts;
    std::vector<int>& counts = testbed.bulletRunCounts;
    for (int32_t slot = 0;;) {
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(top + 1, int64_t{slot} + room));
        if (split.tasks == 1) {
            hge->Gfx_CommitKeptShapes3D(MakeRecords<true, false>(world, slot, end, looks, &keep,
                                                                 instances, tally, nullptr));
        } else {
            firsts.clear();
            counts.clear();
            FillInChunks(testbed, split, slot, end, tally,
                         [&](int32_t a, int32_t b, SpriteTally& t) {
                             return MakeRecords<true, false>(world, a, b, looks, &keep,
                                                             instances + (a - slot), t, nullptr);
                         });
            hge->Gfx_CommitKeptShapeRuns3D(firsts.data(), counts.data(),
                                           static_cast<int>(firsts.size()));
        }
        slot = end;
        if (slot > top) return true;
        // The engine opens a fresh batch once the last is full.
        instances =
            hge->Gfx_ReserveShapes3D(tex, blend, looks.shapes, kSpriteCount, top + 1 - slot, &room);
        if (!instances || room < 1)
            return true;  // the rest are not drawn, as when a scene has gone
    }
}

// Any other frame: reservations opened where one thread would open them
// (a look change, a full batch, the quads of an engine without the shape
// batch), each committed with the engine's own test.
void DrawThroughReservations(Testbed& testbed, const BulletLooks& looks,
                             const BulletWorld::PassSplit& split, SpriteTally& tally) {
    const BulletWorld& world = testbed.run.world();
    WorkerPool* const workers = testbed.run.workers();
    Reservations out(testbed.hge, looks, world.bulletPoolTop);
    if (split.tasks == 1) {
        world.ForEachActive([&](int32_t, const Bullet& b) {
            const int32_t sprite = looks.SpriteOf(b);
            if (sprite < 0) return;
            tally.lastColor[sprite] = b.color;
            tally.drawn |= 1u << sprite;
            const hgeShapeInstance r = Record(b);
            if (looks.cull.Outside(r.x, r.y, sprite) || !out.Open(sprite)) return;
            out.Put(r);
        });
        return;
    }
    std::vector<BulletDrawChunk>& chunks = testbed.bulletDrawChunks;
    if (chunks.size() < static_cast<size_t>(split.tasks)) chunks.resize(split.tasks);
    workers->Run(split.tasks, [&](int k) {
        BulletDrawChunk& c = chunks[k];
        c.tally = SpriteTally{};
        c.runs.clear();
        c.count = MakeRecords<false, true>(world, split.FirstSlot(k), split.FirstSlot(k + 1), looks,
                                           nullptr, ChunkStorage(c, split, k), c.tally, &c.runs);
    });
    for (int k = 0; k < split.tasks; k++) tally.Merge(chunks[k].tally);
    for (int k = 0; k < split.tasks; k++) {
        const BulletDrawChunk& c = chunks[k];
        for (size_t r = 0; r < c.runs.size(); r++) {
            int32_t from = c.runs[r].first;
            const int32_t to = r + 1 < c.runs.size() ? c.runs[r + 1].first : c.count;
            while (from < to) {
                if (!out.Open(c.runs[r].second)) return;
                const int n = std::min(out.Left(), to - from);
                out.PutMany(c.records.data() + from, n, workers);
                from += n;
            }
        }
    }
}

// A frame with turned bullets, when every drawable sprite has one look and
// the engine takes turned instances: every bullet as one (the upright ones
// with their sprite's corners), made as DrawInShapeReservations makes its
// records, in place, a chunk a thread, committed as kept runs in slot order.
// False, having queued nothing, when the frame or the engine is not like
// that.
bool DrawTurnedInReservations(Testbed& testbed, const BulletLooks& looks,
                              const BulletWorld::PassSplit& split, SpriteTally& tally) {
    const BulletWorld& world = testbed.run.world();
    const int32_t top = world.bulletPoolTop;
    if (!looks.oneLook || looks.anySprite < 0 || top < 1) return false;
    HGE* const hge = testbed.hge;
    const HTEXTURE tex = looks.tex[looks.anySprite];
    const int blend = looks.blend[looks.anySprite];
    int room = 0;
    hgeTurnedInstance* instances =
        hge->Gfx_ReserveTurned3D(tex, blend, looks.shapes, kSpriteCount, top + 1, &room);
    if (!instances) return false;
    ClipRect clip;
    if (!hge->Gfx_GetShapeClip3D(&clip)) {
        hge->Gfx_CommitKeptTurnedRuns3D(nullptr, nullptr, 0);
        return false;
    }
    const ShapeKeepTest keep(looks.shapes, kSpriteCount, clip);
    std::vector<BulletDrawChunk>& chunks = testbed.bulletDrawChunks;
    if (chunks.size() < static_cast<size_t>(split.tasks)) chunks.resize(split.tasks);
    std::vector<int>& firsts = testbed.bulletRunFirsts;
    std::vector<int>& counts = testbed.bulletRunCounts;
    for (int32_t slot = 0;;) {
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(top + 1, int64_t{slot} + room));
        firsts.clear();
        counts.clear();
        if (split.tasks == 1) {
            firsts.push_back(0);
            counts.push_back(
                MakeTurnedRecords(world, slot, end, looks, keep, clip, instances, tally));
        } else {
            FillInChunks(testbed, split, slot, end, tally,
                         [&](int32_t a, int32_t b, SpriteTally& t) {
                             return MakeTurnedRecords(world, a, b, looks, keep, clip,
                                                      instances + (a - slot), t);
                         });
        }
        hge->Gfx_CommitKeptTurnedRuns3D(firsts.data(), counts.data(),
                                        static_cast<int>(firsts.size()));
        slot = end;
        if (slot > top) return true;
        instances =
            hge->Gfx_ReserveTurned3D(tex, blend, looks.shapes, kSpriteCount, top + 1 - slot, &room);
        if (!instances || room < 1) return true;
    }
}

// Any other frame with turned bullets, on the calling thread: the plain bullets as
// DrawThroughReservations puts them, each turned one as its own quad (never
// left out by the view test, whose extents are the upright sprite's).
void DrawWithTurnedBullets(Testbed& testbed, const BulletLooks& looks, SpriteTally& tally) {
    const BulletWorld& world = testbed.run.world();
    Reservations out(testbed.hge, looks, world.bulletPoolTop);
    world.ForEachActive([&](int32_t slot, const Bullet& b) {
        const int32_t sprite = looks.SpriteOf(b);
        if (sprite < 0) return;
        tally.lastColor[sprite] = b.color;
        tally.drawn |= 1u << sprite;
        if (world.Turned(slot)) {
            if (out.OpenQuad(sprite)) TurnedQuad(looks.shapes[sprite], b, out.PutQuad());
            return;
        }
        const hgeShapeInstance r = Record(b);
        if (looks.cull.Outside(r.x, r.y, sprite) || !out.Open(sprite)) return;
        out.Put(r);
    });
}

}  // namespace

// The bullets go into the batch in bulk: reservations for as many as fit,
// each written in place as RenderEx(x + 7.2, y + 7.2, 0, 0, 0.6) would queue
// it, with the bullet's colour on its corners: as a shape instance (a record
// the engine expands into that quad) when the engine takes them, else as the
// quad itself. A sprite's colour is set once at the end, to the last
// bullet's drawn with it, which is the colour the per-bullet SetColor would
// have left.
//
// On several threads each takes a chunk of slots (the world's pass split)
// and makes its records; they are handed to the engine in chunk order, so
// the engine sees the same records in the same order as on one thread.
void DrawBullets(Testbed& testbed) {
    const BulletWorld& world = testbed.run.world();
    const BulletLooks looks(testbed);
    WorkerPool* const workers = testbed.run.workers();
    const bool splitUp = workers && world.bulletPoolTop >= testbed.drawSplitFrom;
    const BulletWorld::PassSplit split =
        BulletWorld::SplitPass(world.bulletPoolTop, splitUp ? workers->Threads() : 1);
    SpriteTally tally;
    if (world.turnedCount() != 0) {
        if (!DrawTurnedInReservations(testbed, looks, split, tally))
            DrawWithTurnedBullets(testbed, looks, tally);
    } else if (!DrawInShapeReservations(testbed, looks, split, tally))
        DrawThroughReservations(testbed, looks, split, tally);
    for (int i = 0; i < kSpriteCount; i++)
        if (tally.drawn >> i & 1) looks.sprite[i]->SetColor(tally.lastColor[i], -1);
}
