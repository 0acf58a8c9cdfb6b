#pragma once
// Input as the game reads it: keys, the primary button or touch, the accelerometer, and which
// platform runs. Backends (SDL events, the autopilot, tests) write it before the frame's
// updates; the "down this frame" flags clear when the frame ends.
#include <bitset>

#include "platform/math.h"

namespace engine {

enum class Key : unsigned char {
    Escape,  // also the Android back button
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    Space,
    Return,
    Tab,  // moves the keyboard focus between buttons
    PageUp,
    PageDown,
    Count
};

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, OSXPlayer, Android, IPhonePlayer };

class Input {
  public:
    // Reading (game code).
    bool getKeyDown(Key k) const { return down_[idx(k)]; }
    bool getKey(Key k) const { return held_[idx(k)]; }
    bool getKeyUp(Key k) const { return up_[idx(k)]; }
    // Button 0 is the primary mouse button or a finger.
    bool getMouseButtonDown(int button) const { return valid(button) && mouseDown_[button]; }
    bool getMouseButton(int button) const { return valid(button) && mouseHeld_[button]; }
    bool getMouseButtonUp(int button) const { return valid(button) && mouseUp_[button]; }
    // Pixels, origin at the bottom-left of the screen.
    Vec2 mousePosition() const { return mouse_; }
    // Mouse wheel turned this frame, in notches: positive away from the user (towards the top).
    float mouseScrollDelta() const { return wheel_; }
    // In g along the device axes; x is positive when the phone tilts to the right.
    Vec3 acceleration() const { return accel_; }
    RuntimePlatform platform() const { return platform_; }
    bool isMobilePlatform() const {
        return platform_ == RuntimePlatform::Android || platform_ == RuntimePlatform::IPhonePlayer;
    }

    // Writing (backends and tests).
    void pressKey(Key k);
    void releaseKey(Key k);
    void pressButton(int button, Vec2 position);
    void releaseButton(int button, Vec2 position);
    void moveMouse(Vec2 position) { mouse_ = position; }
    void scrollWheel(float notches) { wheel_ += notches; }
    // The UI took this frame's press of `button`: game code no longer sees it go down.
    void usePress(int button) {
        if (valid(button)) mouseDown_[button] = false;
    }
    void setAcceleration(Vec3 a) { accel_ = a; }
    void setPlatform(RuntimePlatform p) { platform_ = p; }
    // Clears the per-frame flags; called by the frame loop at the end of every frame.
    void endFrame();
    // Releases everything held (focus lost: no key stays stuck).
    void releaseAll();

  private:
    static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
    static constexpr int kButtons = 3;
    static size_t idx(Key k) { return static_cast<size_t>(k); }
    static bool valid(int b) { return b >= 0 && b < kButtons; }
    std::bitset<kKeys> down_, held_, up_;
    bool mouseDown_[kButtons]{}, mouseHeld_[kButtons]{}, mouseUp_[kButtons]{};
    Vec2 mouse_;
    float wheel_ = 0;
    Vec3 accel_;
    RuntimePlatform platform_ = RuntimePlatform::LinuxPlayer;
};

}  // namespace engine
