// world.h: the player's state, shared by the frame loop (steering), the bullet
// pool (collision tests), the markers and the overlay.
//
// Depends on nothing; holds no engine state, so the script side (and the
// headless runner) can use it without a window.
#pragma once

struct Vector2 {
    double x = 0, y = 0;
};

// Set to (400, 400) and pi/2 at start-up; steered every frame (game/frame.cpp).
extern Vector2 playerPos;
extern double playerAngle;  // radians, 0 .. 2 pi; pi/2 faces towards smaller y
