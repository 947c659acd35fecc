// heatmap.h: where a run's bullets went, as an 800 x 600 picture, one pixel
// a field unit: the bullets' density (every live bullet counted at its
// pixel once a frame, shown on a logarithmic scale from dark blue to white),
// the player's path (green), the near misses (orange rings) and the
// collisions (red discs) where the player stood when they were counted, and
// a legend with the picture's title, in the corner where it hides the
// least of them.
//
// Depends on the run's readers (pattern/pattern_run.h) and, for the PNG
// file, on stb_image_write and io's whole-file output; a tool's, not the
// core's. The picture is made from what AddFrame saw, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/pattern_run.h"

class Heatmap {
public:
    static constexpr int kWidth = 800, kHeight = 600;

    Heatmap();
    // After each frame's step: the live bullets, the player where the
    // bullets were tested, and the counts that grew.
    void AddFrame(const PatternRun& run);

    // The picture, RGB, top row first; with the legend when `title` is
    // given (an empty title: the legend without one).
    std::vector<uint8_t> Rgb(const std::string* title = nullptr) const;
    // Written whole as a PNG; false with the reason.
    bool WritePng(const std::string& path, const std::string& title, std::string& why) const;

    // Per pixel: the bullet frames counted there.
    uint32_t Density(int x, int y) const { return density_[static_cast<size_t>(y) * kWidth + x]; }
    int64_t frames() const { return frames_; }

private:
    std::vector<uint32_t> density_;
    std::vector<Vector2> path_, collisions_, nearMisses_;
    int32_t lastCollisions_ = 0, lastNearMisses_ = 0;
    int64_t frames_ = 0;
};
