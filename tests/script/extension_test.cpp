// extension_test.cpp: the extension host functions beside the five -- their
// names and hashes, short queues, handles and their staleness, reading and
// setting a live bullet and its motion, retiring, and memory reserved beyond
// 9999 -- called the way OpPush and OpCallHost call them, and through
// programs for the memory.
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "script/host_functions.h"
#include "script_fixture.h"

namespace {

// Drives the host functions from C++ rather than from a script: a helper pushes values in the
// order the function expects, makes the call, and reads the answer from the integer or real result
// register. Effects are then checked directly in the bullet pool, the world's motion records and
// the machine's tables. A fault stays in lastFault_ until it is reset, so a test that has provoked
// one clears it before expecting an empty FaultLine().
class ExtensionTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MarkTableKinds();
    }
    static ScriptValue I(int32_t v) { return ScriptValue::Int(v); }
    static ScriptValue R(double v) { return ScriptValue::Real(v); }
    // A result register holds whatever was last written to it, so this means something only right
    // after a call that returns an integer.
    int32_t IntResult() const { return machine.tables.intRegisters[kIntResultRegister].intValue; }
    double RealResult() const {
        return machine.tables.realRegisters[kRealResultRegister].realValue;
    }

    // The parameters are in reading order, but the queue order differs: angle, speed, y, x,
    // sprite. Fire(100, 200, 0.5, 3, 7) pushes 0.5, 3, 200, 100, 7.
    int32_t Fire(double x, double y, double angle, double speed, int32_t sprite) {
        Call("FireBullet", {R(angle), R(speed), R(y), R(x), I(sprite)});
        return IntResult();
    }
    // The property goes in before the handle. After a fatal read the return value is no answer, so
    // tests of that case look at the fault instead.
    double Get(int32_t handle, int32_t property) {
        Call("GetBulletf", {I(property), I(handle)});
        return RealResult();
    }
    // The value is pushed as a real for whole-number properties too, such as the sprite; the host
    // function does the conversion.
    void Set(int32_t handle, int32_t property, double value) {
        Call("SetBulletf", {R(value), I(property), I(handle)});
    }
    int32_t Alive(int32_t handle) {
        Call("BulletAlive", {I(handle)});
        return IntResult();
    }
};

TEST_F(ExtensionTest, NamesHashApartAndAreFoundByName) {
    std::set<int32_t> hashes;
    for (int f = 0; f < kHostFunctionCount; f++) {
        const char* name = HostFunctionName(HostFunction(f));
        EXPECT_TRUE(hashes.insert(HashName(name)).second) << name << " shares a hash";
        EXPECT_EQ(FindHostFunction(name), HostFunction(f)) << name;
    }
    EXPECT_EQ(hashes.size(), 24u);
    // The five keep their places; a near miss is no function.
    EXPECT_STREQ(HostFunctionName(kHostSetBulletPropi), "SetBulletPropi");
    EXPECT_EQ(FindHostFunction("getBulletf"), kHostNone);
    EXPECT_EQ(FindHostFunction("GetBulletF"), kHostNone);
}

// Every extension that takes values refuses a short queue with the five's
// message, and leaves the queue as it was.
TEST_F(ExtensionTest, ShortQueuesAreTheFivesError) {
    const struct {
        const char* name;
        int count;
    } cases[] = {{"BulletHandle", 1}, {"FireBullet", 5},   {"BulletAlive", 1},   {"GetBulletf", 2},
                 {"SetBulletf", 3},   {"VanishBullet", 1}, {"ReserveMemory", 2}, {"TurnBullet", 2},
                 {"ClearBullets", 3}, {"NextBullet", 2},   {"GrowMemory", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        argumentQueue.ClearArguments();
        for (int i = 0; i + 1 < c.count; i++) PushArgument(I(1));
        EXPECT_SCRIPT_FATAL(CallHost(c.name), std::string("script error: ") + c.name + " takes " +
                                                  std::to_string(c.count) +
                                                  " values, but the argument queue holds " +
                                                  std::to_string(c.count - 1));
        EXPECT_EQ(argumentQueue.Queued(), c.count - 1);
    }
}

// The three lasers: handles of their own kind (negative), the shared
// functions through them, stale once vanished, and a bullet's handle and a
// laser's never taken for each other.
TEST_F(ExtensionTest, LasersThroughTheSharedFunctions) {
    const int32_t bullet = Fire(100, 200, 0.5, 3, 7);
    Call("FireLaser", {R(300), R(200), R(1.25), R(150), R(8), I(4), I(10)});
    const int32_t straight = IntResult();
    Call("FireLooseLaser", {R(10), R(20), R(2), R(0.5), R(40), R(3), I(2)});
    const int32_t loose = IntResult();
    Call("FireCurvyLaser", {R(50), R(60), R(1.5), R(-1), I(5000), R(6), I(1)});
    const int32_t curvy = IntResult();
    EXPECT_EQ(straight, static_cast<int32_t>(0x80000000u | 1u << 16 | 1u));
    EXPECT_EQ(loose, static_cast<int32_t>(0x80000000u | 1u << 16 | 2u));
    EXPECT_LT(curvy, 0);
    struct Read {
        int32_t handle, property;
        double value;
    };
    const Read reads[] = {
        {straight, kPropX, 300},      {straight, kPropY, 200},   {straight, kPropDirection, 1.25},
        {straight, kPropLength, 150}, {straight, kPropWidth, 8}, {straight, kPropSprite, 4},
        {straight, kPropSpeed, 0},    {loose, kPropSpeed, 2},    {loose, kPropLength, 40},
        {curvy, kPropLength, 1024},   {curvy, kPropSpeed, 1.5},  {curvy, kPropSpinForever, 0},
        {bullet, kPropSprite, 7},
    };
    for (const Read& r : reads) EXPECT_DOUBLE_EQ(Get(r.handle, r.property), r.value) << r.property;
    Set(straight, kPropSpinForever, 0.1);
    Set(straight, kPropWidth, 2);
    Set(bullet, kPropWidth, 5);  // a bullet has none: nothing
    EXPECT_DOUBLE_EQ(Get(straight, kPropSpinForever), 0.1);
    EXPECT_DOUBLE_EQ(Get(straight, kPropWidth), 2);
    Call("TurnBullet", {R(0.25), I(straight)});
    EXPECT_NEAR(Get(straight, kPropDirection), 1.5, 1e-12);
    EXPECT_EQ(FaultLine(), "");
    EXPECT_EQ(Alive(straight), 1);
    Call("VanishBullet", {I(straight)});
    EXPECT_EQ(Alive(straight), 0);
    EXPECT_EQ(Alive(bullet), 1) << "the bullet in slot 1 is not the laser in slot 1";
    EXPECT_EQ(Alive(loose), 1);
    Call("VanishBullet", {I(bullet)});
    EXPECT_EQ(Alive(loose), 1);
    Set(straight, kPropX, 5);  // stale: nothing
    Get(straight, kPropX);
    EXPECT_NE(FaultLine().find("laser handle is stale"), std::string::npos) << FaultLine();
}

TEST_F(ExtensionTest, ABulletHasNoLengthToRead) {
    const int32_t bullet = Fire(100, 200, 0.5, 3, 7);
    Get(bullet, kPropLength);
    EXPECT_NE(FaultLine().find("GetBulletf: no property 25"), std::string::npos) << FaultLine();
}

TEST_F(ExtensionTest, FireBulletGivesAHandleAndTheCreateBulletRecord) {
    // Far from the bullet, so a position taken from the player by mistake would show in the
    // record.
    playerPos = Vector2{-50, -50};
    const int32_t h = Fire(100, 200, 0.5, 3, 7);
    ASSERT_EQ(bulletPoolTop, 1);
    // A handle is the generation shifted up 20 bits, with the slot below it: 1048576 + 1 =
    // 1048577.
    EXPECT_EQ(h, 1 << 20 | 1) << "generation 1, slot 1";
    const Bullet& b = bulletPool[1];
    EXPECT_EQ(b.x, 100);
    EXPECT_EQ(b.y, 200);
    EXPECT_EQ(b.dirX, std::cos(0.5));
    EXPECT_EQ(b.dirY, std::sin(0.5));
    EXPECT_EQ(b.speed, 3);
    EXPECT_EQ(b.spriteIndex, 7);
    EXPECT_EQ(b.color, 0x80FFFFFFu);
    Call("BulletHandle", {I(1)});
    EXPECT_EQ(IntResult(), h);
    // Zero and a negative, one past the pool top of 1, and a whole handle passed where a slot
    // belongs.
    for (int32_t slot : {0, -3, 2, 1 << 20 | 1}) {
        Call("BulletHandle", {I(slot)});
        EXPECT_EQ(IntResult(), 0) << slot;
    }
    EXPECT_EQ(FaultLine(), "") << "out-of-range slots are no error";
    EXPECT_EQ(Alive(h), 1);
    EXPECT_EQ(Alive(h + (1 << 20)), 0) << "a later generation";
    EXPECT_EQ(Alive(0), 0);
    EXPECT_EQ(Alive(-1), 0);
}

TEST_F(ExtensionTest, PlayerPositionIsReadNow) {
    playerPos = Vector2{123.5, -7.25};
    CallHost("PlayerX");
    EXPECT_EQ(RealResult(), 123.5);
    CallHost("PlayerY");
    EXPECT_EQ(RealResult(), -7.25);
    // Changed between two calls with nothing else run, so a position cached by the first PlayerX
    // would still give 123.5.
    playerPos.x = 1;
    CallHost("PlayerX");
    EXPECT_EQ(RealResult(), 1);
}

// Each property set and read back, and what it changed in the record.
TEST_F(ExtensionTest, PropertiesRoundTrip) {
    const int32_t h = Fire(100, 200, 0, 2, 1);
    // The colour's bits 0x80FFFFFF as an integer.
    const double defaults[] = {0, 100, 200, 2, 0, 0, NAN, -1, 0,  -1, 0,  0,
                               0, 0,   -1,  1, 0, 0, 0,   0,  -1, 6,  16, -2130706433.0,
                               0};
    static_assert(std::size(defaults) == kBulletPropertyCount + 1);
    for (int32_t p = 1; p <= kBulletPropertyCount; p++) {
        const double v = Get(h, p);
        if (std::isnan(defaults[p]))
            EXPECT_TRUE(std::isnan(v)) << p;
        else
            EXPECT_EQ(v, defaults[p]) << p;
    }
    EXPECT_EQ(world.motionCount(), 0) << "reading gives no motion";
    EXPECT_EQ(world.shapeCount(), 0) << "nor a shape";
    Set(h, kPropAccel, 0);
    Set(h, kPropSpeedLimit, NAN);
    Set(h, kPropSpinFrames, -1);
    Set(h, kPropHit, 6);
    Set(h, kPropGraze, 16);
    Set(h, kPropTurned, 0);
    EXPECT_EQ(world.motionCount(), 0) << "a default set on a plain bullet keeps it plain";
    EXPECT_EQ(world.shapeCount(), 0) << "a default shape too";

    const struct {
        int32_t property;
        double set, read;
    } cases[] = {{kPropX, 12.5, 12.5},         {kPropY, -4, -4},
                 {kPropSpeed, 6.5, 6.5},       {kPropDirection, 2.5, 2.5},
                 {kPropAccel, -0.25, -0.25},   {kPropSpeedLimit, 1.5, 1.5},
                 {kPropAccelFrames, 30.9, 30}, {kPropSpin, 0.125, 0.125},
                 {kPropSpinFrames, -7, -1},    {kPropVx, 0.5, 0.5},
                 {kPropVy, -0.5, -0.5},        {kPropAx, 0.01, 0.01},
                 {kPropAy, -0.02, -0.02},      {kPropComponentFrames, 1e12, -1},
                 {kPropSprite, 9.75, 9},       {kPropHit, 2.5, 2.5},
                 {kPropGraze, 40, 40},         {kPropColor, -16711936.0, -16711936.0},
                 {kPropTurned, -3.7, 1}};
    for (const auto& c : cases) {
        Set(h, c.property, c.set);
        EXPECT_NEAR(Get(h, c.property), c.read, c.property == kPropDirection ? 1e-15 : 0)
            << c.property;
    }
    EXPECT_EQ(FaultLine(), "");
    const Bullet& b = bulletPool[1];
    EXPECT_EQ(b.x, 12.5);
    EXPECT_EQ(b.y, -4);
    EXPECT_EQ(b.speed, 6.5);
    EXPECT_EQ(b.dirX, std::cos(2.5));
    EXPECT_EQ(b.dirY, std::sin(2.5));
    EXPECT_EQ(b.spriteIndex, 9);
    EXPECT_EQ(b.color, 0xFF00FF00u);
    ASSERT_EQ(world.shapeCount(), 1);
    EXPECT_TRUE(world.Turned(1));
    EXPECT_EQ(world.ShapeOf(1).hit, 2.5);
    EXPECT_EQ(world.ShapeOf(1).graze, 40);
    ASSERT_EQ(world.motionCount(), 1);
    const BulletMotion m = *world.FindMotion(1);
    EXPECT_EQ(m.spinCos, std::cos(0.125));
    EXPECT_EQ(m.spinSin, std::sin(0.125));
    EXPECT_EQ(m.accelFrames, 30);
    EXPECT_EQ(m.spinFrames, -1);
}

// A shape given back its defaults one property at a time is dropped; a
// colour beyond the integers is stored as their truncation gives it; a
// shape dies with its bullet, and the slot's next bullet has none.
TEST_F(ExtensionTest, ShapesAreDroppedAtTheirDefaultsAndWithTheirBullet) {
    const int32_t h = Fire(100, 200, 0, 2, 1);
    Set(h, kPropHit, 20);
    Set(h, kPropTurned, 1);
    EXPECT_EQ(world.shapeCount(), 1);
    EXPECT_EQ(world.turnedCount(), 1);
    Set(h, kPropHit, 6);
    EXPECT_EQ(world.shapeCount(), 1) << "still turned";
    Set(h, kPropTurned, 0);
    EXPECT_EQ(world.shapeCount(), 0);
    EXPECT_EQ(world.turnedCount(), 0);
    Set(h, kPropColor, 1e12);
    EXPECT_EQ(bulletPool[1].color, 0x80000000u) << "out of range: the truncation's -2147483648";
    Set(h, kPropGraze, -0.0);
    EXPECT_EQ(world.shapeCount(), 1) << "-0 differs from 16 in its bits, as any value does";
    Set(h, kPropTurned, 1);
    Call("VanishBullet", {I(h)});
    EXPECT_EQ(world.shapeCount(), 0);
    EXPECT_EQ(world.turnedCount(), 0);
    const int32_t next = Fire(5, 6, 0, 1, 1);
    EXPECT_EQ(Get(next, kPropGraze), 16);
    EXPECT_EQ(Get(next, kPropTurned), 0);
    // Through a stale handle: a read stops the script, a write does nothing.
    EXPECT_SCRIPT_FATAL(Get(h, kPropHit),
                        "script error: bullet handle is stale: handle 1048577 (slot 1)");
    lastFault_.reset();
    Set(h, kPropHit, 50);
    Set(h, kPropColor, 7);
    EXPECT_EQ(FaultLine(), "");
    EXPECT_EQ(world.shapeCount(), 0);
    EXPECT_EQ(bulletPool[1].color, 0x80FFFFFFu);
}

// The properties that set a part for ever in one call, over a timed part
// (running: frames 5; spent: frames 0): what they leave in the motion, and
// what the read gives before and after.
TEST_F(ExtensionTest, ForeverPropertiesEndATimedPart) {
    const struct {
        int32_t property;
        int32_t frames;     // the timed part's count before
        double readBefore;  // the property read over the timed part
        double set;
        // After: the part's count, its value, the other value it keeps
        // (speedLimit for accel, the other component for ax / ay).
        double value, other;
    } cases[] = {
        {kPropAccelForever, 5, -0.5, 0.25, 0.25, NAN}, {kPropAccelForever, 0, 0, 0.25, 0.25, NAN},
        {kPropSpinForever, 5, 0.125, -0.5, -0.5, 0},   {kPropSpinForever, 0, 0, -0.5, -0.5, 0},
        {kPropAxForever, 5, 0.01, 0.5, 0.5, 0},        {kPropAxForever, 0, 0, 0.5, 0.5, 0},
        {kPropAyForever, 5, -0.02, 0.5, 0.5, 0},       {kPropAyForever, 0, 0, 0.5, 0.5, 0},
    };
    for (const auto& c : cases) {
        world.Reset();
        const int32_t h = Fire(100, 200, 0, 2, 1);
        BulletMotion timed;
        timed.accel = -0.5;
        timed.speedLimit = 1.0;
        timed.accelFrames = c.frames;
        timed.SetSpin(0.125);
        timed.spinFrames = c.frames;
        timed.ax = 0.01;
        timed.ay = -0.02;
        timed.componentFrames = c.frames;
        ASSERT_TRUE(world.SetMotion(1, timed));
        EXPECT_EQ(Get(h, c.property), c.readBefore) << c.property << ", frames " << c.frames;
        Set(h, c.property, c.set);
        EXPECT_EQ(Get(h, c.property), c.value) << c.property;
        const BulletMotion m = *world.FindMotion(1);
        switch (c.property) {
        case kPropAccelForever:
            EXPECT_EQ(m.accelFrames, -1);
            EXPECT_EQ(m.accel, c.value);
            EXPECT_TRUE(std::isnan(m.speedLimit)) << "the target speed is gone";
            EXPECT_EQ(m.spinFrames, c.frames) << "the other parts untouched";
            break;
        case kPropSpinForever:
            EXPECT_EQ(m.spinFrames, -1);
            EXPECT_EQ(m.spin, c.value);
            EXPECT_EQ(m.spinCos, std::cos(c.value));
            EXPECT_EQ(m.accelFrames, c.frames) << "the other parts untouched";
            break;
        default:
            EXPECT_EQ(m.componentFrames, -1);
            EXPECT_EQ(c.property == kPropAxForever ? m.ax : m.ay, c.value);
            EXPECT_EQ(c.property == kPropAxForever ? m.ay : m.ax, c.other)
                << "the timed change's other component ends";
        }
    }
    // Over a part already for ever, ax keeps ay (gravity stays).
    world.Reset();
    const int32_t h = Fire(100, 200, 0, 2, 1);
    Set(h, kPropAyForever, 0.2);
    Set(h, kPropAxForever, 0.1);
    EXPECT_EQ(world.FindMotion(1)->ay, 0.2);
    EXPECT_EQ(world.FindMotion(1)->ax, 0.1);
    // The cap is read back as given; -1 (none) on a plain bullet keeps it plain.
    Set(h, kPropMaxSpeed, 4.5);
    EXPECT_EQ(Get(h, kPropMaxSpeed), 4.5);
    const int32_t plain = Fire(10, 20, 0, 2, 1);
    Set(plain, kPropMaxSpeed, -1);
    Set(plain, kPropAccelForever, 0);
    EXPECT_FALSE(world.HasMotion(2));
}

TEST_F(ExtensionTest, StaleHandlesAndUnknownProperties) {
    const int32_t h = Fire(100, 200, 0, 2, 1);
    Call("VanishBullet", {I(h)});
    EXPECT_EQ(Alive(h), 0);
    EXPECT_SCRIPT_FATAL(Get(h, kPropX),
                        "script error: bullet handle is stale: handle 1048577 (slot 1)");
    EXPECT_SCRIPT_FATAL(Get(0, kPropX), "script error: bullet handle is stale: handle 0 (slot 0)");
    // Writing through a stale handle, and vanishing it again, do nothing.
    const int32_t next = Fire(5, 6, 0, 1, 1);
    EXPECT_EQ(next, 2 << 20 | 1) << "the slot again, a new generation";
    lastFault_.reset();
    Set(h, kPropX, 99);
    Set(h, kPropAccel, 1);
    Call("VanishBullet", {I(h)});
    EXPECT_EQ(FaultLine(), "");
    EXPECT_EQ(bulletPool[1].x, 5);
    EXPECT_EQ(Alive(next), 1);
    EXPECT_EQ(world.motionCount(), 0);
    // Unknown properties: a fatal read, a write that does nothing.
    for (int32_t p : {0, kBulletPropertyCount + 1, -1}) {
        EXPECT_SCRIPT_FATAL(Get(next, p),
                            "script error: GetBulletf: no property " + std::to_string(p));
        lastFault_.reset();
        Set(next, p, 3);
        EXPECT_EQ(FaultLine(), "");
    }
    EXPECT_EQ(world.motionCount(), 0);
}

// TurnBullet rotates the direction vector by (cos t, sin t), the same bits
// whether the angle's cos and sin are new or kept from the turn before
// (a -0 turn is not a 0 turn); a stale handle stops the script.
TEST_F(ExtensionTest, TurnBulletRotatesTheDirectionVector) {
    const int32_t h = Fire(100, 200, 0.75, 2, 1);
    double dx = std::cos(0.75), dy = std::sin(0.75);
    // Repeated angles exercise the kept pair, 0.0 followed by -0.0 changes the sign bit alone, and
    // the last 0.25 returns to an angle used before others came between.
    for (double t : {0.25, 0.25, -0.5, 0.0, -0.0, -0.0, 3.0, 0.25}) {
        SCOPED_TRACE(t);
        Call("TurnBullet", {R(t), I(h)});
        // x saves the old dx, because dy needs it after dx is overwritten. The expected values use
        // the same operations in the same order, since another order could round differently in
        // the last bit.
        const double c = std::cos(t), s = std::sin(t), x = dx;
        dx = x * c - dy * s;
        dy = x * s + dy * c;
        // Compared as bits because == treats -0 and +0 as equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(bulletPool[1].dirX), std::bit_cast<uint64_t>(dx));
        EXPECT_EQ(std::bit_cast<uint64_t>(bulletPool[1].dirY), std::bit_cast<uint64_t>(dy));
    }
    EXPECT_EQ(bulletPool[1].speed, 2);
    EXPECT_EQ(bulletPool[1].x, 100);
    // From (-0, -0) a turn by 0 gives x = -0 - -0*0 = +0, one by -0 gives
    // -0 - +0 = -0: a kept cos and sin compared as numbers would give +0.
    for (double t : {0.0, -0.0}) {
        // Set afresh on each pass, since the turn before has changed the vector. The -0.0 pass
        // depends on 0.0 having been the turn just before it.
        world.SetDirection(1, -0.0, -0.0);
        Call("TurnBullet", {R(t), I(h)});
        EXPECT_EQ(std::signbit(bulletPool[1].dirX), std::signbit(t)) << t;
    }
    Call("VanishBullet", {I(h)});
    // Unlike SetBulletf and VanishBullet, which ignore a stale handle.
    EXPECT_SCRIPT_FATAL(Call("TurnBullet", {R(0.5), I(h)}),
                        "script error: bullet handle is stale: handle 1048577 (slot 1)");
}

// VanishBullet retires as a cull does: the lowest free slot is taken next,
// and its motion is gone.
TEST_F(ExtensionTest, VanishFreesTheSlotForFirstFit) {
    int32_t h[4];
    for (int i = 0; i < 4; i++) h[i] = Fire(100 + i, 100, 0, 0, 1);
    Set(h[2], kPropSpin, 0.1);
    Set(h[1], kPropVx, 1);
    // h[2] is slot 3 and h[1] is slot 2, so the higher slot is freed first. Reuse in the order of
    // freeing would give 3 before 2.
    Call("VanishBullet", {I(h[2])});
    Call("VanishBullet", {I(h[1])});
    EXPECT_EQ(world.motionCount(), 0);
    EXPECT_EQ(Fire(0, 0, 0, 0, 1) & kMaxHandleSlot, 2);
    EXPECT_EQ(Fire(0, 0, 0, 0, 1) & kMaxHandleSlot, 3);
    // Slots 1 and 4 are still held by the first and last bullets, so the next free one is 5.
    EXPECT_EQ(Fire(0, 0, 0, 0, 1) & kMaxHandleSlot, 5);
    // Slot 2 had a Vx of 1 before it was vanished. world.Handle(2) gives the handle of the bullet
    // there now.
    EXPECT_EQ(Get(world.Handle(2), kPropVx), 0) << "the new bullet has no motion";
}

// The walk: every bullet live at the mark, in slot order, each once; a
// bullet made after the mark is passed over, also in a slot the walk has not
// reached; a bullet vanished behind the walk does not stop it.
TEST_F(ExtensionTest, NextBulletWalksTheBulletsLiveAtTheMark) {
    int32_t h[6];
    for (int i = 0; i < 6; i++) h[i] = Fire(100 + i, 100, 0, 0, 1);
    Call("VanishBullet", {I(h[2])});  // a hole at slot 3
    Call("BulletMark", {});
    const int32_t mark = IntResult();
    auto next = [&](int32_t previous) {
        Call("NextBullet", {I(previous), I(mark)});
        return IntResult();
    };
    EXPECT_EQ(next(0), h[0]);
    EXPECT_EQ(next(h[0]), h[1]);
    // Fired after the mark: into slot 3, ahead of the walk, and at the top.
    const int32_t born = Fire(0, 0, 0, 0, 1);
    ASSERT_EQ(born & kMaxHandleSlot, 3);
    const int32_t top = Fire(0, 0, 0, 0, 1);
    ASSERT_EQ(top & kMaxHandleSlot, 7);
    EXPECT_EQ(next(h[1]), h[3]) << "slot 3 was born after the mark";
    Call("VanishBullet", {I(h[3])});
    EXPECT_EQ(next(h[3]), h[4]) << "a stale previous handle still names its slot";
    Call("VanishBullet", {I(h[5])});
    EXPECT_EQ(next(h[4]), 0) << "slot 6 is gone, slot 7 born after the mark";
    EXPECT_EQ(next(0), h[0]);
    // A fresh mark walks the new bullets too.
    Call("BulletMark", {});
    const int32_t later = IntResult();
    std::vector<int32_t> walked;
    for (int32_t b = 0;;) {
        Call("NextBullet", {I(b), I(later)});
        if ((b = IntResult()) == 0) break;
        walked.push_back(b);
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{h[0], h[1], born, h[4], top}));
    EXPECT_TRUE(machine.handlesUsed);
}

// Counting and clearing: the count of live bullets; a clear within a radius
// (the boundary included) and a clear of all, each giving how many it
// retired, which leave the slots free for first fit.
TEST_F(ExtensionTest, ClearAndCountBullets) {
    const double xs[] = {0, 3, 5, 5.0000001, 400, 100};
    int32_t h[6];
    for (int i = 0; i < 6; i++) h[i] = Fire(xs[i], 0, 0, 0, 1);
    Call("VanishBullet", {I(h[5])});
    Call("CountBullets", {});
    EXPECT_EQ(IntResult(), 5);
    Call("ClearBullets", {R(0), R(0), R(5)});
    EXPECT_EQ(IntResult(), 3) << "distance 0, 3 and exactly 5";
    for (int i : {0, 1, 2}) EXPECT_EQ(Alive(h[i]), 0) << i;
    for (int i : {3, 4}) EXPECT_EQ(Alive(h[i]), 1) << i;
    Call("ClearBullets", {R(0), R(0), R(std::nan(""))});
    EXPECT_EQ(IntResult(), 0);
    Call("CountBullets", {});
    EXPECT_EQ(IntResult(), 2);
    EXPECT_EQ(Fire(0, 0, 0, 0, 1) & kMaxHandleSlot, 1) << "first fit after a clear";
    Call("ClearBullets", {R(1e300), R(-1e300), R(INFINITY)});
    EXPECT_EQ(IntResult(), 3);
    Call("CountBullets", {});
    EXPECT_EQ(IntResult(), 0);
}

// GrowMemory grows after handles were used (ReserveMemory is refused then),
// keeps what the cells held, never shrinks, and refuses counts outside the
// range.
TEST_F(ExtensionTest, GrowMemoryGrowsAtAnyTime) {
    Call("ReserveMemory", {I(20000), I(10000)});
    *machine.tables.MemoryCell(false, 19999) = I(77);
    Fire(1, 1, 0, 0, 1);
    Call("GrowMemory", {I(40000), I(30000)});
    EXPECT_EQ(IntResult(), 1);
    EXPECT_EQ(machine.tables.MemorySize(false), 40000);
    EXPECT_EQ(machine.tables.MemorySize(true), 30000);
    EXPECT_EQ(machine.tables.MemoryCell(false, 19999)->intValue, 77);
    EXPECT_EQ(machine.tables.MemoryCell(true, 29999)->isReal, 1);
    Call("GrowMemory", {I(2000), I(10000)});
    EXPECT_EQ(machine.tables.MemorySize(false), 40000) << "never shrinks";
    EXPECT_EQ(machine.tables.MemorySize(true), 30000);
    EXPECT_SCRIPT_FATAL(Call("GrowMemory", {I(4194305), I(10000)}),
                        "script error: GrowMemory: 4194305 integer cells is outside "
                        "0..4194304");
    EXPECT_SCRIPT_FATAL(Call("GrowMemory", {I(10000), I(-1)}),
                        "script error: GrowMemory: -1 real cells is outside 0..4194304");
}

TEST_F(ExtensionTest, ReserveMemoryLimits) {
    const struct {
        int32_t ints, reals;
        const char* error;  // null: accepted
    } cases[] = {
        {9999, 10000, "ReserveMemory: 9999 integer cells is outside 10000..4194304"},
        {10000, 4194305, "ReserveMemory: 4194305 real cells is outside 10000..4194304"},
        {-5, 20000, "ReserveMemory: -5 integer cells is outside 10000..4194304"},
        {10000, 10000, nullptr},
        {4194304, 10001, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ints) + ", " + std::to_string(c.reals));
        // Returns the tables to their base size, so a refused case is not measured against the
        // reservation of the case before.
        machine.tables.DropExtension();
        lastFault_.reset();
        // Cleared so that the 1 expected below must come from this call.
        machine.tables.intRegisters[kIntResultRegister] = I(0);
        Call("ReserveMemory", {I(c.ints), I(c.reals)});
        if (c.error) {
            EXPECT_EQ(FaultLine(), std::string("script error: ") + c.error);
            EXPECT_EQ(machine.tables.MemorySize(false), kMemoryCells);
            continue;
        }
        EXPECT_EQ(FaultLine(), "");
        EXPECT_EQ(IntResult(), 1);
        // The flag picks the bank: false for integer cells, true for real ones.
        EXPECT_EQ(machine.tables.MemorySize(false), c.ints);
        EXPECT_EQ(machine.tables.MemorySize(true), c.reals);
        // The last cell exists and carries its bank's type tag without having been written; one
        // index further gives null.
        ScriptValue* last = machine.tables.MemoryCell(false, c.ints - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->isReal, 0);
        EXPECT_EQ(machine.tables.MemoryCell(false, c.ints), nullptr);
        EXPECT_EQ(machine.tables.MemoryCell(true, c.reals - 1)->isReal, 1);
    }
    // Refused once a handle was used, until the next load.
    Fire(1, 1, 0, 0, 1);
    // 20000 is within the limits for both banks, so the earlier handle is the sole ground for
    // refusal.
    EXPECT_SCRIPT_FATAL(Call("ReserveMemory", {I(20000), I(20000)}),
                        "script error: ReserveMemory: called after bullet handles were used; "
                        "reserve first");
}

// Memory beyond 9999 through index registers: refused with the old message
// before the reservation, reachable after it in both dispatches, refused
// beyond the new size, gone at the next load.
TEST_F(ExtensionTest, ReservedMemoryIsReachableByIndex) {
    // The expected messages name slots, which here match the program's lines counted from 1 with
    // function and end included: the first im[i7] move is 4 and the fm[i9] move is 22. Adding or
    // removing a line shifts them.
    const std::string program = R"(function init
    mov i5, 123456
    mov i7, 15000
    mov im[i7], 41
    mov fm[i7], 2.5
    mov i8, 4194303
    mov im[i8], 7
end
function reserve
    push 4194304
    push 20000
    callhost ReserveMemory
end
function main
    add im[i7], 1
    mul fm[i7], 2.0
    mov i6, im[i7]
    add i6, im[i8]
end
function beyond
    mov i9, 20000
    mov fm[i9], 1.0
end
)";
    for (const ScriptDispatch engine : {ScriptDispatch::Threaded, ScriptDispatch::Plain}) {
        SCOPED_TRACE(engine == ScriptDispatch::Plain ? "plain" : "threaded");
        machine.dispatch = engine;
        lastFault_.reset();
        Load(program);
        // Load runs init before anything is reserved, so its first write to index 15000 faults.
        EXPECT_EQ(FaultLine(),
                  "script error: slot 4 (OpMove in init): operand A: memory index 15000 (in i7) is "
                  "outside 0..9999");
        lastFault_.reset();
        RunScriptFunction("reserve");
        // Run again after the reservation, because the first run stopped before the remaining
        // cells were set.
        RunScriptFunction("init");
        RunScriptFunction("main");
        RunScriptFunction("main");
        EXPECT_EQ(FaultLine(), "");
        // 41 plus 1 for each of the two runs of main; the real cell goes 2.5, 5, 10.
        EXPECT_EQ(machine.tables.MemoryCell(false, 15000)->intValue, 43);
        EXPECT_EQ(machine.tables.MemoryCell(true, 15000)->realValue, 10.0);
        // 43 from im[15000] plus the 7 stored at index 4194303, the last integer cell.
        EXPECT_EQ(intRegisters[6].intValue, 50);
        EXPECT_EQ(intMemory[9999].intValue, 0) << "the first 10 000 are apart";
        // The banks have separate sizes: index 20000 is one past the end of the real cells, though
        // it would be valid among the integer ones.
        EXPECT_SCRIPT_FATAL(RunScriptFunction("beyond"),
                            "script error: slot 22 (OpMove in beyond): operand A: memory index "
                            "20000 (in i9) is outside 0..19999");
        // A load drops the reservation.
        lastFault_.reset();
        Load(program);
        EXPECT_EQ(machine.tables.MemorySize(false), kMemoryCells);
        // init faults again on reload, with the base range back in the message.
        EXPECT_NE(FaultLine().find("outside 0..9999"), std::string::npos) << FaultLine();
    }
}

}  // namespace
