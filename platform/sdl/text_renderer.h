#pragma once
// UI text through SDL_ttf. Glyphs are rendered once per font size into atlas textures, so a
// label whose text changes every frame (the distance counter) costs no allocation and no
// rasterisation after its digits have been seen once. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/math.h"
#include "platform/ui.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_FRect;
typedef struct _TTF_Font TTF_Font;

namespace engine::sdl {

struct FontFiles {
    std::string regular;
    std::string bold;  // empty: the regular face made bold by SDL_ttf
};

// The UI font: `configured` (a .ttf file) if not empty, else DejaVu Sans through fontconfig.
// Nothing, with `error` set to one line, when none is there. With a `cacheDirectory` the files
// fontconfig picked are remembered there ("fonts"), and a later start that still finds them
// skips fontconfig, whose set-up reads some sixty configuration files.
std::optional<FontFiles> findFonts(const std::string& configured, std::string& error,
                                   const std::string& cacheDirectory = {});

class TextRenderer {
  public:
    TextRenderer(SDL_Renderer* renderer, FontFiles files);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Draws UTF-8 `text` at `pixelSize` inside `rect` (renderer pixels, origin top-left),
    // word-wrapped at the rect's width, placed by `anchor`; lines may overflow the rect's
    // height. False when the font cannot be opened at that size.
    bool draw(std::string_view text, int pixelSize, bool bold, Color color, TextAnchor anchor,
              const SDL_FRect& rect);
    // Width and height in pixels of `text` laid out as draw would inside `maxWidth`.
    Vec2 measure(std::string_view text, int pixelSize, bool bold, float maxWidth);

    // Glyphs rendered so far (stays flat once the texts' characters have all been seen).
    int glyphRenders() const { return glyphRenders_; }

  private:
    struct Font {
        int size = 0;
        bool bold = false;
        TTF_Font* font = nullptr;
        int lineSkip = 0;
    };
    struct Glyph {
        int page = -1;                   // -1: nothing to draw (space, or the font lacks it)
        int x = 0, y = 0, w = 0, h = 0;  // in the page
        int offsetX = 0;                 // from the pen to the bitmap's left edge
        int advance = 0;
    };
    struct Page {
        SDL_Texture* texture = nullptr;
        int shelfX = 0, shelfY = 0, shelfH = 0;
        int size = 0;  // square side in pixels
    };
    struct Line {
        size_t begin, end;  // byte range in the text
        int width;
    };

    Font* font(int size, bool bold);
    const Glyph& glyph(Font& f, int fontIndex, uint32_t codepoint);
    bool pack(int w, int h, int& page, int& x, int& y);
    int kerning(Font& f, uint32_t previous, uint32_t codepoint);
    // Fills lines_ for `text`; returns the widest line's width.
    int layout(Font& f, int fontIndex, std::string_view text, float maxWidth);
    int width(Font& f, int fontIndex, std::string_view text, size_t begin, size_t end);

    SDL_Renderer* renderer_;
    FontFiles files_;
    std::vector<Font> fonts_;
    std::vector<Page> pages_;
    std::unordered_map<uint64_t, Glyph> glyphs_;  // by font index and code point
    std::vector<Line> lines_;
    int glyphRenders_ = 0;
};

// Decodes one UTF-8 sequence at text[i] and advances i; malformed bytes read as U+FFFD.
uint32_t nextCodepoint(std::string_view text, size_t& i);

}  // namespace engine::sdl
