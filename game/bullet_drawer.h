// bullet_drawer.h: drawing the bullets in the 3D pass: every live bullet as
// a record (position, colour, sprite) with the sprite its spriteIndex names,
// put in bulk into the engine's reservations -- shape instances when the
// engine takes them, else quads -- optionally leaving out the bullets the
// camera cannot see, and split over the testbed's workers when the pool is
// large.
//
// Depends on the sprite table (game/sprites.h: the depth sprites' textures,
// blend modes, extents and texture coordinates), the bullet world's pool and pass split
// (world/bullet_world.h), the engine's reservations and view transform
// (engine/hge.h) and its keep test (engine/hge_reject.h). Works on a
// Testbed's (game/testbed.h) engine, sprites, bullet world, workers and the
// chunk storage it keeps for the drawer from frame to frame.
//
// Invariants: the engine gets the same records in the same order whatever
// the thread count; a sprite is left with the colour of the last bullet drawn
// with it, as a SetColor per bullet would leave it, culled or not; a bullet
// whose spriteIndex names no depth sprite is not drawn and touches no sprite.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/hge.h"
#include "game/sprites.h"

class Testbed;

// Per sprite, the colour of the last bullet drawn with it, and which were.
struct SpriteTally {
    DWORD lastColor[kSpriteCount] = {};
    uint32_t drawn = 0;  // bit i: sprite i

    // A later range's tally over this one's.
    void Merge(const SpriteTally& later) {
        for (int i = 0; i < kSpriteCount; i++)
            if (later.drawn >> i & 1) lastColor[i] = later.lastColor[i];
        drawn |= later.drawn;
    }
};
// One chunk of DrawBullets's work on several threads: the records of the
// chunk's drawn bullets in slot order (made in place in the engine's
// reservation, or here), where the look (texture and blend mode) changes
// among them, and its sprites' tally. Kept from frame to frame so that the
// storage is made once.
struct BulletDrawChunk {
    std::vector<hgeShapeInstance> records;
    int32_t count = 0;
    // (first record, sprite whose texture and blend mode the run has)
    std::vector<std::pair<int32_t, int32_t>> runs;
    SpriteTally tally;
};

// 3D pass step 4: every live bullet with the sprite its spriteIndex names,
// in slot order. With the testbed's workers the records are made on several
// threads, a chunk of slots each, and handed to the engine in slot order: the
// same records in the same order as on one thread. With cullBullets, a
// bullet whose quad lies wholly outside the scene's view volume is not sent
// (the test allows for the vertex stage's rounding, so no pixel changes);
// its colour still counts as the sprite's last. A bullet the world has turned
// (BulletWorld::Turned) is drawn as its sprite's quad turned along its
// heading: a frame with any of them goes to the engine as turned instances
// (the upright bullets with their sprites' corners), made on the workers as
// the shape records are; where the engine has none, as quads on the calling
// thread.
void DrawBullets(Testbed& testbed);
