// reference_evaluator.cpp: the tree-walking interpreter of the pattern
// language (see reference_evaluator.h). It follows the language's rules as
// docs/language.md gives them, not the code generator's choices.
#include "tests/lang/reference_evaluator.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lang/analyzer.h"
#include "lang/math_routines.h"
#include "lang/semantics.h"
#include "script/host_functions.h"
#include "tests/support/segment_distance.h"
#include "world/bullet_world.h"

namespace reference {

using namespace lang;

// The machine multiplies by -1.0 at run time; a C++ compiler may turn
// "x * -1.0" into a negation, which differs for the sign of a NaN.
double NegativeOne() {
    // The volatile read hides the value from the optimiser, so a caller's product stays a
    // multiplication.
    static volatile double minusOne = -1.0;
    return minusOne;
}

namespace {

bool Above(double v) { return RealIsAboveZero(v); }
bool Below(double v) { return RealIsBelowZero(v); }
bool Zero(double v) { return RealIsZero(v); }
// Two products from left to right, each rounded by itself; one squared constant could round
// differently.
double Scaled(double v) { return v * math::kScale * math::kScale; }

// Splits x degrees into q quarter turns and a rest t in radians, at most an eighth of a turn
// either way. For x = 450 the whole turn goes first and leaves 90; 90 / 90 + 4.5 = 5.5 gives q =
// 5, and the rest is 0. The low two bits of q, here 1, are the quadrant.
void Reduce(double x, int shift, double& t, double& t2, int32_t& q) {
    double f1 = x / 360.0;
    q = RealToInt(f1);
    f1 = static_cast<double>(q) * 360.0;
    double f2 = x - f1;
    // The rest lies between -360 and 360, so the quotient plus 4.5 is positive and cutting off its
    // fraction rounds to the nearest quarter. The extra 4 quarters are a whole turn and vanish
    // when the caller looks at the quadrant.
    f1 = f2 / 90.0 + 4.5;
    q = RealToInt(f1);
    f1 = (static_cast<double>(q) - 4.0) * 90.0;
    f2 -= f1;
    // A cosine is the sine a quarter turn further on, so Cos passes a shift of 1.
    if (shift) q = IntAdd(q, shift);
    t = f2 * kRadiansPerDegree;
    t2 = t * t;
}
// Horner's scheme from the highest coefficient down. The series is odd, so it runs in t2 and one
// factor t is multiplied in last; another order would round differently.
double SinPoly(double t, double t2) {
    double p = math::kSin[7];
    for (int k = 6; k >= 0; k--) p = p * t2 + math::kSin[k];
    return p * t;
}
double CosPoly(double t2) {
    double p = math::kCos[8];
    for (int k = 7; k >= 0; k--) p = p * t2 + math::kCos[k];
    return p;
}
double SinCos(double x, int shift) {
    double t, t2;
    int32_t q;
    Reduce(x, shift, t, t2, q);
    // Quadrants 1 and 3 take the cosine series and 2 and 3 change the sign. Sin(-100) has q = 3
    // and a rest of -10 degrees, which gives -cos(-10).
    q &= 3;
    double p = (q & 1) ? CosPoly(t2) : SinPoly(t, t2);
    if (q & 2) p *= NegativeOne();
    return p;
}

}  // namespace

double Sin(double x) { return SinCos(x, 0); }
double Cos(double x) { return SinCos(x, 1); }
double Tan(double x) {
    double t, t2;
    int32_t q;
    Reduce(x, 0, t, t2, q);
    const double s = SinPoly(t, t2), c = CosPoly(t2);
    // A quarter turn further the tangent is -cos/sin. Half turns change the sign of both series
    // and cancel, so the low bit of q is enough.
    if (q & 1) return c / s * NegativeOne();
    return s / c;
}
// Folds the point into the first eighth of the circle, takes the arctangent there and unfolds the
// angle, in degrees. For y = -2, x = -1 both signs are dropped and the two swapped, so z = 1/2
// gives 26.57; the swap makes it 63.43, the negative x 116.57 and the negative y -116.57.
double Atan2(double y, double x) {
    const bool xNeg = Below(Scaled(x)), yNeg = Below(Scaled(y));
    double ax = x, ay = y;
    if (xNeg) ax *= NegativeOne();
    if (yNeg) ay *= NegativeOne();
    const bool swap = Above(Scaled(ay - ax));
    double num = swap ? ax : ay, den = swap ? ay : ax;
    // den is the larger of the two magnitudes, so a zero here means both are zero; the answer is
    // then 0 instead of 0/0.
    if (Zero(Scaled(den))) return 0.0;
    double z = num / den, base = 0.0;
    // z runs from 0 to 1. Above the tangent of 15 degrees it is turned back by 30 with the tangent
    // difference formula, which keeps the series' argument within 15 degrees either way; base puts
    // the 30 back.
    if (Above(z - math::kTan15)) {
        z = (z - math::kInvSqrt3) / (z * math::kInvSqrt3 + 1.0);
        base = 30.0;
    }
    const double u2 = z * z;
    double p = math::kAtan[11];
    for (int k = 10; k >= 0; k--) p = p * u2 + math::kAtan[k];
    p = p * z * math::kDegreesPerRadian + base;
    // The folds are undone in the reverse of the order they were made: swap, then the sign of x,
    // then that of y.
    if (swap) p = p * NegativeOne() + 90.0;
    if (xNeg) p = p * NegativeOne() + 180.0;
    if (yNeg) p *= NegativeOne();
    return p;
}
// Scales x by powers of four into 1 .. 4, takes the root there with a fixed number of Newton steps
// and scales back. Throughout, the root of x equals the root of m times s, so each factor put on m
// goes inverted, as its square root, on s.
double Sqrt(double x) {
    if (!Above(Scaled(x))) {
        // Handing back x itself, not a constant, keeps the sign of a negative zero.
        if (Zero(Scaled(x))) return x;
        volatile double zero = 0.0;  // computed as the machine does it (a constant 0/0 would fold to +NaN)
        return zero / zero;
    }
    // Infinity has to leave here: the scaling loop below would multiply it for ever without making
    // it smaller.
    if (Above(x - math::kMaxReal)) return x;
    double m = x, s = 1.0;
    while (!Below(m - math::kTwo64)) {
        m *= math::kTwoMinus64;
        s *= math::kTwo32;
    }
    // The other end: tiny values are raised until m is at least 2^-64, so that the halving steps
    // below can reach 1.
    while (Below(m * math::kTwo64 - 1.0)) {
        m *= math::kTwo64;
        s *= math::kTwoMinus32;
    }
    if (!Below(m - 1.0)) {
        // Each power is tried once, the largest first. For m = 100, 16 fits and leaves 6.25 with s
        // = 4, then 4 fits and leaves 1.5625 with s = 8; the root 1.25 times 8 is 10.
        for (int e : {32, 16, 8, 4, 2}) {
            if (!Below(m - std::ldexp(1.0, e))) {
                m *= std::ldexp(1.0, -e);
                s *= std::ldexp(1.0, e / 2);
            }
        }
    } else {
        // The mirror of the branch above: m is raised while the product stays under 1. For 0.01 it
        // becomes 0.16, then 0.64, with s = 0.125.
        for (int e : {32, 16, 8, 4, 2}) {
            if (Below(m * std::ldexp(1.0, e) - 1.0)) {
                m *= std::ldexp(1.0, e);
                s *= std::ldexp(1.0, -e / 2);
            }
        }
        // The powers above leave m between 1/4 and 1, so one more factor of 4 brings it to at
        // least 1. The 0.64 becomes 2.56 with s = 0.0625, and 1.6 times 0.0625 is 0.1.
        if (Below(m - 1.0)) {
            m *= 4.0;
            s *= 0.5;
        }
    }
    // The chord of the root between 1 and 4, exact at both ends: m = 4 gives 2. In between it is
    // off by less than 6 percent.
    double r = (m + 2.0) * math::kThird;
    // A Newton step about halves the square of the relative error, so four steps from this start
    // pass the precision of a double. The count is fixed, with no test for convergence.
    for (int i = 0; i < 4; i++) r = (r + m / r) * 0.5;
    return r * s;
}

}  // namespace reference

namespace {

using namespace lang;

// A script value: `real` says which of i and r counts, and Int and Real below leave the other at
// 0. Code that reads i straight from a real value would therefore see 0, hence AsReal and Convert.
struct V {
    bool real = false;
    int32_t i = 0;
    double r = 0;
};
V Int(int32_t v) { return V{false, v, 0}; }
V Real(double v) { return V{true, 0, v}; }
double AsReal(const V& v) { return v.real ? v.r : static_cast<double>(v.i); }
// A whole number widens to a double exactly; the way back goes through RealToInt, as everywhere
// else in the evaluator where a real becomes whole.
V Convert(const V& v, Type t) {
    if (t == Type::Real) return Real(AsReal(v));
    return v.real ? Int(RealToInt(v.r)) : v;
}
// What a variable without an initialiser holds, and what a routine returns when it ends without a
// return.
V Zero(Type t) { return t == Type::Real ? Real(0.0) : Int(0); }

// A script's fatal error, thrown from deep inside an evaluation. Run catches it on the scheduler's
// thread; on a task's thread TaskBody turns it into error_ first.
struct Fatal {
    std::string what;
};

// The evaluator's own bullet world, written from the rules rather than taken
// from world/: bullets in slots (the lowest free one first), a generation
// per slot for handles (generation << 20 | slot, 1 .. 2047 wrapping),
// motion over time, and the frame: the motion, then the move, the cull and
// the tests against the player, each bullet in slot order.
struct Motion {
    // Until a write through Set makes this true, the frame skips the slot's motion altogether.
    bool has = false;
    // Frames left for each part: -1 runs for ever, 0 is spent, and a positive count goes down by
    // one a frame.
    int32_t accelFrames = -1, spinFrames = -1, componentFrames = -1;
    // Every comparison with NaN is false, so a NaN speedLimit means there is none.
    double accel = 0, speedLimit = std::numeric_limits<double>::quiet_NaN();
    // spinCos and spinSin belong to spin and must be written with it: the frame rotates by them
    // and looks at spin only to see whether it is 0.
    double spin = 0, spinCos = 1, spinSin = 0;
    double vx = 0, vy = 0, ax = 0, ay = 0;
    double maxSpeed = -1;  // a cap when >= 0
};

// A bullet's radii and heading flag, all of them kept per slot here (the
// world keeps only those that differ from the defaults).
struct Shape {
    double hit = 6, graze = 16;
    int32_t turned = 0;
};

// Keeps its bullets in parallel vectors indexed by slot, with entry 0 unused. Positive slot
// numbers mean bullets, negative ones lasers and 0 nothing, so callers get a slot from SlotOf,
// test it against 0 and pass it on to At, MotionOf or Retire. The vectors grow and never shrink,
// which lets generations outlive the bullets.
class ModelWorld {
public:
    Vector2 player;
    // The highest slot in use since the last Empty. It does not fall when bullets die, so dead
    // slots below it still show up in Slots.
    int32_t top = 0, collisions = 0;

    // Takes the lowest dead slot, or the one above top when all are live, and returns the slot,
    // not a handle. It may reallocate the vectors, so a reference from At must not be kept across
    // it.
    int32_t Make(const Bullet& b) {
        int32_t slot = 1;
        while (slot <= top && bullets_[slot].active) slot++;
        if (slot > top) {
            top = slot;
            // After Empty, top is small again while the vectors keep their size; the old entries,
            // generations included, are then reused.
            if (static_cast<int32_t>(bullets_.size()) <= slot) {
                bullets_.resize(slot + 1, Bullet{});
                generation_.resize(slot + 1, 0);
                motion_.resize(slot + 1);
                shape_.resize(slot + 1);
            }
        }
        bullets_[slot] = b;
        // Runs 1 .. 2047 and then from 1 again: 2047 % 2047 + 1 = 1. Skipping 0 keeps handles from
        // being 0, and 11 bits above the 20 of the slot leave the sign bit clear for lasers.
        generation_[slot] = generation_[slot] % 2047 + 1;
        motion_[slot] = Motion{};
        shape_[slot] = Shape{};
        if (static_cast<int32_t>(birth_.size()) <= slot) birth_.resize(slot + 1, 0);
        // Birth numbers let a walk tell the bullets that were there when it began from those its
        // own body fires, even into a slot freed meanwhile.
        birth_[slot] = made++;
        return slot;
    }
    // The walk's next bullet: live, above `after`, in a slot with a handle,
    // born before `mark`; 0 when there is none.
    int32_t NextLive(int32_t after, uint32_t mark) const {
        // The signed difference still orders births after the counter wraps, as long as they are
        // less than 2^31 apart. With mark 5, birth 4 gives 1 and is visited, while birth 5 gives 0
        // and is not.
        for (int32_t slot = after + 1; slot <= top && slot <= (1 << 20) - 1; slot++)
            if (bullets_[slot].active && static_cast<int32_t>(mark - birth_[slot]) > 0) return slot;
        return 0;
    }
    int32_t Live() const {
        int32_t n = 0;
        for (int32_t slot = 1; slot <= top; slot++) n += bullets_[slot].active ? 1 : 0;
        return n;
    }
    // Those within r of (x, y) retired (all for r = +inf); how many.
    int32_t Clear(double x, double y, double r) {
        int32_t n = 0;
        for (int32_t slot = 1; slot <= top; slot++) {
            if (!bullets_[slot].active) continue;
            // An infinite radius skips the distance test, so a bullet with a NaN coordinate goes
            // as well. With a finite radius its NaN distance fails `<= r` and it stays.
            if (r != std::numeric_limits<double>::infinity() &&
                !(Distance(bullets_[slot].x, bullets_[slot].y, x, y) <= r))
                continue;
            Retire(slot);
            n++;
        }
        return n;
    }
    uint32_t made = 0;  // the bullets made so far: the next one's birth number
    int32_t Handle(int32_t slot) const {
        // A slot that does not fit in 20 bits gets handle 0, which names nothing. Generation 1 in
        // slot 5 gives 1048581.
        return slot > (1 << 20) - 1 ? 0 : generation_[slot] << 20 | slot;
    }
    // The live bullet's slot, or 0 when the handle is stale.
    int32_t SlotOf(int32_t handle) const {
        // Bit 31 marks a laser, which makes the handle negative. The slot comes back negated, so
        // one number tells the callers both what it is and where.
        if (handle < 0) {
            const uint32_t h = static_cast<uint32_t>(handle);
            const size_t slot = h & 0xFFFF;
            if (slot < 1 || slot >= lasers_.size() || !lasers_[slot].b.active) return 0;
            return laserGeneration_[slot] == static_cast<int32_t>(h >> 16 & 0x7FFF)
                       ? -static_cast<int32_t>(slot)
                       : 0;
        }
        // The live test is needed beside the generation: a retired bullet keeps its generation
        // until Make reuses the slot.
        const int32_t slot = handle & ((1 << 20) - 1);
        if (handle <= 0 || slot < 1 || slot > top || !bullets_[slot].active) return 0;
        return (handle >> 20) == generation_[slot] ? slot : 0;
    }
    Bullet& At(int32_t slot) { return slot < 0 ? LaserAt(slot).b : bullets_[slot]; }
    Motion& MotionOf(int32_t slot) { return slot < 0 ? LaserAt(slot).m : motion_[slot]; }
    // For bullets alone: a laser's negative slot must be turned away before, as Get and Set do.
    Shape& ShapeOf(int32_t slot) { return shape_[slot]; }
    void Retire(int32_t slot) {
        if (slot < 0) {
            LaserAt(slot).b.active = 0;
            return;
        }
        bullets_[slot].active = 0;
        // The motion pass in Frame looks at `has` and not at `active`, so leftover motion would go
        // on moving a dead bullet's recorded position.
        motion_[slot] = Motion{};
        shape_[slot] = Shape{};
    }
    // Generations and the birth counter are left as they are, so a handle from before does not
    // come to name the next bullet in its slot.
    void Empty() {
        for (int32_t i = 1; i <= top; i++) motion_[i] = Motion{};
        top = 0;
        for (ModelLaser& l : lasers_) l.b.active = 0;
    }
    // Starts past the unused entry 0, so element 0 is slot 1.
    std::vector<Bullet> Slots() const {
        return std::vector<Bullet>(bullets_.begin() + 1, bullets_.begin() + 1 + top);
    }
    // Slots 1 .. top: the live bullets' shapes, the defaults for the others.
    std::vector<BulletShape> Shapes() const {
        std::vector<BulletShape> out;
        for (int32_t i = 1; i <= top; i++)
            out.push_back(bullets_[i].active
                              ? BulletShape{shape_[i].hit, shape_[i].graze, shape_[i].turned}
                              : BulletShape{});
        return out;
    }

    // A frame of motion over time, applied to a bullet or a laser alike.
    static void ApplyMotion(Bullet& b, Motion& m) {
        // A spent part (0) is skipped; -1 and positive counts run.
        if (m.accelFrames != 0) {
            if (m.accel != 0) {
                double v = b.speed + m.accel;
                // The limit is tested on the side the speed is heading for, so a rounding error
                // cannot carry it past the target.
                if (m.accel > 0 ? v > m.speedLimit : v < m.speedLimit) v = m.speedLimit;
                // The cap on the side the accel pushes toward.
                if (m.maxSpeed >= 0) {
                    if (m.accel > 0 && v > m.maxSpeed) v = m.maxSpeed;
                    if (m.accel < 0 && v < -m.maxSpeed) v = -m.maxSpeed;
                }
                b.speed = v;
            }
            // Counted after use, so n frames make exactly n changes: from speed 2 with accel 1 and
            // 3 frames, 3, 4 and 5.
            if (m.accelFrames > 0) m.accelFrames--;
        }
        if (m.spinFrames != 0) {
            if (m.spin != 0) {
                // Both old components are copied first, because dirX is overwritten before dirY is
                // worked out.
                const double dx = b.dirX, dy = b.dirY;
                b.dirX = dx * m.spinCos - dy * m.spinSin;
                b.dirY = dx * m.spinSin + dy * m.spinCos;
            }
            if (m.spinFrames > 0) m.spinFrames--;
        }
        // A part that adds nothing is skipped (adding 0 to -0 would
        // change its sign).
        if (m.componentFrames != 0 && (m.ax != 0 || m.ay != 0)) {
            m.vx += m.ax;
            m.vy += m.ay;
            // The cap on the length ax and ay leave (vx, vy) at.
            if (m.maxSpeed >= 0) {
                const double len2 = m.vx * m.vx + m.vy * m.vy;
                // Comparing squares leaves the root for the case that needs it; both components
                // then shrink by the same factor, so the direction stays.
                if (len2 > m.maxSpeed * m.maxSpeed) {
                    const double k = m.maxSpeed / std::sqrt(len2);
                    m.vx = m.vx * k;
                    m.vy = m.vy * k;
                }
            }
        }
        // Counted outside the block above, so the frames pass even when ax and ay are both 0.
        if (m.componentFrames != 0) {
            if (m.componentFrames > 0) m.componentFrames--;
        }
        // The velocity built up stays after the component change has run out, so the bullet goes
        // on drifting by it each frame.
        if (m.vx != 0 || m.vy != 0) {
            b.x += m.vx;
            b.y += m.vy;
        }
    }

    // Motion is finished for every bullet before the first one moves or is tested, and lasers come
    // last. Within the second loop a bullet moves, is culled and is then tested.
    void Frame() {
        for (int32_t i = 1; i <= top; i++) {
            Motion& m = motion_[i];
            if (!m.has) continue;
            ApplyMotion(bullets_[i], m);
        }
        for (int32_t i = 1; i <= top; i++) {
            Bullet& b = bullets_[i];
            if (!b.active) continue;
            // The stored direction points backwards: a bullet travels against it. That is why the
            // language's angle and the stored one lie half a turn apart in ReadField and TurnTo.
            b.x = b.x - b.speed * b.dirX;
            b.y = b.y - b.speed * b.dirY;
            // Outside the field, or nowhere at all (a NaN coordinate).
            if (!(b.x >= -10 && b.x <= 810 && b.y >= -10 && b.y <= 610)) b.active = 0;
            // The distance is taken after the move and also for a bullet just culled, which can
            // still count as a collision. With a NaN coordinate both tests below are false.
            const double d = Distance(b.x, b.y, player.x, player.y);
            if (d < shape_[i].hit) {
                b.active = 0;
                collisions++;
            } else if (d < shape_[i].graze && b.semiCollidable) {
                // A graze uses up the flag, so one bullet grazes once.
                b.semiCollidable = 0;
            }
            if (!b.active) {
                motion_[i] = Motion{};
                shape_[i] = Shape{};
            }
        }
        LaserFrame();
    }

    // ---- lasers, from their rules: handles with bit 31 set, the
    // generation (1 .. 32767, wrapping) in bits 16 .. 30, the slot (the
    // lowest free one of 1 .. 65534) below; a laser's slot is given out
    // here as minus its number, so At and MotionOf reach its record as
    // a bullet's.
    struct ModelLaser {
        Bullet b{};  // x, y, dirX, dirY, speed, active, semiCollidable, spriteIndex (the look)
        Motion m;
        // kind is 1 for Laser, 2 for LooseLaser and 3 for CurvyLaser. warn counts the frames left
        // before it can hit, touching is 1 while it hits the player, and nodes is the most points
        // a kind 3 body keeps.
        int32_t kind = 0, warn = 0, touching = 0, nodes = 0;
        double length = 0, width = 0;
        std::vector<Vector2> body;  // newest first
    };
    // Returns the finished handle, where Make returns a slot. It may grow lasers_, so a reference
    // from LaserAt does not survive it.
    int32_t MakeLaser(int32_t kind, double x, double y, double speed, double angle, double length,
                      int32_t nodes, double width, int32_t look, int32_t warn) {
        size_t slot = 1;
        while (slot < lasers_.size() && lasers_[slot].b.active) slot++;
        if (slot > 65534) throw std::runtime_error("laser table full");
        if (slot == lasers_.size()) {
            lasers_.emplace_back();
            laserGeneration_.push_back(0);
        }
        ModelLaser& l = lasers_[slot];
        // A fresh record clears the motion and body of the slot's last laser, which Retire leaves
        // in place.
        l = ModelLaser{};
        l.b.x = x, l.b.y = y, l.b.dirX = std::cos(angle), l.b.dirY = std::sin(angle);
        l.b.speed = speed, l.b.active = 1, l.b.semiCollidable = 1, l.b.spriteIndex = look;
        l.kind = kind, l.length = length, l.width = width, l.warn = warn > 0 ? warn : 0;
        if (kind == 3) {
            l.nodes = std::min(std::max(nodes, 1), 1024);
            l.body = {Vector2{x, y}};
        }
        // Wraps from 32767 to 1 and skips 0, filling the 15 bits between slot and sign. The first
        // laser in slot 1 gets 0x80010001.
        laserGeneration_[slot] = laserGeneration_[slot] % 32767 + 1;
        return static_cast<int32_t>(0x80000000u |
                                    static_cast<uint32_t>(laserGeneration_[slot]) << 16 |
                                    static_cast<uint32_t>(slot));
    }
    ModelLaser& LaserAt(int32_t slot) { return lasers_[static_cast<size_t>(-slot)]; }
    // Slots are reported as positive numbers here, unlike the negated ones inside the evaluator.
    std::vector<LaserState> Lasers() const {
        std::vector<LaserState> out;
        for (size_t s = 1; s < lasers_.size(); s++) {
            const ModelLaser& l = lasers_[s];
            if (!l.b.active) continue;
            out.push_back(LaserState{static_cast<int32_t>(s), l.kind, l.b.spriteIndex, l.warn,
                                     l.touching, l.b.semiCollidable, l.nodes, l.b.x, l.b.y,
                                     l.b.dirX, l.b.dirY, l.b.speed, l.length, l.width,
                                     l.kind == 3 ? l.body : std::vector<Vector2>{}});
        }
        return out;
    }

    // A point neither NaN nor infinite nor farther than 2^40 from the field
    // (where whether a segment crosses it is rounding): any other is nowhere,
    // and its laser is retired.
    static bool WithinReach(Vector2 q) {
        // A NaN fails both comparisons, so it counts as out of reach without a test of its own.
        return std::fabs(q.x) <= 1099511627776.0 && std::fabs(q.y) <= 1099511627776.0;
    }

    // Whether a segment has a point in -10 .. 810 x -10 .. 610: an end
    // inside, or a crossing of one of the box's edges.
    static bool MeetsField(Vector2 a, Vector2 b) {
        if (!WithinReach(a) || !WithinReach(b)) return false;
        auto inside = [](Vector2 p) {
            return p.x >= -10 && p.x <= 810 && p.y >= -10 && p.y <= 610;
        };
        if (inside(a) || inside(b)) return true;
        // Tells on which side of the line from p to q the point r lies, as the sign of a cross
        // product, with 0 for a point on the line.
        auto turn = [](Vector2 p, Vector2 q, Vector2 r) {
            const double t = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
            return t > 0 ? 1 : t < 0 ? -1 : 0;
        };
        // In order round the box, so each corner and the next make one edge.
        const Vector2 c[4] = {{-10, -10}, {810, -10}, {810, 610}, {-10, 610}};
        for (int k = 0; k < 4; k++) {
            const Vector2 e = c[k], f = c[(k + 1) % 4];
            // The ends of each segment must lie on different sides of the other's line, or on it,
            // for the product to be zero or less.
            if (turn(a, b, e) * turn(a, b, f) <= 0 && turn(e, f, a) * turn(e, f, b) <= 0)
                return true;
        }
        return false;
    }

    void LaserFrame() {
        // Lasers are tested against the player's path since the last frame. The first frame has no
        // earlier place, so the path is a single point.
        const Vector2 from = hasLast_ ? lastPlayer_ : player;
        lastPlayer_ = player;
        hasLast_ = true;
        for (size_t s = 1; s < lasers_.size(); s++) {
            ModelLaser& l = lasers_[s];
            Bullet& b = l.b;
            if (!b.active) continue;
            if (l.m.has) ApplyMotion(b, l.m);
            b.x = b.x - b.speed * b.dirX;
            b.y = b.y - b.speed * b.dirY;
            std::vector<Vector2> p;
            if (l.kind == 1) {
                // Kind 1 reaches out from its origin the way it would travel, which is against the
                // stored direction.
                p = {{b.x, b.y}, {b.x - l.length * b.dirX, b.y - l.length * b.dirY}};
            } else if (l.kind == 2) {
                // Kind 2 trails behind its head, so its length is added along the stored
                // direction.
                p = {{b.x, b.y}, {b.x + l.length * b.dirX, b.y + l.length * b.dirY}};
            } else {
                // A curvy laser's body is the trail of its head: each frame adds the new place in
                // front. One point is added a frame and SetLength trims the body itself, so
                // dropping one from the end is enough.
                l.body.insert(l.body.begin(), Vector2{b.x, b.y});
                if (static_cast<int32_t>(l.body.size()) > l.nodes) l.body.pop_back();
                p = l.body;
            }
            // Retired when wholly outside, or when any point is not finite
            // or beyond the reach.
            bool in = MeetsField(p[0], p[0]);
            // The first point was tested alone above, because a body of one node has no segment to
            // test.
            for (size_t k = 0; k + 1 < p.size(); k++) in = in || MeetsField(p[k], p[k + 1]);
            bool somewhere = true;
            for (const Vector2& q : p) somewhere = somewhere && WithinReach(q);
            in = in && somewhere;
            if (!somewhere) {
                // Nowhere: no hit on its way out.
                if (l.warn > 0) l.warn--;
                l.touching = 0;
            } else if (l.warn > 0) {
                // The frame that takes the count to 0 is still harmless, so warn = 2 gives two
                // harmless frames and the third can hit.
                l.warn--;
                l.touching = 0;
            } else {
                // Begins with the first point as a segment of no length, which covers a body of
                // one node; the real segments can then only bring the distance down.
                double d = SegmentDistance(from, player, p[0], p[0]);
                for (size_t k = 0; k + 1 < p.size(); k++)
                    d = std::min(d, SegmentDistance(from, player, p[k], p[k + 1]));
                const double h = l.width / 2;
                // With width 8 a distance under 4 is a hit and one under 14 a graze.
                if (d < h) {
                    // Counted on the change from apart to touching, so one long contact is one
                    // collision. The laser stays, unlike a bullet that hits.
                    if (!l.touching) collisions++;
                    l.touching = 1;
                    b.semiCollidable = 0;
                } else {
                    l.touching = 0;
                    if (d < h + 10) b.semiCollidable = 0;
                }
            }
            // Done last, so a laser leaving the field can still hit in its last frame.
            if (!in) b.active = 0;
        }
    }

private:
    // Entry 0 is a placeholder: laser slots start at 1, so a negated slot is never 0, which SlotOf
    // uses for a stale handle.
    std::vector<ModelLaser> lasers_{ModelLaser{}};
    std::vector<int32_t> laserGeneration_{0};
    Vector2 lastPlayer_;
    bool hasLast_ = false;

public:
    // A curvy laser's body keeps `v` nodes from now (1 .. 1024, whole,
    // toward zero; NaN: 1), its oldest dropped; another's length is `v`.
    void SetLength(int32_t slot, double v) {
        ModelLaser& l = LaserAt(slot);
        if (l.kind != 3) {
            l.length = v;
            return;
        }
        // NaN has to be caught first, as it would pass through both comparisons and reach the
        // integer cast. A length of 7.9 keeps 7 nodes.
        const double c = std::isnan(v) ? 1.0 : std::min(std::max(v, 1.0), 1024.0);
        l.nodes = static_cast<int32_t>(c);
        // This only shortens the body; a larger count fills up by one point a frame.
        if (static_cast<int32_t>(l.body.size()) > l.nodes)
            l.body.resize(static_cast<size_t>(l.nodes));
    }

private:
    // Entry 0 of each vector is unused, so slot numbers index directly. Make resizes all of them,
    // and a new per-slot vector needs a line there and, if it holds state, a reset.
    std::vector<Bullet> bullets_{Bullet{}};
    std::vector<int32_t> generation_{0};
    std::vector<Motion> motion_{Motion{}};
    std::vector<Shape> shape_{Shape{}};
    std::vector<uint32_t> birth_{0};
};

// A frame count carried as a real: whole frames toward zero, any negative
// one (and one beyond the integers) for ever.
int32_t FrameCount(double v) {
    const int32_t n = RealToInt(v);
    return n < 0 ? -1 : n;
}

// Reads one property as a double, in the machine's units (radians). A property the thing does not
// have is fatal, whereas Set ignores a write to it. `slot` must be a live one, as the lookups here
// do not check it.
double Get(ModelWorld& w, int32_t slot, int p) {
    // The length of a curvy laser is its node count, the value SetLength writes.
    if (slot < 0 && p == prop::kLength)
        return w.LaserAt(slot).kind == 3 ? w.LaserAt(slot).nodes : w.LaserAt(slot).length;
    if (slot < 0 && p == prop::kWidth) return w.LaserAt(slot).width;
    if (slot > 0 && (p == prop::kLength || p == prop::kWidth)) throw Fatal{"no such property"};
    // A laser has no shape and no colour of a bullet's.
    const bool shapeField =
        p == prop::kHit || p == prop::kGraze || p == prop::kColor || p == prop::kTurned;
    if (slot < 0 && shapeField) throw Fatal{"no such property"};
    const Bullet& b = w.At(slot);
    const Motion& m = w.MotionOf(slot);
    switch (p) {
    case prop::kX: return b.x;
    case prop::kY: return b.y;
    case prop::kSpeed: return b.speed;
    // Direction is stored as a vector, so the angle comes back between -pi and pi, whatever number
    // of turns was written.
    case prop::kDirection: return std::atan2(b.dirY, b.dirX);
    case prop::kAccel: return m.accel;
    case prop::kSpin: return m.spin;
    // The language's motion fields read what a frame adds now: nothing once
    // a timed change has run out.
    case prop::kAccelForever: return m.accelFrames == 0 ? 0.0 : m.accel;
    case prop::kSpinForever: return m.spinFrames == 0 ? 0.0 : m.spin;
    case prop::kVx: return m.vx;
    case prop::kVy: return m.vy;
    case prop::kAxForever: return m.componentFrames == 0 ? 0.0 : m.ax;
    case prop::kAyForever: return m.componentFrames == 0 ? 0.0 : m.ay;
    case prop::kMaxSpeed: return m.maxSpeed;
    case prop::kHit: return w.ShapeOf(slot).hit;
    case prop::kGraze: return w.ShapeOf(slot).graze;
    // Goes through a signed integer, so a colour with its top bit set reads negative: 0x80FFFFFF
    // gives -2130706433. Set casts back the same way and gets the same bits.
    case prop::kColor: return static_cast<int32_t>(b.color);
    case prop::kTurned: return w.ShapeOf(slot).turned;
    default: return b.spriteIndex;
    }
}

// SetBulletf through a live bullet's slot.
void Set(ModelWorld& w, int32_t slot, int p, double v) {
    if (p == prop::kLength || p == prop::kWidth) {
        // A laser's own; a bullet has neither (the write does nothing).
        if (slot < 0 && p == prop::kLength) w.SetLength(slot, v);
        if (slot < 0 && p == prop::kWidth) w.LaserAt(slot).width = v;
        return;
    }
    // A bullet's shape and colour: a laser has neither (the write does nothing).
    if (slot < 0 &&
        (p == prop::kHit || p == prop::kGraze || p == prop::kColor || p == prop::kTurned))
        return;
    Bullet& b = w.At(slot);
    switch (p) {
    case prop::kX: b.x = v; return;
    case prop::kY: b.y = v; return;
    case prop::kSpeed: b.speed = v; return;
    case prop::kDirection:
        b.dirX = std::cos(v);
        b.dirY = std::sin(v);
        return;
    case prop::kSprite: b.spriteIndex = RealToInt(v); return;
    case prop::kColor: b.color = static_cast<uint32_t>(RealToInt(v)); return;
    case prop::kHit: w.ShapeOf(slot).hit = v; return;
    case prop::kGraze: w.ShapeOf(slot).graze = v; return;
    // Any whole value but 0 is stored as 1.
    case prop::kTurned: w.ShapeOf(slot).turned = RealToInt(v) != 0; return;
    default: break;
    }
    Motion& m = w.MotionOf(slot);
    // Motion of any kind; a bullet without keeps none (the frame skips a
    // part that changes nothing, so a default given changes nothing).
    m.has = true;
    switch (p) {
    // An assignment in the language: the part runs for ever from now, and
    // the timed change it had (running or spent) is over -- its target
    // speed too, and, for ax or ay, the other component's share of it.
    case prop::kAccelForever:
        m.accel = v;
        m.accelFrames = -1;
        m.speedLimit = std::numeric_limits<double>::quiet_NaN();
        break;
    case prop::kSpinForever:
        m.spin = v;
        // The sine and cosine are worked out once here and used every frame, so any write to spin
        // has to refresh both.
        m.spinCos = std::cos(v);
        m.spinSin = std::sin(v);
        m.spinFrames = -1;
        break;
    case prop::kAxForever:
    case prop::kAyForever: {
        // True for a running and for a spent change. If Accelerate left ax 0.2 and ay 0.3,
        // assigning ax = 0.5 clears ay; assigning ay after that keeps ax at 0.5, as the count is
        // -1 by then.
        const bool timed = m.componentFrames != -1;
        if (p == prop::kAxForever) {
            m.ax = v;
            if (timed) m.ay = 0;
        } else {
            m.ay = v;
            if (timed) m.ax = 0;
        }
        m.componentFrames = -1;
        break;
    }
    case prop::kVx: m.vx = v; break;
    case prop::kVy: m.vy = v; break;
    case prop::kMaxSpeed: m.maxSpeed = v; break;
    case prop::kAccel: m.accel = v; break;
    case prop::kSpeedLimit: m.speedLimit = v; break;
    case prop::kAccelFrames: m.accelFrames = FrameCount(v); break;
    case prop::kSpin:
        m.spin = v;
        m.spinCos = std::cos(v);
        m.spinSin = std::sin(v);
        break;
    case prop::kSpinFrames: m.spinFrames = FrameCount(v); break;
    case prop::kAx: m.ax = v; break;
    case prop::kAy: m.ay = v; break;
    // Whatever is not listed above lands here and is taken as the component frame count.
    default: m.componentFrames = FrameCount(v); break;
    }
}

// A turn in radians into [-pi, pi), as the byte code does it.
double NormalizeTurn(double t) {
    // Cutting the quotient to a whole number leaves t less than one turn from 0, so a single
    // correction below is enough. For t = 4, k is 0 and 4 is past pi, which gives about -2.28.
    double u = t * kInvTwoPi;
    const int32_t k = RealToInt(u);
    u = static_cast<double>(k);
    u = u * kTwoPi;
    t = t - u;
    if (!CompareReal(t, kPi, Compare::Lt)) t = t - kTwoPi;
    if (!CompareReal(t, -kPi, Compare::Ge)) t = t + kTwoPi;
    return t;
}

// Unwinds a task's thread out of any depth of calls when it is stopped or the run is over;
// TaskBody catches it.
struct Stopped {};
// The task at await depth `depth` (0: the spawned one) ends: its bullet is
// gone. The await that ran it catches it, and its caller goes on.
struct Gone {
    size_t depth;
};

// How a statement ended. Anything but Normal makes the enclosing blocks give up their remaining
// statements until a loop or a call takes it.
enum class Flow { Normal, Break, Continue, Return };

using Frame = std::map<const Symbol*, V>;

// A task an `await` runs, in its caller's thread.
struct Awaited {
    bool bound = false;  // awaited `on` a bullet
    int32_t handle = 0;
};

// One spawned task. Its thread serves as a coroutine that keeps the C++ stack of a suspended
// script; it runs only between Resume and its next Wait or its end.
struct TaskRun {
    Routine* routine = nullptr;
    Frame frame;
    std::thread thread;
    bool finished = false;
    // The first frame in which it may go on; 0 lets a new task run at its first turn.
    int32_t wake = 0;
    bool bound = false;  // spawned `on` a bullet: ends when `handle` is stale
    int32_t handle = 0;
    bool killed = false;  // stopped, or its bullet gone: it runs no more
    // The chain of awaits it is in, outermost first: the last one is the
    // task that runs at its steps.
    std::vector<Awaited> awaits;
    bool gone = false;  // the innermost awaited task's bullet is gone
};

// Walks the syntax tree directly. The scheduler in Run and the task threads take strict turns:
// running_ names the task whose turn it is and is null during the scheduler's. Resume hands the
// turn over, and Wait or the end of TaskBody hands it back, so the script state needs no lock of
// its own.
class Evaluator {
public:
    Evaluator(Program& p, Vector2 player) : program_(p) { world_.player = player; }

    // The order is part of the result: globals, the main task, init, then the seed and an empty
    // world, then the frames. Each frame runs update, the tasks in spawn order and the world.
    ReferenceResult Run(int frames, uint32_t seed) {
        ReferenceResult result;
        try {
            Frame initFrame;
            for (Global& g : program_.globals) {
                Stmt& s = *g.decl;
                // Constants need no storage, since Eval reads their value from the symbol.
                if (g.isConst || !s.symbol) continue;
                if (s.symbol->kind == Symbol::Kind::Array) {
                    const Symbol* a = s.symbol;
                    V v = a->type == Type::Real ? Real(a->realValue) : Int(static_cast<int32_t>(a->intValue));
                    if (!a->hasInit) v = Zero(a->type);
                    arrays_[a] = std::vector<V>(a->size, v);
                } else {
                    // Initialisers run in the order of the list, so one can read the globals
                    // before it.
                    globals_[s.symbol] = s.exprs[0] ? Convert(Eval(*s.exprs[0], initFrame), s.symbol->type)
                                                    : Zero(s.symbol->type);
                }
            }
            // This only queues the task. Its body first runs in the first frame, after update, and
            // so sees what init did.
            if (program_.mainTask) Spawn(program_.mainTask, {}, nullptr);
            if (program_.init) Exec(program_.init->body, initFrame);
            // Seeding after init means that random draws made there do not shift the sequence the
            // frames see.
            rng_.Seed(seed);
            // Bullets and lasers made during init are dropped here; globals and tasks carry over.
            world_.Empty();
            for (int f = 0; f < frames; f++) {
                if (program_.update) {
                    Frame frame;
                    Exec(program_.update->body, frame);
                }
                // Goes by index and reads the size anew each round, because a running task can
                // spawn and so grow tasks_. The new task then still gets its first turn in this
                // frame.
                for (size_t k = 0; k < tasks_.size(); k++) {
                    TaskRun* t = tasks_[k];
                    // A stopped task ends without running.
                    if (t->killed) {
                        // The task needs one more turn to end: its Wait throws Stopped, or its
                        // body is skipped if it never began.
                        Resume(t);
                        continue;
                    }
                    // A bound task whose bullet is gone ends at this step,
                    // without running (also when it still waits); an awaited
                    // one's caller then goes on in this step.
                    const bool bound = t->awaits.empty() ? t->bound : t->awaits.back().bound;
                    const int32_t handle = t->awaits.empty() ? t->handle : t->awaits.back().handle;
                    if (bound && world_.SlotOf(handle) == 0) {
                        if (t->awaits.empty()) {
                            t->killed = true;
                            Resume(t);
                            continue;
                        }
                        // Just the innermost await ends. Wait throws Gone with that depth, and the
                        // Await at that depth catches it and lets its caller continue.
                        t->gone = true;
                        Resume(t);
                    } else if (frame_ >= t->wake) {
                        Resume(t);
                    }
                    // A task's error is thrown again here on the scheduler's thread, so the rest
                    // of the pass and the world's frame are skipped.
                    if (!error_.empty()) throw Fatal{error_};
                }
                // Finished tasks leave the list after the pass, as removing them during it would
                // shift the indices. The records themselves stay in all_.
                std::vector<TaskRun*> alive;
                for (TaskRun* t : tasks_)
                    if (!t->finished) alive.push_back(t);
                tasks_ = alive;
                frame_++;
                world_.Frame();
                result.framesRun++;
            }
        } catch (Fatal& f) {
            // The world is still copied out below, as it stood when the error came, and framesRun
            // counts completed frames.
            result.fatal = true;
            result.error = f.what;
        }
        result.bulletPoolTop = world_.top;
        result.collisionCount = world_.collisions;
        result.bullets = world_.Slots();
        result.shapes = world_.Shapes();
        result.lasers = world_.Lasers();
        result.awaits = awaits_;
        result.awaitsThatWaited = awaitsThatWaited_;
        result.awaitsEndedByBullet = awaitsEndedByBullet_;
        result.awaitingStopped = awaitingStopped_;
        result.deepestAwait = deepestAwait_;
        // Every thread must be joined before the evaluator goes away: destroying a joinable
        // std::thread ends the program.
        StopTasks();
        return result;
    }

private:
    // ---- tasks ----
    // `on`: the handle of the bullet a `spawn ... on` binds it to.
    // The task's handle: a serial number of its own (a task handle's value is
    // the compiler's business; only running() and stop() look at one).
    int32_t Spawn(Routine* task, const std::vector<V>& args, const V* on) {
        // A MAX_TASKS the file names bounds the tasks alive at once (a
        // stopped one is not).
        CountTask();
        // all_ owns the record for the whole run, so the raw pointers in tasks_, byHandle_ and the
        // thread stay valid after the task has ended.
        auto owned = std::make_unique<TaskRun>();
        TaskRun* t = owned.get();
        // Counts from 1 and is not reused, so 0 names no task and an old handle cannot name a new
        // one.
        const int32_t id = static_cast<int32_t>(all_.size()) + 1;
        byHandle_[id] = t;
        t->routine = task;
        // Only a spawn that says `on` binds; any handle value may be its.
        t->bound = on != nullptr;
        t->handle = on ? on->i : 0;
        for (size_t j = 0; j < args.size(); j++) {
            const Symbol* p = task->params[j].symbol;
            t->frame[p] = Convert(args[j], p->type);
        }
        // The thread starts at once but blocks in TaskBody until Resume gives it a turn, so the
        // caller can finish the bookkeeping below.
        t->thread = std::thread([this, t] { TaskBody(t); });
        all_.push_back(std::move(owned));
        tasks_.push_back(t);
        return id;
    }

    // A MAX_TASKS the file names bounds the tasks alive at once, the
    // awaited ones among them (a stopped one is not).
    void CountTask() {
        // 0 means that the file set no limit.
        if (program_.maxTasks == 0) return;
        size_t live = 0;
        // A task counts once for itself and once for each await it is inside: one that awaits a
        // second that awaits a third makes 3.
        for (const TaskRun* t : tasks_)
            if (!t->finished && !t->killed) live += 1 + t->awaits.size();
        // Called before the new task is added, so a limit of 3 lets the third in and refuses the
        // fourth.
        if (live >= static_cast<size_t>(program_.maxTasks)) throw Fatal{"too many live tasks"};
    }

    // `await`: the task runs in the caller's thread, as if its body stood
    // here; its waits are the caller's.
    void Await(Stmt& s, Frame& f) {
        // Arguments and bullet are evaluated in the caller's frame before anything is pushed, so
        // an error there leaves the chain of awaits as it was.
        std::vector<V> args;
        for (auto& a : s.exprs) args.push_back(Eval(*a, f));
        V on;
        if (s.on) on = Eval(*s.on, f);
        CountTask();
        TaskRun* t = current_;
        // From here until the pop, the scheduler checks this binding instead of the caller's.
        t->awaits.push_back(Awaited{s.on != nullptr, s.on ? on.i : 0});
        const size_t depth = t->awaits.size();
        awaits_++;
        deepestAwait_ = std::max(deepestAwait_, static_cast<int>(depth));
        const int32_t started = frame_;
        Frame frame;
        for (size_t j = 0; j < args.size(); j++) {
            const Symbol* p = s.task->params[j].symbol;
            frame[p] = Convert(args[j], p->type);
        }
        try {
            // A bullet already gone: it ends before it runs.
            if (!s.on || world_.SlotOf(on.i) != 0) Exec(s.task->body, frame);
        } catch (Gone& g) {
            // A Gone meant for an await further out must pass through, or the wrong caller would
            // go on.
            if (g.depth != depth) throw;
            awaitsEndedByBullet_++;
        }
        // Adds 1 when the frame number moved on while the awaited body ran.
        awaitsThatWaited_ += frame_ != started;
        t->awaits.pop_back();
        // The caller's own binding check, as after a wait.
        const bool bound = t->awaits.empty() ? t->bound : t->awaits.back().bound;
        const int32_t handle = t->awaits.empty() ? t->handle : t->awaits.back().handle;
        // depth - 1 is the caller's own level. If that is an await, its handler takes it; 0 is the
        // spawned task and ends in TaskBody.
        if (bound && world_.SlotOf(handle) == 0) throw Gone{depth - 1};
    }

    // The live task a handle names, or null.
    TaskRun* TaskOf(int32_t handle) {
        // Unknown, finished and stopped tasks all give null, so a second stop does nothing.
        const auto it = byHandle_.find(handle);
        if (it == byHandle_.end() || it->second->finished || it->second->killed) return nullptr;
        return it->second;
    }

    void StopTask(int32_t handle) {
        TaskRun* t = TaskOf(handle);
        if (!t) return;
        // Another task is only marked; its thread unwinds when the scheduler next reaches it, and
        // until then TaskOf already treats it as ended.
        t->killed = true;
        awaitingStopped_ += !t->awaits.empty();
        // The running task itself ends here.
        if (running_ == t) throw Stopped{};
    }

    void TaskBody(TaskRun* t) {
        {
            // Holds the new thread back until its first turn.
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return running_ == t; });
        }
        current_ = t;
        try {
            // A task stopped before its first turn, or still waiting for it when the run ends,
            // skips its body.
            if (!stopping_ && !t->killed) Exec(t->routine->body, t->frame);
        } catch (Stopped&) {
        } catch (Gone&) {
        } catch (Fatal& f) {
            // An exception leaving a thread's function would end the program, so the text is
            // stored and Run throws it again.
            error_ = f.what;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Set under the lock and before the turn goes back, so the scheduler sees the task as
        // finished as soon as it wakes.
        t->finished = true;
        running_ = nullptr;
        cv_.notify_all();
    }

    // The scheduler's side: run t until it waits or ends.
    void Resume(TaskRun* t) {
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = t;
        cv_.notify_all();
        // The condition guards against spurious wakeups and against the notification meant for the
        // task.
        cv_.wait(lock, [&] { return running_ == nullptr; });
    }

    // The task's side of wait(n).
    void Wait(int32_t frames) {
        TaskRun* t = current_;
        // A wait lasts at least until the next frame, so wait(0) in frame 5 wakes in frame 6. The
        // sum is made in 64 bits and capped, because frame_ + frames can pass the range of an
        // int32_t.
        t->wake = std::max<int64_t>(int64_t{frame_} + 1, int64_t{frame_} + frames) > INT32_MAX
                      ? INT32_MAX
                      : static_cast<int32_t>(std::max<int64_t>(int64_t{frame_} + 1, int64_t{frame_} + frames));
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = nullptr;
        cv_.notify_all();
        cv_.wait(lock, [&] { return running_ == t; });
        // Other tasks have had their turns since, so current_ names one of them until it is put
        // back.
        current_ = t;
        // Tested before `gone`: a stopped task ends as a whole and does not go on in an awaiting
        // caller.
        if (stopping_ || t->killed) throw Stopped{};
        if (t->gone) {
            t->gone = false;
            // The size of the chain is the depth of the innermost await, the one whose bullet the
            // scheduler found missing.
            throw Gone{t->awaits.size()};
        }
    }

    void StopTasks() {
        // Must be set before the first Resume, as it is what makes each waiting thread unwind
        // instead of going on with its script.
        stopping_ = true;
        for (auto& t : all_)
            if (!t->finished) Resume(t.get());
        // Every task has finished its last turn by now, so the joins do not block on a waiting
        // thread.
        for (auto& t : all_) t->thread.join();
    }

    // ---- statements ----
    Flow Exec(Block& b, Frame& f) {
        for (auto& s : b) {
            // A break, continue or return skips the rest of the block and goes up unchanged.
            const Flow flow = Exec(*s, f);
            if (flow != Flow::Normal) return flow;
        }
        return Flow::Normal;
    }

    Flow Loop(Block& body, Frame& f, bool& stop) {
        const Flow flow = Exec(body, f);
        // Continue is absorbed by turning it into Normal with stop false; Return is passed on so
        // that the routine ends too.
        stop = flow == Flow::Break || flow == Flow::Return;
        return flow == Flow::Return ? Flow::Return : Flow::Normal;
    }

    // Gives a reference into a std::map, which stays valid when later evaluations insert other
    // variables.
    V& Variable(const Symbol* s, Frame& f) {
        if (s->kind == Symbol::Kind::Global) return globals_[s];
        return f[s];
    }

    V& Element(Expr& e, Frame& f) {
        std::vector<V>& array = arrays_[e.symbol];
        const V index = Eval(*e.args[0], f);
        // Both ends are tested before the access; an index equal to the size is already out.
        if (index.i < 0 || index.i >= static_cast<int32_t>(array.size())) throw Fatal{"index out of bounds"};
        return array[index.i];
    }

    V Apply(Op op, Type t, const V& a, const V& b) {
        // Real arithmetic has no fatal case: a division by zero gives an infinity or NaN. The
        // integer side below stops the script instead.
        if (t == Type::Real) {
            const double x = AsReal(a), y = AsReal(b);
            switch (op) {
            case Op::Add: return Real(x + y);
            case Op::Sub: return Real(x - y);
            case Op::Mul: return Real(x * y);
            default: return Real(x / y);
            }
        }
        switch (op) {
        case Op::Add: return Int(IntAdd(a.i, b.i));
        case Op::Sub: return Int(IntSub(a.i, b.i));
        case Op::Mul: return Int(IntMul(a.i, b.i));
        case Op::Div:
            if (b.i == 0) throw Fatal{"integer division by zero"};
            return Int(IntDiv(a.i, b.i));
        default:
            if (b.i == 0) throw Fatal{"integer remainder by zero"};
            return Int(IntMod(a.i, b.i));
        }
    }

    Flow Exec(Stmt& s, Frame& f) {
        switch (s.kind) {
        case StmtKind::Let:
            if (s.spawn) {
                f[s.symbol] = Convert(Int(SpawnStmt(*s.spawn, f)), s.symbol->type);
                return Flow::Normal;
            }
            // Without an initialiser the variable is set to zero every time the statement runs, so
            // a loop body does not see the last round's value.
            f[s.symbol] = s.exprs[0] ? Convert(Eval(*s.exprs[0], f), s.symbol->type) : Zero(s.symbol->type);
            return Flow::Normal;
        case StmtKind::Assign: {
            // A field has no storage to refer to and is written through the world, so it takes its
            // own path.
            if (s.target->kind == ExprKind::Field) {
                AssignField(s, f);
                return Flow::Normal;
            }
            if (s.spawn) {
                const int32_t h = SpawnStmt(*s.spawn, f);
                Variable(s.target->symbol, f) = Convert(Int(h), s.target->type);
                return Flow::Normal;
            }
            // The right side comes first, before the target's index. A compound assignment reads
            // the old value after it, so in `x += f()` a change f makes to x counts.
            const V value = Eval(*s.exprs[0], f);
            Expr& t = *s.target;
            V& place = t.kind == ExprKind::Name ? Variable(t.symbol, f) : Element(t, f);
            place = s.op == Op::None ? Convert(value, t.type) : Apply(s.op, t.type, place, value);
            return Flow::Normal;
        }
        case StmtKind::If:
            // Conditions are tried in order and those after the first true one are not evaluated.
            for (size_t i = 0; i < s.exprs.size(); i++)
                if (Eval(*s.exprs[i], f).i != 0) return Exec(s.blocks[i], f);
            if (s.hasElse) return Exec(s.blocks.back(), f);
            return Flow::Normal;
        case StmtKind::While:
            while (Eval(*s.exprs[0], f).i != 0) {
                bool stop;
                if (Loop(s.blocks[0], f, stop) == Flow::Return) return Flow::Return;
                if (stop) break;
            }
            return Flow::Normal;
        case StmtKind::For: {
            if (s.bullets) {
                // From the mark at the start, each time after the slot of
                // the previous handle.
                const uint32_t mark = world_.made;
                int32_t b = 0;
                for (;;) {
                    // The low 20 bits of the last handle are its slot. Handle 0 at the start gives
                    // 0, so the walk begins at slot 1.
                    const int32_t slot = world_.NextLive(b & ((1 << 20) - 1), mark);
                    b = slot ? world_.Handle(slot) : 0;
                    // When no bullet is left the variable is set to 0 before the loop ends.
                    f[s.symbol] = Int(b);
                    if (b == 0) break;
                    bool stop;
                    if (Loop(s.blocks[0], f, stop) == Flow::Return) return Flow::Return;
                    if (stop) break;
                    // Read back from the variable, so the walk goes on after the slot of whatever
                    // handle the body left there.
                    b = f[s.symbol].i;
                }
                return Flow::Normal;
            }
            const Type t = s.symbol->type;
            f[s.symbol] = Convert(Eval(*s.exprs[0], f), t);
            // The end and the step are evaluated once, before the first round; later changes to
            // what they were made from do not move the bounds.
            const V end = Convert(Eval(*s.exprs[1], f), t);
            V step = Int(1);
            if (s.exprs.size() > 2) step = Convert(Eval(*s.exprs[2], f), t);
            const bool up = AsReal(step) > 0;
            // A real loop's variable is start + rounds * step, not a sum.
            const V start = f[s.symbol];
            double rounds = 0;
            auto more = [&] {
                const V i = f[s.symbol];
                return t == Type::Real ? CompareReal(i.r, end.r, up ? Compare::Lt : Compare::Gt)
                                       : CompareInt(i.i, end.i, up ? Compare::Lt : Compare::Gt);
            };
            while (more()) {
                bool stop;
                if (Loop(s.blocks[0], f, stop) == Flow::Return) return Flow::Return;
                if (stop) break;
                if (t == Type::Real) {
                    rounds += 1;
                    const double scaled = rounds * step.r;
                    // The variable is rebuilt from the round count, so a change the body makes to
                    // it is overwritten. The integer path below adds the step to the variable as
                    // the body left it.
                    f[s.symbol] = Real(scaled + start.r);
                    continue;
                }
                // An integer loop ends where its bounds say: the next value
                // is taken only when it is still short of the end, so it
                // never wraps past either end of the integers.
                const int64_t following = int64_t{f[s.symbol].i} + step.i;
                // From 0 to 10 in steps of 4 the rounds see 0, 4 and 8; 12 is not short of 10, so
                // the loop ends and the variable stays 8.
                if (up ? following >= end.i : following <= end.i) break;
                f[s.symbol] = Int(static_cast<int32_t>(following));
            }
            return Flow::Normal;
        }
        case StmtKind::Repeat: {
            // The count is taken once; zero or a negative one runs no round.
            int32_t n = Eval(*s.exprs[0], f).i;
            while (n > 0) {
                bool stop;
                if (Loop(s.blocks[0], f, stop) == Flow::Return) return Flow::Return;
                if (stop) break;
                n--;
            }
            return Flow::Normal;
        }
        case StmtKind::Break: return Flow::Break;
        case StmtKind::Continue: return Flow::Continue;
        case StmtKind::Return:
            // Kept in a member until Call picks it up. No wait lies between the two, so another
            // task's return cannot replace it.
            returnValue_ = s.exprs.empty() ? Int(0) : Eval(*s.exprs[0], f);
            return Flow::Return;
        case StmtKind::Wait:
            // A bare wait is one frame.
            Wait(s.exprs.empty() ? 1 : Eval(*s.exprs[0], f).i);
            return Flow::Normal;
        case StmtKind::Spawn: SpawnStmt(s, f); return Flow::Normal;
        case StmtKind::Await: Await(s, f); return Flow::Normal;
        case StmtKind::ExprStmt:
            Eval(*s.exprs[0], f);
            return Flow::Normal;
        case StmtKind::Block: return Exec(s.blocks[0], f);
        }
        return Flow::Normal;
    }

    int32_t SpawnStmt(Stmt& s, Frame& f) {
        // Evaluated in the spawning frame: the arguments from left to right, then the bullet.
        std::vector<V> args;
        for (auto& a : s.exprs) args.push_back(Eval(*a, f));
        V on;
        if (s.on) on = Eval(*s.on, f);
        return Spawn(s.task, args, s.on ? &on : nullptr);
    }

    // ---- expressions ----
    V Eval(Expr& e, Frame& f) {
        switch (e.kind) {
        case ExprKind::IntLit: return Int(static_cast<int32_t>(e.intValue));
        case ExprKind::RealLit: return Real(e.realValue);
        case ExprKind::Name: {
            const Symbol* s = e.symbol;
            if (s->kind == Symbol::Kind::Const)
                return s->type == Type::Real ? Real(s->realValue) : Int(static_cast<int32_t>(s->intValue));
            // A global with a negative slot is the built-in frame counter, which lives in frame_
            // and not in globals_.
            if (s->kind == Symbol::Kind::Global && s->slot < 0) return Int(frame_);
            return Variable(s, f);
        }
        case ExprKind::Index: return Element(e, f);
        case ExprKind::Unary: {
            const V a = Eval(*e.args[0], f);
            if (e.op == Op::Not) return Int(a.i == 0);
            return e.type == Type::Real ? Real(a.r * reference::NegativeOne()) : Int(IntMul(a.i, -1));
        }
        case ExprKind::Binary: {
            Expr& ea = *e.args[0];
            Expr& eb = *e.args[1];
            switch (e.op) {
            // The right side is evaluated only when the left leaves the answer open, so a test on
            // the left can keep the right from a fatal index. The result is 0 or 1.
            case Op::And: return Int(Eval(ea, f).i != 0 && Eval(eb, f).i != 0);
            case Op::Or: return Int(Eval(ea, f).i != 0 || Eval(eb, f).i != 0);
            case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: case Op::Eq: case Op::Ne: {
                // Separate statements fix the order, left before right, which C++ leaves open for
                // function arguments. It matters when both sides draw random numbers or call
                // routines.
                const V a = Eval(ea, f);
                const V b = Eval(eb, f);
                const Compare c = e.op == Op::Lt ? Compare::Lt : e.op == Op::Le ? Compare::Le
                                : e.op == Op::Gt ? Compare::Gt : e.op == Op::Ge ? Compare::Ge
                                : e.op == Op::Eq ? Compare::Eq : Compare::Ne;
                // One real side is enough to compare both as reals.
                if (ea.type == Type::Real || eb.type == Type::Real) return Int(CompareReal(AsReal(a), AsReal(b), c));
                return Int(CompareInt(a.i, b.i, c));
            }
            default: {
                const V a = Eval(ea, f);
                const V b = Eval(eb, f);
                return Apply(e.op, e.type, a, b);
            }
            }
        }
        case ExprKind::Call: return Call(e, f);
        case ExprKind::Field: {
            const V h = Eval(*e.args[0], f);
            return ReadField(FindField(e.name), h.i);
        }
        }
        return V{};
    }

    // ---- the extensions ----
    int32_t LiveSlot(int32_t handle) {
        // For reads and for compound assignments, where a stale handle is fatal; the other writes
        // test SlotOf themselves and do nothing. A laser's slot comes back negative.
        const int32_t slot = world_.SlotOf(handle);
        if (slot == 0) throw Fatal{"bullet handle is stale"};
        return slot;
    }

    // The field in the language's units.
    V ReadField(BulletField field, int32_t handle) {
        const int32_t slot = LiveSlot(handle);
        const double got = Get(world_, slot, FieldProperty(field));
        switch (field) {
        case BulletField::Look:
        case BulletField::Color:
        case BulletField::Turned: return Int(RealToInt(got));
        case BulletField::Spin: return Real(got * math::kDegreesPerRadian);
        case BulletField::Angle: {
            const double a = got * math::kDegreesPerRadian;
            // Turns the stored direction by half a turn and keeps the result above -180 and up to
            // 180: a stored 90 reads as -90, a stored 0 as 180.
            return Real(RealIsAboveZero(got) ? a - 180.0 : a + 180.0);
        }
        default: return Real(got);
        }
    }

    static double MachineValue(BulletField field, const V& v) {
        // The opposite of ReadField: the language's degrees go back to what Set stores.
        const double r = AsReal(v);
        if (field == BulletField::Angle) return MachineAngle(r);
        if (field == BulletField::Spin) return r * kRadiansPerDegree;
        return r;
    }

    void AssignField(Stmt& s, Frame& f) {
        Expr& t = *s.target;
        const BulletField field = FindField(t.name);
        const int32_t handle = Eval(*t.args[0], f).i;
        const V value = Eval(*s.exprs[0], f);
        const int p = FieldProperty(field);
        if (s.op == Op::None) {
            // A plain assignment through a stale handle does nothing, though both sides have been
            // evaluated by then.
            if (const int32_t slot = world_.SlotOf(handle))
                Set(world_, slot, p, MachineValue(field, value));
            return;
        }
        if ((field == BulletField::Angle || field == BulletField::Spin) &&
            (s.op == Op::Add || s.op == Op::Sub)) {
            // A turn adds its radians to the machine's own value; the
            // angle's rotates the direction vector by them (TurnBullet).
            const double turn = AsReal(value) * kRadiansPerDegree;
            const int32_t slot = LiveSlot(handle);
            if (field == BulletField::Angle) {
                const double t =
                    AsReal(value) * (s.op == Op::Add ? kRadiansPerDegree : -kRadiansPerDegree);
                Bullet& b = world_.At(slot);
                // The old components are kept, as the new dirX must not enter dirY.
                const double c = std::cos(t), sn = std::sin(t), dx = b.dirX, dy = b.dirY;
                b.dirX = dx * c - dy * sn;
                b.dirY = dx * sn + dy * c;
                return;
            }
            // Read with Get and not with ReadField, so the sum is made in radians without a trip
            // through degrees.
            const double d = Get(world_, slot, p);
            Set(world_, slot, p, s.op == Op::Add ? d + turn : d - turn);
            return;
        }
        // The value was evaluated before this read, so nothing can retire the bullet between here
        // and the write; a stale handle has already been fatal.
        const V cur = ReadField(field, handle);
        const V next = Apply(s.op, t.type, cur, value);
        Set(world_, world_.SlotOf(handle), p, MachineValue(field, next));
    }

    // A duration of 0 or less becomes 1, which makes the change happen in one frame and keeps the
    // divisions by it off zero.
    static double Frames(const V& n) { return static_cast<double>(std::max(n.i, 1)); }

    V Extension(Builtin b, const std::vector<V>& args) {
        // Every first argument is looked up as a handle, whether it is one or not; the cases that
        // take something else ignore `slot`.
        const int32_t slot = args.empty() ? 0 : world_.SlotOf(args[0].i);
        switch (b) {
        case Builtin::PlayerX: return Real(world_.player.x);
        case Builtin::PlayerY: return Real(world_.player.y);
        case Builtin::Aim:
            // The vector runs from the given point to the player, and the result is in degrees.
            return Real(reference::Atan2(world_.player.y - AsReal(args[1]),
                                         world_.player.x - AsReal(args[0])));
        case Builtin::Alive: return Int(slot != 0);
        case Builtin::Vanish:
            if (slot) world_.Retire(slot);
            return V{};
        case Builtin::Sprite:
            if (slot) Set(world_, slot, prop::kSprite, AsReal(args[1]));
            return V{};
        case Builtin::MoveTo:
            if (slot) {
                Set(world_, slot, prop::kX, AsReal(args[1]));
                Set(world_, slot, prop::kY, AsReal(args[2]));
            }
            return V{};
        case Builtin::ChangeSpeed: {
            if (!slot) return V{};
            const double n = Frames(args[2]), v = AsReal(args[1]);
            // Speed 2 to 5 in 3 frames is 1 a frame. The limit set next stops the last step at the
            // target in case the shares round high.
            const double a = (v - Get(world_, slot, prop::kSpeed)) / n;
            Set(world_, slot, prop::kAccel, a);
            Set(world_, slot, prop::kSpeedLimit, v);
            Set(world_, slot, prop::kAccelFrames, n);
            return V{};
        }
        case Builtin::TurnTo: {
            if (!slot) return V{};
            const double n = Frames(args[2]);
            // The half turn added takes the language's angle to the stored direction, so that it
            // can be compared with what Get returns.
            double t = AsReal(args[1]) * kRadiansPerDegree + kPi;
            t = t - Get(world_, slot, prop::kDirection);
            // Normalising picks the short way round: from 0 to 270 over 10 frames is -90 in all,
            // -9 a frame.
            t = NormalizeTurn(t) / n;
            Set(world_, slot, prop::kSpin, t);
            Set(world_, slot, prop::kSpinFrames, n);
            return V{};
        }
        case Builtin::TurnBy: {
            if (!slot) return V{};
            const double n = Frames(args[2]);
            // Not normalised, unlike TurnTo, so 720 degrees in 60 frames makes two full turns at
            // 12 a frame.
            Set(world_, slot, prop::kSpin, AsReal(args[1]) * kRadiansPerDegree / n);
            Set(world_, slot, prop::kSpinFrames, n);
            return V{};
        }
        case Builtin::Accelerate: {
            if (!slot) return V{};
            const double n = Frames(args[3]);
            // The arguments are the whole change of velocity, shared evenly among the frames.
            Set(world_, slot, prop::kAx, AsReal(args[1]) / n);
            Set(world_, slot, prop::kAy, AsReal(args[2]) / n);
            Set(world_, slot, prop::kComponentFrames, n);
            return V{};
        }
        case Builtin::Clear:
            if (args.empty())
                return Int(world_.Clear(0, 0, std::numeric_limits<double>::infinity()));
            return Int(world_.Clear(AsReal(args[0]), AsReal(args[1]), AsReal(args[2])));
        case Builtin::Count: return Int(world_.Live());
        case Builtin::Laser:
            // A laser of kind 1 gets speed 0 and may carry a warning time as its seventh argument.
            return Int(world_.MakeLaser(
                1, AsReal(args[0]), AsReal(args[1]), 0, MachineAngle(AsReal(args[2])),
                AsReal(args[3]), 0, AsReal(args[4]), args[5].i, args.size() > 6 ? args[6].i : 0));
        case Builtin::LooseLaser:
            return Int(world_.MakeLaser(2, AsReal(args[0]), AsReal(args[1]), AsReal(args[2]),
                                        MachineAngle(AsReal(args[3])), AsReal(args[4]), 0,
                                        AsReal(args[5]), args[6].i, 0));
        case Builtin::CurvyLaser:
            // A curvy laser has a node count where the others have a length, so that length is
            // passed as 0.
            return Int(world_.MakeLaser(3, AsReal(args[0]), AsReal(args[1]), AsReal(args[2]),
                                        MachineAngle(AsReal(args[3])), 0, args[4].i,
                                        AsReal(args[5]), args[6].i, 0));
        case Builtin::Running: return Int(TaskOf(args[0].i) != nullptr);
        case Builtin::Stop: StopTask(args[0].i); return V{};
        case Builtin::Home: {
            if (!slot) return V{};
            const double bx = Get(world_, slot, prop::kX), by = Get(world_, slot, prop::kY);
            const double toward = reference::Atan2(world_.player.y - by, world_.player.x - bx);
            double t = toward * kRadiansPerDegree + kPi;
            const double cur = Get(world_, slot, prop::kDirection);
            t = NormalizeTurn(t - cur);
            double r = AsReal(args[1]) * kRadiansPerDegree;
            // Holds the turn within the given amount on both sides: with a limit of 10, a needed
            // 50 becomes 10 and -50 becomes -10.
            if (CompareReal(t, r, Compare::Gt)) t = r;
            r = r * reference::NegativeOne();
            if (CompareReal(t, r, Compare::Lt)) t = r;
            Set(world_, slot, prop::kDirection, t + cur);
            return V{};
        }
        default: return V{};
        }
    }

    V Call(Expr& e, Frame& f) {
        std::vector<V> args;
        // Arguments are evaluated here once, from left to right, for routines and built-ins alike.
        for (auto& a : e.args) args.push_back(Eval(*a, f));
        if (e.callee) {
            Routine* r = e.callee;
            // A new frame for each call, so recursion gets its own variables and the caller's
            // locals are out of reach.
            Frame frame;
            for (size_t j = 0; j < args.size(); j++) {
                const Symbol* p = r->params[j].symbol;
                frame[p] = Convert(args[j], p->type);
            }
            returnValue_ = Zero(r->returns);
            // Calls inside the body leave their own results in returnValue_, so it is zeroed again
            // when the body ends without a return.
            if (Exec(r->body, frame) != Flow::Return) returnValue_ = Zero(r->returns);
            return r->returns == Type::Void ? V{} : Convert(returnValue_, r->returns);
        }
        const Type t = e.type;
        const Builtin which = FindBuiltin(e.name);
        // In an extended program Sprite and MoveTo work on packed handles in Extension; otherwise
        // they fall to the serial numbers further down.
        if (IsExtension(which) ||
            (program_.extended() && (which == Builtin::Sprite || which == Builtin::MoveTo)))
            return Extension(which, args);
        switch (which) {
        case Builtin::Sin: return Real(reference::Sin(AsReal(args[0])));
        case Builtin::Cos: return Real(reference::Cos(AsReal(args[0])));
        case Builtin::Tan: return Real(reference::Tan(AsReal(args[0])));
        case Builtin::Sqrt: return Real(reference::Sqrt(AsReal(args[0])));
        case Builtin::Atan2: return Real(reference::Atan2(AsReal(args[0]), AsReal(args[1])));
        case Builtin::Abs:
            if (t == Type::Int) return args[0].i < 0 ? Int(IntMul(args[0].i, -1)) : args[0];
            return RealIsBelowZero(args[0].r * math::kScale * math::kScale) ? Real(args[0].r * reference::NegativeOne()) : args[0];
        case Builtin::Floor: {
            if (!args[0].real) return args[0];
            // RealToInt cuts toward zero, so a negative fraction comes out one too high: -2.5
            // gives -2, which lies above it, and so becomes -3.
            const int32_t i = RealToInt(args[0].r);
            return RealIsAboveZero((static_cast<double>(i) - args[0].r) * math::kScale * math::kScale)
                       ? Int(IntSub(i, 1))
                       : Int(i);
        }
        case Builtin::Min:
        case Builtin::Max:
        case Builtin::Clamp: {
            // The first argument is the running result; a bound replaces it only when the
            // comparison holds, so on a tie the first value stays.
            V r = Convert(args[0], t);
            auto limit = [&](const V& bound, Compare c) {
                const bool hit = t == Type::Real ? CompareReal(r.r, AsReal(bound), c)
                                                 : CompareInt(r.i, bound.i, c);
                if (hit) r = Convert(bound, t);
            };
            const Builtin b = FindBuiltin(e.name);
            if (b == Builtin::Min) limit(args[1], Compare::Gt);
            if (b == Builtin::Max) limit(args[1], Compare::Lt);
            if (b == Builtin::Clamp) {
                // Lower bound first, then the upper, so the upper wins when they are crossed:
                // clamp(5, 10, 3) goes to 10 and then 3.
                limit(args[1], Compare::Lt);
                limit(args[2], Compare::Gt);
            }
            return r;
        }
        case Builtin::Lerp: {
            double r = AsReal(args[1]) - AsReal(args[0]);
            r *= AsReal(args[2]);
            return Real(r + AsReal(args[0]));
        }
        case Builtin::Int: return Convert(args[0], Type::Int);
        case Builtin::Real: return Real(AsReal(args[0]));
        case Builtin::Rand: return Real(rng_.NextReal(AsReal(args[0]), AsReal(args[1])));
        // Draws a real between the bounds and cuts it to a whole number.
        case Builtin::Randi: return Int(RealToInt(rng_.NextReal(args[0].i, args[1].i)));
        case Builtin::Fire: {
            const double angle = MachineAngle(AsReal(args[3]));
            const Bullet b{AsReal(args[0]),
                           AsReal(args[1]),
                           std::cos(angle),
                           std::sin(angle),
                           AsReal(args[2]),
                           1,
                           1,
                           args.size() > 4 ? args[4].i : 1,
                           0x80FFFFFF};
            const int32_t slot = world_.Make(b);
            // An extended program gets the packed handle that SlotOf checks; any other gets a
            // plain serial number, mapped to its slot by the two maps.
            if (program_.extended()) return Int(world_.Handle(slot));
            const int32_t handle = nextHandle_++;
            // Overwrites the serial of the slot's last bullet, which is how an older number is
            // found stale later on.
            serialOfSlot_[slot] = handle;
            slotOfHandle_[handle] = slot;
            return Int(handle);
        }
        case Builtin::Sprite:
        case Builtin::MoveTo: {
            const auto it = slotOfHandle_.find(args[0].i);
            // An unknown number, or one whose slot has gone to a newer bullet, does nothing.
            if (it == slotOfHandle_.end() || serialOfSlot_[it->second] != args[0].i) return V{};
            // A bullet gone from its slot is left alone.
            const int32_t slot = it->second;
            // The maps are not told when a bullet dies, so its number still matches until the slot
            // is reused.
            if (!world_.At(slot).active) return V{};
            if (FindBuiltin(e.name) == Builtin::Sprite) {
                world_.At(slot).spriteIndex = args[1].i;
            } else {
                world_.At(slot).x = AsReal(args[1]);
                world_.At(slot).y = AsReal(args[2]);
            }
            return V{};
        }
        default: break;
        }
        return V{};
    }

    // Held by reference and walked during the whole run, so the program must outlive the
    // evaluator.
    Program& program_;
    std::map<const Symbol*, V> globals_;
    std::map<const Symbol*, std::vector<V>> arrays_;
    std::map<int32_t, int32_t> serialOfSlot_, slotOfHandle_;
    int32_t nextHandle_ = 1;
    // Goes up after the tasks and before the world's frame; scripts read it, and each wait is
    // measured against it.
    int32_t frame_ = 0;
    ScriptRandom rng_;
    ModelWorld world_;
    V returnValue_;
    std::vector<std::unique_ptr<TaskRun>> all_;
    // The tasks the scheduler visits, in spawn order; the finished ones are dropped after each
    // frame's pass.
    std::vector<TaskRun*> tasks_;
    std::map<int32_t, TaskRun*> byHandle_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // Whose turn it is: null for the scheduler. It is handed over under mutex_ with a notification
    // on cv_.
    TaskRun* running_ = nullptr;
    // The task that had the latest turn. Await and Wait use it from inside that task, and it is
    // not cleared when the scheduler takes over.
    TaskRun* current_ = nullptr;
    bool stopping_ = false;
    std::string error_;
    int awaits_ = 0, awaitsThatWaited_ = 0, awaitsEndedByBullet_ = 0, awaitingStopped_ = 0,
        deepestAwait_ = 0;
};

}  // namespace

ReferenceResult RunReference(lang::Program& program, int frames, uint32_t seed, Vector2 player) {
    // A new evaluator for each call, so runs share no world, generator or tasks.
    Evaluator evaluator(program, player);
    return evaluator.Run(frames, seed);
}
