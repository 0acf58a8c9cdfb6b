/*
 * Builds the context, a hidden window, a software renderer and the scene in that order, since each
 * needs the ones before it. Pixels are read back from the renderer's target, so they show what the
 * last draw left there.
 */
#include "platform/sdl/offscreen_renderer.h"

#include <SDL.h>

#include "platform/sdl/sdl_context.h"

namespace engine::sdl {

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::open(int w, int h, std::string& error,
                                                           const std::string& artDirectory,
                                                           const std::string& fontFile,
                                                           const std::string& artCache) {
    // Owned from here on, so an early return runs the destructor on whatever was made so far.
    std::unique_ptr<OffscreenRenderer> r(new OffscreenRenderer());
    r->context_ = SdlContext::open(VideoDriver::Offscreen, error);
    if (!r->context_) return nullptr;
    auto fonts = findFonts(fontFile, error, artCache);
    if (!fonts) return nullptr;
    // Sides below 1 become 1: 0 × -5 opens as 1 × 1.
    r->window_ =
        SDL_CreateWindow("offscreen", 0, 0, w > 0 ? w : 1, h > 0 ? h : 1, SDL_WINDOW_HIDDEN);
    if (!r->window_) {
        error = std::string("offscreen window: ") + SDL_GetError();
        return nullptr;
    }
    r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!r->renderer_) {
        error = std::string("software renderer: ") + SDL_GetError();
        return nullptr;
    }
    r->scene_ = std::make_unique<SceneRenderer>(r->renderer_, artDirectory, *fonts, artCache);
    return r;
}

OffscreenRenderer::~OffscreenRenderer() {
    // The scene's textures belong to the renderer, so they must go first; context_, a member,
    // outlives this body.
    scene_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

PixelImage OffscreenRenderer::pixels() const {
    return readPixels(renderer_);
}

// A failed read gives a 0 × 0 image, which writePng refuses before it opens the file.
bool OffscreenRenderer::savePng(const std::string& file, std::string& error) const {
    return writePng(pixels(), file, error);
}

}  // namespace engine::sdl
