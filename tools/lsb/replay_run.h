// replay_run.h: lsbrun's replays, its dodging player and its heatmap --
// the runs behind --replay (with --verify and --force), --bot (with
// --bot-depth), --record and --heatmap -- kept apart from lsbrun's own
// option list: lsbrun parses the command line and hands over here.
//
// Depends on the core's run, replay, checksum and bot (pattern/) and on the
// heatmap (tools/lsb/heatmap.h). Prints its results and messages; returns
// the status lsbrun exits with (0; 1 for a file that cannot be read, a
// replay refused or a verification that failed; kScriptFatalStatus after a
// fatal script error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pattern/pattern_run.h"

struct ReplayRunRequest {
    // The pattern lsbrun was given (with --replay: optional, in place of
    // the one the replay names).
    std::string file;
    // --replay R.rep, --verify, --force.
    std::string replayPath;
    bool verify = false, force = false;
    // --bot, --bot-depth N.
    bool bot = false;
    int botDepth = 16;
    // --record R.rep, --heatmap OUT.png (empty: none).
    std::string recordPath, heatmapPath;
    // What a run without --replay takes from the rest of the command line.
    uint64_t frames = 600;
    uint32_t seed = 0;
    Vector2 player{400, 400};
    RunOptions options;
    // The wall clock (seconds, any origin), for the speed it prints.
    double (*clock)() = nullptr;
};

// Whether lsbrun hands the run over here: any of --replay, --bot, --record,
// --heatmap given.
inline bool WantsReplayRun(const ReplayRunRequest& r) {
    return !r.replayPath.empty() || r.bot || !r.recordPath.empty() || !r.heatmapPath.empty();
}

int RunReplayRequest(const ReplayRunRequest& request);
