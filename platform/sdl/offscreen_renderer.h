#pragma once
// Draws an engine into memory with SDL's offscreen driver and the software renderer: headless
// screenshots, tests and benchmarks. No display needed. Main thread only.
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/scene_renderer.h"

struct SDL_Window;
struct SDL_Renderer;

namespace engine::sdl {

class SdlContext;

class OffscreenRenderer {
  public:
    // A `width` × `height` target. Null, with `error` set to one line, when SDL, the font
    // (see findFonts) or the target cannot be had. Empty `artDirectory`: plain rectangles.
    // `artCache`: see ArtLibrary and findFonts (empty: none).
    static std::unique_ptr<OffscreenRenderer> open(int width, int height, std::string& error,
                                                   const std::string& artDirectory = {},
                                                   const std::string& fontFile = {},
                                                   const std::string& artCache = {});
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Draws the engine's world and UI as they are now.
    void draw(Engine& engine) { scene_->draw(engine); }
    PixelImage pixels() const;
    bool savePng(const std::string& file, std::string& error) const;
    SceneRenderer& scene() { return *scene_; }

  private:
    OffscreenRenderer() = default;
    std::unique_ptr<SdlContext> context_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SceneRenderer> scene_;
};

}  // namespace engine::sdl
