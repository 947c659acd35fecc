// reference_world.cpp: the reference world (see reference_world.h).
#include "tests/bulletml/reference_world.h"

// bulletmlparser-tinyxml.h needs the parser declared first.
#include <bulletml/bulletmlparser.h>

#include <bulletml/bulletmlparser-tinyxml.h>
#include <bulletml/bulletmlrunner.h>

#include <cmath>

// Connects libbulletml's runner callbacks to a small bullet world: each override reads or writes
// the emitter's fields when the id is -1, else one entry of the world's bullet vector. Fire
// appends to that vector and attaches a runner when it is given a state; Frame runs the emitter,
// then the older bullets, then moves and retires them. Runners keep a raw pointer to the world, so
// it must outlive them at the same address.
class ReferenceRunner : public BulletMLRunner {
public:
    ReferenceRunner(BulletMLParser* p, ReferenceWorld* w) : BulletMLRunner(p), w_(w), id_(-1) {}
    ReferenceRunner(BulletMLState* s, ReferenceWorld* w, int id)
        : BulletMLRunner(s), w_(w), id_(id) {}

    double getBulletDirection() override {
        return id_ < 0 ? w_->emitterDirection_ : Me().direction;
    }
    // In 0 .. 360: libbulletml fires a bullet with no direction at all at
    // the aim as given here, not brought into a range, and a later turn
    // "the shorter way" counts from that value; the translation's aim is in
    // 0 .. 360.
    double getAimDirection() override {
        // Direction 0 is up and angles grow clockwise, with y growing downwards: from (400,100) to
        // a player at (400,400), atan2(0, -300) gives 180, straight down.
        const double dx = w_->playerX_ - w_->X(id_), dy = w_->playerY_ - w_->Y(id_);
        const double d = std::atan2(dx, -dy) * 180 / M_PI;
        return d < 0 ? d + 360 : d;
    }
    double getBulletSpeed() override { return id_ < 0 ? w_->emitterSpeed_ : Me().speed; }
    double getDefaultSpeed() override { return 1; }
    double getRank() override { return w_->rank_; }
    void createSimpleBullet(double direction, double speed) override {
        w_->Fire(id_, direction, speed, nullptr);
    }
    void createBullet(BulletMLState* state, double direction, double speed) override {
        w_->Fire(id_, direction, speed, state);
    }
    int getTurn() override { return w_->turn_; }
    void doVanish() override {
        // An ended emitter only stops running its own actions; bullets already fired carry on.
        if (id_ < 0)
            w_->emitterEnded_ = true;
        else
            Me().alive = false;
    }
    void doChangeDirection(double d) override {
        (id_ < 0 ? w_->emitterDirection_ : Me().direction) = d;
    }
    void doChangeSpeed(double s) override { (id_ < 0 ? w_->emitterSpeed_ : Me().speed) = s; }
    // Added to the position each frame on top of the direction and speed, so it acts as a
    // velocity.
    void doAccelX(double h) override { (id_ < 0 ? w_->emitterH_ : Me().h) = h; }
    void doAccelY(double v) override { (id_ < 0 ? w_->emitterV_ : Me().v) = v; }
    double getBulletSpeedX() override { return id_ < 0 ? w_->emitterH_ : Me().h; }
    double getBulletSpeedY() override { return id_ < 0 ? w_->emitterV_ : Me().v; }
    double getRand() override { return w_->rand_; }

private:
    // Looked up on each call, since a fire can reallocate the vector and leave a kept reference
    // dangling. Needs id_ >= 0.
    ReferenceBullet& Me() { return w_->bullets_[static_cast<size_t>(id_)]; }
    ReferenceWorld* w_;
    int id_;  // -1: the emitter
};

ReferenceWorld::ReferenceWorld(const std::string& file, double rank, double fixedRand,
                               double emitterX, double emitterY, double playerX, double playerY)
    : emitterX_(800 - emitterX),
      emitterY_(emitterY),
      playerX_(800 - playerX),
      playerY_(playerY),
      rank_(rank),
      rand_(fixedRand) {
    parser_ = std::make_unique<BulletMLParserTinyXML>(file.c_str());
    parser_->build();
    top_ = std::make_unique<ReferenceRunner>(parser_.get(), this);
}

// Defined here because the header only forward-declares the types its unique_ptrs delete.
ReferenceWorld::~ReferenceWorld() = default;

void ReferenceWorld::Fire(int from, double direction, double speed, BulletMLState* state) {
    ReferenceBullet b;
    b.x = X(from);
    b.y = Y(from);
    b.direction = direction;
    b.speed = speed;
    b.born = turn_;
    // Entries are never erased, so the index stays a valid id for the bullet's whole life.
    const int id = static_cast<int>(bullets_.size());
    if (state) {
        b.runner = std::make_unique<ReferenceRunner>(state, this, id);
    }
    bullets_.push_back(std::move(b));
}

void ReferenceWorld::Frame() {
    if (!emitterEnded_) top_->run();
    // Bullets fired by other bullets during the loop lie beyond n; those the emitter just fired
    // lie within it and are held back by `born`.
    const size_t n = bullets_.size();
    for (size_t i = 0; i < n; i++) {
        ReferenceBullet& b = bullets_[i];
        // run() may fire, which may move the vector: index it anew.
        if (b.alive && b.runner && b.born < turn_) {
            // The runner stays put on the heap when the vector moves, whereas `b` may dangle once
            // run() fires.
            ReferenceRunner* r = b.runner.get();
            r->run();
        }
    }
    // Includes bullets fired this frame, which therefore move at once.
    for (ReferenceBullet& b : bullets_) {
        if (!b.alive) continue;
        const double r = b.direction * M_PI / 180;
        b.x += b.speed * std::sin(r) + b.h;
        b.y += -b.speed * std::cos(r) + b.v;
        // Outside the field, or nowhere at all (a NaN coordinate).
        if (!(b.x >= -10 && b.x <= 810 && b.y >= -10 && b.y <= 610)) b.alive = false;
        const double dx = b.x - playerX_, dy = b.y - playerY_;
        if (std::sqrt(dx * dx + dy * dy) < 6) b.alive = false;
    }
    turn_++;
}
