#include "platform/sdl/pixels.h"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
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

namespace {
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ~PngWriter() {
        png_destroy_write_struct(&png, &info);
        if (file) std::fclose(file);
    }
};
}  // namespace

bool writePngRows(const uint32_t* argb, int w, int h, size_t stridePixels, bool alpha,
                  const std::string& file, std::string& error) {
    PngWriter wr;
    wr.file = std::fopen(file.c_str(), "wb");
    if (!wr.file) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (wr.png) wr.info = png_create_info_struct(wr.png);
    if (!wr.info) {
        error = file + ": out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(wr.png))) {
        error = file + ": cannot be written";
        return false;
    }
    png_init_io(wr.png, wr.file);
    // Fastest deflate with the cheap "sub" filter: a frame is written in a few milliseconds,
    // where the default level spends most of a screenshot start squeezing the file.
    png_set_compression_level(wr.png, alpha ? 0 : 1);
    png_set_filter(wr.png, 0, alpha ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    png_set_IHDR(wr.png, wr.info, png_uint_32(w), png_uint_32(h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(wr.png, wr.info);
    // 0xAARRGGBB in memory is B, G, R, A: swapped to RGB, the fourth byte kept or dropped.
    png_set_bgr(wr.png);
    if (!alpha) png_set_filler(wr.png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < h; ++y)
        png_write_row(wr.png, reinterpret_cast<png_const_bytep>(argb + size_t(y) * stridePixels));
    png_write_end(wr.png, nullptr);
    if (std::fflush(wr.file) != 0 || std::ferror(wr.file)) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool writePng(const PixelImage& img, const std::string& file, std::string& error) {
    if (img.width <= 0 || img.height <= 0) {
        error = "screenshot: nothing was drawn";
        return false;
    }
    // A frame is opaque: RGB, a quarter less to compress.
    if (!writePngRows(img.argb.data(), img.width, img.height, size_t(img.width), false, file,
                      error)) {
        error = "screenshot: " + error;
        return false;
    }
    return true;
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
