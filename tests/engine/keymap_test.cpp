// keymap_test.cpp: SDL keys to the engine's key codes and back.
#include <gtest/gtest.h>

#include "engine/hge.h"
#include "engine/hge_gl_keymap.h"

namespace {

// Checks both directions of the key translation: a table of SDL keys with the codes they must
// give, inputs that have no counterpart, and a round trip over the codes 1 to 255. The two
// directions aren't exact inverses, since left and right shift share one code, so identity is
// tested only from engine code to SDL key and back.
TEST(KeyMap, TheTestBedsKeysAndTheUsualOthers) {
    struct Row {
        SDL_Keycode sdl;
        int hge;
    } rows[] = {
        {SDLK_SPACE, 32},       {SDLK_LEFT, 37},        {SDLK_UP, 38},
        {SDLK_RIGHT, 39},       {SDLK_DOWN, 40},        {SDLK_s, 83},
        {SDLK_a, HGEK_A},       {SDLK_z, HGEK_A + 25},  {SDLK_0, HGEK_0},
        {SDLK_9, HGEK_0 + 9},   {SDLK_F1, HGEK_F1},     {SDLK_F12, HGEK_F1 + 11},
        {SDLK_ESCAPE, HGEK_ESCAPE}, {SDLK_RETURN, HGEK_ENTER}, {SDLK_BACKSPACE, HGEK_BACKSPACE},
        {SDLK_TAB, HGEK_TAB},   {SDLK_LSHIFT, HGEK_SHIFT}, {SDLK_RSHIFT, HGEK_SHIFT},
        {SDLK_LCTRL, HGEK_CTRL}, {SDLK_RALT, HGEK_ALT},  {SDLK_PAGEUP, HGEK_PGUP},
        {SDLK_PAGEDOWN, HGEK_PGDN}, {SDLK_HOME, HGEK_HOME}, {SDLK_END, HGEK_END},
        {SDLK_INSERT, HGEK_INSERT}, {SDLK_DELETE, HGEK_DELETE}, {SDLK_KP_5, 0x65},
    };
    for (const Row& r : rows) EXPECT_EQ(HgeKeyFromSDL(r.sdl), r.hge) << "SDL key " << r.sdl;
}

TEST(KeyMap, KeysWithoutACodeGiveZero) {
    EXPECT_EQ(HgeKeyFromSDL(SDLK_UNKNOWN), 0);
    EXPECT_EQ(HgeKeyFromSDL(SDLK_AUDIOPLAY), 0);
    EXPECT_EQ(SDLKeyFromHge(0), SDLK_UNKNOWN);
    EXPECT_EQ(SDLKeyFromHge(0xFF), SDLK_UNKNOWN);
}

TEST(KeyMap, EveryEngineCodeWithAnSDLKeyMapsBackToItself) {
    int mapped = 0;
    for (int code = 1; code < 256; code++) {
        SDL_Keycode k = SDLKeyFromHge(code);
        if (k == SDLK_UNKNOWN) continue;
        EXPECT_EQ(HgeKeyFromSDL(k), code) << code;
        mapped++;
    }
    // The loop skips codes without a key, so a nearly empty reverse table would pass it; this
    // floor of 68 codes prevents that.
    EXPECT_GE(mapped, 26 + 10 + 12 + 20);
    EXPECT_EQ(SDLKeyFromHge(HGEK_SHIFT), SDLK_LSHIFT);
}

}  // namespace
