// differential.h: a BulletML document run both ways side by side -- by the
// translation on the machine (bulletml_runner.h) and by libbulletml in the
// reference world (reference_world.h) -- and the live bullets compared
// after each frame: positions within 1e-6, counts exact but for bullets
// within 1e-9 of a cull or collision boundary (where the two may round a
// tie apart).
//
// Depends on the runner, the reference world (libbulletml) and the bullet
// world. Used by the corpus comparison, the generated-documents tests and
// the bulletml fuzz target.
#pragma once

#include <string>
#include <vector>

#include "tests/bulletml/bulletml_runner.h"
#include "tests/bulletml/reference_world.h"

struct BulletPoint {
    double x, y;  // BulletML coordinates
};

std::vector<BulletPoint> OurBullets(const BulletWorld& w);
std::vector<BulletPoint> TheirBullets(const ReferenceWorld& w);

// Empty when the two sets of live bullets agree; else what differs.
std::string CompareBullets(std::vector<BulletPoint> ours, std::vector<BulletPoint> theirs);

// Runs `xml` both ways for `frames` frames (at options.rank, $rand fixed at
// *options.fixedRand, the emitter where the options put it, the player at
// 400,400): empty when the bullets agree after every frame, else the first
// frame they do not ("after frame N: ..."), or why one side could not run
// the document.
std::string FirstDifference(const std::string& xml, const BulletMLOptions& options, int frames);

// Whether libbulletml reads the document; `why` says what it refused.
bool ReferenceAccepts(const std::string& xml, std::string& why);
