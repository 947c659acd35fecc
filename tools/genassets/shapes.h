// shapes.h: 2D signed-distance shapes and the helpers that turn distances
// into anti-aliased coverage, for the sprite and logo artwork.
//
// Distances are in texels, negative inside a shape. Depends on nothing else;
// draws nothing itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace genassets {

constexpr float kPi = 3.14159265358979f;

struct V2 {
  float x = 0, y = 0;
};

inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(V2 a) { return std::sqrt(Dot(a, a)); }
// Turns p by angle a (radians), from +x towards +y.
inline V2 Rotate(V2 p, float a) {
  float c = std::cos(a), s = std::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float SmoothStep(float e0, float e1, float x) {
  float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
// exp(-x^2), skipping the slow underflow path far out.
inline float Gauss(float x) { return x * x > 80.0f ? 0.0f : std::exp(-x * x); }
// Coverage of a texel whose centre lies at signed distance d from an edge.
inline float Coverage(float d) { return Clamp01(0.5f - d); }

inline float SdCircle(V2 p, float r) { return Length(p) - r; }
// A band of half width hw around the circle of radius r.
inline float SdRing(V2 p, float r, float hw) { return std::fabs(Length(p) - r) - hw; }
// Ellipse with half axes (a, b); the distance is approximate, exact enough
// for edge smoothing.
inline float SdEllipse(V2 p, float a, float b) {
  return (Length({p.x / a, p.y / b}) - 1.0f) * std::min(a, b);
}
// Axis-aligned box with half extents (bx, by), centred on the origin.
inline float SdBox(V2 p, float bx, float by) {
  float qx = std::fabs(p.x) - bx, qy = std::fabs(p.y) - by;
  return Length({std::max(qx, 0.0f), std::max(qy, 0.0f)}) + std::min(std::max(qx, qy), 0.0f);
}
float SdSegment(V2 p, V2 a, V2 b);
// Any simple polygon, vertices in order.
float SdPolygon(V2 p, const std::vector<V2>& v);
// Star of n points: tips at radius outer, valleys at radius inner, the first
// tip in direction `angle` (radians; -pi/2 points to the top of the image).
std::vector<V2> StarPolygon(int n, float outer, float inner, float angle);

}  // namespace genassets
