// The shipped art: every sprite the game names has a file that SDL_image's SVG reader takes
// whole, at the proportions it is drawn, and the pictures a player must tell apart differ.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/sdl/art_library.h"

namespace fs = std::filesystem;

namespace {

const fs::path kArt = PELKO_ART_DIR;

// SDL keeps the pixel formats that surfaces used until it is shut down.
struct SdlShutdown : ::testing::Environment {
    void TearDown() override { SDL_Quit(); }
};
const auto* const kShutdown = ::testing::AddGlobalTestEnvironment(new SdlShutdown);

struct Art {
    const char* name;
    int width, height;  // the size it is drawn at in a 540 × 960 game
    float aspect;       // width / height of its picture
};
const Art kShipped[] = {
    {"penguin", 72, 72, 1},
    {"barrel_normal", 96, 120, 0.8f},
    {"barrel_automatic", 96, 120, 0.8f},
    {"barrel_flash", 106, 106, 1},
    {"log", 144, 30, 4.8f},
    {"log_broken", 144, 30, 4.8f},
    {"coin", 55, 55, 1},
    {"coin_power", 55, 55, 1},
    {"bg_day", 540, 960, 0.5625f},
    {"bg_night", 540, 960, 0.5625f},
    {"btn_pause", 90, 90, 1},
    {"btn_play", 90, 90, 1},
    {"panel_distance", 240, 70, 240.0f / 70},
    {"panel_coins", 160, 60, 160.0f / 60},
    {"panel_pause", 320, 120, 320.0f / 120},
    {"panel_dialog", 470, 600, 470.0f / 600},
    {"btn_wide_green", 380, 82, 380.0f / 82},
    {"btn_wide_blue", 380, 82, 380.0f / 82},
    {"btn_wide_gold", 380, 82, 380.0f / 82},
    {"btn_close", 64, 64, 1},
    {"icon_offline", 110, 110, 1},
    {"panel_wide", 440, 80, 440.0f / 80},
    {"icon_tilt", 84, 84, 1},
    {"icon_fall", 84, 84, 1},
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rasterised pixels of an art file, ARGB, rows from the top.
struct Raster {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    static int alpha(uint32_t p) { return int(p >> 24); }
    static double luma(uint32_t p) {
        return 0.299 * (p >> 16 & 255) + 0.587 * (p >> 8 & 255) + 0.114 * (p & 255);
    }
};

Raster rasterise(const std::string& svg, int w, int h) {
    Raster r;
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), int(svg.size()));
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
    SDL_RWclose(rw);
    if (!s) return r;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    r.w = c->w;
    r.h = c->h;
    r.px.resize(size_t(r.w) * r.h);
    for (int y = 0; y < r.h; ++y)
        std::memcpy(&r.px[size_t(y) * r.w], static_cast<uint8_t*>(c->pixels) + y * c->pitch,
                    size_t(r.w) * 4);
    SDL_FreeSurface(c);
    return r;
}
Raster rasterise(const Art& a) {
    return rasterise(read(kArt / (std::string(a.name) + ".svg")), a.width, a.height);
}

double coverage(const Raster& r) {
    size_t n = 0;
    for (uint32_t p : r.px) n += Raster::alpha(p) > 200;
    return double(n) / double(r.px.size());
}

// Mean colour of the opaque pixels.
struct Mean {
    double r = 0, g = 0, b = 0, luma = 0;
};
Mean mean(const Raster& img) {
    Mean m;
    size_t n = 0;
    for (uint32_t p : img.px)
        if (Raster::alpha(p) > 200) {
            m.r += p >> 16 & 255, m.g += p >> 8 & 255, m.b += p & 255, m.luma += Raster::luma(p);
            ++n;
        }
    if (n) m.r /= double(n), m.g /= double(n), m.b /= double(n), m.luma /= double(n);
    return m;
}
double distance(const Mean& a, const Mean& b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                     (a.b - b.b) * (a.b - b.b));
}
Mean meanOf(const char* name) {
    for (auto& a : kShipped)
        if (std::string(a.name) == name) return mean(rasterise(a));
    ADD_FAILURE() << name;
    return {};
}

TEST(ShippedArt, EveryNameHasAFileInTheFolderTheRendererFinds) {
    for (auto& a : kShipped)
        EXPECT_TRUE(fs::is_regular_file(kArt / (std::string(a.name) + ".svg"))) << a.name;
}

TEST(ArtFolder, IsTheFirstPlaceThatHoldsArtRelativeOnesFromTheExecutable) {
    using engine::sdl::findArtDirectory;
    auto exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    auto relative = fs::relative(kArt, exeDir).string();
    auto empty = fs::temp_directory_path();  // exists, holds no .svg files
    struct Case {
        std::vector<std::string> places;
        bool found;
    } cases[] = {
        {{kArt.string()}, true},
        {{"/no/such/folder", empty.string(), kArt.string()}, true},
        {{relative}, true},
        {{"/no/such/folder", empty.string()}, false},
        {{}, false},
    };
    for (auto& c : cases) {
        auto found = findArtDirectory(c.places);
        if (c.found)
            EXPECT_EQ(fs::canonical(found), fs::canonical(kArt)) << c.places.back();
        else
            EXPECT_EQ(found, "");
    }
}

TEST(ShippedArt, KeepsToWhatTheSvgReaderDraws) {
    // nanosvg skips these silently: whatever they were meant to show would be missing.
    const std::regex unsupported(
        R"(<\s*(filter|mask|clipPath|pattern|use|text|image|style|foreignObject|symbol)\b)");
    // Gradient coordinates as bare fractions are misread (a radius of 0.5 draws one colour).
    const std::regex gradient(R"(<\s*(linear|radial)Gradient\b[^>]*>)");
    const std::regex fraction(R"re(\b(x1|x2|y1|y2|cx|cy|r|fx|fy)\s*=\s*"([-0-9.]+)")re");
    for (auto& entry : fs::directory_iterator(kArt)) {
        if (entry.path().extension() != ".svg") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::string svg = read(entry.path());
        EXPECT_FALSE(std::regex_search(svg, unsupported));
        for (auto g = std::sregex_iterator(svg.begin(), svg.end(), gradient);
             g != std::sregex_iterator(); ++g) {
            std::string tag = g->str();
            if (tag.find("userSpaceOnUse") != std::string::npos) continue;
            EXPECT_FALSE(std::regex_search(tag, fraction)) << tag;
        }
    }
}

TEST(ShippedArt, RasterisesAtItsDrawnSizeAndProportions) {
    for (auto& a : kShipped) {
        SCOPED_TRACE(a.name);
        std::string svg = read(kArt / (std::string(a.name) + ".svg"));
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(svg, m, std::regex(R"re(viewBox="0 0 ([0-9.]+) ([0-9.]+)")re")));
        EXPECT_NEAR(std::stof(m[1]) / std::stof(m[2]), a.aspect, 0.01f);
        Raster r = rasterise(a);
        ASSERT_GT(r.w, 0) << IMG_GetError();
        EXPECT_NEAR(r.w, a.width, 1);
        EXPECT_NEAR(r.h, a.height, 1);
        // A real picture: a fair part of it is solid, and it is not one flat colour.
        EXPECT_GT(coverage(r), std::string(a.name).starts_with("bg_") ? 0.999 : 0.2);
        double lo = 255, hi = 0;
        for (uint32_t p : r.px)
            if (Raster::alpha(p) > 200)
                lo = std::min(lo, Raster::luma(p)), hi = std::max(hi, Raster::luma(p));
        EXPECT_GT(hi - lo, 60);
    }
}

TEST(ShippedArt, ThingsAPlayerMustTellApartLookDifferent) {
    struct Pair {
        const char *a, *b;
        double minDistance;  // between their mean colours
    } pairs[] = {{"barrel_normal", "barrel_automatic", 45},
                 {"log", "log_broken", 40},
                 {"coin", "coin_power", 120},
                 {"btn_pause", "btn_play", 80},
                 {"btn_wide_green", "btn_wide_blue", 80},
                 {"bg_day", "bg_night", 150}};
    for (auto& p : pairs)
        EXPECT_GT(distance(meanOf(p.a), meanOf(p.b)), p.minDistance) << p.a << " / " << p.b;
    // Gold against blue, wood against red paint, day brighter than night.
    Mean coin = meanOf("coin"), power = meanOf("coin_power");
    EXPECT_GT(coin.r, coin.b + 100);
    EXPECT_GT(power.b, power.r + 80);
    Mean wood = meanOf("barrel_normal"), red = meanOf("barrel_automatic");
    EXPECT_GT(red.r, 2 * red.g);
    EXPECT_LT(wood.r, 2 * wood.g);
    // Only the automatic barrel carries gold: its hoops and its lightning mark.
    auto gold = [](const Raster& r) {
        size_t n = 0;
        for (uint32_t p : r.px)
            n += Raster::alpha(p) > 200 && (p >> 16 & 255) > 200 && (p >> 8 & 255) > 170 &&
                 (p & 255) < 130;
        return double(n) / double(r.px.size());
    };
    EXPECT_GT(gold(rasterise(kShipped[2])), 0.04);
    EXPECT_LT(gold(rasterise(kShipped[1])), 0.01);
    EXPECT_GT(meanOf("bg_day").luma, meanOf("bg_night").luma + 100);
    // The broken log has a gap in the middle that the whole one has not.
    Raster whole = rasterise(kShipped[4]), broken = rasterise(kShipped[5]);
    auto column = [](const Raster& r, int x) {
        int n = 0;
        for (int y = 0; y < r.h; ++y) n += Raster::alpha(r.at(x, y)) > 200;
        return n;
    };
    int narrowest = broken.h;
    for (int x = broken.w * 45 / 100; x < broken.w * 55 / 100; ++x)
        narrowest = std::min(narrowest, column(broken, x));
    EXPECT_LT(narrowest, broken.h / 4);
    EXPECT_GT(column(whole, whole.w / 2), whole.h * 2 / 3);
}

TEST(ShippedArt, ThePenguinStandsOutOnBothSkies) {
    Raster penguin = rasterise(kShipped[0]);
    for (const char* sky : {"bg_day", "bg_night"}) {
        double skyLuma = meanOf(sky).luma;
        size_t opaque = 0, contrasting = 0;
        for (uint32_t p : penguin.px)
            if (Raster::alpha(p) > 200) {
                ++opaque;
                contrasting += std::fabs(Raster::luma(p) - skyLuma) > 60;
            }
        EXPECT_GT(double(contrasting) / double(opaque), 0.4) << sky;
    }
}

TEST(ShippedArt, SkiesTileVerticallyWithoutASeam) {
    for (auto* a : {&kShipped[8], &kShipped[9]}) {
        Raster r = rasterise(*a);
        double seam = 0, inside = 0;
        for (int x = 0; x < r.w; ++x) {
            seam += std::fabs(Raster::luma(r.at(x, 0)) - Raster::luma(r.at(x, r.h - 1)));
            inside +=
                std::fabs(Raster::luma(r.at(x, r.h / 2)) - Raster::luma(r.at(x, r.h / 2 + 1)));
        }
        // The last row runs into the first as smoothly as neighbouring rows do (allowing for
        // the rows clouds and stars cross).
        EXPECT_LT(seam / r.w, inside / r.w + 6) << a->name;
    }
}

}  // namespace
