#include "platform/sdl/pixels.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace engine::sdl {

PixelImage readPixels(SDL_Renderer* r) {
    PixelImage img;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) != 0 || w <= 0 || h <= 0) return img;
    img.argb.resize(size_t(w) * size_t(h));
    // Drawing may have scaled the output; the read covers the whole target either way.
    float sx = 1, sy = 1;
    SDL_RenderGetScale(r, &sx, &sy);
    SDL_RenderSetScale(r, 1, 1);
    int rc = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, img.argb.data(), w * 4);
    SDL_RenderSetScale(r, sx, sy);
    if (rc != 0) return {};
    img.width = w;
    img.height = h;
    return img;
}

bool writePng(const PixelImage& img, const std::string& file, std::string& error) {
    if (img.width <= 0 || img.height <= 0) {
        error = "screenshot: nothing was drawn";
        return false;
    }
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(img.argb.data()), img.width,
                                           img.height, 32, img.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        error = std::string("screenshot: ") + SDL_GetError();
        return false;
    }
    bool ok = IMG_SavePNG(s, file.c_str()) == 0;
    if (!ok) error = "screenshot: " + file + ": " + IMG_GetError();
    SDL_FreeSurface(s);
    return ok;
}

PixelImage readImageFile(const std::string& file) {
    PixelImage img;
    SDL_Surface* s = IMG_Load(file.c_str());
    if (!s) return img;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    if (!c) return img;
    img.width = c->w;
    img.height = c->h;
    img.argb.resize(size_t(c->w) * size_t(c->h));
    for (int y = 0; y < c->h; ++y)
        std::memcpy(&img.argb[size_t(y) * size_t(c->w)],
                    static_cast<const uint8_t*>(c->pixels) + size_t(y) * size_t(c->pitch),
                    size_t(c->w) * 4);
    SDL_FreeSurface(c);
    return img;
}

}  // namespace engine::sdl
