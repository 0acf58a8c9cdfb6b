#pragma once
// SDL's process-wide set-up (video, events, sensors, SDL_image, SDL_ttf), held by whoever needs
// it. Instances nest: the last one to go shuts SDL down. Main thread only.
#include <memory>
#include <string>

namespace engine::sdl {

enum class VideoDriver {
    Display,    // the desktop's (X11, Wayland...)
    Offscreen,  // no display: windows render into memory (screenshots, tests, CI)
};

class SdlContext {
  public:
    // Null (and `error` set to one line) when SDL cannot start with that driver, for example
    // when there is no display. An open context with the other driver is an error too.
    static std::unique_ptr<SdlContext> open(VideoDriver driver, std::string& error);
    ~SdlContext();
    SdlContext(const SdlContext&) = delete;
    SdlContext& operator=(const SdlContext&) = delete;

    VideoDriver driver() const { return driver_; }

  private:
    explicit SdlContext(VideoDriver d) : driver_(d) {}
    VideoDriver driver_;
};

}  // namespace engine::sdl
