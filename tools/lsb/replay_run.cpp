// replay_run.cpp: the runs of replay_run.h. A run with a still player or the
// bot (recorded, drawn), or the run a replay gives (checked, drawn); one
// summary at the end.
#include "tools/lsb/replay_run.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "io/safe_output.h"
#include "pattern/bot.h"
#include "pattern/replay.h"
#include "script/source_map.h"
#include "tools/lsb/heatmap.h"

namespace {

// Opens the pattern as lsbrun does: unreadable or not compiling refused.
bool OpenPattern(const PatternRun& run, const std::string& path, PatternFile& out) {
    out = run.Open(path);
    if (!out.readError.empty()) {
        fprintf(stderr, "lsbrun: cannot read %s: %s\n", QuoteText(path).c_str(),
                out.readError.c_str());
        return false;
    }
    // Warnings come out before the test of ok, so a pattern that does not compile still shows them
    // ahead of its messages.
    for (const std::string& w : out.warnings) fprintf(stderr, "%s\n", w.c_str());
    if (!out.ok) {
        for (const std::string& m : out.messages) fprintf(stderr, "%s\n", m.c_str());
        return false;
    }
    return true;
}

// Callers pass run.map() and not the PatternFile's own map, because the file has been moved into
// the run by the time a fault can occur.
int FaultStatus(const ScriptFault& fault, const SourceMap* map) {
    fprintf(stderr, "%s\n", FormatScriptFault(fault, map).c_str());
    return kScriptFatalStatus;
}

void Summary(const PatternRun& run, int64_t frames, double seconds) {
    const BulletWorld& w = run.world();
    printf("frames: %" PRId64 "\n", frames);
    printf("live bullets: %d\n", run.LiveBullets());
    printf("collisions: %d\n", w.collisionCount);
    printf("semi-collisions: %d\n", w.semiCollisionCount);
    // Real time is taken as 60 frames a second: 600 frames in 2 s print 600 / 60 / 2 = 5.0 times.
    // Zero seconds, which is what Since gives without a clock, leaves the line out and avoids the
    // division by zero.
    if (seconds > 0)
        printf("speed: %.1f times real time (%.3f s of wall time)\n",
               static_cast<double>(frames) / 60.0 / seconds, seconds);
}

bool WriteHeatmap(const Heatmap& heatmap, const std::string& path, const std::string& title) {
    std::string why;
    if (heatmap.WritePng(path, title, why)) return true;
    fprintf(stderr, "lsbrun: cannot write %s: %s\n", QuoteText(path).c_str(), why.c_str());
    return false;
}

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

double Since(double (*clock)(), double start) { return clock ? clock() - start : 0; }

// A run with a still player or the bot, from the command line's pattern.
int RecordRun(const ReplayRunRequest& rq) {
    PatternRun run(rq.options);
    PatternFile file;
    if (!OpenPattern(run, rq.file, file)) return 1;
    std::string why;
    // The checksum goes into the header, where ReplayRun later compares it with the pattern it
    // finds; without it a changed pattern could not be told from the recorded one.
    const std::optional<uint64_t> sum = PatternChecksum(rq.file, why);
    if (!sum) {
        fprintf(stderr, "lsbrun: cannot read %s: %s\n", QuoteText(rq.file).c_str(), why.c_str());
        return 1;
    }
    Replay header;
    // Kept as given on the command line, so a relative name is only resolved at playback, by
    // ReplayPattern.
    header.patternName = rq.file;
    header.patternChecksum = *sum;
    header.seed = rq.seed;
    header.budget = rq.options.budget;
    header.bulletml = rq.options.bulletml;
    header.start = PlayerPose{rq.player, PlayerPose{}.angle};
    ReplayRecorder recorder(header);
    Heatmap heatmap;
    BotOptions botOptions;
    botOptions.depth = rq.botDepth;
    // The bot gets at least one thread, even when the options hold zero or less.
    botOptions.threads = rq.options.threads > 0 ? rq.options.threads : 1;
    DodgeBot bot(botOptions);

    const double start = rq.clock ? rq.clock() : 0;
    // The file is moved into the run here and must not be used afterwards. ReplayRun starts
    // through the same call with the replay it read, so both begin from the same kind of header.
    if (const std::optional<ScriptFault> fault = StartReplayRun(run, header, std::move(file)))
        return FaultStatus(*fault, run.map());
    bool trapped = false;
    int64_t trappedFrames = 0;
    for (uint64_t frame = 0; frame < rq.frames; frame++) {
        FrameInput input;
        if (rq.bot) {
            const BotChoice choice = bot.Choose(run);
            input.keys = choice.keys;
            // Only the first frame of a trapped stretch is announced, while every such frame is
            // counted: no way out in frames 10 to 12 prints "at frame 10" once and adds 3 to
            // trappedFrames.
            if (choice.noWayOut && !trapped) printf("no way out at frame %" PRIu64 "\n", frame + 1);
            trapped = choice.noWayOut;
            trappedFrames += choice.noWayOut;
        } else {
            // The still player is given the starting pose again each frame; the bot's frames carry
            // keys instead and leave input.player unset.
            input.player = header.start;
        }
        // Taken before the step, since collisionCount runs on over the whole run; a higher value
        // afterwards means this frame was hit.
        const int32_t hits = run.world().collisionCount;
        // A fault returns from here, before the files are written, so a run that faults leaves
        // neither replay nor picture.
        if (std::optional<ScriptFault> fault = run.Step(input))
            return FaultStatus(*fault, run.map());
        if (rq.bot && run.world().collisionCount > hits)
            printf("collision at frame %" PRIu64 " (%.1f, %.1f)\n", frame + 1,
                   run.framePlayer().pos.x, run.framePlayer().pos.y);
        // Recorded after the step, so the recorder sees the state that this input led to.
        recorder.Record(input, run);
        if (!rq.heatmapPath.empty()) heatmap.AddFrame(run);
    }
    const double seconds = Since(rq.clock, start);
    const Replay& replay = recorder.Finish(run);
    Summary(run, replay.frames, seconds);
    if (rq.bot)
        printf("bot: depth %d, %d collisions and %d near misses taken, %" PRId64
               " frames with no way out\n",
               botOptions.depth, run.world().collisionCount, run.world().semiCollisionCount,
               trappedFrames);
    // The replay is written before the picture: if it fails, no picture is attempted, and a
    // picture that fails leaves the replay in place.
    if (!rq.recordPath.empty()) {
        if (!WriteReplay(rq.recordPath, replay, why)) {
            fprintf(stderr, "lsbrun: cannot write %s: %s\n", QuoteText(rq.recordPath).c_str(),
                    why.c_str());
            return 1;
        }
        printf("replay: %s\n", rq.recordPath.c_str());
    }
    if (!rq.heatmapPath.empty() &&
        !WriteHeatmap(heatmap, rq.heatmapPath,
                      BaseName(rq.file) + (rq.bot ? ", bot" : ", still player")))
        return 1;
    return 0;
}

// The pattern a replay names: the command line's when given; else its name
// as it stands, or beside the replay when that is not found.
std::string ReplayPattern(const ReplayRunRequest& rq, const Replay& replay) {
    if (!rq.file.empty()) return rq.file;
    namespace fs = std::filesystem;
    const fs::path named(replay.patternName);
    std::error_code error;
    // The error_code form of exists does not throw, so a path that cannot be examined counts as
    // not found.
    if (named.is_absolute() || fs::exists(named, error)) return replay.patternName;
    // For a replay "runs/r.rep" naming "a.pat" this tries "runs/a.pat". When that is missing too,
    // the recorded name is returned, so the read error that follows shows the name the replay
    // holds.
    const fs::path beside = fs::path(rq.replayPath).parent_path() / named;
    return fs::exists(beside, error) ? beside.string() : replay.patternName;
}

int ReplayRun(const ReplayRunRequest& rq) {
    Replay replay;
    std::string why;
    if (!ReadReplay(rq.replayPath, replay, why)) {
        fprintf(stderr, "lsbrun: cannot read the replay %s: %s\n", QuoteText(rq.replayPath).c_str(),
                why.c_str());
        return 1;
    }
    const std::string path = ReplayPattern(rq, replay);
    const std::optional<uint64_t> sum = PatternChecksum(path, why);
    if (!sum) {
        fprintf(stderr, "lsbrun: cannot read %s, the replay's pattern: %s\n",
                QuoteText(path).c_str(), why.c_str());
        return 1;
    }
    if (*sum != replay.patternChecksum) {
        if (!rq.force) {
            fprintf(stderr,
                    "lsbrun: %s has changed since the replay %s was recorded (checksum %016" PRIx64
                    ", recorded %016" PRIx64 "); --force runs it anyway\n",
                    QuoteText(path).c_str(), QuoteText(rq.replayPath).c_str(), *sum,
                    replay.patternChecksum);
            return 1;
        }
        fprintf(stderr, "lsbrun: %s has changed since the replay was recorded; run anyway\n",
                QuoteText(path).c_str());
    }
    // What shapes the run comes from the replay; only the thread count, the dispatch and the load
    // trace are the command line's.
    RunOptions options = ReplayRunOptions(replay, rq.options.threads);
    options.dispatch = rq.options.dispatch;
    options.loadTrace = rq.options.loadTrace;
    PatternRun run(options);
    PatternFile file;
    if (!OpenPattern(run, path, file)) return 1;
    ReplayPlayer player(replay);
    ReplayVerifier verifier(replay);
    Heatmap heatmap;
    const double start = rq.clock ? rq.clock() : 0;
    if (const std::optional<ScriptFault> fault = StartReplayRun(run, replay, std::move(file)))
        return FaultStatus(*fault, run.map());
    while (!player.Done()) {
        const FrameInput input = player.Next();
        // A fault is part of what was recorded: the run stops, the replay
        // goes on, and the checksums say whether it stopped where it did.
        if (std::optional<ScriptFault> fault = run.Step(input))
            fprintf(stderr, "%s\n", FormatScriptFault(*fault, run.map()).c_str());
        // Leaves at the first mismatch, before that frame is added to the heatmap; the summary and
        // the picture then cover the shortened run.
        if (rq.verify && !verifier.Check(run)) break;
        if (!rq.heatmapPath.empty()) heatmap.AddFrame(run);
    }
    // Skipped after a mismatch, as the run stopped early and its final counts would not be
    // comparable.
    if (rq.verify && !verifier.mismatchFrame()) verifier.Finish(run);
    const double seconds = Since(rq.clock, start);
    Summary(run, player.frame(), seconds);
    if (!rq.heatmapPath.empty() &&
        !WriteHeatmap(heatmap, rq.heatmapPath, BaseName(path) + ", replay"))
        return 1;
    if (!rq.verify) return 0;
    if (verifier.mismatchFrame()) {
        printf("verify: mismatch at %s\n", verifier.mismatch().c_str());
        return 1;
    }
    // One of the comparisons is that of the final counts, named separately: 11 compared prints "10
    // checkpoints".
    printf("verify: %d checkpoints and the final counts match\n", verifier.compared() - 1);
    return 0;
}

}  // namespace

// An empty replayPath selects recording, which needs request.file set; with a replay the file may
// be empty, and the recorded name is used.
int RunReplayRequest(const ReplayRunRequest& request) {
    return request.replayPath.empty() ? RecordRun(request) : ReplayRun(request);
}
