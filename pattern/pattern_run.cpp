// pattern_run.cpp: one run of a pattern (see pattern_run.h).
#include "pattern/pattern_run.h"

#include <cmath>

#include "io/safe_output.h"
#include "script/source_map.h"

namespace {

constexpr double kTurnStep = M_PI / 240;  // radians a frame
constexpr double kMoveStep = 2;           // units a frame

void ClampPlayer(Vector2& pos) {
    if (pos.x < 10) pos.x = 10;
    if (pos.x > 790) pos.x = 790;
    if (pos.y < 10) pos.y = 10;
    if (pos.y > 590) pos.y = 590;
}

}  // namespace

PatternRun::PatternRun(const RunOptions& options) : options_(options) {
    SetThreads(options_.threads);
    machine_.loadTrace = options_.loadTrace;
    machine_.dispatch = options_.dispatch;
    machine_.instructionLimit = options_.budget;
    machine_.limitChosen = options_.budgetChosen;
    SetTimeLimit(options_.timeLimit, options_.clock, options_.timeLimitChosen);
    SetPlayer(PlayerPose{});
    framePlayer_ = PlayerPose{};
}

void PatternRun::SetPlayer(const PlayerPose& pose) {
    world_.playerPos = pose.pos;
    playerAngle_ = pose.angle;
}

void PatternRun::SetThreads(int threads) {
    options_.threads = threads;
    const int n = threads > 0 ? threads : WorkerPool::DefaultThreads();
    world_.SetWorkers(nullptr);
    // A pool of one thread starts none: its jobs run on the caller.
    workers_ = std::make_unique<WorkerPool>(n);
    world_.SetWorkers(workers_.get());
}

void PatternRun::SetBudget(int32_t budget, bool chosen) {
    options_.budget = budget;
    options_.budgetChosen = chosen;
    machine_.instructionLimit = budget;
    machine_.limitChosen = chosen;
}

void PatternRun::SetTimeLimit(double seconds, double (*clock)(), bool chosen) {
    options_.timeLimit = seconds;
    options_.clock = clock;
    options_.timeLimitChosen = chosen;
    machine_.timeLimitChosen = chosen;
    machine_.timeLimit = seconds;
    machine_.clock = clock;
}

std::vector<std::string> PatternRun::PrintLines() const {
    const PrintLog& log = machine_.prints;
    // The prints are of the latest run: init's (frame 0) or the latest Step's.
    const std::string frame = "frame " + std::to_string(frame_) + ": ";
    std::vector<std::string> lines;
    for (int i = 0; i < log.count; i++) {
        const PrintLog::Line& line = log.lines[i];
        const SourceLocation* at = map() ? map()->Find(line.slot) : nullptr;
        const std::string where = at ? QuoteText(at->file) + ":" + std::to_string(at->line)
                                     : "slot " + std::to_string(line.slot);
        lines.push_back(where + ": " + frame + line.text);
    }
    if (log.dropped > 0) lines.push_back(frame + "\u2026 " + std::to_string(log.dropped) + " more");
    return lines;
}

void PatternRun::Clear() {
    // A fresh machine and world; the player stays. The storage goes too: a
    // pattern that filled the pool gives its memory back, and nothing keeps
    // a handle across a new start.
    machine_.Reset();
    const Vector2 player = world_.playerPos;
    world_.ReleaseStorage();
    world_.Reset();
    world_.playerPos = player;
    machine_.instructionLimit = options_.budget;
    frame_ = 0;
    initInstructions_ = 0;
    scriptSeconds_ = bulletSeconds_ = 0;
    stopped_ = true;
    fault_.reset();
}

std::optional<ScriptFault> PatternRun::Start(PatternFile file, uint32_t seed) {
    Clear();
    file_ = std::move(file);
    seed_ = seed;
    program_ = std::make_shared<const std::vector<uint8_t>>(file_.bytes);
    if (!file_.ok) return std::nullopt;
    std::optional<ScriptFault> fault = machine_.LoadScript(file_.bytes);
    initInstructions_ = machine_.instructionCount;
    // Seeded once, after init ran (init's draws come from the state the
    // machine was reset to), whether init failed or not.
    machine_.random.Seed(seed);
    // Bullets that init created do not survive the start.
    world_.ResetBulletPool();
    stopped_ = fault.has_value();
    fault_ = fault;
    return fault;
}

void PatternRun::Place(const FrameInput& input) {
    if (input.player) SetPlayer(*input.player);
}

void PatternRun::Steer(uint32_t keys) {
    framePlayer_ = player();
    if (keys & kKeyLeft) playerAngle_ += kTurnStep;
    if (keys & kKeyRight) playerAngle_ -= kTurnStep;
    if (playerAngle_ < 0) playerAngle_ += 2 * M_PI;
    if (playerAngle_ > 2 * M_PI) playerAngle_ -= 2 * M_PI;
    Vector2& pos = world_.playerPos;
    if (keys & kKeyUp) {
        pos.x -= kMoveStep * std::cos(playerAngle_);
        pos.y -= kMoveStep * std::sin(playerAngle_);
        ClampPlayer(pos);
    }
    if (keys & kKeyDown) {
        pos.x += kMoveStep * std::cos(playerAngle_);
        pos.y += kMoveStep * std::sin(playerAngle_);
        ClampPlayer(pos);
    }
}

std::optional<ScriptFault> PatternRun::Step(const FrameInput& input) {
    if (stopped_) {
        StepPlayer(input);
        return std::nullopt;
    }
    Place(input);
    machine_.prints.Clear();
    double (*const clock)() = options_.clock;
    // The workers wake while the script runs, so the bullets' pass after it
    // does not wait for them (see WorkerPool::GetReady).
    if (world_.PassUsesWorkers()) world_.Workers()->GetReady();
    const double t0 = clock ? clock() : 0;
    std::optional<ScriptFault> fault = machine_.RunScriptFunction("update");
    const double t1 = clock ? clock() : 0;
    if (!fault) world_.UpdateBullets();
    if (clock) {
        scriptSeconds_ += t1 - t0;
        bulletSeconds_ += clock() - t1;
    }
    frame_++;
    if (fault) {
        stopped_ = true;
        fault_ = fault;
    }
    Steer(input.keys);
    return fault;
}

void PatternRun::StepPlayer(const FrameInput& input) {
    Place(input);
    machine_.instructionCount = 0;
    Steer(input.keys);
    // The lasers stand still too: their next frame tests the player's move
    // from here, not the path it took while nothing moved.
    world_.lasers().NotePlayer(world_.playerPos);
}

bool PatternRun::Snapshot(RunSnapshot& into) const {
    if (!world_.SaveSnapshot(into.world) || !machine_.SaveState(into.machine)) return false;
    into.playerAngle = playerAngle_;
    into.frame = frame_;
    into.fault = fault_;
    into.program = program_;
    return true;
}

RunSnapshot PatternRun::Snapshot() const {
    RunSnapshot s;
    if (!Snapshot(s)) s.program.reset();
    return s;
}

bool PatternRun::Restore(const RunSnapshot& from) {
    // The state means something only with the program it ran: the same
    // bytes (the same start, or another run of the same file).
    if (!from.program || !program_ || (from.program != program_ && *from.program != *program_))
        return false;
    if (!machine_.RestoreState(from.machine)) return false;
    if (!world_.RestoreSnapshot(from.world)) {
        Clear();
        return false;
    }
    playerAngle_ = from.playerAngle;
    frame_ = from.frame;
    fault_ = from.fault;
    stopped_ = fault_.has_value() || !file_.ok;
    return true;
}
