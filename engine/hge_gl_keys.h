// hge_gl_keys.h: the keyboard state of the real engine, kept per engine key
// code (0..255) from key events, without any window system.
//
// Input_GetKeyState is the current state; Input_GetKeyStateEx compares it with
// the state sampled after the previous frame function (EndFrame). A key that
// goes down and up again between two frames is not lost: the frame sees it
// held and as having gone down, and the release is kept for the next frame.
// In general every change that would undo a change not yet seen by a frame
// waits for the next frame, so each frame sees at most one transition per key.
//
// Depends on nothing but the C++ standard library. It does not map window
// system keys to engine codes (hge_gl_keymap.h does).
#pragma once

#include <cstdint>

class KeyStates {
public:
    // A key event: key in 1..255, down = pressed. Others are ignored.
    void OnEvent(int key, bool down);
    // After each frame function: sample the previous states, then let one
    // waiting transition per key through.
    void EndFrame();
    // Every key up and nothing waiting, as at start-up.
    void Reset();

    bool Held(int key) const;
    // HGEKST_NONE 0, HGEKST_HIT 1, HGEKST_KEEP 2, HGEKST_RELEASE 3.
    int StateEx(int key) const;

    // Transitions that wait for later frames are capped at this many per key;
    // beyond it the oldest waiting press-and-release pair is merged away, so
    // the final state always follows the last event.
    static constexpr int kMaxWaiting = 8;

private:
    static bool Valid(int key) { return key > 0 && key < 256; }
    bool cur_[256] = {};
    bool prev_[256] = {};
    uint8_t waiting_[256] = {};  // transitions after cur_, alternating
};
