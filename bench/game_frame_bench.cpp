// Cost of one frame of the game scene on the headless backends (Box2D physics, animators,
// silent audio): the run controller, the character, barrels and the trigger pass.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "content/game_scene.h"
#include "content/scenes.h"
#include "gameplay/barrel_script.h"
#include "gameplay/game_play_script.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "service/constants.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// The game scene with the run kept going for ever: the camera does not climb and the
// character hovers in view, so every frame does the full set of steps.
void startSteadyRun(engine::Engine& eng, int barrels) {
    engine::random::seed(7);
    engine::installHeadlessBackends(eng);
    content::registerScenes(eng.scenes());
    eng.scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
    eng.frame(kFrame);
    engine::Scene& scene = *eng.scenes().activeScene();
    for (int i = 0; i < barrels; ++i) {
        // Spread over the view and beyond, in every motion type.
        engine::Vec3 at{static_cast<float>(i % 5) * 1.6f - 3.2f,
                        4.0f + static_cast<float>(i / 5) * 3.0f, 1};
        engine::GameObject& b = scene.instantiate(content::barrelTemplate(), at);
        auto* s = b.getComponent<BarrelScript>();
        s->movType = i % 7;
        s->setBarrelType(1 + i % 2);
        b.transform.setLocalRotationZ(static_cast<float>((i * 37) % 360));
    }
    for (auto& o : scene.objects())
        if (auto* gp = o->getComponent<GamePlayScript>()) {
            gp->gameSpeed = 0;
            gp->nextLvlScore = INT32_MAX;  // no stage raises the climb again
        }
    auto* player = eng.scenes().find("PenguinPlayer");
    auto* body = player->getComponent<engine::Rigidbody2D>();
    body->setGravityScale(0);
    body->setVelocity({0, 0});
    player->transform.setLocalPosition({0, -2, 0});
    eng.frame(kFrame);
}

void BM_GameSceneFrame(benchmark::State& state) {
    engine::Engine eng;
    startSteadyRun(eng, static_cast<int>(state.range(0)));
    for (auto _ : state) eng.frame(kFrame);
    state.counters["objects"] = static_cast<double>(eng.objectCount());
    state.counters["behaviours"] = static_cast<double>(eng.behaviourCount());
    // 1 would mean the run ended and the figures are of a frozen scene.
    state.counters["over"] = GamePlayScript::gamePaused ? 1 : 0;
}
// 0: the bare scene; 100: a full barrel pool (the zone generator's size).
BENCHMARK(BM_GameSceneFrame)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
