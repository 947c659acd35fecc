// hge_gl_keys.cpp: key state transitions (see hge_gl_keys.h).
#include "engine/hge_gl_keys.h"

#include "engine/hge.h"

void KeyStates::OnEvent(int key, bool down) {
    if (!Valid(key)) return;
    int n = waiting_[key];
    if (n == 0 && cur_[key] == prev_[key]) {
        cur_[key] = down;  // the first change since the last frame shows now
        return;
    }
    // The state the key will have once everything waiting has been seen.
    bool last = (n % 2 == 0) ? cur_[key] : !cur_[key];
    if (down == last) return;
    if (n < kMaxWaiting)
        waiting_[key] = static_cast<uint8_t>(n + 1);
    else
        waiting_[key] = static_cast<uint8_t>(n - 1);  // merge the last pair away
}

void KeyStates::EndFrame() {
    for (int k = 1; k < 256; k++) {
        prev_[k] = cur_[k];
        if (waiting_[k]) {
            cur_[k] = !cur_[k];
            waiting_[k]--;
        }
    }
}

void KeyStates::Reset() {
    for (int k = 0; k < 256; k++) cur_[k] = prev_[k] = false, waiting_[k] = 0;
}

bool KeyStates::Held(int key) const { return Valid(key) && cur_[key]; }

int KeyStates::StateEx(int key) const {
    if (!Valid(key)) return HGEKST_NONE;
    bool now = cur_[key], before = prev_[key];
    if (now) return before ? HGEKST_KEEP : HGEKST_HIT;
    return before ? HGEKST_RELEASE : HGEKST_NONE;
}
