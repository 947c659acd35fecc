// gallery_test.cpp: every gallery pattern, as the build compiled it, run
// headless through the pattern runner, with something true of each checked;
// and every one compiled in-process gives the built bytes, whose assembly
// lsbasm turns back into the same bytes; and what each calls is in the host
// functions' table (only its classic five under --portable).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "lang/parser.h"
#include "lang/printer.h"
#include "script/host_functions.h"
#include "script/loader.h"
#include "tests/lang/lang_fixture.h"
#include "tools/lsb/assembler.h"

namespace {

const char* kGallery[] = {"rings",  "flower", "double_spiral", "aimed", "bursts",
                          "orbits", "phases", "storm",         "curl",  "split",
                          "homing", "sweep",  "fountain",      "sizes"};

// The lasers' patterns: run and built as the others, checked apart (they
// fire bullets too, but few).
const char* kLaserGallery[] = {"cross", "loose_rings", "curvy_homing"};

// Binary mode keeps the bytes exact for the comparisons with compiled output. A file that can't be
// opened gives an empty string, not an error, so RunGallery checks for empty bytes.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> Built(const std::string& name) {
    const std::string bytes = ReadText(std::string(GALLERY_DIR) + "/" + name + ".lsb");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

RunOutcome RunGallery(const std::string& name, int frames, uint32_t seed = 5) {
    const std::vector<uint8_t> bytes = Built(name);
    EXPECT_FALSE(bytes.empty()) << name;
    RunOutcome run = RunPattern(bytes, frames, seed);
    EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.fatal;
    return run;
}

// The direction a bullet flies (the machine keeps the opposite).
double FlightX(const BulletState& b) { return -b.dirX; }
double FlightY(const BulletState& b) { return -b.dirY; }

TEST(Gallery, EveryPatternIsBuiltFromItsSourceAndItsAssemblyRoundTrips) {
    for (const char* name : kGallery) {
        const std::string path = std::string(GALLERY_SOURCE_DIR) + "/" + name + ".pat";
        const std::string source = ReadText(path);
        const CompileResult r = CompilePattern(source, path);
        ASSERT_TRUE(r.ok) << Messages(r, source);
        // `ok` still allows warnings, so any message at all fails a gallery pattern.
        for (const CompileMessage& m : r.messages) ADD_FAILURE() << name << ": " << FormatCompileMessage(m, source);
        EXPECT_EQ(r.bytes, Built(name)) << name;
        const AsmResult a = Assemble(r.assembly);
        EXPECT_TRUE(a.ok) << name;
        EXPECT_EQ(a.bytes, r.bytes) << name;
        EXPECT_TRUE(std::filesystem::exists(std::string(GALLERY_DIR) + "/" + name + ".lsb.map")) << name;
    }
}

// The host functions the compiled bytes call, in order.
std::vector<HostFunction> HostCalls(const std::vector<uint8_t>& bytes) {
    static ScriptProgram program;
    program.Reset();
    EXPECT_EQ(ReadScript(program, bytes, false), 0);
    std::vector<HostFunction> calls;
    for (int32_t slot = 1; slot <= program.instructionTop; slot++)
        if (program.instructionTable[slot].opcode == OpCallHost)
            calls.push_back(FindHostFunction(program.instructionTable[slot].operandA.text));
    return calls;
}

// What the compiler calls is in the machine's table, and what it calls under
// --portable is in the table's classic five: a pattern that needs more is
// refused, naming the extension.
// The printer (lang/printer.h) writes a tree back as source that compiles to
// the same bytes: every gallery pattern parsed, printed, printed again from
// the print (the same text), and compiled both ways.
TEST(Gallery, EveryPatternPrintedFromItsTreeCompilesToTheSameBytes) {
    for (const char* name : kGallery) {
        SCOPED_TRACE(name);
        const std::string source = ReadText(std::string(GALLERY_SOURCE_DIR) + "/" + name + ".pat");
        lang::Program program;
        std::vector<CompileMessage> messages;
        lang::ParseProgram(source, "g.pat", program, messages);
        ASSERT_TRUE(messages.empty());
        const std::string printed = lang::PrintProgram(program);
        lang::Program again;
        lang::ParseProgram(printed, "p.pat", again, messages);
        ASSERT_TRUE(messages.empty()) << messages[0].text;
        EXPECT_EQ(lang::PrintProgram(again), printed);
        const CompileResult fromSource = CompilePattern(source, "g.pat");
        const CompileResult fromPrint = CompileProgram(program, printed, "p.pat");
        ASSERT_TRUE(fromSource.ok);
        ASSERT_TRUE(fromPrint.ok);
        EXPECT_EQ(fromSource.bytes, fromPrint.bytes);
    }
}

TEST(Gallery, CompiledCallsAreTheTablesAndPortableOnesTheFive) {
    int portable = 0;
    for (const char* name : kGallery) {
        SCOPED_TRACE(name);
        const std::string path = std::string(GALLERY_SOURCE_DIR) + "/" + name + ".pat";
        const std::string source = ReadText(path);
        const CompileResult plain = CompilePattern(source, path);
        ASSERT_TRUE(plain.ok);
        bool extended = false;
        for (const HostFunction f : HostCalls(plain.bytes)) {
            EXPECT_NE(f, kHostNone) << "a call of no host function";
            extended |= f >= kHostClassicCount;
        }
        const CompileResult r = CompilePattern(source, path, CompileOptions{true});
        EXPECT_EQ(r.ok, !extended) << Messages(r, source);
        if (!r.ok) {
            EXPECT_NE(Messages(r, source).find("is an extension"), std::string::npos);
            continue;
        }
        portable++;
        EXPECT_EQ(r.bytes, plain.bytes);
    }
    EXPECT_GT(portable, 0) << "no pattern of the gallery compiles under --portable";
}

TEST(Gallery, EveryPatternRunsAMinuteWithoutAFatalError) {
    for (const char* name : kGallery) {
        const RunOutcome run = RunGallery(name, 3600);
        EXPECT_EQ(run.instructionsPerFrame.size(), 3600u) << name;
        EXPECT_GT(run.poolTop, 0) << name;
    }
}

TEST(Gallery, TheLaserPatternsAreBuiltAndRunAMinute) {
    for (const char* name : kLaserGallery) {
        const std::string path = std::string(GALLERY_SOURCE_DIR) + "/" + name + ".pat";
        const std::string source = ReadText(path);
        const CompileResult r = CompilePattern(source, path);
        ASSERT_TRUE(r.ok) << Messages(r, source);
        for (const CompileMessage& m : r.messages)
            ADD_FAILURE() << name << ": " << FormatCompileMessage(m, source);
        EXPECT_EQ(r.bytes, Built(name)) << name;
        const AsmResult a = Assemble(r.assembly);
        EXPECT_TRUE(a.ok) << name;
        EXPECT_EQ(a.bytes, r.bytes) << name;
        // A minute and some, to a frame where every one has lasers up.
        const RunOutcome run = RunGallery(name, 3650);
        EXPECT_EQ(run.instructionsPerFrame.size(), 3650u) << name;
        EXPECT_FALSE(run.lasers.empty()) << name;
    }
}

// Four arms a quarter turn apart that warn for 60 frames, then turn
// together; gone after 180.
TEST(Gallery, TheCrossWarnsThenTurns) {
    const RunOutcome warning = RunGallery("cross", 30);
    ASSERT_EQ(warning.lasers.size(), 4u);
    for (size_t k = 0; k < 4; k++) {
        const LaserState& l = warning.lasers[k];
        EXPECT_EQ(l.kind, 1);
        EXPECT_EQ(l.warn, 30);
        // Arm k lies along k * 90 degrees (it lies against its direction).
        EXPECT_NEAR(-l.dirX, std::cos(k * M_PI / 2), 1e-9) << k;
        EXPECT_NEAR(-l.dirY, std::sin(k * M_PI / 2), 1e-9) << k;
    }
    EXPECT_EQ(warning.collisions, 0) << "warning arms hit nothing";
    const RunOutcome turning = RunGallery("cross", 120);
    ASSERT_EQ(turning.lasers.size(), 4u);
    const double turned = std::atan2(-turning.lasers[0].dirY, -turning.lasers[0].dirX);
    EXPECT_NEAR(turned, 0.4 * 3.141592653589793 / 180 * 60, 1e-9) << "60 frames at 0.4 degrees";
    EXPECT_TRUE(RunGallery("cross", 200).lasers.empty());
}

TEST(Gallery, LooseRingsAreSixteenSegmentsFlyingOut) {
    const RunOutcome run = RunGallery("loose_rings", 41);
    ASSERT_EQ(run.lasers.size(), 32u);
    for (const LaserState& l : run.lasers) {
        EXPECT_EQ(l.kind, 2);
        EXPECT_EQ(l.length, 36.0);
        // Flying out from the emitter: the front farther out than the tail.
        EXPECT_GT(l.speed, 0);
    }
    // The first ring after 41 frames at speed 3, 16 evenly round.
    const double x0 = 400.0;  // sin(0) = 0: the first emitter stands at 400
    for (size_t k = 0; k < 16; k++)
        EXPECT_NEAR(std::hypot(run.lasers[k].x - x0, run.lasers[k].y - 150.0), 123.0, 1e-9) << k;
}

TEST(Gallery, CurvyLasersHomeOnThePlayer) {
    const RunOutcome run = RunGallery("curvy_homing", 600);
    EXPECT_GT(run.collisions, 10);
    bool full = false;
    for (const LaserState& l : run.lasers) {
        EXPECT_EQ(l.kind, 3);
        full |= l.body.size() == 30u;
    }
    EXPECT_TRUE(full) << "a body of its last 30 positions";
}

TEST(Gallery, AimedVolleysFollowThePlayerAsItMoves) {
    // The first volley's middle shot (slot 3) flies at the player wherever it is.
    for (const Vector2 player : {Vector2{400, 400}, Vector2{150, 500}, Vector2{700, 300}}) {
        const RunOutcome run = RunPattern(Built("aimed"), 1, 5, player);
        ASSERT_GE(run.bullets.size(), 5u);
        const BulletState& b = run.bullets[2];
        const double dx = player.x - 80.0, dy = player.y - 20.0, d = std::hypot(dx, dy);
        EXPECT_NEAR(FlightX(b), dx / d, 1e-9);
        EXPECT_NEAR(FlightY(b), dy / d, 1e-9);
    }
}

TEST(Gallery, TheCurlingRingStopsBeforeItCurlsOff) {
    const RunOutcome run = RunGallery("curl", 61);
    int stopped = 0;
    for (const BulletState& b : run.bullets)
        if (b.slot <= 32) stopped += b.active && std::fabs(b.speed) < 1e-9;
    EXPECT_EQ(stopped, 32);
}

// Set off at speed 0.03 a frame faster up to 3, the curling rings leave the
// field: the bullets alive stay as many as the rings of about 300 frames.
TEST(Gallery, TheCurlingRingsLetTheirBulletsGo) {
    const int live300 = RunGallery("curl", 300).live;
    for (const int frames : {600, 1200, 2400}) {
        const RunOutcome run = RunGallery("curl", frames);
        EXPECT_LE(run.live, live300) << frames;
        EXPECT_LE(run.live, 8 * 32) << frames;
    }
}

// The first pellet, thrown with (vx, vy) = (1, -5.5) under gravity 0.12:
// after 40 frames x = 400 + 40 and y = 300 - 5.5 x 40 + 0.06 x 40 x 41.
// The pellets fall out of the field, so their number stays bounded.
TEST(Gallery, TheFountainsPelletsFlyAsThrownUnderGravity) {
    const RunOutcome run = RunGallery("fountain", 40);
    ASSERT_GE(run.bullets.size(), 1u);
    EXPECT_NEAR(run.bullets[0].x, 440.0, 1e-9);
    EXPECT_NEAR(run.bullets[0].y, 178.4, 1e-9);
    const int live600 = RunGallery("fountain", 600).live;
    EXPECT_GT(live600, 0);
    EXPECT_EQ(RunGallery("fountain", 1200).live, live600) << "the same throws, the same pellets";
}

TEST(Gallery, SplittingBulletsBurstIntoRingsOfTwelve) {
    const RunOutcome run = RunGallery("split", 47);
    int pellets = 0;
    for (const BulletState& b : run.bullets) pellets += b.active && b.spriteIndex == 9;
    EXPECT_EQ(pellets, 12);
}

TEST(Gallery, HomingSparksFindThePlayer) {
    const RunOutcome run = RunGallery("homing", 600);
    EXPECT_GT(run.collisions, 10);
}

TEST(Gallery, TheSweepingLineStaysALineThroughItsCentre) {
    const RunOutcome run = RunGallery("sweep", 50);
    for (const BulletState& b : run.bullets) {
        if (b.slot > 11) break;
        // Turned 50 degrees: every kunai on the line at 50 degrees through (400, 150).
        const double angle = 50.0 * 3.141592653589793 / 180.0;
        EXPECT_NEAR((b.x - 400.0) * std::sin(angle) - (b.y - 150.0) * std::cos(angle), 0.0, 1e-6)
            << b.slot;
    }
}

// The wave's looks keep their sizes: halos hit within 9, pellets within
// 2.5 in colours of their own, kunai within 3 and drawn along their heading.
TEST(Gallery, TheWaveGivesEachLookItsSizeColourAndTurn) {
    const RunOutcome run = RunGallery("sizes", 100, 5);
    int halos = 0, pellets = 0, kunai = 0;
    std::set<uint32_t> colours;
    for (const BulletState& b : run.bullets) {
        if (!b.active) continue;
        const double hit = b.spriteIndex == 6 ? 9 : b.spriteIndex == 9 ? 2.5 : 3;
        EXPECT_EQ(b.shape.hit, hit) << "look " << b.spriteIndex;
        EXPECT_EQ(b.shape.turned, b.spriteIndex == 8) << "look " << b.spriteIndex;
        halos += b.spriteIndex == 6;
        pellets += b.spriteIndex == 9;
        kunai += b.spriteIndex == 8;
        if (b.spriteIndex == 9) colours.insert(b.color);
        EXPECT_EQ(b.color >> 24, 0xFFu) << "opaque: look " << b.spriteIndex;
    }
    EXPECT_EQ(halos, 7 * 3);
    EXPECT_GT(pellets, 36);
    EXPECT_GT(kunai, 7 * 3);
    EXPECT_GT(colours.size(), 30u);
}

TEST(Gallery, RingsAreCirclesOfTwentyFourStars) {
    const RunOutcome run = RunGallery("rings", 31);
    ASSERT_EQ(run.bullets.size(), 48u);
    for (const BulletState& b : run.bullets) {
        EXPECT_EQ(b.active, 1);
        EXPECT_EQ(b.spriteIndex, 2);
        // The first ring moved 31 times, the second once, at speed 2.
        const double expected = b.slot <= 24 ? 62.0 : 2.0;
        EXPECT_NEAR(std::hypot(b.x - 400.0, b.y - 150.0), expected, 1e-9) << b.slot;
    }
}

// The rank sets the rings' density: compiled with each rank, the first ring
// holds 16 + 16 rank stars, evenly spaced.
TEST(Gallery, TheRingsThickenWithTheRank) {
    const std::string path = std::string(GALLERY_SOURCE_DIR) + "/rings.pat";
    const std::string source = ReadText(path);
    const struct {
        double rank;
        size_t count;
    } cases[] = {{0.0, 16}, {0.25, 20}, {0.5, 24}, {1.0, 32}};
    for (const auto& c : cases) {
        CompileOptions options;
        options.rank = c.rank;
        const CompileResult r = CompilePattern(source, path, options);
        ASSERT_TRUE(r.ok) << Messages(r, source);
        if (c.rank == 0.5) {
            EXPECT_EQ(r.bytes, Built("rings")) << "the build's rank is 0.5";
        }
        const RunOutcome run = RunPattern(r.bytes, 1, 5);
        ASSERT_EQ(run.bullets.size(), c.count) << c.rank;
        for (const BulletState& b : run.bullets) {
            const double angle = std::atan2(FlightY(b), FlightX(b)) * 180 / M_PI;
            const double step = 360.0 / static_cast<double>(c.count);
            const double k = std::round(angle / step);
            EXPECT_NEAR(angle, k * step, 1e-6) << c.rank << " slot " << b.slot;
        }
    }
}

TEST(Gallery, TheFlowersSpeedsFollowTheRoseCurve) {
    const RunOutcome run = RunGallery("flower", 1);
    ASSERT_EQ(run.bullets.size(), 72u);
    std::set<double> speeds;
    for (const BulletState& b : run.bullets) {
        const double a = (b.slot - 1) * 5.0;
        EXPECT_NEAR(b.speed, 0.8 + 1.6 * std::fabs(std::sin(a * 3.0 * M_PI / 180.0)), 1e-9) << b.slot;
        EXPECT_NEAR(std::atan2(FlightY(b), FlightX(b)), std::remainder(a, 360.0) * M_PI / 180.0, 1e-9);
        speeds.insert(std::round(b.speed * 1000));
    }
    EXPECT_GE(speeds.size(), 6u);
}

TEST(Gallery, TheDoubleSpiralsBulletsLookTheirAge) {
    const RunOutcome run = RunGallery("double_spiral", 200);
    std::set<int> looks;
    int young = 0, old = 0;
    for (const BulletState& b : run.bullets) {
        if (!b.active) continue;
        // Frames since it was fired, from its distance (it flew straight out).
        const double age = std::hypot(b.x - 400.0, b.y - 300.0) / b.speed;
        looks.insert(b.spriteIndex);
        if (age < 20) {
            EXPECT_EQ(b.spriteIndex, 9) << "age " << age;
            young++;
        }
        if (age > 112) {
            EXPECT_EQ(b.spriteIndex, 2) << "age " << age;
            old++;
        }
    }
    EXPECT_GT(young, 5);
    EXPECT_GT(old, 5);
    EXPECT_EQ(looks, (std::set<int>{0, 1, 2, 9}));
}

TEST(Gallery, EveryAimedVolleysMiddleShotFliesAtThePlayersStart) {
    const RunOutcome run = RunGallery("aimed", 30);
    int aimed = 0;
    for (const BulletState& b : run.bullets) {
        // Distance of (400, 400) from the line the bullet flies along.
        const double cross = (400.0 - b.x) * FlightY(b) - (400.0 - b.y) * FlightX(b);
        if (std::fabs(cross) < 1e-6) aimed++;
        EXPECT_EQ(b.spriteIndex, 4);
    }
    ASSERT_EQ(run.bullets.size() % 5, 0u);
    EXPECT_EQ(aimed, static_cast<int>(run.bullets.size() / 5));
}

TEST(Gallery, BurstsRepeatWithTheirSeedAndChangeWithAnother) {
    const RunOutcome first = RunGallery("bursts", 1, 11);
    ASSERT_EQ(first.bullets.size(), 30u);
    for (const BulletState& b : first.bullets) EXPECT_EQ(b.spriteIndex, first.bullets[0].spriteIndex);
    const RunOutcome a = RunGallery("bursts", 61, 11);
    const RunOutcome b = RunGallery("bursts", 61, 11);
    const RunOutcome c = RunGallery("bursts", 61, 12);
    EXPECT_GT(a.bullets.size(), 90u);
    EXPECT_EQ(a.Xs(), b.Xs());
    EXPECT_NE(a.Xs(), c.Xs());
}

TEST(Gallery, OrbitsKeepTheirRingsRadii) {
    // The task moves every bullet onto its ring, then the pool moves it 1.2 on.
    const int frames = 101;
    const double t = frames - 1;
    const RunOutcome run = RunGallery("orbits", frames);
    ASSERT_EQ(run.bullets.size(), 72u);
    int checked = 0;
    for (const BulletState& b : run.bullets) {
        if (!b.active) continue;  // one that hit the player stays where it was
        checked++;
        const int ring = (b.slot - 1) / 24;
        const double x = b.x - 1.2 * FlightX(b), y = b.y - 1.2 * FlightY(b);
        const double radius = 40.0 * (ring + 1) + 12.0 * std::sin(t * 3.0 * M_PI / 180.0);
        EXPECT_NEAR(std::hypot(x - 400.0, y - 280.0), radius, 1e-9) << b.slot;
    }
    EXPECT_GT(checked, 50);
}

TEST(Gallery, PhasesComeInTheirOrder) {
    auto looks = [](const RunOutcome& run) {
        std::set<int> s;
        for (const BulletState& b : run.bullets)
            if (b.active) s.insert(b.spriteIndex);
        return s;
    };
    EXPECT_EQ(looks(RunGallery("phases", 200)), (std::set<int>{1, 5}));  // rings
    EXPECT_TRUE(looks(RunGallery("phases", 420)).count(7));            // the spiral
    EXPECT_FALSE(looks(RunGallery("phases", 420)).count(8));
    EXPECT_TRUE(looks(RunGallery("phases", 650)).count(8));            // the fans
}

// The rings are stopped at frame 180 and every ring bullet left slows to
// half its speed (a walk over the bullets); at frame 240 those within 200 of
// the middle are cleared, and the spiral's first pair is all that is there.
TEST(Gallery, PhasesStopSettleAndClear) {
    const RunOutcome settled = RunGallery("phases", 200);
    int rings = 0;
    for (const BulletState& b : settled.bullets) {
        if (!b.active) continue;
        rings++;
        EXPECT_EQ(b.speed, 0.9) << "slot " << b.slot << " look " << b.spriteIndex;
    }
    EXPECT_GT(rings, 100);
    const RunOutcome cleared = RunGallery("phases", 241);
    int near = 0, spiral = 0;
    for (const BulletState& b : cleared.bullets) {
        if (!b.active || std::hypot(b.x - 400.0, b.y - 300.0) > 197.0) continue;
        near++;
        spiral += b.spriteIndex == 7;
    }
    EXPECT_EQ(near, 2);
    EXPECT_EQ(spiral, 2);
}

TEST(Gallery, TheStormHoldsAFewThousandBullets) {
    const RunOutcome run = RunGallery("storm", 600);
    EXPECT_GT(run.live, 3000);
}

}  // namespace
