// steering_test.cpp: the player's turning, moving and clamping and the camera
// following the player, frame by frame against the recording engine.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "game/testbed.h"

namespace {

// Each test sets the player's position and heading, holds arrow keys on the recording engine,
// calls SteerPlayer or CameraFollowPlayer, and compares the test bed with values worked out by
// hand. One SteerPlayer call turns by pi/240 or moves by 2 units, then keeps the player within
// 10..790 by 10..590. The engine is a shared instance, so the fixture resets it before each test,
// while the test bed is new each time.
constexpr double kTurn = M_PI / 240;

class Steering : public ::testing::Test {
protected:
    void SetUp() override {
        rec.Reset();
        tb.hge = &rec;
        tb.bulletWorld.playerPos = {400, 400};
        tb.playerAngle = M_PI / 2;
    }
    // Releases all four arrows before pressing the listed ones, so a call replaces the earlier
    // hold instead of adding to it.
    void Hold(std::initializer_list<int> keys) {
        for (int k : {HGEK_LEFT, HGEK_RIGHT, HGEK_UP, HGEK_DOWN}) rec.SetKey(k, false);
        for (int k : keys) rec.SetKey(k, true);
    }
    RecordingEngine& rec = RecordingEngine::Instance();
    // A fresh test bed for every test (on the heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    // Bound to *testbed_, so it must stay declared after testbed_: members are initialised in
    // declaration order.
    Testbed& tb = *testbed_;
};

struct TurnCase {
    const char* name;
    double start;
    std::initializer_list<int> keys;
    double expected;
};

TEST_F(Steering, TurningAndWrap) {
    // The wrap past 2 pi is spelled out as start + kTurn - 2 pi, not as kTurn / 2, because
    // subtracting near 2 pi loses low bits that EXPECT_DOUBLE_EQ, with its 4 ULP limit, would
    // notice.
    const TurnCase cases[] = {
        {"left turns up", 1.0, {HGEK_LEFT}, 1.0 + kTurn},
        {"right turns down", 1.0, {HGEK_RIGHT}, 1.0 - kTurn},
        {"left and right cancel", 1.0, {HGEK_LEFT, HGEK_RIGHT}, 1.0},
        {"right from 0 wraps below 2 pi", 0.0, {HGEK_RIGHT}, 2 * M_PI - kTurn},
        {"left past 2 pi wraps above 0", 2 * M_PI - kTurn / 2, {HGEK_LEFT},
         2 * M_PI - kTurn / 2 + kTurn - 2 * M_PI},
        {"exactly 0 is not wrapped", 0.0, {}, 0.0},
        {"exactly 2 pi is not wrapped", 2 * M_PI, {}, 2 * M_PI},
        {"cancelling at 0 is not wrapped", 0.0, {HGEK_LEFT, HGEK_RIGHT}, 0.0},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        tb.playerAngle = c.start;
        Hold(c.keys);
        SteerPlayer(tb);
        EXPECT_DOUBLE_EQ(tb.playerAngle, c.expected);
        // The range is closed at both ends: 0 and 2 pi are both kept as they are.
        EXPECT_GE(tb.playerAngle, 0.0);
        EXPECT_LE(tb.playerAngle, 2 * M_PI);
    }
}

TEST_F(Steering, UpMovesAlongTheHeading) {
    Hold({HGEK_UP});
    SteerPlayer(tb);  // heading pi/2 faces towards smaller y
    EXPECT_NEAR(tb.bulletWorld.playerPos.x, 400, 1e-12);
    EXPECT_DOUBLE_EQ(tb.bulletWorld.playerPos.y, 398);
    // The position carries over from the step before, so x goes from 400 to 398 here and back to
    // 400 with Down.
    tb.playerAngle = 0;  // heading 0 faces towards smaller x
    SteerPlayer(tb);
    EXPECT_DOUBLE_EQ(tb.bulletWorld.playerPos.x, 398);
    Hold({HGEK_DOWN});
    SteerPlayer(tb);
    EXPECT_DOUBLE_EQ(tb.bulletWorld.playerPos.x, 400);
}

TEST_F(Steering, UpAndDownCancelApartFromTheClamps) {
    Hold({HGEK_UP, HGEK_DOWN});
    SteerPlayer(tb);
    EXPECT_NEAR(tb.bulletWorld.playerPos.x, 400, 1e-12);
    EXPECT_NEAR(tb.bulletWorld.playerPos.y, 400, 1e-12);

    // Against the top edge the forward step is clamped first, so the step
    // back leaves the player 2 below the edge.
    tb.bulletWorld.playerPos = {400, 11};
    SteerPlayer(tb);
    // 11 - 2 = 9 is clamped to 10, then 10 + 2 = 12; a single clamp after both steps would give
    // 11.
    EXPECT_NEAR(tb.bulletWorld.playerPos.y, 12, 1e-12);
}

struct ClampCase {
    const char* name;
    Vector2 start;
    double angle;
    Vector2 expected;
};

TEST_F(Steering, ThePlayerStaysInTheField) {
    const double diagonal = M_PI / 4;  // forward is (-cos, -sin): up and left
    const double step = 2 * std::cos(diagonal);
    // Each axis is clamped by itself: 10.5 - 2 = 8.5 becomes 10, and on a diagonal the free axis
    // still moves by 2 * cos(pi/4), about 1.414, so 300 becomes about 298.586.
    const ClampCase cases[] = {
        {"left edge", {10.5, 300}, 0, {10, 300}},
        {"right edge", {789.5, 300}, M_PI, {790, 300}},
        {"top edge", {300, 10.5}, M_PI / 2, {300, 10}},
        {"bottom edge", {300, 589.5}, 3 * M_PI / 2, {300, 590}},
        {"slides along the left edge", {10, 300}, diagonal, {10, 300 - step}},
        {"slides along the top edge", {300, 10}, diagonal, {300 - step, 10}},
        {"corner", {10, 10}, diagonal, {10, 10}},
    };
    Hold({HGEK_UP});
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        tb.bulletWorld.playerPos = c.start;
        tb.playerAngle = c.angle;
        SteerPlayer(tb);
        EXPECT_NEAR(tb.bulletWorld.playerPos.x, c.expected.x, 1e-9);
        EXPECT_NEAR(tb.bulletWorld.playerPos.y, c.expected.y, 1e-9);
    }
}

TEST_F(Steering, CameraFollowsThePlayer) {
    tb.bulletWorld.playerPos = {100.25, 200.5};
    tb.playerAngle = M_PI;
    // Height and the x and y rotation get distinct values so that an overwrite would show; the
    // position expects 8.4 added on both axes, as in 100.25 + 8.4 = 108.65.
    tb.cameraPos.z = 123;
    tb.cameraRot = {45, 7, 0};
    CameraFollowPlayer(tb);
    EXPECT_FLOAT_EQ(tb.cameraPos.x, 108.65f);
    EXPECT_FLOAT_EQ(tb.cameraPos.y, 208.9f);
    EXPECT_FLOAT_EQ(tb.cameraPos.z, 123);  // height belongs to the camera transition
    EXPECT_FLOAT_EQ(tb.cameraRot.z, 270);
    EXPECT_FLOAT_EQ(tb.cameraRot.x, 45);
    EXPECT_FLOAT_EQ(tb.cameraRot.y, 7);
}

}  // namespace
