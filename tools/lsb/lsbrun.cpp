// lsbrun.cpp: runs a pattern headless, as the test bed's script side does,
// with the test bed's own code:
//   lsbrun [--frames N] [--seed S] [--player X,Y] [--limit N]
//          [--engine plain|threaded] [--trace] [--trace-limit N]
//          [--dump[=values]] [--profile[=json]] [--track SLOT[,SLOT...]]
//          [--threads N] [--inst-lines] [--quiet] [--help] [--rank R] [--fixed-rand C]
//          [--emitter X,Y] [--repeat-as-written] [--time-limit SECONDS] FILE
// FILE is a compiled script (.lsb, with FILE.lsb.map naming its sources when
// there is one and it belongs to FILE; any other map is said and ignored), a
// pattern (.pat, compiled in the process with --rank as lsbc takes it: the
// value of its `rank`) or a BulletML file (.xml, translated and compiled in
// the process with --rank, --fixed-rand, --emitter and --repeat-as-written as
// lsbc takes them).
// The compiler's warnings of a .pat go to standard error before the run, as
// lsbc gives them. Loads it as the
// test bed loads "test.lsb" (reads it, marks the tables, runs init, seeds the
// generator -- with S when given), empties the pool as start-up does, then N
// times (600) runs update and UpdateBullets with the player at X,Y
// (400,400). --limit caps every run at N instructions (2147483647);
// --time-limit caps every run of init or update at SECONDS of wall time (a
// number above 0; none by default), a fault naming the bound; --engine
// picks the execution path (threaded); --trace prints every executed
// instruction on standard output, at most --trace-limit lines (10000), and
// runs the plain path. What the script prints goes to standard error as it
// comes, one "FILE:LINE: frame N: VALUES" a call (frame 0 is init), at most
// 100 a frame and then "frame N: ... M more". Prints a summary; with --dump
// the final state as one
// JSON object (--dump=values: with numbers instead of bit patterns); with
// --profile the counts of a profiled run (plain path) as text
// (--profile=json: as JSON); --track prints, after every frame, the x, y and
// active flag of the given bullet slots as CSV (instead of the summary).
// --threads splits UpdateBullets over N threads (1: on this thread alone;
// default: the machine's cores, at most 8), with the same results to the bit.
// The loader's "got inst id" lines go to standard error only with
// --inst-lines (--quiet, which once turned them off, is still taken and
// wins). --help prints the usage on standard output. Exit status 0;
// kScriptFatalStatus after a fatal script error (its line on standard
// error); 1 when FILE is not a readable regular file or does not compile;
// 2 for a bad command line, which is said ("lsbrun: --limit takes ..., not
// "abc"") before the usage text. Parsed with getopt_long.
//
// The replays, the dodging player and the heatmap (tools/lsb/replay_run.h):
//   lsbrun [--bot [--bot-depth N]] [--record R.rep] [--heatmap OUT.png] ... FILE
// runs FILE with the still player (or the bot, looking N frames ahead, 16),
// writes the run as a replay and where its bullets went as a picture;
//   lsbrun --replay R.rep [--verify] [--force] [--heatmap OUT.png] [FILE]
// runs a replay again (its pattern, or FILE), with --verify against its
// checksums (status 1 at the first frame that differs); a pattern that has
// changed since is refused unless --force.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "io/number_text.h"
#include "io/safe_output.h"
#include "pattern/pattern_run.h"
#include "script/interpreter.h"
#include "script/source_map.h"
#include "tools/lsb/profile_report.h"
#include "tools/lsb/replay_run.h"
#include "tools/lsb/state_dump.h"
#include "world/bullet_world.h"
#include "world/worker_pool.h"

namespace {

const char kUsage[] =
    "usage: lsbrun [--frames N] [--seed S] [--player X,Y] [--limit N]\n"
    "              [--engine plain|threaded] [--trace] [--trace-limit N]\n"
    "              [--dump[=values]] [--profile[=json]] [--track SLOT[,SLOT...]]\n"
    "              [--threads N] [--inst-lines] [--quiet] [--help] [--rank R]\n"
    "              [--fixed-rand C] [--emitter X,Y] [--repeat-as-written]\n"
    "              [--time-limit SECONDS] FILE.lsb|FILE.pat|FILE.xml\n"
    "       lsbrun [--bot [--bot-depth N]] [--record R.rep] [--heatmap OUT.png] [options] FILE\n"
    "       lsbrun --replay R.rep [--verify] [--force] [--heatmap OUT.png] [--threads N] [FILE]\n";

int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

// --help: the usage on standard output, status 0.
int Help() {
    fputs(kUsage, stdout);
    return 0;
}

// A bad command line: what is wrong, as the test bed says it ("lsbrun:
// --limit takes ..., not "abc""), then the usage text; status 2.
int BadCommandLine(const std::string& what) {
    fprintf(stderr, "lsbrun: %s\n", QuoteText(what).c_str());
    return Usage();
}

std::string Takes(const char* option, const char* what, const char* given) {
    return std::string(option) + " takes " + what + ", not \"" + given + "\"";
}

// A whole decimal number 0..max: no sign, no hex or octal, no spaces.
bool ParseUnsigned(const char* text, uint64_t max, uint64_t& out) {
    return ParseWholeNumber(text, max, out);
}

// "X,Y": two finite numbers (NaN and infinities would poison every
// collision test of the run).
bool ParsePoint(const char* text, Vector2& out) {
    const std::optional<NumberPoint> p = ParseNumberPoint(text);
    if (p) out = Vector2{p->x, p->y};
    return p.has_value();
}

// "SLOT[,SLOT...]": bullet slots 1..2147483647, each once. False with what
// is wrong in `why`.
bool ParseSlots(const char* text, std::vector<int32_t>& out, std::string& why) {
    const std::string list = text;
    out.clear();
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        uint64_t v;
        if (!ParseUnsigned(item.c_str(), INT32_MAX, v) || v == 0) {
            why = Takes("--track", "bullet slots 1..2147483647 separated by commas", text);
            return false;
        }
        if (std::find(out.begin(), out.end(), static_cast<int32_t>(v)) != out.end()) {
            why = "--track names slot " + item + " twice, in \"" + list + "\"";
            return false;
        }
        out.push_back(static_cast<int32_t>(v));
        start = comma + 1;
    }
    return true;
}

// --track: one CSV row per slot and frame.
void TrackRows(const BulletWorld& world, uint64_t frame, const std::vector<int32_t>& slots) {
    for (int32_t slot : slots) {
        if (slot > world.bulletPoolTop) {
            printf("%" PRIu64 ",%d,,,0\n", frame, slot);
            continue;
        }
        const Bullet& b = world.bullet(slot);
        printf("%" PRIu64 ",%d,%s,%s,%d\n", frame, slot, RealText(b.x).c_str(),
               RealText(b.y).c_str(), b.active);
    }
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the script printed in the latest run (init, or a frame's update).
void SayPrints(const PatternRun& run) {
    if (run.PrintCount() == 0 && run.PrintsDropped() == 0) return;
    for (const std::string& line : run.PrintLines()) fprintf(stderr, "%s\n", line.c_str());
}

// A fatal script error: its line on standard error, and the status main
// returns.
int FaultStatus(const ScriptFault& fault, const SourceMap* map) {
    fprintf(stderr, "%s\n", FormatScriptFault(fault, map).c_str());
    return kScriptFatalStatus;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t frames = 600;
    std::optional<uint32_t> seed;
    Vector2 player{400, 400};
    bool quiet = false, instLines = false, trace = false;
    std::optional<DumpForm> dump;
    std::optional<ProfileForm> profileForm;
    std::vector<int32_t> tracked;
    uint64_t limit = kInstructionLimit, traceLimit = 10000;
    bool limitGiven = false;
    ScriptDispatch dispatch = ScriptDispatch::Threaded;
    int threads = WorkerPool::DefaultThreads();
    BulletMLOptions bulletml;
    // --replay, --verify, --force, --bot, --bot-depth, --record, --heatmap:
    // the runs of tools/lsb/replay_run.h.
    ReplayRunRequest replayRun;
    enum { kReplay = 1000, kVerify, kForce, kBot, kBotDepth, kRecord, kHeatmap };
    double timeLimit = 0;

    enum {
        kFrames = 1,
        kSeed,
        kPlayer,
        kLimit,
        kEngine,
        kTrace,
        kTraceLimit,
        kDump,
        kProfile,
        kTrack,
        kInstLines,
        kQuiet,
        kHelp,
        kThreads,
        kRank,
        kFixedRand,
        kEmitter,
        kRepeatAsWritten,
        kTimeLimit
    };
    static const option kLong[] = {
        {"replay", required_argument, nullptr, kReplay},
        {"verify", no_argument, nullptr, kVerify},
        {"force", no_argument, nullptr, kForce},
        {"bot", no_argument, nullptr, kBot},
        {"bot-depth", required_argument, nullptr, kBotDepth},
        {"record", required_argument, nullptr, kRecord},
        {"heatmap", required_argument, nullptr, kHeatmap},
        {"frames", required_argument, nullptr, kFrames},
        {"seed", required_argument, nullptr, kSeed},
        {"player", required_argument, nullptr, kPlayer},
        {"limit", required_argument, nullptr, kLimit},
        {"engine", required_argument, nullptr, kEngine},
        {"trace", no_argument, nullptr, kTrace},
        {"trace-limit", required_argument, nullptr, kTraceLimit},
        {"dump", optional_argument, nullptr, kDump},
        {"profile", optional_argument, nullptr, kProfile},
        {"track", required_argument, nullptr, kTrack},
        {"inst-lines", no_argument, nullptr, kInstLines},
        {"quiet", no_argument, nullptr, kQuiet},
        {"help", no_argument, nullptr, kHelp},
        {"threads", required_argument, nullptr, kThreads},
        {"rank", required_argument, nullptr, kRank},
        {"fixed-rand", required_argument, nullptr, kFixedRand},
        {"emitter", required_argument, nullptr, kEmitter},
        {"repeat-as-written", no_argument, nullptr, kRepeatAsWritten},
        {"time-limit", required_argument, nullptr, kTimeLimit},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
        uint64_t v;
        switch (c) {
        case kReplay: replayRun.replayPath = optarg; break;
        case kVerify: replayRun.verify = true; break;
        case kForce: replayRun.force = true; break;
        case kBot: replayRun.bot = true; break;
        case kBotDepth:
            if (!ParseUnsigned(optarg, 600, v) || v == 0)
                return BadCommandLine(Takes("--bot-depth", "a frame count 1..600", optarg));
            replayRun.botDepth = static_cast<int>(v);
            break;
        case kRecord: replayRun.recordPath = optarg; break;
        case kHeatmap: replayRun.heatmapPath = optarg; break;
        case kFrames:
            if (!ParseUnsigned(optarg, INT64_MAX, frames))
                return BadCommandLine(
                    Takes("--frames", "a frame count 0..9223372036854775807", optarg));
            break;
        case kSeed:
            if (!ParseUnsigned(optarg, UINT32_MAX, v))
                return BadCommandLine(Takes("--seed", "a number 0..4294967295", optarg));
            seed = static_cast<uint32_t>(v);
            break;
        case kPlayer:
            if (!ParsePoint(optarg, player))
                return BadCommandLine(Takes("--player", "X,Y, two finite numbers", optarg));
            break;
        case kLimit:
            if (!ParseUnsigned(optarg, kInstructionLimit, limit))
                return BadCommandLine(
                    Takes("--limit", "an instruction count 0..2147483647", optarg));
            limitGiven = true;
            break;
        case kEngine:
            if (strcmp(optarg, "plain") == 0)
                dispatch = ScriptDispatch::Plain;
            else if (strcmp(optarg, "threaded") == 0)
                dispatch = ScriptDispatch::Threaded;
            else
                return BadCommandLine(Takes("--engine", "plain or threaded", optarg));
            break;
        case kTrace: trace = true; break;
        case kTraceLimit:
            if (!ParseUnsigned(optarg, INT64_MAX, traceLimit))
                return BadCommandLine(
                    Takes("--trace-limit", "a line count 0..9223372036854775807", optarg));
            break;
        case kDump:
            if (!optarg)
                dump = DumpForm::Hex;
            else if (strcmp(optarg, "values") == 0)
                dump = DumpForm::Values;
            else
                return BadCommandLine(Takes("--dump", "nothing or =values", optarg));
            break;
        case kProfile:
            if (!optarg)
                profileForm = ProfileForm::Text;
            else if (strcmp(optarg, "json") == 0)
                profileForm = ProfileForm::Json;
            else
                return BadCommandLine(Takes("--profile", "nothing or =json", optarg));
            break;
        case kTrack: {
            std::string why;
            if (!ParseSlots(optarg, tracked, why)) return BadCommandLine(why);
            break;
        }
        case kInstLines: instLines = true; break;
        case kQuiet: quiet = true; break;
        case kHelp: return Help();
        case kThreads:
            if (!ParseUnsigned(optarg, WorkerPool::kMaxThreads, v) || v == 0)
                return BadCommandLine(Takes("--threads", "a thread count 1..64", optarg));
            threads = static_cast<int>(v);
            break;
        case kRank:
        case kFixedRand:
        case kEmitter: {
            std::string why;
            const char* name = c == kRank ? "rank" : c == kFixedRand ? "fixed-rand" : "emitter";
            if (!ParseBulletMLOption(name, optarg, bulletml, why)) return BadCommandLine(why);
            break;
        }
        case kRepeatAsWritten: bulletml.repeatAsWritten = true; break;
        case kTimeLimit: {
            const std::optional<double> t = ParseFiniteReal(optarg);
            if (!t || *t <= 0)
                return BadCommandLine(Takes("--time-limit", "a number of seconds above 0", optarg));
            timeLimit = *t;
            break;
        }
        default:
            // optopt is set when a known option lacks its value (or has one
            // it takes none of); the word itself is the last one read.
            return BadCommandLine((optopt ? std::string("unknown option or missing value: ")
                                          : std::string("unknown option: ")) +
                                  argv[optind - 1]);
        }
    }
    if (WantsReplayRun(replayRun) || replayRun.verify || replayRun.force) {
        if (replayRun.replayPath.empty() && (replayRun.verify || replayRun.force))
            return BadCommandLine("--verify and --force go with --replay");
        if (!replayRun.replayPath.empty() && (replayRun.bot || !replayRun.recordPath.empty()))
            return BadCommandLine("--replay goes with neither --bot nor --record");
        if (dump || profileForm || !tracked.empty() || trace)
            return BadCommandLine(
                "--replay, --bot, --record and --heatmap go with none of "
                "--dump, --profile, --track and --trace");
        if (optind < argc - 1)
            return BadCommandLine(std::string("more than one FILE: ") + argv[optind + 1]);
        if (optind == argc && replayRun.replayPath.empty()) return BadCommandLine("no FILE");
        if (optind < argc) replayRun.file = argv[optind];
        replayRun.frames = frames;
        replayRun.seed = seed ? *seed : static_cast<uint32_t>(time(nullptr));
        replayRun.player = player;
        replayRun.options.budget = static_cast<int32_t>(limit);
        replayRun.options.budgetChosen = limitGiven;
        replayRun.options.threads = threads;
        replayRun.options.bulletml = bulletml;
        replayRun.options.dispatch = dispatch;
        replayRun.options.loadTrace = instLines && !quiet;
        replayRun.clock = WallSeconds;
        return RunReplayRequest(replayRun);
    }
    if (optind == argc) return BadCommandLine("no FILE");
    if (optind < argc - 1)
        return BadCommandLine(std::string("more than one FILE: ") + argv[optind + 1]);
    const char* file = argv[optind];

    RunOptions options;
    options.budget = static_cast<int32_t>(limit);
    options.budgetChosen = limitGiven;
    options.timeLimitChosen = timeLimit > 0;
    options.threads = threads;
    options.bulletml = bulletml;
    options.dispatch = dispatch;
    options.loadTrace = instLines && !quiet;
    if (profileForm || timeLimit > 0) options.clock = WallSeconds;
    options.timeLimit = timeLimit;
    PatternRun run(options);
    PatternFile pattern = run.Open(file);
    // A file that cannot be read is refused here, a ".lsb" too (the test bed
    // would run it as an empty script).
    if (!pattern.readError.empty()) {
        fprintf(stderr, "lsbrun: cannot read %s: %s\n", QuoteText(file).c_str(),
                pattern.readError.c_str());
        return 1;
    }
    for (const std::string& w : pattern.warnings) fprintf(stderr, "%s\n", w.c_str());
    if (!pattern.ok) {
        for (const std::string& m : pattern.messages) fprintf(stderr, "%s\n", m.c_str());
        return 1;
    }

    ScriptMachine& machine = run.machine();
    const BulletWorld& world = run.world();
    ScriptProfile profile;
    if (trace) {
        machine.traceOut = stdout;
        machine.traceLimit = static_cast<int64_t>(traceLimit);
    }
    if (profileForm) {
        machine.profile = &profile;
        if (pattern.map) profile.SetRoutines(pattern.map->routines());
    }
    FrameInput input;
    input.player = PlayerPose{player, PlayerPose{}.angle};
    run.SetPlayer(*input.player);

    ProfileRun profileRun;
    profileRun.frames = frames;
    double start = WallSeconds();
    const std::optional<ScriptFault> initFault =
        run.Start(std::move(pattern), seed ? *seed : static_cast<uint32_t>(time(nullptr)));
    const SourceMap* map = run.map();
    SayPrints(run);
    if (initFault) return FaultStatus(*initFault, map);
    profileRun.scriptSeconds += WallSeconds() - start;
    const int32_t initInstructions = run.initInstructions();
    if (!tracked.empty()) printf("frame,slot,x,y,active\n");

    uint64_t instructions = 0;
    start = WallSeconds();
    for (uint64_t frame = 0; frame < frames; frame++) {
        const std::optional<ScriptFault> fault = run.Step(input);
        SayPrints(run);
        if (fault) return FaultStatus(*fault, map);
        instructions += static_cast<uint32_t>(run.frameInstructions());
        if (!tracked.empty()) TrackRows(world, frame + 1, tracked);
    }
    const double seconds = WallSeconds() - start;
    profileRun.scriptSeconds += run.scriptSeconds();
    profileRun.updateBulletsSeconds = run.bulletSeconds();

    if (dump) {
        printf("%s\n", DumpScriptState(machine, *dump).c_str());
        return 0;
    }
    if (profileForm) {
        SlotLine lineOf;
        if (map)
            lineOf = [map](int32_t slot) -> std::optional<std::string> {
                const SourceLocation* loc = map->Find(slot);
                if (!loc) return std::nullopt;
                return QuoteText(loc->file) + ":" + std::to_string(loc->line);
            };
        fputs(ProfileReport(machine, profile, profileRun, lineOf, *profileForm).c_str(), stdout);
        return 0;
    }
    if (!tracked.empty()) return 0;
    const int32_t live = run.LiveBullets();
    printf("frames: %" PRIu64 "\n", frames);
    printf("instructions: %" PRIu64 " (init: %d)\n", instructions, initInstructions);
    printf("instructions per second: %.4g (%.3f s of wall time)\n",
           seconds > 0 ? static_cast<double>(instructions) / seconds : 0.0, seconds);
    printf("live bullets: %d\n", live);
    printf("bulletPoolTop: %d\n", world.bulletPoolTop);
    printf("collisions: %d\n", world.collisionCount);
    printf("semi-collisions: %d\n", world.semiCollisionCount);
    return 0;
}
