// preview_scene.h: the preview tool's stand-in for the game's 3D pass: the
// scene seen through the game's camera, traced per pixel from the nine
// images: the sky box (from wherever the camera stands inside it), the player
// markers, bullets lying flat on the field, and the fence walls, in the
// game's drawing order, with no depth test, as the never-cleared target shows
// them once things have stayed put for a while. Used by genassets_preview only.
#pragma once

#include "tools/genassets/preview_image.h"

namespace preview {

struct Assets {
  Picture sheet, logo, fence, faces[6];
};

struct View {
  double playerX, playerY, playerAngle;  // as the game keeps them
  float cameraZ, cameraTilt;             // cameraPos.z, cameraRot.x (degrees)
  float headingDistance;
  float spin;                            // the markers' spin angle
};

// Renders the view into t (any size; 4 : 3 like the game's target), with a
// handful of bullet patterns in front of the player.
void RenderScene(Target& t, const Assets& a, const View& v);

}  // namespace preview
