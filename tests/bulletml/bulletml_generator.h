// bulletml_generator.h: random valid BulletML documents, for running the
// translation side by side with libbulletml on shapes no corpus file has.
//
// Every choice the generator makes is asked of a source of choices: a
// seeded generator (the suite: the same documents for the same seed) or
// the bytes of a fuzzer's input (each byte one choice, so that the
// fuzzer's mutations reach every document the generator can write). At
// each position of an action any of the ten kinds of statement may come
// (repeat, fire, fireRef, changeSpeed, changeDirection, accel, wait,
// vanish, action, actionRef), nested up to a depth; the references
// (actionRef, fireRef, bulletRef) name labelled elements with their
// parameters, which the referred-to element reads as $1 $2; directions of
// every type (aim, absolute, relative, sequence), speeds (absolute,
// relative, sequence), accel's horizontal and vertical, $rand and $rank,
// horizontal and vertical documents.
//
// The documents are valid and their run is bounded: references only lead
// to elements written before them (no cycle, no bullet firing itself), and
// a budget counts the most bullets each element may fire (a repeat's most
// times over), so a document fires at most 400 bullets a top action.
//
// Depends on the C++ library only. Used by the generated-documents tests
// and the bulletml fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// Where the generator's choices come from.
class GeneratorChoices {
public:
    virtual ~GeneratorChoices() = default;
    // One of 0 .. n - 1 (n >= 1).
    virtual uint32_t Below(uint32_t n) = 0;
};

// Choices from a seeded generator: the same seed, the same documents.
class SeededChoices final : public GeneratorChoices {
public:
    explicit SeededChoices(uint64_t seed) : rng_(seed) {}
    uint32_t Below(uint32_t n) override {
        return static_cast<uint32_t>(rng_() % static_cast<uint64_t>(n));
    }

private:
    std::mt19937_64 rng_;
};

// Choices read from bytes, one byte each (two for more than 256 ways);
// once the bytes are used up every choice is 0 (the smallest document
// from there on).
class ByteChoices final : public GeneratorChoices {
public:
    ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Below(uint32_t n) override;

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

struct GeneratorOptions {
    // Shapes the two runners once read apart, each an option so that the
    // generator can leave it out: off, the generator never writes it; on, it
    // writes it as any other. The translation now reads these as
    // libbulletml does, so they are on. A <repeat> whose times can come out
    // below 1 (both run it once):
    bool belowOnceRepeats = true;
    // A bullet's next action after one that ends in <wait> (both start it
    // in the frame the wait ends):
    bool actionAfterWait = true;
    // A bullet's direction or speed of type sequence fired by a <fire> with
    // a direction or speed of its own (both count the sequence from the
    // fire's value):
    bool sequenceUnderFireValue = true;
    // A fire with a direction (speed) of type sequence in a runner (a top
    // action, a bullet's actions) that also changes its direction (speed)
    // with another type (in both a changeDirection or changeSpeed sets the
    // value the next sequence counts from to its target):
    bool sequenceAfterChange = true;
    // A change of type sequence (changeSpeed, changeDirection, accel) whose
    // term is below 1 (both change nothing, and stop the change of the same
    // kind running):
    bool sequenceChangeBelowOneTerm = true;
    // A bullet with an <action> after an <actionRef> (both run a bullet's
    // <action>s first, then its <actionRef>s):
    bool actionAfterActionRef = true;
    // A <wait> or a change (changeSpeed, changeDirection, accel) in a
    // bullet's second or later action (libbulletml counts their frames from
    // the frame the action before ended, though the later action's first
    // commands run a frame after that when the action before ended with a
    // command; the translation counts the same way):
    bool timedLaterAction = true;
    // The emitter's direction (speed) changed by two top actions (in both a
    // change sets the value each frame from where it started, undoing
    // another action's change):
    bool emitterChangedByTwoTops = true;
    // The shapes the translation and libbulletml still read differently,
    // off until the translation reads them as libbulletml does:
    // A runner (a top action, a bullet's actions, what they refer to written
    // out) of more than about 30 values -- fires, waits, changes, parameters
    // (the translation keeps them in the task the runner becomes, and
    // refuses a pattern whose tasks need more than the machine's 10 000
    // cells):
    bool largeRunners = false;

    int maxStatements = 5;  // statements in one action
    int maxDepth = 3;       // actions (and repeats) within actions
    int maxLabelled = 6;    // labelled bullets, actions and fires
};

struct GeneratedBulletML {
    std::string xml;
    double rank = 0.5;  // the rank and fixed $rand to run it with
    double rand = 0.5;
};

GeneratedBulletML GenerateBulletML(GeneratorChoices& choices, const GeneratorOptions& options = {});
