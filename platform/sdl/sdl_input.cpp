/*
 * Feeds SDL's events to the engine: keys, pointer and tilt to its Input, focus and pause to the
 * engine itself, a new output size to the RenderWorld. poll() and wait() both pass what they take
 * from the queue to handle(), which sorts it by type. Pointer positions go through
 * windowToScreen() or fingerToScreen(), which use the RenderWorld's current size and turn SDL's
 * top-down y into a bottom-up one. Focus and visibility are remembered, so the engine is told of
 * changes only.
 */
#include "platform/sdl/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/render.h"

namespace engine::sdl {

namespace {
// Matches keycodes, which follow the keyboard layout, rather than physical key positions. For a
// key with no entry handle() does nothing.
std::optional<Key> keyOf(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_LEFT:
            return Key::LeftArrow;
        case SDLK_RIGHT:
            return Key::RightArrow;
        case SDLK_UP:
            return Key::UpArrow;
        case SDLK_DOWN:
            return Key::DownArrow;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Return;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        default:
            return std::nullopt;
    }
}

// Button 0 is the primary (left) button, 1 the secondary, 2 the middle one.
int buttonOf(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            // Side buttons and the like: handle() drops the event on a negative number.
            return -1;
    }
}

// The names must match SDL_GetPlatform()'s spelling exactly; whatever is not listed counts as
// Linux.
RuntimePlatform platformOf(const char* name) {
    if (std::strcmp(name, "Android") == 0) return RuntimePlatform::Android;
    if (std::strcmp(name, "iOS") == 0) return RuntimePlatform::IPhonePlayer;
    if (std::strcmp(name, "Windows") == 0) return RuntimePlatform::WindowsPlayer;
    if (std::strcmp(name, "Mac OS X") == 0) return RuntimePlatform::OSXPlayer;
    return RuntimePlatform::LinuxPlayer;
}
}  // namespace

EventPump::EventPump(Engine& engine, SDL_Window* window) : engine_(engine), window_(window) {
    engine_.input().setPlatform(platformOf(SDL_GetPlatform()));
    for (int i = 0; i < SDL_NumSensors(); ++i)
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            // The first accelerometer that opens is kept; one that fails to open is passed over
            // for the next.
            accelerometer_ = SDL_SensorOpen(i);
            if (accelerometer_) {
                // Sensor events carry this instance id, not the index i, so handle() needs it to
                // recognise its own sensor.
                accelerometerId_ = SDL_SensorGetInstanceID(accelerometer_);
                break;
            }
        }
}

EventPump::~EventPump() {
    if (accelerometer_) SDL_SensorClose(accelerometer_);
}

void EventPump::poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
}

// A negative timeout blocks until an event comes. False means that none was handled; after a first
// event the rest of the queue is drained too, so one call catches up fully.
bool EventPump::wait(int timeoutMs) {
    SDL_Event e;
    int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
    if (!got) return false;
    handle(e);
    poll();
    return true;
}

// Window units may be coarser than screen pixels. With a 400x300 window on an 800x600 screen both
// scales are 2, and (0, 0) gives (0.5, 598.5), the middle of the top-left 2x2 pixels. The result
// is not clamped, so a position outside the window stays outside the screen.
Vec2 EventPump::windowToScreen(float x, float y) const {
    const RenderWorld& w = renderWorld(engine_);
    float sx = 1, sy = 1;
    if (window_) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        // A window without a size would divide by zero; the scale then stays 1.
        if (ww > 0 && wh > 0)
            sx = float(w.screenWidth) / float(ww), sy = float(w.screenHeight) / float(wh);
    }
    // Pixel centres map onto pixel centres: SDL's top row is the screen's row H - 1.
    return {(x + 0.5f) * sx - 0.5f, float(w.screenHeight) - (y + 0.5f) * sy - 0.5f};
}

// SDL gives finger positions as fractions of the window. On an 800x600 screen (0.5, 0.25) becomes
// (400, 450), and (1, 0) is clamped from (800, 600) to (799, 599), the last pixel. The screen must
// be at least 1x1, or the clamp's bounds would cross.
Vec2 EventPump::fingerToScreen(float x, float y) const {
    const RenderWorld& w = renderWorld(engine_);
    float W = float(w.screenWidth), H = float(w.screenHeight);
    return {std::clamp(x * W, 0.0f, W - 1), std::clamp(H - y * H, 0.0f, H - 1)};
}

void EventPump::setFocus(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    // Keys released while another window had focus never reach us.
    if (!focused) engine_.input().releaseAll();
    engine_.notifyFocus(focused);
}

// Several events can report one change, such as minimised and then hidden; the early return makes
// that a single pause.
void EventPump::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible) engine_.input().releaseAll();
    engine_.notifyPause(!visible);
}

void EventPump::handle(const SDL_Event& e) {
    Input& in = engine_.input();
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            engine_.app().quit();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat sends more key-downs while a key is held; only the first is a press.
            if (e.key.repeat) break;
            if (auto k = keyOf(e.key.keysym.sym)) {
                if (e.type == SDL_KEYDOWN)
                    in.pressKey(*k);
                else
                    in.releaseKey(*k);
            }
            break;
        case SDL_MOUSEWHEEL:
            // With "natural" scrolling the system reports the opposite sign; undoing it gives the
            // same value for the same wheel movement.
            in.scrollWheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -float(e.wheel.y)
                                                                       : float(e.wheel.y));
            break;
        case SDL_MOUSEMOTION:
            // SdlContext turns off mouse events made from touches; should one arrive anyway,
            // skipping it keeps a touch from counting twice.
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                in.moveMouse(windowToScreen(float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = buttonOf(e.button.button);
            if (b < 0 || e.button.which == SDL_TOUCH_MOUSEID) break;
            Vec2 at = windowToScreen(float(e.button.x), float(e.button.y));
            if (e.type == SDL_MOUSEBUTTONDOWN)
                in.pressButton(b, at);
            else
                in.releaseButton(b, at);
            break;
        }
        case SDL_FINGERDOWN:
            // One finger at a time acts as button 0, and -1 means none. Further fingers are
            // ignored, and one still down when the first lifts does not take over: the next new
            // touch does.
            if (primaryFinger_ < 0) {
                primaryFinger_ = e.tfinger.fingerId;
                in.pressButton(0, fingerToScreen(e.tfinger.x, e.tfinger.y));
            }
            break;
        case SDL_FINGERMOTION:
            if (e.tfinger.fingerId == primaryFinger_)
                in.moveMouse(fingerToScreen(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERUP:
            if (e.tfinger.fingerId == primaryFinger_) {
                primaryFinger_ = -1;
                in.releaseButton(0, fingerToScreen(e.tfinger.x, e.tfinger.y));
            }
            break;
        case SDL_SENSORUPDATE:
            if (e.sensor.which == accelerometerId_) {
                // SDL reports the device's reaction to gravity in m/s²; the game reads the
                // pull of gravity in g (x grows as the right edge tips down).
                const float* d = e.sensor.data;
                // Lying flat, face up, a device reports about +9.81 on z, which becomes -1 g.
                in.setAcceleration({-d[0] / SDL_STANDARD_GRAVITY, -d[1] / SDL_STANDARD_GRAVITY,
                                    -d[2] / SDL_STANDARD_GRAVITY});
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            setVisible(false);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            setVisible(true);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    setFocus(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    setFocus(false);
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    setVisible(false);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_SHOWN:
                    setVisible(true);
                    exposed_ = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    exposed_ = true;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    exposed_ = true;
                    // The renderer's output size is in pixels, while the event's own numbers are
                    // in window units, which differ on high-density displays. Without a renderer,
                    // or with an empty output, the screen keeps its old size.
                    if (SDL_Renderer* r = window_ ? SDL_GetRenderer(window_) : nullptr) {
                        int w = 0, h = 0;
                        if (SDL_GetRendererOutputSize(r, &w, &h) == 0 && w > 0 && h > 0)
                            renderWorld(engine_).setScreen(w, h);
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

}  // namespace engine::sdl
