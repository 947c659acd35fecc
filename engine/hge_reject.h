// hge_reject.h: the rejection test of the primitive batch, on the
// engine's clipping rectangle, without any GL.
//
// A vertex lies inside when its x and y, truncated toward zero, lie strictly
// inside the rectangle. A triangle or quad with no vertex inside is dropped
// unless the bounding box of those truncated positions reaches over an edge
// of the rectangle (its x range holds the left or right edge, or its y range
// the top or bottom edge, bounds included). A line is dropped when both end
// points lie outside. With a 2D transform in force nothing is rejected (the
// caller skips the test). A shape instance is tested as the quad it stands
// for (ShapeKeepTest), by the engine's commit or by a caller that leaves out
// what the commit would drop while it writes its instances.
//
// Depends on engine/hge.h only.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/hge.h"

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
    bool reaches = holds(x0, x1, r.x) || holds(x0, x1, r.x + r.w) || holds(y0, y1, r.y) ||
                   holds(y0, y1, r.y + r.h);
    return !reaches;
}

// Whether the shape batch keeps an instance of shapes[0 .. nShapes - 1]
// against a clipping rectangle: its shape index is in range and the quad it
// stands for is not rejected. Most instances' corner 0 lies well inside, so
// that is tried first, on bounds worked out once: x >= left + 1 and x <= left
// + width - 1 make trunc(x) strictly inside whatever x's sign (likewise for
// y); NaN fails them and takes the full test.
class ShapeKeepTest {
public:
    ShapeKeepTest(const hgeQuadShape* shapes, int nShapes, const ClipRect& clip)
        : shapes_(shapes),
          nShapes_(static_cast<uint32_t>(nShapes < 0 ? 0 : nShapes)),
          clip_(clip),
          left_(static_cast<float>(clip.x) + 1),
          right_(static_cast<float>(clip.x + clip.w) - 1),
          top_(static_cast<float>(clip.y) + 1),
          bottom_(static_cast<float>(clip.y + clip.h) - 1) {}

    // Small, so that it is inlined into the callers' loops (always: a loop
    // with more in it, the drawing's with the view test, was left with a
    // call a record); the rest of the test is a call of its own.
    [[gnu::always_inline]] bool Kept(const hgeShapeInstance& r) const {
        if (r.shape >= nShapes_) return false;
        const hgeQuadShape& s = shapes_[r.shape];
        const float x = r.x + s.x1, y = r.y + s.y1;
        if (x >= left_ && x <= right_ && y >= top_ && y <= bottom_) return true;
        return KeptNearAnEdge(r);
    }
    bool KeptNearAnEdge(const hgeShapeInstance& r) const {
        const hgeQuadShape& s = shapes_[r.shape];
        if (VertexInside(hgeVertex{r.x + s.x1, r.y + s.y1, 0, 0, 0, 0}, clip_)) return true;
        hgeVertex q[4];
        hgeShapeQuad(s, r, q);
        return !RejectPrimitive(q, 4, clip_);
    }

private:
    const hgeQuadShape* shapes_;
    uint32_t nShapes_;
    ClipRect clip_;
    float left_, right_, top_, bottom_;
};

// True when a line must be dropped.
inline bool RejectLine(const hgeVertex* v, const ClipRect& r) {
    return !VertexInside(v[0], r) && !VertexInside(v[1], r);
}
