#pragma once
// Sprite art by name: `<art dir>/<name>.svg`, rasterised when first drawn, at the size it is
// drawn, and kept. Owned by one renderer; main thread only.
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace engine::sdl {

class ArtLibrary {
  public:
    // `directory` holds the .svg files; see findArtDirectory.
    ArtLibrary(SDL_Renderer* renderer, std::string directory);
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
    // How many rasterisations ran so far (a cache that works keeps this flat between frames).
    int rasterisations() const { return rasterisations_; }

  private:
    struct Entry {
        bool loaded = false;  // the file was looked for
        std::string svg;      // empty: no file
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;  // the size asked for when it was rasterised
    };
    Entry& entry(const std::string& name);

    SDL_Renderer* renderer_;
    std::string directory_;
    std::unordered_map<std::string, Entry> entries_;
    int rasterisations_ = 0;
};

// The first of `candidates` that holds .svg files; a relative one is taken from the
// executable's folder. Empty (and logged) if none does.
std::string findArtDirectory(const std::vector<std::string>& candidates);

}  // namespace engine::sdl
