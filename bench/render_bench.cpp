// Cost of drawing one frame at 540 × 960 with SDL's software renderer (the offscreen driver,
// as on CI): the game scene with its skies, character and HUD, with and without barrels.
// Only the draw is timed; the frame's game logic is in game_frame_bench.cpp.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "content/game_scene.h"
#include "content/scenes.h"
#include "gameplay/barrel_script.h"
#include "gameplay/game_play_script.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/sdl/offscreen_renderer.h"
#include "platform/ui.h"
#include "service/constants.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// The game scene held still in view: the camera stands and the character hovers.
void steadyGameScene(engine::Engine& eng, int barrels) {
    engine::random::seed(7);
    engine::installHeadlessBackends(eng);
    engine::renderWorld(eng).setScreen(540, 960);
    content::registerScenes(eng.scenes());
    eng.scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
    eng.frame(kFrame);
    engine::Scene& scene = *eng.scenes().activeScene();
    for (int i = 0; i < barrels; ++i) {
        engine::Vec3 at{static_cast<float>(i % 5) * 1.6f - 3.2f,
                        -6.0f + static_cast<float>(i / 5) * 2.4f, 1};
        engine::GameObject& b = scene.instantiate(content::barrelTemplate(), at);
        auto* s = b.getComponent<BarrelScript>();
        s->movType = 0;
        s->setBarrelType(1 + i % 2);
        b.transform.setLocalRotationZ(static_cast<float>((i * 37) % 360));
    }
    for (auto& o : scene.objects())
        if (auto* gp = o->getComponent<GamePlayScript>()) gp->gameSpeed = 0;
    auto* player = eng.scenes().find("PenguinPlayer");
    auto* body = player->getComponent<engine::Rigidbody2D>();
    body->setGravityScale(0);
    body->setVelocity({0, 0});
    player->transform.setLocalPosition({0, -2, 0});
    eng.frame(kFrame);
}

std::unique_ptr<engine::sdl::OffscreenRenderer> target(benchmark::State& state) {
    std::string error;
    auto t = engine::sdl::OffscreenRenderer::open(540, 960, error);
    if (!t) state.SkipWithError(error.c_str());
    return t;
}

void BM_DrawGameScene(benchmark::State& state) {
    engine::Engine eng;
    steadyGameScene(eng, static_cast<int>(state.range(0)));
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
