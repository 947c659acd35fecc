// bulletml_generated_test.cpp: random valid BulletML documents
// (bulletml_generator.h) run by the translation and by libbulletml side by
// side, frame by frame (differential.h); and the generator itself: the
// documents are valid (libbulletml and the translation take them), every
// kind of element and type occurs, and its options leave out exactly the
// shapes they name.
//
// The documents are seeded deterministically: document i of a run is
// generated from seed kSeed + i, and a mismatch prints that seed with the
// document. BULLETML_GENERATED_SEED=S BULLETML_GENERATED_COUNT=N in the
// environment run N documents from seed S instead (to reproduce one, or to
// search further); BULLETML_GENERATED_FILE=F.xml BULLETML_GENERATED_RANK=R
// BULLETML_GENERATED_RAND=C runs the file F instead (a document saved from
// a failure, cut down by hand). BULLETML_GENERATED_SHAPES=a,b turns on the
// generator's options of those names (belowOnceRepeats, actionAfterWait, ...:
// the shapes the two runners are known to read apart), to see whether they
// still differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "bulletml/document.h"
#include "bulletml/translator.h"
#include "tests/bulletml/bulletml_generator.h"
#include "tests/bulletml/differential.h"

namespace {

constexpr uint64_t kSeed = 20270105;
constexpr int kDocuments = 300;
constexpr int kFrames = 180;

uint64_t FromEnv(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

uint64_t FirstSeed() { return FromEnv("BULLETML_GENERATED_SEED", kSeed); }
int Count() { return static_cast<int>(FromEnv("BULLETML_GENERATED_COUNT", kDocuments)); }

// The default options, with those BULLETML_GENERATED_SHAPES names on too.
GeneratorOptions OptionsFromEnv() {
    GeneratorOptions o;
    const char* v = std::getenv("BULLETML_GENERATED_SHAPES");
    const std::string names = v ? std::string(",") + v + "," : "";
    auto on = [&](const char* name) {
        return names.find(std::string(",") + name + ",") != std::string::npos;
    };
    o.belowOnceRepeats = o.belowOnceRepeats || on("belowOnceRepeats");
    o.actionAfterWait = o.actionAfterWait || on("actionAfterWait");
    o.sequenceUnderFireValue = o.sequenceUnderFireValue || on("sequenceUnderFireValue");
    o.sequenceAfterChange = o.sequenceAfterChange || on("sequenceAfterChange");
    o.sequenceChangeBelowOneTerm = o.sequenceChangeBelowOneTerm || on("sequenceChangeBelowOneTerm");
    o.actionAfterActionRef = o.actionAfterActionRef || on("actionAfterActionRef");
    o.timedLaterAction = o.timedLaterAction || on("timedLaterAction");
    o.emitterChangedByTwoTops = o.emitterChangedByTwoTops || on("emitterChangedByTwoTops");
    o.largeRunners = o.largeRunners || on("largeRunners");
    return o;
}

GeneratedBulletML Generate(uint64_t seed, const GeneratorOptions& options = {}) {
    SeededChoices choices(seed);
    return GenerateBulletML(choices, options);
}

BulletMLOptions RunOptions(const GeneratedBulletML& doc) {
    BulletMLOptions o;
    o.rank = doc.rank;
    o.fixedRand = doc.rand;
    return o;
}

TEST(Generated, AgreeWithTheReferenceRunnerFrameByFrame) {
    if (const char* file = std::getenv("BULLETML_GENERATED_FILE")) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        BulletMLOptions o;
        const char* rank = std::getenv("BULLETML_GENERATED_RANK");
        const char* rand = std::getenv("BULLETML_GENERATED_RAND");
        o.rank = rank ? std::atof(rank) : 0.5;
        o.fixedRand = rand ? std::atof(rand) : 0.5;
        EXPECT_EQ(FirstDifference(text.str(), o, kFrames), "") << file;
        return;
    }
    int failed = 0;
    const GeneratorOptions options = OptionsFromEnv();
    for (int i = 0; i < Count(); i++) {
        const uint64_t seed = FirstSeed() + static_cast<uint64_t>(i);
        const GeneratedBulletML doc = Generate(seed, options);
        const std::string d = FirstDifference(doc.xml, RunOptions(doc), kFrames);
        if (d.empty()) continue;
        if (failed++ < 3)
            ADD_FAILURE() << "seed " << seed << " (rank " << doc.rank << ", $rand " << doc.rand
                          << "): " << d << "\n"
                          << doc.xml;
    }
    EXPECT_EQ(failed, 0) << "documents differ, of " << Count() << " from seed " << FirstSeed();
}

// The kinds of the document: each element's name, with its type where it
// has one (direction:aim, bulletml:horizontal ...), the variables its
// expressions read, and a few shapes (a repeat within a repeat, a bullet
// with two actions, a bullet's action that fires a bullet with actions).
void Kinds(const bulletml::Node& n, std::map<std::string, int>& kinds) {
    kinds[n.name]++;
    const std::string* type = n.Attr("type");
    static const std::set<std::string> typed = {"bulletml", "direction", "speed", "horizontal",
                                                "vertical"};
    if (typed.count(n.name)) kinds[n.name + ":" + (type ? *type : "")]++;
    for (const char* v : {"$rand", "$rank", "$1", "$2"})
        if (n.text.find(v) != std::string::npos) kinds[v]++;
    for (const char* op : {" + ", " - ", " * ", " / ", "(", "-$"})
        if (n.text.find(op) != std::string::npos) kinds[std::string("op") + op]++;
    auto within = [&](const char* name) {
        for (const bulletml::Node* p = n.parent; p; p = p->parent)
            if (p->name == name) return true;
        return false;
    };
    if (n.name == "repeat" && within("repeat")) kinds["repeat within repeat"]++;
    if (n.name == "bullet") {
        int actions = 0;
        for (const auto& k : n.kids) actions += k->name == "action" || k->name == "actionRef";
        if (actions >= 2) kinds["bullet with two actions"]++;
        if (actions >= 1 && within("bullet")) kinds["bullet with actions fired by a bullet"]++;
    }
    if (n.name == "vanish" && within("bullet")) kinds["vanish in a bullet"]++;
    for (const auto& k : n.kids) Kinds(*k, kinds);
}

TEST(Generator, WritesEveryKindOfElementAndType) {
    std::map<std::string, int> kinds;
    for (int i = 0; i < kDocuments; i++) {
        const bulletml::Document d = bulletml::ReadDocument(Generate(kSeed + i).xml, bulletml::kElementDepth);
        ASSERT_TRUE(d.parsed) << d.error;
        Kinds(*d.root, kinds);
    }
    const char* expected[] = {"bulletml:",
                              "bulletml:vertical",
                              "bulletml:horizontal",
                              "action",
                              "fire",
                              "bullet",
                              "repeat",
                              "times",
                              "fireRef",
                              "actionRef",
                              "bulletRef",
                              "param",
                              "changeSpeed",
                              "changeDirection",
                              "accel",
                              "horizontal",
                              "vertical",
                              "term",
                              "wait",
                              "vanish",
                              "direction:",
                              "direction:aim",
                              "direction:absolute",
                              "direction:relative",
                              "direction:sequence",
                              "speed:",
                              "speed:absolute",
                              "speed:relative",
                              "speed:sequence",
                              "horizontal:absolute",
                              "horizontal:relative",
                              "horizontal:sequence",
                              "vertical:absolute",
                              "vertical:relative",
                              "vertical:sequence",
                              "$rand",
                              "$rank",
                              "$1",
                              "$2",
                              "op + ",
                              "op - ",
                              "op * ",
                              "op / ",
                              "op(",
                              "op-$",
                              "repeat within repeat",
                              "bullet with two actions",
                              "bullet with actions fired by a bullet",
                              "vanish in a bullet"};
    std::string counts;
    for (const auto& [k, n] : kinds) counts += " [" + k + "] " + std::to_string(n);
    for (const char* k : expected) EXPECT_GT(kinds[k], 0) << k << " never written;" << counts;
}

// With the default options the side-by-side test above takes every
// document through both runners; here the shapes the options leave out,
// all of them on.
TEST(Generator, WritesDocumentsBothRunnersTake) {
    GeneratorOptions o;
    o.belowOnceRepeats = o.actionAfterWait = o.sequenceUnderFireValue = o.sequenceAfterChange =
        o.sequenceChangeBelowOneTerm = o.actionAfterActionRef = o.timedLaterAction =
            o.emitterChangedByTwoTops = o.largeRunners = true;
    for (int i = 0; i < kDocuments / 2; i++) {
        const GeneratedBulletML doc = Generate(kSeed + i, o);
        std::string why;
        ASSERT_TRUE(ReferenceAccepts(doc.xml, why)) << why << "\n" << doc.xml;
        const CompileResult r = CompileBulletML(doc.xml, "generated.xml", RunOptions(doc));
        ASSERT_TRUE(r.ok) << (r.messages.empty() ? ""
                                                 : FormatCompileMessage(r.messages[0], doc.xml))
                          << "\n"
                          << doc.xml;
    }
}

// Fuzzer inputs are documents too: any bytes (and none) give a valid one.
TEST(Generator, AnyBytesGiveAValidDocument) {
    std::mt19937 rng(7);
    for (size_t size : {0, 1, 7, 64, 300, 2000}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        ByteChoices choices(bytes.data(), bytes.size());
        const GeneratedBulletML doc = GenerateBulletML(choices);
        std::string why;
        EXPECT_TRUE(ReferenceAccepts(doc.xml, why)) << why << "\n" << doc.xml;
        EXPECT_TRUE(CompileBulletML(doc.xml, "generated.xml", RunOptions(doc)).ok) << doc.xml;
    }
}

// Whether the document runs differently with a <repeat> below once run
// once (the reference runner's reading, the default) and not at all (as
// written), over its first 60 frames.
bool RepeatsBelowOnce(const GeneratedBulletML& doc) {
    BulletMLOptions once = RunOptions(doc), none = RunOptions(doc);
    none.repeatAsWritten = true;
    CompiledBulletML a(BulletMLText{doc.xml, "a.xml"}, once),
        b(BulletMLText{doc.xml, "b.xml"}, none);
    for (int frame = 0; frame < 60; frame++) {
        if (!a.Frame() || !b.Frame()) return true;
        if (!CompareBullets(OurBullets(a.world()), OurBullets(b.world())).empty()) return true;
    }
    return false;
}

// Whether a bullet of the document has an action after one whose last
// statement is a <wait> (directly, or as the last of a nested action or
// repeat, or of the action an actionRef names).
bool ActionAfterWait(const bulletml::Node& root) {
    std::map<std::string, const bulletml::Node*> actions;
    for (const auto& k : root.kids)
        if (k->name == "action") actions[k->Label()] = k.get();
    std::function<bool(const bulletml::Node*)> endsInWait = [&](const bulletml::Node* n) {
        if (n->name == "actionRef") return endsInWait(actions.at(n->Label()));
        if (n->name == "wait") return true;
        if (n->name == "repeat")
            return endsInWait(n->Kid("action") ? n->Kid("action") : n->Kid("actionRef"));
        if (n->name != "action" || n->kids.empty()) return false;
        return endsInWait(n->kids.back().get());
    };
    std::function<bool(const bulletml::Node&)> visit = [&](const bulletml::Node& n) {
        if (n.name == "bullet") {
            std::vector<const bulletml::Node*> acts;
            for (const auto& k : n.kids)
                if (k->name == "action" || k->name == "actionRef") acts.push_back(k.get());
            for (size_t i = 0; i + 1 < acts.size(); i++)
                if (endsInWait(acts[i])) return true;
        }
        for (const auto& k : n.kids)
            if (visit(*k)) return true;
        return false;
    };
    return visit(root);
}

TEST(Generator, OptionsLeaveOutTheShapesTheyName) {
    constexpr int kDocs = kDocuments / 3;
    int below[2] = {0, 0}, afterWait[2] = {0, 0};
    for (int on = 0; on < 2; on++) {
        GeneratorOptions o;
        o.belowOnceRepeats = o.actionAfterWait = on;
        // Off, no document may have them; on, a few must (then enough).
        for (int i = 0; i < kDocs && !(on && below[1] >= 3 && afterWait[1] >= 3); i++) {
            const GeneratedBulletML doc = Generate(kSeed + i, o);
            below[on] += RepeatsBelowOnce(doc);
            afterWait[on] += ActionAfterWait(*bulletml::ReadDocument(doc.xml, bulletml::kElementDepth).root);
        }
    }
    EXPECT_EQ(below[0], 0);
    EXPECT_EQ(afterWait[0], 0);
    EXPECT_GE(below[1], 3) << "documents with a repeat below once";
    EXPECT_GE(afterWait[1], 3) << "documents with an action after one ending in a wait";
}

}  // namespace
