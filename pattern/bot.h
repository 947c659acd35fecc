// bot.h: a player that dodges on its own. It moves only with the keys a
// person has (turn pi/240 a frame, 2 units forward or back, inside the
// field: PatternRun's steering) and chooses each frame's keys by looking
// ahead on copies of the run: every one of the nine key choices (turn left,
// right or not, times forward, back or not) held for the whole horizon, and
// the plan it chose the frame before, followed on; when all of those are
// hit, also the sequences that hold one choice for 2 frames, a quarter, half
// or three quarters of the horizon and then switch to another. Each
// sequence runs on a run restored from the frame's snapshot and is scored
// by, in this order: less harm (each collision weighs the frames of the
// horizon still to come when it is counted, so a sooner one weighs more),
// fewer collisions, a later first collision, fewer near misses
// (semi-collisions), a shorter distance from the field's middle (400, 300)
// at the horizon's end; equal scores go to the earlier sequence in the
// order above. The frame's keys are the best sequence's first.
//
// A sequence that already has more harm than one fully tried is dropped,
// which cannot change the choice (harm only grows along a sequence). The
// sequences are tried on the bot's own copies of the run, spread over its
// threads; the choice is the same on any number of them.
//
// Depends on the run (pattern/pattern_run.h) and the worker pool. The bot
// takes no clock and no randomness; the run it is given is read, never
// stepped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pattern/pattern_run.h"
#include "world/worker_pool.h"

// The nine inputs a player has each frame: no turn, left or right, times
// standing, forward or back.
inline constexpr uint32_t kKeyChoices[9] = {
    0,
    kKeyUp,
    kKeyDown,
    kKeyLeft,
    kKeyLeft | kKeyUp,
    kKeyLeft | kKeyDown,
    kKeyRight,
    kKeyRight | kKeyUp,
    kKeyRight | kKeyDown,
};

struct BotOptions {
    int depth = 16;   // frames looked ahead, 1 or more
    int threads = 1;  // copies of the run tried at once, 1 or more
};

// What the bot chose for a frame and what it expects of it.
struct BotChoice {
    uint32_t keys = 0;
    // Over the horizon, along the chosen sequence.
    int32_t collisions = 0;
    int32_t nearMisses = 0;
    // Every sequence tried was hit.
    bool noWayOut = false;
    // Sequences tried (dropped ones included).
    int tried = 0;
};

class DodgeBot {
public:
    explicit DodgeBot(const BotOptions& options = BotOptions());
    ~DodgeBot();
    DodgeBot(const DodgeBot&) = delete;
    DodgeBot& operator=(const DodgeBot&) = delete;

    // The keys for the run's next frame. A stopped run gets no keys.
    BotChoice Choose(const PatternRun& run);

    const BotOptions& options() const { return options_; }

    // One sequence: `first` held for `switchAt` frames, then `then`.
    struct Plan {
        uint32_t first = 0;
        int switchAt = 0;
        uint32_t then = 0;
        uint32_t KeysAt(int frame) const { return frame < switchAt ? first : then; }
    };

private:
    struct Score {
        int32_t collisions = 0;
        // Each collision weighs the frames left of the horizon when it came
        // (depth - f for frame f): a sooner one weighs more.
        int32_t harm = 0;
        int32_t firstHit = 0;  // frames before the first collision
        int32_t nearMisses = 0;
        double distance = 0;
        bool dropped = false;
    };
    void TryAll(const std::vector<Plan>& plans, std::vector<Score>& scores);

    BotOptions options_;
    std::unique_ptr<WorkerPool> pool_;
    std::vector<std::unique_ptr<PatternRun>> copies_;
    std::vector<uint8_t> program_;  // the program the copies run
    RunSnapshot snapshot_;
    Plan previous_;
    bool hasPrevious_ = false;
};
