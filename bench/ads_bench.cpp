// Frames of a screen that carries the menu's ad controller on the test ad network: with the
// banner up, with a rewarded ad counting down over it, and with every load failing and
// backing off (no ids stored).
#include <benchmark/benchmark.h>

#include "ads/admob_controller.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/testads/test_ad_network.h"
#include "service/config.h"

namespace {

enum class Case { Banner, RewardedOnScreen, BackingOff };

void BM_AdsScreenFrame(benchmark::State& state) {
    auto which = static_cast<Case>(state.range(0));
    PelkoJump::Config{}.apply();
    auto previous = engine::log::setSink([](engine::LogLevel, std::string_view) {});
    engine::Engine eng;
    eng.setSettings(engine::makeMemorySettings());
    engine::installHeadlessBackends(eng);
    engine::renderWorld(eng).setScreen(540, 960);
    auto& net = engine::ads::installTestAdNetwork(eng);
    if (which != Case::BackingOff) {
        eng.settings().setString("banner_id", "ca-app-pub-3940256099942544/6300978111");
        eng.settings().setString("reward_id", "ca-app-pub-3940256099942544/5224354917");
    }
    eng.scenes().registerScene(
        1, "menu", [](engine::Scene& s) { s.createObject("Ads").addComponent<AdmobController>(); });
    eng.scenes().loadScene(1);
    for (int i = 0; i < 120; ++i) eng.frame(1.0f / 60);
    if (which == Case::RewardedOnScreen) AdmobController::Instance->ShowRewardedAd();
    for (auto _ : state) eng.frame(1.0f / 60);
    state.counters["loads"] = static_cast<double>(net.loads().size());
    state.counters["modal"] = net.modal() ? 1 : 0;
    engine::log::setSink(previous);
}
BENCHMARK(BM_AdsScreenFrame)
    ->Arg(static_cast<int>(Case::Banner))
    ->Arg(static_cast<int>(Case::RewardedOnScreen))
    ->Arg(static_cast<int>(Case::BackingOff))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
