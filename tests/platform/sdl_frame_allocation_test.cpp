// Drawing the running game scene with the SDL renderer allocates nothing per frame once the
// art and glyphs are cached: counted through this executable's global allocation functions
// (SDL's own C allocations are not seen here).
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_context.h"
#include "tests/harness/allocation_counter.h"
#include "tests/harness/game_harness.h"

TEST(RendererAllocations, NoneWhileDrawingASteadyRun) {
    std::string error;
    auto ctx = engine::sdl::SdlContext::open(engine::sdl::VideoDriver::Offscreen, error);
    ASSERT_TRUE(ctx) << error;
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 540, 960, SDL_WINDOW_HIDDEN);
    SDL_Renderer* sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_TRUE(sdl) << SDL_GetError();
    auto fonts = engine::sdl::findFonts("", error);
    ASSERT_TRUE(fonts) << error;
    {
        harness::GameHarness h;
        engine::sdl::SceneRenderer renderer(sdl, PELKO_ART_DIR, *fonts);
        h.engine().addSystem(engine::Phase::Render, renderer);
        h.startGameScene();
        for (int i = 0; i < 20; ++i)
            h.spawnBarrel({static_cast<float>(i % 5) * 1.6f - 3.2f,
                           2.0f + static_cast<float>(i / 5) * 3.0f, 1},
                          static_cast<float>((i * 37) % 360), 1 + i % 2, i % 7);
        h.controller().gameSpeed = 0;  // the camera stands: everything stays in view
        h.playerBody().setGravityScale(0);
        h.playerBody().setVelocity({0, 0});
        h.holdKey(engine::Key::LeftArrow);
        h.frame(120);  // warm-up: art rasterised, digits in the glyph atlas
        h.releaseKey(engine::Key::LeftArrow);
        h.holdKey(engine::Key::RightArrow);
        int rasterised = renderer.art().rasterisations();
        long before = harness::allocationCount();
        h.frame(300);
        long during = harness::allocationCount() - before;
        EXPECT_GT(renderer.stats().sprites, 15) << "the barrels, the sky, the character";
        EXPECT_GT(renderer.stats().texts, 1);
        EXPECT_EQ(renderer.art().rasterisations(), rasterised);
        EXPECT_EQ(during, 0) << "allocations in 300 drawn frames";
        h.engine().removeSystem(renderer);
    }
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
}
