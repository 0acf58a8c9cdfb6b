#pragma once
// The windowed frame loop of the desktop game, and screenshots of headless runs. Game code
// never includes this; app/main.cpp picks it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine.h"

namespace engine::sdl {

struct WindowOptions {
    int width = 540;  // pixels; shrunk (keeping the shape) when the display is smaller
    int height = 960;
    int fps = 60;            // frame rate when vsync does not pace the loop
    int64_t maxFrames = -1;  // -1: until the application quits
    std::string screenshot;  // PNG of the last frame, written at the end; empty: none
    std::string title;
    std::string artDirectory;  // the .svg files (findArtDirectory); empty: plain rectangles
    std::string fontFile;      // empty: found as findFonts does
    std::string artCache;      // rasterised art and the font pick kept between starts (see
                               // ArtLibrary, findFonts); empty: none
    // The offscreen driver and the software renderer instead of the display (tests, CI).
    bool offscreen = false;
    // Called before every frame, after the events of that frame were read.
    std::function<void(Engine&)> beforeFrame;
    // Checked between frames and while minimised (a signal handler's flag, say): true ends
    // the loop.
    std::function<bool()> stopRequested;
    // Called between the waits while minimised, when no frame runs (outside messages).
    std::function<void(Engine&)> whileHidden;
};

struct RunResult {
    enum class Status {
        Ran,        // the loop ran; `frames` says how many frames
        NoDisplay,  // no window could be opened; nothing ran (fall back to headless)
        Failed,     // something the game needs is missing (a font); nothing ran
    };
    Status status = Status::Ran;
    std::string error;  // one line, for NoDisplay and Failed, and a failed screenshot
    int64_t frames = 0;
    int64_t presented = 0;  // frames that showed something new (the others present nothing)
};

// Opens the window, provides the renderer, input, and the mixer as the engine's audio output
// (silent when there is no audio device), and runs frames until the application quits or
// `maxFrames` have run. Minimised, it waits for events instead of running frames. A frame
// that changes nothing on screen is not presented, and after a run of them the loop turns
// calm: between frames it waits for an event (input, the window) for up to a tenth of a
// second, unless `maxFrames` bounds the run. Delivers the quit notification at the end, as
// runHeadless does.
RunResult runWindowed(Engine& engine, const WindowOptions& options);

// Draws the engine's current world and UI once, at the RenderWorld's screen size, with the
// offscreen driver and the software renderer, and writes it to `file` as PNG. For headless
// runs (no display needed). False with `error` set when it could not.
bool captureScreenshot(Engine& engine, const std::string& file, std::string& error,
                       const std::string& artDirectory, const std::string& fontFile = {},
                       const std::string& artCache = {});

}  // namespace engine::sdl
