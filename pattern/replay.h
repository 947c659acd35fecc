// replay.h: a replay -- everything needed to run a pattern again exactly as
// it ran once, and to tell whether it did: the pattern file's checksum and
// name, the options that change what runs, the keys of every frame, the
// run's checksum (pattern/run_checksum.h) every 60 frames and the final
// counts -- its text form, and the three pieces a host works with: a
// ReplayRecorder fed each frame's input, a ReplayPlayer giving each frame's
// input back, and a ReplayVerifier comparing a run against the checkpoints.
//
// The text, one item a line, fields split by one space, numbers in decimal
// (reals with 17 significant digits, which read back to the same bits),
// checksums as 16 hex digits:
//   lsb-replay 1                     the format and its version, always first
//   pattern HASH NAME                FNV-1a of the file's bytes; NAME the rest
//                                    of the line, as the recorder was given it
//   seed S                           the generator's seed
//   budget N                         the instruction budget of a run
//   rank R / fixed-rand C|none / emitter X Y
//                                    BulletML's options (an ".xml" only reads
//                                    them, every file keeps them)
//   player X Y A                     the pose before the first frame
//   frames N                         frames stepped
//   repeat-as-written                (only when it was given) BulletML's
//                                    --repeat-as-written
//   keys K N                         N frames holding the key bits K, in order;
//                                    their N add up to the frames
//   place F X Y A                    the host placed the player at frame F
//                                    (0-based, before it ran), in rising F
//   check F HASH LIVE C S            after frame F (60, 120, ...): the run's
//                                    checksum, live bullets, collisions and
//                                    semi-collisions
//   end F HASH LIVE C S              the same after the last frame
// Header lines come first, in this order; then the keys and places, then the
// checks, then end. A replay is written whole (io/safe_output.h).
//
// Depends on the run and its checksum, the BulletML options and io's
// output; the caller opens the pattern. Nothing here prints or exits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletml/bulletml.h"
#include "pattern/pattern_run.h"
#include "pattern/run_checksum.h"

// The first line of every replay.
constexpr char kReplayFormatLine[] = "lsb-replay 1";
// Frames between two checkpoints.
constexpr int64_t kReplayCheckInterval = 60;

struct ReplayCheckpoint {
    RunCounts counts;  // counts.frame is the frame it was taken after
    uint64_t checksum = 0;
};

struct Replay {
    std::string patternName;
    uint64_t patternChecksum = 0;
    uint32_t seed = 0;
    int32_t budget = kInstructionLimit;
    BulletMLOptions bulletml;
    PlayerPose start;
    int64_t frames = 0;
    struct KeyRun {
        uint32_t keys = 0;
        int64_t frames = 0;
    };
    std::vector<KeyRun> keys;
    struct Place {
        int64_t frame = 0;
        PlayerPose pose;
    };
    std::vector<Place> places;
    std::vector<ReplayCheckpoint> checks;
    ReplayCheckpoint end;
};

// The text above, and back. ParseReplay refuses anything else, with `error`
// naming the line ("line 7: keys takes two numbers").
std::string FormatReplay(const Replay& replay);
bool ParseReplay(std::string_view text, Replay& out, std::string& error);
// The same through a file, written whole; false with the reason (a name
// holding a line feed is refused).
bool WriteReplay(const std::string& path, const Replay& replay, std::string& why);
bool ReadReplay(const std::string& path, Replay& out, std::string& why);

// FNV-1a of the file's bytes (a ".pat" or ".xml" its source, a ".lsb" its
// bytes); nothing, with the reason, when it cannot be read.
std::optional<uint64_t> PatternChecksum(const std::string& path, std::string& why);

// The run options a replay's run needs (budget and BulletML's), with the
// caller's threads: the threads change nothing of what runs.
RunOptions ReplayRunOptions(const Replay& replay, int threads);
// Starts `run` (made with ReplayRunOptions) on `file` as the replay's run
// started: the player at the start pose, the recorded seed. init's fault.
std::optional<ScriptFault> StartReplayRun(PatternRun& run, const Replay& replay, PatternFile file);

// Builds a replay as a run goes: given the header (name, checksums, seed,
// options, start pose; keys and checks empty), then each frame's input with
// the run as that frame left it.
class ReplayRecorder {
public:
    explicit ReplayRecorder(Replay header);
    // Call after run.Step(input) (or StepPlayer).
    void Record(const FrameInput& input, const PatternRun& run);
    // The replay with its end line taken from the run.
    const Replay& Finish(const PatternRun& run);
    const Replay& replay() const { return replay_; }

private:
    Replay replay_;
    PlayerPose lastPose_;
};

// Gives a replay's inputs back, frame by frame.
class ReplayPlayer {
public:
    explicit ReplayPlayer(const Replay& replay) : replay_(&replay) {}
    // Whether every recorded frame has been given.
    bool Done() const { return frame_ >= replay_->frames; }
    // The next frame's input (keys 0 once done).
    FrameInput Next();
    // Frames given so far.
    int64_t frame() const { return frame_; }

private:
    const Replay* replay_;
    int64_t frame_ = 0;
    size_t keyRun_ = 0, place_ = 0;
    int64_t usedOfRun_ = 0;
};

// Compares a run, frame by frame, against a replay's checkpoints. The first
// difference is kept; later frames are not compared.
class ReplayVerifier {
public:
    explicit ReplayVerifier(const Replay& replay) : replay_(&replay) {}
    // After each step (one call a frame); false once a checkpoint has
    // differed.
    bool Check(const PatternRun& run);
    // After the last frame: the end line.
    bool Finish(const PatternRun& run);
    // The frame of the first difference and what differs ("frame 120:
    // checksum 1f.. expected 3a..; 311 live bullets, expected 312;
    // collisions 3, expected 3; semi-collisions 9, expected 9").
    const std::optional<int64_t>& mismatchFrame() const { return mismatchFrame_; }
    const std::string& mismatch() const { return mismatch_; }
    // Checkpoints compared so far, the end line included.
    int compared() const { return compared_; }

private:
    bool Compare(const ReplayCheckpoint& expected, const PatternRun& run);

    const Replay* replay_;
    size_t next_ = 0;
    int64_t frame_ = 0;  // the steps Check was fed
    int compared_ = 0;
    std::optional<int64_t> mismatchFrame_;
    std::string mismatch_;
};
