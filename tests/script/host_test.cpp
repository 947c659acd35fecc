// host_test.cpp: the host functions, their dispatcher and the generator,
// called the way OpPush and OpCallHost call them.
#include <cmath>
#include <map>

#include "script/host_functions.h"
#include "script_fixture.h"

namespace {

// Calls the host functions without a script. Each helper queues its values through Call in the
// order a script would push them, and those that return something read it from the result
// register. Values a call does not take stay queued, so they change what the next call receives.
class HostTest : public ScriptTest {
protected:
    // No script is loaded here, and the load is what otherwise marks the integer and real tables,
    // so the fixture marks them itself.
    void SetUp() override {
        ScriptTest::SetUp();
        MarkTableKinds();
    }
    int32_t Randi(int32_t a, int32_t b) {
        Call("randi", {ScriptValue::Int(a), ScriptValue::Int(b)});
        return intRegisters[kIntResultRegister].intValue;
    }
    double Randr(double a, double b) {
        Call("randr", {ScriptValue::Real(a), ScriptValue::Real(b)});
        return realRegisters[kRealResultRegister].realValue;
    }
    // The queue order is the reverse of this parameter list: angle first, x last.
    int32_t Create(double x, double y, double speed, double angle) {
        Call("CreateBullet", {ScriptValue::Real(angle), ScriptValue::Real(speed),
                              ScriptValue::Real(y), ScriptValue::Real(x)});
        return intRegisters[kIntResultRegister].intValue;
    }
    // The slot is queued last. Property 1 is x and property 2 is y.
    void SetF(int32_t slot, int32_t property, double value) {
        Call("SetBulletPropf", {ScriptValue::Real(value), ScriptValue::Int(property), ScriptValue::Int(slot)});
    }
    void SetI(int32_t slot, int32_t property, int32_t value) {
        Call("SetBulletPropi", {ScriptValue::Int(value), ScriptValue::Int(property), ScriptValue::Int(slot)});
    }
};

// Each draw steps the state to state * 214013 + 2531011 modulo 2^32, and its high 16 bits give the
// value. From state 0 these are 38, 7719 and 54006; times 10 / 65536 that is 0.006, 1.18 and 8.24,
// truncated to 0, 1 and 8.
TEST_F(HostTest, TheGeneratorBeforeSeeding) {
    EXPECT_EQ(Randi(0, 10), 0);
    EXPECT_EQ(Randi(0, 10), 1);
    EXPECT_EQ(Randi(0, 10), 8);
    random.Seed(0);
    // The 16-bit draw fills both halves of a 32-bit fraction: 38 * 65536 + 38 is 38 * 65537,
    // divided by 2^32.
    EXPECT_EQ(Randr(0.0, 1.0), 38.0 * 65537.0 / 4294967296.0);
    EXPECT_EQ(random.state, 2531011u);
}

TEST_F(HostTest, RandiBounds) {
    for (int i = 0; i < 200; i++) ASSERT_EQ(Randi(0, 1), 0) << "never the upper bound";
    EXPECT_EQ(Randi(3, 3), 3);
    for (int i = 0; i < 200; i++) {
        const int32_t v = Randi(2, 7);
        ASSERT_TRUE(v >= 2 && v <= 6) << v;
    }
    // Seeding twice with the same value replays the same draws, so only the order of the bounds
    // differs between the two lists.
    random.Seed(1234);
    std::vector<int32_t> ordered, reversed;
    for (int i = 0; i < 50; i++) ordered.push_back(Randi(2, 7));
    random.Seed(1234);
    for (int i = 0; i < 50; i++) reversed.push_back(Randi(7, 2));
    EXPECT_EQ(ordered, reversed) << "the bounds' order does not matter";

    // Across zero the truncation toward zero makes 0 the most likely value.
    std::map<int32_t, int> counts;
    // Zero collects everything strictly between -1 and 1, two of the six units, so about 1000 of
    // the 3000 draws. The values -2, -1, 1 and 2 get one unit each, about 500.
    for (int i = 0; i < 3000; i++) counts[Randi(-3, 3)]++;
    for (const auto& [value, count] : counts)
        if (value != 0) {
            EXPECT_GT(counts[0], count) << value;
        }
}

TEST_F(HostTest, RandrBounds) {
    EXPECT_EQ(Randr(2.0, 2.0), 2.0);
    for (int i = 0; i < 500; i++) {
        // Reversed bounds are put in order first: the lower one is included and the upper one is
        // not.
        const double v = Randr(5.0, -1.0);
        ASSERT_TRUE(v >= -1.0 && v < 5.0) << v;
    }
}

TEST_F(HostTest, CreateBulletFillsTheRecordAndReturnsTheSlot) {
    EXPECT_EQ(Create(100, 200, 3, 0), 1) << "the first bullet gets slot 1";
    EXPECT_EQ(bulletPoolTop, 1);
    const Bullet& b = bulletPool[1];
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(b.x, 100);
    EXPECT_EQ(b.y, 200);
    EXPECT_EQ(b.dirX, 1) << "angle 0";
    EXPECT_EQ(b.dirY, 0);
    EXPECT_EQ(b.speed, 3);
    EXPECT_EQ(b.spriteIndex, 1);
    EXPECT_EQ(b.color, 0x80FFFFFFu);
    EXPECT_EQ(b.semiCollidable, 1);
    EXPECT_EQ(Create(0, 0, 0, 2.0), 2);
    EXPECT_EQ(bulletPool[2].dirX, std::cos(2.0));
    EXPECT_EQ(bulletPool[2].dirY, std::sin(2.0));
    EXPECT_EQ(argumentQueue.head, 0) << "a call that took everything clears the queue";
    EXPECT_EQ(argumentQueue.tail, -1);
}

TEST_F(HostTest, PropertySetters) {
    Create(10, 20, 0, 0);
    Create(30, 40, 0, 0);
    SetF(1, 1, 11.5);
    SetF(1, 2, 21.5);
    EXPECT_EQ(bulletPool[1].x, 11.5);
    EXPECT_EQ(bulletPool[1].y, 21.5);
    SetI(2, 3, 13);
    EXPECT_EQ(bulletPool[2].spriteIndex, 13) << "stored as given; drawing decides";
    SetI(2, 3, -4);
    EXPECT_EQ(bulletPool[2].spriteIndex, -4);

    // A copy of the whole record, so the comparison below catches a write to any field, not just
    // to the expected ones.
    const Bullet before = bulletPool[2];
    SetI(2, 4, 99);  // 4..7: a checked slot, no field changed
    SetI(2, 7, 99);
    SetF(2, 3, 99);  // other properties: nothing
    SetI(2, 9, 99);
    EXPECT_EQ(memcmp(&before, &bulletPool[2], sizeof(Bullet)), 0);

    // bulletPoolTop is 2 here, so a slot check on 5 would be fatal; these calls must simply
    // return.
    SetI(5, 9, 1);  // a property that does nothing checks no slot
    SetF(5, 0, 1);

    // Slot 1 still passes the range check after this, so what stops the two writes is the bullet's
    // inactive state.
    world.Retire(1);  // a bullet that left the field
    SetF(1, 1, 500);
    SetI(1, 3, 7);
    EXPECT_EQ(bulletPool[1].x, 11.5) << "an inactive bullet is left alone";
    EXPECT_EQ(bulletPool[1].spriteIndex, 1);
}

// The queue is first in, first out, and is cleared only by a call that empties it. Here randi
// reads items 0 and 1, moving head to 2, while its own bounds wait in items 2 and 3.
TEST_F(HostTest, LeftoverArgumentsAreTakenByTheNextCall) {
    Call("nothing", {ScriptValue::Int(0), ScriptValue::Int(1)});
    EXPECT_EQ(argumentQueue.tail, 1) << "not a host function: the values stay";
    EXPECT_EQ(Randi(50, 60), 0) << "randi took the old 0 and 1";
    EXPECT_EQ(argumentQueue.head, 2);
    EXPECT_EQ(argumentQueue.tail, 3) << "50 and 60 stay queued";
    EXPECT_EQ(argumentQueue.items[2].intValue, 50);
}

TEST_F(HostTest, ANameThatOnlySharesAHashCallsNothing) {
    // 'd' * 33 + 'i' == 'e' * 33 + 'H': "raneH" hashes like "randi".
    ASSERT_EQ(HashName("raneH"), HashName("randi"));
    const uint32_t state = random.state;
    // A marker value: any call that stored a result would overwrite it.
    intRegisters[kIntResultRegister] = ScriptValue::Int(77);
    Call("raneH", {ScriptValue::Int(0), ScriptValue::Int(10)});
    EXPECT_EQ(random.state, state);
    EXPECT_EQ(intRegisters[kIntResultRegister].intValue, 77);
    EXPECT_EQ(argumentQueue.tail, 1);
    EXPECT_EQ(FindHostFunction("raneH"), kHostNone);
    EXPECT_EQ(FindHostFunction("CreateBullet"), kHostCreateBullet);
    EXPECT_EQ(FindHostFunction(nullptr), kHostNone);
}

TEST_F(HostTest, ArgumentsAreReadThroughTheViewTheFunctionExpects) {
    // A real pushed where randi takes an integer: its low 4 payload bytes.
    ScriptValue bounds = ScriptValue::Real(0);
    // As a real this is just above 2.0, so a conversion would give 2. Getting 5 shows that the
    // payload is reinterpreted. Equal bounds make the result independent of the generator.
    bounds.SetBits(0x4000000000000005);  // intValue 5
    Call("randi", {bounds, bounds});
    EXPECT_EQ(intRegisters[kIntResultRegister].intValue, 5);
}

using HostDeathTest = HostTest;

// The count is checked before anything is taken, so a failed call leaves both the queue and the
// pool as they were.
TEST_F(HostDeathTest, TooFewArgumentsAreFatal) {
    EXPECT_SCRIPT_FATAL(Call("CreateBullet", {ScriptValue::Real(0), ScriptValue::Real(0),
                                              ScriptValue::Real(0)}),
                        "script error: CreateBullet takes 4 values, but the argument queue holds 3");
    EXPECT_EQ(argumentQueue.Queued(), 3) << "a short call takes nothing";
    EXPECT_EQ(bulletPoolTop, 0) << "and makes no bullet";
    // Without this, randr would find the three values left above and would not fail.
    argumentQueue.ClearArguments();
    EXPECT_SCRIPT_FATAL(Call("randr", {}),
                        "script error: randr takes 2 values, but the argument queue holds 0");
}

// Valid slots run from 1 to bulletPoolTop. Property 5 changes no field, yet its slot is still
// checked.
TEST_F(HostDeathTest, SetterSlotsOutsideThePoolAreFatal) {
    Create(10, 20, 0, 0);
    EXPECT_SCRIPT_FATAL(SetI(2, 5, 0), "script error: SetBulletPropi: bullet slot 2 is above bulletPoolTop 1");
    EXPECT_SCRIPT_FATAL(SetF(2, 1, 0), "script error: SetBulletPropf: bullet slot 2 is above bulletPoolTop 1");
    EXPECT_SCRIPT_FATAL(SetF(0, 2, 0), "script error: SetBulletPropf: bullet slot 0 is below 1");
    EXPECT_SCRIPT_FATAL(SetI(-3, 3, 0), "script error: SetBulletPropi: bullet slot -3 is below 1");
}

}  // namespace
