// input.cpp: the frame's keys (see input.h).
#include "game/input.h"

// Polls the engine's key state into a fresh TestbedInput; FrameFunc stores it before BeginFrame,
// which acts on pause, step and restart.
TestbedInput ReadTestbedInput(HGE* hge) {
    TestbedInput in;
    struct Held {
        int key;
        uint32_t bit;
    };
    static constexpr Held kArrows[] = {
        {HGEK_LEFT, kKeyLeft}, {HGEK_RIGHT, kKeyRight}, {HGEK_UP, kKeyUp}, {HGEK_DOWN, kKeyDown}};
    // Bits are OR-ed, so Left and Up held together give kKeyLeft | kKeyUp.
    for (const Held& h : kArrows)
        if (hge->Input_GetKeyState(h.key)) in.frame.keys |= h.bit;
    in.overview = hge->Input_GetKeyState(HGEK_SPACE);
    // Equality with HIT leaves out a key merely held, which would otherwise flip pause every
    // frame.
    auto hit = [hge](int key) { return hge->Input_GetKeyStateEx(key) == HGEKST_HIT; };
    in.pause = hit(HGEK_P);
    in.step = hit(HGEK_N);
    in.restart = hit(HGEK_R);
    in.trails = hit(HGEK_T);
    in.screenshot = hit(HGEK_S);
    in.field = hit(HGEK_F);
    return in;
}
