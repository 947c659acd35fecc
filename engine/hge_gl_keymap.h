// hge_gl_keymap.h: SDL key codes to the engine's key codes (HGEK_*, the
// Windows virtual-key numbering) and back.
//
// Depends on SDL's key code header only (no SDL library call). Keys without an
// engine code map to 0.
#pragma once

#include <SDL2/SDL_keycode.h>

// The engine key code of an SDL key, 0 when it has none. Both Shift, Ctrl and
// Alt keys give the one HGEK_SHIFT, HGEK_CTRL, HGEK_ALT code.
int HgeKeyFromSDL(SDL_Keycode key);

// An SDL key that gives this engine key code (the left one of a pair),
// SDLK_UNKNOWN when there is none.
SDL_Keycode SDLKeyFromHge(int hgeKey);
