// script_fixture.h: helpers for the script-engine tests -- a fresh engine per
// test, scripts written in assembly and loaded through LoadScript, compiled
// bytes built by hand, and checks of exact fault lines.
//
// Depends on the script engine, the bullet pool and the assembler (lsb_tools).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/interpreter.h"
#include "script/loader.h"
#include "script/script_error.h"
#include "script/script_tables.h"
#include "tools/lsb/assembler.h"
#include "world/bullet_world.h"

// Every script test has its own machine on its own empty world. The machine's
// parts are reachable under the names the engine gives them, and the engine's
// operations as fixture members that keep the first fault they meet.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.loadTrace = false;
        path_ = (std::filesystem::temp_directory_path() /
                 ("script-test-" + std::to_string(getpid()) + ".lsb"))
                    .string();
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Assembles `source` (which must assemble without errors) and loads it
    // into the machine made afresh, the way the test bed loads test.lsb:
    // read, mark, run init (the generator is the caller's to seed). The
    // world is kept.
    void Load(const std::string& source) {
        const AsmResult result = Assemble(source);
        ASSERT_TRUE(result.ok) << Messages(result);
        LoadBytes(result.bytes);
    }
    void LoadBytes(const std::vector<uint8_t>& bytes) {
        machine.Reset();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        LoadScript(path_.c_str());
    }
    static std::string Messages(const AsmResult& r) {
        std::string out;
        for (const AsmMessage& m : r.messages) out += FormatAsmMessage("script", m) + "\n";
        return out;
    }

    void Keep(std::optional<ScriptFault> fault) {
        if (fault && !lastFault_) lastFault_ = std::move(fault);
    }
    void LoadScript(const char* path = "test.lsb") { Keep(machine.LoadScript(path)); }
    void ResetScriptState() { machine.Reset(); }
    void RunScriptFunction(const char* name) { Keep(machine.RunScriptFunction(name)); }
    void CallHost(const char* name) { Keep(machine.CallHost(name)); }
    int32_t GetInstructionCount() const { return machine.GetInstructionCount(); }
    int32_t ExecuteInstruction(int32_t slot) { return machine.ExecuteInstruction(slot); }
    void PushArgument(ScriptValue v) { argumentQueue.PushArgument(v); }
    // A host function called as OpPush and OpCallHost call it: the
    // arguments queued in order, then the call.
    void Call(const char* name, std::initializer_list<ScriptValue> args) {
        for (const ScriptValue& v : args) PushArgument(v);
        CallHost(name);
    }
    void MarkTableKinds() {
        machine.tables.MarkTableKinds();
        machine.ProgramChanged();
    }
    int32_t ReadScript(const std::vector<uint8_t>& in) {
        return ::ReadScript(machine.program, in, machine.loadTrace);
    }
    int32_t MakeBullet(const Bullet& fields) { return world.MakeBullet(fields); }
    void UpdateBullets() { world.UpdateBullets(); }
    void ResetBulletPool() { world.ResetBulletPool(); }
    // The fault's line, or "" when nothing failed.
    std::string FaultLine() const { return lastFault_ ? FormatScriptFault(*lastFault_) : ""; }

    BulletWorld world;
    ScriptMachine machine{world};
    std::optional<ScriptFault> lastFault_;

    ScriptValue (&intRegisters)[kIntRegisterCount] = machine.tables.intRegisters;
    ScriptValue (&realRegisters)[kRealRegisterCount] = machine.tables.realRegisters;
    ScriptValue (&intMemory)[kMemoryCells] = machine.tables.intMemory;
    ScriptValue (&realMemory)[kMemoryCells] = machine.tables.realMemory;
    ArgumentQueue& argumentQueue = machine.tables.argumentQueue;
    ScriptInstruction* const instructionTable = machine.program.instructionTable;
    int32_t& instructionTop = machine.program.instructionTop;
    FunctionEntry (&functionIndex)[kFunctionIndexSize] = machine.program.functionIndex;
    int32_t& functionCount = machine.program.functionCount;
    int32_t& instructionCount = machine.instructionCount;
    ::ScriptRandom& random = machine.random;
    // The world's records, read-only: bulletPool[slot].
    struct PoolView {
        const BulletWorld& world;
        const Bullet& operator[](int32_t slot) const { return world.bullet(slot); }
    };
    const PoolView bulletPool{world};
    int32_t& bulletPoolTop = world.bulletPoolTop;
    int32_t& collisionCount = world.collisionCount;
    int32_t& semiCollisionCount = world.semiCollisionCount;
    Vector2& playerPos = world.playerPos;

    std::string path_;
};

// The statement, run in a ScriptTest, must meet a fault whose line is `message`.
#define EXPECT_SCRIPT_FATAL(statement, expected)              \
    do {                                                      \
        lastFault_.reset();                                   \
        statement;                                            \
        EXPECT_TRUE(lastFault_) << "no fault";                \
        EXPECT_EQ(FaultLine(), expected);                     \
    } while (0)

// The statement, outside a machine, must raise a script error whose line is
// `message`.
#define EXPECT_SCRIPT_ERROR(statement, expected)                                  \
    do {                                                                          \
        try {                                                                     \
            statement;                                                            \
            ADD_FAILURE() << "no script error";                                   \
        } catch (const ScriptError& e) {                                          \
            EXPECT_EQ(std::string("script error: ") + e.message, expected);       \
        }                                                                         \
    } while (0)

// Compiled bytes written by hand, for what the assembler refuses to write.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& op(int opcode) { b.push_back(static_cast<uint8_t>(opcode)); return *this; }
    Bytes& i32(int32_t v) {
        b.push_back(0);
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
        return *this;
    }
    Bytes& f64(double v) {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        b.push_back(1);
        for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(bits >> s));
        return *this;
    }
    Bytes& index(int kind, int i) {
        b.push_back(static_cast<uint8_t>(kind));
        b.push_back(static_cast<uint8_t>(i));
        return *this;
    }
    Bytes& name(const std::string& s) {
        b.push_back(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<uint8_t>(x));
        return *this;
    }
};
