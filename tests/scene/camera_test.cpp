// camera_test.cpp: EasedTween's curve and stepping, and the camera transition
// frame by frame on the Space and F keys, against the recording engine.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hge_recording.h"
#include "game/camera.h"
#include "game/testbed.h"

namespace {

// The quarter-circle ease-out the camera uses, after n of 30 steps.
double QuarterCircle(int n) {
    // The point at x on a circle of radius 1 centred on (1, 0), with x = n / 30: n = 1 gives about
    // 0.256, n = 15 gives sqrt(0.75) = 0.866, n = 30 gives exactly 1. Keep n within 0 to 30; past
    // that the circle falls again, and n = 31 would give 0.9994.
    const double x = n / 30.0;
    return std::sqrt(1 - (x - 1) * (x - 1));
}

// A tween from 0 to 1 over a duration of 30 with curve 63, already started, so Step(1) stands for
// one frame and Value() is the eased fraction itself.
EasedTween CameraLikeTween() {
    EasedTween t;
    t.Init(0, 1, 30, 63);
    t.Start();
    return t;
}

// One row: take this many steps of 1, then compare. A tolerance of 0 selects the exact comparison
// and leaves out the QuarterCircle check.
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
    // Each row starts a new tween, so the step counts are totals from the start and not additions
    // to the row before.
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps");
        EasedTween t = CameraLikeTween();
        for (int i = 0; i < c.steps; i++) t.Step(1);
        // The finished rows must hold exactly 1. They also can't go through QuarterCircle, which
        // is already falling at 31 steps while the tween has to stay at its end.
        if (c.tolerance == 0) {
            EXPECT_EQ(t.Value(), c.value);
        } else {
            // The rounded literal checks the curve independently of the helper; the second
            // comparison then holds the tween to the formula within 1e-12.
            EXPECT_NEAR(t.Value(), c.value, c.tolerance);
            EXPECT_NEAR(t.Value(), QuarterCircle(c.steps), 1e-12);
        }
        EXPECT_EQ(t.IsDone(), c.done);
        // The step beyond the end must not count: after 31 steps of 1 the elapsed time is still at
        // most 30.
        EXPECT_LE(t.elapsed, 30.0);
    }
}

// The eased value expected at x = 0.5 for one curve number, where a straight line would give 0.5.
struct EaseCase {
    int curve;
    double atHalf;
    double tolerance;
};

TEST(EasedTween, EaseAtOneHalf) {
    // The same height as QuarterCircle(15), about 0.866. Negative curves are expected at 1 minus
    // it, about 0.134, the same bend turned the other way.
    const double quarter = std::sqrt(0.75);
    // 64 and 1000 expect the value of 63, and likewise below zero, so the curve number has to
    // saturate at 63 either way. Curves of 1 and -1 move the middle by only about 0.006.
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
        // A tolerance of 0, as in the row for curve 0, still works with EXPECT_NEAR and asks for
        // equality.
        EXPECT_NEAR(t.Ease(0.5), c.atHalf, c.tolerance);
    }
}

TEST(EasedTween, EveryCurveRunsFromZeroToOneAndBendsItsWay) {
    // The range runs past 63 on both sides, so the saturated curves are held to the same rules as
    // the others.
    for (int k = -70; k <= 70; k++) {
        SCOPED_TRACE(testing::Message() << "curve " << k);
        EasedTween t;
        t.Init(0, 1, 1, k);
        EXPECT_NEAR(t.Ease(0), 0, 1e-9);
        EXPECT_NEAR(t.Ease(1), 1, 1e-9);
        // Only inner points can show the bend, because at 0 and 1 each curve meets the straight
        // line.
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
            // Greater or equal, not strictly greater: from 63 upwards neighbouring curves give the
            // same value, so a strict test would fail at k = 63.
            EXPECT_GE(more.Ease(0.5), t.Ease(0.5));
        }
    }
}

// Whether the steps land on the duration or overshoot it, the tween must finish with the exact end
// value and with elapsed equal to the duration. With duration 3 and step 2 the sum would be 4, and
// elapsed has to read 3.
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
        // The cap of 10 turns a tween that never finishes into a failed count instead of an
        // endless loop.
        while (!t.IsDone() && steps < 10) {
            t.Step(c.step);
            steps++;
        }
        // 1.5 + 1.5 and 2 + 2 both reach 3 on the second step. A duration of 0 needs one step,
        // even a step of 0, so such a tween is not yet done straight after Start.
        EXPECT_EQ(steps, c.duration == 0 ? 1 : 2);
        EXPECT_TRUE(t.IsDone());
        EXPECT_EQ(t.Value(), 7.0);
        EXPECT_EQ(t.elapsed, c.duration);
    }
}

// The eased fraction scales to - from, here -6, so the value falls fast at first: after 15 steps
// it is 10 - 6 * 0.866, about 4.8.
TEST(EasedTween, RunsDownwardsWhenToIsBelowFrom) {
    EasedTween t;
    t.Init(10, 4, 30, 63);
    t.Start();
    EXPECT_EQ(t.Value(), 10.0);
    for (int i = 1; i <= 30; i++) {
        t.Step(1);
        // The last step is left to the exact checks after the loop.
        if (i < 30) {
            EXPECT_NEAR(t.Value(), 10 - 6 * QuarterCircle(i), 1e-12) << i;
        }
    }
    EXPECT_EQ(t.Value(), 4.0);
    EXPECT_TRUE(t.IsDone());
}

// Init on a finished tween only sets up the next run: value, done flag and elapsed time stay as
// they were until Start takes up the new range.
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
    // 2.5 of a duration of 10 is a quarter of the way, and a quarter of the range 5 to 6 gives
    // 5.25.
    t.Step(2.5);
    EXPECT_DOUBLE_EQ(t.Value(), 5.25);  // linear
}

// ---- the camera transition ----

class CameraTransitionTest : public ::testing::Test {
protected:
    // The recording engine is one shared instance, so it is reset before each test. The height 80,
    // tilt 45 and marker distance 20 are the close view's resting values, which ExpectRisen and
    // ExpectReturned count from.
    void SetUp() override {
        rec.Reset();
        tb.hge = &rec;
        tb.cameraState = CameraState::Close;
        tb.cameraPos = Vector3{408.4f, 408.4f, 80};
        tb.cameraRot = Vector3{45, 0, 180};
        tb.headingMarkerDistance = 20;
    }
    // One frame in the order the transition relies on: the key is set, the input is read into the
    // test bed, the transition acts on it, and only then is the frame's input closed.
    void Frame(bool space) {
        rec.SetKey(HGEK_SPACE, space);
        tb.input = ReadTestbedInput(&rec);
        CameraTransition(tb);
        rec.EndFrameInput();
    }
    // The camera half way (t of the way) to the overview.
    void ExpectRisen(double t) {
        // t is the eased fraction, not the share of frames. At t = 0.866 the height is about
        // 270.5, the tilt 6.0 and the marker distance 2.7. The sums are done in double, narrowed
        // once to float and compared exactly, so regrouping them could break equality.
        EXPECT_EQ(tb.cameraPos.z, static_cast<float>(t * 220 + 80));
        EXPECT_EQ(tb.cameraRot.x, static_cast<float>((1 - t) * 45));
        EXPECT_EQ(tb.headingMarkerDistance, static_cast<float>((1 - t) * 20));
    }
    // The return eases out from its own start, so it drops quickly at first: its first step, t =
    // 0.256, already brings the height from 300 to about 243.7.
    void ExpectReturned(double t) {
        EXPECT_EQ(tb.cameraPos.z, static_cast<float>((1 - t) * 220 + 80));
        EXPECT_EQ(tb.cameraRot.x, static_cast<float>(t * 45));
        EXPECT_EQ(tb.headingMarkerDistance, static_cast<float>(t * 20));
    }
    RecordingEngine& rec = RecordingEngine::Instance();
    // A fresh test bed for every test (on the heap: it is large).
    std::unique_ptr<Testbed> testbed_ = std::make_unique<Testbed>();
    // Must stay declared after testbed_: members are initialised in declaration order, and this
    // reference binds to the object testbed_ owns.
    Testbed& tb = *testbed_;
};

TEST_F(CameraTransitionTest, IdleCloseViewChangesNothing) {
    for (int i = 0; i < 5; i++) Frame(false);
    EXPECT_EQ(tb.cameraState, CameraState::Close);
    EXPECT_EQ(tb.cameraPos.z, 80);
    EXPECT_EQ(tb.cameraRot.x, 45);
    EXPECT_EQ(tb.headingMarkerDistance, 20);
}

// The frame that first sees Space already takes step 1, so the height is about 136.3 after frame
// 1, and the state turns to Overview in frame 30 itself. Holding on after that must change
// nothing.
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

// One frame of Space commits the camera to the whole rise; the key is looked at again only when
// the rise ends.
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

// The two ends behave differently. A finished rise passes into the return within the same frame,
// but a finished return rests in Close for that frame even with Space held, and rises on the next.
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

// ---- the field view (F, --view field) ----

// A run of frames with the same keys ("s": Space held, "f": F down; F held
// over several frames is one press) and the state the camera is in after it.
struct KeyRun {
    // An empty string means no key is down. The state is checked once, after the last frame of the
    // run, so a change in mid-run needs a run of its own to be seen.
    const char* keys;
    int frames;
    CameraState after;
};

struct FieldViewCase {
    const char* name;
    bool viewOverview;  // --view overview
    bool viewField;     // --view field
    std::vector<KeyRun> runs;
    // The complete log lines about the field view, in order; an extra or missing switch fails the
    // case.
    std::vector<std::string> logged;
};

class FieldViewTest : public ::testing::Test {
protected:
    // A fresh test bed as start-up leaves it, the player at (400, 400)
    // heading up, with the options of --view overview or --view field.
    void Start(bool viewOverview, bool viewField) {
        // Called once for each table row, so a single test starts many times over. The player and
        // the options are set before the StartIn functions run on the bed.
        rec.Reset();
        bed = std::make_unique<Testbed>();
        bed->hge = &rec;
        bed->run.SetPlayer(PlayerPose{{400, 400}, M_PI / 2});
        bed->testbedOptions.overview = viewOverview;
        bed->testbedOptions.field = viewField;
        if (viewOverview) StartInOverview(*bed);
        if (viewField) StartInFieldView(*bed);
    }
    // A frame as the test bed runs it: the keys, the camera over the player
    // (stage 4), then the transition (stage 5).
    void KeyFrame(const std::string& keys) {
        // Both keys are set every frame, so a letter absent from the string releases its key. F
        // has to be up for a frame before it can count as a new press.
        rec.SetKey(HGEK_SPACE, keys.find('s') != std::string::npos);
        rec.SetKey(HGEK_F, keys.find('f') != std::string::npos);
        bed->input = ReadTestbedInput(&rec);
        CameraFollowPlayer(*bed, bed->run.framePlayer());
        CameraTransition(*bed);
        rec.EndFrameInput();
    }
    // The camera each resting state has: the field view's whole camera, or
    // where the close view's and the overview's glides end, over the player.
    void ExpectCameraOf(CameraState state) {
        const Testbed& tb = *bed;
        // Rising and Returning have no fixed height or tilt, so this is meant for the three
        // resting states only.
        if (state == CameraState::Field) {
            EXPECT_EQ(tb.cameraPos.x, 400);
            // The player stands at y = 400, so 300 shows that the field view keeps its own place
            // although CameraFollowPlayer runs in every frame.
            EXPECT_EQ(tb.cameraPos.y, 300);
            EXPECT_EQ(tb.cameraPos.z, 450);
            EXPECT_EQ(tb.cameraRot.x, 0);
            EXPECT_EQ(tb.cameraRot.z, 180);
            EXPECT_EQ(tb.cameraFov, 70);
            EXPECT_EQ(tb.headingMarkerDistance, 0);
        } else {
            // The player's 400 plus 8.4 on both axes. Together with the field of view of 60, this
            // shows that leaving the field view puts back all it changed.
            EXPECT_EQ(tb.cameraPos.x, 408.4f);
            EXPECT_EQ(tb.cameraPos.y, 408.4f);
            EXPECT_EQ(tb.cameraRot.z, 180);
            EXPECT_EQ(tb.cameraFov, 60);
        }
        if (state == CameraState::Close) {
            EXPECT_EQ(tb.cameraPos.z, 80);
            EXPECT_EQ(tb.cameraRot.x, 45);
            EXPECT_EQ(tb.headingMarkerDistance, 20);
        } else if (state == CameraState::Overview) {
            EXPECT_EQ(tb.cameraPos.z, 300);
            EXPECT_EQ(tb.cameraRot.x, 0);
            EXPECT_EQ(tb.headingMarkerDistance, 0);
        }
        EXPECT_EQ(tb.cameraRot.y, 0);
    }
    RecordingEngine& rec = RecordingEngine::Instance();
    std::unique_ptr<Testbed> bed;  // on the heap: it is large
};

TEST_F(FieldViewTest, FSwitchesTheFieldViewOnAndOff) {
    using S = CameraState;
    // F wins over Space and over a glide under way. On leaving, Space or the overview option at
    // that moment picks the overview, otherwise the close view, and the camera is there at once.
    // Starting with the field option logs nothing, so the first line in those rows is the switch
    // off.
    const FieldViewCase cases[] = {
        {"F from the close view and F again",
         false,
         false,
         {{"", 2, S::Close},
          {"f", 1, S::Field},
          {"", 5, S::Field},
          {"f", 1, S::Close},
          {"", 3, S::Close}},
         {"testbed: field view on", "testbed: field view off"}},
        {"F held is one press",
         false,
         false,
         {{"f", 40, S::Field}, {"", 1, S::Field}},
         {"testbed: field view on"}},
        {"F in the overview, out with Space still held: back in the overview",
         false,
         false,
         {{"s", 30, S::Overview},
          {"sf", 1, S::Field},
          {"s", 3, S::Field},
          {"sf", 1, S::Overview},
          {"s", 2, S::Overview}},
         {"testbed: field view on", "testbed: field view off"}},
        {"Space let go in the field view: out to the close view, no glide",
         false,
         false,
         {{"s", 30, S::Overview}, {"sf", 1, S::Field}, {"", 3, S::Field}, {"f", 1, S::Close}},
         {"testbed: field view on", "testbed: field view off"}},
        {"Space taken in the field view: out to the overview, no glide",
         false,
         false,
         {{"f", 1, S::Field}, {"s", 50, S::Field}, {"sf", 1, S::Overview}},
         {"testbed: field view on", "testbed: field view off"}},
        {"Space after the field view glides up from the close view",
         false,
         false,
         {{"f", 1, S::Field},
          {"", 1, S::Field},
          {"f", 1, S::Close},
          {"s", 29, S::Rising},
          {"s", 1, S::Overview}},
         {"testbed: field view on", "testbed: field view off"}},
        {"F during the rise cuts it short",
         false,
         false,
         {{"s", 10, S::Rising}, {"sf", 1, S::Field}, {"", 2, S::Field}, {"f", 1, S::Close}},
         {"testbed: field view on", "testbed: field view off"}},
        {"F during the return cuts it short",
         false,
         false,
         {{"s", 30, S::Overview},
          {"", 5, S::Returning},
          {"f", 1, S::Field},
          {"", 1, S::Field},
          {"f", 1, S::Close}},
         {"testbed: field view on", "testbed: field view off"}},
        {"--view overview: F and back to the overview",
         true,
         false,
         {{"", 2, S::Overview},
          {"f", 1, S::Field},
          {"", 2, S::Field},
          {"f", 1, S::Overview},
          {"", 2, S::Overview}},
         {"testbed: field view on", "testbed: field view off"}},
        {"--view field: starts and stays in the field view",
         false,
         true,
         {{"", 1, S::Field}, {"s", 40, S::Field}},
         {}},
        {"--view field: F leaves to the close view",
         false,
         true,
         {{"", 3, S::Field}, {"f", 1, S::Close}, {"", 2, S::Close}, {"f", 1, S::Field}},
         {"testbed: field view off", "testbed: field view on"}},
        {"--view field: F with Space held leaves to the overview",
         false,
         true,
         {{"s", 3, S::Field}, {"sf", 1, S::Overview}, {"", 1, S::Returning}},
         {"testbed: field view off"}},
    };
    for (const FieldViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.viewOverview, c.viewField);
        // Checked before the first frame, so the start-up call alone must have placed the camera.
        if (c.viewField) {
            EXPECT_EQ(bed->cameraState, CameraState::Field);
            ExpectCameraOf(CameraState::Field);
        }
        int frame = 0;
        for (const KeyRun& run : c.runs) {
            for (int i = 0; i < run.frames; i++) {
                KeyFrame(run.keys);
                frame++;
            }
            SCOPED_TRACE(testing::Message()
                         << "after frame " << frame << " (\"" << run.keys << "\")");
            EXPECT_EQ(bed->cameraState, run.after);
            // In a glide the camera is between two resting places, so only its state is checked.
            if (run.after != CameraState::Rising && run.after != CameraState::Returning)
                ExpectCameraOf(run.after);
        }
        // Other log lines are ignored; those that mention the field view must match the row's list
        // word for word.
        std::vector<std::string> logged;
        for (const std::string& line : rec.logLines)
            if (line.find("field view") != std::string::npos) logged.push_back(line);
        EXPECT_EQ(logged, c.logged);
    }
}

}  // namespace
