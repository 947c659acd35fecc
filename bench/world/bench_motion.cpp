// bench_motion.cpp: what motion over time and sizes of their own cost the
// world's update. Worlds of 4096 bullets -- plain ones, and the same with a
// spin (and with acceleration to a clamp, and with components) given to
// every bullet, or hit and graze radii of their own -- no script involved,
// are updated frame after frame, taking turns in one run; the figures are
// medians of per-frame times in ns per bullet and frame, and the cost is
// the difference to the plain world.
//
// Depends on the bullet world, and io/number_text.h for its one argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "io/number_text.h"
#include "world/bullet_world.h"

namespace {

constexpr int kBullets = 4096;

// 4096 bullets on a grid away from the player, each moving 1 a frame; the
// motion, when given, is made by `give`.
void Fill(BulletWorld& w, const std::function<void(BulletMotion&)>& give,
          const BulletShape& shape) {
    w.Reset();
    w.playerPos = Vector2{-500, -500};
    for (int i = 0; i < kBullets; i++) {
        const double x = 100 + (i % 64) * 9.5, y = 100 + (i / 64) * 6.2;
        const int32_t slot = w.MakeBullet(x, y, 0.01 * i, 1.0);
        if (give) {
            BulletMotion m;
            give(m);
            w.SetMotion(slot, m);
        }
        w.SetShape(slot, shape);
    }
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t given = 3000;
    if (argc > 1 && !ParseWholeNumber(argv[1], INT32_MAX, given)) {
        fprintf(stderr, "usage: bench_motion [FRAMES]\n");
        return 2;
    }
    const int frames = static_cast<int>(given);
    struct Variant {
        const char* name;
        std::function<void(BulletMotion&)> give;
        BulletShape shape;
        BulletWorld world;
        std::vector<double> ns;
    };
    Variant variants[] = {
        {"plain (no motion)", nullptr, {}, {}, {}},
        // A circle of radius 1 / 0.05 = 20: every bullet stays in the field.
        {"spin 0.05 rad a frame", [](BulletMotion& m) { m.SetSpin(0.05); }, {}, {}, {}},
        {"accel to a clamp",
         [](BulletMotion& m) { m.accel = -0.01, m.speedLimit = 0; },
         {},
         {},
         {}},
        {"spin + accel + components",
         [](BulletMotion& m) {
             m.SetSpin(0.05);
             m.accel = 0.001;
             m.speedLimit = 1.2;
             m.ax = 0.0001;
         },
         {},
         {},
         {}},
        {"radii of its own (9, 19)", nullptr, BulletShape{9, 19, 0}, {}, {}},
        {"turned (radii 6, 16)", nullptr, BulletShape{6, 16, 1}, {}, {}},
    };
    const int period = 200;  // frames between refills, so no bullet leaves
    for (int f = 0; f < frames; f++) {
        for (Variant& v : variants) {
            if (f % period == 0) Fill(v.world, v.give, v.shape);
            const auto t0 = std::chrono::steady_clock::now();
            v.world.UpdateBullets();
            const auto t1 = std::chrono::steady_clock::now();
            v.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBullets);
        }
    }
    printf("UpdateBullets with %d bullets, ns per bullet and frame (medians of %d frames)\n",
           kBullets, frames);
    const double plain = Median(variants[0].ns);
    for (Variant& v : variants) {
        const double ns = Median(v.ns);
        printf("  %-28s %6.2f ns   cost %+5.2f ns   live %d, with motion %d, with a shape %d\n",
               v.name, ns, ns - plain, v.world.bulletPoolTop, v.world.motionCount(),
               v.world.shapeCount());
    }
    printf("goal: motion over time <= 2 ns per bullet on top of the plain update\n");
    return 0;
}
