// script_fixture.h: helpers for the script-engine tests -- a fresh engine per
// test, scripts written in assembly and loaded through LoadScript, compiled
// bytes built by hand, and death-test patterns for exact diagnostics.
//
// Depends on the script engine, the bullet pool and the assembler (lsb_tools).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/bullet_pool.h"
#include "script/interpreter.h"
#include "script/loader.h"
#include "script/script_error.h"
#include "script/script_tables.h"
#include "tools/lsb/assembler.h"

// Every script test starts from the program-start state with an empty pool.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptState();
        ResetBulletPool();
        collisionCount = semiCollisionCount = 0;
        scriptLoadTrace = false;
        path_ = (std::filesystem::temp_directory_path() /
                 ("script-test-" + std::to_string(getpid()) + ".lsb"))
                    .string();
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        scriptLoadTrace = true;
    }

    // Assembles `source` (which must assemble without errors) and loads it
    // the way the test bed loads test.lsb: read, mark, run init, seed.
    void Load(const std::string& source) {
        const AsmResult result = Assemble(source);
        ASSERT_TRUE(result.ok) << Messages(result);
        LoadBytes(result.bytes);
    }
    void LoadBytes(const std::vector<uint8_t>& bytes) {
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

    std::string path_;
};

// A POSIX extended regex that matches `text` literally, anchored at a line
// start, for EXPECT_EXIT on an exact diagnostic.
inline std::string Literally(const std::string& text) {
    std::string out = "^";
    for (char c : text) {
        if (strchr(".[]{}()\\*+?|^$", c)) out += '\\';
        out += c;
    }
    return out;
}

#define EXPECT_SCRIPT_FATAL(statement, message)                                           \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(kScriptFatalStatus), Literally(message))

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
