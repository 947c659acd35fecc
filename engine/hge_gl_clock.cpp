// hge_gl_clock.cpp: frame timing rules (see hge_gl_clock.h).
#include "engine/hge_gl_clock.h"

#include <algorithm>

// Turns frame start times into a delta and an averaged rate, and the times after presenting into a
// wake-up time. Start and Configure reset the running state and must come before Tick and
// AfterFrame. Both classes work on differences between successive times, so each object needs
// readings of one rising clock.
void FrameClock::Start(double now) {
    last_ = now;
    delta_ = 0;
    fps_ = 0;
    sum_ = 0;
    frames_ = 0;
}

void FrameClock::Tick(double now, bool vsync) {
    double took = now - last_;
    last_ = now;
    delta_ = (vsync && took > 0.2) ? 0.01f : static_cast<float>(took);
    sum_ += took;
    frames_++;
    if (sum_ > 1.0) {
        fps_ = static_cast<float>(frames_ / sum_);
        sum_ = 0;
        frames_ = 0;
    }
}

void FramePacer::Configure(int hgeFps, double refreshHz, bool swapIntervalAccepted) {
    vsync_ = hgeFps < 0;
    switched_ = false;
    watched_ = 0;
    watchedSum_ = 0;
    lastFrame_ = -1;
    deadline_ = 0;
    if (hgeFps > 0) {
        software_ = true;
        period_ = 1.0 / hgeFps;
    } else if (vsync_) {
        software_ = !swapIntervalAccepted;
        period_ = 1.0 / (refreshHz > 0 ? refreshHz : 60.0);
    } else {
        software_ = false;
        period_ = 0;
    }
}

double FramePacer::AfterFrame(double now) {
    if (vsync_ && !software_) {
        // Watch whether presenting blocks until the next refresh.
        if (lastFrame_ >= 0) {
            watched_++;
            if (watched_ > kWarmupFrames) watchedSum_ += now - lastFrame_;
            // The equality makes this a single verdict, at the 23rd call: the first call only sets
            // lastFrame_, and two intervals are warm-up. At 60 Hz, an average below about 11.7 ms
            // over the next 20 intervals switches to software pacing.
            if (watched_ == kWarmupFrames + kProbeFrames &&
                watchedSum_ / kProbeFrames < kBlockedShare * period_) {
                software_ = true;
                switched_ = true;
            }
        }
        lastFrame_ = now;
        if (!software_) return now;
    }
    if (!software_) return now;
    // Keep to the period; after a slow frame start again from now rather
    // than rushing to catch up.
    deadline_ = std::max(deadline_ + period_, now);
    return deadline_;
}

bool FramePacer::TakeSwitchedToSoftware() {
    bool s = switched_;
    switched_ = false;
    return s;
}
