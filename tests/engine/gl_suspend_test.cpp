// gl_suspend_test.cpp: frames while the real engine's window is inactive
// (minimised): none without HGE_DONTSUSPEND, on and on with it. Run on its
// own (RUN_SERIAL): other windows on the same X server would move the
// keyboard focus, which also makes the window inactive.
#include <SDL2/SDL.h>

#include <atomic>
#include <thread>

#include "tests/engine/gl_fixture.h"

namespace {

std::atomic<int> g_frame{0};        // frames started; read by SDL's timer thread
std::atomic<int> g_atRestore{-1};   // g_frame when the window was restored
int g_atMinimise = -1;
bool g_dontSuspend = false;
Uint32 g_window = 0;

void Push(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = g_window;
    e.window.event = what;
    SDL_PushEvent(&e);
}

Uint32 Restore(Uint32, void*) {
    g_atRestore = g_frame.load();
    Push(SDL_WINDOWEVENT_RESTORED);
    return 0;
}

bool Frame() {
    int frame = g_frame++;
    if (frame == 2) {
        Push(SDL_WINDOWEVENT_MINIMIZED);
        g_atMinimise = g_frame;
        SDL_AddTimer(300, Restore, nullptr);
    }
    if (!g_dontSuspend) return frame == 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return g_atRestore >= 0 && frame > g_atRestore;
}

class GlSuspend : public GLTest, public testing::WithParamInterface<bool> {};

TEST_P(GlSuspend, FramesWhileMinimised) {
    g_dontSuspend = GetParam();
    hge->System_SetState(HGE_DONTSUSPEND, g_dontSuspend);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    g_window = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    g_frame = 0;
    g_atRestore = -1;
    hge->System_SetState(HGE_FRAMEFUNC, Frame);
    ASSERT_TRUE(hge->System_Start());
    ASSERT_GE(g_atRestore.load(), 0);
    if (g_dontSuspend) {
        EXPECT_GT(g_atRestore - g_atMinimise, 5);
    } else {
        EXPECT_EQ(g_atRestore - g_atMinimise, 0);  // no frame while minimised
        EXPECT_EQ(g_frame.load(), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(DontSuspend, GlSuspend, testing::Bool());

}  // namespace
