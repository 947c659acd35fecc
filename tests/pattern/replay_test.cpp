// replay_test.cpp: the replay's core -- a run recorded through
// ReplayRecorder with scripted keys, its text read back, played back through
// ReplayPlayer and checked by ReplayVerifier on one thread and on four; a
// change to one checkpoint or one key named at its frame; malformed texts
// refused with their line; the checksum seeing every part of the state it
// covers; the bot choosing the same keys on any number of threads and
// dodging a bullet aimed at it.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "lang/compiler.h"
#include "pattern/bot.h"
#include "pattern/replay.h"
#include "pattern/run_checksum.h"

namespace {

// Checks that a pattern run is settled by its script, seed, start pose and per-frame input. Record
// steps a run with scripted keys and hands each finished frame to the recorder; Verify starts a
// second run from the resulting Replay and the same script, and steps it until the verifier
// objects or the frames run out. The replay tests edit the Replay or its text in between and look
// at the message that comes back. The checksum tests alter a live run directly, restoring a
// snapshot before each change, and the bot tests feed chosen keys back into the run they were
// chosen from.
PatternFile Compiled(const std::string& source) {
    const CompileResult r = CompilePattern(source, "replay.pat");
    // EXPECT notes a failure without leaving the helper, so the message list is tested for empty
    // before its first entry is read.
    EXPECT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0].text);
    PatternFile file;
    file.bytes = r.bytes;
    return file;
}

// Aimed volleys with random spread, tasks and motion, so that the keys
// change the collisions, the generator runs and memory is written.
const char kPattern[] = R"(
task volley(x: real) {
    let toward = aim(x, 30.0)
    for k in -2..3 {
        let b = fire(x, 30.0, 2.5 + rand(0.0, 1.0), toward + k * 8.0, RICE)
        if k == 0 { b.spin = 0.01 }
        wait(2)
    }
}
update {
    if frame % 9 == 0 { spawn volley(100.0 + (frame * 37) % 600) }
}
)";

// The scripted keys of frame f.
uint32_t ScriptedKeys(int f) {
    static const uint32_t cycle[] = {0, kKeyUp, kKeyUp | kKeyLeft, kKeyDown | kKeyRight, kKeyRight};
    // Each entry is held for 23 frames and the cycle repeats after 115: frame 69 gives 69 / 23 =
    // 3, down and right, and frame 115 gives 5 % 5 = 0, no keys. Other tests count on these
    // boundaries.
    return cycle[(f / 23) % 5];
}

Replay Header() {
    Replay h;
    h.patternName = "replay.pat";
    // The leading digits matter: the malformed-text test searches the formatted replay for
    // "pattern 0123", so another value here needs that case changed too.
    h.patternChecksum = 0x0123456789abcdefull;
    h.seed = 77;
    h.start = PlayerPose{{380, 420}, 1.0};
    return h;
}

Replay Record(int frames) {
    const Replay header = Header();
    PatternRun run(ReplayRunOptions(header, 1));
    // The pattern must be started from the same header the recorder gets, since playback has only
    // that header to start from.
    EXPECT_FALSE(StartReplayRun(run, header, Compiled(kPattern)));
    ReplayRecorder recorder(header);
    for (int f = 0; f < frames; f++) {
        FrameInput input;
        input.keys = ScriptedKeys(f);
        // The host places the player once, as a mouse would.
        if (f == 100) input.player = PlayerPose{{200, 500}, 2.0};
        // The frame is stepped before it is recorded, so the recorder sees the state that this
        // input led to. Playback checks after its step as well; with the order changed on one side
        // only, the two would compare different frames.
        run.Step(input);
        recorder.Record(input, run);
    }
    return recorder.Finish(run);
}

// Plays `replay` back on `threads` threads: the verifier's message, empty
// when everything matched.
std::string Verify(const Replay& replay, int threads) {
    PatternRun run(ReplayRunOptions(replay, threads));
    EXPECT_FALSE(StartReplayRun(run, replay, Compiled(kPattern)));
    ReplayPlayer player(replay);
    ReplayVerifier verifier(replay);
    while (!player.Done()) {
        run.Step(player.Next());
        // Stopping at the first mismatch keeps the message on the earliest checkpoint that
        // differs.
        if (!verifier.Check(run)) break;
    }
    // The closing state is compared only when no checkpoint failed; after an early break the run
    // has not reached its last frame.
    if (!verifier.mismatchFrame()) verifier.Finish(run);
    return verifier.mismatch();
}

TEST(ReplayTest, RecordedRunReadsBackAndVerifiesOnOneAndFourThreads) {
    const Replay replay = Record(250);
    // Checkpoints fall every 60 frames, so 250 frames give 60, 120, 180 and 240; the last ten
    // frames are covered by the end record alone.
    EXPECT_EQ(replay.checks.size(), 4u);
    ASSERT_EQ(replay.places.size(), 1u);
    EXPECT_EQ(replay.places[0].frame, 100);
    // Bullets in flight and contacts with the player are required, as a run without them would
    // match on playback whatever the keys did.
    EXPECT_GT(replay.end.counts.liveBullets, 0);
    EXPECT_GT(replay.end.counts.collisions + replay.end.counts.semiCollisions, 0);

    const std::string text = FormatReplay(replay);
    // Searching backwards from position 0 can only match at 0, so this tests that the text starts
    // with the format line.
    EXPECT_EQ(text.rfind(std::string(kReplayFormatLine) + "\n", 0), 0u);
    Replay read;
    std::string error;
    ASSERT_TRUE(ParseReplay(text, read, error)) << error;
    // Formatting the parsed replay again compares everything the text holds at once, with no
    // field-by-field list to keep up.
    EXPECT_EQ(FormatReplay(read), text);

    // The player gives back every frame's keys and the one placement.
    ReplayPlayer player(read);
    for (int f = 0; f < 250; f++) {
        ASSERT_FALSE(player.Done());
        const FrameInput input = player.Next();
        EXPECT_EQ(input.keys, ScriptedKeys(f)) << "frame " << f;
        EXPECT_EQ(input.player.has_value(), f == 100) << "frame " << f;
    }
    EXPECT_TRUE(player.Done());

    // The replay that was read back is played, not the recorded one, so a value lost in the text
    // would show as a mismatch. Recording used one thread, so the second check also compares
    // across thread counts.
    EXPECT_EQ(Verify(read, 1), "");
    EXPECT_EQ(Verify(read, 4), "");

    // BulletML's --repeat-as-written is kept (a line of its own, only when given).
    EXPECT_EQ(text.find("repeat-as-written"), std::string::npos);
    Replay asWritten = replay;
    asWritten.bulletml.repeatAsWritten = true;
    const std::string marked = FormatReplay(asWritten);
    Replay back;
    ASSERT_TRUE(ParseReplay(marked, back, error)) << error;
    EXPECT_TRUE(back.bulletml.repeatAsWritten);
    EXPECT_EQ(FormatReplay(back), marked);
}

TEST(ReplayTest, AChangedCheckpointOrKeyIsNamedAtItsFrame) {
    const Replay replay = Record(250);
    {
        Replay edited = replay;
        // Entry 1 is the checkpoint at frame 120. Flipping one bit of its checksum leaves the
        // counts matching, so the message has to speak of the checksum.
        edited.checks[1].checksum ^= 1;
        const std::string m = Verify(edited, 1);
        EXPECT_EQ(m.rfind("frame 120: checksum ", 0), 0u) << m;
    }
    {
        Replay edited = replay;
        // Entry 2 is the checkpoint at frame 180. Raising the expected count by one makes the
        // replayed run's own figure the smaller one in the message.
        edited.checks[2].counts.liveBullets++;
        const std::string m = Verify(edited, 1);
        EXPECT_EQ(m.rfind("frame 180: ", 0), 0u) << m;
        const std::string live = std::to_string(replay.checks[2].counts.liveBullets);
        EXPECT_NE(m.find(live + " live bullets, expected " +
                         std::to_string(replay.checks[2].counts.liveBullets + 1)),
                  std::string::npos)
            << m;
    }
    {
        // Frames 70.. held other keys: the player is elsewhere at 120.
        Replay edited = replay;
        // Entry 3 covers frames 69 to 91 of the key cycle. The checkpoint at 60 comes before the
        // change and still matches, so 120 is the first that can notice it.
        Replay::KeyRun& run = edited.keys[3];
        ASSERT_EQ(run.keys, ScriptedKeys(69));
        run.keys = kKeyLeft;
        const std::string m = Verify(edited, 1);
        EXPECT_EQ(m.rfind("frame 120: ", 0), 0u) << m;
    }
    {
        Replay edited = replay;
        // Only the end record is altered, so all four checkpoints pass and the difference surfaces
        // in the verifier's Finish, at frame 250.
        edited.end.counts.collisions++;
        EXPECT_EQ(Verify(edited, 1).rfind("frame 250: ", 0), 0u);
    }
}

TEST(ReplayTest, MalformedTextsAreRefusedWithTheirLine) {
    // A run of 130 frames has checkpoints at 60 and 120 and five key runs of 23 frames followed by
    // one of 15. The cases below rely on these numbers: with "frames 129" the last key run reaches
    // one frame too far, with "frames 131" it stops one short.
    const std::string good = FormatReplay(Record(130));
    struct Case {
        const char* what;
        std::string from, to;  // the first `from` in the good text becomes `to`
        std::string error;
    };
    const Case cases[] = {
        {"another format", "lsb-replay 1", "lsb-replay 2", "line 1: not a replay"},
        {"a header line missing", "budget 2147483647\n", "", "line 4: expected budget"},
        {"a bad hash", "pattern 0123", "pattern x123", "line 2: a malformed pattern line"},
        {"keys past the frames", "frames 130", "frames 129", "keys beyond"},
        {"keys short of the frames", "frames 130", "frames 131", "end at frame 130, expected 131"},
        {"a key bit that is none", "keys 0 23", "keys 16 23", "keys takes"},
        {"a check at the wrong frame", "check 60", "check 61", "check at frame 61, expected 60"},
        {"a missing check", "check 120", "chekk 120", "unknown line \"chekk\""},
        {"no end", "\nend ", "\nxend ", "unknown line"},
        {"a cut last line", "", "", "no line feed"},
        {"a reading after the keys", "\ncheck 60", "\nrepeat-as-written\ncheck 60",
         "repeat-as-written stands alone, once, before the keys"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        // A case with no search text stands for the cut last line: the final character is dropped
        // instead of a piece being replaced.
        if (c.from.empty()) {
            text.pop_back();
        } else {
            const size_t at = text.find(c.from);
            // If the format changes and a case no longer finds its piece, the test stops here and
            // names the case, rather than parsing an unedited text.
            ASSERT_NE(at, std::string::npos) << c.what;
            text.replace(at, c.from.size(), c.to);
        }
        Replay out;
        std::string error;
        EXPECT_FALSE(ParseReplay(text, out, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // Whatever the fault, the message must open with a line number.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << c.what << ": " << error;
    }
}

TEST(ReplayTest, TheChecksumSeesEachPartOfTheState) {
    PatternRun run;
    run.Start(Compiled(kPattern), 5);
    for (int f = 0; f < 40; f++) run.Step(FrameInput{});
    const uint64_t base = RunChecksum(run);
    // Taking the checksum twice without a step must give the same value, or the comparisons below
    // would prove nothing.
    EXPECT_EQ(RunChecksum(run), base);
    const RunSnapshot snapshot = run.Snapshot();
    std::vector<int32_t> live;
    run.world().ForEachActive([&](int32_t slot, const Bullet&) { live.push_back(slot); });
    // The changes use the first three live slots, so fewer would index past the end of the list.
    ASSERT_GE(live.size(), 3u);
    using Live = const std::vector<int32_t>&;
    struct Change {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why the live
        // slots are passed as an argument.
        void (*apply)(PatternRun&, Live);
    };
    // Each entry alters one thing. The step of 1e-9 in x is far too small to see on screen, so
    // that case fails if positions are rounded before they are summed.
    const Change changes[] = {
        {"a bullet's x",
         [](PatternRun& r, Live l) { r.world().SetX(l[0], r.world().bullet(l[0]).x + 1e-9); }},
        {"a bullet retired", [](PatternRun& r, Live l) { r.world().Retire(l[1]); }},
        {"a bullet's motion",
         [](PatternRun& r, Live l) {
             BulletMotion m;
             m.accel = 0.5;
             r.world().SetMotion(l[2], m);
         }},
        {"a bullet's hit radius",
         [](PatternRun& r, Live l) {
             r.world().SetShape(l[0], BulletShape{6.5, 16, 0});
         }},
        {"a bullet turned",
         [](PatternRun& r, Live l) {
             r.world().SetShape(l[1], BulletShape{6, 16, 1});
         }},
        {"a bullet's colour", [](PatternRun& r, Live l) { r.world().SetColor(l[2], 0xFF00FF00); }},
        {"the collisions", [](PatternRun& r, Live) { r.world().collisionCount++; }},
        {"an integer register",
         [](PatternRun& r, Live) { r.machine().tables.intRegisters[4].intValue++; }},
        {"a real memory cell",
         [](PatternRun& r, Live) { r.machine().tables.realMemory[9999].realValue = 1; }},
        {"the generator", [](PatternRun& r, Live) { r.machine().random.state++; }},
        {"the player",
         [](PatternRun& r, Live) {
             r.SetPlayer(PlayerPose{{1, 2}, 3});
         }},
    };
    for (const Change& c : changes) {
        // Going back to the snapshot first lets each change be judged alone; the check that
        // follows confirms that nothing of the previous change remains. The slot list stays valid
        // because it was gathered with no step after the snapshot.
        ASSERT_TRUE(run.Restore(snapshot));
        ASSERT_EQ(RunChecksum(run), base) << c.what;
        c.apply(run, live);
        EXPECT_NE(RunChecksum(run), base) << c.what;
    }
}

// With lasers about, each part of a laser counts too.
TEST(ReplayTest, TheChecksumSeesEachPartOfALaser) {
    PatternRun run;
    // Both kinds are fired on every tenth frame, and any 40 consecutive frames hold four such
    // frames, which leaves room for the two of each kind needed below.
    run.Start(Compiled("update {\n if frame % 10 == 0 {\n"
                       "  laser(400.0, 300.0, frame * 1.0, 200.0, 8.0, HALO, 5)\n"
                       "  curvy_laser(100.0, 100.0, 2.0, 45.0, 16, 6.0, SPARK)\n }\n}\n"),
              5);
    for (int f = 0; f < 40; f++) run.Step(FrameInput{});
    const uint64_t base = RunChecksum(run);
    const RunSnapshot snapshot = run.Snapshot();
    std::vector<int32_t> straight, curvy;
    run.world().lasers().ForEachLive([&](int32_t slot, const Laser& l) {
        (l.kind == static_cast<int32_t>(LaserKind::Curvy) ? curvy : straight).push_back(slot);
    });
    ASSERT_GE(straight.size(), 2u);
    ASSERT_GE(curvy.size(), 2u);
    const struct {
        const char* what;
        // These lambdas capture the slot lists by reference, so a std::function is needed here
        // where the bullet test manages with a pointer.
        std::function<void(LaserWorld&)> apply;
    } changes[] = {
        {"a laser's x", [&](LaserWorld& w) { w.Mutable(straight[0]).x += 1e-9; }},
        {"a laser's length", [&](LaserWorld& w) { w.Mutable(straight[1]).length += 1e-9; }},
        {"a laser's width", [&](LaserWorld& w) { w.Mutable(straight[0]).width = 9; }},
        {"a laser's warning", [&](LaserWorld& w) { w.Mutable(straight[0]).warn++; }},
        {"a laser's contact", [&](LaserWorld& w) { w.Mutable(straight[1]).touching ^= 1; }},
        {"a laser's motion",
         [&](LaserWorld& w) {
             BulletMotion m;
             m.SetSpin(0.25);
             w.SetMotion(curvy[0], m);
         }},
        {"a curvy laser's body", [&](LaserWorld& w) { w.SetLength(curvy[1], 3); }},
        {"a laser retired", [&](LaserWorld& w) { w.Retire(curvy[0]); }},
    };
    for (const auto& c : changes) {
        ASSERT_TRUE(run.Restore(snapshot));
        ASSERT_EQ(RunChecksum(run), base) << c.what;
        c.apply(run.world().lasers());
        EXPECT_NE(RunChecksum(run), base) << c.what;
    }
}

// The bot's keys, frame by frame, over `frames` frames.
std::vector<uint32_t> BotKeys(const std::string& source, int threads, int frames,
                              int32_t* collisions = nullptr) {
    PatternRun run;
    run.SetPlayer(PlayerPose{{400, 400}, PlayerPose{}.angle});
    run.Start(Compiled(source), 9);
    BotOptions options;
    // The thread count goes to the bot alone; the run keeps its defaults, so differing keys can
    // only come from the bot's choice.
    options.threads = threads;
    DodgeBot bot(options);
    std::vector<uint32_t> keys;
    for (int f = 0; f < frames; f++) {
        FrameInput input;
        // The bot chooses from the state before the frame, and those keys then drive that frame.
        // One different choice therefore changes the states behind later choices too.
        input.keys = bot.Choose(run).keys;
        keys.push_back(input.keys);
        run.Step(input);
    }
    if (collisions) *collisions = run.world().collisionCount;
    return keys;
}

TEST(BotTest, ChoosesTheSameKeysOnAnyNumberOfThreads) {
    const std::vector<uint32_t> one = BotKeys(kPattern, 1, 200);
    // A second run on one thread comes first: if even that differed, the comparison with three
    // threads would say nothing about threading.
    EXPECT_EQ(BotKeys(kPattern, 1, 200), one);
    EXPECT_EQ(BotKeys(kPattern, 3, 200), one);
}

TEST(BotTest, DodgesWhatAStillPlayerTakes) {
    // A stream aimed at the player, one bullet a frame: a player that stands
    // still takes nearly all of them.
    const char stream[] = "update { fire(400.0, 40.0, 3.0, aim(400.0, 40.0), PELLET) }";
    PatternRun still;
    still.SetPlayer(PlayerPose{{400, 400}, PlayerPose{}.angle});
    still.Start(Compiled(stream), 9);
    for (int f = 0; f < 300; f++) still.Step(FrameInput{});
    // The bound is well below the 300 frames stepped because bullets fired near the end have not
    // yet reached the player.
    EXPECT_GT(still.world().collisionCount, 100);
    int32_t hits = -1;
    BotKeys(stream, 2, 300, &hits);
    // Script, seed and starting pose equal those of the still run, so only the movement differs.
    // The division is whole: 185 hits standing still would allow the bot 18.
    EXPECT_LE(hits, still.world().collisionCount / 10);
}

}  // namespace
