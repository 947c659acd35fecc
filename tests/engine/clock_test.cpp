// clock_test.cpp: Timer_GetDelta and Timer_GetAvgFPS rules (FrameClock) and
// the frame pacing decisions (FramePacer), on given times.
#include <gtest/gtest.h>

#include "engine/hge.h"
#include "engine/hge_gl_clock.h"

namespace {

// Feeds hand-picked times to the frame clock and the frame pacer and checks the figures they
// return. For the clock, Start() sets the origin, each Tick() passes a frame's start time and a
// vsync flag, and Delta() and AvgFPS() are read afterwards. For the pacer, Configure() picks the
// mode and AfterFrame(now) returns the time to wake, so a result no later than now means no sleep.
TEST(FrameClock, DeltaIsTheTimeBetweenFrameStarts) {
    FrameClock c;
    c.Start(10.0);
    c.Tick(10.0, false);
    EXPECT_FLOAT_EQ(c.Delta(), 0.0f);
    c.Tick(10.016, false);
    EXPECT_NEAR(c.Delta(), 0.016, 1e-6);
    c.Tick(10.5, false);
    EXPECT_NEAR(c.Delta(), 0.484, 1e-6);
}

TEST(FrameClock, UnderVsyncAFrameOverPointTwoSecondsCountsAsPointZeroOne) {
    struct Row {
        double took;
        bool vsync;
        float delta;
    } rows[] = {
        {0.25, true, 0.01f}, {0.2, true, 0.2f},   {0.2001, true, 0.01f},
        {5.0, true, 0.01f},  {0.25, false, 0.25f}, {0.19, true, 0.19f},
    };
    for (const Row& r : rows) {
        FrameClock c;
        c.Start(0);
        c.Tick(0, r.vsync);
        c.Tick(r.took, r.vsync);
        EXPECT_NEAR(c.Delta(), r.delta, 1e-6) << r.took << " vsync " << r.vsync;
    }
}

TEST(FrameClock, AvgFPSIsRecomputedEachTimeTheSummedTimePassesOneSecond) {
    FrameClock c;
    c.Start(0);
    double t = 0;
    for (int i = 1; i <= 33; i++) c.Tick(t += 0.03, false);  // 0.99 s summed
    EXPECT_EQ(c.AvgFPS(), 0.0f);
    c.Tick(t += 0.03, false);  // 34 frames, 1.02 s
    EXPECT_NEAR(c.AvgFPS(), 34 / 1.02, 1e-3);
    for (int i = 0; i < 5; i++) c.Tick(t += 0.1, false);  // 0.5 s: no new figure
    EXPECT_NEAR(c.AvgFPS(), 34 / 1.02, 1e-3);
    // Steps of 0.1 s give a rate of 10 after ten frames as well as after eleven, so rounding in
    // the sum cannot upset the check.
    for (int i = 0; i < 6; i++) c.Tick(t += 0.1, false);  // 11 frames, 1.1 s
    EXPECT_NEAR(c.AvgFPS(), 11 / 1.1, 1e-3);
}

// Real times sum to 0.5 + 1.0 = 1.5 s over two frames. Had the clamped 0.01 s values been summed,
// one second would not be reached and no figure would appear.
TEST(FrameClock, AvgFPSCountsTheRealTimeOfAClampedFrame) {
    FrameClock c;
    c.Start(0);
    c.Tick(0.5, true);
    c.Tick(1.5, true);  // clamped to 0.01 for the delta, 1 s for the rate
    EXPECT_FLOAT_EQ(c.Delta(), 0.01f);
    EXPECT_NEAR(c.AvgFPS(), 2 / 1.5, 1e-4);
}

TEST(FramePacer, UnlimitedNeverSleeps) {
    FramePacer p;
    p.Configure(HGEFPS_UNLIMITED, 60, false);
    EXPECT_FALSE(p.Software());
    for (double t = 0; t < 1; t += 0.001) EXPECT_LE(p.AfterFrame(t), t);
}

// At 50 fps the period is 0.020 s. Each wake time follows from the previous one, not from the
// call: 1.021 still gives 1.040. At 1.300 the next slot, 1.060, is long past, so the schedule
// restarts there.
TEST(FramePacer, FixedRateKeepsThePeriodAndRestartsAfterASlowFrame) {
    FramePacer p;
    p.Configure(50, 60, false);
    EXPECT_TRUE(p.Software());
    EXPECT_NEAR(p.AfterFrame(1.000), 1.000, 1e-9);  // first frame: no wait
    EXPECT_NEAR(p.AfterFrame(1.005), 1.020, 1e-9);
    EXPECT_NEAR(p.AfterFrame(1.021), 1.040, 1e-9);
    EXPECT_NEAR(p.AfterFrame(1.300), 1.300, 1e-9);  // slow: start again from now
    EXPECT_NEAR(p.AfterFrame(1.301), 1.320, 1e-9);
}

TEST(FramePacer, VsyncWithoutASwapIntervalPacesToTheRefreshOr60) {
    struct Row {
        double refresh, period;
    } rows[] = {{0, 1.0 / 60}, {75, 1.0 / 75}, {144, 1.0 / 144}};
    for (const Row& r : rows) {
        FramePacer p;
        p.Configure(HGEFPS_VSYNC, r.refresh, false);
        EXPECT_TRUE(p.Software());
        EXPECT_NEAR(p.Period(), r.period, 1e-12);
        p.AfterFrame(2.0);
        EXPECT_NEAR(p.AfterFrame(2.001), 2.0 + r.period, 1e-9);
    }
}

TEST(FramePacer, VsyncThatBlocksIsLeftToTheDriver) {
    FramePacer p;
    p.Configure(HGEFPS_VSYNC, 60, true);
    double t = 0;
    for (int i = 0; i < 100; i++) {
        t += 1.0 / 60;
        EXPECT_LE(p.AfterFrame(t), t);
    }
    EXPECT_FALSE(p.Software());
    EXPECT_FALSE(p.TakeSwitchedToSoftware());
}

TEST(FramePacer, VsyncThatDoesNotBlockSwitchesToSoftwarePacingOnce) {
    FramePacer p;
    p.Configure(HGEFPS_VSYNC, 0, true);
    double t = 0;
    int frames = 0;
    while (!p.Software()) {
        EXPECT_LE(p.AfterFrame(t += 0.001), t);
        // Bounds the loop, so a pacer that never switches fails the test instead of hanging it.
        ASSERT_LT(++frames, 100);
    }
    EXPECT_EQ(frames, FramePacer::kWarmupFrames + FramePacer::kProbeFrames + 1);
    EXPECT_TRUE(p.TakeSwitchedToSoftware());
    EXPECT_FALSE(p.TakeSwitchedToSoftware());
    double wake = p.AfterFrame(t += 0.001);
    // The schedule starts at the frame that made the switch, t - 0.001, and a refresh of 0 falls
    // back to 60 Hz.
    EXPECT_NEAR(wake, t - 0.001 + 1.0 / 60, 1e-9);
}

}  // namespace
