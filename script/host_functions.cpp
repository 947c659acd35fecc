// host_functions.cpp: the host functions, their dispatcher and the script
// random generator (see host_functions.h).
#include "script/host_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/interpreter.h"
#include "script/loader.h"
#include "script/script_error.h"
#include "script/script_tables.h"
#include "world/bullet_world.h"

double ScriptRandom::NextReal(double a, double b) {
    if (a > b) {
        const double t = a;
        a = b;
        b = t;
    }
    state = state * 214013u + 2531011u;
    const uint32_t t = state >> 16;
    // t times 65537 / 2^32, the single-precision number nearest 1/65535: exact.
    const double u = static_cast<double>(t) * 65537.0 / 4294967296.0;
    return a + u * (b - a);
}

namespace {

constexpr const HostFunctionInfo& Info(HostFunction f) { return kHostFunctions[f]; }

// The values a call of F took, in push order, each read as the kind the
// table gives it: reading one as the other does not compile.
template <HostFunction F>
class Arguments {
public:
    explicit Arguments(const ScriptValue* values) : values_(values) {}
    template <int I>
    int32_t Int() const {
        static_assert(I < Info(F).ArgumentCount() && Info(F).arguments[I] == 'i');
        return values_[I].intValue;
    }
    template <int I>
    double Real() const {
        static_assert(I < Info(F).ArgumentCount() && Info(F).arguments[I] == 'r');
        return values_[I].realValue;
    }

private:
    const ScriptValue* values_;
};

// Takes F's values off the queue (as many as the table says) and returns
// them in push order, read in place; the count is checked before any is
// taken, so a short call stops with the queue as it was.
template <HostFunction F>
Arguments<F> TakeArguments(ArgumentQueue& queue) {
    constexpr int count = Info(F).ArgumentCount();
    static_assert(count > 0);
    const int queued = queue.Queued();
    if (queued < count)
        RaiseScriptError("%s takes %d values, but the argument queue holds %d", Info(F).name, count,
                         queued);
    const ScriptValue* values = &queue.items[queue.head];
    queue.head += count;
    return Arguments<F>(values);
}

// The register F leaves its result in, as the table says.
template <HostFunction F>
ScriptValue& IntResult(ScriptMachine& m) {
    static_assert(Info(F).result == HostResult::Int);
    return m.tables.intRegisters[kIntResultRegister];
}
template <HostFunction F>
ScriptValue& RealResult(ScriptMachine& m) {
    static_assert(Info(F).result == HostResult::Real);
    return m.tables.realRegisters[kRealResultRegister];
}

// What a setter's slot check means to the script: a slot outside
// 1 .. bulletPoolTop stops it; a free slot (its bullet gone) does nothing.
void RaiseIfOutside(const BulletWorld& world, SlotCheck check, const char* function, int32_t slot) {
    if (check == SlotCheck::AboveTop)
        RaiseScriptError("%s: bullet slot %d is above bulletPoolTop %d", function, slot,
                         world.bulletPoolTop);
    if (check == SlotCheck::BelowOne)
        RaiseScriptError("%s: bullet slot %d is below 1", function, slot);
}

void Randi(ScriptMachine& m) {
    const auto args = TakeArguments<kHostRandi>(m.tables.argumentQueue);
    const int32_t a = args.Int<0>();
    const int32_t b = args.Int<1>();
    const double r = m.random.NextReal(a, b);
    Assign(IntResult<kHostRandi>(m), ScriptValue::Int(TruncateToInt(r)));
}

void Randr(ScriptMachine& m) {
    const auto args = TakeArguments<kHostRandr>(m.tables.argumentQueue);
    const double a = args.Real<0>();
    const double b = args.Real<1>();
    Assign(RealResult<kHostRandr>(m), ScriptValue::Real(m.random.NextReal(a, b)));
}

void CreateBullet(ScriptMachine& m) {
    const auto args = TakeArguments<kHostCreateBullet>(m.tables.argumentQueue);
    const double angle = args.Real<0>();
    const double speed = args.Real<1>();
    const double y = args.Real<2>();
    const double x = args.Real<3>();
    const int32_t slot = m.world.MakeBullet(x, y, angle, speed);
    if (slot == 0) throw BulletPoolFailure{m.world.AllocFailure()};
    m.CountBullet();
    Assign(IntResult<kHostCreateBullet>(m), ScriptValue::Int(slot));
}

void SetBulletPropf(ScriptMachine& m) {
    const auto args = TakeArguments<kHostSetBulletPropf>(m.tables.argumentQueue);
    const double value = args.Real<0>();
    const int32_t property = args.Int<1>();
    const int32_t slot = args.Int<2>();
    if (property != kClassicPropX && property != kClassicPropY) return;
    const SlotCheck check =
        property == kClassicPropX ? m.world.SetX(slot, value) : m.world.SetY(slot, value);
    RaiseIfOutside(m.world, check, Info(kHostSetBulletPropf).name, slot);
}

void SetBulletPropi(ScriptMachine& m) {
    const auto args = TakeArguments<kHostSetBulletPropi>(m.tables.argumentQueue);
    const int32_t value = args.Int<0>();
    const int32_t property = args.Int<1>();
    const int32_t slot = args.Int<2>();
    if (property < kClassicPropSprite || property > kClassicPropLastChecked) return;
    // 4..7 check the slot and change no field.
    const SlotCheck check = property == kClassicPropSprite ? m.world.SetSpriteIndex(slot, value)
                                                           : m.world.CheckSlot(slot);
    RaiseIfOutside(m.world, check, Info(kHostSetBulletPropi).name, slot);
}

// --- The extensions --------------------------------------------------------

template <HostFunction F>
void SetIntResult(ScriptMachine& m, int32_t v) {
    ScriptValue& result = IntResult<F>(m);
    // What Assign does to an integer register, without the call.
    if (result.isReal == 0)
        result.SetBits(static_cast<uint32_t>(v));
    else
        Assign(result, ScriptValue::Int(v));
}

template <HostFunction F>
void SetRealResult(ScriptMachine& m, double v) {
    ScriptValue& result = RealResult<F>(m);
    if (result.isReal != 0)
        result.realValue = v;
    else
        Assign(result, ScriptValue::Real(v));
}

void BulletHandle(ScriptMachine& m) {
    const auto args = TakeArguments<kHostBulletHandle>(m.tables.argumentQueue);
    m.handlesUsed = true;
    SetIntResult<kHostBulletHandle>(m, m.world.Handle(args.Int<0>()));
}

void FireBullet(ScriptMachine& m) {
    const auto args = TakeArguments<kHostFireBullet>(m.tables.argumentQueue);
    const double angle = args.Real<0>();
    const double speed = args.Real<1>();
    const double y = args.Real<2>();
    const double x = args.Real<3>();
    const int32_t sprite = args.Int<4>();
    m.handlesUsed = true;
    const int32_t slot = m.world.MakeBullet(x, y, angle, speed);
    if (slot == 0) throw BulletPoolFailure{m.world.AllocFailure()};
    m.CountBullet();
    m.world.SetSpriteIndex(slot, sprite);
    SetIntResult<kHostFireBullet>(m, m.world.Handle(slot));
}

// They take no values: nothing to take off the queue.
static_assert(Info(kHostPlayerX).ArgumentCount() == 0 && Info(kHostPlayerY).ArgumentCount() == 0);
void PlayerX(ScriptMachine& m) { SetRealResult<kHostPlayerX>(m, m.world.playerPos.x); }
void PlayerY(ScriptMachine& m) { SetRealResult<kHostPlayerY>(m, m.world.playerPos.y); }

void BulletAlive(ScriptMachine& m) {
    const auto args = TakeArguments<kHostBulletAlive>(m.tables.argumentQueue);
    m.handlesUsed = true;
    const int32_t handle = args.Int<0>();
    const bool alive = IsLaserHandle(handle) ? m.world.lasers().HandleSlot(handle) != 0
                                             : m.world.HandleSlot(handle) != 0;
    SetIntResult<kHostBulletAlive>(m, alive);
}

// A frame count carried as a real: whole frames (toward zero); any negative
// count, and one beyond the integers, is for ever (-1).
int32_t FrameCount(double v) {
    const int32_t n = TruncateToInt(v);
    return n < 0 ? -1 : n;
}

// The motion field a property names, as a real. The *Forever ones read
// what the frame applies now: the part's value, or 0 once its frames are
// spent.
double MotionValue(const BulletMotion& motion, int32_t property) {
    switch (property) {
    case kPropAccelForever: return motion.accelFrames != 0 ? motion.accel : 0;
    case kPropSpinForever: return motion.spinFrames != 0 ? motion.spin : 0;
    case kPropAxForever: return motion.componentFrames != 0 ? motion.ax : 0;
    case kPropAyForever: return motion.componentFrames != 0 ? motion.ay : 0;
    case kPropMaxSpeed: return motion.maxSpeed;
    case kPropAccel: return motion.accel;
    case kPropSpeedLimit: return motion.speedLimit;
    case kPropAccelFrames: return motion.accelFrames;
    case kPropSpin: return motion.spin;
    case kPropSpinFrames: return motion.spinFrames;
    case kPropVx: return motion.vx;
    case kPropVy: return motion.vy;
    case kPropAx: return motion.ax;
    case kPropAy: return motion.ay;
    default: return motion.componentFrames;  // kPropComponentFrames
    }
}

// The slot of a live handle's bullet; a stale handle stops the script (a
// read, or a turn, through it has nothing to act on).
int32_t LiveSlotOrStop(ScriptMachine& m, int32_t handle) {
    m.handlesUsed = true;
    const int32_t slot = m.world.HandleSlot(handle);
    if (slot == 0)
        RaiseScriptError("bullet handle is stale: handle %d (slot %d)", handle,
                         handle & kMaxHandleSlot);
    return slot;
}

// The slot of a live laser's handle; a stale one stops the script, as a
// bullet's does.
int32_t LiveLaserOrStop(ScriptMachine& m, int32_t handle) {
    m.handlesUsed = true;
    const int32_t slot = m.world.lasers().HandleSlot(handle);
    if (slot == 0)
        RaiseScriptError("laser handle is stale: handle %d (slot %d)", handle, handle & 0xFFFF);
    return slot;
}

// GetBulletf through a laser's handle: the bullets' numbers it shares
// (sprite is its look), length and width.
double LaserValue(ScriptMachine& m, int32_t handle, int32_t property) {
    const int32_t slot = LiveLaserOrStop(m, handle);
    const LaserWorld& lasers = m.world.lasers();
    const Laser& l = lasers.laser(slot);
    switch (property) {
    case kPropX: return l.x;
    case kPropY: return l.y;
    case kPropSpeed: return l.speed;
    case kPropDirection: return std::atan2(l.dirY, l.dirX);
    case kPropSprite: return l.look;
    case kPropLength: return l.kind == static_cast<int32_t>(LaserKind::Curvy) ? l.nodes : l.length;
    case kPropWidth: return l.width;
    default: break;
    }
    if (!IsMotionProperty(property)) RaiseScriptError("GetBulletf: no property %d", property);
    return MotionValue(l.motion, property);
}

void ChangeMotion(BulletMotion& motion, int32_t property, double value);

// SetBulletf through a laser's handle; stale or unknown: nothing.
void SetLaser(ScriptMachine& m, int32_t handle, int32_t property, double value) {
    LaserWorld& lasers = m.world.lasers();
    const int32_t slot = lasers.HandleSlot(handle);
    if (slot == 0) return;
    Laser& l = lasers.Mutable(slot);
    switch (property) {
    case kPropX: l.x = value; return;
    case kPropY: l.y = value; return;
    case kPropSpeed: l.speed = value; return;
    case kPropDirection:
        l.dirX = std::cos(value);
        l.dirY = std::sin(value);
        return;
    case kPropSprite: l.look = TruncateToInt(value); return;
    case kPropLength: lasers.SetLength(slot, value); return;
    case kPropWidth: l.width = value; return;
    default: break;
    }
    if (!IsMotionProperty(property)) return;
    BulletMotion motion = l.motion;
    ChangeMotion(motion, property, value);
    lasers.SetMotion(slot, motion);
}

void GetBulletf(ScriptMachine& m) {
    const auto args = TakeArguments<kHostGetBulletf>(m.tables.argumentQueue);
    const int32_t property = args.Int<0>();
    const int32_t handle = args.Int<1>();
    if (IsLaserHandle(handle)) {
        SetRealResult<kHostGetBulletf>(m, LaserValue(m, handle, property));
        return;
    }
    const int32_t slot = LiveSlotOrStop(m, handle);
    const Bullet& b = m.world.bullet(slot);
    double v;
    switch (property) {
    case kPropX: v = b.x; break;
    case kPropY: v = b.y; break;
    case kPropSpeed: v = b.speed; break;
    case kPropDirection: v = std::atan2(b.dirY, b.dirX); break;
    case kPropSprite: v = b.spriteIndex; break;
    case kPropHit: v = m.world.ShapeOf(slot).hit; break;
    case kPropGraze: v = m.world.ShapeOf(slot).graze; break;
    // The colour's 32 bits as an integer (0x80FFFFFF reads as a negative one).
    case kPropColor: v = static_cast<int32_t>(b.color); break;
    case kPropTurned: v = m.world.ShapeOf(slot).turned; break;
    default: {
        if (!IsMotionProperty(property)) RaiseScriptError("GetBulletf: no property %d", property);
        v = MotionValue(m.world.FindMotion(slot).value_or(BulletMotion{}), property);
    }
    }
    SetRealResult<kHostGetBulletf>(m, v);
}

// A motion property set to `value` (IsMotionProperty), as SetBulletf sets
// it for a bullet and a laser alike.
void ChangeMotion(BulletMotion& motion, int32_t property, double value) {
    switch (property) {
    // For ever from now: the part's count -1, whatever timed change it had.
    case kPropAccelForever:
        motion.accel = value;
        motion.accelFrames = -1;
        motion.speedLimit = BulletMotion{}.speedLimit;  // a change_speed's target stops it no more
        break;
    case kPropSpinForever:
        motion.SetSpin(value);
        motion.spinFrames = -1;
        break;
    // ax and ay share a count: a timed change of theirs (spent or running)
    // ends here, and the other component adds nothing from now on.
    case kPropAxForever:
    case kPropAyForever:
        if (motion.componentFrames >= 0) motion.ax = motion.ay = 0;
        (property == kPropAxForever ? motion.ax : motion.ay) = value;
        motion.componentFrames = -1;
        break;
    case kPropMaxSpeed: motion.maxSpeed = value; break;
    case kPropAccel: motion.accel = value; break;
    case kPropSpeedLimit: motion.speedLimit = value; break;
    case kPropAccelFrames: motion.accelFrames = FrameCount(value); break;
    case kPropSpin: motion.SetSpin(value); break;
    case kPropSpinFrames: motion.spinFrames = FrameCount(value); break;
    case kPropVx: motion.vx = value; break;
    case kPropVy: motion.vy = value; break;
    case kPropAx: motion.ax = value; break;
    case kPropAy: motion.ay = value; break;
    default: motion.componentFrames = FrameCount(value); break;
    }
}

void SetBulletf(ScriptMachine& m) {
    const auto args = TakeArguments<kHostSetBulletf>(m.tables.argumentQueue);
    const double value = args.Real<0>();
    const int32_t property = args.Int<1>();
    const int32_t handle = args.Int<2>();
    m.handlesUsed = true;
    if (IsLaserHandle(handle)) {
        SetLaser(m, handle, property, value);
        return;
    }
    const int32_t slot = m.world.HandleSlot(handle);
    if (slot == 0) return;
    BulletWorld& w = m.world;
    switch (property) {
    case kPropX: w.SetX(slot, value); return;
    case kPropY: w.SetY(slot, value); return;
    case kPropSpeed: w.SetSpeed(slot, value); return;
    case kPropDirection: w.SetDirection(slot, std::cos(value), std::sin(value)); return;
    case kPropSprite: w.SetSpriteIndex(slot, TruncateToInt(value)); return;
    case kPropColor: w.SetColor(slot, static_cast<uint32_t>(TruncateToInt(value))); return;
    case kPropHit:
    case kPropGraze:
    case kPropTurned: {
        BulletShape shape = w.ShapeOf(slot);
        if (property == kPropHit) shape.hit = value;
        if (property == kPropGraze) shape.graze = value;
        if (property == kPropTurned) shape.turned = TruncateToInt(value) != 0;
        if (!w.SetShape(slot, shape)) throw BulletPoolFailure{"cannot grow the shape table"};
        return;
    }
    default: break;
    }
    if (!IsMotionProperty(property)) return;
    const bool frames = property == kPropAccelFrames || property == kPropSpinFrames ||
                        property == kPropComponentFrames;
    const double stored = frames ? FrameCount(value) : value;
    // Setting a default on a bullet without motion leaves it without: it
    // keeps the plain pass. (A *Forever property's default sets its part
    // to the default whole.)
    if (!w.HasMotion(slot)) {
        const double none = MotionValue(BulletMotion{}, property);
        if (stored == none || (std::isnan(stored) && std::isnan(none))) return;
    }
    BulletMotion motion = w.FindMotion(slot).value_or(BulletMotion{});
    ChangeMotion(motion, property, value);
    if (!w.SetMotion(slot, motion)) throw BulletPoolFailure{"cannot grow the motion table"};
}

void VanishBullet(ScriptMachine& m) {
    const auto args = TakeArguments<kHostVanishBullet>(m.tables.argumentQueue);
    m.handlesUsed = true;
    const int32_t handle = args.Int<0>();
    if (IsLaserHandle(handle)) {
        if (const int32_t slot = m.world.lasers().HandleSlot(handle)) m.world.lasers().Retire(slot);
        return;
    }
    if (const int32_t slot = m.world.HandleSlot(handle)) m.world.Retire(slot);
}

// Rotates the direction vector by (cos t, sin t), as a frame's spin does:
// one multiplication of the vector, no atan2 there and back. The cosine and
// sine of the latest angle are kept, so a turn by the same angle every time
// (the common case: a constant) costs no sin or cos; the key is the angle's
// bits, so -0 and NaN are never taken for 0 or for each other.
void TurnBullet(ScriptMachine& m) {
    const auto args = TakeArguments<kHostTurnBullet>(m.tables.argumentQueue);
    const double t = args.Real<0>();
    const int32_t handle = args.Int<1>();
    const int32_t slot =
        IsLaserHandle(handle) ? LiveLaserOrStop(m, handle) : LiveSlotOrStop(m, handle);
    TurnCache& c = m.turnCache;
    if (std::bit_cast<uint64_t>(t) != std::bit_cast<uint64_t>(c.radians)) {
        c.radians = t;
        c.cos = std::cos(t);
        c.sin = std::sin(t);
    }
    if (IsLaserHandle(handle)) {
        Laser& l = m.world.lasers().Mutable(slot);
        const double dx = l.dirX, dy = l.dirY;
        l.dirX = dx * c.cos - dy * c.sin;
        l.dirY = dx * c.sin + dy * c.cos;
        return;
    }
    const Bullet& b = m.world.bullet(slot);
    const double dx = b.dirX, dy = b.dirY;
    m.world.SetDirection(slot, dx * c.cos - dy * c.sin, dx * c.sin + dy * c.cos);
}

// The three lasers: the new laser's handle, or a fatal error when the
// table is full.
template <HostFunction F>
void LaserMade(ScriptMachine& m, int32_t slot) {
    if (slot == 0) throw BulletPoolFailure{"more than 65534 live lasers, the table's limit"};
    m.handlesUsed = true;
    SetIntResult<F>(m, m.world.lasers().Handle(slot));
}

void FireLaser(ScriptMachine& m) {
    const auto a = TakeArguments<kHostFireLaser>(m.tables.argumentQueue);
    LaserMade<kHostFireLaser>(
        m, m.world.lasers().MakeStraight(a.Real<0>(), a.Real<1>(), a.Real<2>(), a.Real<3>(),
                                         a.Real<4>(), a.Int<5>(), a.Int<6>()));
}

void FireLooseLaser(ScriptMachine& m) {
    const auto a = TakeArguments<kHostFireLooseLaser>(m.tables.argumentQueue);
    LaserMade<kHostFireLooseLaser>(
        m, m.world.lasers().MakeLoose(a.Real<0>(), a.Real<1>(), a.Real<2>(), a.Real<3>(),
                                      a.Real<4>(), a.Real<5>(), a.Int<6>()));
}

void FireCurvyLaser(ScriptMachine& m) {
    const auto a = TakeArguments<kHostFireCurvyLaser>(m.tables.argumentQueue);
    LaserMade<kHostFireCurvyLaser>(
        m, m.world.lasers().MakeCurvy(a.Real<0>(), a.Real<1>(), a.Real<2>(), a.Real<3>(),
                                      a.Int<4>(), a.Real<5>(), a.Int<6>()));
}

void ReserveMemory(ScriptMachine& m) {
    const auto args = TakeArguments<kHostReserveMemory>(m.tables.argumentQueue);
    const int32_t cells[2] = {args.Int<0>(), args.Int<1>()};
    const char* const kinds[2] = {"integer", "real"};
    for (int k = 0; k < 2; k++)
        if (cells[k] < kMemoryCells || cells[k] > kMaxMemoryCells)
            RaiseScriptError("ReserveMemory: %d %s cells is outside %d..%d", cells[k], kinds[k],
                             kMemoryCells, kMaxMemoryCells);
    if (m.handlesUsed)
        RaiseScriptError("ReserveMemory: called after bullet handles were used; reserve first");
    if (!m.tables.GrowMemory(cells[0], cells[1]))
        RaiseScriptError("ReserveMemory: cannot allocate %d integer and %d real cells", cells[0],
                         cells[1]);
    SetIntResult<kHostReserveMemory>(m, 1);
}

// One value as the shortest text that reads back as it: an integer in
// decimal; a real with at least a point (1.0, not 1), or as C writes it
// (1e+300, inf, nan). Returns the characters written (at most 26).
int ValueText(const ScriptValue& v, char* out) {
    if (!v.isReal) return snprintf(out, 26, "%d", v.intValue);
    const double r = v.realValue;
    int n = 0;
    for (int digits = 1; digits <= 17; digits++) {
        n = snprintf(out, 26, "%.*g", digits, r);
        if (std::isnan(r) || strtod(out, nullptr) == r) break;
    }
    // Whole numbers up to 17 digits in full (10.0, not 1e+01).
    if (const char* e = strchr(out, 'e')) {
        const int exponent = atoi(e + 1);
        if (exponent >= 0 && exponent < 17) n = snprintf(out, 26, "%.*g", exponent + 1, r);
    }
    if (std::isfinite(r) && !strpbrk(out, ".e")) {
        out[n++] = '.';
        out[n++] = '0';
        out[n] = 0;
    }
    return n;
}

// Every queued value, of either kind, into the machine's print log: one line
// a call, at the call's slot; beyond the log's lines only counted.
void Print(ScriptMachine& m) {
    ArgumentQueue& queue = m.tables.argumentQueue;
    const int queued = queue.Queued();
    const ScriptValue* values = &queue.items[queue.head];
    queue.head += queued;
    PrintLog& log = m.prints;
    if (log.count == PrintLog::kLines) {
        log.dropped++;
        return;
    }
    PrintLog::Line& line = log.lines[log.count++];
    line.slot = m.runSlot;
    char* at = line.text;
    for (int i = 0; i < queued; i++) {
        if (i > 0) *at++ = ' ';
        at += ValueText(values[i], at);
    }
    *at = 0;
}

// Every live bullet within r of (x, y) retired (r = +infinity: all of them);
// the count in i100.
void ClearBullets(ScriptMachine& m) {
    const auto args = TakeArguments<kHostClearBullets>(m.tables.argumentQueue);
    const double x = args.Real<0>();
    const double y = args.Real<1>();
    const double r = args.Real<2>();
    SetIntResult<kHostClearBullets>(m, m.world.RetireWithin(x, y, r));
}

static_assert(Info(kHostCountBullets).ArgumentCount() == 0 &&
              Info(kHostBulletMark).ArgumentCount() == 0);
void CountBullets(ScriptMachine& m) { SetIntResult<kHostCountBullets>(m, m.world.LiveCount()); }

// The mark a walk starts with: the bullets made from now on are not walked.
void BulletMark(ScriptMachine& m) {
    SetIntResult<kHostBulletMark>(m, static_cast<int32_t>(m.world.BirthMark()));
}

// The handle of the next live bullet after the slot of `previous` (0: from
// the start) born before `mark`, or 0 at the end.
void NextBullet(ScriptMachine& m) {
    const auto args = TakeArguments<kHostNextBullet>(m.tables.argumentQueue);
    const int32_t previous = args.Int<0>();
    const int32_t mark = args.Int<1>();
    m.handlesUsed = true;
    const int32_t slot = m.world.NextLive(previous & kMaxHandleSlot, static_cast<uint32_t>(mark));
    SetIntResult<kHostNextBullet>(m, slot ? m.world.Handle(slot) : 0);
}

// ReserveMemory's growth at any time: for tables that grow while the program
// runs (the compiled code's task table). Never shrinks; the first 10 000
// cells never move, and a cell beyond them is reached by its index afresh at
// every instruction, so nothing held across the call points into the old
// storage.
void GrowMemory(ScriptMachine& m) {
    const auto args = TakeArguments<kHostGrowMemory>(m.tables.argumentQueue);
    const int32_t cells[2] = {args.Int<0>(), args.Int<1>()};
    const char* const kinds[2] = {"integer", "real"};
    for (int k = 0; k < 2; k++)
        if (cells[k] < 0 || cells[k] > kMaxMemoryCells)
            RaiseScriptError("GrowMemory: %d %s cells is outside 0..%d", cells[k], kinds[k],
                             kMaxMemoryCells);
    const int32_t ints = std::max(cells[0], m.tables.MemorySize(false));
    const int32_t reals = std::max(cells[1], m.tables.MemorySize(true));
    if (!m.tables.GrowMemory(ints, reals))
        RaiseScriptError("GrowMemory: cannot allocate %d integer and %d real cells", ints, reals);
    SetIntResult<kHostGrowMemory>(m, 1);
}

void NoHostFunction(ScriptMachine&) {}

}  // namespace

HostFunction FindHostFunction(const char* name) {
    if (!name) return kHostNone;
    const int32_t h = HashName(name);
    for (int i = 0; i < kHostFunctionCount; i++)
        if (h == kHostFunctions[i].hash)
            return strcmp(name, kHostFunctions[i].name) == 0 ? static_cast<HostFunction>(i)
                                                             : kHostNone;
    return kHostNone;
}

const char* HostFunctionName(HostFunction function) {
    return function == kHostNone ? "(none)" : kHostFunctions[function].name;
}

// In HostFunction order, kHostNone first: each entry the body of its Id.
HostEntry HostFunctionEntry(HostFunction function) {
    static constexpr HostEntry kEntries[] = {NoHostFunction,
#define SCRIPT_HOST_BODY(id, name, arguments, result, set) id,
                                             SCRIPT_HOST_FUNCTIONS(SCRIPT_HOST_BODY)
#undef SCRIPT_HOST_BODY
    };
    return kEntries[function + 1];
}

void CallHostFunction(ScriptMachine& machine, HostFunction function) {
    HostFunctionEntry(function)(machine);
    ArgumentQueue& queue = machine.tables.argumentQueue;
    if (queue.ArgumentsEmpty()) queue.ClearArguments();
}
