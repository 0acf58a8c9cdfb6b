// The autopilot's own cost per frame in live play of the generated level: it is run by hand
// before each frame, where the Poll phase would run it, and only its run is timed. A finished
// run is followed by a new one, so every timed frame is one of play.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "content/scenes.h"
#include "gameplay/autopilot.h"
#include "gameplay/game_play_script.h"
#include "platform/box2d/box2d_physics.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/random.h"
#include "service/constants.h"

namespace {

constexpr float kFrame = 1.0f / 60;

void BM_AutopilotFrame(benchmark::State& state) {
    engine::random::seed(static_cast<uint64_t>(state.range(0)));
    engine::Engine eng;
    engine::installBox2DPhysics(eng);
    engine::installHeadlessBackends(eng);
    content::registerScenes(eng.scenes());
    eng.scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
    eng.frame(kFrame);
    Autopilot bot;
    // Play opens with the first run started.
    double worst = 0;
    int64_t runs = 1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bot.run(eng);
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        eng.frame(kFrame);
        // The new run replaces the game-over screen before that screen starts (and talks to
        // the service, which this benchmark has none of).
        if (GamePlayScript::gamePaused) {
            eng.scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
            eng.frame(kFrame);
            ++runs;
        }
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["taps"] = static_cast<double>(bot.stats().taps);
}
// Seeds of the level; 36 000 frames is ten minutes of play.
BENCHMARK(BM_AutopilotFrame)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(36000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
