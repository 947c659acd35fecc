// replay_session.h: the test bed's --record and --replay.
//
// --record R.rep keeps what the person did in the window: every frame the
// pattern ran, with its keys (and where the player stood when frames in which
// the pattern stood still -- paused -- moved it), and the run's checkpoints,
// written whole to R.rep when the window closes or SIGINT/SIGTERM ends the
// program. A restart (R) or a reload starts the recording over: a replay
// holds one run from its start.
//
// --replay R.rep plays one back: the replay's seed, budget and BulletML
// options replace the command line's, FILE (or, without one, the pattern the
// replay names) must be the file it was recorded with, the player starts
// where it started, and each frame the pattern runs takes the replay's keys
// in place of the person's arrows (Space, S, P, T and F still work). The run
// is checked against the replay's checkpoints as it goes; when the replay's
// frames are done the pattern pauses, and the log and standard error say
// whether the run was the recorded one.
//
// Depends on the replay core (pattern/replay.h) and the run; works on no
// engine. A Testbed holds one (game/testbed.h); the live loop and the frame
// call it.
#pragma once

#include <optional>
#include <string>

#include "game/options.h"
#include "pattern/replay.h"

class ReplaySession {
public:
    // Start-up, before anything is loaded: reads --replay's file and puts its
    // settings into `options` (the seed, the budget, BulletML's options, the
    // file when none was given), or checks that --record can be written.
    // False with the reason in `error`.
    bool Prepare(TestbedOptions& options, std::string& error);

    bool recording() const { return recording_; }
    bool replaying() const { return replay_.has_value(); }

    // Before each start of the run: a replayed run's player goes to where it
    // started.
    void BeforeStart(PatternRun& run) const;
    // After each start: the recording or the playback starts over.
    void Started(const PatternRun& run);

    // The input a frame that runs the pattern gives the run: the replay's,
    // or the person's with the player's place (for the recording).
    FrameInput Input(const FrameInput& person, const PatternRun& run);
    // After that frame's Step. Returns what the log should say, once: the
    // replay's end or its first mismatch ("" otherwise).
    std::string Stepped(const FrameInput& used, const PatternRun& run);
    // Whether a replay has given all its frames (the pattern then pauses).
    bool ReplayDone() const { return player_ && player_->Done(); }

    // The end of the program: writes the recording (the frames so far).
    // True when there was none to write or it was written; `said` is the
    // line to print.
    bool Finish(const PatternRun& run, std::string& said);

private:
    std::string recordPath_;
    bool recording_ = false;
    TestbedOptions options_;
    std::optional<ReplayRecorder> recorder_;
    std::optional<Replay> replay_;
    std::string replayPath_;
    std::optional<ReplayPlayer> player_;
    std::optional<ReplayVerifier> verifier_;
    bool reported_ = false;
};
