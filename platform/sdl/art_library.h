#pragma once
// Sprite art by name: `<art dir>/<name>.svg`, rasterised when first drawn, at the size it is
// drawn, and kept. Owned by one renderer; main thread only. With a cache folder, each
// rasterisation is also kept there as its pixels, named by the art's hash and the size, so
// that a later start reads them back instead of rasterising the vectors again.
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace engine::sdl {

class ArtLibrary {
  public:
    // `directory` holds the .svg files; see findArtDirectory. `cacheDirectory` empty: no cache.
    ArtLibrary(SDL_Renderer* renderer, std::string directory, std::string cacheDirectory = {});
    ~ArtLibrary();
    ArtLibrary(const ArtLibrary&) = delete;
    ArtLibrary& operator=(const ArtLibrary&) = delete;

    // The texture of `name` for drawing at about `width` × `height` pixels, or null when the
    // art is missing (logged once per name) or the name is empty. A texture is rasterised
    // again only when it is asked for noticeably larger than it was made, so animated scales
    // do not rasterise every frame. The pointer stays valid until the next call.
    SDL_Texture* texture(const std::string& name, int width, int height);
    // Whether `name` has a file (reads the directory once per name).
    bool has(const std::string& name);
    const std::string& directory() const { return directory_; }
    // How many rasterisations ran so far (a cache that works keeps this flat between frames),
    // and how many of them came from the cache folder instead.
    int rasterisations() const { return rasterisations_; }
    int cacheHits() const { return cacheHits_; }

  private:
    struct Entry {
        bool loaded = false;  // the file was looked for
        std::string svg;      // empty: no file
        std::string hash;     // of the file's text and the rasteriser, for the cache's names
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;  // the size asked for when it was rasterised
    };
    Entry& entry(const std::string& name);
    SDL_Surface* rasterise(const std::string& name, Entry& e, int w, int h);

    SDL_Renderer* renderer_;
    std::string directory_;
    std::string cacheDirectory_;
    std::unordered_map<std::string, Entry> entries_;
    int rasterisations_ = 0;
    int cacheHits_ = 0;
};

// The first of `candidates` that holds .svg files; a relative one is taken from the
// executable's folder. Empty (and logged) if none does.
std::string findArtDirectory(const std::vector<std::string>& candidates);

}  // namespace engine::sdl
