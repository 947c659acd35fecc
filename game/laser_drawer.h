// laser_drawer.h: drawing the lasers in the 3D pass, after the bullets, in
// the plane z = 0 where the bullets lie: each live laser as a textured
// strip along the very points the world's latest frame cut it into (so it
// is drawn where it hits), a quad a segment, textured with the middle row of
// the sprite its look names (one of the ten bullet graphics of the sprite
// sheet), stretched along it and across its width, blended as that sprite's
// bullets are. A laser still warning is drawn as a thin faint line.
//
// Depends on the sprite table (game/sprites.h), the laser world
// (world/laser_world.h, through the run's bullet world), the engine's quad
// reservations and view transform (engine/hge.h). Works on a Testbed's
// (game/testbed.h) engine, sprites, run and workers, and the item list it
// keeps for the drawer.
//
// Invariants: the engine gets the same quads in the same order whatever the
// thread count (the lasers in slot order, each laser's segments from its
// first point on); with the testbed's cullBullets (the bullets' switch) a
// laser whose strip lies wholly outside the view is not sent (the test allows a wide margin for the
// vertex stage's rounding, so no pixel changes); a laser whose look names no bullet graphic is not
// drawn.
#pragma once

#include <cstdint>

class Testbed;

// One laser DrawLasers sends: its slot, its sprite, and where its quads
// start among the frame's.
struct LaserDrawItem {
    int32_t slot;
    int32_t sprite;
    int32_t firstQuad;
};

// The strip's colour: the fired laser's and the warning line's (0xAARRGGBB),
// and the warning line's width.
constexpr uint32_t kLaserColor = 0xE0FFFFFF;
constexpr uint32_t kLaserWarningColor = 0x60FFFFFF;
constexpr float kLaserWarningWidth = 1.5f;

// 3D pass step 5: every live laser, in slot order.
void DrawLasers(Testbed& testbed);
