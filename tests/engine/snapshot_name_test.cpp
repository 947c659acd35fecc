// snapshot_name_test.cpp: screenshot file naming and the 24-bit BMP layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/hge_gl_snapshot.h"

namespace {

TEST(SnapshotFileName, NumbersByTheCountOfShotFiles) {
    struct Row {
        std::vector<std::string> names;
        const char* expected;
    } rows[] = {
        {{}, "shot000.bmp"},
        {{".", "..", "hge.log"}, "shot000.bmp"},
        {{"shot000.bmp", "shot001.bmp"}, "shot002.bmp"},
        // Only names of the pattern count: three characters between.
        {{"shot0001.bmp", "shot00.bmp", "shot000.png", "Shot000.bmp", "xshot000.bmp"},
         "shot000.bmp"},
        {{"shotabc.bmp"}, "shot001.bmp"},
        // The count names a file that exists (shot001 was deleted): the next
        // free number instead of overwriting shot002.
        {{"shot000.bmp", "shot002.bmp"}, "shot003.bmp"},
        {{"shot001.bmp", "shot002.bmp", "shot003.bmp"}, "shot004.bmp"},
        {{"shot000.bmp", "shot003.bmp"}, "shot002.bmp"},
    };
    for (const Row& r : rows) {
        std::string joined;
        for (const std::string& n : r.names) joined += n + " ";
        EXPECT_EQ(SnapshotFileName(r.names), r.expected) << joined;
    }
}

TEST(SnapshotFileName, PastNineHundredNinetyNineTheNumberGrows) {
    std::vector<std::string> names;
    char n[32];
    for (int i = 0; i < 1000; i++) {
        snprintf(n, sizeof n, "shot%03d.bmp", i);
        names.push_back(n);
    }
    EXPECT_EQ(SnapshotFileName(names), "shot1000.bmp");
}

TEST(ListDirectory, ListsTheEntriesOfADirectory) {
    char dir[] = "/tmp/hge_list_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string a = std::string(dir) + "/shot000.bmp";
    FILE* f = fopen(a.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::vector<std::string> names = ListDirectory(dir);
    EXPECT_EQ(SnapshotFileName(names), "shot001.bmp");
    unlink(a.c_str());
    rmdir(dir);
    EXPECT_TRUE(ListDirectory("/nonexistent/dir").empty());
}

uint32_t Get32(const std::vector<uint8_t>& b, int at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int Get16(const std::vector<uint8_t>& b, int at) { return b[at] | b[at + 1] << 8; }

TEST(EncodeBMP24, HeadersAndPaddedRowsBottomUp) {
    // 2 x 2: rows of 6 bytes padded to 8; bottom row first, B, G, R.
    const int w = 2, h = 2;
    ASSERT_EQ(BMPRowBytes(w), 8);
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::vector<uint8_t> b = EncodeBMP24(w, h, rows.data());
    ASSERT_EQ(b.size(), 54u + 16u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Get32(b, 2), 70u);   // file size
    EXPECT_EQ(Get32(b, 10), 54u);  // pixel data offset
    EXPECT_EQ(Get32(b, 14), 40u);  // info header size
    EXPECT_EQ(Get32(b, 18), 2u);
    EXPECT_EQ(Get32(b, 22), 2u);   // positive: bottom-up
    EXPECT_EQ(Get16(b, 26), 1);
    EXPECT_EQ(Get16(b, 28), 24);
    EXPECT_EQ(Get32(b, 30), 0u);   // no compression
    EXPECT_EQ(Get32(b, 34), 16u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), rows);
    EXPECT_EQ(BMPRowBytes(800), 2400);
    EXPECT_EQ(BMPRowBytes(3), 12);
}

}  // namespace
