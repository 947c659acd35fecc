// compiled_output_test.cpp: the compiler's output held fixed, and its time
// growing as its input does. Every pattern
// of the gallery, of the benchmarks, of the compiler's fuzz corpus, the
// BulletML files Debian packages (when installed) and some generated
// programs are compiled, and what comes out -- the bytes, the assembly, the
// source map's text and the messages' text -- is compared, as FNV-1a
// checksums, with compiled_output.txt, which an earlier build of the
// compiler wrote. A change made for speed must leave every one the same.
// Each pattern is also compiled with its map made as text (lsbc's way),
// which must be the map's text.
//
// When the output changes on purpose, rewrite the file and review the diff:
//   COMPILED_OUTPUT_UPDATE=1 build/tests/lang/lang_output_test
//
// The time: a block of 40 000 declarations (each a warning) costs about
// eight times one of 5 000, not sixty-four; measured in the thread's own CPU
// time, the best of three, with a bound far from both, so that a busy
// machine does not fail it.
//
// Depends on the compiler, the BulletML translation and the generated
// programs (generated_programs.h); SOURCE_DIR names the checkout.
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "bulletml/bulletml.h"
#include "lang/compiler.h"
#include "tests/lang/generated_programs.h"

namespace {

namespace fs = std::filesystem;

const char kReference[] = SOURCE_DIR "/tests/lang/compiled_output.txt";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Fnv(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
    char hex[17];
    snprintf(hex, sizeof hex, "%016" PRIx64, hash);
    return hex;
}

// "bytes=... asm=... map=... messages=...": what one compile gave.
std::string Fingerprint(const CompileResult& r, std::string_view source) {
    std::string messages;
    for (const std::string& m : FormatCompileMessages(r.messages, source)) messages += m;
    return std::string(r.ok ? "ok" : "failed") + " bytes=" +
           Fnv(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size())) +
           " asm=" + Fnv(r.assembly) + " map=" + Fnv(r.ok ? r.map.Serialize() : "") +
           " messages=" + Fnv(messages);
}

// Every input, by the name it is compiled under (relative, so that the map
// and the messages are the same in any checkout).
std::map<std::string, std::string> Fingerprints(bool& bulletmlFound) {
    std::map<std::string, std::string> out;
    auto pattern = [&](const std::string& name, const std::string& source,
                       const CompileOptions& options = {}) {
        const CompileResult r = CompilePattern(source, name, options);
        out[name] = Fingerprint(r, source);
        // The map made as text (lsbc's way) is the map's text, byte for byte.
        CompileOptions asText = options;
        asText.mapAsText = true;
        const CompileResult t = CompilePattern(source, name, asText);
        EXPECT_EQ(t.bytes, r.bytes) << name;
        EXPECT_EQ(t.mapText, r.ok ? r.map.Serialize() : "") << name;
        EXPECT_EQ(t.map.size(), 0u) << name;
    };
    const fs::path root = SOURCE_DIR;
    for (const char* dir : {"patterns/gallery", "bench/lang", "tests/fuzz/corpus/compiler"}) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root / dir))
            if (entry.is_regular_file() && entry.path().extension() != ".txt")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            if (std::string(dir) != "tests/fuzz/corpus/compiler" && f.extension() != ".pat")
                continue;
            const std::string name = std::string(dir) + "/" + f.filename().string();
            const std::string source = ReadText(f);
            pattern(name, source);
            CompileOptions other;
            other.portable = true;
            other.rank = 0.9;
            pattern(name + " --portable --rank 0.9", source, other);
        }
    }
    for (const int lines : {1000, 8000})
        pattern("generated/twin" + std::to_string(lines) + ".pat",
                lang_test::GenerateTwinPrograms(lines).pattern);
    pattern("generated/lets2000.pat", lang_test::ManyLets(2000));
    // Types found over more than one run of the analyser: calls before the
    // functions they call, a parameter made real by a later call, a result
    // used as a value from a function that returns none, in every order.
    const char* inferred[] = {
        "update { fire(1.0, 2.0, 3.0, g(2)) }\nfn g(a) { return h(a) * 0.5 }\n"
        "fn h(b) { return b + 1 }\n",
        "fn f(a) { return a * 2 }\nupdate { let x = f(1)\n let y = f(2.5)\n"
        " fire(1.0, 2.0, 3.0, y + real(x)) }\n",
        "fn n(a) { let q = a }\nupdate { let v = n(3) + 1\n n(4)\n"
        " fire(1.0, 2.0, 3.0, real(v)) }\n",
        "update { n(4)\n let v = n(3) + 1\n fire(1.0, 2.0, 3.0, real(v)) }\n"
        "fn n(a) { if a > 2 { return } }\n",
        "let g = k(1.5)\nfn k(a) { return a }\nupdate { fire(g, 2.0, 3.0, k(2.0)) }\n",
        "task t(a) { wait(1)\n fire(a, 1.0, 1.0, 0.0) }\nupdate { spawn t(1)\n spawn t(2.5) }\n",
        "fn a(x) { return b(x) + 1 }\nfn b(y) { return c(y) }\nfn c(z) { return z * 0.5 }\n"
        "update { fire(1.0, 2.0, 3.0, a(3)) }\n",
        "fn r1(x) { return r2(x) }\nfn r2(y) { return r1(y) }\nupdate { let q = r1(1) }\n",
    };
    for (size_t i = 0; i < std::size(inferred); i++)
        pattern("inferred/" + std::to_string(i) + ".pat", inferred[i]);
    bulletmlFound = false;
    for (const char* dir : {"/usr/share/games/rrootage", "/usr/share/games/noiz2sa"}) {
        std::vector<fs::path> files;
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && IsBulletMLFile(it->path().string()))
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            bulletmlFound = true;
            const std::string name =
                "bulletml/" + fs::relative(f, fs::path(dir).parent_path()).string();
            const std::string xml = ReadText(f);
            out[name] = Fingerprint(CompileBulletML(xml, name), xml);
        }
    }
    return out;
}

TEST(CompiledOutput, IsTheSameAsTheReferenceForEveryInput) {
    bool bulletml = false;
    const std::map<std::string, std::string> now = Fingerprints(bulletml);
    if (getenv("COMPILED_OUTPUT_UPDATE")) {
        std::ofstream file(kReference, std::ios::binary);
        for (const auto& [name, print] : now) file << name << "\t" << print << "\n";
        GTEST_SKIP() << "wrote " << kReference << " (" << now.size() << " inputs)";
    }
    std::map<std::string, std::string> reference;
    std::istringstream lines(ReadText(kReference));
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << "a malformed line in " << kReference << ": " << line;
        reference[line.substr(0, tab)] = line.substr(tab + 1);
    }
    ASSERT_GT(reference.size(), 50u) << kReference;
    int compared = 0;
    for (const auto& [name, print] : reference) {
        const auto it = now.find(name);
        if (it == now.end()) {
            // Only the BulletML files may be missing: they come with Debian's packages.
            EXPECT_TRUE(name.rfind("bulletml/", 0) == 0 && !bulletml)
                << name << " is in the reference but was not compiled";
            continue;
        }
        EXPECT_EQ(it->second, print) << name << ": the compiler's output changed";
        compared++;
    }
    for (const auto& [name, print] : now)
        EXPECT_TRUE(reference.count(name)) << name << " is not in " << kReference;
    EXPECT_GT(compared, 50);
    if (!bulletml)
        std::printf(
            "the BulletML files are not installed (rrootage-data, noiz2sa-data): "
            "compared the rest\n");
}

// A change in any part of the output changes its fingerprint, so the
// comparison above can fail.
TEST(CompiledOutput, FingerprintTellsEachPartApart) {
    const std::string a = "update { fire(1.0, 2.0, 3.0, 4.0) }\n";
    const std::string b = "update { fire(1.0, 2.0, 3.0, 5.0) }\n";
    const std::string c = "\nupdate { fire(1.0, 2.0, 3.0, 4.0) }\n";  // other lines in the map
    const std::string d = "update { let u = 1 fire(1.0, 2.0, 3.0, 4.0) }\n";  // a warning
    const CompileResult ra = CompilePattern(a, "t.pat");
    EXPECT_EQ(Fingerprint(ra, a), Fingerprint(CompilePattern(a, "t.pat"), a));
    EXPECT_NE(Fingerprint(ra, a), Fingerprint(CompilePattern(b, "t.pat"), b));
    EXPECT_NE(Fingerprint(ra, a), Fingerprint(CompilePattern(a, "u.pat"), a)) << "the file name";
    const CompileResult rc = CompilePattern(c, "t.pat");
    EXPECT_EQ(ra.bytes, rc.bytes);
    EXPECT_NE(Fingerprint(ra, a), Fingerprint(rc, c));
    const CompileResult rd = CompilePattern(d, "t.pat");
    ASSERT_EQ(rd.messages.size(), 1u);
    EXPECT_NE(Fingerprint(rd, d).substr(Fingerprint(rd, d).find("messages=")),
              Fingerprint(ra, a).substr(Fingerprint(ra, a).find("messages=")));
}

// The thread's CPU seconds to compile `source` and format its messages, the
// best of three.
double CompileSeconds(const std::string& source) {
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        const CompileResult r = CompilePattern(source, "lets.pat");
        const std::vector<std::string> text = FormatCompileMessages(r.messages, source);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        EXPECT_EQ(text.size(), r.messages.size());
        best = std::min(best, static_cast<double>(b.tv_sec - a.tv_sec) +
                                  static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9);
    }
    return best;
}

TEST(CompileTime, GrowsAsTheNumberOfDeclarations) {
    // Too many places for one routine: an error, and a warning for each let.
    const std::string small = lang_test::ManyLets(5000), large = lang_test::ManyLets(40000);
    const CompileResult r = CompilePattern(large, "lets.pat");
    EXPECT_FALSE(r.ok);
    EXPECT_GT(r.messages.size(), 40000u);
    const double a = CompileSeconds(small), b = CompileSeconds(large);
    // Linear is 8 (8.4 to 9.1 measured); the square of the count, as when
    // each message looked for its line from the top of the file, gave 58.
    EXPECT_LT(b / a, 20.0) << "5 000 lets: " << a * 1e3 << " ms, 40 000: " << b * 1e3 << " ms";
}

}  // namespace
