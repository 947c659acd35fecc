// world.cpp: storage of the player's state (see world.h).
#include "game/world.h"

Vector2 playerPos;
double playerAngle = 0;
