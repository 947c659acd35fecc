// bulletml_compare_test.cpp: every BulletML file Debian packages (the
// samples of libbulletml-dev, rrootage-data's and noiz2sa-data's) compiled
// by lsbc's translation and run by the machine, side by side with the same
// file run by libbulletml, the format's reference runner, in the reference
// world (reference_world.h): at rank 0, 0.5 and 1 with $rand fixed at 0.5,
// after 60 and 240 frames the same live bullets -- positions within 1e-6,
// counts exact but for bullets within 1e-9 of a cull or collision boundary.
// Also: each file's emitted pattern compiles to the same bytes, and each
// runs 600 frames at rank 1 without a machine fault.
//
// Skips, saying so, when the packages are not installed
// (tools/install-deps.sh installs them).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/bulletml/differential.h"

namespace {

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class CorpusTest : public ::testing::TestWithParam<std::string> {};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the file both ways for 240 frames: empty when they agree after 60 and
// after 240 frames, else what differed (and the first frame that did).
std::string Disagreement(const std::string& file, double rank, bool repeatAtLeastOnce) {
    BulletMLOptions options;
    options.rank = rank;
    options.fixedRand = 0.5;
    options.repeatAtLeastOnce = repeatAtLeastOnce;
    CompiledBulletML ours(file, options);
    if (!ours.error().empty()) return ours.error();
    ReferenceWorld theirs(file, rank, 0.5);
    std::string first, out;
    for (int frame = 1; frame <= 240; frame++) {
        if (!ours.Frame()) return ours.error();
        theirs.Frame();
        const std::string d = CompareBullets(OurBullets(ours.world()), TheirBullets(theirs));
        if (first.empty() && !d.empty())
            first = "; first difference after frame " + std::to_string(frame) + ": " + d;
        if ((frame == 60 || frame == 240) && !d.empty() && out.empty())
            out = "after " + std::to_string(frame) + " frames: " + d;
    }
    return out.empty() ? out : out + first;
}

TEST_P(CorpusTest, AgreesWithTheReferenceRunner) {
    if (GetParam().empty()) GTEST_SKIP() << "no BulletML corpus installed (tools/install-deps.sh)";
    const std::string file = GetParam();
    for (double rank : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        const std::string d = Disagreement(file, rank, false);
        if (d.empty()) continue;
        // Where the reference runner runs a <repeat> of fewer than one time
        // once (the document: not at all), the file must agree with that
        // one reading changed -- and it is a documented difference.
        if (Disagreement(file, rank, true).empty()) {
            printf(
                "%s at rank %g: the reference runner runs a repeat of fewer than one time once; "
                "we follow the document (not at all); otherwise the same\n",
                Base(file).c_str(), rank);
            continue;
        }
        ADD_FAILURE() << d;
    }
}

TEST_P(CorpusTest, EmittedPatternCompilesToTheSameBytes) {
    if (GetParam().empty()) GTEST_SKIP() << "no BulletML corpus installed (tools/install-deps.sh)";
    const std::string file = GetParam();
    const std::string xml = ReadAll(file);
    BulletMLOptions options;
    options.fixedRand = 0.5;
    std::string pattern;
    const CompileResult fromXml = CompileBulletML(xml, file, options, &pattern);
    ASSERT_TRUE(fromXml.ok);
    const CompileResult fromPattern = CompilePattern(pattern, "emitted.pat");
    ASSERT_TRUE(fromPattern.ok);
    EXPECT_EQ(fromXml.bytes, fromPattern.bytes);
    // Every slot of the map names a line of the XML file.
    const int lines = static_cast<int>(std::count(xml.begin(), xml.end(), '\n')) + 1;
    for (const auto& [slot, loc] : fromXml.map.entries()) {
        ASSERT_EQ(loc.file, file) << "slot " << slot;
        ASSERT_GE(loc.line, 1);
        ASSERT_LE(loc.line, lines);
    }
}

TEST_P(CorpusTest, Runs600FramesAtRankOneWithoutAFault) {
    if (GetParam().empty()) GTEST_SKIP() << "no BulletML corpus installed (tools/install-deps.sh)";
    BulletMLOptions options;
    options.rank = 1;
    CompiledBulletML ours(GetParam(), options);
    ASSERT_EQ(ours.error(), "");
    for (int frame = 0; frame < 600; frame++) ASSERT_TRUE(ours.Frame()) << ours.error();
}

std::vector<std::string> CorpusOrPlaceholder() {
    std::vector<std::string> files = BulletMLCorpus();
    if (files.empty()) files.push_back("");
    return files;
}

std::string FileTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string s = std::to_string(info.index) + "_";
    for (char c : Base(info.param)) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(CorpusOrPlaceholder()),
                         FileTestName);

// Files declaring encodings expat does not know itself (libbulletml reads
// their bytes as they stand, so their labels match as they do here once
// decoded): they run as the reference runner runs them.
TEST(Encodings, RunAsTheReferenceRunnerRunsThem) {
    for (const char* file : {"ascii_shift_jis.xml", "ascii_euc_jp.xml", "ascii_windows_1252.xml",
                             "ascii_iso_8859_15.xml", "text_shift_jis.xml", "text_euc_jp.xml",
                             "text_windows_1252.xml", "text_iso_8859_15.xml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Disagreement(std::string(BULLETML_ENCODINGS) + "/" + file, 0.5, false), "");
    }
}

// The corpus is all there, or the test says what is missing.
TEST(Corpus, IsInstalled) {
    const std::vector<std::string> files = BulletMLCorpus();
    if (files.size() != 159)
        GTEST_SKIP() << "the BulletML corpus is not (all) installed: " << files.size()
                     << " of 159 files; tools/install-deps.sh installs libbulletml-dev, "
                        "rrootage-data and noiz2sa-data";
    SUCCEED();
}
