// The frames that cost the most, each timed alone: the frame in which the run ends (settings
// write on a real store file, the game-over scene queued) with the frame after it that loads
// that scene on top, a frozen frame after game over, the frame that loads the game scene, and
// a play frame paced as the window paces it (60 Hz with sleeps, so caches go cold between).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench/steady_game_scene.h"
#include "gameplay/player_movement_script.h"
#include "platform/curl/curl_http.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/sqlite/sqlite_settings.h"
#include "platform/testads/test_ad_network.h"
#include "service/requester.h"

namespace {

constexpr float kFrame = 1.0f / 60;
using Clock = std::chrono::steady_clock;

class TempDir {
  public:
    TempDir() {
        path_ =
            std::filesystem::temp_directory_path() / ("pelko-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// What the game-over screen talks to: the request layer (its score submission fails fast
// against a closed port) and the desktop ads SDK.
void installServices(engine::Engine& eng) {
    engine::installCurlHttp(eng);
    Models::Requester::install(eng);
    engine::ads::installTestAdNetwork(eng);
}

// Puts the character well below the view, so that the next frame's check ends the run.
void dropBelowView(engine::Engine& eng) {
    auto* player = eng.scenes().find("PenguinPlayer");
    auto* cam = engine::renderWorld(eng).mainCamera();
    float bottom = cam->screenToWorldPoint({0, 0, 0}).y;
    player->transform.setLocalPosition({0, bottom - 5, 0});
}

void BM_GameOverFrame(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        auto eng = std::make_unique<engine::Engine>(engine::openSqliteSettings(dir.str()));
        installServices(*eng);
        bench::startSteadyGameScene(*eng, {100});
        dropBelowView(*eng);
        int before = PlayerMovementScript::gameOvers;
        state.ResumeTiming();
        eng->frame(kFrame);  // the check: settings written, the game-over scene queued
        eng->frame(kFrame);  // the game-over scene loads on top
        state.PauseTiming();
        if (PlayerMovementScript::gameOvers != before + 1 || eng->scenes().loaded().size() != 2)
            state.SkipWithError("the run did not end");
        eng.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameOverFrame)->Unit(benchmark::kMicrosecond);

// After game over the run stands still under the game-over screen for as long as the player
// looks at it: every headless bot run past its end is made of these.
void BM_FrozenFrame(benchmark::State& state) {
    engine::Engine eng;
    installServices(eng);
    bench::startSteadyGameScene(eng, {100});
    dropBelowView(eng);
    eng.frame(kFrame);
    eng.frame(kFrame);
    if (!GamePlayScript::gamePaused) state.SkipWithError("the run did not end");
    for (auto _ : state) eng.frame(kFrame);
}
BENCHMARK(BM_FrozenFrame)->Unit(benchmark::kMicrosecond);

void BM_SceneLoadFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto eng = std::make_unique<engine::Engine>();
        bench::startSteadyGameScene(*eng, {0});
        eng->scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
        state.ResumeTiming();
        eng->frame(kFrame);  // the old run goes, the new one is built, woken and started
        state.PauseTiming();
        eng.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SceneLoadFrame)->Unit(benchmark::kMicrosecond);

void BM_GameSceneFramePaced(benchmark::State& state) {
    engine::Engine eng;
    bench::startSteadyGameScene(eng, {100});
    auto next = Clock::now();
    for (auto _ : state) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        auto t0 = Clock::now();
        eng.frame(kFrame);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}
BENCHMARK(BM_GameSceneFramePaced)->UseManualTime()->Iterations(120)->Unit(benchmark::kMicrosecond);

// The floor under the paced frame: the same pacing around a fixed bit of arithmetic that
// touches no game data, so what it measures is the machine waking from the sleep (clock
// speed, caches, the timer) rather than the game.
void BM_PacedFloor(benchmark::State& state) {
    auto next = Clock::now();
    for (auto _ : state) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        auto t0 = Clock::now();
        uint64_t x = 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < 2000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}
BENCHMARK(BM_PacedFloor)->UseManualTime()->Iterations(120)->Unit(benchmark::kMicrosecond);

// The same arithmetic back to back, to read the floor against.
void BM_FloorBackToBack(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t x = 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < 2000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_FloorBackToBack)->Unit(benchmark::kMicrosecond);

}  // namespace
