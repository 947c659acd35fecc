// scene_test.cpp: the scene tables as start-up fills them, and the 3D pass
// (order of draws, camera, fence walls, no clearing) and the 2D screen quads
// as a frame draws them, against the recording engine.
#include <algorithm>
#include <cstdlib>

#include "game/sky_box.h"
#include "tests/scene/scene_fixture.h"

namespace {

using namespace scenetest;

struct Corner {
    float x, y, z;
};

// Takes a reference to an array of exactly four corners, so a shorter list cannot slip through as
// a decayed pointer. The comparison is exact, which suits coordinates that floats hold without
// rounding.
void ExpectPositions(const hgeQuad& q, const Corner (&want)[4]) {
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(testing::Message() << "corner " << i);
        EXPECT_EQ(q.v[i].x, want[i].x);
        EXPECT_EQ(q.v[i].y, want[i].y);
        EXPECT_EQ(q.v[i].z, want[i].z);
    }
}

// Texture coordinates run round the quad: corner 0 at (0,0), 1 at (1,0), 2 at (1,1), 3 at (0,1).
// With fullTexCoords false all of them must be 0, as for a quad that has no texture.
void ExpectLook(const hgeQuad& q, DWORD col, bool fullTexCoords, int blend) {
    const float tx[4] = {0, 1, 1, 0}, ty[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(testing::Message() << "corner " << i);
        EXPECT_EQ(q.v[i].col, col);
        EXPECT_EQ(q.v[i].tx, fullTexCoords ? tx[i] : 0);
        EXPECT_EQ(q.v[i].ty, fullTexCoords ? ty[i] : 0);
    }
    EXPECT_EQ(q.blend, blend);
}

// Walls in draw order: y = 600, x = 800, y = 0, x = 0. Corners 0 and 1 are at height 16 and
// corners 2 and 3 on the ground, so with the coordinates ExpectLook wants, the top of the fence
// image is at the top of the wall.
const Corner kWalls[4][4] = {
    {{0, 600, 16}, {800, 600, 16}, {800, 600, 0}, {0, 600, 0}},
    {{800, 600, 16}, {800, 0, 16}, {800, 0, 0}, {800, 600, 0}},
    {{0, 0, 16}, {800, 0, 16}, {800, 0, 0}, {0, 0, 0}},
    {{0, 600, 16}, {0, 0, 16}, {0, 0, 0}, {0, 600, 0}},
};

// The corners of sky face `face` as game/sky_box.h gives them.
struct SkyCorners {
    // Wrapped in a struct because a function cannot return an array; the member still binds to the
    // array reference ExpectPositions takes.
    Corner c[4];
};
SkyCorners SkyFace(int face) {
    SkyCorners s;
    for (int i = 0; i < 4; i++) {
        const auto& p = kSkyBoxCorners[face][i];
        s.c[i] = {float(p[0]), float(p[1]), float(p[2])};
    }
    return s;
}

// The box itself: a cube of edge 2 * kSkyBoxHalfEdge round kSkyBoxCentre,
// faces in the order up, down, left, right, front, back, each a square whose
// edges from corner 0 to 1 and from corner 0 to 3 run along the other axes.
TEST(SkyBox, IsTheCubeRoundTheCentreFaceByFace) {
    struct Side {
        const char* name;
        int axis, sign;
    };
    const Side sides[6] = {{"up", 2, +1},    {"down", 2, -1},  {"left", 0, -1},
                           {"right", 0, +1}, {"front", 1, +1}, {"back", 1, -1}};
    const int edge = 2 * kSkyBoxHalfEdge;
    for (int face = 0; face < 6; face++) {
        const Side& side = sides[face];
        SCOPED_TRACE(side.name);
        const SkyFaceCorners& f = kSkyBoxCorners[face];
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++) {
                // Offset from the centre along axis k. A cube's corner is half an edge away on all
                // three axes, and on the face's own axis the sign must also be the side's.
                const int off = f[i][k] - kSkyBoxCentre[k];
                EXPECT_EQ(std::abs(off), kSkyBoxHalfEdge) << "corner " << i << " axis " << k;
                if (k == side.axis) {
                    EXPECT_EQ(off, side.sign * kSkyBoxHalfEdge) << "corner " << i;
                }
            }
        // Opposite corners sum alike (a parallelogram); 0-1 and 0-3 are
        // edges along two different axes.
        for (int k = 0; k < 3; k++) EXPECT_EQ(f[0][k] + f[2][k], f[1][k] + f[3][k]);
        // Indexed by the corner the edge leads to, so entries 1 and 3 are filled and 0 and 2 stay
        // unused.
        int along[4] = {-1, -1, -1, -1};  // the axis of edges 0-1 and 0-3
        for (int to : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "edge 0-" << to);
            // Counts the axes on which the two corners differ. Exactly one means an edge parallel
            // to an axis; a diagonal would give two, and coinciding corners none.
            int moved = 0;
            for (int k = 0; k < 3; k++) {
                if (f[to][k] == f[0][k]) continue;
                moved++;
                along[to] = k;
                EXPECT_EQ(std::abs(f[to][k] - f[0][k]), edge);
            }
            EXPECT_EQ(moved, 1);
            EXPECT_NE(along[to], side.axis);
        }
        EXPECT_NE(along[1], along[3]);
    }
}

class Scene : public SceneFixture {};

TEST_F(Scene, SkyFacesFormTheBoxRoundTheField) {
    for (int face = 0; face < 6; face++) {
        SCOPED_TRACE(testing::Message() << "face " << face);
        // The temporary SkyCorners lives until the end of the full expression, so passing its
        // array by reference is sound.
        ExpectPositions(tb.skyFaces[face], SkyFace(face).c);
        ExpectLook(tb.skyFaces[face], 0x10FFFFFF, true, BLEND_DEFAULT);
        EXPECT_EQ(tb.skyFaces[face].tex, tb.skyTextures[face]);
    }
}

TEST_F(Scene, FenceWashAndScreenQuads) {
    ExpectLook(tb.fenceQuad, 0xA0FFFFFF, true, BLEND_DEFAULT);
    EXPECT_EQ(tb.fenceQuad.tex, tb.fenceTexture);
    EXPECT_NE(tb.fenceTexture, 0u);

    // Reaches past the 1024 x 768 render target on all sides: 10 units left, above and below, 100
    // on the right.
    ExpectPositions(tb.washQuad,
                    {{-10, -10, 0.5f}, {1124, -10, 0.5f}, {1124, 778, 0.5f}, {-10, 778, 0.5f}});
    ExpectLook(tb.washQuad, 0x04FFFFFF, false, 0);
    EXPECT_EQ(tb.washQuad.tex, 0u);

    ExpectPositions(tb.screenQuad, {{0, 0, 0}, {800, 0, 0}, {800, 600, 0}, {0, 600, 0}});
    ExpectLook(tb.screenQuad, 0xFFFFFFFF, true, BLEND_DEFAULT);
}

TEST_F(Scene, ThePassDrawsSkyMarkersBulletsFenceInThatOrder) {
    AddBullet(100, 200, 1, 0x80FFFFFF);
    AddBullet(300, 250, 4, 0xFF00FF00);
    RenderScene3D(tb);

    const std::vector<Call>& calls = rec.calls;
    // Begin, 6 sky faces, 3 markers, 2 bullets, 4 walls, end: 17 calls. This has to be an ASSERT,
    // since the checks below index up to calls[15].
    ASSERT_EQ(calls.size(), 1u + 6 + 3 + 2 + 4 + 1);
    EXPECT_EQ(calls.front().op, Op::BeginScene3D);
    EXPECT_EQ(calls.back().op, Op::EndScene);
    for (size_t i = 1; i + 1 < calls.size(); i++) EXPECT_EQ(calls[i].op, Op::RenderQuad3D) << i;

    // Kinds told apart by texture and colour.
    for (int face = 0; face < 6; face++) {
        EXPECT_EQ(calls[1 + face].quad.tex, tb.skyTextures[face]) << face;
        ExpectPositions(calls[1 + face].quad, SkyFace(face).c);
    }
    const DWORD markerColors[3] = {0xC0FF0000, 0xC0FFFFFF, 0xC0FF9999};
    for (int m = 0; m < 3; m++) {
        EXPECT_EQ(calls[7 + m].quad.tex, tb.sheetTexture);
        EXPECT_EQ(calls[7 + m].quad.v[0].col, markerColors[m]) << m;
    }
    // The bullets start at 1 + 6 + 3 = 10 and come in the order they were added, recognised by
    // their colours.
    EXPECT_EQ(calls[10].quad.v[0].col, 0x80FFFFFFu);
    EXPECT_EQ(calls[11].quad.v[0].col, 0xFF00FF00u);
    for (int wall = 0; wall < 4; wall++) {
        SCOPED_TRACE(testing::Message() << "wall " << wall + 1);
        const hgeQuad& q = calls[12 + wall].quad;
        ExpectPositions(q, kWalls[wall]);
        ExpectLook(q, 0xA0FFFFFF, true, BLEND_DEFAULT);
        EXPECT_EQ(q.tex, tb.fenceTexture);
    }
}

TEST_F(Scene, ThePassOpensOnTheTargetWithTheCameraAndNeverClears) {
    // Values that differ from the fixture's camera, so a pass using fixed or stale settings would
    // fail; all are exact in float.
    tb.cameraPos = Vector3{12.5f, 34.25f, 150};
    tb.cameraRot = Vector3{22.5f, 0, 270};
    for (int frame = 0; frame < 3; frame++) RenderScene3D(tb);
    const std::vector<Call> begins = rec.CallsOf(Op::BeginScene3D);
    ASSERT_EQ(begins.size(), 3u);
    for (const Call& b : begins) {
        EXPECT_EQ(b.fov, 60);
        EXPECT_EQ(b.target, tb.renderTarget);
        // Target 0 would mean the screen, so equality with tb.renderTarget proves little unless
        // the handle is also non-zero.
        EXPECT_NE(b.target, 0u);
        EXPECT_EQ(b.position.x, 12.5f);
        EXPECT_EQ(b.position.y, 34.25f);
        EXPECT_EQ(b.position.z, 150);
        EXPECT_EQ(b.rotation.x, 22.5f);
        EXPECT_EQ(b.rotation.y, 0);
        EXPECT_EQ(b.rotation.z, 270);
    }
    EXPECT_TRUE(rec.CallsOf(Op::Clear).empty());
    EXPECT_TRUE(rec.CallsOf(Op::BeginScene).empty());
    EXPECT_EQ(rec.CallsOf(Op::EndScene).size(), 3u);
    EXPECT_FALSE(rec.sceneOpen());
    // Each frame writes the walls afresh: every frame draws the same four.
    const std::vector<Call> quads = Quads3D();
    // No bullets here, so a frame is 6 sky faces + 3 markers + 4 walls = 13 quads, and its walls
    // start at offset 9. The last one read is 2 * 13 + 9 + 3 = 38 of 39.
    ASSERT_EQ(quads.size(), 3u * 13);
    for (int frame = 0; frame < 3; frame++)
        for (int wall = 0; wall < 4; wall++) ExpectPositions(quads[frame * 13 + 9 + wall].quad, kWalls[wall]);
}

// The field view opens the pass with its own field of view and outlines the
// field on the ground, between the sky and the markers: four opaque
// untextured bands round 0..800 x 0..600, two units wide, on every point of
// the edge and on none inside the field or beyond the bands. The other views
// draw no outline.
TEST_F(Scene, OnlyTheFieldViewOutlinesTheField) {
    const struct {
        const char* name;
        void (*start)(Testbed&);
        float fov;
        size_t bands;
    } cases[] = {
        {"close view", nullptr, 60, 0},
        {"overview", StartInOverview, 60, 0},
        {"field view", StartInFieldView, 70, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        // The cases share one testbed, so the view set by the case before must be undone; the
        // close view has no start function to do it.
        tb.cameraState = CameraState::Close;
        tb.cameraFov = kCameraFov;
        if (c.start) c.start(tb);
        AddBullet(100, 200, 1, 0x80FFFFFF);
        RenderScene3D(tb);
        // Empties the pool so that the next case again draws one bullet. The recorded calls are
        // unaffected and can still be read.
        tb.run.world().ResetBulletPool();
        const std::vector<Call> begins = rec.CallsOf(Op::BeginScene3D);
        ASSERT_EQ(begins.size(), 1u);
        EXPECT_EQ(begins[0].fov, c.fov);
        const std::vector<Call> quads = Quads3D();
        ASSERT_EQ(quads.size(), 6 + c.bands + 3 + 1 + 4);
        for (int face = 0; face < 6; face++) EXPECT_EQ(quads[face].quad.tex, tb.skyTextures[face]);
        EXPECT_EQ(quads[6 + c.bands].quad.v[0].col, 0xC0FF0000u) << "the player marker next";
        if (c.bands == 0) continue;
        struct Box {
            float x1, y1, x2, y2;
        };
        std::vector<Box> boxes;
        for (size_t i = 6; i < 6 + c.bands; i++) {
            const hgeQuad& q = quads[i].quad;
            EXPECT_EQ(q.tex, 0u);
            EXPECT_EQ(q.blend, BLEND_DEFAULT);
            // Grows a bounding box from corner 0, so the check does not depend on the order of a
            // band's corners.
            Box b{q.v[0].x, q.v[0].y, q.v[0].x, q.v[0].y};
            for (const hgeVertex& v : q.v) {
                EXPECT_EQ(v.z, 0);
                EXPECT_EQ(v.col, q.v[0].col);
                b = Box{std::min(b.x1, v.x), std::min(b.y1, v.y), std::max(b.x2, v.x),
                        std::max(b.y2, v.y)};
            }
            EXPECT_EQ(q.v[0].col >> 24, 0xFFu) << "opaque";
            EXPECT_EQ(std::min(b.x2 - b.x1, b.y2 - b.y1), 2) << "two units wide";
            boxes.push_back(b);
        }
        // Edges count as covered, which makes the "not covered" checks below strict: a band may
        // not even touch those points.
        auto covered = [&](float x, float y) {
            for (const Box& b : boxes)
                if (x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2) return true;
            return false;
        };
        // 0.125 is exact in binary, so t reaches 1 without rounding and the nine samples include
        // both ends of the edges.
        for (float t = 0; t <= 1; t += 0.125f) {
            SCOPED_TRACE(testing::Message() << "at " << t << " of the edges");
            const float x = 800 * t, y = 600 * t;
            EXPECT_TRUE(covered(x, 0) && covered(x, 600) && covered(0, y) && covered(800, y));
            // Along y = 0 a band two units high must contain 0 but neither 2 nor -2, so it starts
            // strictly between -2 and 0: from -1 to 1 would pass, from 0 to 2 would not.
            const float xi = 2 + 796 * t, yi = 2 + 596 * t;  // just inside the field
            EXPECT_FALSE(covered(xi, 2) || covered(xi, 598) || covered(2, yi) || covered(798, yi));
            const float xo = -2 + 804 * t, yo = -2 + 604 * t;  // just beyond the bands
            EXPECT_FALSE(covered(xo, -2) || covered(xo, 602) || covered(-2, yo) ||
                         covered(802, yo));
        }
    }
}

TEST_F(Scene, MissingImagesStillDrawUntextured) {
    tb.fenceTexture = 0;
    for (HTEXTURE& t : tb.skyTextures) t = 0;
    // Filled a second time so that the quads take up the zero handles; SetUp had filled them with
    // the loaded textures.
    FillSceneTables(tb);
    RenderScene3D(tb);
    const std::vector<Call> quads = Quads3D();
    ASSERT_EQ(quads.size(), 13u);
    // Skips quads 6 to 8, the markers, whose sheet texture is still loaded. Sky and walls keep the
    // colours they have with images.
    for (int i : {0, 1, 2, 3, 4, 5, 9, 10, 11, 12}) {
        EXPECT_EQ(quads[i].quad.tex, 0u) << i;
        EXPECT_EQ(quads[i].quad.v[0].col, i < 6 ? 0x10FFFFFFu : 0xA0FFFFFFu) << i;
    }
}

TEST_F(Scene, ScreenQuadShowsTheTargetAfterTheWash) {
    AttachTargetTexture(tb);
    EXPECT_EQ(tb.screenQuad.tex, rec.Target_GetTexture(tb.renderTarget));
    EXPECT_NE(tb.screenQuad.tex, 0u);

    // DrawScreenQuads is called inside a scene the test opens itself, here a 2D one on the screen.
    ASSERT_TRUE(rec.Gfx_BeginScene(0));
    DrawScreenQuads(tb);
    rec.Gfx_EndScene();
    const std::vector<Call> quads = rec.CallsOf(Op::RenderQuad);
    ASSERT_EQ(quads.size(), 2u);
    // The untextured quad reaching x = 1124 is the wash. It must come first, or it would be
    // blended over the picture instead of lying under it.
    EXPECT_EQ(quads[0].quad.tex, 0u);
    EXPECT_EQ(quads[0].quad.blend, 0);
    EXPECT_EQ(quads[0].quad.v[1].x, 1124);
    EXPECT_EQ(quads[1].quad.tex, rec.Target_GetTexture(tb.renderTarget));
    EXPECT_EQ(quads[1].quad.v[2].x, 800);
    EXPECT_EQ(quads[1].quad.v[2].y, 600);
    EXPECT_TRUE(rec.CallsOf(Op::RenderQuad3D).empty());
}

}  // namespace
