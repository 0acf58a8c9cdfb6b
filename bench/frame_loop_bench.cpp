// Cost of the bare frame loop: many idle behaviours and waiting routines.
#include <benchmark/benchmark.h>

#include "platform/engine.h"

namespace {

class Idle : public engine::Behaviour {
  public:
    int frames = 0;
    void update() override { ++frames; }
};

class Waiter : public engine::Behaviour {
  public:
    void start() override { startRoutine(loop()); }
    engine::Routine loop() {
        // A wait of 1000 s lasts about 60,000 frames of 1/60 s, so a routine stays parked nearly
        // all the time; the loop parks it again if a long measurement outlasts the wait.
        for (;;) co_await engine::WaitForSeconds{1000.0f};
    }
};

void BM_FrameLoopIdle(benchmark::State& state) {
    engine::Engine eng;
    eng.scenes().registerScene(0, "bench", [](engine::Scene& s) {
        for (int i = 0; i < 500; ++i)
            s.createObject("idle" + std::to_string(i)).addComponent<Idle>();
        for (int i = 0; i < 100; ++i)
            s.createObject("wait" + std::to_string(i)).addComponent<Waiter>();
    });
    eng.scenes().loadScene(0);
    // One untimed frame keeps the work done once after a load out of the figures.
    eng.frame(1.0f / 60);
    for (auto _ : state) eng.frame(1.0f / 60);
    // The scene adds 500 + 100 behaviours and one endless routine per Waiter.
    state.counters["behaviours"] = static_cast<double>(eng.behaviourCount());
    state.counters["routines"] = static_cast<double>(eng.scheduler().liveCount());
}
BENCHMARK(BM_FrameLoopIdle)->Unit(benchmark::kMicrosecond);

// A routine started and finished every frame, as the distance counter does.
class Spawner : public engine::Behaviour {
  public:
    bool gate = true;
    void update() override { startRoutine(step()); }
    engine::Routine step() {
        // A closed gate means an earlier routine is still waiting; this one then ends at once, so
        // at most one waits at a time.
        if (!gate) co_return;
        gate = false;
        // Shorter than a frame of 1/60 s (about 0.0167 s), so a single frame's time covers the
        // wait.
        co_await engine::WaitForSeconds{0.01f};
        gate = true;
    }
};

void BM_RoutinePerFrame(benchmark::State& state) {
    engine::Engine eng;
    eng.scenes().registerScene(
        0, "bench", [](engine::Scene& s) { s.createObject("s").addComponent<Spawner>(); });
    eng.scenes().loadScene(0);
    eng.frame(1.0f / 60);
    for (auto _ : state) eng.frame(1.0f / 60);
}
BENCHMARK(BM_RoutinePerFrame)->Unit(benchmark::kNanosecond);

}  // namespace
