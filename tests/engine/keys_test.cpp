// keys_test.cpp: key state transitions (KeyStates), frame by frame, with the
// events that arrive between frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hge.h"
#include "engine/hge_gl_keys.h"

namespace {

// One frame: the events before it ('D' down, 'U' up) and what the frame
// function must see for the key.
struct Frame {
    // Applied in order with no EndFrame between them, so "DU" is a whole tap inside one gap.
    std::string events;
    int stateEx;
    bool held;
};

struct Case {
    const char* name;
    std::vector<Frame> frames;
};

class KeySequence : public testing::TestWithParam<Case> {};

// One KeyStates lives through all frames of a case, so each expectation depends on the frames
// before it.
TEST_P(KeySequence, FramesSeeTheTransitions) {
    KeyStates keys;
    int n = 0;
    for (const Frame& f : GetParam().frames) {
        // Any letter other than 'D' counts as a release.
        for (char c : f.events) keys.OnEvent(HGEK_S, c == 'D');
        EXPECT_EQ(keys.StateEx(HGEK_S), f.stateEx) << "frame " << n;
        EXPECT_EQ(keys.Held(HGEK_S), f.held) << "frame " << n;
        // Must follow the checks: it turns a HIT into KEEP, or brings in one waiting transition.
        // After "DUDU" the first frame shows HIT, and later ones RELEASE, HIT, RELEASE, NONE.
        keys.EndFrame();
        n++;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeySequence,
    testing::Values(
        Case{"press_hold_release",
             {{"D", HGEKST_HIT, true}, {"", HGEKST_KEEP, true}, {"U", HGEKST_RELEASE, false},
              {"", HGEKST_NONE, false}}},
        Case{"tap_between_frames",
             {{"DU", HGEKST_HIT, true}, {"", HGEKST_RELEASE, false}, {"", HGEKST_NONE, false}}},
        Case{"release_and_press_again_while_held",
             {{"D", HGEKST_HIT, true}, {"UD", HGEKST_RELEASE, false}, {"", HGEKST_HIT, true},
              {"", HGEKST_KEEP, true}}},
        Case{"two_taps_between_frames",
             {{"DUDU", HGEKST_HIT, true}, {"", HGEKST_RELEASE, false}, {"", HGEKST_HIT, true},
              {"", HGEKST_RELEASE, false}, {"", HGEKST_NONE, false}}},
        Case{"tap_then_press_in_the_next_gap",
             {{"DU", HGEKST_HIT, true}, {"D", HGEKST_RELEASE, false}, {"", HGEKST_HIT, true},
              {"U", HGEKST_RELEASE, false}}},
        Case{"repeated_down_events",
             {{"DD", HGEKST_HIT, true}, {"D", HGEKST_KEEP, true}, {"UU", HGEKST_RELEASE, false}}},
        Case{"up_without_down", {{"U", HGEKST_NONE, false}, {"", HGEKST_NONE, false}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(KeyStates, ManyTapsAreCappedAndEndUp) {
    KeyStates keys;
    // 100 transitions in one gap, more than the queue may keep, so the cap has to act without
    // leaving the key stuck down.
    for (int i = 0; i < 50; i++) {
        keys.OnEvent(HGEK_SPACE, true);
        keys.OnEvent(HGEK_SPACE, false);
    }
    int frames = 0, hits = 0;
    // Both queries are needed: on a RELEASE frame Held is already false while transitions may
    // still be waiting.
    while (keys.Held(HGEK_SPACE) || keys.StateEx(HGEK_SPACE) != HGEKST_NONE) {
        if (keys.StateEx(HGEK_SPACE) == HGEKST_HIT) hits++;
        keys.EndFrame();
        // Fails the test instead of looping forever if the key never settles.
        ASSERT_LT(++frames, 100);
    }
    // The first press shows at once; the waiting transitions one a frame.
    EXPECT_EQ(frames, KeyStates::kMaxWaiting);
    // The counted frames alternate HIT and RELEASE and finish on a RELEASE, so exactly half are
    // hits.
    EXPECT_EQ(hits, KeyStates::kMaxWaiting / 2);
}

// LEFT is held and RIGHT tapped in the same gap. Both show HIT at first, and the one EndFrame then
// has to move them to different states.
TEST(KeyStates, KeysAreIndependent) {
    KeyStates keys;
    keys.OnEvent(HGEK_LEFT, true);
    keys.OnEvent(HGEK_RIGHT, true);
    keys.OnEvent(HGEK_RIGHT, false);
    EXPECT_EQ(keys.StateEx(HGEK_LEFT), HGEKST_HIT);
    EXPECT_EQ(keys.StateEx(HGEK_RIGHT), HGEKST_HIT);
    EXPECT_EQ(keys.StateEx(HGEK_UP), HGEKST_NONE);
    keys.EndFrame();
    EXPECT_EQ(keys.StateEx(HGEK_LEFT), HGEKST_KEEP);
    EXPECT_EQ(keys.StateEx(HGEK_RIGHT), HGEKST_RELEASE);
}

TEST(KeyStates, CodesOutsideOneTo255AreNeverHeld) {
    KeyStates keys;
    // 0 and 256 sit just outside the valid range; 256 would also become 0 if cut to a byte.
    for (int key : {0, -1, 256, 1000}) {
        keys.OnEvent(key, true);
        EXPECT_FALSE(keys.Held(key));
        EXPECT_EQ(keys.StateEx(key), HGEKST_NONE);
    }
    // The highest valid code, which shows the upper bound is inclusive. Reset then has to drop the
    // held key at once, with no RELEASE frame.
    keys.OnEvent(255, true);
    EXPECT_TRUE(keys.Held(255));
    keys.Reset();
    EXPECT_FALSE(keys.Held(255));
    EXPECT_EQ(keys.StateEx(255), HGEKST_NONE);
}

}  // namespace
