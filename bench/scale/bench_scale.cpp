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
//           handed to GL per bullet.
// DrawBullets in the first table takes the shape batch when GL has it.
// First of all, the passes on 1, 2, 4 and 8 threads (a WorkerPool each, made
// once) at 10k, 100k and 1M: UpdateBullets and DrawBullets (draw calls and
// uploads stubbed, the view culling off so every bullet is handed over),
// beside floors split over the same pool (the move alone; 16-byte records
// written into an array), in ms a frame, and our CPU (update + draw).
// Then the interpreter: loops whose back jump goes through a register or a
// cell, and a host-call loop, threaded beside the plain step.
// With --lasers, only the lasers' table: 1 000 curvy lasers of 64 nodes
// among 100 000 bullets, on 1 and 4 threads, frame by frame in turn: the
// world's whole frame (UpdateBullets: bullets and lasers), the bullets'
// pass alone on a world without the lasers, the lasers' frame alone
// (LaserWorld::Update: motion, bodies, cut, hits) on a copy of them,
// DrawBullets and DrawLasers (draw calls and uploads stubbed).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/scale/bench_scale [frames, default 20]
//       [--threads-only | --lasers]
//
// Figures are medians over the frames, in ns per bullet (or per instruction).
// Depends on the game's sprites and bullet drawing, the real engine and the
// script machine.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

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
extern "C" void __real_glDrawRangeElements(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
extern "C" void __wrap_glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                           GLenum type, const void* indices) {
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

// One row of the threads table, ms a frame (medians).
struct ThreadRow {
    double update, floorUpdate, draw, floorDraw;
};

ThreadRow MeasureThreads(int32_t n, int threads, int frames, HTARGET target) {
    // A pool of one thread runs every job on this thread: the plain paths.
    tb.run.SetThreads(threads);
    WorkerPool& pool = *tb.run.workers();
    Fill(tb.run.world(), n);
    const int32_t top = tb.run.world().bulletPoolTop;
    std::vector<Bullet> copy(tb.run.world().bullets(), tb.run.world().bullets() + top + 1);
    std::vector<hgeShapeInstance> records(static_cast<size_t>(top) + 1);
    const BulletWorld::PassSplit split = BulletWorld::SplitPass(top, threads);
    std::vector<double> u, fu, d, fd;
    const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
    tb.cullBullets = false;
    for (int k = 0; k < frames; k++) {
        u.push_back(TimeNs([] { tb.run.world().UpdateBullets(); }));
        fu.push_back(TimeNs([&] {
            pool.Run(split.tasks, [&](int t) {
                const int32_t a = std::max(split.FirstSlot(t), 1);
                const int32_t b = std::min(split.FirstSlot(t + 1), top + 1);
                for (int32_t i = a; i < b; i++) {
                    Bullet& x = copy[i];
                    x.x = x.x - x.speed * x.dirX;
                    x.y = x.y - x.speed * x.dirY;
                }
            });
        }));
        stubDraws = true;
        tb.hge->Gfx_BeginScene3D(60, &pos, &rot, target);
        d.push_back(TimeNs([] { DrawBullets(tb); }));
        tb.hge->Gfx_EndScene();
        stubDraws = false;
        fd.push_back(TimeNs([&] {
            pool.Run(split.tasks, [&](int t) {
                const int32_t a = std::max(split.FirstSlot(t), 1);
                const int32_t b = std::min(split.FirstSlot(t + 1), top + 1);
                hgeShapeInstance* out = records.data() + a;
                for (int32_t i = a; i < b; i++) {
                    const Bullet& x = copy[i];
                    if (!x.active) continue;
                    *out++ = hgeShapeInstance{static_cast<float>(x.x + 7.2),
                                              static_cast<float>(x.y + 7.2), x.color,
                                              static_cast<uint32_t>(x.spriteIndex)};
                }
            });
        }));
    }
    tb.cullBullets = true;
    tb.run.SetThreads(1);
    volatile float sink = records[1].x;
    (void)sink;
    return ThreadRow{Median(u) / 1e6, Median(fu) / 1e6, Median(d) / 1e6, Median(fd) / 1e6};
}

void ThreadsTable(int frames, HTARGET target) {
    printf("the passes on several threads, ms a frame (medians of %d frames; %u cores here)\n",
           frames, std::thread::hardware_concurrency());
    printf("%8s %7s | %8s %8s %6s | %8s %8s %6s | %8s %6s\n", "N", "threads", "update", "floor",
           "x1", "draw", "floor", "x1", "ours ms", "x1");
    for (int32_t n : {10000, 100000, 1000000}) {
        ThreadRow one{};
        for (int threads : {1, 2, 4, 8}) {
            const ThreadRow r = MeasureThreads(n, threads, frames, target);
            if (threads == 1) one = r;
            printf("%8d %7d | %8.3f %8.3f %5.2fx | %8.3f %8.3f %5.2fx | %8.3f %5.2fx\n", n, threads,
                   r.update, r.floorUpdate, one.update / r.update, r.draw, r.floorDraw,
                   one.draw / r.draw, r.update + r.draw,
                   (one.update + one.draw) / (r.update + r.draw));
        }
    }
    printf(
        "update: UpdateBullets, floor: the move alone over the same chunks; draw: DrawBullets\n"
        "(draw calls and uploads stubbed, every bullet handed over), floor: each chunk's\n"
        "records written into an array; x1: one thread's time / this one's; ours ms: update +\n"
        "draw\n\n");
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
        fprintf(stderr, "usage: bench_scale [FRAMES] [--threads-only | --lasers]\n");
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

    if (argc > 2 && strcmp(argv[2], "--lasers") == 0) {
        LasersTable(frames, target);
        tb.hge->System_Shutdown();
        tb.hge->Release();
        return 0;
    }
    ThreadsTable(frames, target);
    if (argc > 2 && strcmp(argv[2], "--threads-only") == 0) {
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
