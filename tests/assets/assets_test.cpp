// assets_test.cpp: the images genassets draws, read back as the engine would
// read them: their sizes; every sprite-sheet cell visible, centred on its
// hot spot and kept apart from its neighbours; ten different bullets; the
// direction line's shape; a logo with a clear frame; a fence whose ends meet;
// sky faces that agree along every shared cube edge; the same bytes from two
// runs; and the tool's failures. Runs the tool itself (two runs into a
// scratch folder of the build tree); reads PNGs with stb_image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "game/sky_box.h"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"SpriteSheet.png",    "fucker.png",         "fence.png",
                              "sky/Universe_u.png", "sky/Universe_d.png", "sky/Universe_l.png",
                              "sky/Universe_r.png", "sky/Universe_f.png", "sky/Universe_b.png"};

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // RGBA, rows top down
    const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
    int Alpha(int x, int y) const { return At(x, y)[3]; }
};

Image Load(const fs::path& path) {
    Image im;
    int n = 0;
    uint8_t* d = stbi_load(path.string().c_str(), &im.w, &im.h, &n, 4);
    if (!d) {
        ADD_FAILURE() << "cannot read " << path;
        return im;
    }
    im.px.assign(d, d + static_cast<size_t>(im.w) * im.h * 4);
    stbi_image_free(d);
    return im;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunTool(const std::string& args) {
    std::string cmd = std::string("\"") + GENASSETS_EXE + "\" " + args + " 2>/dev/null";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path kRunA = fs::path(ASSETS_TEST_DIR) / "a";
const fs::path kRunB = fs::path(ASSETS_TEST_DIR) / "b";

// Two runs of the tool, once for the whole suite.
class Generated : public ::testing::Environment {
public:
    void SetUp() override {
        for (const fs::path& dir : {kRunA, kRunB}) {
            fs::remove_all(dir);
            ASSERT_EQ(RunTool("\"" + dir.string() + "\" \"" + GENASSETS_FONT_DIR + "\""), 0) << dir;
        }
    }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Generated);

struct Rect {
    const char* name;
    int x, y, w, h;
    float hotX, hotY;
};

// The cells the test bed's sprite table cuts from the sheet.
const Rect kBullets[10] = {
    {"bullet 0", 48, 0, 24, 24, 12, 12},  {"bullet 1", 0, 0, 24, 24, 12, 12},
    {"bullet 2", 192, 0, 24, 24, 12, 12}, {"bullet 3", 120, 0, 24, 24, 12, 12},
    {"bullet 4", 144, 0, 24, 24, 12, 12}, {"bullet 5", 168, 0, 24, 24, 12, 12},
    {"bullet 6", 24, 0, 24, 24, 12, 12},  {"bullet 7", 72, 0, 24, 24, 12, 12},
    {"bullet 8", 96, 0, 24, 24, 12, 12},  {"bullet 9", 24, 24, 24, 24, 12, 12},
};
const Rect kPlayerMarker = {"player marker", 63, 71, 193, 193, 96.5f, 96.5f};
const Rect kHeadingMarker = {"heading marker", 0, 24, 24, 24, 12, 12};
const Rect kDirectionLine = {"direction line", 0, 264, 248, 8, 248, 4};

std::vector<Rect> AllCells() {
    std::vector<Rect> v(std::begin(kBullets), std::end(kBullets));
    v.push_back(kPlayerMarker);
    v.push_back(kHeadingMarker);
    v.push_back(kDirectionLine);
    return v;
}

bool Inside(const Rect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

class SpriteSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sheet_ = new Image(Load(kRunA / "SpriteSheet.png")); }
    static void TearDownTestSuite() { delete sheet_; }
    static Image* sheet_;
};
Image* SpriteSheet::sheet_ = nullptr;

TEST_F(SpriteSheet, HoldsEveryCellAndHasPowerOfTwoSides) {
    const Image& s = *sheet_;
    for (const Rect& r : AllCells()) {
        EXPECT_LE(r.x + r.w, s.w) << r.name;
        EXPECT_LE(r.y + r.h, s.h) << r.name;
    }
    EXPECT_EQ(s.w & (s.w - 1), 0) << s.w;
    EXPECT_EQ(s.h & (s.h - 1), 0) << s.h;
}

// How opaque a texel shows on screen. Bullets move: one drawing, tinted with
// alpha 0x80. The markers stay put under the camera, and the game never
// clears its target (each frame the sky covers 1/16 of it), so they build up
// over their own earlier copies to a / (a + (1 - a) / 16), tint alpha 0xC0.
double BulletOpacity(int alpha) { return alpha / 255.0 * (128 / 255.0); }
double MarkerOpacity(int alpha) {
    double a = alpha / 255.0 * (192 / 255.0);
    return a / (a + (1 - a) / 16);
}

TEST_F(SpriteSheet, EveryCellHasVisibleTexels) {
    struct Need {
        Rect r;
        double (*opacity)(int);
        double atLeast;  // on-screen opacity of a solid texel
        int solid;       // how many there must be
    };
    std::vector<Need> needs;
    for (const Rect& r : kBullets) needs.push_back({r, BulletOpacity, 0.25, 30});
    needs.push_back({kPlayerMarker, MarkerOpacity, 0.5, 1500});
    needs.push_back({kHeadingMarker, MarkerOpacity, 0.5, 30});
    needs.push_back({kDirectionLine, MarkerOpacity, 0.5, 150});
    for (const Need& n : needs) {
        int solid = 0;
        for (int y = n.r.y; y < n.r.y + n.r.h; ++y)
            for (int x = n.r.x; x < n.r.x + n.r.w; ++x)
                solid += n.opacity(sheet_->Alpha(x, y)) >= n.atLeast;
        EXPECT_GE(solid, n.solid) << n.r.name;
    }
}

// Built-up marker opacity is not allowed to swamp the view: the player
// marker, 193 units across, keeps most of its area see-through.
TEST_F(SpriteSheet, PlayerMarkerStaysMostlySeeThrough) {
    const Rect& r = kPlayerMarker;
    int heavy = 0, inside = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            if (std::hypot(x + 0.5 - r.hotX, y + 0.5 - r.hotY) > 94) continue;
            ++inside;
            heavy += MarkerOpacity(sheet_->Alpha(r.x + x, r.y + y)) > 0.3;
        }
    EXPECT_LT(heavy, inside / 5);
}

// Linear filtering reads one texel beyond a cell's edge: the outermost ring of
// every cell, and everything outside the cells, stays fully transparent.
TEST_F(SpriteSheet, CellsKeepAClearBorderAndNothingLiesOutsideThem) {
    const Image& s = *sheet_;
    std::vector<Rect> cells = AllCells();
    int stray = 0, border = 0;
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            if (s.Alpha(x, y) == 0) continue;
            auto cell = std::find_if(cells.begin(), cells.end(),
                                     [&](const Rect& r) { return Inside(r, x, y); });
            if (cell == cells.end()) {
                ++stray;
            } else if (cell != cells.end() &&
                       (x == cell->x || y == cell->y || x == cell->x + cell->w - 1 ||
                        y == cell->y + cell->h - 1)) {
                ++border;
                ADD_FAILURE() << cell->name << " touches its border at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(border, 0);
}

// Each graphic's weight sits on its hot spot (the line: on its middle row).
TEST_F(SpriteSheet, GraphicsAreCentredOnTheirHotSpots) {
    std::vector<Rect> cells(std::begin(kBullets), std::end(kBullets));
    cells.push_back(kPlayerMarker);
    cells.push_back(kHeadingMarker);
    for (const Rect& r : cells) {
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                double a = sheet_->Alpha(r.x + x, r.y + y);
                sum += a;
                sx += a * (x + 0.5);
                sy += a * (y + 0.5);
            }
        ASSERT_GT(sum, 0) << r.name;
        EXPECT_NEAR(sx / sum, r.hotX, 1.5) << r.name;
        EXPECT_NEAR(sy / sum, r.hotY, 1.5) << r.name;
    }
}

// Premultiplied colour of a texel, 0..255 a channel.
std::array<double, 4> Premultiplied(const uint8_t* p) {
    double a = p[3] / 255.0;
    return {p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
}

TEST_F(SpriteSheet, TenBulletsDifferInShapeAndColour) {
    std::array<std::array<double, 3>, 10> meanColour{};
    for (int i = 0; i < 10; ++i) {
        double sum[3] = {0, 0, 0}, weight = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                auto c = Premultiplied(sheet_->At(kBullets[i].x + x, kBullets[i].y + y));
                for (int k = 0; k < 3; ++k) sum[k] += c[k];
                weight += c[3];
            }
        for (int k = 0; k < 3; ++k) meanColour[i][k] = sum[k] / weight;  // straight colour, 0..1
    }
    for (int i = 0; i < 10; ++i) {
        for (int j = i + 1; j < 10; ++j) {
            double diff = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    auto a = Premultiplied(sheet_->At(kBullets[i].x + x, kBullets[i].y + y));
                    auto b = Premultiplied(sheet_->At(kBullets[j].x + x, kBullets[j].y + y));
                    for (int k = 0; k < 4; ++k) diff += std::fabs(a[k] - b[k]);
                }
            EXPECT_GT(diff / (24 * 24 * 4), 8.0) << kBullets[i].name << " vs " << kBullets[j].name;
            double colourGap = 0;
            for (int k = 0; k < 3; ++k) colourGap += std::fabs(meanColour[i][k] - meanColour[j][k]);
            EXPECT_GT(colourGap, 0.15)
                << kBullets[i].name << " vs " << kBullets[j].name << " look alike";
        }
    }
}

// The line is drawn from its right end at the player: it is symmetric about
// y = 4 (its hot spot), strongest at that end and fades towards the far end.
TEST_F(SpriteSheet, DirectionLineRunsFromItsHotSpotAndFades) {
    const Rect& r = kDirectionLine;
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < r.w; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(sheet_->At(r.x + x, r.y + k)[c], sheet_->At(r.x + x, r.y + 7 - k)[c], 1)
                    << "rows " << k << " and " << 7 - k << " at x " << x;
    EXPECT_GE(MarkerOpacity(sheet_->Alpha(r.x + r.w - 2, r.y + 4)), 0.75);
    auto quarter = [&](int q) {
        double s = 0;
        for (int x = q * r.w / 4; x < (q + 1) * r.w / 4; ++x)
            for (int y = 0; y < r.h; ++y) s += sheet_->Alpha(r.x + x, r.y + y);
        return s;
    };
    EXPECT_GT(quarter(3), 3 * quarter(0));
    EXPECT_GT(quarter(3), quarter(2));
    EXPECT_GT(quarter(2), quarter(1));
}

TEST(Logo, Is267By60WithAClearFrameAndSolidLetters) {
    Image logo = Load(kRunA / "fucker.png");
    ASSERT_EQ(logo.w, 267);
    ASSERT_EQ(logo.h, 60);
    int solidLeft = 0, solidRight = 0, clear = 0;
    for (int y = 0; y < logo.h; ++y)
        for (int x = 0; x < logo.w; ++x) {
            bool frame = x == 0 || y == 0 || x == logo.w - 1 || y == logo.h - 1;
            if (frame) {
                EXPECT_EQ(logo.Alpha(x, y), 0) << x << "," << y;
            }
            if (logo.Alpha(x, y) >= 220) (x < logo.w / 2 ? solidLeft : solidRight)++;
            clear += logo.Alpha(x, y) <= 4;
        }
    EXPECT_GT(solidLeft, 400);
    EXPECT_GT(solidRight, 400);
    EXPECT_GT(clear, logo.w * logo.h / 5) << "the logo needs transparency around it";
}

TEST(Fence, IsAWideStripWhoseEndsMeetAndWhoseMiddleStaysSeeThrough) {
    Image f = Load(kRunA / "fence.png");
    ASSERT_EQ(f.w, 2048);
    ASSERT_EQ(f.h, 64);
    for (int y = 0; y < f.h; ++y)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(f.At(0, y)[c], f.At(f.w - 1, y)[c], 2) << "row " << y;
    double middle = 0, top = 0;
    for (int x = 0; x < f.w; ++x) {
        for (int y = f.h / 4; y < 3 * f.h / 4; ++y) middle += f.Alpha(x, y);
        top += f.Alpha(x, 0);
    }
    middle /= f.w * (f.h / 2) * 255.0;
    top /= f.w * 255.0;
    EXPECT_LT(middle, 0.5);
    EXPECT_GT(middle, 0.03);
    EXPECT_GT(top, 0.8);
}

class Sky : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        faces_ = new std::vector<Image>;
        for (int i = 0; i < 6; ++i) faces_->push_back(Load(kRunA / kFiles[3 + i]));
    }
    static void TearDownTestSuite() { delete faces_; }
    static std::vector<Image>* faces_;
};
std::vector<Image>* Sky::faces_ = nullptr;

TEST_F(Sky, FacesAreOpaqueSquaresOfOneSizeWithStarsAndClouds) {
    const int n = (*faces_)[0].w;
    EXPECT_GE(n, 256);
    for (int f = 0; f < 6; ++f) {
        const Image& im = (*faces_)[f];
        ASSERT_EQ(im.w, n) << kFiles[3 + f];
        ASSERT_EQ(im.h, n) << kFiles[3 + f];
        double sum = 0, sum2 = 0;
        int bright = 0, opaque = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = im.At(x, y);
                double lum = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
                sum += lum;
                sum2 += lum * lum;
                bright += lum > 180;
                opaque += p[3] == 255;
            }
        double mean = sum / (n * n), stddev = std::sqrt(sum2 / (n * n) - mean * mean);
        EXPECT_EQ(opaque, n * n) << kFiles[3 + f];
        EXPECT_GT(stddev, 6.0) << kFiles[3 + f];
        EXPECT_LT(mean, 90.0) << kFiles[3 + f] << " is too bright behind the bullets";
        EXPECT_GT(bright, 20) << kFiles[3 + f] << " has no stars";
    }
}

TEST_F(Sky, FacesAreNotCopiesOfEachOther) {
    for (int f = 0; f < 6; ++f)
        for (int g = f + 1; g < 6; ++g)
            EXPECT_NE((*faces_)[f].px, (*faces_)[g].px)
                << kFiles[3 + f] << " and " << kFiles[3 + g];
}

// Wherever two faces share a cube edge, the texel rows along that edge carry
// the same colours.
TEST_F(Sky, FacesAgreeAlongEverySharedEdge) {
    const int n = (*faces_)[0].w;
    const int cornerTexel[4][2] = {{0, 0}, {n - 1, 0}, {n - 1, n - 1}, {0, n - 1}};
    int edges = 0;
    for (int f = 0; f < 6; ++f) {
        for (int g = f + 1; g < 6; ++g) {
            // Corners of f that g shares, with g's index for each.
            std::vector<std::pair<int, int>> shared;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (kSkyBoxCorners[f][i] == kSkyBoxCorners[g][j]) shared.push_back({i, j});
            if (shared.size() != 2) continue;
            ++edges;
            int worst = 0;
            for (int t = 0; t < n; ++t) {
                auto texel = [&](int face, int from, int to) {
                    int x = cornerTexel[from][0] +
                            (cornerTexel[to][0] - cornerTexel[from][0]) * t / (n - 1);
                    int y = cornerTexel[from][1] +
                            (cornerTexel[to][1] - cornerTexel[from][1]) * t / (n - 1);
                    return (*faces_)[face].At(x, y);
                };
                const uint8_t* a = texel(f, shared[0].first, shared[1].first);
                const uint8_t* b = texel(g, shared[0].second, shared[1].second);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
            }
            EXPECT_LE(worst, 1) << kFiles[3 + f] << " and " << kFiles[3 + g] << " do not join";
        }
    }
    EXPECT_EQ(edges, 12);
}

TEST(Tool, TwoRunsWriteTheSameBytes) {
    for (const char* name : kFiles) {
        std::string a = ReadBytes(kRunA / name), b = ReadBytes(kRunB / name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name << " differs between runs";
    }
}

TEST(Tool, FailsOnAWrongCommandLineMissingFontsOrAnUnwritableFolder) {
    const fs::path scratch = fs::path(ASSETS_TEST_DIR) / "errors";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    EXPECT_EQ(RunTool(""), 2);
    EXPECT_EQ(RunTool("\"" + scratch.string() + "\""), 2);
    EXPECT_EQ(RunTool("\"" + (scratch / "out").string() + "\" \"" + scratch.string() + "\""), 1);
    std::ofstream(scratch / "file") << "not a folder";
    EXPECT_EQ(RunTool("\"" + (scratch / "file").string() + "\" \"" + GENASSETS_FONT_DIR + "\""), 1);
}

}  // namespace
