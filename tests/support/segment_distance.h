// segment_distance.h: the closest distance of two segments in the plane
// (the parametric solution, clamped), in double: the tests' reference for
// a laser's hits, beside the world's own code for them. A segment whose ends
// coincide is a point.
// Needs world/world_types.h (Vector2) only.
#pragma once

#include <algorithm>
#include <cmath>

#include "world/world_types.h"

inline double SegmentDistance(Vector2 p1, Vector2 q1, Vector2 p2, Vector2 q2) {
    const double d1x = q1.x - p1.x, d1y = q1.y - p1.y, d2x = q2.x - p2.x, d2y = q2.y - p2.y;
    const double rx = p1.x - p2.x, ry = p1.y - p2.y;
    const double a = d1x * d1x + d1y * d1y, e = d2x * d2x + d2y * d2y, f = d2x * rx + d2y * ry;
    double s = 0, t = 0;
    if (a == 0 && e == 0) {
        s = t = 0;
    } else if (a == 0) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = d1x * rx + d1y * ry;
        if (e == 0) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = d1x * d2x + d1y * d2y, denom = a * e - b * b;
            s = denom != 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    const double x = p1.x + d1x * s - (p2.x + d2x * t), y = p1.y + d1y * s - (p2.y + d2y * t);
    return std::sqrt(x * x + y * y);
}
