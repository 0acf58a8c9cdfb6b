// Cost of one frame of the game scene on the headless backends (Box2D physics, animators,
// silent audio): the run controller, the character, barrels and the trigger pass.
#include <benchmark/benchmark.h>

#include "bench/steady_game_scene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

void BM_GameSceneFrame(benchmark::State& state) {
    engine::Engine eng;
    bench::startSteadyGameScene(eng, {static_cast<int>(state.range(0))});
    for (auto _ : state) eng.frame(kFrame);
    state.counters["objects"] = static_cast<double>(eng.objectCount());
    state.counters["behaviours"] = static_cast<double>(eng.behaviourCount());
    // 1 would mean the run ended and the figures are of a frozen scene.
    state.counters["over"] = GamePlayScript::gamePaused ? 1 : 0;
}
// 0: the bare scene; 100: a full barrel pool (the zone generator's size).
BENCHMARK(BM_GameSceneFrame)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
