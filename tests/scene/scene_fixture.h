// scene_fixture.h: a recording engine with the test bed's textures, render
// target, sprite table and scene tables in place, and an empty bullet pool,
// for the scene and sprite tests. Helpers read back what was drawn.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "engine/hge_sprite.h"
#include "world/bullet_world.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"

namespace scenetest {

using Op = RecordingEngine::Op;
using Call = RecordingEngine::Call;

constexpr int kSheetWidth = 256, kSheetHeight = 512;

struct Point {
    double x, y;
};

inline Point Centre(const hgeQuad& q) {
    Point p{0, 0};
    for (const hgeVertex& v : q.v) {
        p.x += v.x / 4.0;
        p.y += v.y / 4.0;
    }
    return p;
}

// Angle of the quad's top edge (corner 0 to corner 1): its rotation.
inline double Rotation(const hgeQuad& q) {
    return std::atan2(q.v[1].y - q.v[0].y, q.v[1].x - q.v[0].x);
}

inline double EdgeLength(const hgeVertex& a, const hgeVertex& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rec.Reset();
        hge = &rec;
        rec.AddLoadableFile("./SpriteSheet.png", kSheetWidth, kSheetHeight);
        rec.AddLoadableFile("./fucker.png", 267, 60);
        rec.AddLoadableFile("./fence.png", 64, 16);
        sheetTexture = rec.Texture_Load("./SpriteSheet.png");
        logoTexture = rec.Texture_Load("./fucker.png");
        fenceTexture = rec.Texture_Load("./fence.png");
        for (HTEXTURE& t : skyTextures) t = rec.Texture_Create(32, 32);
        renderTarget = rec.Target_Create(1024, 768, false);

        bulletWorld.playerPos = Vector2{400, 400};
        playerAngle = M_PI / 2;
        cameraPos = Vector3{408.4f, 408.4f, 80};
        cameraRot = Vector3{45, 0, 180};
        headingMarkerDistance = 20;
        spinAngle = 0;

        BuildBulletSprites();
        BuildLogoSprite();
        BuildMarkerSprites();
        FillSceneTables();
        bulletWorld.ResetBulletPool();
        rec.calls.clear();
    }
    void TearDown() override {
        for (SpriteEntry& e : sprites) {
            delete e.depth;
            delete e.flat;
            e = SpriteEntry{};
        }
        bulletWorld.ResetBulletPool();
    }

    // A live bullet in the next free slot, as CreateBullet leaves it but for
    // the fields given.
    int32_t AddBullet(double x, double y, int32_t spriteIndex, DWORD color) {
        return bulletWorld.MakeBullet(Bullet{x, y, 1, 0, 0, 1, 1, spriteIndex, color});
    }

    std::vector<Call> Quads3D() const { return rec.CallsOf(Op::RenderQuad3D); }

    RecordingEngine& rec = RecordingEngine::Instance();
};

}  // namespace scenetest
