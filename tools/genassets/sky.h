// sky.h: the six sky-box faces "sky/Universe_*.png".
//
// The sky is one function of direction (nebula clouds, a galactic band and
// stars); each face samples it on the cube face it covers in the scene, with
// the face's corners as the scene places them, so neighbouring faces show the
// same colours along their shared edge whatever their orientation. Texel
// (i, j) of an N x N face shows the point corner0 + i/(N-1) (corner1 -
// corner0) + j/(N-1) (corner3 - corner0): the edge texels lie exactly on the
// cube's edges. Depends on canvas and noise.
#pragma once

#include <array>

#include "game/sky_box.h"
#include "tools/genassets/canvas.h"

namespace genassets {

struct SkyFace {
  const char* file;  // under the run directory
  SkyFaceCorners corners;  // as the scene places the face
};

constexpr int kSkySize = 512;
constexpr std::array<int, 3> kSkyCentre = kSkyBoxCentre;

constexpr std::array<SkyFace, 6> kSkyFaces = {{
    {"sky/Universe_u.png", kSkyBoxCorners[0]},
    {"sky/Universe_d.png", kSkyBoxCorners[1]},
    {"sky/Universe_l.png", kSkyBoxCorners[2]},
    {"sky/Universe_r.png", kSkyBoxCorners[3]},
    {"sky/Universe_f.png", kSkyBoxCorners[4]},
    {"sky/Universe_b.png", kSkyBoxCorners[5]},
}};

// Face `face` (0..5, the order above), opaque, kSkySize square.
Canvas DrawSkyFace(int face);

}  // namespace genassets
