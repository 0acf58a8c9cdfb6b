// The art cache: a later start takes the rasterised art from the cache folder and draws the
// very same pixels; changed art, a damaged file or a folder that cannot be written never
// show up as wrong art.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sdl/art_library.h"

namespace fs = std::filesystem;
using engine::sdl::ArtLibrary;

namespace {

struct SdlShutdown : ::testing::Environment {
    void TearDown() override { SDL_Quit(); }
};
const auto* const kShutdown = ::testing::AddGlobalTestEnvironment(new SdlShutdown);

struct Drawn {
    const char* name;
    int w, h;
};
const Drawn kDrawn[] = {{"penguin", 72, 72}, {"bg_day", 540, 960}, {"log", 144, 30}};

// A software target the size of the largest picture; each picture drawn at its size.
class Target {
  public:
    Target() {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
    }
    ~Target() {
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    SDL_Renderer* renderer() const { return renderer_; }
    // Every picture of kDrawn, one after another on a grey ground; the pixels of each.
    std::vector<std::vector<uint32_t>> drawAll(ArtLibrary& art) {
        std::vector<std::vector<uint32_t>> out;
        for (const Drawn& d : kDrawn) {
            SDL_SetRenderDrawColor(renderer_, 90, 90, 90, 255);
            SDL_RenderClear(renderer_);
            SDL_Texture* t = art.texture(d.name, d.w, d.h);
            EXPECT_NE(t, nullptr) << d.name;
            SDL_Rect r{0, 0, d.w, d.h};
            if (t) SDL_RenderCopy(renderer_, t, nullptr, &r);
            auto* px = static_cast<const uint32_t*>(surface_->pixels);
            out.emplace_back(px, px + size_t(surface_->w) * surface_->h);
        }
        return out;
    }

  private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

struct ArtCache : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("pelko-art-cache-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path art = dir / "art";
    fs::path cache = dir / "cache";
    Target target;
    void SetUp() override {
        fs::create_directories(art);
        for (const Drawn& d : kDrawn)
            fs::copy_file(fs::path(PELKO_ART_DIR) / (std::string(d.name) + ".svg"),
                          art / (std::string(d.name) + ".svg"));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<fs::path> cached() const {
        std::vector<fs::path> out;
        if (fs::exists(cache))
            for (auto& e : fs::directory_iterator(cache)) out.push_back(e.path());
        return out;
    }
};

TEST_F(ArtCache, ALaterStartDecodesTheCachedArtAndDrawsTheSamePixels) {
    ArtLibrary plain(target.renderer(), art.string());
    auto want = target.drawAll(plain);

    ArtLibrary first(target.renderer(), art.string(), cache.string());
    EXPECT_EQ(target.drawAll(first), want);
    EXPECT_EQ(first.cacheHits(), 0);
    EXPECT_EQ(cached().size(), std::size(kDrawn));

    ArtLibrary later(target.renderer(), art.string(), cache.string());
    EXPECT_EQ(target.drawAll(later), want);
    EXPECT_EQ(later.cacheHits(), int(std::size(kDrawn)));
}

TEST_F(ArtCache, ChangedArtAndDamagedFilesAreRasterisedAgain) {
    {
        ArtLibrary first(target.renderer(), art.string(), cache.string());
        target.drawAll(first);
    }
    // Every cached file cut short: each is made again, and the next start reads them.
    for (auto& f : cached()) fs::resize_file(f, fs::file_size(f) / 2);
    {
        ArtLibrary damaged(target.renderer(), art.string(), cache.string());
        target.drawAll(damaged);
        EXPECT_EQ(damaged.cacheHits(), 0);
    }
    ArtLibrary mended(target.renderer(), art.string(), cache.string());
    target.drawAll(mended);
    EXPECT_EQ(mended.cacheHits(), int(std::size(kDrawn)));

    // The penguin redrawn in red: a new name in the cache, never the old picture.
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
        "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
    std::ofstream(art / "penguin.svg", std::ios::trunc) << svg;
    ArtLibrary changed(target.renderer(), art.string(), cache.string());
    auto pixels = target.drawAll(changed);
    EXPECT_EQ(changed.cacheHits(), int(std::size(kDrawn)) - 1);
    EXPECT_EQ(pixels[0][540 * 36 + 36], 0xFFFF0000u);
    EXPECT_EQ(cached().size(), std::size(kDrawn) + 1);
}

TEST_F(ArtCache, AFolderThatCannotBeWrittenOnlyCostsTheCache) {
    std::ofstream(dir / "file") << "not a folder";
    ArtLibrary plain(target.renderer(), art.string());
    auto want = target.drawAll(plain);
    ArtLibrary blocked(target.renderer(), art.string(), (dir / "file" / "cache").string());
    EXPECT_EQ(target.drawAll(blocked), want);
    ArtLibrary again(target.renderer(), art.string(), (dir / "file" / "cache").string());
    EXPECT_EQ(target.drawAll(again), want);
    EXPECT_EQ(again.cacheHits(), 0);
}

}  // namespace
