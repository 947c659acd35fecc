// image_test.cpp: PNG decoding without a window: images decode upright into
// GL row order (against libpng's own writer), damaged data fails with a
// reason, and headers that claim huge sizes are refused before anything is
// allocated, under an address-space cap.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/hge_png.h"
#include "tests/support/address_cap.h"

TESTS_CAP_ASAN_ALLOCATIONS()

namespace {

// A PNG of `w` x `h` RGBA texels given top row first, from libpng's writer.
std::string EncodePng(int w, int h, const std::vector<uint32_t>& topDown) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, topDown.data(), 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, topDown.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

TEST(PngDecoder, DecodesTheBottomRowFirst) {
    const int w = 3, h = 2;
    const std::vector<uint32_t> topDown = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000,
                                           0x80FFFFFF, 0x00000000, 0x12345678};
    const std::string png = EncodePng(w, h, topDown);
    PngPixels out;
    std::string why;
    ASSERT_TRUE(DecodePngMemory(png.data(), png.size(), kMaxImageSide, out, why)) << why;
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    ASSERT_EQ(out.texels.size(), size_t(w * h));
    for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ(out.texels[row * w + x], topDown[(h - 1 - row) * w + x]) << row << "," << x;
}

TEST(PngDecoder, DamagedDataFailsWithAReason) {
    const std::string good = EncodePng(4, 4, std::vector<uint32_t>(16, 0xFF336699));
    std::string badCrc = good;
    badCrc[16 + 7] = 5;  // the height's last byte: 4 x 5, and the CRC no longer matches
    const std::pair<const char*, std::string> cases[] = {
        {"not a PNG", "not a png at all"},
        {"the signature only", good.substr(0, 8)},
        {"cut inside the image data", good.substr(0, good.size() - 20)},
        {"a header whose CRC fails", badCrc},
        {"a header with no image data", PngWithHeader(4, 4).substr(0, 33)},
    };
    for (const auto& [what, bytes] : cases) {
        PngPixels out;
        std::string why;
        EXPECT_FALSE(DecodePngMemory(bytes.data(), bytes.size(), kMaxImageSide, out, why)) << what;
        EXPECT_FALSE(why.empty()) << what;
        EXPECT_TRUE(out.texels.empty()) << what;
    }
    PngPixels out;
    std::string why;
    EXPECT_FALSE(DecodePngFile("/nonexistent/x.png", kMaxImageSide, out, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(DecodePngMemory(nullptr, 0, kMaxImageSide, out, why));
    EXPECT_EQ(why, "no data");
}

// 74 bytes that claim a huge image: refused from the header, in a child
// whose address space is capped at 256 MiB more than it uses, so a decoder
// that allocated for the claimed size would fail here rather than take the
// machine's memory.
TEST(PngDecoder, HugeHeadersAreRefusedBeforeAnyAllocation) {
    struct Case {
        uint32_t width, height;
        int maxSide;
        const char* reason;  // nullptr: the size passes (the data then fails)
    };
    const Case cases[] = {
        {60000, 60000, kMaxImageSide, "60000x60000 is beyond the largest image, 16384 texels a side"},
        {20000, 20000, kMaxImageSide, "20000x20000 is beyond the largest image, 16384 texels a side"},
        {16385, 1, kMaxImageSide, "16385x1 is beyond the largest image, 16384 texels a side"},
        {1, 16385, kMaxImageSide, "1x16385 is beyond the largest image, 16384 texels a side"},
        {8192, 8192, 4096, "8192x8192 is beyond the largest image, 4096 texels a side"},
        {16384, 1, kMaxImageSide, nullptr},
        {4096, 4096, 4096, nullptr},
    };
    for (const Case& c : cases) {
        const std::string png = PngWithHeader(c.width, c.height);
        ASSERT_EQ(png.size(), 74u);
        const int status = RunUnderAddressCap(256u << 20, [&] {
            PngPixels out;
            std::string why;
            if (DecodePngMemory(png.data(), png.size(), c.maxSide, out, why)) return 1;
            if (!c.reason) return why.find("beyond") == std::string::npos && !why.empty() ? 0 : 2;
            return why == c.reason ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << c.width << "x" << c.height
                             << ": status " << status << " (99: it allocated for the image)";
    }
    // Libpng's own limits refuse what is beyond them, with a reason.
    const std::string png = PngWithHeader(0x7FFFFFFF, 0x7FFFFFFF);
    PngPixels out;
    std::string why;
    EXPECT_FALSE(DecodePngMemory(png.data(), png.size(), kMaxImageSide, out, why));
    EXPECT_FALSE(why.empty());
}

// Libpng reserves a chunk's claimed length before it reads the chunk: such
// data is refused before libpng sees it (a fuzzer's finding: 46 bytes whose
// chunk claims 1.9 GB).
TEST(PngDecoder, AChunkLongerThanTheDataIsRefusedUnread) {
    std::string png = PngWithHeader(3, 1);
    const std::string claim("\x74\x52\x4e\x53zTXtDAITx", 13);
    const std::string bytes = png.substr(0, 33) + claim;
    const int status = RunUnderAddressCap(256u << 20, [&] {
        PngPixels out;
        std::string why;
        if (DecodePngMemory(bytes.data(), bytes.size(), kMaxImageSide, out, why)) return 1;
        return why == "chunk zTXt claims 1951551059 bytes, the data holds 1" ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "status " << status << " (99: it allocated the claim)";
    // The same from a file.
    const std::string path = testing::TempDir() + "claim.png";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    PngPixels out;
    std::string why;
    EXPECT_FALSE(DecodePngFile(path.c_str(), kMaxImageSide, out, why));
    EXPECT_EQ(why, "chunk zTXt claims 1951551059 bytes, the data holds 1");
    EXPECT_FALSE(DecodePngFile(testing::TempDir().c_str(), kMaxImageSide, out, why));
    EXPECT_EQ(why, "Is a directory");
    std::remove(path.c_str());
}

// The cap itself is real: allocating past it fails in the child.
TEST(PngDecoder, TheAddressCapStopsALargeAllocation) {
    const int status = RunUnderAddressCap(256u << 20, [] {
        std::vector<uint32_t> texels(size_t(20000) * 20000);
        return texels[12345] == 0 ? 7 : 8;
    });
#ifdef TESTS_UNDER_ASAN
    // ASan's report ends the child with its exit code.
    EXPECT_TRUE(status != 7 && status != 8) << "ASan let a 1.6 GB allocation through";
#else
    EXPECT_EQ(status, kOutOfMemoryUnderCap);
#endif
}

}  // namespace
