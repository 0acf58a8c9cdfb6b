#include "platform/sdl/sdl_context.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstring>

namespace engine::sdl {

namespace {
int gOpen = 0;
VideoDriver gDriver = VideoDriver::Display;
}  // namespace

std::unique_ptr<SdlContext> SdlContext::open(VideoDriver driver, std::string& error) {
    if (gOpen > 0) {
        if (driver != gDriver) {
            error = "SDL is already running with another video driver";
            return nullptr;
        }
        ++gOpen;
        return std::unique_ptr<SdlContext>(new SdlContext(driver));
    }
    // The hint must be in place before SDL_Init picks a driver; an explicit SDL_VIDEODRIVER
    // in the environment still wins for the display case (wayland vs x11).
    if (driver == VideoDriver::Offscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // The software renderer draws into the window's plain framebuffer; without this SDL
        // would load a GL driver just to show that framebuffer, on a window nobody sees.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    // Touches arrive as finger events; without this SDL would also fake mouse clicks for them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Another window taking focus must not minimise the game (it would pause the run).
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("SDL video: ") + SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    // Without a display SDL falls back to drivers that show nothing; a player asked for a
    // window, so that counts as no display (unless SDL_VIDEODRIVER named the driver).
    const char* current = SDL_GetCurrentVideoDriver();
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    bool invisible =
        current && (std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0);
    if (driver == VideoDriver::Display && invisible && !(named && *named)) {
        error = std::string("SDL finds only its ") + current + " video driver";
        SDL_Quit();
        return nullptr;
    }
    // Sensors are optional: a desktop without an accelerometer is the normal case.
    SDL_InitSubSystem(SDL_INIT_SENSOR);
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf: ") + TTF_GetError();
        SDL_Quit();
        return nullptr;
    }
    gOpen = 1;
    gDriver = driver;
    return std::unique_ptr<SdlContext>(new SdlContext(driver));
}

SdlContext::~SdlContext() {
    if (--gOpen > 0) return;
    TTF_Quit();
    SDL_Quit();
}

}  // namespace engine::sdl
