// Cost of the level: building one zone of each kind from the live pools, and whole frames of
// the game scene in mid-run with every pool placed, on the headless backends (Box2D physics,
// animators, silent audio).
#include <benchmark/benchmark.h>

#include <cmath>

#include "content/scenes.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/floor_script.h"
#include "gameplay/floors_script.h"
#include "gameplay/game_play_script.h"
#include "platform/box2d/box2d_physics.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/render.h"
#include "service/constants.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// The game scene after its first frame: pools filled, the run's first three zones laid out.
void loadGameScene(engine::Engine& eng) {
    engine::random::seed(3);
    engine::installBox2DPhysics(eng);
    engine::installHeadlessBackends(eng);
    content::registerScenes(eng.scenes());
    eng.scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
    eng.frame(kFrame);
}

void BM_CreateBarrelZone75(benchmark::State& state) {
    engine::Engine eng;
    loadGameScene(eng);
    BarrelsScript::maxBarrels = PelkoJump::Constants::MAX_BARRELS;
    float y = 1000;
    for (auto _ : state) {
        BarrelsScript::CreateZone(y);
        benchmark::DoNotOptimize(BarrelsScript::lastBarrelY);
    }
    state.counters["entries"] = BarrelsScript::maxBarrels;
}
BENCHMARK(BM_CreateBarrelZone75)->Unit(benchmark::kMicrosecond);

void BM_CreateCoinZone(benchmark::State& state) {
    engine::Engine eng;
    loadGameScene(eng);
    for (auto _ : state) {
        CoinsScript::CreateZone(1000);
        benchmark::DoNotOptimize(CoinsScript::lastCoinY);
    }
}
BENCHMARK(BM_CreateCoinZone)->Unit(benchmark::kMicrosecond);

void BM_CreateLogZone(benchmark::State& state) {
    engine::Engine eng;
    loadGameScene(eng);
    for (auto _ : state) {
        FloorsScript::CreateZone(1000);
        benchmark::DoNotOptimize(FloorsScript::lastFloorY);
    }
}
BENCHMARK(BM_CreateLogZone)->Unit(benchmark::kMicrosecond);

// A run from its fourth stage on: barrel zones of 36 entries and more, the camera climbing at
// 3.5 units a second and faster, a dozen logs dropping away. The character flies across the
// lower half of the view (held there by the benchmark, as a player steering well would keep
// it), touching logs and coins; the schedule builds its pairs as the camera passes them.
// Arg 1 makes every frame build a pair: the worst frame of the schedule.
void BM_LevelFrameMidRun(benchmark::State& state) {
    engine::Engine eng;
    loadGameScene(eng);
    GamePlayScript* gp = nullptr;
    for (auto& o : eng.scenes().activeScene()->objects())
        if (auto* c = o->getComponent<GamePlayScript>()) gp = c;
    for (int s = 0; s < 3; ++s) {
        GamePlayScript::mtsNumberScore = gp->nextLvlScore;
        eng.frame(kFrame);
    }
    for (size_t i = 0; i < 12; ++i)
        FloorsScript::logs[i]->getComponent<FloorScript>()->removeFloor();
    engine::GameObject* player = eng.scenes().find("PenguinPlayer");
    auto* body = player->getComponent<engine::Rigidbody2D>();
    engine::Transform& camera = engine::renderWorld(eng).mainCamera()->transform();
    const bool everyFrame = state.range(0) != 0;
    int64_t frames = 0, pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        float cy = camera.localPosition().y;
        body->setGravityScale(0);
        body->setVelocity({0, 0});
        player->transform.setLocalPosition(
            {3.5f * std::sin(static_cast<float>(frames) * 0.05f), cy - 2, 0});
        if (everyFrame) CoinsScript::lastCoinY = -1e9f;
        int last = gp->last;
        state.ResumeTiming();
        eng.frame(kFrame);
        ++frames;
        pairs += gp->last != last;
    }
    state.counters["objects"] = static_cast<double>(eng.objectCount());
    state.counters["behaviours"] = static_cast<double>(eng.behaviourCount());
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["stage"] = GamePlayScript::stage;
    // 1 would mean the run ended and the figures are of a frozen scene.
    state.counters["over"] = GamePlayScript::gamePaused ? 1 : 0;
}
BENCHMARK(BM_LevelFrameMidRun)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
