// reference_world.h: BulletML files run by libbulletml, the format's
// reference runner (its public header API only), in a small world with the
// conventions lsbc's translation keeps (docs/bulletml.md): BulletML
// coordinates (x_bml = 800 - x), the emitter fixed with direction 180 and
// speed 0, each frame the emitter's actions, then every bullet's action in
// firing order (from the frame after its fire on), then every bullet moved
// by speed x (sin d, -cos d) + (h, v), culled outside -10 .. 810 x -10 ..
// 610 and retired closer than 6 to the player -- the test bed's own rules.
//
// Depends on libbulletml (Debian's libbulletml-dev). Used by the comparison
// test and the benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

class BulletMLParser;
class BulletMLRunner;
class BulletMLState;
class ReferenceRunner;

struct ReferenceBullet {
    double x, y, direction, speed, h = 0, v = 0;
    bool alive = true;
    int born = 0;                             // the frame it was fired in
    std::unique_ptr<ReferenceRunner> runner;  // null for a bullet without actions
};

class ReferenceWorld {
public:
    // `emitterX`, `emitterY`, `playerX`, `playerY` in field units.
    ReferenceWorld(const std::string& file, double rank, double fixedRand, double emitterX = 400,
                   double emitterY = 100, double playerX = 400, double playerY = 400);
    ~ReferenceWorld();
    ReferenceWorld(const ReferenceWorld&) = delete;
    ReferenceWorld& operator=(const ReferenceWorld&) = delete;

    void Frame();
    int frame() const { return turn_; }
    // In firing order, the dead ones too (alive false).
    const std::vector<ReferenceBullet>& bullets() const { return bullets_; }

private:
    friend class ReferenceRunner;
    double X(int id) const { return id < 0 ? emitterX_ : bullets_[static_cast<size_t>(id)].x; }
    double Y(int id) const { return id < 0 ? emitterY_ : bullets_[static_cast<size_t>(id)].y; }
    void Fire(int from, double direction, double speed, BulletMLState* state);

    double emitterX_, emitterY_, playerX_, playerY_, rank_, rand_;
    double emitterDirection_ = 180, emitterSpeed_ = 0, emitterH_ = 0, emitterV_ = 0;
    bool emitterEnded_ = false;
    int turn_ = 0;
    // The runners go before the parser they read (a runner made from a
    // state owns it).
    std::unique_ptr<BulletMLParser> parser_;
    std::unique_ptr<ReferenceRunner> top_;
    std::vector<ReferenceBullet> bullets_;
};
