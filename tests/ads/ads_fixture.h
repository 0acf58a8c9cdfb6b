#pragma once
// The headless harness with the test ad network and the curl backend installed, and two small
// screens that carry the ad controllers: scene 1 an AdmobController and a GraphQLClient, scene
// 5 a GameOverAD with the test ids in its fields. Each has a button "Beneath/Button" and a
// probe that counts the input its behaviours saw, to show that an ad on screen is modal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ads/admob_controller.h"
#include "ads/game_over_ad.h"
#include "ads/graphql_client.h"
#include "platform/curl/curl_http.h"
#include "platform/curl/curl_library.h"
#include "platform/log.h"
#include "platform/testads/test_ad_network.h"
#include "platform/ui.h"
#include "service/config.h"
#include "service/constants.h"
#include "service/requester.h"
#include "tests/harness/game_harness.h"

namespace ads_test {

using engine::ads::AdFormat;
using PelkoJump::Constants;

inline constexpr const char* kBannerId = "ca-app-pub-3940256099942544/6300978111";
inline constexpr const char* kInterId = "ca-app-pub-3940256099942544/1033173712";
inline constexpr const char* kRewardId = "ca-app-pub-3940256099942544/5224354917";
inline constexpr const char* kRewardedInterId = "ca-app-pub-3940256099942544/5354046379";
inline constexpr const char* kAppOpenId = "ca-app-pub-3940256099942544/9257395921";

// Counts what the screen's own behaviours see of the input.
class InputProbe : public engine::Behaviour {
  public:
    int taps = 0, escapes = 0, clicks = 0;
    void update() override {
        if (input().getMouseButtonDown(0)) ++taps;
        if (input().getKeyDown(engine::Key::Escape)) ++escapes;
    }
};

inline void addBeneath(engine::Scene& scene) {
    auto& canvas = scene.createObject("Beneath");
    canvas.addComponent<engine::Canvas>();
    auto& button = scene.createObject("Button", &canvas);
    auto& rect = button.addComponent<engine::RectTransform>();
    rect.stretch();
    auto* probe = &scene.createObject("Probe").addComponent<InputProbe>();
    button.addComponent<engine::Button>().onClick.addListener([probe] { ++probe->clicks; });
}

class AdsTest : public ::testing::Test {
  protected:
    // Held by pointer, so that a test can end the engine (and its open connections) before
    // a server it started.
    std::unique_ptr<harness::GameHarness> harness_ = std::make_unique<harness::GameHarness>();
    harness::GameHarness& h = *harness_;
    engine::ads::TestAdNetwork* net = nullptr;
    engine::LogCapture log;
    bool withGraphQL = false;  // scene 1 also carries a GraphQLClient

    void SetUp() override {
        PelkoJump::Config config;
        config.GRAPHQL_ENDPOINT = "http://127.0.0.1:9/graphql";  // nothing listens there
        config.apply();
        AdController::clock = [] { return std::chrono::system_clock::now(); };
        net = &engine::ads::installTestAdNetwork(h.engine());
        engine::installCurlHttp(h.engine(),
                                {std::chrono::milliseconds(2000), std::chrono::milliseconds(1500)});
        // The harness runs simulated seconds in wall milliseconds: libcurl is opened before the
        // first frame, as the game's own frames give it time to open aside.
        engine::curl::openNow();
        // The request layer sends through the HTTP backend installed last.
        Models::Requester::install(h.engine());
        auto& scenes = h.engine().scenes();
        scenes.registerScene(Constants::HOME_SCENE, "AdsMenu", [this](engine::Scene& s) {
            auto& o = s.createObject("Ads");
            o.addComponent<AdmobController>().RewardedInterstitial_id = kRewardedInterId;
            if (withGraphQL) o.addComponent<GraphQLClient>();
            addBeneath(s);
        });
        scenes.registerScene(Constants::PLAYAGAIN_SCENE, "AdsGameOver", [](engine::Scene& s) {
            auto& ad = s.createObject("GameOverAds").addComponent<GameOverAD>();
            ad.Banner_id = kBannerId;
            ad.Interstial_id = kInterId;
            ad.Reward_id = kRewardId;
            ad.RewardedInterstitial_id = kRewardedInterId;
            ad.App_open_id = kAppOpenId;
            addBeneath(s);
        });
    }
    void TearDown() override {
        AdController::clock = [] { return std::chrono::system_clock::now(); };
    }

    void storeIds() {
        auto& s = h.settings();
        s.setString("banner_id", kBannerId);
        s.setString("inter_id", kInterId);
        s.setString("reward_id", kRewardId);
        s.setString("appOpen_id", kAppOpenId);
    }
    void open(int scene) {
        h.loadScene(scene);
        h.frame();
    }
    int scene() const {
        return const_cast<harness::GameHarness&>(h).engine().scenes().activeSceneIndex();
    }
    // Frames until the network has answered every load asked so far.
    void settle() { h.runFor(1.0f); }
    InputProbe& probe() { return *h.object("Probe").getComponent<InputProbe>(); }
    // Taps a part of the ad on screen, e.g. "SafeArea/Close", and frames until a scene
    // load that the tap asked for has taken effect.
    void tapAd(const std::string& part) {
        h.tapUi(std::string(engine::ads::TestAdNetwork::kFullScreenName) + "/" + part);
        h.frame(3);
    }
    bool closeShown() {
        auto* o = h.engine().scenes().find(
            std::string(engine::ads::TestAdNetwork::kFullScreenName) + "/SafeArea/Close");
        return o && o->activeInHierarchy();
    }
    // Frames with a little wall time between them, for answers over real sockets.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

}  // namespace ads_test
