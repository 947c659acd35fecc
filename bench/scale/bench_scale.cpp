// bench_scale.cpp: our own CPU per bullet and frame at N = 1k, 10k, 100k and
// 1M live bullets, in one run:
//   update  BulletWorld::UpdateBullets, beside the plain pass (every slot,
//           Distance for each) and a floor loop that only moves the bullets;
//   draw    DrawBullets into a 3D scene with the batch's GL draw calls
//           stubbed, beside the per-bullet path (SetColor and RenderEx for
//           each bullet) and a floor loop writing the same four vertices into
//           an array; then the driver's share, timed apart (the real draw
//           calls and the scene's end);
//   total   update + draw (our CPU), and the frame rate that leaves with the
//           driver counted, for information;
//   paths   DrawBullets writing quads (the shape batch switched off) beside
//           DrawBullets writing shape instances: our CPU, the driver's work on
//           this thread, what glFinish waits for after it, and the bytes
//           handed to GL per bullet;
//   turned  DrawBullets with none, one in ten and all of the bullets turned
//           along their heading (our CPU), on 1 and 4 threads.
// DrawBullets in the first table takes the shape batch when GL has it.
// First of all, the passes on 1, 2, 4 and 8 threads (a WorkerPool each, made
// once) at 10k, 100k and 1M, as the test bed's frame runs them: the update,
// then DrawBullets (draw calls and uploads stubbed, the view culling off so
// every bullet is handed over), each frame beside a floor of the same shape
// on the same pool and chunks (the move alone; 16-byte records written into
// an array), in ms a frame, with the goals read from them. Then the view
// culling off and on, in the bench's scene and the test bed's close and field
// views. Then the interpreter: loops whose back jump goes through a register
// or a cell, and a host-call loop, threaded beside the plain step.
// With --lasers, only the lasers' table: 1 000 curvy lasers of 64 nodes
// among 100 000 bullets, on 1 and 4 threads, frame by frame in turn: the
// world's whole frame (UpdateBullets: bullets and lasers), the bullets'
// pass alone on a world without the lasers, the lasers' frame alone
// (LaserWorld::Update: motion, bodies, cut, hits) on a copy of them,
// DrawBullets and DrawLasers (draw calls and uploads stubbed).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/scale/bench_scale [frames, default 20]
//       [--threads-only | --cull-only | --lasers]
//
// Figures are medians over the frames, in ns per bullet (or per instruction).
// Depends on the game's sprites and bullet drawing, the real engine and the
// script machine.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/hge.h"
#include "engine/hge_gl_debug.h"
#include "game/bullet_drawer.h"
#include "game/laser_drawer.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "io/number_text.h"
#include "render3d/hge_sprite3d.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "tools/lsb/assembler.h"
#include "world/bullet_world.h"
#include "world/plain_pass.h"
#include "world/worker_pool.h"

// The batch's draw calls and the shape batch's upload go here: to GL, or
// nowhere while stubbed.
static bool stubDraws = false;
// The indices the batch's draw calls asked for (6 a quad), stubbed or not.
static long drawnIndices = 0;
extern "C" void __real_glDrawRangeElements(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
extern "C" void __wrap_glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                           GLenum type, const void* indices) {
    drawnIndices += count;
    if (!stubDraws) __real_glDrawRangeElements(mode, start, end, count, type, indices);
}
extern "C" void __real_glBufferData(GLenum, GLsizeiptr, const void*, GLenum);
extern "C" void __wrap_glBufferData(GLenum target, GLsizeiptr size, const void* data,
                                    GLenum usage) {
    if (!stubDraws) __real_glBufferData(target, size, data, usage);
}
extern "C" void __real_glBufferSubData(GLenum, GLintptr, GLsizeiptr, const void*);
extern "C" void __wrap_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size,
                                       const void* data) {
    if (!stubDraws) __real_glBufferSubData(target, offset, size, data);
}

namespace {

// The bench's test bed, for the whole run: the timed lambdas reach it here.
Testbed& tb = *new Testbed;

using Clock = std::chrono::steady_clock;

// The calls the pool's threads took over from one another, where the pool
// counts them (0 on a tree whose pool does not: the bench builds on older
// trees too, for runs side by side).
template <class Pool>
auto TakenOverOf(const Pool& pool, int) -> decltype(pool.TakenOver()) {
    return pool.TakenOver();
}
template <class Pool>
uint64_t TakenOverOf(const Pool&, long) {
    return 0;
}

// Gets the pool's workers ready ahead of a job, where the pool can (a no-op
// on older trees, whose workers then wake when the job comes).
template <class Pool>
auto GetReadyOf(Pool& pool, int) -> decltype(pool.GetReady()) {
    pool.GetReady();
}
template <class Pool>
void GetReadyOf(Pool&, long) {}

// What comes between two frames of the test bed and before its passes: the
// rest of the frame period, in which the workers' spin runs out and they
// sleep (at 60 fps most of the 16.7 ms; here a wait well beyond their
// spins), then the script's update, here a stand-in of kScriptMicroseconds
// of the calling thread's own work, with the workers got ready before it as
// the frame gets them.
constexpr int kIdleMicroseconds = 2500;
constexpr int kScriptMicroseconds = 50;
template <class Pool>
void BeforeThePasses(Pool& pool) {
    std::this_thread::sleep_for(std::chrono::microseconds(kIdleMicroseconds));
    GetReadyOf(pool, 0);
    const auto end = Clock::now() + std::chrono::microseconds(kScriptMicroseconds);
    while (Clock::now() < end) {
    }
}

// The CPUs this process may run on (taskset), as the pool counts them.
int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double TimeNs(F f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// The per-bullet sprite path the drawing had before the bulk path.
void PerBulletDraw() {
    for (int32_t i = 1; i <= tb.run.world().bulletPoolTop; i++) {
        const Bullet& b = tb.run.world().bullet(i);
        if (!b.active) continue;
        hgeSprite3D* s = DepthSprite(tb, b.spriteIndex);
        if (!s) continue;
        s->SetColor(b.color, -1);
        s->RenderEx(static_cast<float>(b.x + 7.2), static_cast<float>(b.y + 7.2), 0, 0, 0.6f, 0);
    }
}

// N live bullets over the field, drifting slowly, with every tenth slot
// free (a pool that has seen retirements), the player in the middle.
void Fill(BulletWorld& w, int32_t n) {
    w.Reset();
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> u(0, 1);
    for (int32_t k = 0; k < n + n / 9; k++) {
        const double a = 6.283185307179586 * u(rng);
        w.MakeBullet(Bullet{20 + 760 * u(rng), 20 + 560 * u(rng), std::cos(a), std::sin(a),
                            0.01 * u(rng), 1, 1, static_cast<int32_t>(rng() % 10),
                            0x80000000u | (static_cast<uint32_t>(rng()) & 0xFFFFFF)});
    }
    for (int32_t s = 10; s <= w.bulletPoolTop; s += 10) w.SetX(s, -100);
    w.playerPos = {400, 300};
    w.UpdateBullets();
}

struct Row {
    double update, plainUpdate, floorUpdate;
    double draw, perBulletDraw, floorDraw, driver;
};

// One way of drawing the bullets: our CPU (draw calls and uploads stubbed),
// the driver's work in the calls on this thread (the real frame less ours),
// and what is left for glFinish (llvmpipe's rasterising threads).
struct PathRow {
    double ours, driver, finish;
};

// Both ways, frame by frame in turn, so that the machine's other load falls
// on both alike: [0] quads, [1] shapes.
void MeasurePaths(int frames, HTARGET target, int32_t n, PathRow rows[2]) {
    const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
    std::vector<double> ours[2], whole[2], finish[2];
    for (int k = 0; k < frames; k++)
        for (int shapes = 0; shapes < 2; shapes++) {
            hgeGL_SetShapeBatch(shapes);
            stubDraws = true;
            tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
            ours[shapes].push_back(TimeNs([] { DrawBullets(tb); }));
            tb.hge->Gfx_EndScene();
            stubDraws = false;
            glFinish();
            whole[shapes].push_back(TimeNs([&] {
                tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
                DrawBullets(tb);
                tb.hge->Gfx_EndScene();
            }));
            finish[shapes].push_back(TimeNs([] { glFinish(); }));
        }
    hgeGL_SetShapeBatch(true);
    for (int i = 0; i < 2; i++) {
        const double o = Median(ours[i]);
        rows[i] = PathRow{o / n, (Median(whole[i]) - o) / n, Median(finish[i]) / n};
    }
}

// DrawBullets with turned bullets: none, one in ten and all of them turned,
// frame by frame in turn, on 1 and 4 threads; our CPU (draw calls and
// uploads stubbed), ns per bullet.
void TurnedTable(int frames, HTARGET target) {
    printf(
        "\nDrawBullets with turned bullets, ns per bullet and frame (medians of %d; draw calls "
        "stubbed)\n",
        frames);
    printf("%8s %7s | %8s %8s %8s\n", "N", "threads", "upright", "1 in 10", "all");
    const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
    for (int32_t n : {10000, 100000, 1000000})
        for (int threads : {1, 4}) {
            tb.run.SetThreads(threads);
            BulletWorld& w = tb.run.world();
            Fill(w, n);
            std::vector<double> ns[3];
            for (int k = 0; k < frames; k++)
                for (int v = 0; v < 3; v++) {
                    w.ForEachActive([&](int32_t slot, const Bullet&) {
                        w.SetShape(slot, BulletShape{6, 16, v == 2 || (v == 1 && slot % 10 == 1)});
                    });
                    stubDraws = true;
                    tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
                    ns[v].push_back(TimeNs([] { DrawBullets(tb); }) / n);
                    tb.hge->Gfx_EndScene();
                    stubDraws = false;
                }
            printf("%8d %7d | %8.2f %8.2f %8.2f\n", n, threads, Median(ns[0]), Median(ns[1]),
                   Median(ns[2]));
        }
    tb.run.SetThreads(1);
    tb.run.world().Reset();
}

Row Measure(int32_t n, int frames, HTARGET target) {
    Row r{};
    Fill(tb.run.world(), n);
    const int32_t top = tb.run.world().bulletPoolTop;
    std::vector<Bullet> copy(tb.run.world().bullets(), tb.run.world().bullets() + top + 1);
    int32_t c = 0, s = 0;
    std::vector<double> a, b, f;
    for (int k = 0; k < frames; k++) {
        a.push_back(TimeNs([] { tb.run.world().UpdateBullets(); }));
        b.push_back(
            TimeNs([&] { PlainUpdateBullets(copy.data(), top, tb.run.world().playerPos, c, s); }));
        f.push_back(TimeNs([&] {
            for (int32_t i = 1; i <= top; i++) {
                Bullet& x = copy[i];
                x.x = x.x - x.speed * x.dirX;
                x.y = x.y - x.speed * x.dirY;
            }
        }));
    }
    r.update = Median(a) / n;
    r.plainUpdate = Median(b) / n;
    r.floorUpdate = Median(f) / n;

    const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
    std::vector<double> d, p, fl, drv;
    std::vector<hgeVertex> out(static_cast<size_t>(top + 1) * 4);
    for (int k = 0; k < frames; k++) {
        stubDraws = true;
        tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
        d.push_back(TimeNs([] { DrawBullets(tb); }));
        tb.hge->Gfx_EndScene();
        tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
        p.push_back(TimeNs([] { PerBulletDraw(); }));
        tb.hge->Gfx_EndScene();
        stubDraws = false;
        fl.push_back(TimeNs([&] {
            hgeVertex* v = out.data();
            for (int32_t i = 1; i <= top; i++) {
                const Bullet& x = tb.run.world().bullet(i);
                if (!x.active) continue;
                const float bx = static_cast<float>(x.x + 7.2), by = static_cast<float>(x.y + 7.2);
                v[0] = {bx - 7.2f, by - 7.2f, 0, x.color, 0.1f, 0.0f};
                v[1] = {bx + 7.2f, by - 7.2f, 0, x.color, 0.2f, 0.0f};
                v[2] = {bx + 7.2f, by + 7.2f, 0, x.color, 0.2f, 0.1f};
                v[3] = {bx - 7.2f, by + 7.2f, 0, x.color, 0.1f, 0.1f};
                v += 4;
            }
        }));
        // The driver: the same frame with real draw calls, less our part.
        const double whole = TimeNs([&] {
            tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
            DrawBullets(tb);
            tb.hge->Gfx_EndScene();
            glFinish();
        });
        drv.push_back(whole - d.back());
    }
    r.draw = Median(d) / n;
    r.perBulletDraw = Median(p) / n;
    r.floorDraw = Median(fl) / n;
    r.driver = Median(drv) / n;
    volatile float sink = out[4].x;
    (void)sink;
    return r;
}

// One row of the threads table, ms a frame (medians), and the calls a frame
// that a thread other than their owner ran.
struct ThreadRow {
    double update, floorUpdate, draw, floorDraw, frame, floorFrame;
    double takenOver;
};

// The test bed's frame on `threads` threads, frame after frame: an idle
// rest and the script's stand-in (BeforeThePasses), the update, then the
// drawing (draw calls and uploads stubbed, the view culling off so every
// bullet is handed over). Each frame also runs the floor of the same
// shape on the same pool with the same chunks: the move alone over a copy of
// the records, then 16-byte records written from that copy into an array,
// so a chunk's floor, like its pass, finds its records on the thread that
// had them the frame before, and "within X of the floor" means the same on
// every thread count.
ThreadRow MeasureThreads(int32_t n, int threads, int frames, HTARGET target) {
    // A pool of one thread runs every job on this thread: the plain paths.
    tb.run.SetThreads(threads);
    WorkerPool& pool = *tb.run.workers();
    Fill(tb.run.world(), n);
    const int32_t top = tb.run.world().bulletPoolTop;
    std::vector<Bullet> copy(tb.run.world().bullets(), tb.run.world().bullets() + top + 1);
    std::vector<hgeShapeInstance> records(static_cast<size_t>(top) + 1);
    const BulletWorld::PassSplit split = BulletWorld::SplitPass(top, threads);
    std::vector<double> u, fu, d, fd, whole, floorWhole;
    const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
    tb.cullBullets = false;
    const uint64_t taken0 = TakenOverOf(pool, 0);
    auto floorUpdate = [&] {
        pool.Run(split.tasks, [&](int t) {
            const int32_t a = std::max(split.FirstSlot(t), 1);
            const int32_t b = std::min(split.FirstSlot(t + 1), top + 1);
            for (int32_t i = a; i < b; i++) {
                Bullet& x = copy[i];
                x.x = x.x - x.speed * x.dirX;
                x.y = x.y - x.speed * x.dirY;
            }
        });
    };
    auto floorDraw = [&] {
        pool.Run(split.tasks, [&](int t) {
            const int32_t a = std::max(split.FirstSlot(t), 1);
            const int32_t b = std::min(split.FirstSlot(t + 1), top + 1);
            hgeShapeInstance* out = records.data() + a;
            for (int32_t i = a; i < b; i++) {
                const Bullet& x = copy[i];
                if (!x.active) continue;
                *out++ =
                    hgeShapeInstance{static_cast<float>(x.x + 7.2), static_cast<float>(x.y + 7.2),
                                     x.color, static_cast<uint32_t>(x.spriteIndex)};
            }
        });
    };
    for (int k = 0; k < frames; k++) {
        // The pass's frame, then the floor's, in turn; the pass's as the test
        // bed's frame comes: after the idle rest of a frame period and the
        // script's update (the floor follows the pass at once).
        BeforeThePasses(pool);
        u.push_back(TimeNs([] { tb.run.world().UpdateBullets(); }));
        stubDraws = true;
        tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
        d.push_back(TimeNs([] { DrawBullets(tb); }));
        tb.hge->Gfx_EndScene();
        stubDraws = false;
        whole.push_back(u.back() + d.back());
        fu.push_back(TimeNs(floorUpdate));
        fd.push_back(TimeNs(floorDraw));
        floorWhole.push_back(fu.back() + fd.back());
    }
    const double taken = static_cast<double>(TakenOverOf(pool, 0) - taken0) / frames;
    tb.cullBullets = true;
    tb.run.SetThreads(1);
    volatile float sink = records[1].x;
    (void)sink;
    return ThreadRow{Median(u) / 1e6,
                     Median(fu) / 1e6,
                     Median(d) / 1e6,
                     Median(fd) / 1e6,
                     Median(whole) / 1e6,
                     Median(floorWhole) / 1e6,
                     taken};
}

// The rows the goals are read from: [N][threads] for N = 10k, 100k, 1M and
// 1, 2, 4, 8 threads.
ThreadRow threadRows[3][4];

void ThreadsTable(int frames, HTARGET target) {
    printf(
        "the passes on several threads, ms a frame (medians of %d frames; %u cores here, %d "
        "usable)\n",
        frames, std::thread::hardware_concurrency(), UsableCpus());
    printf("%8s %7s | %7s %7s %6s | %7s %7s %6s | %7s %7s %6s %6s | %6s\n", "N", "threads",
           "update", "floor", "x1", "draw", "floor", "x1", "frame", "floor", "/floor", "x1",
           "taken");
    const int32_t sizes[] = {10000, 100000, 1000000};
    const int counts[] = {1, 2, 4, 8};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) {
            const ThreadRow r = MeasureThreads(sizes[i], counts[j], frames, target);
            threadRows[i][j] = r;
            const ThreadRow& one = threadRows[i][0];
            printf(
                "%8d %7d | %7.3f %7.3f %5.2fx | %7.3f %7.3f %5.2fx | %7.3f %7.3f %5.2fx %5.2fx | "
                "%6.1f\n",
                sizes[i], counts[j], r.update, r.floorUpdate, one.update / r.update, r.draw,
                r.floorDraw, one.draw / r.draw, r.frame, r.floorFrame, r.frame / r.floorFrame,
                one.frame / r.frame, r.takenOver);
        }
    }
    printf(
        "update: UpdateBullets; draw: DrawBullets (draw calls and uploads stubbed, every bullet\n"
        "handed over); frame: update + draw (our CPU), medians of the frames' sums; floor: the\n"
        "same shape on the same pool and chunks over a copy (the move alone; 16-byte records\n"
        "written into an array); x1: one thread's time / this one's; /floor: frame / its\n"
        "floor; taken: calls a frame run by a thread other than their owner\n\n");
    const ThreadRow(&k100)[4] = threadRows[1];
    const ThreadRow(&m1)[4] = threadRows[2];
    double slowest = 1e9;
    int slowestN = 0, slowestThreads = 0;
    for (int i = 0; i < 3; i++)
        for (int j = 1; j < 4; j++) {
            const double x = threadRows[i][0].frame / threadRows[i][j].frame;
            if (x < slowest) slowest = x, slowestN = sizes[i], slowestThreads = counts[j];
        }
    printf("goals of the threaded frame (on the CPUs this run may use)\n");
    printf("%-52s %8s %8s\n", "", "measured", "goal");
    printf("%-52s %7.2fx %8s\n", "100k: update on 4 threads, x one thread",
           k100[0].update / k100[2].update, ">= 2.5x");
    printf("%-52s %7.2fx %8s\n", "1M: update + draw on 4 threads, x one thread",
           m1[0].frame / m1[2].frame, ">= 3x");
    printf("%-52s %7.2fx %8s\n", "1M: update + draw on 4 threads / its floor",
           m1[2].frame / m1[2].floorFrame, "<= 1.5x");
    printf("%-52s %7.2fx %8s  (%d at %d threads)\n\n",
           "slowest frame on 2..8 threads, x one thread", slowest, ">= 1x", slowestN,
           slowestThreads);
}

// The view culling's cost: DrawBullets with the culling off and on, in the
// bench's scene (the whole field in sight), the test bed's close view (the
// camera over the player, tilted: most bullets out of sight) and its field
// view (the whole field from above: none out of sight), ms a frame (medians,
// off and on in turn), and the share the culling left out.
struct CullView {
    const char* name;
    float fov;
    Vector3 pos, rot;
    bool gameTarget;  // the test bed's 1024 x 768 target, else the bench's 800 x 600
};

void CullTable(int frames, HTARGET target, HTARGET gameTarget) {
    const CullView views[] = {
        {"bench scene", 60, {400, 300, 600}, {0, 0, 0}, false},
        {"close view", 60, {408.4f, 308.4f, 80}, {45, 0, 90}, true},
        {"field view", 70, {400, 300, 450}, {0, 0, 180}, true},
    };
    printf("the view culling: DrawBullets with it off and on, us a frame (medians of %d)\n",
           frames);
    printf("%-12s %8s %7s | %9s %9s %6s %7s\n", "view", "N", "threads", "off us", "on us", "on/off",
           "culled");
    for (const CullView& v : views)
        for (int32_t n : {1000, 100000, 1000000})
            for (int threads : {1, 4}) {
                tb.run.SetThreads(threads);
                Fill(tb.run.world(), n);
                const HTARGET to = v.gameTarget ? gameTarget : target;
                std::vector<double> t[2];
                long quads[2] = {};
                for (int k = 0; k < frames; k++)
                    for (int cull = 0; cull < 2; cull++) {
                        tb.cullBullets = cull != 0;
                        stubDraws = true;
                        tb.hge->Gfx_BeginScene3D(v.fov, &v.pos, &v.rot, to);
                        const long before = drawnIndices;
                        t[cull].push_back(TimeNs([] { DrawBullets(tb); }));
                        tb.hge->Gfx_EndScene();
                        stubDraws = false;
                        quads[cull] = (drawnIndices - before) / 6;
                    }
                const double off = Median(t[0]) / 1e3, on = Median(t[1]) / 1e3;
                printf("%-12s %8d %7d | %9.1f %9.1f %5.2fx %6.1f%%\n", v.name, n, threads, off, on,
                       on / off, quads[0] ? 100.0 * (quads[0] - quads[1]) / quads[0] : 0.0);
            }
    tb.cullBullets = true;
    tb.run.SetThreads(1);
    printf(
        "off: every bullet handed over (--no-cull); on: the bullets wholly out of sight left\n"
        "out; culled: the share of the quads the culling left out; draw calls and uploads\n"
        "stubbed\n\n");
}

// 1 000 curvy lasers of 64 nodes over the field, turning (each its own
// spin) so their bodies curve, the player among them.
void FillLasers(LaserWorld& w) {
    std::mt19937 rng(64);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 1000; i++) {
        const int32_t s = w.MakeCurvy(40 + 720 * u(rng), 40 + 520 * u(rng), 1.5, 6.283 * u(rng), 64,
                                      4 + 8 * u(rng), i % 10);
        BulletMotion m;
        m.SetSpin((u(rng) - 0.5) * 0.08);
        w.SetMotion(s, m);
    }
}

void LasersTable(int frames, HTARGET target) {
    printf(
        "1 000 curvy lasers of 64 nodes among 100 000 bullets, ms a frame (medians of %d "
        "frames, each frame all in turn)\n",
        frames);
    printf("%7s | %9s %9s %9s | %9s %9s | %9s\n", "threads", "world", "bullets", "lasers",
           "draw blt", "draw lsr", "lasers+dl");
    for (int threads : {1, 4}) {
        tb.run.SetThreads(threads);
        WorkerPool* pool = tb.run.workers();
        BulletWorld& w = tb.run.world();
        Fill(w, 100000);
        FillLasers(w.lasers());
        BulletWorld bulletsOnly;
        bulletsOnly.SetWorkers(pool);
        Fill(bulletsOnly, 100000);
        LaserWorld lasersOnly;
        FillLasers(lasersOnly);
        // Their bodies grown to 64 nodes first.
        for (int f = 0; f < 64; f++) {
            w.UpdateBullets();
            lasersOnly.Update(w.playerPos, pool);
        }
        std::vector<double> world, bullets, lasers, drawB, drawL;
        const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
        for (int k = 0; k < frames; k++) {
            // The player wanders through them, so the hits are tested.
            const Vector2 player{400 + 200 * std::sin(k * 0.05), 300 + 150 * std::cos(k * 0.07)};
            w.playerPos = bulletsOnly.playerPos = player;
            world.push_back(TimeNs([&] { w.UpdateBullets(); }));
            bullets.push_back(TimeNs([&] { bulletsOnly.UpdateBullets(); }));
            lasers.push_back(TimeNs([&] { lasersOnly.Update(player, pool); }));
            stubDraws = true;
            tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
            drawB.push_back(TimeNs([] { DrawBullets(tb); }));
            drawL.push_back(TimeNs([] { DrawLasers(tb); }));
            tb.hge->Gfx_EndScene();
            stubDraws = false;
        }
        printf("%7d | %9.3f %9.3f %9.3f | %9.3f %9.3f | %9.3f\n", threads, Median(world) / 1e6,
               Median(bullets) / 1e6, Median(lasers) / 1e6, Median(drawB) / 1e6,
               Median(drawL) / 1e6, (Median(lasers) + Median(drawL)) / 1e6);
        w.Reset();
    }
    tb.run.SetThreads(1);
    printf(
        "world: UpdateBullets on 100 000 bullets and the 1 000 lasers; bullets: the same on\n"
        "a world without the lasers; lasers: LaserWorld::Update alone (motion, bodies, cut,\n"
        "hits against the player's move); draw blt / draw lsr: DrawBullets / DrawLasers with\n"
        "draw calls and uploads stubbed; lasers+dl: lasers + draw lsr\n");
}

// ns per instruction of `source`'s main, threaded and plain (the step on
// every slot, which is what the threaded code fell back to for these
// instructions before it decoded them).
void Interpreter(const char* what, const std::string& source) {
    const AsmResult assembled = Assemble(source);
    if (!assembled.ok) {
        fprintf(stderr, "bench_scale: %s does not assemble\n", what);
        return;
    }
    double ns[2] = {};
    for (int plain = 0; plain < 2; plain++) {
        BulletWorld world;
        ScriptMachine m(world);
        m.loadTrace = false;
        m.dispatch = plain ? ScriptDispatch::Plain : ScriptDispatch::Threaded;
        m.LoadScript(assembled.bytes);
        std::vector<double> runs;
        for (int k = 0; k < 7; k++) {
            world.Reset();
            const double t = TimeNs([&] { m.RunScriptFunction("main"); });
            runs.push_back(t / m.instructionCount);
        }
        ns[plain] = Median(runs);
    }
    printf("%-34s %6.2f ns/inst (%7.0f M/s)   plain step %6.2f ns/inst   %5.1fx\n", what, ns[0],
           1e3 / ns[0], ns[1], ns[1] / ns[0]);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t given = 20;
    if (argc > 1 && !ParseWholeNumber(argv[1], INT32_MAX, given)) {
        fprintf(stderr, "usage: bench_scale [FRAMES] [--threads-only | --cull-only | --lasers]\n");
        return 2;
    }
    const int frames = std::max(3, static_cast<int>(given));
    tb.hge = hgeCreate(HGE_VERSION);
    tb.hge->System_SetState(HGE_WINDOWED, true);
    tb.hge->System_SetState(HGE_SCREENWIDTH, 800);
    tb.hge->System_SetState(HGE_SCREENHEIGHT, 600);
    tb.hge->System_SetState(HGE_FPS, HGEFPS_UNLIMITED);
    tb.hge->System_SetState(HGE_DONTSUSPEND, true);
    tb.hge->System_SetState(HGE_LOGFILE, "");
    if (!tb.hge->System_Initiate()) {
        fprintf(stderr, "bench_scale: no display (%s)\n", tb.hge->System_GetErrorMessage());
        return 2;
    }
    tb.sheetTexture = tb.hge->Texture_Create(256, 512);
    BuildBulletSprites(tb);
    const HTARGET target = tb.hge->Target_Create(800, 600, true);
    const HTARGET gameTarget = tb.hge->Target_Create(1024, 768, false);

    if (argc > 2 && strcmp(argv[2], "--lasers") == 0) {
        LasersTable(frames, target);
        tb.hge->System_Shutdown();
        tb.hge->Release();
        return 0;
    }
    const bool threadsOnly = argc > 2 && strcmp(argv[2], "--threads-only") == 0;
    const bool cullOnly = argc > 2 && strcmp(argv[2], "--cull-only") == 0;
    if (!cullOnly) ThreadsTable(frames, target);
    if (!threadsOnly) CullTable(frames, target, gameTarget);
    if (threadsOnly || cullOnly) {
        tb.hge->System_Shutdown();
        tb.hge->Release();
        return 0;
    }
    printf("ns per bullet and frame (medians of %d frames)\n", frames);
    printf("%8s | %7s %7s %7s | %7s %7s %7s | %8s | %8s %6s | %9s\n", "N", "update", "plain",
           "floor", "draw", "per-blt", "floor", "driver", "ours ms", "ratio", "fps w/drv");
    for (int32_t n : {1000, 10000, 100000, 1000000}) {
        const Row r = Measure(n, frames, target);
        const double ours = (r.update + r.draw) * n / 1e6;
        const double before = (r.plainUpdate + r.perBulletDraw) * n / 1e6;
        printf("%8d | %7.2f %7.2f %7.2f | %7.2f %7.2f %7.2f | %8.1f | %8.2f %5.1fx | %9.1f\n", n,
               r.update, r.plainUpdate, r.floorUpdate, r.draw, r.perBulletDraw, r.floorDraw,
               r.driver, ours, before / ours, 1e9 / ((r.update + r.draw + r.driver) * n));
    }
    printf("update: UpdateBullets / plain pass / floor (move only); draw: DrawBullets / per-bullet\n"
           "sprite path / floor (four vertices into an array), both with the batch's draw calls\n"
           "stubbed; driver: the real draw calls, the scene's end and glFinish; ours ms: update +\n"
           "draw at N, ratio: (plain + per-bullet) / (update + draw)\n");

    // The two ways DrawBullets sends the bullets, side by side.
    const bool shapes = hgeGL_SetShapeBatch(true);
    const int quadBytes = 4 * sizeof(hgeVertex) + 6 * sizeof(GLushort);
    const int shapeBytes = sizeof(hgeShapeInstance);
    printf("\nDrawBullets: quads beside shape instances, ns per bullet and frame (medians of %d)\n",
           frames);
    if (!shapes) printf("this GL has no shape batch: both sides are quads\n");
    printf("%8s | %-30s | %-30s | %s\n", "", "quads (4 vertices, 6 indices)", "shapes (one record)",
           "shapes / quads");
    printf("%8s | %6s %7s %7s %7s | %6s %7s %7s %7s | %7s %7s\n", "N", "ours", "driver", "finish",
           "B/blt", "ours", "driver", "finish", "B/blt", "driver", "d+fin");
    for (int32_t n : {1000, 10000, 100000, 1000000}) {
        Fill(tb.run.world(), n);
        PathRow rows[2];
        MeasurePaths(frames, target, n, rows);
        const PathRow &q = rows[0], &p = rows[1];
        printf("%8d | %6.2f %7.1f %7.1f %7d | %6.2f %7.1f %7.1f %7d | %6.2fx %6.2fx\n", n, q.ours,
               q.driver, q.finish, quadBytes, p.ours, p.driver, p.finish, shapeBytes,
               p.driver / q.driver, (p.driver + p.finish) / (q.driver + q.finish));
    }
    printf(
        "ours: DrawBullets with draw calls and uploads stubbed; driver: the real frame less\n"
        "ours (GL's work on this thread: upload, vertex stage, binning); finish: glFinish\n"
        "after it (rasterising); B/blt: bytes handed to GL per bullet each frame\n");
    TurnedTable(frames, target);

    const std::string head = "function init\nend\nfunction main\n mov i1, 2000000\n";
    Interpreter("loop, back jump through i5", head + " mov i5, @top\ntop:\n add i2, i1\n dec i1\n jnz i1, i5\nend\n");
    Interpreter("loop, jmp through a cell", head + " mov im7, @top\ntop:\n add i2, i1\n dec i1\n jz i1, @out\n jmp im7\nout:\nend\n");
    Interpreter("loop, indirect cell operands", head + " mov i3, 40\ntop:\n add im[i3], i1\n mov fm[i3], im[i3]\n dec i1\n jnz i1, @top\nend\n");
    Interpreter("loop, host call randi",
                "function init\nend\nfunction main\n mov i1, 500000\ntop:\n clearargs\n push 1\n push 100\n callhost randi\n dec i1\n jnz i1, @top\nend\n");
    tb.hge->System_Shutdown();
    tb.hge->Release();
    return 0;
}
