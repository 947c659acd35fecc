// live.h: the pattern the test bed runs and the live loop around it: loading
// FILE (a ".lsb", or a ".pat" or ".xml" compiled in the process) at start-up, reloading
// it when it is saved (--watch), the fault banner, pause (P), one frame (N),
// restart (R) and the frame capture (--capture).
//
// Every (re)load starts the script side over as start-up does: the machine
// and the world are reset (the player stays where it is), the program is
// loaded, init runs, the generator is seeded once (--seed S, else the
// calendar time), and the bullets init made are dropped. A fault -- a pattern
// that does not compile, a fatal error in init or update -- is written to
// standard error; without --watch it ends the program with status 3 as it
// always has (the Testbed records the status and its frame ends the loop).
// With --watch it also goes to the engine log and shows in the window as a
// banner, and the test bed runs on without a script and without bullets until
// the next save; under --watch a run of init or update also has a time
// bound (kWatchTimeLimit), so that a frame that fires for ever is a fault
// too. A capture's last frame ends the program with 0, a capture that cannot
// be written with 1.
//
// A pattern that runs with the compiler's warnings (a loop that never waits,
// a value never used, nothing runs) has them on standard error and the first
// of them in the window as a one-line banner, fainter than a fault's. What
// the script prints goes to standard error, "FILE:LINE: frame N: VALUES" a
// call, and the latest line is drawn along the window's bottom edge, under
// the banners.
//
// A capture (--capture N OUT) holds the frames after pattern frame F
// (--capture-from F, 0 by default). The frames before F run unpaced, and
// only the last kSettleFrames of them are drawn: the scene fades what it drew
// by 1/16 a frame, so that many frames rebuild the picture a run drawn all
// along would show (all but the faintest streaks, which rounding keeps). SIGINT or SIGTERM during a
// capture finishes the file with the frames so far, says "capture stopped after N of M frames" and
// ends the program with 128 + the signal's number; a window closed before
// the capture is complete does the same with status 1. Stopped before its
// first frame, a capture writes nothing and OUT stays as it was. The last
// line counts the frames in the file (a GIF's every other one, and says so).
// The overlay of a capture runs on the pattern's clock (Testbed::patternClock).
//
// A LivePattern belongs to a Testbed (game/testbed.h): it works on that
// Testbed's engine, script machine, bullet world, overlay font and exit
// status. Depends besides on the pattern files (pattern/pattern_file.h), the
// file watch and the capture. Reached from start-up stage 10 and from the
// frame.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "game/file_watch.h"
#include "game/options.h"
#include "pattern/pattern_file.h"
#include "script/script_error.h"

class Testbed;

class LivePattern {
public:
    explicit LivePattern(Testbed& testbed) : testbed_(testbed) {}
    // Gives SIGINT and SIGTERM back to whoever had them.
    ~LivePattern();
    LivePattern(const LivePattern&) = delete;
    LivePattern& operator=(const LivePattern&) = delete;

    // Start-up stage 10: opens and loads options.file and runs init. A fault
    // without --watch sets the Testbed's exit status to 3. False when --watch
    // or --capture cannot be set up (said on standard error); the program
    // then ends with 1.
    bool StartUp(const TestbedOptions& options);

    // Start of the frame: a save of the watched file reloads the pattern; P
    // pauses or resumes, N asks for one frame while paused, R restarts.
    void BeginFrame();
    // Whether this frame runs the script's update and moves the bullets.
    bool RunsThisFrame() const { return !stopped_ && (!paused_ || stepRequested_); }
    // After stages 1 and 2 ran (with the update's fault, if any).
    void FrameRan(const ScriptFault* fault);

    // Whether this frame is drawn (stages 8 to 12): not while the frames
    // before --capture-from run ahead, but for the last kSettleFrames of
    // them.
    bool DrawsThisFrame() const;

    // Step 10's additions to the 2D pass: "paused", the fault banner.
    void Draw();
    // After the 2D pass: adds the frame to the capture. True when the program
    // is to end: the capture is complete (exit status 0) or could not be
    // written (said on standard error; exit status 1).
    // A frame that is not drawn calls it too: it also ends a capture that a
    // signal stopped, and paces the frames (unpaced before --capture-from).
    bool CaptureDone();
    // The loop ended (the window was closed) with the capture still open:
    // finishes it as a signal would; the exit status (1), or nothing when no
    // capture is open.
    std::optional<int> CaptureCut();

    // What the replay says after a frame (its end, or where it lost its
    // way): to standard error and the log; a replay that ended pauses.
    void ReplayNews(const std::string& news);

    // Frames drawn before --capture-from.
    static constexpr int64_t kSettleFrames = 96;

    bool paused() const { return paused_; }
    // A fault is showing; the script does not run.
    bool stopped() const { return stopped_; }
    const std::vector<std::string>& banner() const { return banner_; }
    // The warnings' one line while the pattern runs (empty: none).
    const std::string& warningLine() const { return warningLine_; }
    // The latest line the script printed since the (re)load (empty: none).
    const std::string& printLine() const { return printLine_; }
    // Frames the current pattern has run since it was (re)loaded.
    int64_t patternFrames() const { return patternFrames_; }

private:
    // Reads or compiles the file again (fromDisk) or reuses the loaded
    // bytes, then starts the script side over; atStartUp keeps the world as
    // start-up made it.
    void Load(bool fromDisk, bool atStartUp);
    // A fault: on standard error; without --watch the exit status 3, else the
    // banner.
    void Fault(const std::vector<std::string>& lines);
    void Log(const std::string& line);
    // The latest run's print lines: to standard error, the last one kept.
    void TakePrints();
    // Before pattern frame --capture-from: frames run unpaced.
    bool Ahead() const;
    // Finishes the capture with the frames it has and says so; sets and
    // returns `status`.
    int StopCapture(int status);
    // What the capture left, for its last line: "wrote N frames to OUT" (a
    // GIF's saying how its frames were chosen), or that nothing was written.
    std::string WroteLine() const;
    void RestoreSignals();
    // SIGINT and SIGTERM to the frame (a capture, a recording).
    void TakeSignals();

    Testbed& testbed_;
    TestbedOptions options_;
    FileWatch watch_;
    std::unique_ptr<FrameCapture> capture_;
    std::vector<uint32_t> framePixels_;
    bool capturing_ = false;  // the capture reached --capture-from
    bool unpaced_ = false;    // HGE_FPS is HGEFPS_UNLIMITED
    bool signalsTaken_ = false;
    struct sigaction oldInt_ = {}, oldTerm_ = {};
    bool paused_ = false, stepRequested_ = false, stopped_ = false;
    std::vector<std::string> banner_;
    std::string warningLine_, printLine_;
    int64_t patternFrames_ = 0;
};
