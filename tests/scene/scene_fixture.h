// scene_fixture.h: a Testbed on the recording engine with its textures,
// render target, sprite table and scene tables in place, and an empty bullet
// pool, for the scene and sprite tests. Helpers read back what was drawn.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "engine/hge_sprite.h"
#include "game/bullet_drawer.h"
#include "game/scene.h"
#include "game/sprites.h"
#include "game/testbed.h"
#include "render3d/hge_sprite3d.h"
#include "world/bullet_world.h"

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
        tb.hge = &rec;
        rec.AddLoadableFile("./SpriteSheet.png", kSheetWidth, kSheetHeight);
        rec.AddLoadableFile("./fucker.png", 267, 60);
        rec.AddLoadableFile("./fence.png", 64, 16);
        tb.sheetTexture = rec.Texture_Load("./SpriteSheet.png");
        tb.logoTexture = rec.Texture_Load("./fucker.png");
        tb.fenceTexture = rec.Texture_Load("./fence.png");
        for (HTEXTURE& t : tb.skyTextures) t = rec.Texture_Create(32, 32);
        tb.renderTarget = rec.Target_Create(1024, 768, false);

        tb.run.world().playerPos = Vector2{400, 400};
        tb.run.SetPlayer(PlayerPose{tb.run.world().playerPos, M_PI / 2});
        tb.cameraPos = Vector3{408.4f, 408.4f, 80};
        tb.cameraRot = Vector3{45, 0, 180};
        tb.headingMarkerDistance = 20;
        tb.spinAngle = 0;

        BuildBulletSprites(tb);
        BuildLogoSprite(tb);
        BuildMarkerSprites(tb);
        FillSceneTables(tb);
        tb.run.world().ResetBulletPool();
        rec.calls.clear();
    }

    // A live bullet in the next free slot, as CreateBullet leaves it but for
    // the fields given.
    int32_t AddBullet(double x, double y, int32_t spriteIndex, DWORD color) {
        return tb.run.world().MakeBullet(Bullet{x, y, 1, 0, 0, 1, 1, spriteIndex, color});
    }

    std::vector<Call> Quads3D() const { return rec.CallsOf(Op::RenderQuad3D); }

    RecordingEngine& rec = RecordingEngine::Instance();
    // A fresh test bed for every test (on the heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
};

}  // namespace scenetest
