#include "platform/sdl/art_library.h"

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/log.h"

namespace engine::sdl {

namespace {
// Asked-for sizes up to this factor above the rasterised one are drawn scaled up.
constexpr float kGrowSlack = 1.25f;
constexpr int kMaxSide = 4096;

// FNV-1a of the art's text and the rasteriser's version: a new SDL_image may draw otherwise.
std::string artHash(const std::string& svg) {
    // The version of the library loaded at run time, which may differ from that of the headers.
    const SDL_version* v = IMG_Linked_Version();
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (unsigned char c : svg) mix(c);
    for (int part : {int(v->major), int(v->minor), int(v->patch)})
        mix(static_cast<unsigned char>(part));
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// A cached picture is its pixels as the rasteriser made them (32 bits each), after a header of
// a tag, the two sides and SDL's name of the pixel format: reading one back is a copy, where
// decoding a PNG of it took a few milliseconds a start (the files are for this machine only).
// The same format as a fresh rasterisation also means the same blits, so the same pixels.
constexpr char kCacheTag[8] = {'P', 'E', 'L', 'K', 'O', 'P', 'X', '1'};
struct CacheHeader {
    char tag[8];
    uint32_t width, height;
    uint32_t format;  // an SDL_PIXELFORMAT_* of 32 bits a pixel
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Written beside its final name and renamed into place, so that another game starting at the
// same time never reads half a file. A cache that cannot be written is only slower.
void store(SDL_Surface* surface, const std::string& file) {
    std::error_code ec;
    auto dir = std::filesystem::path(file).parent_path();
    if (std::filesystem::create_directories(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    SDL_Surface* argb = surface->format->BytesPerPixel == 4
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return;
    std::string partial = file + "." + std::to_string(::getpid()) + ".part";
    bool ok = SDL_LockSurface(argb) == 0;
    if (ok) {
        std::unique_ptr<std::FILE, FileCloser> out(std::fopen(partial.c_str(), "wb"));
        CacheHeader head{};
        std::copy(std::begin(kCacheTag), std::end(kCacheTag), head.tag);
        head.width = uint32_t(argb->w);
        head.height = uint32_t(argb->h);
        head.format = argb->format->format;
        ok = out && std::fwrite(&head, sizeof head, 1, out.get()) == 1;
        const auto* row = static_cast<const uint8_t*>(argb->pixels);
        for (int y = 0; ok && y < argb->h; ++y, row += argb->pitch)
            ok = std::fwrite(row, size_t(argb->w) * 4, 1, out.get()) == 1;
        ok = ok && std::fclose(out.release()) == 0;
        SDL_UnlockSurface(argb);
    }
    if (argb != surface) SDL_FreeSurface(argb);
    if (ok) std::filesystem::rename(partial, file, ec);
    if (!ok || ec) {
        std::filesystem::remove(partial, ec);
        log::info("art: cache " + file + " not written");
    }
}

// The picture of a cache file, or null when it is not one whole (cut short, another format).
SDL_Surface* loadCached(const std::string& file) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) return nullptr;
    CacheHeader head{};
    if (std::fread(&head, sizeof head, 1, in.get()) != 1 ||
        !std::equal(std::begin(kCacheTag), std::end(kCacheTag), head.tag) || head.width == 0 ||
        head.height == 0 || head.width > uint32_t(kMaxSide) || head.height > uint32_t(kMaxSide) ||
        SDL_BYTESPERPIXEL(head.format) != 4 || SDL_ISPIXELFORMAT_FOURCC(head.format))
        return nullptr;
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, int(head.width), int(head.height), 32, head.format);
    if (!s) return nullptr;
    const size_t rowBytes = size_t(head.width) * 4;
    bool ok = true;
    auto* row = static_cast<uint8_t*>(s->pixels);
    if (size_t(s->pitch) == rowBytes)
        ok = std::fread(row, rowBytes * head.height, 1, in.get()) == 1;
    else
        for (uint32_t y = 0; ok && y < head.height; ++y, row += s->pitch)
            ok = std::fread(row, rowBytes, 1, in.get()) == 1;
    if (!ok || std::fgetc(in.get()) != EOF) {  // short, or longer than its header says
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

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
    // SDL allocates this string and the caller frees it; without it, relative candidates are
    // skipped.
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
        // Tidied as text, without asking the disk: /opt/game/bin/../art becomes /opt/game/art.
        if (holdsArt(p)) return p.lexically_normal().string();
    }
    log::error("art: no folder of .svg files found; drawing plain rectangles");
    return {};
}

ArtLibrary::ArtLibrary(SDL_Renderer* renderer, std::string directory, std::string cacheDirectory)
    : renderer_(renderer),
      directory_(std::move(directory)),
      cacheDirectory_(std::move(cacheDirectory)) {}

// Textures belong to the renderer, so the library must go before the renderer is destroyed.
ArtLibrary::~ArtLibrary() {
    for (auto& [name, e] : entries_)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

ArtLibrary::Entry& ArtLibrary::entry(const std::string& name) {
    Entry& e = entries_[name];
    if (e.loaded) return e;
    // Set before the read, so a missing file is looked for and logged once. An empty file counts
    // as missing.
    e.loaded = true;
    std::ifstream in(std::filesystem::path(directory_) / (name + ".svg"), std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        e.svg = text.str();
        e.hash = artHash(e.svg);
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

    // Neither side ever shrinks. A texture made for 100 × 40 serves widths up to 125; asked for
    // 130 × 30, it is made again at 130 × 40.
    int w = std::max(width, e.width), h = std::max(height, e.height);
    SDL_Surface* surface = rasterise(name, e, w, h);
    if (!surface) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
    ++rasterisations_;
    // The old texture, if any, stays in use with its size unchanged, so the next request that is
    // too large tries again.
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

SDL_Surface* ArtLibrary::rasterise(const std::string& name, Entry& e, int w, int h) {
    std::string cached;
    if (!cacheDirectory_.empty()) {
        cached = (std::filesystem::path(cacheDirectory_) /
                  (name + "-" + e.hash + "-" + std::to_string(w) + "x" + std::to_string(h) + ".px"))
                     .string();
        // A file that does not decode, or decodes to another size than the rasteriser makes
        // (which rounds up by a pixel at most), is made again.
        if (SDL_Surface* s = loadCached(cached)) {
            if (s->w > 0 && s->h > 0 && s->w <= w + 1 && s->h <= h + 1) {
                ++cacheHits_;
                return s;
            }
            SDL_FreeSurface(s);
        }
    }
    SDL_RWops* rw = SDL_RWFromConstMem(e.svg.data(), static_cast<int>(e.svg.size()));
    // Fits the picture into w × h keeping its own proportions; the draw stretches it.
    SDL_Surface* surface = rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
    if (rw) SDL_RWclose(rw);
    if (!surface) {
        log::error("art: " + name + ".svg cannot be read: " + IMG_GetError());
        e.svg.clear();
        return nullptr;
    }
    if (!cached.empty()) store(surface, cached);
    return surface;
}

}  // namespace engine::sdl
