// sky_box.h: the sky box's geometry, a cube of edge 1024 round the field's
// centre (400, 300, 0): the corners of its six faces (up, down, left, right,
// front, back), corner 0 at texture (0, 0), 1 at (1, 0), 2 at (1, 1), 3 at
// (0, 1). The scene draws the faces there and the image generator paints
// each face for exactly that place, so neighbouring faces join.
//
// Depends on nothing; holds no engine state.
#pragma once

#include <array>

constexpr std::array<int, 3> kSkyBoxCentre = {400, 300, 0};  // world x, y, z
constexpr int kSkyBoxHalfEdge = 512;

using SkyFaceCorners = std::array<std::array<int, 3>, 4>;  // world x, y, z of corners 0..3

constexpr std::array<SkyFaceCorners, 6> kSkyBoxCorners = {{
    {{{-112, 812, 512}, {912, 812, 512}, {912, -212, 512}, {-112, -212, 512}}},      // up
    {{{-112, 812, -512}, {912, 812, -512}, {912, -212, -512}, {-112, -212, -512}}},  // down
    {{{-112, -212, 512}, {-112, 812, 512}, {-112, 812, -512}, {-112, -212, -512}}},  // left
    {{{912, -212, 512}, {912, 812, 512}, {912, 812, -512}, {912, -212, -512}}},      // right
    {{{-112, 812, 512}, {912, 812, 512}, {912, 812, -512}, {-112, 812, -512}}},      // front
    {{{-112, -212, 512}, {912, -212, 512}, {912, -212, -512}, {-112, -212, -512}}},  // back
}};
