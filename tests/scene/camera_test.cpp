// camera_test.cpp: EasedTween's curve and stepping, and the camera transition
// frame by frame on the Space key, against the recording engine.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "game/camera.h"
#include "game/testbed.h"

namespace {

// The quarter-circle ease-out the camera uses, after n of 30 steps.
double QuarterCircle(int n) {
    const double x = n / 30.0;
    return std::sqrt(1 - (x - 1) * (x - 1));
}

EasedTween CameraLikeTween() {
    EasedTween t;
    t.Init(0, 1, 30, 63);
    t.Start();
    return t;
}

struct StepCase {
    int steps;
    double value;
    double tolerance;
    bool done;
};

TEST(EasedTween, QuarterCircleOverThirtySteps) {
    const StepCase cases[] = {
        {1, 0.256, 5e-4, false},
        {15, 0.866, 5e-4, false},
        {29, QuarterCircle(29), 1e-12, false},
        {30, 1.0, 0, true},
        {31, 1.0, 0, true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps");
        EasedTween t = CameraLikeTween();
        for (int i = 0; i < c.steps; i++) t.Step(1);
        if (c.tolerance == 0) {
            EXPECT_EQ(t.Value(), c.value);
        } else {
            EXPECT_NEAR(t.Value(), c.value, c.tolerance);
            EXPECT_NEAR(t.Value(), QuarterCircle(c.steps), 1e-12);
        }
        EXPECT_EQ(t.IsDone(), c.done);
        EXPECT_LE(t.elapsed, 30.0);
    }
}

struct EaseCase {
    int curve;
    double atHalf;
    double tolerance;
};

TEST(EasedTween, EaseAtOneHalf) {
    const double quarter = std::sqrt(0.75);
    const EaseCase cases[] = {
        {0, 0.5, 0},
        {63, quarter, 1e-12},
        {64, quarter, 1e-12},
        {1000, quarter, 1e-12},
        {-63, 1 - quarter, 1e-12},
        {-64, 1 - quarter, 1e-12},
        {-1000, 1 - quarter, 1e-12},
        {1, 0.506, 5e-4},
        {-1, 0.494, 5e-4},
    };
    for (const EaseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve);
        EasedTween t;
        t.Init(0, 1, 1, c.curve);
        EXPECT_NEAR(t.Ease(0.5), c.atHalf, c.tolerance);
    }
}

TEST(EasedTween, EveryCurveRunsFromZeroToOneAndBendsItsWay) {
    for (int k = -70; k <= 70; k++) {
        SCOPED_TRACE(testing::Message() << "curve " << k);
        EasedTween t;
        t.Init(0, 1, 1, k);
        EXPECT_NEAR(t.Ease(0), 0, 1e-9);
        EXPECT_NEAR(t.Ease(1), 1, 1e-9);
        for (double x : {0.1, 0.5, 0.9}) {
            const double y = t.Ease(x);
            EXPECT_FALSE(std::isnan(y));
            if (k > 0) {
                EXPECT_GT(y, x);
            } else if (k < 0) {
                EXPECT_LT(y, x);
            } else {
                EXPECT_EQ(y, x);
            }
        }
        // A larger |curve| bends more.
        if (k > 0 && k < 70) {
            EasedTween more;
            more.Init(0, 1, 1, k + 1);
            EXPECT_GE(more.Ease(0.5), t.Ease(0.5));
        }
    }
}

TEST(EasedTween, StepsThatReachTheDurationStopThere) {
    struct Case {
        const char* name;
        double duration;
        double step;
    };
    const Case cases[] = {
        {"lands exactly on the duration", 3, 1.5},
        {"goes past the duration", 3, 2},
        {"duration 0, step 0", 0, 0},
        {"duration 0, step 5", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EasedTween t;
        t.Init(2, 7, c.duration, 63);
        t.Start();
        int steps = 0;
        while (!t.IsDone() && steps < 10) {
            t.Step(c.step);
            steps++;
        }
        EXPECT_EQ(steps, c.duration == 0 ? 1 : 2);
        EXPECT_TRUE(t.IsDone());
        EXPECT_EQ(t.Value(), 7.0);
        EXPECT_EQ(t.elapsed, c.duration);
    }
}

TEST(EasedTween, RunsDownwardsWhenToIsBelowFrom) {
    EasedTween t;
    t.Init(10, 4, 30, 63);
    t.Start();
    EXPECT_EQ(t.Value(), 10.0);
    for (int i = 1; i <= 30; i++) {
        t.Step(1);
        if (i < 30) {
            EXPECT_NEAR(t.Value(), 10 - 6 * QuarterCircle(i), 1e-12) << i;
        }
    }
    EXPECT_EQ(t.Value(), 4.0);
    EXPECT_TRUE(t.IsDone());
}

TEST(EasedTween, InitKeepsTheRunningStateAndStartRestarts) {
    EasedTween t = CameraLikeTween();
    for (int i = 0; i < 30; i++) t.Step(1);
    t.Init(5, 6, 10, 0);
    EXPECT_EQ(t.Value(), 1.0);
    EXPECT_TRUE(t.IsDone());
    EXPECT_EQ(t.elapsed, 30.0);
    t.Start();
    EXPECT_EQ(t.Value(), 5.0);
    EXPECT_FALSE(t.IsDone());
    EXPECT_EQ(t.elapsed, 0.0);
    t.Step(2.5);
    EXPECT_DOUBLE_EQ(t.Value(), 5.25);  // linear
}

// ---- the camera transition ----

class CameraTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec.Reset();
        tb.hge = &rec;
        tb.cameraState = CameraState::Close;
        tb.cameraPos = Vector3{408.4f, 408.4f, 80};
        tb.cameraRot = Vector3{45, 0, 180};
        tb.headingMarkerDistance = 20;
    }
    void Frame(bool space) {
        rec.SetKey(HGEK_SPACE, space);
        tb.input = ReadTestbedInput(&rec);
        CameraTransition(tb);
        rec.EndFrameInput();
    }
    // The camera half way (t of the way) to the overview.
    void ExpectRisen(double t) {
        EXPECT_EQ(tb.cameraPos.z, static_cast<float>(t * 220 + 80));
        EXPECT_EQ(tb.cameraRot.x, static_cast<float>((1 - t) * 45));
        EXPECT_EQ(tb.headingMarkerDistance, static_cast<float>((1 - t) * 20));
    }
    void ExpectReturned(double t) {
        EXPECT_EQ(tb.cameraPos.z, static_cast<float>((1 - t) * 220 + 80));
        EXPECT_EQ(tb.cameraRot.x, static_cast<float>(t * 45));
        EXPECT_EQ(tb.headingMarkerDistance, static_cast<float>(t * 20));
    }
    RecordingEngine& rec = RecordingEngine::Instance();
    // A fresh test bed for every test (on the heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    Testbed& tb = *testbed_;
};

TEST_F(CameraTransitionTest, IdleCloseViewChangesNothing) {
    for (int i = 0; i < 5; i++) Frame(false);
    EXPECT_EQ(tb.cameraState, CameraState::Close);
    EXPECT_EQ(tb.cameraPos.z, 80);
    EXPECT_EQ(tb.cameraRot.x, 45);
    EXPECT_EQ(tb.headingMarkerDistance, 20);
}

TEST_F(CameraTransitionTest, HoldingSpaceReachesTheOverviewInThirtyFrames) {
    for (int frame = 1; frame <= 30; frame++) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        Frame(true);
        ExpectRisen(frame == 30 ? 1.0 : QuarterCircle(frame));
        EXPECT_EQ(tb.cameraState, frame < 30 ? CameraState::Rising : CameraState::Overview);
    }
    EXPECT_EQ(tb.cameraPos.z, 300);
    EXPECT_EQ(tb.cameraRot.x, 0);
    EXPECT_EQ(tb.headingMarkerDistance, 0);
    for (int frame = 31; frame <= 40; frame++) Frame(true);
    EXPECT_EQ(tb.cameraState, CameraState::Overview);
    EXPECT_EQ(tb.cameraPos.z, 300);
    EXPECT_EQ(tb.cameraRot.x, 0);
    // The transition leaves the camera's x, y, heading and y rotation alone.
    EXPECT_EQ(tb.cameraPos.x, 408.4f);
    EXPECT_EQ(tb.cameraPos.y, 408.4f);
    EXPECT_EQ(tb.cameraRot.y, 0);
    EXPECT_EQ(tb.cameraRot.z, 180);
}

TEST_F(CameraTransitionTest, AOneFrameTapRisesAndReturns) {
    Frame(true);
    EXPECT_EQ(tb.cameraState, CameraState::Rising);
    for (int frame = 2; frame <= 29; frame++) Frame(false);
    EXPECT_EQ(tb.cameraState, CameraState::Rising);  // a release during the rise waits for its end
    ExpectRisen(QuarterCircle(29));

    // Frame 30 ends the rise, and the return starts and steps in the same frame.
    Frame(false);
    EXPECT_EQ(tb.cameraState, CameraState::Returning);
    ExpectReturned(QuarterCircle(1));

    for (int step = 2; step <= 29; step++) Frame(false);
    EXPECT_EQ(tb.cameraState, CameraState::Returning);
    ExpectReturned(QuarterCircle(29));
    Frame(false);  // frame 59: 30th step of the return
    EXPECT_EQ(tb.cameraState, CameraState::Close);
    EXPECT_EQ(tb.cameraPos.z, 80);
    EXPECT_EQ(tb.cameraRot.x, 45);
    EXPECT_EQ(tb.headingMarkerDistance, 20);
}

TEST_F(CameraTransitionTest, SpaceDuringTheReturnWaitsForItsEnd) {
    for (int i = 0; i < 30; i++) Frame(true);
    Frame(false);  // return step 1
    EXPECT_EQ(tb.cameraState, CameraState::Returning);
    for (int step = 2; step <= 30; step++) Frame(true);
    // The return ended in the last test of the frame; the rise starts next frame.
    EXPECT_EQ(tb.cameraState, CameraState::Close);
    EXPECT_EQ(tb.cameraPos.z, 80);
    Frame(true);
    EXPECT_EQ(tb.cameraState, CameraState::Rising);
    ExpectRisen(QuarterCircle(1));
}

}  // namespace
