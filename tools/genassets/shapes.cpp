// shapes.cpp: segment and polygon distances, star outlines.
#include "tools/genassets/shapes.h"

namespace genassets {

// Computes distances from a point to segments and polygons, and builds star outlines that
// SdPolygon can measure. Segment ends must differ, as their squared distance is a divisor.
float SdSegment(V2 p, V2 a, V2 b) {
  V2 pa = p - a, ba = b - a;
  float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
  return Length(pa - ba * h);
}

// Needs at least one vertex and no repeated neighbours. Keeps the smallest squared distance, so
// one root suffices.
float SdPolygon(V2 p, const std::vector<V2>& v) {
  float d = Dot(p - v[0], p - v[0]);
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    V2 e = v[j] - v[i], w = p - v[i];
    V2 b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
    d = std::min(d, Dot(b, b));
    bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
    // Each edge crossed by a horizontal line through p, on one side of it, flips inside.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
  }
  return (inside ? -1.0f : 1.0f) * std::sqrt(d);
}

std::vector<V2> StarPolygon(int n, float outer, float inner, float angle) {
  std::vector<V2> v;
  // Even i are tips: n = 5 gives ten vertices 36 degrees apart.
  for (int i = 0; i < 2 * n; ++i) {
    float a = angle + kPi * static_cast<float>(i) / static_cast<float>(n);
    float r = (i % 2 == 0) ? outer : inner;
    v.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return v;
}

}  // namespace genassets
