#pragma once
// What a renderer shows, as plain pixels: for screenshots and for tests that look at frames.
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace engine::sdl {

struct PixelImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, rows from the top

    // The pixel at screen coordinates (origin bottom-left, as the engine counts); 0 outside.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return argb[size_t(height - 1 - y) * size_t(width) + size_t(x)];
    }
};

// The renderer's current target (after drawing, before presenting). Empty on failure.
PixelImage readPixels(SDL_Renderer* renderer);
// Writes `image` as PNG; false with `error` set when it cannot.
bool writePng(const PixelImage& image, const std::string& file, std::string& error);
// Writes rows of 0xAARRGGBB pixels, `stridePixels` apart, as PNG (RGB, or RGBA if `alpha`).
bool writePngRows(const uint32_t* argb, int width, int height, size_t stridePixels, bool alpha,
                  const std::string& file, std::string& error);
// Reads a PNG (or any format SDL_image knows) into pixels; empty when it cannot.
PixelImage readImageFile(const std::string& file);

}  // namespace engine::sdl
