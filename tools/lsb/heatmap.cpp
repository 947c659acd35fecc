// heatmap.cpp: the picture of heatmap.h -- counting, drawing, the legend's
// text (stb_easy_font's quads, filled), the PNG (stb_image_write).
#include "tools/lsb/heatmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/safe_output.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_easy_font.h>
#include <stb_image_write.h>

namespace {

// Gathers bullet counts and player positions frame by frame, then paints them into an RGB buffer.
// AddFrame adds to the stored counts and marks, and Heatmap::Rgb reads them without changing them,
// so a picture can be made at any point in a run. Painting goes from density to path, near misses,
// collisions and legend, and later layers cover earlier ones. Canvas does the pixel work, and
// WritePng encodes the finished buffer in memory before handing it to the file writer.
struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kBackground{12, 12, 20};
constexpr Rgb kPath{60, 220, 90};
constexpr Rgb kNearMiss{255, 160, 30};
constexpr Rgb kCollision{240, 30, 40};
constexpr Rgb kText{230, 230, 230};

// Density 0..1 on the scale: dark blue, blue, cyan, yellow, white.
Rgb Scale(double t) {
    static const Rgb stops[] = {
        {20, 20, 70}, {40, 60, 200}, {40, 200, 220}, {240, 230, 60}, {255, 255, 255}};
    // Five stops make four segments, so t becomes 0..4. The index is capped at 3 so that t = 1
    // gives the end of the last segment instead of reading past the table. For 0.625, t is 2.5:
    // halfway from cyan to yellow, {140, 215, 140}.
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    auto mix = [f](uint8_t a, uint8_t b) {
        // The difference is computed as int, so a channel that falls between two stops works too.
        return static_cast<uint8_t>(std::lround(a + (b - a) * f));
    };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
            mix(stops[i].b, stops[i + 1].b)};
}

// Draws into a buffer it does not own. The buffer must already hold kWidth * kHeight * 3 bytes and
// outlive the canvas.
class Canvas {
public:
    explicit Canvas(std::vector<uint8_t>& rgb) : rgb_(rgb) {}
    void Put(int x, int y, Rgb c) {
        // Clipping here lets the shapes and text built on Put run over the picture's edge.
        if (x < 0 || y < 0 || x >= Heatmap::kWidth || y >= Heatmap::kHeight) return;
        uint8_t* p = &rgb_[(static_cast<size_t>(y) * Heatmap::kWidth + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // The right and bottom edges are exclusive, so adjoining rectangles do not overlap.
    void Fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) Put(x, y, c);
    }
    // Darkens the rectangle to a third (the legend's panel).
    void Shade(int x0, int y0, int x1, int y1) {
        // Clips for itself because it changes pixels in place without Put. Shading the same area
        // twice darkens it twice: 255 becomes 85, then 28.
        for (int y = std::max(0, y0); y < std::min(Heatmap::kHeight, y1); y++)
            for (int x = std::max(0, x0); x < std::min(Heatmap::kWidth, x1); x++) {
                uint8_t* p = &rgb_[(static_cast<size_t>(y) * Heatmap::kWidth + x) * 3];
                for (int k = 0; k < 3; k++) p[k] = static_cast<uint8_t>(p[k] / 3);
            }
    }
    void Disc(Vector2 at, double radius, Rgb c) {
        const int r = static_cast<int>(std::ceil(radius));
        const int cx = static_cast<int>(std::floor(at.x)), cy = static_cast<int>(std::floor(at.y));
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++)
                if (dx * dx + dy * dy <= radius * radius) Put(cx + dx, cy + dy, c);
    }
    void Ring(Vector2 at, double radius, Rgb c) {
        // One more than the radius makes room for the outer half of the band, which is 1.5 wide. A
        // radius of 5 colours distances 4.25 to 5.75, so the box has to reach 6.
        const int r = static_cast<int>(std::ceil(radius)) + 1;
        const int cx = static_cast<int>(std::floor(at.x)), cy = static_cast<int>(std::floor(at.y));
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d >= radius - 0.75 && d <= radius + 0.75) Put(cx + dx, cy + dy, c);
            }
    }
    void Line(Vector2 a, Vector2 b, Rgb c) {
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // At least one step, because a player standing still gives a length of 0 and t would
        // divide by it. Rounding up keeps samples no more than one pixel apart, so the line has no
        // gaps.
        const int steps = std::max(1, static_cast<int>(std::ceil(len)));
        for (int s = 0; s <= steps; s++) {
            const double t = static_cast<double>(s) / steps;
            Put(static_cast<int>(std::floor(a.x + (b.x - a.x) * t)),
                static_cast<int>(std::floor(a.y + (b.y - a.y) * t)), c);
        }
    }
    // Text at twice stb_easy_font's size, its top left at (x, y).
    void Text(int x, int y, const std::string& text, Rgb c) {
        // The font writes 64 bytes a quad and several quads a character. It stops when the buffer
        // is full, so a smaller buffer would lose the end of the text.
        std::vector<char> buffer(text.size() * 270 + 64);
        std::string copy = text;
        const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, buffer.data(),
                                              static_cast<int>(buffer.size()));
        for (int q = 0; q < quads; q++) {
            float v[4][4];
            // A quad is four vertices of 16 bytes: x, y, z and a colour, which is ignored in
            // favour of c. Vertices 0 and 2 are opposite corners, enough for a filled rectangle.
            memcpy(v, buffer.data() + static_cast<size_t>(q) * 64, 64);
            const int x0 = static_cast<int>(std::lround(v[0][0] * 2)),
                      y0 = static_cast<int>(std::lround(v[0][1] * 2));
            const int x1 = static_cast<int>(std::lround(v[2][0] * 2)),
                      y1 = static_cast<int>(std::lround(v[2][1] * 2));
            Fill(x + x0, y + y0, x + x1, y + y1, c);
        }
    }

private:
    std::vector<uint8_t>& rgb_;
};

// stb_image_write may deliver the PNG in several pieces, so each is appended to the vector passed
// as context.
void GatherPng(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Heatmap::Heatmap() : density_(static_cast<size_t>(kWidth) * kHeight, 0) {}

void Heatmap::AddFrame(const PatternRun& run) {
    const BulletWorld& w = run.world();
    w.ForEachActive([this](int32_t, const Bullet& b) {
        // Tested before the casts, since a negative coordinate has no valid size_t value. The
        // negated form also drops NaN, which fails every comparison.
        if (!(b.x >= 0 && b.x < kWidth && b.y >= 0 && b.y < kHeight)) return;
        uint32_t& d = density_[static_cast<size_t>(b.y) * kWidth + static_cast<size_t>(b.x)];
        // Stops at the maximum instead of wrapping round to 0, which would show the busiest pixel
        // as empty.
        if (d != UINT32_MAX) d++;
    });
    const Vector2 at = run.framePlayer().pos;
    path_.push_back(at);
    // One mark for each count gained since the last call: going from 2 to 5 adds three at the same
    // place. A count that has dropped adds none, and the lower value becomes the new base.
    for (int32_t k = lastCollisions_; k < w.collisionCount; k++) collisions_.push_back(at);
    for (int32_t k = lastNearMisses_; k < w.semiCollisionCount; k++) nearMisses_.push_back(at);
    lastCollisions_ = w.collisionCount;
    lastNearMisses_ = w.semiCollisionCount;
    frames_++;
}

std::vector<uint8_t> Heatmap::Rgb(const std::string* title) const {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    Canvas canvas(rgb);
    uint32_t most = 0;
    for (uint32_t d : density_) most = std::max(most, d);
    // The busiest pixel sets the top of the scale. With 99 there, a pixel counted 9 times gets
    // log(10) / log(100) = 0.5, the middle colour, where a linear scale would leave it near the
    // dark end.
    const double top = std::log1p(static_cast<double>(most));
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const uint32_t d = Density(x, y);
            canvas.Put(x, y, d == 0 ? kBackground : Scale(top > 0 ? std::log1p(d) / top : 1.0));
        }
    for (size_t k = 1; k < path_.size(); k++) canvas.Line(path_[k - 1], path_[k], kPath);
    for (const Vector2& at : nearMisses_) canvas.Ring(at, 5, kNearMiss);
    for (const Vector2& at : collisions_) canvas.Disc(at, 4, kCollision);
    if (!title) return rgb;

    // The legend: the title, the scale, then one swatch a mark, in the
    // corner that hides the least (the lower left when they tie).
    constexpr int kLegendW = 362, kLegendH = 142;
    const int corners[4][2] = {{8, kHeight - 8 - kLegendH},
                               {kWidth - 8 - kLegendW, kHeight - 8 - kLegendH},
                               {8, 8},
                               {kWidth - 8 - kLegendW, 8}};
    int x0 = corners[0][0], y0 = corners[0][1];
    // Negative means no corner has been scored yet. The strict comparison below keeps the earlier
    // corner on a tie, so the order of the table matters.
    double leastHidden = -1;
    for (const auto& corner : corners) {
        auto inside = [&](const Vector2& at) {
            return at.x >= corner[0] && at.x < corner[0] + kLegendW && at.y >= corner[1] &&
                   at.y < corner[1] + kLegendH;
        };
        // A pixel with bullets costs 1 however dense it is, a path point 100, a near miss 1000 and
        // a collision 10000. The panel covers 51404 pixels, so a corner full of bullets can still
        // outweigh five collisions.
        double hidden = 0;
        for (int y = corner[1]; y < corner[1] + kLegendH; y++)
            for (int x = corner[0]; x < corner[0] + kLegendW; x++) hidden += Density(x, y) ? 1 : 0;
        for (const Vector2& at : path_) hidden += inside(at) ? 100 : 0;
        for (const Vector2& at : nearMisses_) hidden += inside(at) ? 1000 : 0;
        for (const Vector2& at : collisions_) hidden += inside(at) ? 10000 : 0;
        if (leastHidden < 0 || hidden < leastHidden) {
            leastHidden = hidden;
            x0 = corner[0];
            y0 = corner[1];
        }
    }
    const int x1 = x0 + kLegendW, y1 = y0 + kLegendH;
    // Has to come before the legend's text and swatches, which it would darken as well.
    canvas.Shade(x0, y0, x1, y1);
    // Six rows, 22 pixels apart, begin 8 below the panel's top; the last starts at 118 of 142.
    int y = y0 + 8;
    // Cut to 36 bytes to limit its width. An empty title still uses up its row, so the rows below
    // do not move.
    if (!title->empty()) canvas.Text(x0 + 8, y, title->substr(0, 36), kText);
    y += 22;
    // One column a step; dividing by 119 makes the 120th column exactly 1, the colour of the
    // busiest pixel.
    for (int x = 0; x < 120; x++) canvas.Fill(x0 + 8 + x, y, x0 + 9 + x, y + 12, Scale(x / 119.0));
    canvas.Text(x0 + 136, y, "bullets: few .. many", kText);
    y += 22;
    canvas.Fill(x0 + 8, y + 5, x0 + 28, y + 7, kPath);
    canvas.Text(x0 + 36, y, "player's path", kText);
    y += 22;
    // Same radius and colour as the marks in the picture, so the two must be changed together.
    canvas.Ring({x0 + 18.0, y + 6.0}, 5, kNearMiss);
    canvas.Text(x0 + 36, y, "near miss (" + std::to_string(nearMisses_.size()) + ")", kText);
    y += 22;
    canvas.Disc({x0 + 18.0, y + 6.0}, 4, kCollision);
    canvas.Text(x0 + 36, y, "collision (" + std::to_string(collisions_.size()) + ")", kText);
    y += 22;
    canvas.Text(x0 + 8, y, std::to_string(frames_) + " frames", kText);
    return rgb;
}

bool Heatmap::WritePng(const std::string& path, const std::string& title, std::string& why) const {
    const std::vector<uint8_t> rgb = Rgb(&title);
    std::vector<uint8_t> png;
    // The last argument is the bytes in one row, with no padding. A failure here returns before
    // the output path is touched.
    if (!stbi_write_png_to_func(GatherPng, &png, kWidth, kHeight, 3, rgb.data(), kWidth * 3)) {
        why = "the PNG could not be made";
        return false;
    }
    return WriteFileWhole(path, png, why);
}
