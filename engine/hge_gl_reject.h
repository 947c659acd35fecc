// hge_gl_reject.h: the rejection test of the primitive batch, on the
// engine's clipping rectangle, without any GL.
//
// A vertex lies inside when its x and y, truncated toward zero, lie strictly
// inside the rectangle. A triangle or quad with no vertex inside is dropped
// unless the bounding box of those truncated positions reaches over an edge
// of the rectangle (its x range holds the left or right edge, or its y range
// the top or bottom edge, bounds included). A line is dropped when both end
// points lie outside. With a 2D transform in force nothing is rejected (the
// caller skips the test).
//
// Depends on engine/hge.h only.
#pragma once

#include <cmath>

#include "engine/hge.h"

struct ClipRect {
    int x = 0, y = 0, w = 0, h = 0;  // left, top, width, height
    bool operator==(const ClipRect&) const = default;
};

inline bool VertexInside(const hgeVertex& v, const ClipRect& r) {
    // Truncate in float: the same as converting to an integer, without
    // undefined behaviour for positions beyond the integer range.
    float x = std::trunc(v.x), y = std::trunc(v.y);
    return x > r.x && x < r.x + r.w && y > r.y && y < r.y + r.h;
}

inline bool AllOutside(const hgeVertex* v, int n, const ClipRect& r) {
    for (int i = 0; i < n; i++)
        if (VertexInside(v[i], r)) return false;
    return true;
}

// True when a triangle or quad must be dropped.
inline bool RejectPrimitive(const hgeVertex* v, int n, const ClipRect& r) {
    if (!AllOutside(v, n, r)) return false;
    float x0 = std::trunc(v[0].x), x1 = x0, y0 = std::trunc(v[0].y), y1 = y0;
    for (int i = 1; i < n; i++) {
        float x = std::trunc(v[i].x), y = std::trunc(v[i].y);
        x0 = std::fmin(x0, x), x1 = std::fmax(x1, x);
        y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
    }
    auto holds = [](float lo, float hi, int edge) { return lo <= edge && edge <= hi; };
    bool reaches = holds(x0, x1, r.x) || holds(x0, x1, r.x + r.w) ||
                   holds(y0, y1, r.y) || holds(y0, y1, r.y + r.h);
    return !reaches;
}

// True when a line must be dropped.
inline bool RejectLine(const hgeVertex* v, const ClipRect& r) {
    return !VertexInside(v[0], r) && !VertexInside(v[1], r);
}
