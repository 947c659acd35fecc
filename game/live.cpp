// live.cpp: the pattern and the live loop around it (see live.h).
#include "game/live.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "game/overlay.h"
#include "game/testbed.h"

namespace {

// The quiet time after a file's last event before its save is taken.
constexpr std::chrono::milliseconds kDebounce{100};

// The banner: up to kBannerLines lines of kBannerColumns characters of the
// overlay font, white on dark red along the window's bottom edge.
constexpr int kBannerColumns = 48;  // FreeMono at 20 is 16 pixels a character
constexpr int kBannerLines = 12;
constexpr double kBannerLineHeight = 22;
constexpr DWORD kBannerBackground = 0xE0500000;
constexpr DWORD kBannerText = 0xFFFFFFFF;
constexpr DWORD kPausedText = 0xFFFFE000;
// The warnings' line: grey on a faint dark band, quieter than a fault.
constexpr DWORD kWarningBackground = 0x90303030;
constexpr DWORD kWarningText = 0xFFB8B8B8;
// The latest printed line, at the very bottom.
constexpr DWORD kPrintBackground = 0xC0000000;
constexpr DWORD kPrintText = 0xFF90E0FF;

// The time bound's clock: seconds of the steady clock.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The compiler's mark where it cut a long line or name: an ellipsis.
constexpr char kCutMark[] = "\u2026";

// SIGINT or SIGTERM during a capture: the signal's number, for the frame to
// see (a handler may do no more than this).
volatile sig_atomic_t stopSignal = 0;

extern "C" void TakeStopSignal(int signal) { stopSignal = signal; }

// The overlay font draws what the C library's formatter makes of a narrow
// string; keep to printable ASCII (the ellipsis becomes "...").
std::string Printable(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (line.compare(i, sizeof kCutMark - 1, kCutMark) == 0) {
            out += "...";
            i += sizeof kCutMark - 2;
        } else {
            out += c == '\t' ? ' ' : (c >= 32 && c < 127 ? char(c) : '?');
        }
    }
    return out;
}

// A compiler message's caret line: blanks, then "^" under the column.
bool IsCaretLine(const std::string& line) {
    return !line.empty() && line.back() == '^' && line.find_first_not_of(" \t") == line.size() - 1;
}

// A quoted source line and its caret, made to fit the banner: a line longer
// than the banner is shown as a window of it around the caret, "..." where it
// is cut, with the caret under its column. Tabs are one column in both (the
// message keeps the source's tabs in the caret line, and Printable makes each
// one space).
void AddSourceLines(const std::string& source, const std::string& caretLine,
                    std::vector<std::string>& lines) {
    const std::string text = Printable(source);
    size_t caret = caretLine.size() - 1;
    // The message marks a line cut in front by one ellipsis and one blank
    // under it; here the mark is three columns wide.
    if (source.compare(0, sizeof kCutMark - 1, kCutMark) == 0) caret += 2;
    const size_t width = kBannerColumns;
    if (text.size() <= width && caret < width) {
        lines.push_back(text);
        lines.push_back(std::string(caret, ' ') + "^");
        return;
    }
    // The caret in the middle, unless the line ends first (the caret may
    // stand one past the last character).
    const size_t reach = std::max(text.size(), caret + 1);
    size_t from = caret > width / 2 ? caret - width / 2 : 0;
    from = std::min(from, reach - width);
    std::string shown = text.substr(from, width);
    if (from > 0) shown.replace(0, 3, "...");
    if (from + width < text.size()) shown.replace(width - 3, 3, "...");
    lines.push_back(shown);
    lines.push_back(std::string(caret - from, ' ') + "^");
}

// One line of the banner's width: the first line of `text`, made printable,
// cut with "..." when it is longer.
std::string OneLine(const std::string& text) {
    std::string line = Printable(text.substr(0, text.find('\n')));
    if (line.size() > kBannerColumns) line = line.substr(0, kBannerColumns - 3) + "...";
    return line;
}

// A band along the window's width from `top` to `bottom`.
void Band(HGE* hge, float top, float bottom, DWORD color) {
    const float w = static_cast<float>(hge->System_GetState(HGE_SCREENWIDTH));
    hgeQuad quad{};
    const float corners[4][2] = {{0, top}, {w, top}, {w, bottom}, {0, bottom}};
    for (int i = 0; i < 4; i++) {
        quad.v[i].x = corners[i][0];
        quad.v[i].y = corners[i][1];
        quad.v[i].z = 0;
        quad.v[i].col = color;
    }
    quad.tex = 0;
    quad.blend = BLEND_DEFAULT;
    hge->Gfx_RenderQuad(&quad);
}

// Breaks each diagnostic (which may hold several lines) into banner lines.
std::vector<std::string> BannerLines(const std::vector<std::string>& diagnostics,
                                     const std::string& file) {
    std::vector<std::string> lines;
    for (const std::string& d : diagnostics) {
        std::vector<std::string> raw;
        for (size_t start = 0; start <= d.size();) {
            size_t end = d.find('\n', start);
            if (end == std::string::npos) end = d.size();
            raw.push_back(d.substr(start, end - start));
            start = end + 1;
        }
        for (size_t i = 0; i < raw.size(); i++) {
            // The quoted source line (never the first, which is the message
            // itself) with the caret line under it.
            if (i > 0 && i + 1 < raw.size() && IsCaretLine(raw[i + 1])) {
                AddSourceLines(raw[i], raw[i + 1], lines);
                i++;
                continue;
            }
            std::string line = Printable(raw[i]);
            // Other long lines break after a word where there is one, and go
            // on indented.
            while (line.size() > kBannerColumns) {
                size_t cut = line.rfind(' ', kBannerColumns);
                if (cut == std::string::npos || cut < kBannerColumns / 2) cut = kBannerColumns;
                lines.push_back(line.substr(0, cut));
                line = "    " + line.substr(line[cut] == ' ' ? cut + 1 : cut);
            }
            lines.push_back(line);
        }
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
    }
    if (lines.size() > kBannerLines - 1) {
        lines.resize(kBannerLines - 2);
        lines.push_back("...");
    }
    const std::string base = file.substr(file.rfind('/') + 1);
    lines.push_back(
        Printable("(stopped; save " + base + " to run it again)").substr(0, kBannerColumns));
    return lines;
}

}  // namespace

LivePattern::~LivePattern() { RestoreSignals(); }

bool LivePattern::StartUp(const TestbedOptions& options) {
    options_ = options;
    std::string error;
    if (options_.watch && !watch_.Start(options_.file, kDebounce, error)) {
        fprintf(stderr, "testbed: --watch: %s\n", error.c_str());
        return false;
    }
    if (options_.captureFrames > 0) {
        HGE* hge = testbed_.hge;
        const int w = hge->System_GetState(HGE_SCREENWIDTH);
        const int h = hge->System_GetState(HGE_SCREENHEIGHT);
        // Before the file is made: once its temporary is there, a signal
        // finds the handler in place and leaves OUT as it was.
        TakeSignals();
        capture_ = std::make_unique<FrameCapture>();
        if (!capture_->Open(options_.captureOut, w, h, error)) {
            fprintf(stderr, "testbed: --capture: %s\n", error.c_str());
            capture_.reset();
            RestoreSignals();
            return false;
        }
        for (const std::string& stale : capture_->removed())
            fprintf(stderr,
                    "testbed: --capture: removed %s, the temporary of a capture whose process "
                    "ended before it was done\n",
                    stale.c_str());
        fflush(stderr);
        framePixels_.assign(static_cast<size_t>(w) * h, 0);
    }
    // A ".xml" is translated, and a ".pat" sees `rank`, as the options say.
    testbed_.run.SetBulletML(options_.bulletml);
    testbed_.run.SetTimeLimit(options_.watch ? kWatchTimeLimit : 0,
                              options_.watch ? SteadySeconds : nullptr, false);
    if (testbed_.replay.recording()) TakeSignals();
    Load(true, true);
    return true;
}

// Taken over from the window system's handlers, which would end the loop as
// a closed window does and leave a capture that looks whole (or a recording
// that looks finished).
void LivePattern::TakeSignals() {
    if (signalsTaken_) return;
    stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = TakeStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    signalsTaken_ = true;
}

void LivePattern::ReplayNews(const std::string& news) {
    if (news.empty()) return;
    fprintf(stderr, "testbed: %s\n", news.c_str());
    fflush(stderr);
    Log(news);
    // A replay that has given its frames stands still where it ended.
    if (testbed_.replay.ReplayDone() && !paused_) {
        paused_ = true;
        Log("paused after pattern frame " + std::to_string(patternFrames_));
    }
}

void LivePattern::Log(const std::string& line) {
    testbed_.hge->System_Log("testbed: %s", line.c_str());
}

void LivePattern::Load(bool fromDisk, bool atStartUp) {
    PatternRun& run = testbed_.run;
    // Read (and compiled) once; R starts the same bytes again.
    PatternFile file = fromDisk ? run.Open(options_.file) : run.file();
    if (fromDisk)
        for (const std::string& w : file.warnings) fprintf(stderr, "%s\n", w.c_str());
    fflush(stderr);
    run.SetBudget(RunBudget(options_), options_.budget.has_value());
    // The "got inst id" lines belong to the start-up's load; a reload (a
    // save, R) would only flood the terminal with them again.
    run.machine().loadTrace = atStartUp;
    stopped_ = false;
    banner_.clear();
    warningLine_ = file.warnings.empty() ? "" : OneLine(file.warnings.front());
    printLine_.clear();
    patternFrames_ = 0;
    testbed_.replay.BeforeStart(run);
    const bool runnable = file.ok;
    const std::vector<std::string> messages = file.messages;
    // A fresh machine and world (the player stays), the program loaded,
    // init run, the generator seeded -- with --seed S, else the calendar
    // time -- and init's bullets dropped.
    std::optional<ScriptFault> fault = run.Start(
        std::move(file), options_.seed ? *options_.seed : static_cast<uint32_t>(time(nullptr)));
    testbed_.replay.Started(run);
    if (!runnable) {
        Fault(messages);
        return;
    }
    TakePrints();
    if (fault) Fault({FormatScriptFault(*fault, run.map())});
}

void LivePattern::TakePrints() {
    const PatternRun& run = testbed_.run;
    if (run.PrintCount() == 0 && run.PrintsDropped() == 0) return;
    const std::vector<std::string> lines = run.PrintLines();
    for (const std::string& line : lines) fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
    // The latest call's line (the count of those dropped says less).
    printLine_ = OneLine(run.PrintCount() > 0 ? lines[run.PrintCount() - 1] : lines.back());
}

void LivePattern::Fault(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
    if (!options_.watch) {
        // The end of the program: the Testbed's frame ends the loop on it.
        testbed_.exitStatus = kScriptFatalStatus;
        return;
    }
    for (const std::string& line : lines) {
        // The first line of a diagnostic says it all; the log keeps that.
        Log(line.substr(0, line.find('\n')));
    }
    banner_ = BannerLines(lines, options_.file);
    stopped_ = true;
    testbed_.run.world().ReleaseStorage();  // nothing runs until the next save
}

void LivePattern::BeginFrame() {
    const TestbedInput& input = testbed_.input;
    stepRequested_ = false;
    const bool saved = watch_.Poll();
    // The watch's own news (its folder gone, or back): once, to the terminal
    // and the log.
    if (const std::string notice = watch_.TakeNotice(); !notice.empty()) {
        fprintf(stderr, "testbed: watching %s: %s\n", options_.file.c_str(), notice.c_str());
        Log("watching " + options_.file + ": " + notice);
    }
    if (saved) {
        const std::string after = " after pattern frame " + std::to_string(patternFrames_);
        fprintf(stderr, "testbed: %s was saved; reloading it%s\n", options_.file.c_str(),
                after.c_str());
        Log(options_.file + " was saved; reloading it" + after);
        Load(true, false);
    }
    if (input.pause) {
        paused_ = !paused_;
        Log(std::string(paused_ ? "paused" : "resumed") + " after pattern frame " +
            std::to_string(patternFrames_));
    }
    if (paused_ && input.step) stepRequested_ = true;
    if (input.restart) {
        Log("restarting " + options_.file + " after pattern frame " +
            std::to_string(patternFrames_));
        Load(false, false);
    }
}

void LivePattern::FrameRan(const ScriptFault* fault) {
    patternFrames_++;
    if (stepRequested_) Log("one frame: pattern frame " + std::to_string(patternFrames_));
    TakePrints();
    if (fault) Fault({FormatScriptFault(*fault, testbed_.run.map())});
}

void LivePattern::Draw() {
    HGE* hge = testbed_.hge;
    GlyphFont& hudFont = testbed_.hudFont;
    if (paused_) {
        hudFont.Print(u"paused");
        hudFont.Render(772, OverlayLineY(0), kPausedText, 1);
    }
    // From the bottom up: the latest printed line, then the fault's banner
    // or, while the pattern runs, the warnings' line.
    float bottom = static_cast<float>(hge->System_GetState(HGE_SCREENHEIGHT));
    if (!printLine_.empty()) {
        const float top = bottom - static_cast<float>(kBannerLineHeight + 6);
        Band(hge, top, bottom, kPrintBackground);
        hudFont.Print(u"%s", printLine_.c_str());
        hudFont.Render(8, top + 2 + kBannerLineHeight - 5, kPrintText, 0);
        bottom = top;
    }
    if (banner_.empty() && !warningLine_.empty()) {
        const float top = bottom - static_cast<float>(kBannerLineHeight + 6);
        Band(hge, top, bottom, kWarningBackground);
        hudFont.Print(u"%s", warningLine_.c_str());
        hudFont.Render(8, top + 2 + kBannerLineHeight - 5, kWarningText, 0);
        return;
    }
    if (banner_.empty()) return;
    const float top = bottom - static_cast<float>(banner_.size() * kBannerLineHeight + 12);
    Band(hge, top, bottom, kBannerBackground);
    for (size_t i = 0; i < banner_.size(); i++) {
        hudFont.Print(u"%s", banner_[i].c_str());
        hudFont.Render(8, top + 4 + kBannerLineHeight * (i + 1) - 5, kBannerText, 0);
    }
}

bool LivePattern::Ahead() const {
    return !stopped_ && !paused_ && patternFrames_ <= options_.captureFrom;
}

bool LivePattern::DrawsThisFrame() const {
    return !Ahead() || patternFrames_ + kSettleFrames > options_.captureFrom;
}

bool LivePattern::CaptureDone() {
    HGE* hge = testbed_.hge;
    const bool ahead = Ahead();
    if (ahead != unpaced_) {
        unpaced_ = ahead;
        hge->System_SetState(HGE_FPS, ahead ? HGEFPS_UNLIMITED : HGEFPS_VSYNC);
    }
    if (!capture_) {
        // A recording stopped by a signal: the program ends, and shut-down
        // writes what was recorded.
        if (!stopSignal || !signalsTaken_) return false;
        fprintf(stderr, "testbed: stopped by signal %d\n", static_cast<int>(stopSignal));
        testbed_.exitStatus = 128 + stopSignal;
        RestoreSignals();
        return true;
    }
    if (stopSignal) {
        StopCapture(128 + stopSignal);
        return true;
    }
    // The first captured frame is the one after pattern frame F; without
    // --capture-from every frame is, a stopped pattern's too.
    if (!capturing_)
        capturing_ = options_.captureFrom == 0 || patternFrames_ > options_.captureFrom;
    if (!capturing_) return false;
    const int w = hge->System_GetState(HGE_SCREENWIDTH);
    const int h = hge->System_GetState(HGE_SCREENHEIGHT);
    std::string error;
    if (!hge->Gfx_ReadPixels(0, 0, 0, w, h, framePixels_.data())) {
        error = "the window cannot be read back";
    } else if (capture_->AddFrame(framePixels_.data(), error)) {
        if (capture_->frames() < options_.captureFrames) return false;
        if (capture_->Close(error)) {
            fprintf(stderr, "testbed: %s\n", WroteLine().c_str());
            capture_.reset();
            RestoreSignals();
            testbed_.exitStatus = 0;
            return true;
        }
    }
    fprintf(stderr, "testbed: --capture: %s\n", error.c_str());
    fflush(stderr);
    capture_->Discard();
    capture_.reset();
    RestoreSignals();
    testbed_.exitStatus = 1;
    return true;
}

std::optional<int> LivePattern::CaptureCut() {
    if (!capture_) return std::nullopt;
    return StopCapture(1);
}

int LivePattern::StopCapture(int status) {
    const int frames = capture_->frames();
    fprintf(stderr, "testbed: capture stopped after %d of %d frames\n", frames,
            options_.captureFrames);
    std::string error;
    if (capture_->Close(error)) {
        fprintf(stderr, "testbed: %s\n", WroteLine().c_str());
    } else {
        fprintf(stderr, "testbed: --capture: %s\n", error.c_str());
        capture_->Discard();
    }
    fflush(stderr);
    capture_.reset();
    RestoreSignals();
    testbed_.exitStatus = status;
    return status;
}

std::string LivePattern::WroteLine() const {
    const FrameCapture& capture = *capture_;
    const std::string& out = options_.captureOut;
    if (capture.frames() == 0 && capture.folder()) return "no frame was written to " + out;
    if (capture.frames() == 0) {
        struct stat info;
        return "nothing was written: " + out +
               (stat(out.c_str(), &info) == 0 ? " is left as it was" : " was not made");
    }
    std::string line = "wrote " + std::to_string(capture.written()) + " frames to " + out;
    if (!capture.gif()) return line;
    // Says how a GIF's frames come from the pattern's (see capture.h).
    line += " (a GIF keeps every other one of the " + std::to_string(capture.frames()) +
            " frames captured, each shown for the time of two";
    const int still = (capture.frames() + 1) / 2 - capture.written();
    if (still > 0)
        line +=
            "; " + std::to_string(still) +
            (still == 1 ? " that changed nothing lengthens" : " that changed nothing lengthen") +
            " the one before";
    return line + ")";
}

void LivePattern::RestoreSignals() {
    if (!signalsTaken_) return;
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    signalsTaken_ = false;
}
