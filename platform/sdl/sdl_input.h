#pragma once
// SDL events into the engine: keys, mouse and fingers into Input (pixel y flipped to the
// bottom-left origin), the accelerometer when the device has one, window focus and
// minimise/restore as focus and pause notifications, and the close button as quit.
#include <cstdint>
#include <utility>

#include "platform/engine.h"

struct SDL_Window;
union SDL_Event;
struct _SDL_Sensor;

namespace engine::sdl {

class EventPump {
  public:
    // `window` (may be null) maps window coordinates to renderer pixels; the screen size is
    // read from the engine's RenderWorld. Needs an open SdlContext.
    EventPump(Engine& engine, SDL_Window* window);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Handles every queued event. Call once before each frame.
    void poll();
    // Waits up to `timeoutMs` (negative: for ever) for an event, then handles all queued
    // events. Returns false on timeout.
    bool wait(int timeoutMs);
    void handle(const SDL_Event& event);

    // False while the window is minimised or the application is in the background: the
    // loop should then wait for events instead of running frames.
    bool visible() const { return visible_; }
    // True once after the window was uncovered, shown or resized: its pixels need drawing.
    bool takeExposed() { return std::exchange(exposed_, false); }
    bool focused() const { return focused_; }
    bool hasAccelerometer() const { return accelerometer_ != nullptr; }

  private:
    Vec2 windowToScreen(float x, float y) const;
    Vec2 fingerToScreen(float x, float y) const;
    void setFocus(bool focused);
    void setVisible(bool visible);

    Engine& engine_;
    SDL_Window* window_;
    _SDL_Sensor* accelerometer_ = nullptr;
    int32_t accelerometerId_ = -1;
    int64_t primaryFinger_ = -1;  // the finger that acts as the primary button, -1 when none
    bool visible_ = true;
    bool exposed_ = true;
    bool focused_ = true;
};

}  // namespace engine::sdl
