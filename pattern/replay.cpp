// replay.cpp: the replay's text (written and read as replay.h gives it), its
// recorder, player and verifier. Needs the run's checksum and io's whole-file
// output; reads the files it is asked to, nothing else.
#include "pattern/replay.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "io/number_text.h"
#include "io/safe_output.h"

namespace {

// The longest double at 17 digits, sign and three-digit exponent included, takes 24 characters, so
// the buffer holds any value. 0.1 is written as 0.10000000000000001.
std::string Real(double v) {
    char text[40];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Zero-padded to a fixed width of 16 lowercase digits, which HexField insists on and which lets
// ParseReplay find the pattern's name at a fixed offset: 255 gives 00000000000000ff.
std::string Hex(uint64_t v) {
    char text[20];
    snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// Shared by the check and end lines, which differ in their word alone. Must write the five values
// in the order CheckFields reads them.
std::string CheckLine(const char* word, const ReplayCheckpoint& c) {
    char text[160];
    snprintf(text, sizeof text, "%s %" PRId64 " %s %d %d %d\n", word, c.counts.frame,
             Hex(c.checksum).c_str(), c.counts.liveBullets, c.counts.collisions,
             c.counts.semiCollisions);
    return text;
}

// Compares bits, not values: 0.0 and -0.0 count as different poses, since a run given one in place
// of the other need not stay bit for bit the same.
bool SamePose(const PlayerPose& a, const PlayerPose& b) {
    return memcmp(&a.pos.x, &b.pos.x, 8) == 0 && memcmp(&a.pos.y, &b.pos.y, 8) == 0 &&
           memcmp(&a.angle, &b.angle, 8) == 0;
}

// Splits at every single space without merging: two spaces in a row, or one at the end, give an
// empty field, so the callers' field counts refuse stray spaces. "a b" gives two fields, "a "
// gives "a" and "". An empty line still gives one empty field, which is why ParseReplay may read
// f[0] unasked.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t space = line.find(' ', start);
        if (space == std::string_view::npos) space = line.size();
        out.emplace_back(line.substr(start, space - start));
        start = space + 1;
    }
    return out;
}

// `max` is the largest value of the type the caller casts to, or the largest the format allows, so
// the casts after a success lose nothing.
bool Whole(const std::string& text, uint64_t max, uint64_t& out) {
    return ParseWholeNumber(text.c_str(), max, out);
}

// Leaves `out` as it was when the text does not parse.
bool RealField(const std::string& text, double& out) {
    const std::optional<double> v = ParseFiniteReal(text.c_str());
    if (v) out = *v;
    return v.has_value();
}

// Takes exactly what Hex writes: 16 digits, lowercase only. At four bits each they fill the 64
// bits, so the shift never pushes a digit out. On a bad digit `out` holds a partial value, and the
// caller must go by the result.
bool HexField(const std::string& text, uint64_t& out) {
    if (text.size() != 16) return false;
    out = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        out = out << 4 | static_cast<uint64_t>(d);
    }
    return true;
}

// "F HASH LIVE C S" from fields 1..5.
bool CheckFields(const std::vector<std::string>& f, ReplayCheckpoint& c) {
    uint64_t frame, live, hits, near;
    // The || chain stops at the first bad field, so the locals are read below only once all four
    // have been set.
    if (f.size() != 6 || !Whole(f[1], INT64_MAX, frame) || !HexField(f[2], c.checksum) ||
        !Whole(f[3], INT32_MAX, live) || !Whole(f[4], INT32_MAX, hits) ||
        !Whole(f[5], INT32_MAX, near))
        return false;
    c.counts = {static_cast<int64_t>(frame), static_cast<int32_t>(live), static_cast<int32_t>(hits),
                static_cast<int32_t>(near)};
    return true;
}

// The pose must be the rest of the line: `first` is 1 for a player line (4 fields in all) and 2
// for a place line (5 fields).
bool PoseFields(const std::vector<std::string>& f, size_t first, PlayerPose& pose) {
    return f.size() == first + 3 && RealField(f[first], pose.pos.x) &&
           RealField(f[first + 1], pose.pos.y) && RealField(f[first + 2], pose.angle);
}

}  // namespace

// The header lines must come in the order of kHeader in ParseReplay, which matches them by line
// number; the optional repeat-as-written follows them, ahead of any keys.
std::string FormatReplay(const Replay& r) {
    std::string s = std::string(kReplayFormatLine) + "\n";
    s += "pattern " + Hex(r.patternChecksum) + " " + r.patternName + "\n";
    s += "seed " + std::to_string(r.seed) + "\n";
    s += "budget " + std::to_string(r.budget) + "\n";
    s += "rank " + Real(r.bulletml.rank) + "\n";
    s += "fixed-rand " + (r.bulletml.fixedRand ? Real(*r.bulletml.fixedRand) : "none") + "\n";
    s += "emitter " + Real(r.bulletml.emitterX) + " " + Real(r.bulletml.emitterY) + "\n";
    s += "player " + Real(r.start.pos.x) + " " + Real(r.start.pos.y) + " " + Real(r.start.angle) +
         "\n";
    s += "frames " + std::to_string(r.frames) + "\n";
    if (r.bulletml.repeatAsWritten) s += "repeat-as-written\n";
    // The keys and the places in frame order: a place comes before the key
    // run that holds its frame.
    size_t place = 0;
    // The first frame of the key run about to be written, that is, the sum of the runs already
    // written.
    int64_t frame = 0;
    // Writes the pending places with a frame up to and including `last`. `place` carries on
    // between calls, so each place is written once, and the list must already be in rising frame
    // order.
    auto placesUpTo = [&](int64_t last) {
        for (; place < r.places.size() && r.places[place].frame <= last; place++) {
            const Replay::Place& p = r.places[place];
            s += "place " + std::to_string(p.frame) + " " + Real(p.pose.pos.x) + " " +
                 Real(p.pose.pos.y) + " " + Real(p.pose.angle) + "\n";
        }
    };
    // With runs of 10 and 5 frames, a place at frame 10 goes between the two key lines, and one at
    // frame 12 after the second. The parser accepts either, as it checks places against each other
    // and the frame count, not against the keys.
    for (const Replay::KeyRun& k : r.keys) {
        placesUpTo(frame);
        s += "keys " + std::to_string(k.keys) + " " + std::to_string(k.frames) + "\n";
        frame += k.frames;
    }
    // Places later than the last run's first frame are still pending here.
    placesUpTo(INT64_MAX);
    for (const ReplayCheckpoint& c : r.checks) s += CheckLine("check", c);
    s += CheckLine("end", r.end);
    return s;
}

// One pass over the lines: the header by position, then the body by each line's word, then totals
// that can be judged only at the end. `out` is reset first and filled as lines are read, so after
// a failure it holds a partial replay that must not be used.
bool ParseReplay(std::string_view text, Replay& out, std::string& error) {
    out = Replay{};
    static const char* const kHeader[] = {"pattern",    "seed",    "budget", "rank",
                                          "fixed-rand", "emitter", "player", "frames"};
    constexpr size_t kHeaderLines = std::size(kHeader);
    size_t lineNumber = 0, pos = 0;
    bool ended = false;
    // Frames covered by the key lines so far; it never exceeds out.frames.
    int64_t keyed = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // Every line must end in a line feed, the last included, so a file cut in the middle of a
        // line is refused even if what remains would parse. The count is raised first so that the
        // message names the cut line.
        if (nl == std::string_view::npos)
            return lineNumber++, fail("the last line has no line feed (a cut file?)");
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        lineNumber++;
        if (lineNumber == 1) {
            if (line != kReplayFormatLine)
                return fail(std::string("not a replay of this format (the first line is not \"") +
                            kReplayFormatLine + "\")");
            continue;
        }
        if (ended) return fail("text after the end line");
        const std::vector<std::string> f = Fields(line);
        const std::string& word = f[0];
        const size_t header = lineNumber - 2;
        if (header < kHeaderLines) {
            if (word != kHeader[header]) return fail(std::string("expected ") + kHeader[header]);
            uint64_t v = 0;
            bool ok = true;
            if (word == "pattern") {
                // At least 3 fields, not exactly 3, because the name may hold spaces and is then
                // split over several.
                ok = f.size() >= 3 && HexField(f[1], out.patternChecksum);
                // The name is cut from the raw line, which keeps its spaces: it starts after
                // "pattern " (8), the hash (16) and one space, at offset 25. The checks just made
                // guarantee that the line is that long.
                if (ok) out.patternName = std::string(line.substr(8 + 16 + 1));
            } else if (word == "seed") {
                ok = f.size() == 2 && Whole(f[1], UINT32_MAX, v);
                out.seed = static_cast<uint32_t>(v);
            } else if (word == "budget") {
                ok = f.size() == 2 && Whole(f[1], INT32_MAX, v);
                out.budget = static_cast<int32_t>(v);
            } else if (word == "rank") {
                ok = f.size() == 2 && RealField(f[1], out.bulletml.rank);
            } else if (word == "fixed-rand") {
                double c = 0;
                // "none" leaves fixedRand unset, which differs from a fixed value of 0.
                ok = f.size() == 2 && (f[1] == "none" || RealField(f[1], c));
                if (ok && f[1] != "none") out.bulletml.fixedRand = c;
            } else if (word == "emitter") {
                ok = f.size() == 3 && RealField(f[1], out.bulletml.emitterX) &&
                     RealField(f[2], out.bulletml.emitterY);
            } else if (word == "player") {
                ok = PoseFields(f, 1, out.start);
            } else {
                // The last header is the frames line. It precedes all keys, places and checks, so
                // each of those can be held against out.frames as it is read.
                ok = f.size() == 2 && Whole(f[1], INT64_MAX, v);
                out.frames = static_cast<int64_t>(v);
            }
            if (!ok) return fail("a malformed " + word + " line");
            continue;
        }
        if (word == "repeat-as-written") {
            if (f.size() != 1 || !out.keys.empty() || out.bulletml.repeatAsWritten)
                return fail("repeat-as-written stands alone, once, before the keys");
            out.bulletml.repeatAsWritten = true;
        } else if (word == "keys") {
            uint64_t keys, frames;
            if (!out.checks.empty()) return fail("keys after the checks");
            if (f.size() != 3 || !Whole(f[1], 15, keys) || !Whole(f[2], INT64_MAX, frames) ||
                frames == 0)
                return fail("keys takes the key bits 0..15 and a frame count 1 or more");
            // Subtracting from the total, rather than adding to `keyed`, cannot overflow however
            // large the count is. With 100 frames and 60 covered, a run of 40 is taken and one of
            // 41 refused.
            if (static_cast<int64_t>(frames) > out.frames - keyed)
                return fail("keys beyond the replay's frames");
            out.keys.push_back({static_cast<uint32_t>(keys), static_cast<int64_t>(frames)});
            keyed += static_cast<int64_t>(frames);
        } else if (word == "place") {
            Replay::Place p;
            uint64_t frame;
            if (!out.checks.empty()) return fail("place after the checks");
            if (f.size() != 5 || !Whole(f[1], INT64_MAX, frame) || !PoseFields(f, 2, p.pose))
                return fail("place takes a frame and X Y A");
            p.frame = static_cast<int64_t>(frame);
            // Frames are 0-based, so the last one that can hold a place is out.frames - 1. They
            // must rise strictly, because ReplayPlayer::Next gives at most one place a frame and
            // waits for an exact match.
            if (p.frame >= out.frames ||
                (!out.places.empty() && p.frame <= out.places.back().frame))
                return fail("a place out of order or beyond the frames");
            out.places.push_back(p);
        } else if (word == "check" || word == "end") {
            ReplayCheckpoint c;
            if (!CheckFields(f, c)) return fail("a malformed " + word + " line");
            // A check must stand at 60, or 60 after the one before it, so a gap or a duplicate is
            // caught at once; the end must stand at the total.
            const int64_t expected = word == "end" ? out.frames
                                     : out.checks.empty()
                                         ? kReplayCheckInterval
                                         : out.checks.back().counts.frame + kReplayCheckInterval;
            if (c.counts.frame != expected || (word == "check" && c.counts.frame > out.frames))
                return fail(word + " at frame " + std::to_string(c.counts.frame) + ", expected " +
                            std::to_string(expected));
            if (word == "end") {
                out.end = c;
                ended = true;
            } else {
                out.checks.push_back(c);
            }
        } else {
            return fail("unknown line \"" + QuoteText(word) + "\"");
        }
    }
    if (lineNumber < kHeaderLines + 1) return fail("the header is cut short");
    if (!ended) return fail("no end line");
    // Too many keys were refused above, so this catches too few.
    if (keyed != out.frames)
        return fail("the keys cover " + std::to_string(keyed) + " frames of " +
                    std::to_string(out.frames));
    // 150 frames need the checks at 60 and 120; 120 frames need the same two, the second standing
    // at the same frame as the end line.
    if (static_cast<int64_t>(out.checks.size()) != out.frames / kReplayCheckInterval)
        return fail("checks missing before the end");
    return true;
}

bool WriteReplay(const std::string& path, const Replay& replay, std::string& why) {
    // The name is the rest of its line: a line feed in it would end the line.
    if (replay.patternName.find('\n') != std::string::npos) {
        why = "the pattern's name holds a line feed";
        return false;
    }
    return WriteFileWhole(path, FormatReplay(replay), why);
}

namespace {

// Binary mode keeps line feeds untranslated, so the checksum covers the file's real bytes and the
// parser sees them as written.
bool ReadBytes(const std::string& path, std::string& bytes, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        why = "a read failed";
        return false;
    }
    bytes = s.str();
    return true;
}

}  // namespace

// `why` is either the read's reason or the parser's message with its line number.
bool ReadReplay(const std::string& path, Replay& out, std::string& why) {
    std::string text;
    if (!ReadBytes(path, text, why)) return false;
    return ParseReplay(text, out, why);
}

std::optional<uint64_t> PatternChecksum(const std::string& path, std::string& why) {
    std::string bytes;
    if (!ReadBytes(path, bytes, why)) return std::nullopt;
    return Fnv1a64(bytes.data(), bytes.size());
}

// The other options keep their defaults, so a replay runs without a time bound: a bound would make
// the result depend on the machine's speed.
RunOptions ReplayRunOptions(const Replay& replay, int threads) {
    RunOptions options;
    options.budget = replay.budget;
    options.threads = threads;
    options.bulletml = replay.bulletml;
    return options;
}

// Both calls must come before Start: init already runs within the budget, and Start leaves the
// player where it is, so a run used before would otherwise begin at its old pose.
std::optional<ScriptFault> StartReplayRun(PatternRun& run, const Replay& replay, PatternFile file) {
    run.SetBudget(replay.budget, false);
    run.SetPlayer(replay.start);
    return run.Start(std::move(file), replay.seed);
}

// ---- recorder ---------------------------------------------------------------

ReplayRecorder::ReplayRecorder(Replay header) : replay_(std::move(header)) {
    // Whatever frames the header came with are dropped; the options, seed, name and start pose
    // stay. `end` is left alone until Finish overwrites it.
    replay_.frames = 0;
    replay_.keys.clear();
    replay_.places.clear();
    replay_.checks.clear();
    lastPose_ = replay_.start;
}

void ReplayRecorder::Record(const FrameInput& input, const PatternRun& run) {
    // A host may send a pose every frame; it is kept only when it differs from where the previous
    // frame left the player. replay_.frames is not yet raised here, so it is this frame's 0-based
    // number.
    if (input.player && !SamePose(*input.player, lastPose_))
        replay_.places.push_back({replay_.frames, *input.player});
    // Only these four bits are kept, which holds the value within the 0..15 the parser accepts.
    const uint32_t keys = input.keys & (kKeyLeft | kKeyRight | kKeyUp | kKeyDown);
    // Equal keys in a row lengthen the last run: keys 4, 4, 4, 0 become {4, 3} and {0, 1}.
    if (!replay_.keys.empty() && replay_.keys.back().keys == keys)
        replay_.keys.back().frames++;
    else
        replay_.keys.push_back({keys, 1});
    replay_.frames++;
    // Taken after the frame's steering, so a player moved by the keys alone needs no place line.
    lastPose_ = run.player();
    if (replay_.frames % kReplayCheckInterval == 0) {
        replay_.checks.push_back({CountsOf(run), RunChecksum(run)});
        // The recorder's own count is used because PatternRun::frame() does not count StepPlayer
        // frames, while Record does.
        replay_.checks.back().counts.frame = replay_.frames;
    }
}

// The reference is to the recorder's own replay and lives as long as the recorder. Recording may
// go on afterwards; a later call replaces the end line.
const Replay& ReplayRecorder::Finish(const PatternRun& run) {
    replay_.end = {CountsOf(run), RunChecksum(run)};
    replay_.end.counts.frame = replay_.frames;
    return replay_;
}

// ---- player -----------------------------------------------------------------

FrameInput ReplayPlayer::Next() {
    FrameInput input;
    if (Done()) return input;
    // Relies on places in strictly rising frame order: one whose frame had already passed would
    // never match and would block all those after it.
    if (place_ < replay_->places.size() && replay_->places[place_].frame == frame_)
        input.player = replay_->places[place_++].pose;
    // Moves on when the current run is used up. With {4, 3} and {0, 1}, the fourth call finds 3
    // frames used, steps to the second run and gives keys 0.
    while (keyRun_ < replay_->keys.size() && usedOfRun_ >= replay_->keys[keyRun_].frames) {
        keyRun_++;
        usedOfRun_ = 0;
    }
    if (keyRun_ < replay_->keys.size()) {
        input.keys = replay_->keys[keyRun_].keys;
        usedOfRun_++;
    }
    frame_++;
    return input;
}

// ---- verifier ---------------------------------------------------------------

bool ReplayVerifier::Compare(const ReplayCheckpoint& expected, const PatternRun& run) {
    // Counted before comparing, so a checkpoint that differs is included.
    compared_++;
    const RunCounts got = CountsOf(run);
    const uint64_t sum = RunChecksum(run);
    // The counts are compared beside the checksum, and the message gives all of them, to show how
    // the run differs and not just that it does.
    if (sum == expected.checksum && got.liveBullets == expected.counts.liveBullets &&
        got.collisions == expected.counts.collisions &&
        got.semiCollisions == expected.counts.semiCollisions)
        return true;
    char text[400];
    snprintf(text, sizeof text,
             "frame %" PRId64
             ": checksum %s, expected %s; %d live bullets, expected %d; "
             "collisions %d, expected %d; semi-collisions %d, expected %d",
             expected.counts.frame, Hex(sum).c_str(), Hex(expected.checksum).c_str(),
             got.liveBullets, expected.counts.liveBullets, got.collisions,
             expected.counts.collisions, got.semiCollisions, expected.counts.semiCollisions);
    // Once set, this makes Check and Finish return false without comparing, so the first
    // difference is the one kept.
    mismatchFrame_ = expected.counts.frame;
    mismatch_ = text;
    return false;
}

bool ReplayVerifier::Check(const PatternRun& run) {
    if (mismatchFrame_) return false;
    // Raised first, so it equals the number of steps done, as a checkpoint's frame does.
    frame_++;
    // Between checkpoints the answer is true with nothing compared: a run that goes astray at
    // frame 61 is noticed at 120 at the earliest, or at the end line if that comes sooner.
    if (next_ >= replay_->checks.size() || frame_ != replay_->checks[next_].counts.frame)
        return true;
    return Compare(replay_->checks[next_++], run);
}

bool ReplayVerifier::Finish(const PatternRun& run) {
    if (mismatchFrame_) return false;
    // Catches a run stopped early or stepped too far before its state is compared; this failure
    // does not add to compared_.
    if (frame_ != replay_->end.counts.frame) {
        mismatchFrame_ = frame_;
        mismatch_ = "the run ended after frame " + std::to_string(frame_) + ", expected " +
                    std::to_string(replay_->end.counts.frame);
        return false;
    }
    return Compare(replay_->end, run);
}
