// pattern_run.h: PatternRun, one run of a pattern -- the bullet world, the
// script machine, the threads the bullet passes use, the player, the options
// that change what runs (budget, time bound, threads, the rank, BulletML's
// emitter and fixed random value), the seed it was started with, the frame
// and what the script printed -- as every host
// runs it: the test bed, lsbrun, the tests, and a game that embeds the core.
//
// A run starts from a PatternFile (pattern/pattern_file.h: read and, for
// ".pat" and ".xml", compiled once): the machine and the world start afresh
// (the player stays where it is), the program is loaded, init runs, the
// generator is seeded (with the seed the caller gives: a library takes its
// seed and its clock from its caller), and the bullets init made are
// dropped. Then one Step a frame, in this order:
//   1. the player is placed where the frame's input says, when it says;
//   2. the script's update runs;
//   3. unless it faulted, the bullets move and are tested against the
//      player (BulletWorld::UpdateBullets);
//   4. the player is steered by the keys the input holds (turn pi/240 a
//      frame, 2 units forward or back, kept inside 10..790 x 10..590).
// What the script's print() calls said in init (frame 0) or in the latest
// Step's update (that frame's number) is kept until the next Start or Step:
// PrintLines() gives it as the lines a host shows, PrintCount() and
// PrintsDropped() count it. The run writes nothing anywhere itself.
// A fault stops the run: later Steps only steer the player, until the next
// Start. A frame in which the pattern stands still (the test bed paused, or
// showing a fault) is StepPlayer: step 4 alone.
//
// Snapshot() and Restore() copy the whole run's state (world, machine with
// its tasks and generator, player, frame count, the fault) and put it back:
// a run restored and stepped N frames equals the run stepped N frames
// without the detour, bit for bit, whatever the threads.
//
// Depends on the world, the script machine and the pattern files; nothing of
// the engine. A run is used from one thread at a time; its bullet passes use
// its own workers. Several runs may live at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pattern/pattern_file.h"
#include "script/interpreter.h"
#include "script/script_error.h"
#include "world/bullet_world.h"
#include "world/worker_pool.h"

// Where the player is and which way it faces: radians, 0 .. 2 pi; pi/2 faces
// towards smaller y, and forward is (-cos, -sin) of the heading.
struct PlayerPose {
    Vector2 pos{400, 400};
    double angle = 1.5707963267948966;
};

// The keys a frame may hold, as bits of FrameInput::keys.
enum InputKey : uint32_t {
    kKeyLeft = 1u << 0,   // turn left (the heading grows)
    kKeyRight = 1u << 1,  // turn right
    kKeyUp = 1u << 2,     // forward
    kKeyDown = 1u << 3,   // back
};

// What the frame's host supplies: the keys held, or where the player is.
struct FrameInput {
    uint32_t keys = 0;
    // Set by a host that moves the player itself: placed before update runs.
    std::optional<PlayerPose> player;
};

// The options of a run that change what runs.
struct RunOptions {
    // The most instructions one run of init or update may take.
    int32_t budget = kInstructionLimit;
    // The budget and the time bound were chosen on purpose (a command
    // line's): their faults name them as such.
    bool budgetChosen = false;
    bool timeLimitChosen = false;
    // The most seconds one run of init or update may take, read from
    // `clock` (below, which it needs); 0: no time bound. A run past it is a
    // fault that names the bound (ScriptMachine::timeLimit).
    double timeLimit = 0;
    // The bullet passes' threads: 1 on the calling thread alone, 0 the
    // machine's cores (at most 8).
    int threads = 1;
    // How a ".xml" is translated (used by Open).
    BulletMLOptions bulletml;
    ScriptDispatch dispatch = ScriptDispatch::Threaded;
    // "got inst id: 0x..." on standard error for every instruction loaded.
    bool loadTrace = false;
    // When set, each Step reads it (seconds, any origin) around the update
    // and the bullets' pass and adds the times to scriptSeconds and
    // bulletSeconds (a profile's split), and the time bound reads it; the
    // run has no clock of its own.
    double (*clock)() = nullptr;
};

// A whole run's state; see PatternRun::Snapshot. Buffers are kept when a
// snapshot is taken again into the same object.
struct RunSnapshot {
    WorldSnapshot world;
    MachineState machine;
    double playerAngle = 0;
    int64_t frame = 0;
    std::optional<ScriptFault> fault;
    // The program it belongs to.
    std::shared_ptr<const std::vector<uint8_t>> program;
};

class PatternRun {
public:
    explicit PatternRun(const RunOptions& options = RunOptions());
    PatternRun(const PatternRun&) = delete;
    PatternRun& operator=(const PatternRun&) = delete;

    // Reads and compiles `path` with these options' BulletML settings (the
    // rank a ".pat"'s too; the file is read once). Says nothing: the caller reports the file's
    // warnings and messages.
    PatternFile Open(const std::string& path) const {
        return LoadPatternFile(path, options_.bulletml);
    }

    // Starts `file` over as described above, seeded with `seed`; init's
    // fault when it has one (the run is then stopped). A file that is not
    // runnable (ok false) leaves the run cleared and stopped, with no fault:
    // its messages say why.
    std::optional<ScriptFault> Start(PatternFile file, uint32_t seed);
    // Starts the same file again with the same seed (the test bed's R).
    std::optional<ScriptFault> Restart() { return Start(file_, seed_); }
    // Clears the run -- machine and world as made, their storage given back,
    // the player kept -- and stops it (what runs after a fault under watch).
    void Clear();

    // One frame; the update's fault, if it had one.
    std::optional<ScriptFault> Step(const FrameInput& input);
    // A frame in which the pattern stands still: the player alone is steered
    // (or placed), and the frame's instruction count is 0.
    void StepPlayer(const FrameInput& input);

    // The whole state, and putting it back. Restore is refused (false, the
    // run unchanged) for a snapshot of another program, and fails (false,
    // the run cleared) when the world's storage cannot grow.
    RunSnapshot Snapshot() const;
    bool Snapshot(RunSnapshot& into) const;
    bool Restore(const RunSnapshot& from);

    // ---- what a host reads --------------------------------------------------
    BulletWorld& world() { return world_; }
    const BulletWorld& world() const { return world_; }
    ScriptMachine& machine() { return machine_; }
    const ScriptMachine& machine() const { return machine_; }
    // The bullet passes' threads (a pool of one runs its jobs on the
    // caller). A host may hand them its own passes (the test bed's drawing).
    WorkerPool* workers() const { return workers_.get(); }
    const RunOptions& options() const { return options_; }
    const PatternFile& file() const { return file_; }
    const SourceMap* map() const { return file_.map.get(); }

    // The seed the run was started with.
    uint32_t seed() const { return seed_; }
    // Frames stepped since the start (Step only, a faulting one included).
    int64_t frame() const { return frame_; }
    // Whether the run is stopped (a fault, a file that does not run, Clear),
    // and the fault that stopped it.
    bool stopped() const { return stopped_; }
    const std::optional<ScriptFault>& fault() const { return fault_; }
    // Instructions init took at the latest start.
    int32_t initInstructions() const { return initInstructions_; }
    // The latest frame's instructions (0 for a frame that ran no update).
    int32_t frameInstructions() const { return machine_.instructionCount; }
    // With RunOptions::clock: the seconds the frames' updates and the
    // bullets' passes took.
    double scriptSeconds() const { return scriptSeconds_; }
    double bulletSeconds() const { return bulletSeconds_; }
    // Live bullets (the world keeps the count).
    int32_t LiveBullets() const { return world_.LiveCount(); }

    // The player, and where it was when the latest frame's bullets were
    // tested (before that frame's steering): the camera follows that one.
    PlayerPose player() const { return {world_.playerPos, playerAngle_}; }
    void SetPlayer(const PlayerPose& pose);
    const PlayerPose& framePlayer() const { return framePlayer_; }

    // The budget of every later run of init or update; `chosen` as
    // RunOptions::budgetChosen.
    void SetBudget(int32_t budget, bool chosen);
    // The time bound and its clock of every later run (as RunOptions).
    void SetTimeLimit(double seconds, double (*clock)(), bool chosen);
    // How later Opens translate a ".xml" and compile a ".pat" (its rank).
    void SetBulletML(const BulletMLOptions& options) { options_.bulletml = options; }

    // ---- what the script printed (see the top) -------------------------------
    int PrintCount() const { return machine_.prints.count; }
    int64_t PrintsDropped() const { return machine_.prints.dropped; }
    // One line a call, "FILE:LINE: frame N: VALUES" (the line from the
    // source map by the call's slot; "slot S: frame N: VALUES" without
    // one), then, when calls beyond PrintLog::kLines were dropped, one
    // "frame N: ... M more" (an ellipsis).
    std::vector<std::string> PrintLines() const;
    // The bullet passes' threads from now on (as RunOptions::threads); the
    // results do not change with them.
    void SetThreads(int threads);

private:
    void Steer(uint32_t keys);
    void Place(const FrameInput& input);

    RunOptions options_;
    std::unique_ptr<WorkerPool> workers_;
    BulletWorld world_;
    ScriptMachine machine_{world_};
    PatternFile file_;
    std::shared_ptr<const std::vector<uint8_t>> program_;
    uint32_t seed_ = 0;
    int64_t frame_ = 0;
    int32_t initInstructions_ = 0;
    bool stopped_ = true;
    std::optional<ScriptFault> fault_;
    double playerAngle_ = PlayerPose{}.angle;
    PlayerPose framePlayer_;
    double scriptSeconds_ = 0, bulletSeconds_ = 0;
};
