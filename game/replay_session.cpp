// replay_session.cpp: --record and --replay in the window (see
// replay_session.h).
#include "game/replay_session.h"

#include "io/safe_output.h"

// Ties a run to a replay file being read, a recording being made, or both at once. Prepare settles
// the options before the run exists; BeforeStart and Started then set up each start, and each
// frame that runs the pattern passes through Input, the run's step and Stepped, in that order.
// Finish writes the recording at the end. The optional members carry the mode: an empty one means
// that its part is not in use.
bool ReplaySession::Prepare(TestbedOptions& options, std::string& error) {
    recordPath_ = options.recordPath;
    recording_ = !recordPath_.empty();
    if (!options.replayPath.empty()) {
        replayPath_ = options.replayPath;
        Replay replay;
        std::string why;
        if (!ReadReplay(replayPath_, replay, why)) {
            error = "--replay " + QuoteText(replayPath_) + ": " + why;
            return false;
        }
        // Only the local options change here; a file named by the user stays, and must pass the
        // checksum test below.
        if (!options.fileGiven) options.file = replay.patternName;
        const std::optional<uint64_t> sum = PatternChecksum(options.file, why);
        if (!sum) {
            error = "--replay: cannot read " + QuoteText(options.file) + ": " + why;
            return false;
        }
        if (*sum != replay.patternChecksum) {
            error = "--replay: " + QuoteText(options.file) +
                    " is not the file the replay was recorded with (" +
                    QuoteText(replay.patternName) + "); the replay would not show its run";
            return false;
        }
        options.seed = replay.seed;
        options.budget = replay.budget;
        options.bulletml = replay.bulletml;
        // Stored only after every check has passed, so a failed Prepare leaves replaying() false.
        // The move comes last because the settings above are read from the same object.
        replay_ = std::move(replay);
    }
    // Copied after the replay's settings went in, so a recording made during a replay names the
    // file and BulletML options really used.
    options_ = options;
    return true;
}

void ReplaySession::BeforeStart(PatternRun& run) const {
    // Must follow StartUp's own SetPlayer at (400, 400), which would otherwise replace the
    // recorded pose.
    if (replay_) run.SetPlayer(replay_->start);
}

void ReplaySession::Started(const PatternRun& run) {
    reported_ = false;
    if (replay_) {
        // emplace discards the player and verifier of an earlier run, so a restart plays and
        // checks from the first frame again.
        player_.emplace(*replay_);
        verifier_.emplace(*replay_);
    }
    if (!recording_) return;
    Replay header;
    header.patternName = options_.file;
    std::string why;
    // Computed at each start, so a file edited before a reload is recorded with its new checksum.
    header.patternChecksum = PatternChecksum(options_.file, why).value_or(0);
    header.seed = run.seed();
    header.budget = run.options().budget;
    header.bulletml = options_.bulletml;
    header.start = run.player();
    recorder_.emplace(std::move(header));
}

FrameInput ReplaySession::Input(const FrameInput& person, const PatternRun& run) {
    // Playback wins over the person's input, and each call uses up one recorded frame, so call
    // this once per pattern frame.
    if (player_) return player_->Next();
    FrameInput in = person;
    // The place the player stands, which frames without the pattern (paused)
    // may have changed: the recorder keeps it when it did.
    if (recorder_) in.player = run.player();
    return in;
}

std::string ReplaySession::Stepped(const FrameInput& used, const PatternRun& run) {
    // Recording comes before the early returns, so it goes on after the replay's outcome has been
    // reported.
    if (recorder_) recorder_->Record(used, run);
    if (!verifier_ || reported_) return "";
    if (!verifier_->Check(run)) {
        reported_ = true;
        return "replay " + QuoteText(replayPath_) + " lost its way: " + verifier_->mismatch();
    }
    // player_ holds a value here because Started fills it together with verifier_.
    if (player_->Done()) {
        reported_ = true;
        // The closing check can still find a mismatch after every Check has passed.
        if (!verifier_->Finish(run))
            return "replay " + QuoteText(replayPath_) + " lost its way: " + verifier_->mismatch();
        return "replay " + QuoteText(replayPath_) + " ended after " +
               std::to_string(player_->frame()) + " frames, the recorded run (" +
               std::to_string(verifier_->compared()) + " checkpoints)";
    }
    return "";
}

bool ReplaySession::Finish(const PatternRun& run, std::string& said) {
    said.clear();
    // An empty recorder_ also covers a program that ended before its first start; said stays
    // empty, so ShutDown prints nothing.
    if (!recorder_) return true;
    const Replay& replay = recorder_->Finish(run);
    std::string why;
    if (!WriteReplay(recordPath_, replay, why)) {
        said = "testbed: --record: cannot write " + QuoteText(recordPath_) + ": " + why;
        // ShutDown turns this false into exit status 1 unless a failing status is already set.
        return false;
    }
    said = "testbed: wrote the replay of " + std::to_string(replay.frames) + " frames to " +
           QuoteText(recordPath_);
    return true;
}
