#include "platform/sdl/art_library.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace engine::sdl {

namespace {
// Asked-for sizes up to this factor above the rasterised one are drawn scaled up.
constexpr float kGrowSlack = 1.25f;
constexpr int kMaxSide = 4096;

bool holdsArt(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return false;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".svg") return true;
    return false;
}
}  // namespace

std::string findArtDirectory(const std::vector<std::string>& candidates) {
    std::filesystem::path base;
    if (char* b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    for (auto& c : candidates) {
        std::filesystem::path p(c);
        if (p.is_relative()) {
            if (base.empty()) continue;
            p = base / p;
        }
        if (holdsArt(p)) return p.lexically_normal().string();
    }
    log::error("art: no folder of .svg files found; drawing plain rectangles");
    return {};
}

ArtLibrary::ArtLibrary(SDL_Renderer* renderer, std::string directory)
    : renderer_(renderer), directory_(std::move(directory)) {}

ArtLibrary::~ArtLibrary() {
    for (auto& [name, e] : entries_)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

ArtLibrary::Entry& ArtLibrary::entry(const std::string& name) {
    Entry& e = entries_[name];
    if (e.loaded) return e;
    e.loaded = true;
    std::ifstream in(std::filesystem::path(directory_) / (name + ".svg"), std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        e.svg = text.str();
    }
    if (e.svg.empty())
        log::error("art: no " + name + ".svg in \"" + directory_ + "\"; drawing a plain rectangle");
    return e;
}

bool ArtLibrary::has(const std::string& name) {
    return !name.empty() && !entry(name).svg.empty();
}

SDL_Texture* ArtLibrary::texture(const std::string& name, int width, int height) {
    if (name.empty()) return nullptr;
    Entry& e = entry(name);
    if (e.svg.empty()) return nullptr;
    width = std::clamp(width, 1, kMaxSide);
    height = std::clamp(height, 1, kMaxSide);
    bool fits = e.texture && width <= e.width * kGrowSlack && height <= e.height * kGrowSlack;
    if (fits) return e.texture;

    int w = std::max(width, e.width), h = std::max(height, e.height);
    SDL_RWops* rw = SDL_RWFromConstMem(e.svg.data(), static_cast<int>(e.svg.size()));
    // Fits the picture into w × h keeping its own proportions; the draw stretches it.
    SDL_Surface* surface = rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
    if (rw) SDL_RWclose(rw);
    if (!surface) {
        log::error("art: " + name + ".svg cannot be read: " + IMG_GetError());
        e.svg.clear();
        return nullptr;
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
    ++rasterisations_;
    if (!t) {
        log::error(std::string("art: texture for ") + name + ": " + SDL_GetError());
        return e.texture;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    if (e.texture) SDL_DestroyTexture(e.texture);
    e.texture = t;
    e.width = w;
    e.height = h;
    return t;
}

}  // namespace engine::sdl
