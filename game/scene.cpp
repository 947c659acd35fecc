// scene.cpp: the scene tables and the 3D pass (see scene.h).
//
// The target is never cleared and has no depth buffer, so nothing is depth
// tested: each frame's translucent sky box is blended over what the previous
// frames left, and the drawing order below is the order of covering. That is
// the test bed's look, moving bullets leaving streaks behind them; without
// trails (--no-trails, T) the pass clears the target first, to the black a
// new target holds, so only this frame's bullets are seen (over a sky that
// stays faint, as its faces are nearly transparent and no longer add up).
#include "game/scene.h"

#include "game/bullet_drawer.h"
#include "game/laser_drawer.h"
#include "game/sky_box.h"
#include "game/sprites.h"
#include "game/testbed.h"

namespace {

struct Corner {
    float x, y, z;
};

// Walls 16 high along the field's edges: y = 600, x = 800, y = 0, x = 0.
constexpr Corner kFenceWalls[4][4] = {
    {{0, 600, 16}, {800, 600, 16}, {800, 600, 0}, {0, 600, 0}},
    {{800, 600, 16}, {800, 0, 16}, {800, 0, 0}, {800, 600, 0}},
    {{0, 0, 16}, {800, 0, 16}, {800, 0, 0}, {0, 0, 0}},
    {{0, 600, 16}, {0, 0, 16}, {0, 0, 0}, {0, 600, 0}},
};

// The field view's outline of the field (0 .. 800 x 0 .. 600, where the fence
// stands) on the ground: four bands kFieldEdgeWidth wide, centred on the
// edges, so that the outline is some two window pixels wide at the field
// view's scale.
constexpr float kFieldEdgeWidth = 2;
constexpr DWORD kFieldEdgeColor = 0xFF3080FF;

constexpr DWORD kSkyColor = 0x10FFFFFF;
constexpr DWORD kFenceColor = 0xA0FFFFFF;
constexpr DWORD kWashColor = 0x04FFFFFF;
constexpr DWORD kScreenColor = 0xFFFFFFFF;
constexpr DWORD kTargetClear = 0xFF000000;

void SetPositions(hgeQuad& q, const Corner (&corners)[4]) {
    for (int i = 0; i < 4; i++) {
        q.v[i].x = corners[i].x;
        q.v[i].y = corners[i].y;
        q.v[i].z = corners[i].z;
    }
}

// The whole image: (0, 0), (1, 0), (1, 1), (0, 1).
void SetFullTexCoords(hgeQuad& q) {
    constexpr float kTx[4] = {0, 1, 1, 0}, kTy[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        q.v[i].tx = kTx[i];
        q.v[i].ty = kTy[i];
    }
}

void SetCornerColor(hgeQuad& q, DWORD col) {
    for (hgeVertex& v : q.v) v.col = col;
}

// The field view's outline: untextured bands round 0 .. 800 x 0 .. 600.
void DrawFieldEdge(HGE* hge) {
    constexpr float h = kFieldEdgeWidth / 2;
    constexpr float kBands[4][4] = {
        // x1, y1, x2, y2
        {-h, -h, 800 + h, h},
        {-h, 600 - h, 800 + h, 600 + h},
        {-h, h, h, 600 - h},
        {800 - h, h, 800 + h, 600 - h},
    };
    hgeQuad q{};
    SetCornerColor(q, kFieldEdgeColor);
    q.tex = 0;
    q.blend = BLEND_DEFAULT;
    for (const auto& b : kBands) {
        SetPositions(q, {{b[0], b[1], 0}, {b[2], b[1], 0}, {b[2], b[3], 0}, {b[0], b[3], 0}});
        hge->Gfx_RenderQuad3D(&q);
    }
}

}  // namespace

void FillSceneTables(Testbed& testbed) {
    hgeQuad& washQuad = testbed.washQuad;
    hgeQuad& screenQuad = testbed.screenQuad;
    hgeQuad& fenceQuad = testbed.fenceQuad;
    // Wash quad: blend 0 is BLEND_COLORMUL | BLEND_ALPHAADD | BLEND_NOZWRITE,
    // additive; texture coordinates stay 0 and there is no texture.
    SetPositions(washQuad, {{-10, -10, 0.5f}, {1124, -10, 0.5f},
                            {1124, 778, 0.5f}, {-10, 778, 0.5f}});
    SetCornerColor(washQuad, kWashColor);
    washQuad.tex = 0;
    washQuad.blend = BLEND_COLORMUL | BLEND_ALPHAADD | BLEND_NOZWRITE;

    // Screen quad: the whole 1024 x 768 target scaled onto the window; its
    // texture is attached every frame.
    SetPositions(screenQuad, {{0, 0, 0}, {800, 0, 0}, {800, 600, 0}, {0, 600, 0}});
    SetFullTexCoords(screenQuad);
    SetCornerColor(screenQuad, kScreenColor);
    screenQuad.blend = BLEND_DEFAULT;

    // Fence: its corner positions are written per wall in every frame.
    SetCornerColor(fenceQuad, kFenceColor);
    SetFullTexCoords(fenceQuad);
    fenceQuad.blend = BLEND_DEFAULT;

    for (int face = 0; face < 6; face++) {
        hgeQuad& q = testbed.skyFaces[face];
        for (int i = 0; i < 4; i++) {
            q.v[i].x = float(kSkyBoxCorners[face][i][0]);
            q.v[i].y = float(kSkyBoxCorners[face][i][1]);
            q.v[i].z = float(kSkyBoxCorners[face][i][2]);
        }
        SetCornerColor(q, kSkyColor);
        SetFullTexCoords(q);
        q.blend = BLEND_DEFAULT;
        q.tex = testbed.skyTextures[face];
    }

    fenceQuad.tex = testbed.fenceTexture;
}

void TakeTrailsKey(Testbed& testbed) {
    HGE* hge = testbed.hge;
    if (!testbed.input.trails) return;
    testbed.trails = !testbed.trails;
    hge->System_Log("testbed: trails %s", testbed.trails ? "on" : "off");
}

void RenderScene3D(Testbed& testbed) {
    HGE* hge = testbed.hge;
    // The bullets' drawing comes after the scene's start and the sky: the
    // workers get ready for it meanwhile.
    if (testbed.run.world().PassUsesWorkers()) testbed.run.world().Workers()->GetReady();
    hge->Gfx_BeginScene3D(testbed.cameraFov, &testbed.cameraPos, &testbed.cameraRot,
                          testbed.renderTarget);
    if (!testbed.trails) hge->Gfx_Clear(kTargetClear);
    for (const hgeQuad& face : testbed.skyFaces) hge->Gfx_RenderQuad3D(&face);
    if (testbed.cameraState == CameraState::Field) DrawFieldEdge(hge);
    DrawMarkers(testbed);
    DrawBullets(testbed);
    DrawLasers(testbed);
    for (const auto& wall : kFenceWalls) {
        SetPositions(testbed.fenceQuad, wall);
        hge->Gfx_RenderQuad3D(&testbed.fenceQuad);
    }
    hge->Gfx_EndScene();
}

void AttachTargetTexture(Testbed& testbed) {
    testbed.screenQuad.tex = testbed.hge->Target_GetTexture(testbed.renderTarget);
}

void DrawScreenQuads(Testbed& testbed) {
    testbed.hge->Gfx_RenderQuad(&testbed.washQuad);
    testbed.hge->Gfx_RenderQuad(&testbed.screenQuad);
}
