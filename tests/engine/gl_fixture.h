// gl_fixture.h: the fixture of the real engine's tests under a display
// (Xvfb in CI): every test runs in a fresh working directory of its own (the
// engine writes hge.log and screenshots there) with an initiated engine, and
// reads results back from GL through the test hooks.
//
// Depends on the real engine (hge_gl), its test hooks and GoogleTest.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/hge.h"
#include "engine/hge_gl_debug.h"

// Runs a test in a fresh temporary working directory.
class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/hge_engine_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static std::string ReadFile(const std::string& name) {
        std::ifstream f(name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path old_, dir_;
};

class GLTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        hge = hgeCreate(HGE_VERSION);
        ASSERT_NE(hge, nullptr);
        hge->System_SetState(HGE_TITLE, "engine test");
        hge->System_SetState(HGE_WINDOWED, true);
        hge->System_SetState(HGE_SCREENWIDTH, 800);
        hge->System_SetState(HGE_SCREENHEIGHT, 600);
        hge->System_SetState(HGE_FPS, HGEFPS_UNLIMITED);
        // Several test windows share one X server without a window manager,
        // where focus wanders between them: keep frames going regardless.
        hge->System_SetState(HGE_DONTSUSPEND, true);
        ASSERT_TRUE(hge->System_Initiate()) << hge->System_GetErrorMessage();
    }
    void TearDown() override {
        if (hge) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            hge->System_Shutdown();
            hge->Release();
        }
        TempDirTest::TearDown();
    }

    // One pixel at (x, y) from the top-left corner of a target (0 = window).
    static DWORD Pixel(HTARGET target, int x, int y) {
        DWORD p = 0;
        EXPECT_TRUE(hgeGL_ReadPixels(target, x, y, 1, 1, &p)) << x << "," << y;
        return p;
    }

    // An axis-aligned quad in pixels (or world x, y in a 3D scene at depth z).
    static hgeQuad Quad(float x1, float y1, float x2, float y2, DWORD col, HTEXTURE tex = 0,
                        int blend = BLEND_DEFAULT, float z = 0.5f) {
        hgeQuad q{};
        const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) q.v[i] = hgeVertex{xs[i], ys[i], z, col, us[i], vs[i]};
        q.tex = tex;
        q.blend = blend;
        return q;
    }

    // A w x h texture filled from `texels` (bytes R, G, B, A; rows as the
    // lock hands them, bottom row first).
    HTEXTURE MakeTexture(int w, int h, const std::vector<DWORD>& texels) {
        HTEXTURE t = hge->Texture_Create(w, h);
        DWORD* p = hge->Texture_Lock(t, false, 0, 0, w, h);
        EXPECT_NE(p, nullptr);
        if (p)
            for (int i = 0; i < w * h; i++) p[i] = texels[i];
        hge->Texture_Unlock(t);
        return t;
    }

    HGE* hge = nullptr;
};

// Texel colours as Texture_Lock bytes (R, G, B, A) from 0xAARRGGBB.
inline DWORD Texel(DWORD argb) {
    return (argb & 0xFF00FF00) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
}

// Colours equal within `tol` on every channel.
inline bool Close(DWORD got, DWORD want, int tol) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(static_cast<int>((got >> s) & 0xFF) - static_cast<int>((want >> s) & 0xFF)) > tol)
            return false;
    return true;
}

inline testing::AssertionResult Near(DWORD got, DWORD want, int tol = 2) {
    if (Close(got, want, tol)) return testing::AssertionSuccess();
    char msg[64];
    snprintf(msg, sizeof msg, "got 0x%08X, want 0x%08X", got, want);
    return testing::AssertionFailure() << msg;
}
