// The test ad network behind the ads SDK seam: its loads, its faults, and where it draws.
#include "platform/testads/test_ad_network.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/ui.h"

namespace {

using namespace engine;
using namespace engine::ads;
using Net = TestAdNetwork;

// Runs the test ad network on an engine with headless backends, where time passes by stepping
// frames. A load hands back an answer object that its callback fills some frames later, so the
// tests run the clock forward before they read it. Ads and banners on screen are then looked up as
// scene objects by path, measured, and clicked through the engine's input. Faults are set on the
// network beforehand and are used up by the next loads or shows.
constexpr const char* kInterId = "ca-app-pub-3940256099942544/1033173712";
constexpr const char* kRewardId = "ca-app-pub-3940256099942544/5224354917";
constexpr const char* kBannerId = "ca-app-pub-3940256099942544/6300978111";

class TestAdNetworkTest : public ::testing::Test {
  protected:
    Engine eng;
    TestAdNetwork* net = nullptr;
    RenderWorld* world = nullptr;

    void SetUp() override {
        eng.setSettings(makeMemorySettings());
        world = &installHeadlessBackends(eng).render;
        world->setScreen(540, 960);
        // y counts up from the bottom: the area runs from 40 to 920 of 960, leaving 40 at each
        // end.
        world->safeArea = {0, 40, 540, 880};  // a notch above, a gesture bar below
        net = &installTestAdNetwork(eng);
        for (int i : {0, 1}) eng.scenes().registerScene(i, "bare", [](Scene&) {});
        eng.scenes().loadScene(0);
        frame();
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) eng.frame(1.0f / 60);
    }
    // Steps whole frames until the engine's unscaled time gets there, so it may overrun by up to
    // one frame; the limits in the tests leave room for that.
    void runFor(double seconds) {
        double until = eng.time().unscaledTime + seconds;
        while (eng.time().unscaledTime < until) frame();
    }
    // `answered` tells a load still under way from one that has ended, which `ad` and `error`
    // alone, both empty at first, could not.
    struct Answer {
        std::shared_ptr<FullScreenAd> ad;
        std::optional<AdError> error;
        bool answered = false;
    };
    // The callback fills the answer during a later frame. It shares ownership, so an answer
    // arriving after the caller has let go still has somewhere to write.
    std::shared_ptr<Answer> load(AdFormat f, const std::string& id) {
        auto a = std::make_shared<Answer>();
        net->load(f, id, AdRequest{{"arcade"}}, ScreenOrientation::Portrait,
                  [a](std::shared_ptr<FullScreenAd> ad, std::optional<AdError> e) {
                      a->ad = std::move(ad);
                      a->error = std::move(e);
                      a->answered = true;
                  });
        return a;
    }
    Rect rectOf(const std::string& path) {
        GameObject* o = eng.scenes().find(path);
        EXPECT_NE(o, nullptr) << path;
        return o ? o->getComponent<RectTransform>()->screenRect() : Rect{};
    }
    // Press and release get a frame each, so that the UI sees them as two steps; both land on the
    // middle of the rectangle.
    void click(Rect r) {
        Vec2 at{r.x + r.width / 2, r.y + r.height / 2};
        eng.input().pressButton(0, at);
        frame();
        eng.input().releaseButton(0, at);
        frame();
    }
};

struct LoadCase {
    const char* name;
    std::string id;
    int failNext;
    bool succeeds;
    const char* error;
};

class Loading : public TestAdNetworkTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Loading, AnswersAfterTheDelayWithAnAdOrAnError) {
    const LoadCase& c = GetParam();
    net->failNextLoads(c.failNext);
    auto a = load(AdFormat::Interstitial, c.id);
    // With 0.45 s unanswered and 0.55 s answered, the delay is held to about half a second, for
    // failures as well as successes.
    runFor(0.45);
    EXPECT_FALSE(a->answered);
    runFor(0.1);
    ASSERT_TRUE(a->answered);
    EXPECT_EQ(a->ad != nullptr, c.succeeds);
    EXPECT_EQ(a->error.has_value(), !c.succeeds);
    if (a->error) {
        EXPECT_EQ(a->error->message, c.error);
    }
    if (a->ad) {
        EXPECT_TRUE(a->ad->canShowAd());
    }
    // Failed loads are recorded too, including one with an empty id.
    ASSERT_EQ(net->loads().size(), 1u);
    EXPECT_EQ(net->loads()[0].keywords, std::vector<std::string>{"arcade"});
    // The fault covers only the loads it was set for.
    auto next = load(AdFormat::Interstitial, kInterId);
    runFor(0.6);
    EXPECT_NE(next->ad, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, Loading,
    ::testing::Values(LoadCase{"TestId", kInterId, 0, true, ""},
                      LoadCase{"Empty", "", 0, false, "Invalid request: empty ad unit id."},
                      LoadCase{"Unknown", "ca-app-pub-1234/5678", 0, false,
                               "Ad unit id not found."},
                      LoadCase{"NetworkFault", kInterId, 1, false, "Network error."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestAdNetworkTest, InitialisesThroughTheMainThreadQueue) {
    bool done = false;
    net->initialize([&] { done = true; });
    // The callback must not run inside initialize() itself; it comes with the next frame.
    EXPECT_FALSE(done);
    frame();
    EXPECT_TRUE(done);
    EXPECT_TRUE(net->initialized());
}

TEST_F(TestAdNetworkTest, AnAdIsShownOnceAndAFaultFailsItsShow) {
    auto a = load(AdFormat::Interstitial, kInterId);
    auto b = load(AdFormat::Interstitial, kInterId);
    runFor(0.6);
    std::vector<std::string> events;
    // Both ads write to one list, so the order of events across the two can be checked.
    for (auto* ad : {a->ad.get(), b->ad.get()}) {
        ad->events.onAdFullScreenContentFailed = [&](const AdError& e) {
            events.push_back("failed: " + e.message);
        };
        ad->events.onAdFullScreenContentOpened = [&] { events.push_back("opened"); };
        ad->events.onAdImpressionRecorded = [&] { events.push_back("impression"); };
        ad->events.onAdPaid = [&](const AdValue& v) {
            events.push_back("paid " + v.currencyCode + " " + std::to_string(v.value));
        };
        ad->events.onAdFullScreenContentClosed = [&] { events.push_back("closed"); };
    }
    // The fault is used up by the show of `a`, so that of `b` goes through.
    net->failNextShows(1);
    a->ad->show();
    EXPECT_EQ(events, (std::vector<std::string>{"failed: The ad could not be shown."}));
    events.clear();
    b->ad->show();
    a->ad->show();  // another ad is on screen
    EXPECT_FALSE(b->ad->canShowAd());
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression", "paid USD 1250",
                                                "failed: Another ad is showing."}));
    events.clear();
    // 2.9 s and then 3.1 s after the show: the close button comes at about three seconds.
    runFor(2.9);
    EXPECT_EQ(eng.scenes().find("TestAdFullScreen/SafeArea/Close"), nullptr);  // not yet shown
    runFor(0.2);
    click(rectOf("TestAdFullScreen/SafeArea/Close"));
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
    b->ad->show();
    EXPECT_EQ(events.back(), "failed: The ad has already been shown.");
}

TEST_F(TestAdNetworkTest, BannerSitsAtTheBottomOfTheSafeAreaAndIsMarkedTestAd) {
    auto banner = net->createBanner(kBannerId, AdPosition::Bottom);
    int loaded = 0;
    banner->onBannerAdLoaded = [&] { ++loaded; };
    banner->loadAd({});
    runFor(0.6);
    EXPECT_EQ(loaded, 1);
    ASSERT_TRUE(net->bannerVisible());
    frame();
    Rect r = rectOf("TestAdBanner/SafeArea/Ad");
    // Sizes are given for a screen 960 high; here the factor is 1, so the banner is 320 by 50 and
    // its centre lies at 540 / 2 = 270.
    float s = float(world->screenHeight) / 960.0f;
    EXPECT_FLOAT_EQ(r.width, 320 * s);
    EXPECT_FLOAT_EQ(r.height, 50 * s);
    EXPECT_FLOAT_EQ(r.y, world->safeArea.y);
    EXPECT_FLOAT_EQ(r.x + r.width / 2, 270);
    EXPECT_EQ(eng.scenes().find("TestAdBanner/SafeArea/Ad/Badge/Text")->getComponent<Text>()->text,
              "Test ad");
    banner->hide();
    frame(2);
    EXPECT_EQ(eng.scenes().find("TestAdBanner"), nullptr);
    // Comes back within a frame and without a second loadAd().
    banner->show();
    frame();
    EXPECT_NE(eng.scenes().find("TestAdBanner"), nullptr);
    banner->destroy();
    frame(2);
    EXPECT_FALSE(net->bannerVisible());
    EXPECT_EQ(eng.scenes().find("TestAdBanner"), nullptr);
}

// A rewarded ad counts down, earns its reward, and only then offers its close button; it
// stays on screen across a scene change beneath it.
TEST_F(TestAdNetworkTest, RewardedAdCountsDownAndStaysAcrossSceneLoads) {
    auto a = load(AdFormat::Rewarded, kRewardId);
    runFor(0.6);
    std::optional<Reward> reward;
    bool closed = false;
    a->ad->events.onAdFullScreenContentClosed = [&] { closed = true; };
    a->ad->show([&](const Reward& r) { reward = r; });
    frame();
    // Finds the label anew on each call, so no pointer is kept across the scene load below.
    auto countdown = [&] {
        return eng.scenes().find("TestAdFullScreen/SafeArea/Countdown")->getComponent<Text>()->text;
    };
    EXPECT_EQ(countdown(), "Reward in 5");
    EXPECT_EQ(eng.scenes().find("TestAdFullScreen/SafeArea/Badge/Text")->getComponent<Text>()->text,
              "Test ad");
    // The seconds left are rounded up: a little over 2 s have gone, just under 3 remain, and the
    // label says 3.
    runFor(2.0);
    EXPECT_EQ(countdown(), "Reward in 3");
    eng.scenes().loadScene(1);
    frame(2);
    ASSERT_NE(eng.scenes().find("TestAdFullScreen"), nullptr);
    // The ad outlives the change from scene 0 to scene 1 by being in the persistent scene.
    EXPECT_EQ(&eng.scenes().find("TestAdFullScreen")->scene(), eng.scenes().persistentSceneIfAny());
    runFor(3.1);
    EXPECT_TRUE(net->rewardGranted());
    EXPECT_EQ(countdown(), "Reward granted");
    // Granting and paying out are separate: the network has marked the reward, but the callback
    // waits for the close.
    EXPECT_FALSE(reward);
    click(rectOf("TestAdFullScreen/SafeArea/Close"));
    ASSERT_TRUE(reward);
    EXPECT_EQ(reward->amount, 10);
    EXPECT_TRUE(closed);
    frame();
    EXPECT_EQ(eng.scenes().find("TestAdFullScreen"), nullptr);
}

}  // namespace
