/*
 * Draws UTF-8 text as textured quads cut from glyph atlases. findFonts settles which font files to
 * use, and TextRenderer then opens one SDL_ttf font per size and weight as texts ask for them.
 * Both measure and draw get a font, let layout split the text into lines_, and take their sizes
 * from that result, which the next layout call overwrites. Each new glyph is rendered once and
 * packed into a page; the cache key contains the font's index in fonts_, so entries there must
 * never be removed or reordered. Fonts, glyphs and pages are kept until the destructor runs.
 */
#include "platform/sdl/text_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/log.h"

namespace engine::sdl {

namespace {
// A page holds the glyphs of a screen or two at the game's sizes, and more pages come as more
// are needed: a page costs its whole area from the start, filled or not, and at 256 a
// start's peak memory is about 1 MB lower than at 512. A glyph too large for it (a title in a huge window)
// gets a page of its own size.
constexpr int kPageSize = 256;
// pack refuses any glyph that needs a larger side, padding included; such a glyph still moves the
// pen but draws nothing.
constexpr int kMaxPageSize = 4096;
constexpr int kPadding = 1;  // between glyphs, so that no draw picks up a neighbour
constexpr const char* kFamily = "DejaVu Sans";

// Accepts a path that names a regular file. The error_code overload turns a missing path into
// false instead of an exception.
bool readable(const std::string& file) {
    std::error_code ec;
    return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

// The file fontconfig picks for `pattern`, only if it really is of kFamily (fontconfig
// otherwise answers with whatever font it has).
std::string match(const char* pattern) {
    if (!FcInit()) return {};
    std::string file;
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!p) return {};
    // Both substitutions have to come before FcFontMatch, which expects a pattern already
    // completed by the configuration and the defaults.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    if (FcPattern* m = FcFontMatch(nullptr, p, &result)) {
        FcChar8 *path = nullptr, *family = nullptr;
        // Both strings belong to `m`, so the path is copied into `file` before the pattern is
        // destroyed.
        if (FcPatternGetString(m, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch &&
            std::string(reinterpret_cast<char*>(family)) == kFamily)
            file = reinterpret_cast<char*>(path);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
    return file;
}

// Written beside its final name and renamed into place, so that a game starting at the same
// time never reads half of it. False when it could not be written.
bool writeFileAtomically(const std::string& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    // The process id keeps two games starting together from writing into the same partial file.
    std::string partial = file + "." + std::to_string(::getpid()) + ".part";
    {
        // The inner block closes the stream before the rename. A directory that could not be
        // created shows up here too, as a failed write.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) {
            std::filesystem::remove(partial, ec);
            return false;
        }
    }
    // The partial file lies in the same directory, so the rename stays on one file system and
    // replaces an older file in a single step.
    std::filesystem::rename(partial, file, ec);
    if (ec) std::filesystem::remove(partial, ec);
    return !ec;
}

// Horizontal and vertical placement of an anchor, 0 (left / top) to 1 (right / bottom).
float horizontal(TextAnchor a) {
    switch (a) {
        case TextAnchor::UpperLeft:
        case TextAnchor::MiddleLeft:
        case TextAnchor::LowerLeft:
            return 0;
        case TextAnchor::UpperRight:
        case TextAnchor::MiddleRight:
        case TextAnchor::LowerRight:
            return 1;
        default:
            return 0.5f;
    }
}
float vertical(TextAnchor a) {
    switch (a) {
        case TextAnchor::UpperLeft:
        case TextAnchor::UpperCenter:
        case TextAnchor::UpperRight:
            return 0;
        case TextAnchor::LowerLeft:
        case TextAnchor::LowerCenter:
        case TextAnchor::LowerRight:
            return 1;
        default:
            return 0.5f;
    }
}

// Clamps before scaling, so an out-of-range channel saturates instead of wrapping: 1.5 gives 255,
// and 0.5 gives 127.5, rounded to 128.
Uint8 byte(float c) {
    return static_cast<Uint8>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
}
}  // namespace

// Needs i < s.size(). It consumes at least one byte even on bad input, so loops that run until the
// end of the text always finish.
uint32_t nextCodepoint(std::string_view s, size_t& i) {
    constexpr uint32_t kBad = 0xFFFD;
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0) return kBad;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation
    // bytes. For C3 A9, C3 leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed and starts the next character: C3 41
        // reads as U+FFFD and then "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kBad;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // Rejects values written in more bytes than they need, such as E0 80 AF for "/", along with
    // surrogates and values past U+10FFFF. The whole sequence is consumed by now, so it yields one
    // U+FFFD.
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return kBad;
    return cp;
}

// A configured file is final: if it fails the test the result is an error, with no fall back to
// fontconfig, so a mistyped path does not go unnoticed.
std::optional<FontFiles> findFonts(const std::string& configured, std::string& error,
                                   const std::string& cacheDirectory) {
    const std::string& file = configured;
    if (!file.empty()) {
        if (readable(file)) return FontFiles{file, {}};
        error = "font file \"" + file + "\" cannot be read";
        return std::nullopt;
    }
    // The remembered pick: the regular face's file, then the bold one's (empty: none).
    const auto remembered = cacheDirectory.empty()
                                ? std::filesystem::path()
                                : std::filesystem::path(cacheDirectory) / "fonts";
    // The remembered pick counts only if both lines are there and the files still exist.
    // Otherwise, for instance after a font was uninstalled, fontconfig is asked again and the file
    // rewritten.
    if (!remembered.empty()) {
        std::ifstream in(remembered);
        FontFiles f;
        if (std::getline(in, f.regular) && std::getline(in, f.bold) && readable(f.regular) &&
            (f.bold.empty() || readable(f.bold)))
            return f;
    }
    FontFiles f{match("DejaVu Sans:style=Book"), match("DejaVu Sans:style=Bold")};
    // Nothing else here asks fontconfig anything: let it go with its caches.
    FcFini();
    if (!readable(f.regular)) {
        error = std::string("no font: fontconfig finds no \"") + kFamily +
                "\" (install fonts-dejavu-core, or name a .ttf file)";
        return std::nullopt;
    }
    // A missing bold face is no error; font() then has SDL_ttf embolden the regular one.
    if (!readable(f.bold)) f.bold.clear();
    if (!remembered.empty() &&
        !writeFileAtomically(remembered.string(), f.regular + "\n" + f.bold + "\n"))
        log::info("text: " + remembered.string() + " not written");
    return f;
}

// Opens no font yet. `renderer` is borrowed and must outlive this object; the reserve lets layouts
// of up to 32 lines run without allocating.
TextRenderer::TextRenderer(SDL_Renderer* renderer, FontFiles files)
    : renderer_(renderer), files_(std::move(files)) {
    lines_.reserve(32);
}

// Has to run while the renderer and SDL_ttf are still up, since it hands textures and fonts back
// to them.
TextRenderer::~TextRenderer() {
    for (auto& f : fonts_)
        if (f.font) TTF_CloseFont(f.font);
    for (auto& p : pages_) SDL_DestroyTexture(p.texture);
}

// The pointer is good only until the next call that adds a font, because fonts_ may then move. A
// failed open is stored with a null font, so later calls return null without trying the file or
// logging again.
TextRenderer::Font* TextRenderer::font(int size, bool bold) {
    for (auto& f : fonts_)
        if (f.size == size && f.bold == bold) return f.font ? &f : nullptr;
    Font f;
    f.size = size;
    f.bold = bold;
    const std::string& file = bold && !files_.bold.empty() ? files_.bold : files_.regular;
    f.font = TTF_OpenFont(file.c_str(), size);
    if (!f.font) {
        log::error("text: " + file + " at " + std::to_string(size) + " px: " + TTF_GetError());
    } else {
        // The style is state of the TTF_Font, so bold gets its own entry even when it shares the
        // regular file.
        if (bold && files_.bold.empty()) TTF_SetFontStyle(f.font, TTF_STYLE_BOLD);
        f.lineSkip = TTF_FontLineSkip(f.font);
    }
    fonts_.push_back(f);
    return fonts_.back().font ? &fonts_.back() : nullptr;
}

// Shelf packing: glyphs go left to right, and a full row starts a new one below its tallest glyph.
// Only the last page is tried. The outputs are written only on success, which lets glyph() keep
// page -1 after a failure.
bool TextRenderer::pack(int w, int h, int& page, int& x, int& y) {
    int side = std::max({kPageSize, w + kPadding, h + kPadding});
    if (side > kMaxPageSize) return false;
    if (!pages_.empty() && side == kPageSize) {
        Page& p = pages_.back();
        // With size 256 and shelfX 240, a glyph 20 wide needs 240 + 20 + 1 = 261, so it starts the
        // next shelf.
        if (p.shelfX + w + kPadding > p.size) {
            p.shelfY += p.shelfH;
            p.shelfX = 0;
            p.shelfH = 0;
        }
        if (p.shelfY + h + kPadding <= p.size) {
            page = static_cast<int>(pages_.size()) - 1;
            x = p.shelfX;
            y = p.shelfY;
            p.shelfX += w + kPadding;
            p.shelfH = std::max(p.shelfH, h + kPadding);
            return true;
        }
    }
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STATIC, side, side);
    if (!t) return false;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    // The first glyph sits at 0,0, so the shelf begins just past it and is already as high as it.
    pages_.push_back({t, w + kPadding, 0, h + kPadding, side});
    page = static_cast<int>(pages_.size()) - 1;
    x = 0;
    y = 0;
    return true;
}

// The reference stays valid while more glyphs are added, as unordered_map does not move its
// elements. A glyph that could not be rendered or packed is cached as well and not tried again.
const TextRenderer::Glyph& TextRenderer::glyph(Font& f, int fontIndex, uint32_t cp) {
    uint64_t key = (uint64_t(fontIndex) << 32) | cp;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    ++glyphRenders_;
    Glyph g;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(f.font, cp, &minx, &maxx, &miny, &maxy, &advance) == 0)
        g.advance = advance;
    bool ink = maxx > minx && maxy > miny;
    // Rendered in white, because draw tints by multiplying: one cached bitmap serves all colours.
    SDL_Surface* s =
        ink ? TTF_RenderGlyph32_Blended(f.font, cp, SDL_Color{255, 255, 255, 255}) : nullptr;
    // SDL_UpdateTexture copies pixels without converting them, so the surface must first have the
    // page's format.
    SDL_Surface* argb = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (argb && pack(argb->w, argb->h, g.page, g.x, g.y)) {
        g.w = argb->w;
        g.h = argb->h;
        // SDL_ttf starts a one-glyph surface at the ink's left edge when it lies left of
        // the pen (negative bearing), else at the pen.
        g.offsetX = std::min(0, minx);
        SDL_Rect r{g.x, g.y, g.w, g.h};
        SDL_UpdateTexture(pages_[g.page].texture, &r, argb->pixels, argb->pitch);
    }
    if (argb) SDL_FreeSurface(argb);
    if (s) SDL_FreeSurface(s);
    return glyphs_.emplace(key, g).first->second;
}

// A `previous` of 0 marks the start of a line, where there is nothing to kern against.
int TextRenderer::kerning(Font& f, uint32_t previous, uint32_t cp) {
    return previous ? TTF_GetFontKerningSizeGlyphs32(f.font, previous, cp) : 0;
}

// `begin` and `end` must lie on character boundaries, as decoding looks at the whole text.
// Measuring also renders glyphs not seen before.
int TextRenderer::width(Font& f, int fontIndex, std::string_view text, size_t begin, size_t end) {
    int w = 0;
    uint32_t prev = 0;
    for (size_t i = begin; i < end;) {
        uint32_t cp = nextCodepoint(text, i);
        w += kerning(f, prev, cp) + glyph(f, fontIndex, cp).advance;
        prev = cp;
    }
    return w;
}

// Greedy wrapping at spaces; a `maxWidth` of 0 or less turns it off. With 12-pixel advances, no
// kerning and a limit of 100, "aaaa bbbb" reaches 108 at the last "b": "aaaa" is pushed with width
// 48 and the second line starts with "bbbb", also 48. A word without a space before it on its line
// is not split and may run over the limit.
int TextRenderer::layout(Font& f, int fontIndex, std::string_view text, float maxWidth) {
    lines_.clear();
    size_t begin = 0;
    size_t space = std::string_view::npos;  // the last space on the current line
    int lineWidth = 0;
    uint32_t prev = 0;
    auto push = [&](size_t b, size_t e) {
        lines_.push_back({b, e, width(f, fontIndex, text, b, e)});
    };
    for (size_t i = 0; i < text.size();) {
        size_t at = i;
        uint32_t cp = nextCodepoint(text, i);
        // A newline always closes a line, even an empty one, so "a\n" gives two lines.
        if (cp == '\n') {
            push(begin, at);
            begin = i;
            space = std::string_view::npos;
            lineWidth = 0;
            prev = 0;
            continue;
        }
        int step = kerning(f, prev, cp) + glyph(f, fontIndex, cp).advance;
        // A space never starts a wrap itself; it only marks where the line may break. The space
        // broken at belongs to neither line.
        if (cp == ' ') {
            space = at;
        } else if (maxWidth > 0 && lineWidth + step > maxWidth && space != std::string_view::npos) {
            push(begin, space);
            begin = space + 1;
            space = std::string_view::npos;
            lineWidth = width(f, fontIndex, text, begin, i);  // the word so far, this glyph too
            prev = cp;
            continue;
        }
        lineWidth += step;
        prev = cp;
    }
    // Runs for empty text too, so there is always at least one line and the height formulas hold.
    push(begin, text.size());
    int widest = 0;
    for (auto& l : lines_) widest = std::max(widest, l.width);
    return widest;
}

Vec2 TextRenderer::measure(std::string_view text, int pixelSize, bool bold, float maxWidth) {
    Font* f = font(pixelSize, bold);
    if (!f) return {};
    int index = static_cast<int>(f - fonts_.data());
    int w = layout(*f, index, text, maxWidth);
    int n = static_cast<int>(lines_.size());
    // The last line adds the font's height rather than a full skip: 3 lines with skip 20 and
    // height 22 make 2 * 20 + 22 = 62.
    return {float(w), float((n - 1) * f->lineSkip + TTF_FontHeight(f->font))};
}

bool TextRenderer::draw(std::string_view text, int pixelSize, bool bold, Color color,
                        TextAnchor anchor, const SDL_FRect& rect) {
    // Text that would show nothing counts as drawn, so false is left to mean a font that did not
    // open.
    if (text.empty() || pixelSize <= 0 || color.a <= 0) return true;
    Font* f = font(pixelSize, bold);
    if (!f) return false;
    int index = static_cast<int>(f - fonts_.data());
    // Comes before the tinting below because it renders new glyphs and may add pages.
    layout(*f, index, text, rect.w);
    int n = static_cast<int>(lines_.size());
    float height = float((n - 1) * f->lineSkip + TTF_FontHeight(f->font));
    // Text taller than the rect gives a negative remainder and spills over: height 62 in a rect of
    // 50 at y 100, anchored in the middle, starts at 94.
    float top = rect.y + (rect.h - height) * vertical(anchor);
    // Tint and alpha are state of the shared textures and still hold the previous draw's colour,
    // so they are set on each call.
    for (auto& p : pages_) {
        SDL_SetTextureColorMod(p.texture, byte(color.r), byte(color.g), byte(color.b));
        SDL_SetTextureAlphaMod(p.texture, byte(color.a));
    }
    size_t pagesBefore = pages_.size();
    for (int li = 0; li < n; ++li) {
        const Line& line = lines_[li];
        // Starting on a whole pixel keeps the unscaled glyph bitmaps sharp, and the integer
        // advances and kerning keep the pen there.
        float pen = std::round(rect.x + (rect.w - float(line.width)) * horizontal(anchor));
        float y = std::round(top + float(li * f->lineSkip));
        uint32_t prev = 0;
        for (size_t i = line.begin; i < line.end;) {
            uint32_t cp = nextCodepoint(text, i);
            pen += float(kerning(*f, prev, cp));
            const Glyph& g = glyph(*f, index, cp);
            if (g.page >= 0) {
                if (static_cast<size_t>(g.page) >= pagesBefore) {
                    // A page made during this draw has not been tinted yet.
                    SDL_Texture* t = pages_[g.page].texture;
                    SDL_SetTextureColorMod(t, byte(color.r), byte(color.g), byte(color.b));
                    SDL_SetTextureAlphaMod(t, byte(color.a));
                }
                SDL_Rect src{g.x, g.y, g.w, g.h};
                // Bitmaps on a line share one top edge, since SDL_ttf's glyph surfaces already
                // place the ink at its height within the line.
                SDL_FRect dst{pen + float(g.offsetX), y, float(g.w), float(g.h)};
                SDL_RenderCopyF(renderer_, pages_[g.page].texture, &src, &dst);
            }
            pen += float(g.advance);
            prev = cp;
        }
    }
    return true;
}

}  // namespace engine::sdl
