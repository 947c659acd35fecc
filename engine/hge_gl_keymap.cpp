// hge_gl_keymap.cpp: the key code table (see hge_gl_keymap.h).
#include "engine/hge_gl_keymap.h"

#include "engine/hge.h"

namespace {

// Translates key codes between SDL and the engine in both directions. Letters, digits and F1 to
// F12 form unbroken runs in both numberings, so they are converted by offset; the rest goes
// through one table searched from the front, by its SDL column one way and its engine column the
// other. The round trip can change the key: right Shift becomes HGEK_SHIFT, which comes back as
// left Shift.
struct KeyPair {
    SDL_Keycode sdl;
    int hge;
};

// Keys outside the letter, digit and function-key runs. Where two SDL keys
// share one engine code the first one listed is the one SDLKeyFromHge gives.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, HGEK_BACKSPACE}, {SDLK_TAB, HGEK_TAB},
    {SDLK_RETURN, HGEK_ENTER},        {SDLK_KP_ENTER, HGEK_ENTER},
    {SDLK_LSHIFT, HGEK_SHIFT},        {SDLK_RSHIFT, HGEK_SHIFT},
    {SDLK_LCTRL, HGEK_CTRL},          {SDLK_RCTRL, HGEK_CTRL},
    {SDLK_LALT, HGEK_ALT},            {SDLK_RALT, HGEK_ALT},
    {SDLK_PAUSE, 0x13},               {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, HGEK_ESCAPE},       {SDLK_SPACE, HGEK_SPACE},
    {SDLK_PAGEUP, HGEK_PGUP},         {SDLK_PAGEDOWN, HGEK_PGDN},
    {SDLK_END, HGEK_END},             {SDLK_HOME, HGEK_HOME},
    {SDLK_LEFT, HGEK_LEFT},           {SDLK_UP, HGEK_UP},
    {SDLK_RIGHT, HGEK_RIGHT},         {SDLK_DOWN, HGEK_DOWN},
    {SDLK_INSERT, HGEK_INSERT},       {SDLK_DELETE, HGEK_DELETE},
    {SDLK_LGUI, 0x5B},                {SDLK_RGUI, 0x5C},
    {SDLK_APPLICATION, 0x5D},
    {SDLK_KP_0, 0x60}, {SDLK_KP_1, 0x61}, {SDLK_KP_2, 0x62}, {SDLK_KP_3, 0x63},
    {SDLK_KP_4, 0x64}, {SDLK_KP_5, 0x65}, {SDLK_KP_6, 0x66}, {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68}, {SDLK_KP_9, 0x69},
    {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B}, {SDLK_KP_MINUS, 0x6D},
    {SDLK_KP_PERIOD, 0x6E},   {SDLK_KP_DIVIDE, 0x6F},
    {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},
    {SDLK_SEMICOLON, 0xBA}, {SDLK_EQUALS, 0xBB}, {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},     {SDLK_PERIOD, 0xBE}, {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0}, {SDLK_LEFTBRACKET, 0xDB}, {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
};

}  // namespace

int HgeKeyFromSDL(SDL_Keycode key) {
    // SDL letter codes are the lower-case characters, so SDLK_c, two past SDLK_a, gives HGEK_A +
    // 2.
    if (key >= SDLK_a && key <= SDLK_z) return HGEK_A + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return HGEK_0 + (key - SDLK_0);
    // F13 and above fall through to the table, which does not list them, and give 0.
    if (key >= SDLK_F1 && key <= SDLK_F12) return HGEK_F1 + (key - SDLK_F1);
    for (const KeyPair& k : kKeys)
        if (k.sdl == key) return k.hge;
    return 0;
}

SDL_Keycode SDLKeyFromHge(int hgeKey) {
    if (hgeKey >= HGEK_A && hgeKey < HGEK_A + 26) return SDLK_a + (hgeKey - HGEK_A);
    if (hgeKey >= HGEK_0 && hgeKey < HGEK_0 + 10) return SDLK_0 + (hgeKey - HGEK_0);
    if (hgeKey >= HGEK_F1 && hgeKey < HGEK_F1 + 12) return SDLK_F1 + (hgeKey - HGEK_F1);
    // Table order decides here: HGEK_ENTER gives SDLK_RETURN, not SDLK_KP_ENTER. Code 0 means no
    // key, so it must not match an entry.
    for (const KeyPair& k : kKeys)
        if (k.hge == hgeKey && hgeKey != 0) return k.sdl;
    return SDLK_UNKNOWN;
}
