// replay.cpp: the replay harness. Runs a Testbed's real start-up and frame on
// the real engine (under X; Xvfb in the test suite) with a scripted key sequence
// and the script generator seeded to a fixed value after start-up, takes
// screenshots at fixed frames and compares them with the reference images kept
// beside this file, with a small tolerance for the software renderer.
//
//   replay --check REFDIR [--keep DIR]   compare (the test)
//   replay --update REFDIR               remake the references
//   replay --picture FILE.lsb OUT.png [--frames N] [--half]
//                                        FILE as test.lsb, Space held from the
//                                        start (the overview), a screenshot
//                                        after frame N (240) as OUT.png, at
//                                        half size with --half
//   replay --threads-agree A B FILE.lsb [--frames N]
//                                        FILE as test.lsb on A threads and
//                                        then on B, in the close view and in
//                                        the overview, trails off; the
//                                        screenshots after frame N (60) must
//                                        agree pixel for pixel
//
// Runs in a scratch copy of the run directory. The overlay runs on the
// pattern's clock (FPS 60.00, IPS the frames' instructions times 60), so its
// figures are the same on every machine: they are compared too, and more
// strictly than the rest of the picture (no pixel of the FPS and IPS lines may
// differ beyond the renderer's rounding), so a figure taken from the
// machine's timer fails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "engine/hge_gl_debug.h"
#include "game/testbed.h"
#include "io/number_text.h"
#include "script/host_functions.h"
#include "tests/screenshot_image.h"

namespace fs = std::filesystem;

namespace {

// The key sequence: frame numbers at which a key goes down or up.
struct KeyEvent {
    int frame;
    int key;
    bool down;
};
const KeyEvent kKeys[] = {
    {60, HGEK_UP, true},      {120, HGEK_UP, false},   // walk forward for 60 frames
    {120, HGEK_LEFT, true},   {150, HGEK_LEFT, false}, // turn left for 30
    {150, HGEK_SPACE, true},  {190, HGEK_SPACE, false},// overview for 40
    {225, HGEK_S, true},      {227, HGEK_S, false},    // the test bed's own screenshot
};
constexpr int kFrames = 230;

// Screenshots the harness takes itself, after the frame with that number.
struct Shot {
    int frame;
    const char* name;
};
const Shot kShots[] = {
    {59, "close_view"},   // idle, camera close and tilted
    {149, "walked"},      // after walking and turning
    {189, "overview"},    // Space held: camera 300 up, untilted
};
// The screenshot S makes (the camera back in the close view).
const Shot kKeyShot = {225, "returned"};

constexpr uint32_t kSeed = 20261221;

int frameNumber = 0;

// The test bed replayed; the frame functions below are handed to the engine
// as plain functions and reach it here.
Testbed* testbed = nullptr;

// --picture: the frame after which the one screenshot is taken.
int pictureFrame = 240;
// --threads-agree: whether the picture is taken in the overview.
bool pictureOverview = true;

bool PictureFrame() {
    if (frameNumber == 0 && pictureOverview) hgeGL_InjectKey(HGEK_SPACE, true);
    bool stop = testbed->FrameFunc();
    if (frameNumber == pictureFrame) testbed->hge->System_Snapshot("picture.bmp");
    frameNumber++;
    return stop || frameNumber > pictureFrame;
}

bool ReplayFrame() {
    for (const KeyEvent& e : kKeys)
        if (e.frame == frameNumber) hgeGL_InjectKey(e.key, e.down);
    bool stop = testbed->FrameFunc();
    for (const Shot& s : kShots)
        if (s.frame == frameNumber)
            testbed->hge->System_Snapshot((std::string(s.name) + ".bmp").c_str());
    frameNumber++;
    return stop || frameNumber >= kFrames;
}

// The digits of the FPS and IPS lines.
bool InFigures(int x, int y) {
    bool fpsDigits = y >= 21 && y <= 47 && x >= 80 && x < 420;
    bool ipsDigits = y >= 61 && y <= 87 && x >= 80 && x < 420;
    return fpsDigits || ipsDigits;
}

// A pixel whose colour differs by more than the renderer's rounding allows.
bool Differs(const Image& a, const Image& b, int x, int y, int* delta) {
    *delta = 0;
    for (int c = 0; c < 3; c++) {
        size_t i = (size_t(y) * a.width + x) * 3 + c;
        *delta = std::max(*delta, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    }
    return *delta > 24;
}

// Pixels of the FPS and IPS lines that differ: a figure that is not the
// pattern's own shows here.
long FiguresDiffering(const Image& a, const Image& b) {
    long differing = 0;
    int delta = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            differing += InFigures(x, y) && Differs(a, b, x, y, &delta);
    return differing;
}

// Fraction of unmasked pixels whose colour differs by more than the
// renderer's rounding allows.
double DifferingFraction(const Image& a, const Image& b, int* maxDelta) {
    long differing = 0, compared = 0;
    *maxDelta = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            compared++;
            int delta = 0;
            if (Differs(a, b, x, y, &delta)) differing++;
            *maxDelta = std::max(*maxDelta, delta);
        }
    return compared ? double(differing) / compared : 1.0;
}

// Each 2 x 2 block of pixels averaged into one.
Image HalfSize(const Image& a) {
    Image h;
    h.width = a.width / 2;
    h.height = a.height / 2;
    h.rgb.resize(size_t(h.width) * h.height * 3);
    for (int y = 0; y < h.height; y++)
        for (int x = 0; x < h.width; x++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        sum += a.rgb[(size_t(2 * y + dy) * a.width + 2 * x + dx) * 3 + c];
                h.rgb[(size_t(y) * h.width + x) * 3 + c] = static_cast<unsigned char>((sum + 2) / 4);
            }
    return h;
}

int Usage() {
    fprintf(stderr,
            "usage: replay --check REFDIR [--keep DIR] | --update REFDIR\n"
            "       replay --picture FILE.lsb OUT.png [--frames N] [--half]\n"
            "       replay --threads-agree A B FILE.lsb [--frames N]\n");
    return 2;
}

// The test.lsb of the working directory on `threads` threads, seeded as the
// replay is, the screenshot after pictureFrame; false when none was taken.
bool TakePicture(int threads, bool overview, Image& out) {
    // No trails: every frame shows its own bullets, not a saturated sum.
    TestbedOptions options;
    options.threads = threads;
    options.trails = false;
    auto bed = std::make_unique<Testbed>();
    testbed = bed.get();
    frameNumber = 0;
    pictureOverview = overview;
    if (const int status = testbed->StartUp(options); status >= 0) {
        fprintf(stderr, "replay: start-up ended with status %d\n", status);
        return false;
    }
    testbed->run.machine().random.Seed(kSeed);
    testbed->patternClock = true;  // figures that are the same on every machine
    // The drawing split however few the slots, so that it is compared too.
    testbed->drawSplitFrom = 0;
    testbed->hge->System_SetState(HGE_FRAMEFUNC, PictureFrame);
    testbed->RunFrameLoop();
    testbed->ShutDown();
    testbed = nullptr;
    bed.reset();
    const bool ok = ReadImage("picture.bmp", out);
    fs::remove("picture.bmp");
    return ok;
}

// Both views on `a` and on `b` threads: every pixel outside the figures the
// same.
int ThreadsAgree(int a, int b) {
    int failures = 0;
    for (bool overview : {false, true}) {
        const char* view = overview ? "overview" : "close view";
        Image one, other;
        if (!TakePicture(a, overview, one) || !TakePicture(b, overview, other) ||
            one.width != other.width || one.height != other.height) {
            fprintf(stderr, "replay: %s: no screenshot to compare\n", view);
            failures++;
            continue;
        }
        long differing = 0, lit = 0;
        for (int y = 0; y < one.height; y++)
            for (int x = 0; x < one.width; x++) {
                const size_t i = (size_t(y) * one.width + x) * 3;
                differing += memcmp(&one.rgb[i], &other.rgb[i], 3) != 0;
                lit += one.rgb[i] + one.rgb[i + 1] + one.rgb[i + 2] > 96;
            }
        printf("replay: %-10s on %d and %d threads: %ld pixels differ (%ld lit)\n", view, a, b,
               differing, lit);
        if (differing != 0 || lit < 20000 || lit > 400000) failures++;
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool update = false;
    fs::path refDir, keepDir, pictureScript, pictureOut;
    bool half = false;
    int agreeA = 0, agreeB = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--threads-agree" && i + 3 < argc) {
            uint64_t a = 0, b = 0;
            if (!ParseWholeNumber(argv[++i], INT32_MAX, a) ||
                !ParseWholeNumber(argv[++i], INT32_MAX, b))
                return Usage();
            agreeA = static_cast<int>(a);
            agreeB = static_cast<int>(b);
            pictureScript = fs::absolute(argv[++i]);
            pictureFrame = 60;
            if (agreeA < 1 || agreeB < 1) return Usage();
        } else if (arg == "--picture" && i + 2 < argc) {
            pictureScript = fs::absolute(argv[++i]);
            pictureOut = fs::absolute(argv[++i]);
        } else if (arg == "--half") {
            half = true;
        } else if (arg == "--frames" && i + 1 < argc) {
            uint64_t frames = 0;
            if (!ParseWholeNumber(argv[++i], INT32_MAX, frames) || frames < 1) return Usage();
            pictureFrame = static_cast<int>(frames);
        } else if ((arg == "--check" || arg == "--update") && i + 1 < argc) {
            update = arg == "--update";
            refDir = fs::absolute(argv[++i]);
        } else if (arg == "--keep" && i + 1 < argc) {
            keepDir = fs::absolute(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (agreeA == 0 && refDir.empty() == pictureOut.empty()) return Usage();

    fs::path work = fs::temp_directory_path() / ("testbed-replay-" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::copy(RUN_DIR, work, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".bmp") fs::remove(entry.path());
    fs::current_path(work);
    if (!pictureScript.empty()) fs::copy_file(pictureScript, "test.lsb", fs::copy_options::overwrite_existing);

    if (agreeA != 0) {
        const int status = ThreadsAgree(agreeA, agreeB);
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(work);
        return status;
    }

    auto replayed = std::make_unique<Testbed>();
    testbed = replayed.get();
    int status = testbed->StartUp();
    if (status >= 0) {
        fprintf(stderr, "replay: start-up ended with status %d\n", status);
        return 1;
    }
    testbed->run.machine().random.Seed(kSeed);
    testbed->patternClock = true;  // figures that are the same on every machine
    testbed->hge->System_SetState(HGE_FRAMEFUNC, pictureOut.empty() ? ReplayFrame : PictureFrame);
    testbed->RunFrameLoop();
    testbed->ShutDown();
    testbed = nullptr;
    replayed.reset();

    if (!pictureOut.empty()) {
        Image taken;
        const bool ok = ReadImage("picture.bmp", taken);
        if (ok && half) taken = HalfSize(taken);
        if (ok) stbi_write_png(pictureOut.c_str(), taken.width, taken.height, 3, taken.rgb.data(), taken.width * 3);
        else fprintf(stderr, "replay: no screenshot was taken\n");
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(work);
        return ok ? 0 : 1;
    }

    std::vector<Shot> shots(std::begin(kShots), std::end(kShots));
    fs::rename("shot000.bmp", std::string(kKeyShot.name) + ".bmp");
    shots.push_back(kKeyShot);

    int failures = 0;
    if (update) fs::create_directories(refDir);
    for (const Shot& s : shots) {
        Image taken, reference;
        if (!ReadImage(std::string(s.name) + ".bmp", taken) || taken.width != 800 || taken.height != 600) {
            fprintf(stderr, "replay: %s: no 800 x 600 screenshot was taken\n", s.name);
            failures++;
            continue;
        }
        fs::path png = refDir / (std::string(s.name) + ".png");
        if (update) {
            stbi_write_png(png.c_str(), taken.width, taken.height, 3, taken.rgb.data(), taken.width * 3);
            printf("replay: wrote %s\n", png.c_str());
            continue;
        }
        if (!ReadImage(png, reference) || reference.width != 800 || reference.height != 600) {
            fprintf(stderr, "replay: %s: no reference image %s\n", s.name, png.c_str());
            failures++;
            continue;
        }
        int maxDelta = 0;
        double fraction = DifferingFraction(taken, reference, &maxDelta);
        const long figures = FiguresDiffering(taken, reference);
        bool ok = fraction <= 0.002 && figures == 0;
        printf(
            "replay: %-10s %s (%.4f%% of pixels differ, largest difference %d; %ld in the "
            "FPS and IPS figures)\n",
            s.name, ok ? "matches" : "DIFFERS", fraction * 100, maxDelta, figures);
        if (!ok) failures++;
        if (!keepDir.empty()) {
            fs::create_directories(keepDir);
            stbi_write_png((keepDir / (std::string(s.name) + ".png")).c_str(), taken.width,
                           taken.height, 3, taken.rgb.data(), taken.width * 3);
        }
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    if (failures) fprintf(stderr, "replay: %d screenshot(s) failed\n", failures);
    return failures ? 1 : 0;
}
