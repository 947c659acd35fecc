// steering_test.cpp: the frame's keys as the engine gives them, the player's
// turning, moving and clamping on them (the run's steering), and the camera
// following the player.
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

// The keys reach the run through the frame's input, read from the engine as
// the test bed's frame reads them; a run without a pattern steers its player
// as a running one does (StepPlayer is the steering alone).
class Steering : public ::testing::Test {
protected:
    void SetUp() override {
        rec.Reset();
        run.SetPlayer(PlayerPose{{400, 400}, M_PI / 2});
    }
    void Hold(std::initializer_list<int> keys) {
        for (int k : {HGEK_LEFT, HGEK_RIGHT, HGEK_UP, HGEK_DOWN}) rec.SetKey(k, false);
        for (int k : keys) rec.SetKey(k, true);
    }
    void SteerPlayer() { run.StepPlayer(ReadTestbedInput(&rec).frame); }
    double Angle() const { return run.player().angle; }
    void SetAngle(double a) { run.SetPlayer(PlayerPose{Pos(), a}); }
    Vector2 Pos() const { return run.player().pos; }
    void SetPos(Vector2 p) { run.SetPlayer(PlayerPose{p, Angle()}); }
    RecordingEngine& rec = RecordingEngine::Instance();
    PatternRun run;
};

// Every key the frame reads, held or pressed, lands in its own field; a key
// held from the frame before is not pressed again.
TEST_F(Steering, TheFrameReadsEachKeyOnce) {
    struct KeyCase {
        int key;
        uint32_t arrow;
        bool TestbedInput::*flag;
    };
    const KeyCase cases[] = {
        {HGEK_LEFT, kKeyLeft, nullptr},
        {HGEK_RIGHT, kKeyRight, nullptr},
        {HGEK_UP, kKeyUp, nullptr},
        {HGEK_DOWN, kKeyDown, nullptr},
        {HGEK_SPACE, 0, &TestbedInput::overview},
        {HGEK_P, 0, &TestbedInput::pause},
        {HGEK_N, 0, &TestbedInput::step},
        {HGEK_R, 0, &TestbedInput::restart},
        {HGEK_T, 0, &TestbedInput::trails},
        {HGEK_S, 0, &TestbedInput::screenshot},
        {HGEK_F, 0, &TestbedInput::field},
    };
    bool TestbedInput::*const flags[] = {&TestbedInput::overview, &TestbedInput::pause,
                                         &TestbedInput::step,     &TestbedInput::restart,
                                         &TestbedInput::trails,   &TestbedInput::screenshot,
                                         &TestbedInput::field};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        rec.Reset();
        rec.SetKey(c.key, true);
        const TestbedInput in = ReadTestbedInput(&rec);
        EXPECT_EQ(in.frame.keys, c.arrow);
        EXPECT_FALSE(in.frame.player);
        for (bool TestbedInput::*f : flags) EXPECT_EQ(in.*f, f == c.flag);
        // Held into the next frame: the arrows and Space still count, the
        // presses do not.
        rec.EndFrameInput();
        const TestbedInput held = ReadTestbedInput(&rec);
        EXPECT_EQ(held.frame.keys, c.arrow);
        for (bool TestbedInput::*f : flags)
            EXPECT_EQ(held.*f, f == c.flag && f == &TestbedInput::overview);
    }
}

struct TurnCase {
    const char* name;
    double start;
    std::initializer_list<int> keys;
    double expected;
};

TEST_F(Steering, TurningAndWrap) {
    const TurnCase cases[] = {
        {"left turns up", 1.0, {HGEK_LEFT}, 1.0 + kTurn},
        {"right turns down", 1.0, {HGEK_RIGHT}, 1.0 - kTurn},
        {"left and right cancel", 1.0, {HGEK_LEFT, HGEK_RIGHT}, 1.0},
        {"right from 0 wraps below 2 pi", 0.0, {HGEK_RIGHT}, 2 * M_PI - kTurn},
        {"left past 2 pi wraps above 0",
         2 * M_PI - kTurn / 2,
         {HGEK_LEFT},
         2 * M_PI - kTurn / 2 + kTurn - 2 * M_PI},
        {"exactly 0 is not wrapped", 0.0, {}, 0.0},
        {"exactly 2 pi is not wrapped", 2 * M_PI, {}, 2 * M_PI},
        {"cancelling at 0 is not wrapped", 0.0, {HGEK_LEFT, HGEK_RIGHT}, 0.0},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetAngle(c.start);
        Hold(c.keys);
        SteerPlayer();
        EXPECT_DOUBLE_EQ(Angle(), c.expected);
        EXPECT_GE(Angle(), 0.0);
        EXPECT_LE(Angle(), 2 * M_PI);
    }
}

TEST_F(Steering, UpMovesAlongTheHeading) {
    Hold({HGEK_UP});
    SteerPlayer();  // heading pi/2 faces towards smaller y
    EXPECT_NEAR(Pos().x, 400, 1e-12);
    EXPECT_DOUBLE_EQ(Pos().y, 398);
    SetAngle(0);  // heading 0 faces towards smaller x
    SteerPlayer();
    EXPECT_DOUBLE_EQ(Pos().x, 398);
    Hold({HGEK_DOWN});
    SteerPlayer();
    EXPECT_DOUBLE_EQ(Pos().x, 400);
}

TEST_F(Steering, UpAndDownCancelApartFromTheClamps) {
    Hold({HGEK_UP, HGEK_DOWN});
    SteerPlayer();
    EXPECT_NEAR(Pos().x, 400, 1e-12);
    EXPECT_NEAR(Pos().y, 400, 1e-12);

    // Against the top edge the forward step is clamped first, so the step
    // back leaves the player 2 below the edge.
    SetPos({400, 11});
    SteerPlayer();
    EXPECT_NEAR(Pos().y, 12, 1e-12);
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
        run.SetPlayer(PlayerPose{c.start, c.angle});
        SteerPlayer();
        EXPECT_NEAR(Pos().x, c.expected.x, 1e-9);
        EXPECT_NEAR(Pos().y, c.expected.y, 1e-9);
    }
}

// The camera follows the player the frame's bullets were tested against:
// where it stood before the frame's steering moved it.
TEST_F(Steering, CameraFollowsThePlayer) {
    auto testbed = std::make_unique<Testbed>();  // on the heap: it is large
    Testbed& tb = *testbed;
    tb.cameraPos.z = 123;
    tb.cameraRot = {45, 7, 0};
    run.SetPlayer(PlayerPose{{100.25, 200.5}, M_PI});
    Hold({HGEK_UP, HGEK_LEFT});
    SteerPlayer();
    EXPECT_EQ(run.framePlayer().pos.x, 100.25);
    EXPECT_NE(Pos().x, 100.25);
    CameraFollowPlayer(tb, run.framePlayer());
    EXPECT_FLOAT_EQ(tb.cameraPos.x, 108.65f);
    EXPECT_FLOAT_EQ(tb.cameraPos.y, 208.9f);
    EXPECT_FLOAT_EQ(tb.cameraPos.z, 123);  // height belongs to the camera transition
    EXPECT_FLOAT_EQ(tb.cameraRot.z, 270);
    EXPECT_FLOAT_EQ(tb.cameraRot.x, 45);
    EXPECT_FLOAT_EQ(tb.cameraRot.y, 7);
}

}  // namespace
