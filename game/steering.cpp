// steering.cpp: the camera following the player and the player's turning and
// moving on the arrow keys (frame stages 4, 6 and 7).
//
// Works on a Testbed: the engine's key state, the player (playerAngle and
// the world's playerPos) and the camera; draws nothing.
#include <cmath>

#include "game/testbed.h"

namespace {

constexpr double kTurnStep = M_PI / 240;  // radians a frame
constexpr double kMoveStep = 2;           // units a frame

void ClampPlayer(Vector2& playerPos) {
    if (playerPos.x < 10) playerPos.x = 10;
    if (playerPos.x > 790) playerPos.x = 790;
    if (playerPos.y < 10) playerPos.y = 10;
    if (playerPos.y > 590) playerPos.y = 590;
}

}  // namespace

void CameraFollowPlayer(Testbed& testbed) {
    const Vector2& playerPos = testbed.bulletWorld.playerPos;
    testbed.cameraPos.x = static_cast<float>(playerPos.x + 8.4);
    testbed.cameraPos.y = static_cast<float>(playerPos.y + 8.4);
    testbed.cameraRot.z = static_cast<float>(testbed.playerAngle / M_PI * 180 + 90);
}

void SteerPlayer(Testbed& testbed) {
    HGE* hge = testbed.hge;
    double& playerAngle = testbed.playerAngle;
    if (hge->Input_GetKeyState(HGEK_LEFT)) playerAngle += kTurnStep;
    if (hge->Input_GetKeyState(HGEK_RIGHT)) playerAngle -= kTurnStep;
    if (playerAngle < 0) playerAngle += 2 * M_PI;
    if (playerAngle > 2 * M_PI) playerAngle -= 2 * M_PI;

    // Forward is (-cos, -sin) of the heading.
    Vector2& playerPos = testbed.bulletWorld.playerPos;
    if (hge->Input_GetKeyState(HGEK_UP)) {
        playerPos.x -= kMoveStep * std::cos(playerAngle);
        playerPos.y -= kMoveStep * std::sin(playerAngle);
        ClampPlayer(playerPos);
    }
    if (hge->Input_GetKeyState(HGEK_DOWN)) {
        playerPos.x += kMoveStep * std::cos(playerAngle);
        playerPos.y += kMoveStep * std::sin(playerAngle);
        ClampPlayer(playerPos);
    }
}
