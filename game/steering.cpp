// steering.cpp: the camera following the player (frame stage 4). The
// player's turning and moving on the arrow keys (stages 6 and 7) is the
// run's (pattern/pattern_run.h), fed the frame's keys.
//
// Works on a Testbed's camera; draws nothing.
#include <cmath>

#include "game/testbed.h"

void CameraFollowPlayer(Testbed& testbed, const PlayerPose& player) {
    testbed.cameraPos.x = static_cast<float>(player.pos.x + 8.4);
    testbed.cameraPos.y = static_cast<float>(player.pos.y + 8.4);
    testbed.cameraRot.z = static_cast<float>(player.angle / M_PI * 180 + 90);
}
