// docs_test.cpp: the pages' patterns -- every fenced block in README.md and
// in the pages under docs/ that is a pattern compiles and runs.
//
// The rule for a page's fenced blocks (docs/conventions.md says the same):
//   ```pat            a whole pattern, as saved in a .pat file: it must
//                     compile with no error and no warning, and run
//                     kFrames frames (seed kSeed, the player at 400,400)
//                     without a fatal script error;
//   ```pat NAME.pat   the same, which the page's commands use as
//                     ~/patterns/NAME.pat (docs_commands.sh saves it);
//   ```pat fragment   a piece of a pattern (statements that belong in
//                     `update` or a task, a summary with `...`): not run;
//   ```sh, ```sh fragment, ```output
//                     commands run by docs_commands.sh (or, fragments, not
//                     run) and what one printed: only their tags are
//                     checked here;
//   any other tag     (cpp, cmake ...) not read here;
//   no tag            commands, output, assembly, pictures: not run, but
//                     such a block must not compile as a whole pattern --
//                     a pattern left without its tag is an error.
// A `pat` tag followed by anything other than `fragment` is an error too.
// Each failure names the page, the doc's line and the compiler's message
// (or the fault): the block is compiled with its lines where the page has
// them, so `page:line:col` is the page's own.
//
// Needs the compiler library and the pattern runner (tests/lang), and the
// source tree (DOCS_ROOT) to read the pages from.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/compiler.h"
#include "tests/lang/pattern_runner.h"

namespace {

constexpr int kFrames = 120;
constexpr uint32_t kSeed = 1;

struct FencedBlock {
    int line = 0;      // the opening fence's line, from 1
    std::string info;  // what follows the backticks, trimmed
    std::string body;  // the lines between the fences, each ending in '\n'
};

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// What follows a fence's backticks, trimmed.
std::string AfterTicks(const std::string& fence) {
    return Trim(fence.substr(std::min(fence.find_first_not_of('`'), fence.size())));
}

// The page's fenced blocks. A fence is a line of three or more backticks
// (indented, in a list, or not); the block's lines lose the fence's indent.
// An unclosed block ends the page, and is an error of its own.
std::vector<FencedBlock> ReadFencedBlocks(const std::string& text, bool& unclosed) {
    std::vector<FencedBlock> blocks;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    bool inside = false;
    size_t indent = 0;
    FencedBlock block;
    while (std::getline(in, raw)) {
        lineNo++;
        const std::string line = Trim(raw);
        const bool fence = line.rfind("```", 0) == 0;
        if (!inside) {
            if (!fence) continue;
            inside = true;
            indent = raw.find_first_not_of(' ');
            block = FencedBlock{lineNo, AfterTicks(line), ""};
            if (block.info.find('`') != std::string::npos) inside = false;  // inline code
            continue;
        }
        if (fence && AfterTicks(line).empty()) {
            inside = false;
            blocks.push_back(block);
            continue;
        }
        const size_t cut = std::min(indent, std::min(raw.size(), raw.find_first_not_of(' ')));
        block.body += raw.substr(cut) + "\n";
    }
    unclosed = inside;
    return blocks;
}

// A name docs_commands.sh saves a block under: letters, digits, _ and -,
// then ".pat".
bool IsPatternFileName(const std::string& s) {
    if (s.size() <= 4 || s.compare(s.size() - 4, 4, ".pat") != 0) return false;
    return std::all_of(s.begin(), s.end() - 4, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

struct PageCount {
    int run = 0, fragments = 0, other = 0;
};

// The block's source with the page's line numbers: as many empty lines
// before it as the page has above it.
std::string AtPageLines(const FencedBlock& b) { return std::string(b.line, '\n') + b.body; }

std::string Messages(const CompileResult& r, const std::string& source) {
    std::string text;
    for (const CompileMessage& m : r.messages) text += FormatCompileMessage(m, source);
    return text;
}

// Every problem of the page `name` (its text `text`), one a string; counts
// its blocks into `count`.
std::vector<std::string> CheckPage(const std::string& name, const std::string& text,
                                   PageCount& count) {
    std::vector<std::string> problems;
    bool unclosed = false;
    const std::vector<FencedBlock> blocks = ReadFencedBlocks(text, unclosed);
    if (unclosed) problems.push_back(name + ": a fenced block is not closed");
    for (const FencedBlock& b : blocks) {
        const std::string where = name + ":" + std::to_string(b.line);
        std::istringstream words(b.info);
        std::string tag, kind, extra;
        words >> tag >> kind >> extra;
        if (tag.empty()) {
            count.other++;
            const std::string source = AtPageLines(b);
            if (CompilePattern(source, name).ok)
                problems.push_back(where +
                                   ": an untagged block compiles as a whole pattern: fence it "
                                   "```pat (or ```pat fragment)");
            continue;
        }
        if (tag == "sh" || tag == "output") {
            count.other++;
            if (!(kind.empty() || (tag == "sh" && kind == "fragment")) || !extra.empty())
                problems.push_back(where + ": unknown block kind `" + b.info +
                                   "` (```sh, ```sh fragment or ```output)");
            continue;
        }
        if (tag != "pat") {
            count.other++;
            continue;
        }
        if (kind == "fragment" && extra.empty()) {
            count.fragments++;
            continue;
        }
        if (!kind.empty() && !(IsPatternFileName(kind) && extra.empty())) {
            problems.push_back(where + ": unknown pattern block kind `" + b.info +
                               "` (```pat, ```pat NAME.pat or ```pat fragment)");
            continue;
        }
        count.run++;
        const std::string source = AtPageLines(b);
        const CompileResult r = CompilePattern(source, name);
        if (!r.ok) {
            problems.push_back(where + ": the block does not compile:\n" + Messages(r, source));
            continue;
        }
        if (!r.messages.empty()) {
            problems.push_back(where + ": the block compiles with warnings:\n" +
                               Messages(r, source));
            continue;
        }
        const RunOutcome run = RunPattern(r.bytes, kFrames, kSeed, Vector2{400, 400}, &r.map);
        if (run.exitStatus != 0)
            problems.push_back(where + ": the block faults within " + std::to_string(kFrames) +
                               " frames: " + run.fatal);
    }
    return problems;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// README.md, CONTRIBUTING.md and every page under docs/, as paths from the source tree's root.
std::vector<std::string> Pages() {
    const std::filesystem::path root(DOCS_ROOT);
    std::vector<std::string> pages{"README.md", "CONTRIBUTING.md"};
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / "docs"))
        if (e.is_regular_file() && e.path().extension() == ".md")
            pages.push_back(std::filesystem::relative(e.path(), root).generic_string());
    std::sort(pages.begin() + 2, pages.end());
    return pages;
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& p : problems) text += p + "\n";
    return text;
}

TEST(DocsTest, EveryPatternBlockOnThePagesCompilesAndRuns) {
    int run = 0;
    for (const std::string& page : Pages()) {
        const std::string text = ReadText(std::filesystem::path(DOCS_ROOT) / page);
        ASSERT_FALSE(text.empty()) << page;
        PageCount count;
        const std::vector<std::string> problems = CheckPage(page, text, count);
        EXPECT_TRUE(problems.empty()) << Joined(problems);
        std::cout << page << ": " << count.run << " run, " << count.fragments << " fragments, "
                  << count.other << " other\n";
        run += count.run;
    }
    // The README's and the language page's examples are there to be read.
    EXPECT_GT(run, 0);
}

TEST(DocsTest, TheReadmeAndTheLanguagePageHavePatternsThatRun) {
    for (const char* page : {"README.md", "docs/language.md"}) {
        PageCount count;
        CheckPage(page, ReadText(std::filesystem::path(DOCS_ROOT) / page), count);
        EXPECT_GT(count.run, 0) << page << " has no ```pat block";
    }
}

// What a page with faults in it gets: each named by its page and line.
const char* kBrokenPage =
    "# A page\n"                                          // 1
    "\n"                                                  // 2
    "```pat\n"                                            // 3
    "update { fire(400.0, 100.0, 1.0, 90.0) }\n"          // 4
    "```\n"                                               // 5
    "\n"                                                  // 6
    "```pat\n"                                            // 7
    "let turn = 0.0\n"                                    // 8
    "sprite(b, KUNAI)\n"                                  // 9
    "```\n"                                               // 10
    "```pat fragment\n"                                   // 11
    "sprite(b, KUNAI)\n"                                  // 12
    "```\n"                                               // 13
    "```\n"                                               // 14
    "update { fire(1.0, 2.0, 3.0, 4.0) }\n"               // 15
    "```\n"                                               // 16
    "```pat fragmnet\n"                                   // 17
    "update { }\n"                                        // 18
    "```\n"                                               // 19
    "```pat\n"                                            // 20
    "let n = 0\n"                                         // 21
    "update { if frame == 3 { n = 1 / (frame - 3) } }\n"  // 22
    "```\n"                                               // 23
    "```sh\n"                                             // 24
    "lsbrun --frames 600 mine.pat\n"                      // 25
    "```\n";                                              // 26

TEST(DocsTest, ABrokenBlockIsNamedByItsPageAndLine) {
    PageCount count;
    const std::vector<std::string> problems = CheckPage("page.md", kBrokenPage, count);
    ASSERT_EQ(problems.size(), 4u) << Joined(problems);
    EXPECT_NE(problems[0].find("page.md:7: the block does not compile"), std::string::npos)
        << problems[0];
    EXPECT_NE(problems[0].find("page.md:9:"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("page.md:14: an untagged block compiles"), std::string::npos)
        << problems[1];
    EXPECT_NE(problems[2].find("page.md:17: unknown pattern block kind"), std::string::npos)
        << problems[2];
    EXPECT_NE(problems[3].find("page.md:20: the block faults"), std::string::npos) << problems[3];
    EXPECT_NE(problems[3].find("page.md:22:"), std::string::npos) << problems[3];
    EXPECT_EQ(count.run, 3);
    EXPECT_EQ(count.fragments, 1);
    EXPECT_EQ(count.other, 2);
}

TEST(DocsTest, FencesAreFoundIndentedAndAnUnclosedOneIsAnError) {
    bool unclosed = false;
    const std::vector<FencedBlock> blocks =
        ReadFencedBlocks("- a list\n\n  ```pat\n  update { }\n  ```\n", unclosed);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(unclosed);
    EXPECT_EQ(blocks[0].line, 3);
    EXPECT_EQ(blocks[0].info, "pat");
    EXPECT_EQ(blocks[0].body, "update { }\n");
    PageCount count;
    const std::vector<std::string> problems = CheckPage("open.md", "```pat\nupdate { }\n", count);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("open.md: a fenced block is not closed"), std::string::npos);
}

}  // namespace
