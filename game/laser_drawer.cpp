// laser_drawer.cpp: the lasers' strips (see laser_drawer.h).
//
// A strip's corners at each point lie half the drawn width either side of
// it, along the normal of the line through its two neighbours (the
// segment's own at the ends), so the quads of a curvy laser meet edge to
// edge at every node.
//
// The frame first lists the lasers to send -- those with a drawable look
// whose box, grown by half their width, the view test keeps -- with the
// place of each one's first quad; then writes the quads. When the lasers
// share one look, each reservation the engine gives is filled on the
// workers, every laser writing the part of its strip that falls in it
// straight into its place; otherwise they go one laser after another, a
// reservation opened wherever the look changes or one is full. Either way
// the engine gets the same quads in the same order.
#include "game/laser_drawer.h"

#include <algorithm>
#include <cmath>

#include "game/sprites.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"
#include "world/laser_world.h"

namespace {

// The view volume met with the plane z = 0 as up to six planes a x + b y +
// d >= 0 (the clip coordinates' w + x .. w - z). A box is outside when one
// plane is below -margin at all four corners; the margin is 2 * 10^-4 of
// the terms' magnitudes within the box's reach, far beyond what single
// precision rounds. Boxes farther than 10^6 from the origin, and NaNs, are
// always kept.
class BoxCull {
public:
    BoxCull(HGE* hge, bool on) { on_ = on && hge->Gfx_GetViewTransform3D(m_); }

    bool Outside(double x0, double y0, double x1, double y1) const {
        if (!on_) return false;
        const double reach = std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)});
        if (!(reach <= 1e6)) return false;
        for (int p = 0; p < 6; p++) {
            const int row = p / 2;
            const double sign = p % 2 ? -1 : 1;
            const double a = m_[3] + sign * m_[row], b = m_[7] + sign * m_[4 + row];
            const double d = m_[15] + sign * m_[12 + row];
            const double margin =
                2e-4 * ((std::fabs(m_[3]) + std::fabs(m_[row])) * (reach + 1) +
                        (std::fabs(m_[7]) + std::fabs(m_[4 + row])) * (reach + 1) +
                        std::fabs(m_[15]) + std::fabs(m_[12 + row]));
            const double most = d + std::max(a * x0, a * x1) + std::max(b * y0, b * y1);
            if (most < -margin) return true;
        }
        return false;
    }

private:
    bool on_ = false;
    double m_[16] = {};
};

// A sprite's texture coordinates for the strip: across (its left and right
// edges) and along (the middle row).
struct StripLook {
    HTEXTURE tex = 0;
    int blend = 0;
    float left = 0, right = 0, middle = 0;
};

StripLook LookOf(const hgeSprite3D& sprite) {
    const hgeQuad& q = sprite.GetQuad();
    return StripLook{q.tex, q.blend, q.v[0].tx, q.v[1].tx, (q.v[0].ty + q.v[2].ty) / 2};
}

// The unit normal at point i of n (n >= 2).
void NormalAt(const Vector2* p, int32_t n, int32_t i, double& nx, double& ny) {
    const Vector2 a = p[i > 0 ? i - 1 : 0], b = p[i + 1 < n ? i + 1 : n - 1];
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    if (len > 0) {
        nx = -dy / len;
        ny = dx / len;
    } else {
        nx = 0;
        ny = 1;
    }
}

// The laser's quads k0 .. k1 - 1 (of its count - 1) into `out`, quad k0
// first.
void WriteStrip(const Laser& l, const Vector2* p, const StripLook& look, hgeVertex* out, int32_t k0,
                int32_t k1) {
    const bool warning = l.warning != 0;
    const double half = warning ? kLaserWarningWidth / 2 : l.width / 2;
    const DWORD col = warning ? kLaserWarningColor : kLaserColor;
    const int32_t n = l.count;
    double nx0, ny0;
    NormalAt(p, n, k0, nx0, ny0);
    for (int32_t k = k0; k < k1; k++) {
        double nx1, ny1;
        NormalAt(p, n, k + 1, nx1, ny1);
        const Vector2 a = p[k], b = p[k + 1];
        hgeVertex* v = out + 4 * (k - k0);
        v[0] = hgeVertex{static_cast<float>(a.x + nx0 * half),
                         static_cast<float>(a.y + ny0 * half),
                         0,
                         col,
                         look.left,
                         look.middle};
        v[1] = hgeVertex{static_cast<float>(a.x - nx0 * half),
                         static_cast<float>(a.y - ny0 * half),
                         0,
                         col,
                         look.right,
                         look.middle};
        v[2] = hgeVertex{static_cast<float>(b.x - nx1 * half),
                         static_cast<float>(b.y - ny1 * half),
                         0,
                         col,
                         look.right,
                         look.middle};
        v[3] = hgeVertex{static_cast<float>(b.x + nx1 * half),
                         static_cast<float>(b.y + ny1 * half),
                         0,
                         col,
                         look.left,
                         look.middle};
        nx0 = nx1;
        ny0 = ny1;
    }
}

}  // namespace

void DrawLasers(Testbed& testbed) {
    const LaserWorld& lasers = testbed.run.world().lasers();
    if (lasers.LiveCount() == 0) return;
    HGE* const hge = testbed.hge;
    StripLook looks[kBulletGraphicCount];
    bool drawable[kBulletGraphicCount];
    for (int i = 0; i < kBulletGraphicCount; i++) {
        const hgeSprite3D* s = DepthSprite(testbed, i);
        drawable[i] = s != nullptr;
        if (s) looks[i] = LookOf(*s);
    }
    const BoxCull cull(hge, testbed.cullBullets);
    std::vector<LaserDrawItem>& items = testbed.laserDrawItems;
    items.clear();
    int32_t quads = 0;
    bool oneLook = true;
    lasers.ForEachLive([&](int32_t slot, const Laser& l) {
        if (l.count < 2 || static_cast<uint32_t>(l.look) >= kBulletGraphicCount ||
            !drawable[l.look])
            return;
        const double half = l.warning ? kLaserWarningWidth / 2 : l.width / 2;
        const double grow = std::isfinite(half) ? std::fabs(half) + 1 : 0;
        if (cull.Outside(l.minX - grow, l.minY - grow, l.maxX + grow, l.maxY + grow)) return;
        if (!items.empty()) {
            const StripLook& first = looks[items.front().sprite];
            oneLook &= looks[l.look].tex == first.tex && looks[l.look].blend == first.blend;
        }
        items.push_back(LaserDrawItem{slot, l.look, quads});
        quads += l.count - 1;
    });
    if (items.empty()) return;
    const Vector2* points = lasers.points().data();
    WorkerPool* const workers = testbed.run.workers();
    if (oneLook) {
        // Reservation after reservation, each filled on the workers: the
        // lasers whose quads fall in it, each the part of its strip that
        // does (a strip may run on into the next).
        const StripLook& look = looks[items.front().sprite];
        const int threads = workers && quads >= testbed.laserDrawSplitFrom ? workers->Threads() : 1;
        size_t from = 0;  // the first item with quads not yet written
        for (int32_t done = 0; done < quads;) {
            int room = 0;
            hgeVertex* out = hge->Gfx_ReserveQuads3D(look.tex, look.blend, quads - done, &room);
            if (!out || room < 1) return;  // no scene
            const int32_t end = std::min<int32_t>(quads, done + room);
            size_t to = from;
            while (to < items.size() && items[to].firstQuad < end) to++;
            const size_t n = to - from;
            const int tasks =
                static_cast<int>(std::min<size_t>(n, static_cast<size_t>(threads) * 4));
            auto part = [&](int k) {
                const size_t i0 = from + n * static_cast<size_t>(k) / static_cast<size_t>(tasks);
                const size_t i1 =
                    from + n * static_cast<size_t>(k + 1) / static_cast<size_t>(tasks);
                for (size_t i = i0; i < i1; i++) {
                    const Laser& l = lasers.laser(items[i].slot);
                    const int32_t first = items[i].firstQuad;
                    const int32_t k0 = std::max(done - first, 0);
                    const int32_t k1 = std::min(end - first, l.count - 1);
                    WriteStrip(l, points + l.first, looks[items[i].sprite],
                               out + 4 * (first + k0 - done), k0, k1);
                }
            };
            if (tasks <= 1)
                part(0);
            else
                workers->Run(tasks, part);
            hge->Gfx_CommitQuads3D(end - done);
            // The last item may go on into the next reservation.
            from = to;
            if (from > 0) {
                const LaserDrawItem& last = items[from - 1];
                if (last.firstQuad + lasers.laser(last.slot).count - 1 > end) from--;
            }
            done = end;
        }
        return;
    }
    // One laser after another, through as many reservations as it takes.
    hgeVertex* out = nullptr;
    int room = 0, written = 0;
    HTEXTURE tex = 0;
    int blend = 0;
    std::vector<hgeVertex> strip;
    for (size_t i = 0; i < items.size(); i++) {
        const Laser& l = lasers.laser(items[i].slot);
        const StripLook& look = looks[items[i].sprite];
        const int32_t n = l.count - 1;
        strip.resize(static_cast<size_t>(n) * 4);
        WriteStrip(l, points + l.first, look, strip.data(), 0, n);
        for (int32_t k = 0; k < n;) {
            if (!out || written == room || look.tex != tex || look.blend != blend) {
                if (out) hge->Gfx_CommitQuads3D(written);
                const int left = quads - items[i].firstQuad - k;
                out = hge->Gfx_ReserveQuads3D(look.tex, look.blend, left, &room);
                if (!out) return;
                written = 0;
                tex = look.tex;
                blend = look.blend;
            }
            const int take = std::min(room - written, n - k);
            std::copy(strip.begin() + 4 * k, strip.begin() + 4 * (k + take), out + 4 * written);
            written += take;
            k += take;
        }
    }
    if (out) hge->Gfx_CommitQuads3D(written);
}
