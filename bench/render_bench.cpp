// Cost of drawing one frame at 540 × 960 with SDL's software renderer (the offscreen driver,
// as on CI): the game scene with its skies, character and HUD, with and without barrels; and
// the cost of finding that a still frame needs no drawing.
// Only the draw is timed; the frame's game logic is in game_frame_bench.cpp.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/steady_game_scene.h"
#include "content/application.h"
#include "platform/render.h"
#include "platform/sdl/art_library.h"
#include "platform/sdl/offscreen_renderer.h"
#include "platform/ui.h"

namespace {

constexpr float kFrame = 1.0f / 60;

std::unique_ptr<engine::sdl::OffscreenRenderer> target(benchmark::State& state) {
    std::string error;
    static const std::string art = engine::sdl::findArtDirectory(content::artSearchPath());
    auto t = engine::sdl::OffscreenRenderer::open(540, 960, error, art);
    if (!t) state.SkipWithError(error.c_str());
    return t;
}

void BM_DrawGameScene(benchmark::State& state) {
    engine::Engine eng;
    bench::startSteadyGameScene(eng, {static_cast<int>(state.range(0)), false, -6.0f, 2.4f});
    auto t = target(state);
    if (!t) return;
    t->draw(eng);  // rasterises the art and fills the glyph atlas once
    for (auto _ : state) t->draw(eng);
    const auto& s = t->scene().stats();
    state.counters["sprites"] = s.sprites;
    state.counters["texts"] = s.texts;
}
// 0: skies, character and HUD; 20: a screenful of barrels (rotated: the textured-triangle path).
BENCHMARK(BM_DrawGameScene)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// What a frame costs the renderer when nothing on screen changed (paused, a still menu): the
// signature of the scene it would draw, and no drawing.
void BM_SignatureOfAStillGameScene(benchmark::State& state) {
    engine::Engine eng;
    bench::startSteadyGameScene(eng, {static_cast<int>(state.range(0)), false, -6.0f, 2.4f});
    auto t = target(state);
    if (!t) return;
    t->scene().run(eng);
    for (auto _ : state) {
        t->scene().run(eng);
        if (t->scene().drewLastFrame()) state.SkipWithError("the still scene was drawn again");
    }
}
BENCHMARK(BM_SignatureOfAStillGameScene)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

// The HUD label changing every frame, as the distance does: glyphs come from the atlas.
void BM_DrawChangingLabel(benchmark::State& state) {
    engine::Engine eng;
    engine::renderWorld(eng).setScreen(540, 960);
    engine::Text* text = nullptr;
    eng.scenes().registerScene(0, "label", [&](engine::Scene& s) {
        auto& canvas = s.createObject("Canvas");
        canvas.addComponent<engine::Canvas>();
        auto& label = s.createObject("label", &canvas);
        label.addComponent<engine::RectTransform>().size = {400, 80};
        text = &label.addComponent<engine::Text>();
        text->fontSize = 36;
    });
    eng.scenes().loadScene(0);
    eng.frame(kFrame);
    auto t = target(state);
    if (!t) return;
    int n = 0;
    std::string digits;
    digits.reserve(16);
    for (auto _ : state) {
        digits = std::to_string(n += 4);
        text->text.assign(digits).append(" ft");
        t->draw(eng);
    }
}
BENCHMARK(BM_DrawChangingLabel)->Unit(benchmark::kMicrosecond);

}  // namespace
