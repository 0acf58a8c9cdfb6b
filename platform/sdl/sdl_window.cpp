/*
 * Runs the game in an SDL window until it quits, and draws single PNG pictures of an engine
 * without running a loop. Each pass of the loop reads events, runs one engine frame with the time
 * since the last, and then either presents and paces, or waits for an event when nothing was
 * drawn. The scene renderer is registered as an engine system, so drawing happens inside the
 * engine's frame and the loop only asks afterwards whether it drew. The SDL context is created
 * first and destroyed last, because the window, renderer, scene and audio all need SDL running
 * while they are torn down.
 */
#include "platform/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/log.h"
#include "platform/render.h"
#include "platform/sdl/frame_pacer.h"
#include "platform/sdl/offscreen_renderer.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_context.h"
#include "platform/sdl/sdl_input.h"

namespace engine::sdl {

namespace {
struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;

// Counts from an arbitrary start, so only differences between two readings mean anything.
double seconds() {
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

// After this many frames in a row that changed nothing on screen the loop turns calm: it
// waits for an event before each frame, at most kCalmWaitMs, so that timers, animations and
// network answers still move the game on, and any input runs the next frame at once.
constexpr int kQuietFramesBeforeCalm = 30;
constexpr int kCalmWaitMs = 100;

bool savePng(SDL_Renderer* r, const std::string& file, std::string& error) {
    return writePng(readPixels(r), file, error);
}

// The window's size: as asked, or smaller with the same shape when the display is smaller
// (a title bar and panels take some of it).
void fitToDisplay(int& w, int& h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    // The 40 pixels leave room for a title bar. For 540x960 on a usable area of 1366x728 the
    // height decides: 688 / 960 = 0.717, which gives 387x688.
    float fit = std::min({1.0f, float(usable.w) / float(w), float(usable.h - 40) / float(h)});
    // A factor of 0.1 or less, or a negative one from a usable height under 40, keeps the
    // requested size rather than making a tiny window.
    if (fit >= 1.0f || fit <= 0.1f) return;
    int fw = int(std::lround(w * fit)), fh = int(std::lround(h * fit));
    log::info("window: " + std::to_string(w) + "x" + std::to_string(h) +
              " does not fit the display; using " + std::to_string(fw) + "x" + std::to_string(fh));
    w = fw;
    h = fh;
}
}  // namespace

RunResult runWindowed(Engine& engine, const WindowOptions& o) {
    RunResult result;
    std::string error;
    auto context =
        SdlContext::open(o.offscreen ? VideoDriver::Offscreen : VideoDriver::Display, error);
    if (!context) return {RunResult::Status::NoDisplay, error, 0};
    auto fonts = findFonts(o.fontFile, error, o.artCache);
    // Fonts are looked for before the window is created, so a missing font ends the run without a
    // window flashing up.
    if (!fonts) return {RunResult::Status::Failed, error, 0};

    int w = std::max(1, o.width), h = std::max(1, o.height);
    if (!o.offscreen) fitToDisplay(w, h);
    WindowPtr window(SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, w, h,
                                      o.offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN));
    if (!window) return {RunResult::Status::NoDisplay, std::string("window: ") + SDL_GetError(), 0};
    RendererPtr renderer;
    bool vsync = false;
    if (!o.offscreen) {
        renderer.reset(SDL_CreateRenderer(window.get(), -1,
                                          SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        vsync = renderer != nullptr;
    }
    // Reached directly when offscreen, and as the fallback when no accelerated renderer could be
    // made; vsync is false in both cases.
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer)
        return {RunResult::Status::NoDisplay, std::string("renderer: ") + SDL_GetError(), 0};
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    // SDL may create the renderer without the vsync that was requested, so the flag it reports
    // decides.
    vsync = vsync && (info.flags & SDL_RENDERER_PRESENTVSYNC);

    int outW = w, outH = h;
    SDL_GetRendererOutputSize(renderer.get(), &outW, &outH);
    renderWorld(engine).setScreen(outW, outH);
    SDL_DisplayMode mode{};
    // Seconds per display refresh; an unknown rate, reported as 0, counts as 60 Hz.
    double refresh = SDL_GetWindowDisplayMode(window.get(), &mode) == 0 && mode.refresh_rate > 0
                         ? 1.0 / mode.refresh_rate
                         : 1.0 / 60;
    log::info("window: " + std::to_string(outW) + "x" + std::to_string(outH) + ", " + info.name +
              " renderer, vsync " + (vsync ? "on" : "off"));

    SceneRenderer scene(renderer.get(), o.artDirectory, *fonts, o.artCache);
    EventPump pump(engine, window.get());
    LateMixerAudio audio(engine);
    FramePacer pacer(1.0 / std::max(1, o.fps), vsync, refresh);
    engine.addSystem(Phase::Render, scene);

    // Whole milliseconds: 60 fps gives 16, and rates above 1000 are held at 1 so that the wait
    // does not become 0.
    const int periodMs = std::max(1, 1000 / std::max(1, o.fps));
    int quietFrames = 0;
    double last = seconds();
    while (!engine.app().quitRequested() && (o.maxFrames < 0 || result.frames < o.maxFrames)) {
        pump.poll();
        // Checked again because the events just polled may have asked to quit; no further frame
        // runs then.
        if ((o.stopRequested && o.stopRequested()) || engine.app().quitRequested()) break;
        if (engine.app().takeRaiseRequest()) {
            SDL_RestoreWindow(window.get());
            SDL_RaiseWindow(window.get());
        }
        if (!pump.visible()) {
            if (o.whileHidden) o.whileHidden(engine);
            pump.wait(250);
            // Restarting the clock keeps the hidden time out of the next frame's dt.
            last = seconds();
            pacer.restart();
            continue;
        }
        double start = seconds();
        float dt = float(start - last);
        last = start;
        // Sound is looked for in the frame after the window first showed something.
        if (result.presented > 0 && !audio.tried()) audio.open();
        if (o.beforeFrame) o.beforeFrame(engine);
        // Must come before the frame, so that an uncovered window is redrawn even if the game
        // changed nothing.
        if (pump.takeExposed()) scene.invalidate();
        engine.frame(dt);
        ++result.frames;
        if (scene.drewLastFrame()) {
            SDL_RenderPresent(renderer.get());
            ++result.presented;
            quietFrames = 0;
            double sleep = pacer.afterPresent(seconds());
            // SDL_Delay takes whole milliseconds: 0.0125 s sleeps 12, and less than one is
            // skipped.
            if (sleep >= 0.001) SDL_Delay(Uint32(sleep * 1000));
            continue;
        }
        // Nothing new on screen: no present, and a wait that any event cuts short. A scene
        // load still to be applied, or a run bounded by --frames, never waits long.
        ++quietFrames;
        // At 60 fps the first 29 quiet frames wait up to 16 ms each, so calm begins after about
        // half a second; one drawn frame resets the count.
        bool calm = quietFrames >= kQuietFramesBeforeCalm && o.maxFrames < 0 &&
                    !engine.scenes().loadPending();
        pump.wait(calm ? kCalmWaitMs : periodMs);
        pacer.restart();
    }

    if (!o.screenshot.empty()) {
        // Drawn afresh and read before any present, since a presented back buffer no longer has
        // defined contents.
        scene.draw(engine);
        if (!savePng(renderer.get(), o.screenshot, error)) result.error = error;
    }
    // The engine must let go of the scene before this function returns and destroys it.
    engine.removeSystem(scene);
    engine.notifyQuit();
    return result;
}

bool captureScreenshot(Engine& engine, const std::string& file, std::string& error,
                       const std::string& artDirectory, const std::string& fontFile,
                       const std::string& artCache) {
    const RenderWorld& world = renderWorld(engine);
    auto target = OffscreenRenderer::open(world.screenWidth, world.screenHeight, error,
                                          artDirectory, fontFile, artCache);
    if (!target) return false;
    target->draw(engine);
    return target->savePng(file, error);
}

}  // namespace engine::sdl
