// hge_gl_clock.h: the frame timing rules of the real engine, on times given
// in seconds, without any clock or window of their own.
//
// FrameClock gives Timer_GetDelta and Timer_GetAvgFPS from the times at which
// frames start. FramePacer decides how long the frame loop sleeps after a
// frame: not at all (HGE_FPS 0), to a fixed rate (HGE_FPS > 0), or, with
// HGE_FPS -1, to the display refresh when the driver does not block on the
// swap interval itself (software GL under Xvfb ignores it).
//
// Depends on nothing but the C++ standard library.
#pragma once

class FrameClock {
public:
    // The loop starts at `now`; the first frame's delta is measured from here.
    void Start(double now);
    // A frame starts at `now`. `vsync` is HGE_FPS == -1, under which a frame
    // that took over 0.2 s counts as 0.01 s (a stall must not throw the game
    // forward). The frame rate sums the real frame times and is recomputed
    // each time the sum passes 1 s: frames counted / seconds summed.
    void Tick(double now, bool vsync);

    float Delta() const { return delta_; }
    float AvgFPS() const { return fps_; }

private:
    double last_ = 0;
    float delta_ = 0;
    float fps_ = 0;
    double sum_ = 0;
    int frames_ = 0;
};

class FramePacer {
public:
    // hgeFps: the HGE_FPS state. refreshHz: the display's rate, 0 when the
    // display reports none (60 is taken then). swapIntervalAccepted: whether
    // the driver accepted a swap interval of 1 (only read under -1).
    void Configure(int hgeFps, double refreshHz, bool swapIntervalAccepted);

    // Called once after each frame has been presented, at `now`. Returns the
    // time to sleep until, or a time <= now for no sleep.
    double AfterFrame(double now);

    // True when the pacer keeps the rate itself (fixed rate, or -1 with a
    // driver that does not block on the swap).
    bool Software() const { return software_; }
    // True once, right after AfterFrame found that the driver ignores the
    // swap interval (the engine then drops the interval and logs it).
    bool TakeSwitchedToSoftware();
    double Period() const { return period_; }

    // Frames watched under -1 before deciding, and the share of the refresh
    // period under which the frames count as not blocked by the swap.
    static constexpr int kWarmupFrames = 2;
    static constexpr int kProbeFrames = 20;
    static constexpr double kBlockedShare = 0.7;

private:
    bool vsync_ = false;
    bool software_ = false;
    bool switched_ = false;
    double period_ = 0;
    double deadline_ = 0;
    double lastFrame_ = -1;
    int watched_ = 0;
    double watchedSum_ = 0;
};
