/*
 * Turns press and release events into held state plus flags for the current frame.
 */
#include "platform/input.h"

namespace engine {

void Input::pressKey(Key k) {
    // A repeated press while held raises no second down flag.
    if (!held_[idx(k)]) down_[idx(k)] = true;
    held_[idx(k)] = true;
}

void Input::releaseKey(Key k) {
    if (held_[idx(k)]) up_[idx(k)] = true;
    held_[idx(k)] = false;
}

void Input::pressButton(int button, Vec2 position) {
    mouse_ = position;
    if (!valid(button)) return;
    if (!mouseHeld_[button]) mouseDown_[button] = true;
    mouseHeld_[button] = true;
}

void Input::releaseButton(int button, Vec2 position) {
    mouse_ = position;
    if (!valid(button)) return;
    if (mouseHeld_[button]) mouseUp_[button] = true;
    mouseHeld_[button] = false;
}

// Held state survives, so a key kept down still reads as held next frame.
void Input::endFrame() {
    down_.reset();
    up_.reset();
    for (int b = 0; b < kButtons; ++b) mouseDown_[b] = mouseUp_[b] = false;
    wheel_ = 0;
}

// Goes through the release methods so that up flags are raised too.
void Input::releaseAll() {
    for (size_t k = 0; k < kKeys; ++k)
        if (held_[k]) releaseKey(static_cast<Key>(k));
    for (int b = 0; b < kButtons; ++b)
        if (mouseHeld_[b]) releaseButton(b, mouse_);
}

}  // namespace engine
