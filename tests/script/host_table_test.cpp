// host_table_test.cpp: the host functions' table and the property numbers
// against what docs/scripting.md writes about them: every host function with
// its count of values and where its result goes, and nothing more; every
// property with its number and name.
//
// Depends on script/host_functions.h, script/bullet_properties.h and the
// docs (DOCS_DIR).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "script/host_functions.h"

namespace {

// Reads the scripting guide anew in each test, keeps the lines of two sections and parses their
// Markdown table rows for comparison with the engine's own tables. The first test matches by name
// and erases each match, so whatever stays in its map is documented but not in the table. The
// second builds two ordered lists and compares them whole.
std::string ReadDocs() {
    std::ifstream in(std::string(DOCS_DIR) + "/scripting.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the sections `## Host functions` and `## Extensions`.
std::vector<std::string> HostSections(const std::string& docs) {
    std::vector<std::string> lines;
    std::istringstream in(docs);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // Any other second-level heading ends a section, while "### " subheadings do not match and
        // stay inside it.
        if (line.rfind("## ", 0) == 0)
            inside = line == "## Host functions" || line == "## Extensions";
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// Splits a table row at its bars and trims spaces, skipping the leading bar: "| `A` | 2 | x |"
// gives "`A`", "2", "x". Text after the last bar is dropped.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    size_t at = 1;
    for (size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1) {
        std::string cell = row.substr(at, bar - at);
        const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
        // A blank cell is kept as "" so that later columns keep their index; substr would throw on
        // npos.
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

struct DocRow {
    int values = -1;
    std::string result;
};

TEST(HostTableTest, DocsListEveryHostFunctionWithItsCountAndResult) {
    const std::string docs = ReadDocs();
    ASSERT_FALSE(docs.empty()) << DOCS_DIR "/scripting.md";
    // Rows "| `NAME`[, `NAME`...] | COUNT | arguments | result | ...".
    std::map<std::string, DocRow> listed;
    const std::regex name("`(\\w+)`");
    for (const std::string& line : HostSections(docs)) {
        // Skips headers, separators and the numbered property rows, none of which open with a
        // backquoted name.
        if (line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = Cells(line);
        ASSERT_GE(cells.size(), 4u) << line;
        for (std::sregex_iterator n(cells[0].begin(), cells[0].end(), name), end; n != end; ++n) {
            EXPECT_FALSE(listed.count((*n)[1])) << (*n)[1] << " is listed twice";
            // The whole cell must be digits: "2 or 3" gives -1, where std::stoi alone would read
            // 2.
            listed[(*n)[1]] =
                DocRow{std::regex_match(cells[1], std::regex("\\d+")) ? std::stoi(cells[1]) : -1,
                       cells[3]};
        }
    }
    for (int f = 0; f < kHostFunctionCount; f++) {
        const HostFunctionInfo& info = kHostFunctions[f];
        SCOPED_TRACE(info.name);
        const auto row = listed.find(info.name);
        ASSERT_NE(row, listed.end()) << "docs/scripting.md does not list it";
        EXPECT_EQ(row->second.values, info.ArgumentCount());
        // Both flags are compared, so a row naming neither register must belong to a function
        // whose result is neither Int nor Real.
        const bool intResult = row->second.result.find("`i100`") != std::string::npos;
        const bool realResult = row->second.result.find("`f102`") != std::string::npos;
        EXPECT_EQ(intResult, info.result == HostResult::Int) << row->second.result;
        EXPECT_EQ(realResult, info.result == HostResult::Real) << row->second.result;
        listed.erase(row);
    }
    for (const auto& [extra, row] : listed)
        ADD_FAILURE() << "docs/scripting.md lists " << extra << ", which the machine does not have";
}

TEST(HostTableTest, DocsNumberThePropertiesAsTheMachineDoes) {
    const std::regex row("\\| (\\d+) \\| (\\w+) \\|.*");
    std::vector<std::pair<int, std::string>> documented, table;
    for (const std::string& line : HostSections(ReadDocs())) {
        std::smatch m;
        if (std::regex_match(line, m, row)) documented.emplace_back(std::stoi(m[1]), m[2]);
    }
    // Bullet properties come before laser ones, and the comparison is order-sensitive, so the docs
    // must list them in this order too.
    for (const BulletPropertyInfo& p : kBulletProperties) table.emplace_back(p.number, p.name);
    for (const BulletPropertyInfo& p : kLaserProperties) table.emplace_back(p.number, p.name);
    EXPECT_EQ(documented, table);
}

}  // namespace
