// reject_test.cpp: the batch's rejection test on the clipping rectangle.
#include <gtest/gtest.h>

#include "engine/hge_reject.h"

namespace {

// Checks which primitives are dropped against a clipping rectangle. Quad builds the corners
// clockwise from the top left and leaves the other fields zero; RejectPrimitive takes a vertex
// array with its count, so quads and triples share one test, while RejectLine has its own rule. A
// primitive with a corner inside is kept, and so are some with every corner outside, judged by
// their box.
hgeQuad Quad(float x1, float y1, float x2, float y2) {
    hgeQuad q{};
    q.v[0].x = x1, q.v[0].y = y1;
    q.v[1].x = x2, q.v[1].y = y1;
    q.v[2].x = x2, q.v[2].y = y2;
    q.v[3].x = x1, q.v[3].y = y2;
    return q;
}

TEST(RejectPrimitive, Quads) {
    // Position, then size: the rows with {100, 100, 50, 50} cover 100 to 150. Edges count as
    // inside, so a quad starting at 800 is kept and one starting at 801 is dropped.
    const ClipRect window{0, 0, 800, 600};
    struct Row {
        const char* what;
        hgeQuad q;
        ClipRect r;
        bool dropped;
    } rows[] = {
        {"inside", Quad(10, 10, 20, 20), window, false},
        {"one corner inside", Quad(-50, -50, 1, 1), window, false},
        {"corners on the left edge: box holds it", Quad(0, 100, 0, 200), window, false},
        {"left of the window", Quad(-50, 100, -10, 200), window, true},
        {"right of the window", Quad(810, 100, 900, 200), window, true},
        {"below the window", Quad(100, 610, 200, 700), window, true},
        {"left, but the box spans the top edge", Quad(-50, -10, -10, 10), window, false},
        {"covers the window, corners outside", Quad(-10, -10, 1124, 778), window, false},
        {"ends exactly on the right edge", Quad(800, 100, 900, 200), window, false},
        {"starts just past the right edge", Quad(801, 100, 900, 200), window, true},
        // Truncation toward zero: -0.9 and 0.9 are both 0, on the edge.
        {"within a pixel of the corner", Quad(-0.9f, -0.9f, 0.9f, 0.9f), window, false},
        {"x 1 truncates inside", Quad(1.0f, 1.0f, 1.5f, 1.5f), window, false},
        {"offset rectangle, left of it", Quad(10, 120, 90, 130), ClipRect{100, 100, 50, 50}, true},
        {"offset rectangle, inside", Quad(110, 120, 120, 130), ClipRect{100, 100, 50, 50}, false},
        {"world quad near the origin (3D)", Quad(-0.2f, -0.2f, 0.2f, 0.2f), ClipRect{0, 0, 1024, 768},
         false},
        {"world quad in the negative quadrant (3D)", Quad(-5, -5, -3, -3),
         ClipRect{0, 0, 1024, 768}, true},
    };
    for (const Row& r : rows) EXPECT_EQ(RejectPrimitive(r.q.v, 4, r.r), r.dropped) << r.what;
}

TEST(RejectPrimitive, TriplesUseTheirThreeVertices) {
    hgeTriple t{};
    // The heights 100 to 120 lie within the window, so only x, at most -20, can cause the
    // rejection.
    t.v[0].x = -30, t.v[0].y = 100;
    t.v[1].x = -20, t.v[1].y = 100;
    t.v[2].x = -20, t.v[2].y = 120;
    const ClipRect window{0, 0, 800, 600};
    EXPECT_TRUE(RejectPrimitive(t.v, 3, window));
    t.v[2].x = 5;  // now inside
    EXPECT_FALSE(RejectPrimitive(t.v, 3, window));
}

TEST(RejectLine, DroppedOnlyWhenBothEndsAreOutside) {
    const ClipRect window{0, 0, 800, 600};
    hgeVertex a{}, b{};
    a.x = -10, a.y = 300, b.x = 900, b.y = 300;  // crosses, both ends out
    hgeVertex crossing[2] = {a, b};
    EXPECT_TRUE(RejectLine(crossing, window));  // no box test for lines
    // x 400 lies within 0 to 800, and one end inside is enough to keep the line. The first array
    // holds copies of a and b, so a second one is built to see the change.
    b.x = 400;
    hgeVertex half[2] = {a, b};
    EXPECT_FALSE(RejectLine(half, window));
}

}  // namespace
