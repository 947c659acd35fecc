// gl_shapes_test.cpp: the real engine's shape batch (Gfx_ReserveShapes3D):
// instances drawn through it give exactly the pixels of their quads queued
// one by one, in order with the quads around them, under a tilted
// perspective camera, with depth test, blend modes and more instances than
// a batch holds; the rejection test closes them up as it does quads; a
// caller that applies that test itself and commits runs with gaps between
// them gets the same pixels, the gaps never drawn; and where it cannot draw
// them it gives no room, so callers write quads.
#include <cmath>
#include <cstring>
#include <random>

#include "engine/hge_reject.h"
#include "tests/engine/gl_fixture.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFFFF;

class GlShapes : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(hgeGL_SetShapeBatch(true)) << "this GL has no shape batch";
        std::mt19937 rng(3);
        std::vector<DWORD> texels(256 * 512);
        for (DWORD& t : texels) t = rng();
        sheet = MakeTexture(256, 512, texels);
        target = hge->Target_Create(1024, 768, true);
        // Cells of the sheet as the depth sprite maps them, some mirrored,
        // of several sizes about their points.
        for (int s = 0; s < 16; s++) {
            const float x = 24.0f * (s % 10), y = 24.0f * (s / 10), w = 24, h = 24 + 8.0f * (s % 3);
            const float l = x / 256, r = (x + w) / 256, t = y / 512, b = (y + h) / 512;
            const float k = 0.6f + 0.1f * (s % 4);
            hgeQuadShape& q = shapes[s];
            q = hgeQuadShape{-12 * k,      -12 * k,      (w - 12) * k,
                             (h - 12) * k, {l, r, r, l}, {t, t, b, b}};
            if (s % 5 == 4) {
                std::swap(q.tx[0], q.tx[1]);
                std::swap(q.tx[3], q.tx[2]);
            }
        }
    }

    // What a frame draws: a run of instances, or one quad queued by itself.
    struct Item {
        bool single;
        hgeShapeInstance r;
        int blend;
    };

    // The quad an instance stands for, written out here from the corner
    // offsets.
    hgeQuad QuadOf(const hgeShapeInstance& r, int blend) const {
        const hgeQuadShape& s = shapes[r.shape];
        hgeQuad q{};
        const float xs[4] = {r.x + s.x1, r.x + s.x2, r.x + s.x2, r.x + s.x1};
        const float ys[4] = {r.y + s.y1, r.y + s.y1, r.y + s.y2, r.y + s.y2};
        for (int c = 0; c < 4; c++) q.v[c] = hgeVertex{xs[c], ys[c], 0, r.col, s.tx[c], s.ty[c]};
        q.tex = sheet;
        q.blend = blend;
        return q;
    }

    // How the instances go to the engine: a quad at a time, through
    // reservations the engine's commit tests, or through reservations filled
    // by runs with gaps between them, tested here (ShapeKeepTest) and
    // committed as kept runs.
    enum class Via { Quads, Commit, KeptRuns };

    // Draws the items into the target under the camera and reads it back.
    std::vector<DWORD> Draw(const std::vector<Item>& items, Via via, const Vector3& pos,
                            const Vector3& rot) {
        const bool shaped = via != Via::Quads;
        EXPECT_TRUE(hge->Gfx_BeginScene3D(60, &pos, &rot, target));
        hge->Gfx_Clear(0xFF102030);
        const hgeQuad floor = Quad(-50, -50, 1100, 800, 0xFF405060, 0, BLEND_DEFAULT_Z, -2);
        hge->Gfx_RenderQuad3D(&floor);
        for (size_t i = 0; i < items.size();) {
            if (items[i].single || !shaped) {
                const hgeQuad q = QuadOf(items[i].r, items[i].blend);
                hge->Gfx_RenderQuad3D(&q);
                i++;
                continue;
            }
            size_t end = i;
            while (end < items.size() && !items[end].single && items[end].blend == items[i].blend)
                end++;
            int room = 0;
            const int want = static_cast<int>(end - i) * (via == Via::KeptRuns ? 2 : 1);
            hgeShapeInstance* out =
                hge->Gfx_ReserveShapes3D(sheet, items[i].blend, shapes, 16, want, &room);
            EXPECT_GE(room, 1);
            if (room < 1) return {};
            if (via == Via::Commit) {
                for (int k = 0; k < room; k++) out[k] = items[i + k].r;
                hge->Gfx_CommitShapes3D(room);
                i += room;
                continue;
            }
            ClipRect clip;
            EXPECT_TRUE(hge->Gfx_GetShapeClip3D(&clip));
            const ShapeKeepTest keep(shapes, 16, clip);
            // What lies in the gaps would show in the middle of the picture.
            for (int k = 0; k < room; k++) out[k] = hgeShapeInstance{500, 380, 0xFFFF00FF, 0};
            std::vector<int> firsts, counts;
            int place = 0;
            while (i < end) {
                const int gap = static_cast<int>(runRng() % 3);
                const int len = 1 + static_cast<int>(runRng() % 40);
                if (place + gap + len > room) break;
                place += gap;
                firsts.push_back(place);
                int kept = 0;
                for (int k = 0; k < len && i < end; k++, i++)
                    if (keep.Kept(items[i].r)) out[place + kept++] = items[i].r;
                counts.push_back(kept);
                place += len;
            }
            hge->Gfx_CommitKeptShapeRuns3D(firsts.data(), counts.data(),
                                           static_cast<int>(firsts.size()));
        }
        hge->Gfx_EndScene();
        std::vector<DWORD> pixels(1024 * 768);
        EXPECT_TRUE(hgeGL_ReadPixels(target, 0, 0, 1024, 768, pixels.data()));
        return pixels;
    }

    static int Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
        return n +
               static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }

    HTEXTURE sheet = 0;
    HTARGET target = 0;
    hgeQuadShape shapes[16];
    std::mt19937 runRng{29};
};

TEST_F(GlShapes, InstancesDrawTheExactPixelsOfTheirQuads) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> x(-150, 1150), y(-150, 900);
    const int blends[] = {BLEND_DEFAULT, BLEND_ALPHAADD, BLEND_COLORADD | BLEND_ALPHABLEND,
                          BLEND_DEFAULT_Z};
    std::vector<Item> items;
    for (int i = 0; i < 70000; i++) {
        // The points as the game makes them: a double position plus its
        // offset, rounded to single precision.
        const hgeShapeInstance r{static_cast<float>(x(rng) + 7.2), static_cast<float>(y(rng) + 7.2),
                                 static_cast<DWORD>(rng()), static_cast<uint32_t>(rng() % 16)};
        const int blend = i < 66000 ? BLEND_DEFAULT : blends[(i / 700) % 4];
        items.push_back(Item{rng() % 97 == 0, r, blend});
    }
    struct Camera {
        Vector3 pos, rot;
    };
    const Camera cameras[] = {
        {{400, 300, 600}, {0, 0, 0}},       // straight down over the field
        {{410, 260, 80}, {45, 0, 127.5f}},  // the close view, turned
        {{-40, 650, 140}, {60, 0, -20}},    // from beyond the field's corner
    };
    for (const Camera& c : cameras) {
        SCOPED_TRACE(testing::Message()
                     << "camera at " << c.pos.x << "," << c.pos.y << "," << c.pos.z);
        const std::vector<DWORD> quads = Draw(items, Via::Quads, c.pos, c.rot);
        const std::vector<DWORD> shaped = Draw(items, Via::Commit, c.pos, c.rot);
        EXPECT_EQ(Differing(quads, shaped), 0);
        const std::vector<DWORD> runs = Draw(items, Via::KeptRuns, c.pos, c.rot);
        EXPECT_EQ(Differing(quads, runs), 0);
        // Not an empty picture: a good part of it is bullets.
        int background = 0;
        for (DWORD p : quads) background += p == 0xFF102030 || p == 0xFF405060;
        EXPECT_LT(background, 1024 * 768 * 3 / 4);
    }
}

TEST_F(GlShapes, RejectedInstancesAndOnesNamingNoShapeAreClosedUp) {
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, nullptr, nullptr, target));
    int room = 0;
    hgeShapeInstance* out = hge->Gfx_ReserveShapes3D(sheet, BLEND_DEFAULT, shapes, 3, 6, &room);
    ASSERT_EQ(room, 6);
    out[0] = {-100, -100, kWhite, 0};  // all corners outside, box over no edge
    out[1] = {50, 60, 0xFF112233, 1};
    out[2] = {50, 60, kWhite, 3};      // no such shape among three
    out[3] = {2, 300, 0xFF445566, 2};  // corner 0 outside, box over the left edge
    out[4] = {2000, 300, kWhite, 2};
    out[5] = {70, 80, kWhite, 0};  // not committed
    hge->Gfx_CommitShapes3D(5);
    hge->Gfx_EndScene();
    hgeVertex v[12];
    ASSERT_EQ(hgeGL_LastDrawVertices(v, 12), 8);
    const hgeQuad kept[2] = {QuadOf(hgeShapeInstance{50, 60, 0xFF112233, 1}, BLEND_DEFAULT),
                             QuadOf(hgeShapeInstance{2, 300, 0xFF445566, 2}, BLEND_DEFAULT)};
    for (int q = 0; q < 2; q++)
        for (int c = 0; c < 4; c++) {
            SCOPED_TRACE(testing::Message() << "quad " << q << " corner " << c);
            EXPECT_EQ(memcmp(&v[4 * q + c], &kept[q].v[c], sizeof(hgeVertex)), 0);
        }
}

// Kept runs are drawn run after run, and the commit ends at the first run
// that goes back over another or past the room.
TEST_F(GlShapes, KeptRunsEndAtTheFirstOneOutOfOrder) {
    const hgeShapeInstance a{50, 60, 0xFF112233, 1}, b{90, 70, 0xFF445566, 2},
        c{130, 80, 0xFF778899, 0};
    struct Case {
        const char* what;
        std::vector<int> firsts, counts;
        std::vector<hgeShapeInstance> drawn;
    };
    const Case cases[] = {
        {"in order, gaps between", {1, 4}, {2, 1}, {a, b, c}},
        {"the second goes back", {1, 2}, {2, 1}, {a, b}},
        {"the second reaches past the room", {1, 5}, {2, 2}, {a, b}},
        {"empty runs", {0, 1, 4}, {0, 2, 0}, {a, b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(hge->Gfx_BeginScene3D(60, nullptr, nullptr, target));
        int room = 0;
        hgeShapeInstance* out = hge->Gfx_ReserveShapes3D(sheet, BLEND_DEFAULT, shapes, 3, 6, &room);
        ASSERT_EQ(room, 6);
        const hgeShapeInstance places[6] = {c, a, b, a, c, b};
        std::copy(places, places + 6, out);
        hge->Gfx_CommitKeptShapeRuns3D(k.firsts.data(), k.counts.data(),
                                       static_cast<int>(k.firsts.size()));
        hge->Gfx_EndScene();
        hgeVertex v[16];
        ASSERT_EQ(hgeGL_LastDrawVertices(v, 16), static_cast<int>(4 * k.drawn.size()));
        for (size_t q = 0; q < k.drawn.size(); q++) {
            const hgeQuad want = QuadOf(k.drawn[q], BLEND_DEFAULT);
            for (int corner = 0; corner < 4; corner++)
                EXPECT_EQ(memcmp(&v[4 * q + corner], &want.v[corner], sizeof(hgeVertex)), 0)
                    << "quad " << q << " corner " << corner;
        }
    }
}

TEST_F(GlShapes, WhereTheBatchCannotDrawThemThereIsNoRoom) {
    const HTEXTURE small = MakeTexture(8, 8, std::vector<DWORD>(64, Texel(kWhite)));
    struct Case {
        const char* what;
        int scene;  // 0 none, 2 a 2D scene, 3 a 3D one
        HTEXTURE tex;
        int nShapes, count;
        bool off;
    };
    const Case cases[] = {
        {"no scene", 0, sheet, 4, 10, false},
        {"a 2D scene", 2, sheet, 4, 10, false},
        {"a texture of the atlas", 3, small, 4, 10, false},
        {"no shapes", 3, sheet, 0, 10, false},
        {"more shapes than it holds", 3, sheet, 17, 10, false},
        {"no count", 3, sheet, 4, 0, false},
        {"the batch switched off", 3, sheet, 4, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hgeGL_SetShapeBatch(!c.off);
        if (c.scene == 2) {
            ASSERT_TRUE(hge->Gfx_BeginScene(target));
        } else if (c.scene == 3) {
            ASSERT_TRUE(hge->Gfx_BeginScene3D(60, nullptr, nullptr, target));
        }
        int room = 9;
        EXPECT_EQ(hge->Gfx_ReserveShapes3D(c.tex, BLEND_DEFAULT, shapes, c.nShapes, c.count, &room),
                  nullptr);
        EXPECT_EQ(room, 0);
        hge->Gfx_CommitShapes3D(3);  // nothing reserved: nothing queued
        const long before = hgeGL_DrawCallCount();
        if (c.scene) hge->Gfx_EndScene();
        EXPECT_EQ(hgeGL_DrawCallCount(), before);
    }
    hgeGL_SetShapeBatch(true);
    // Untextured instances draw in their colours.
    const Vector3 above{0, 0, 100};
    ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &above, nullptr, target));
    hge->Gfx_Clear(0xFF000000);
    int room = 0;
    hgeShapeInstance* out = hge->Gfx_ReserveShapes3D(0, BLEND_DEFAULT, shapes, 16, 1, &room);
    ASSERT_EQ(room, 1);
    out[0] = {0, 0, 0xFF00FF00, 0};
    hge->Gfx_CommitShapes3D(1);
    hge->Gfx_EndScene();
    EXPECT_TRUE(Near(Pixel(target, 512, 384), 0xFF00FF00));
    hge->Texture_Free(small);
}

TEST_F(GlShapes, ReservationsOfTheSameShapesShareADrawCallAndOthersDoNot) {
    auto draws = [&](auto body) {
        EXPECT_TRUE(hge->Gfx_BeginScene3D(60, nullptr, nullptr, target));
        const long before = hgeGL_DrawCallCount();
        body();
        hge->Gfx_EndScene();
        return hgeGL_DrawCallCount() - before;
    };
    auto one = [&](const hgeQuadShape* s, int blend) {
        int room = 0;
        hgeShapeInstance* out = hge->Gfx_ReserveShapes3D(sheet, blend, s, 4, 1, &room);
        ASSERT_EQ(room, 1);
        out[0] = {10, 10, kWhite, 0};
        hge->Gfx_CommitShapes3D(1);
    };
    hgeQuadShape other[4];
    memcpy(other, shapes, sizeof other);
    other[3].ty[2] += 1.0f / 512;
    EXPECT_EQ(draws([&] {
                  for (int i = 0; i < 5; i++) one(shapes, BLEND_DEFAULT);
              }),
              1);
    EXPECT_EQ(draws([&] {
                  one(shapes, BLEND_DEFAULT);
                  one(other, BLEND_DEFAULT);   // another shape table
                  one(other, BLEND_ALPHAADD);  // another blend mode
                  const hgeQuad q = QuadOf(hgeShapeInstance{5, 5, kWhite, 0}, BLEND_ALPHAADD);
                  hge->Gfx_RenderQuad3D(&q);  // a quad
                  one(other, BLEND_ALPHAADD);
              }),
              5);
}

// Turned instances (corners of their own) draw the exact pixels of their
// quads: more of them than one draw call takes, committed as kept runs with
// gaps, with a shape instance of the same shapes between two reservations
// (each kind a batch of its own, drawn in order), and the last draw's
// vertices are their quads' corners.
TEST_F(GlShapes, TurnedInstancesDrawTheExactPixelsOfTheirQuads) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(-50, 1050), y(-50, 800), turn(0, 6.283185307179586);
    std::vector<hgeTurnedInstance> turned;
    for (int i = 0; i < 20000; i++) {
        hgeTurnedInstance t{static_cast<float>(x(rng)),
                            static_cast<float>(y(rng)),
                            static_cast<DWORD>(rng()),
                            static_cast<uint32_t>(rng() % 16),
                            {}};
        const hgeQuadShape& s = shapes[t.shape];
        const double c = std::cos(turn(rng)), sn = std::sin(turn(rng));
        const float cx[4] = {s.x1, s.x2, s.x2, s.x1}, cy[4] = {s.y1, s.y1, s.y2, s.y2};
        for (int k = 0; k < 4; k++) {
            t.corner[k] = {static_cast<float>(c * cx[k] - sn * cy[k]),
                           static_cast<float>(sn * cx[k] + c * cy[k])};
        }
        turned.push_back(t);
    }
    const hgeShapeInstance between{500, 380, 0xFF00FF00, 3};
    auto quadOf = [&](const hgeTurnedInstance& t) {
        const hgeQuadShape& s = shapes[t.shape];
        hgeQuad q{};
        for (int c = 0; c < 4; c++)
            q.v[c] =
                hgeVertex{t.x + t.corner[c].dx, t.y + t.corner[c].dy, 0, t.col, s.tx[c], s.ty[c]};
        q.tex = sheet;
        q.blend = BLEND_DEFAULT;
        return q;
    };
    const Vector3 pos{410, 260, 300}, rot{30, 0, 20};
    std::vector<DWORD> pictures[2];
    hgeVertex last[8];
    size_t firstKept = turned.size();  // the first turned instance of the last draw
    for (int turnedBatch = 0; turnedBatch < 2; turnedBatch++) {
        ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &pos, &rot, target));
        hge->Gfx_Clear(0xFF102030);
        for (size_t half = 0; half < 2; half++) {
            const size_t from = half * turned.size() / 2, to = (half + 1) * turned.size() / 2;
            if (!turnedBatch) {
                for (size_t i = from; i < to; i++) {
                    const hgeQuad q = quadOf(turned[i]);
                    hge->Gfx_RenderQuad3D(&q);
                }
            } else {
                // Runs of 1 .. 40 with gaps of 0 .. 2 between them; what
                // lies in the gaps would show.
                const int want = static_cast<int>(to - from) * 2;
                int room = 0;
                hgeTurnedInstance* out =
                    hge->Gfx_ReserveTurned3D(sheet, BLEND_DEFAULT, shapes, 16, want, &room);
                ASSERT_EQ(room, want);
                for (int k = 0; k < room; k++)
                    out[k] = hgeTurnedInstance{
                        500, 380, 0xFFFF00FF, 0, {{-90, -90}, {90, -90}, {90, 90}, {-90, 90}}};
                // Left out, as the caller must: what the quads' commit drops.
                ClipRect clip;
                ASSERT_TRUE(hge->Gfx_GetShapeClip3D(&clip));
                auto kept = [&](const hgeTurnedInstance& t) {
                    const hgeQuad q = quadOf(t);
                    return VertexInside(q.v[0], clip) || !RejectPrimitive(q.v, 4, clip);
                };
                std::vector<int> firsts, counts;
                int place = 0;
                for (size_t i = from; i < to;) {
                    place += static_cast<int>(runRng() % 3);
                    const int len = std::min<int>(1 + static_cast<int>(runRng() % 40),
                                                  static_cast<int>(to - i));
                    firsts.push_back(place);
                    int n = 0;
                    for (int k = 0; k < len; k++, i++) {
                        if (!kept(turned[i])) continue;
                        if (half == 1 && firstKept == turned.size()) firstKept = i;
                        out[place + n++] = turned[i];
                    }
                    counts.push_back(n);
                    place += len;
                }
                hge->Gfx_CommitKeptTurnedRuns3D(firsts.data(), counts.data(),
                                                static_cast<int>(firsts.size()));
            }
            if (half == 0) {
                // A shape instance between the halves, drawn between them.
                int room = 0;
                hgeShapeInstance* one =
                    hge->Gfx_ReserveShapes3D(sheet, BLEND_DEFAULT, shapes, 16, 1, &room);
                ASSERT_EQ(room, 1);
                *one = between;
                hge->Gfx_CommitShapes3D(1);
            }
        }
        hge->Gfx_EndScene();
        if (turnedBatch) {
            ASSERT_GT(hgeGL_LastDrawVertices(last, 8), 8192 * 4);  // several calls
        }
        pictures[turnedBatch].resize(1024 * 768);
        ASSERT_TRUE(hgeGL_ReadPixels(target, 0, 0, 1024, 768, pictures[turnedBatch].data()));
    }
    EXPECT_EQ(Differing(pictures[0], pictures[1]), 0);
    ASSERT_LT(firstKept, turned.size());
    const hgeQuad first = quadOf(turned[firstKept]);
    for (int c = 0; c < 4; c++) EXPECT_EQ(memcmp(&last[c], &first.v[c], sizeof(hgeVertex)), 0) << c;
    // Not an empty picture, nor one the gaps' quads show in.
    int background = 0, gap = 0;
    for (DWORD p : pictures[0]) background += p == 0xFF102030;
    for (DWORD p : pictures[1]) gap += p == 0xFFFF00FF;
    EXPECT_LT(background, 1024 * 768 / 2);
    EXPECT_EQ(gap, 0);
}

}  // namespace

// The batch's records grow as reservations come (a start-up makes none of
// them): reservations that keep adding to one batch, past each doubling of
// its storage, draw what their quads draw, and so does one reservation
// larger than all of them before it. Such a batch is drawn in several calls
// (a few of them unfinished at a time): kept runs with gaps, which straddle
// the calls' seams, draw the same pixels too.
TEST_F(GlShapes, TheBatchGrowsWhileItHoldsInstances) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> x(-50, 1050), y(-50, 800);
    std::vector<Item> items;
    for (int i = 0; i < 40000; i++) {
        const hgeShapeInstance r{static_cast<float>(x(rng) + 7.2), static_cast<float>(y(rng) + 7.2),
                                 static_cast<DWORD>(rng()), static_cast<uint32_t>(rng() % 16)};
        items.push_back(Item{false, r, BLEND_DEFAULT});
    }
    const Vector3 pos{400, 300, 600}, rot{0, 0, 0};
    const std::vector<DWORD> quads = Draw(items, Via::Quads, pos, rot);
    EXPECT_EQ(Differing(quads, Draw(items, Via::KeptRuns, pos, rot)), 0);
    for (int step : {1500, 40000}) {
        SCOPED_TRACE(testing::Message() << "reservations of " << step);
        ASSERT_TRUE(hge->Gfx_BeginScene3D(60, &pos, &rot, target));
        hge->Gfx_Clear(0xFF102030);
        const hgeQuad floor = Quad(-50, -50, 1100, 800, 0xFF405060, 0, BLEND_DEFAULT_Z, -2);
        hge->Gfx_RenderQuad3D(&floor);
        for (size_t i = 0; i < items.size();) {
            const int want = static_cast<int>(std::min<size_t>(step, items.size() - i));
            int room = 0;
            hgeShapeInstance* out =
                hge->Gfx_ReserveShapes3D(sheet, BLEND_DEFAULT, shapes, 16, want, &room);
            ASSERT_EQ(room, want);
            for (int k = 0; k < room; k++) out[k] = items[i + k].r;
            hge->Gfx_CommitShapes3D(room);
            i += room;
        }
        hge->Gfx_EndScene();
        std::vector<DWORD> shaped(1024 * 768);
        ASSERT_TRUE(hgeGL_ReadPixels(target, 0, 0, 1024, 768, shaped.data()));
        EXPECT_EQ(Differing(quads, shaped), 0);
    }
}
