// The two ad controllers on the test ad network, in the headless harness.
#include <algorithm>

#include "tests/ads/ads_fixture.h"

namespace ads_test {
namespace {

using Net = engine::ads::TestAdNetwork;

// The lines of `log` that equal one of `wanted`, in order.
std::vector<std::string> linesWith(const engine::LogCapture& log,
                                   const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    // Repeats are kept, so comparing the result checks how often a line was written as well as the
    // order.
    for (auto& l : log.lines())
        for (auto& w : wanted)
            if (l.text == w) out.push_back(l.text);
    return out;
}

// What opening one scene must give: the start-up lines in the order written and the formats in the
// order asked for.
struct StartCase {
    const char* name;
    int scene;
    std::vector<std::string> lines;
    std::vector<AdFormat> loads;
};

class StartUp : public AdsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, LogsAndLoadsInOrder) {
    const StartCase& c = GetParam();
    storeIds();
    open(c.scene);
    settle();
    // Both scenes are searched for all four lines, so the menu case also proves that "Admob start
    // " and "Intialization complete" are absent. The match is on the whole line: "Admob start "
    // does not pick up "Admob start 1".
    std::vector<std::string> all = {"Admob start 1", "Admob start ", "Initialization complete.",
                                    "Intialization complete"};
    EXPECT_EQ(linesWith(log, all), c.lines);
    std::vector<AdFormat> asked;
    for (auto& l : net->loads()) asked.push_back(l.format);
    EXPECT_EQ(asked, c.loads);
    // Every status line is written again in a later frame.
    EXPECT_EQ(log.count("Requesting Rewarded ad."), 2u);
    EXPECT_EQ(log.count("------- Requesting Rewarded ad."), 1u);
    EXPECT_EQ(log.count("------- Rewarded ad loaded."), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, StartUp,
    ::testing::Values(StartCase{"Menu",
                                Constants::HOME_SCENE,
                                {"Admob start 1", "Initialization complete."},
                                {AdFormat::AppOpen, AdFormat::Interstitial, AdFormat::Rewarded,
                                 AdFormat::RewardedInterstitial, AdFormat::Banner}},
                      StartCase{"GameOver",
                                Constants::PLAYAGAIN_SCENE,
                                {"Admob start 1", "Admob start ", "Initialization complete.",
                                 "Intialization complete"},
                                {AdFormat::Rewarded, AdFormat::RewardedInterstitial}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, MenuReadsIdsFromTheStoreAtEveryLoadAndGameOverFromItsFields) {
    // The stored reward id differs from kRewardId, which tells the two sources apart: the
    // game-over controller must ask with kRewardId although the settings hold the id ending in
    // 1111111111.
    h.settings().setString("reward_id", "ca-app-pub-0000000000000000/1111111111");
    h.settings().setString("inter_id", kInterId);
    open(Constants::PLAYAGAIN_SCENE);
    settle();
    ASSERT_EQ(net->loads().size(), 2u);
    EXPECT_EQ(net->loads()[0].adUnitId, kRewardId);
    EXPECT_EQ(log.count("Loaded reward_id:"), 0u);
    GameOverAD::Instance->RequestAndLoadInterstitialAd();
    EXPECT_EQ(net->loads().back().adUnitId, kInterId);

    open(Constants::HOME_SCENE);
    settle();
    EXPECT_TRUE(log.contains("Loaded reward_id:ca-app-pub-0000000000000000/1111111111"));
    // The id changes while the menu stays open, so the next request can only carry kRewardId if it
    // reads the settings again.
    h.settings().setString("reward_id", kRewardId);
    AdmobController::Instance->RequestAndLoadRewardedAd();
    EXPECT_EQ(net->loads().back().adUnitId, kRewardId);
    // The request carries exactly the configured keyword.
    EXPECT_EQ(net->loads().back().keywords, std::vector<std::string>{""});
}

// With no ids stored every load fails: each format asks again after 1, 2, 4 ... s, not every
// frame, and the status lines stay as they are.
TEST_F(AdsTest, FailedLoadsBackOffFromOneSecondDoublingToSixtyFour) {
    open(Constants::HOME_SCENE);
    // Long enough for ten loads and no more. The nine waits add up to 255 s and the nine answers
    // to 4.5 s, so the tenth load starts at about 259.5 s; an eleventh would come at about 324 s.
    h.runFor(300);
    for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen}) {
        std::vector<double> at;
        for (auto& l : net->loads())
            if (l.format == f) at.push_back(l.at);
        // The first load, then retries after 1, 2, 4, 8, 16, 32, 64, 64 and 64 s.
        ASSERT_EQ(at.size(), 10u) << engine::ads::formatName(f);
        for (size_t i = 1; i < at.size(); ++i) {
            double wait = at[i] - at[i - 1] - 0.5;  // the network answers after 0.5 s
            // The shift gives 1 for the first retry and 64 for the seventh; for the eighth and
            // ninth it gives 128 and 256, which the minimum holds at 64.
            double expected = std::min(64.0, double(1 << (i - 1)));
            EXPECT_NEAR(wait, expected, 2.0 / 60) << engine::ads::formatName(f) << " retry " << i;
        }
    }
    EXPECT_EQ(net->loadCount(AdFormat::Banner), 1u);                // a banner is never retried
    EXPECT_EQ(net->loadCount(AdFormat::RewardedInterstitial), 1u);  // its field id is valid
    EXPECT_TRUE(log.contains("Rewarded ad failed to load with error: Invalid request"));
    EXPECT_TRUE(log.contains("Banner ad failed to load with error: "));

    AdmobController::Instance->ShowRewardedAd();
    h.frame(2);
    EXPECT_EQ(log.count("Rewarded ad is not ready yet."), 2u);
    EXPECT_FALSE(net->showing());
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
}

TEST_F(AdsTest, ASuccessfulLoadResetsTheBackOff) {
    storeIds();
    // The menu asks for five formats at start, so each of them fails exactly once and its retry
    // succeeds.
    net->failNextLoads(5);
    open(Constants::HOME_SCENE);
    settle();
    auto& c = *AdmobController::Instance;
    EXPECT_TRUE(log.contains("Rewarded ad failed to load with error: Network error."));
    // The value is the wait the next failure would cause: the first one has taken 1 s and doubled
    // it to 2.
    EXPECT_EQ(c.retryDelay(AdFormat::Rewarded), 2);
    EXPECT_EQ(c.rewardedAd, nullptr);
    // The failure came at 0.5 s, the retry starts at 1.5 s and is answered at 2 s, which this run
    // covers; success puts the delay back to 1.
    h.runFor(1.5f);
    EXPECT_NE(c.rewardedAd, nullptr);
    EXPECT_EQ(c.retryDelay(AdFormat::Rewarded), 1);
    EXPECT_EQ(net->loadCount(AdFormat::Rewarded), 2u);
}

// What closing each format leads to, shown and closed through the ad's own close button.
struct CloseCase {
    const char* name;
    int scene;
    AdFormat format;  // Banner: the banner's landing page
    int loadsScene;   // -1: none
    bool reloads;     // a new load of the format starts on closing
};

// Runs one row of the table against whichever controller its scene has. Both are reached through
// the common base, and Instance is set only while the scene is open, so open() has to come before
// controller() and show().
class Closing : public AdsTest, public ::testing::WithParamInterface<CloseCase> {
  protected:
    AdController& controller() {
        if (GetParam().scene == Constants::HOME_SCENE) return *AdmobController::Instance;
        return *GameOverAD::Instance;
    }
    void show(AdFormat f) {
        AdController& c = controller();
        switch (f) {
            case AdFormat::Interstitial:
                return c.ShowInterstitialAd();
            case AdFormat::Rewarded:
                return c.ShowRewardedAd();
            case AdFormat::RewardedInterstitial:
                return c.ShowRewardedInterstitialAd();
            case AdFormat::AppOpen:
                return c.ShowAppOpenAd();
            case AdFormat::Banner:
                // The landing page is opened by a tap on the banner itself, not by a call to the
                // controller.
                h.tapUi(std::string(Net::kBannerName) + "/SafeArea/Ad");
                h.frame(2);
                return;
        }
    }
};

TEST_P(Closing, LeadsWhereTheControllerSays) {
    const CloseCase& c = GetParam();
    storeIds();
    open(c.scene);
    settle();
    if (c.scene == Constants::PLAYAGAIN_SCENE) {
        // Only the rewarded formats load at start here; the others on request.
        if (c.format == AdFormat::Interstitial) {
            // Showing with nothing loaded is refused, but it also has to start a load: no
            // interstitial is requested anywhere else in this test, yet the show further down
            // expects one to be ready.
            controller().ShowInterstitialAd();
            EXPECT_TRUE(log.contains("Interstitial ad is not ready yet."));
            EXPECT_FALSE(net->showing());
        }
        if (c.format == AdFormat::Banner) controller().RequestBannerAd();
        if (c.format == AdFormat::AppOpen) controller().RequestAndLoadAppOpenAd();
        settle();
    }
    if (c.format == AdFormat::Banner) {
        ASSERT_TRUE(net->bannerVisible());
    }
    show(c.format);
    h.frame();
    ASSERT_TRUE(net->showing());
    EXPECT_EQ(*net->showing(), c.format);
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 6 * 60));
    // Counted just before the tap, so only loads that the closing starts make a difference.
    size_t loadsBefore = net->loadCount(c.format);
    // The scene object is kept as well as its index: after the menu's rewarded interstitial or
    // banner page the menu is loaded afresh, so the index stays the same and only the object
    // changes.
    engine::Scene* before = h.engine().scenes().activeScene();
    tapAd("SafeArea/Close");
    EXPECT_FALSE(net->showing());
    if (c.loadsScene < 0) {
        EXPECT_EQ(h.engine().scenes().activeScene(), before);
    } else {
        EXPECT_NE(h.engine().scenes().activeScene(), before);
        EXPECT_EQ(scene(), c.loadsScene);
    }
    // Where the close leads to the game scene the count is not compared, so the reloads value of
    // those rows has no effect. The banner is left out too.
    if (c.format != AdFormat::Banner && c.loadsScene != Constants::GAME_SCENE) {
        EXPECT_EQ(net->loadCount(c.format), loadsBefore + (c.reloads ? 1 : 0));
    }
    if (c.loadsScene != Constants::GAME_SCENE) {
        // The taps on the ad reached nothing beneath (the banner itself is not modal).
        if (c.format != AdFormat::Banner) {
            EXPECT_EQ(probe().taps, 0);
        }
        EXPECT_EQ(probe().clicks, 0);
    }
}

// The same format can lead elsewhere depending on the controller: an interstitial closed in the
// menu goes on to the game, on game over it stays put and loads nothing new. The rewarded
// interstitial reloads the menu there but starts the game from game over.
INSTANTIATE_TEST_SUITE_P(
    Formats, Closing,
    ::testing::Values(
        CloseCase{"MenuInterstitial", Constants::HOME_SCENE, AdFormat::Interstitial,
                  Constants::GAME_SCENE, true},
        CloseCase{"MenuRewarded", Constants::HOME_SCENE, AdFormat::Rewarded, Constants::GAME_SCENE,
                  true},
        CloseCase{"MenuRewardedInterstitial", Constants::HOME_SCENE, AdFormat::RewardedInterstitial,
                  Constants::HOME_SCENE, true},
        CloseCase{"MenuAppOpen", Constants::HOME_SCENE, AdFormat::AppOpen, -1, true},
        CloseCase{"MenuBannerPage", Constants::HOME_SCENE, AdFormat::Banner, Constants::HOME_SCENE,
                  false},
        CloseCase{"GameOverInterstitial", Constants::PLAYAGAIN_SCENE, AdFormat::Interstitial, -1,
                  false},
        CloseCase{"GameOverRewarded", Constants::PLAYAGAIN_SCENE, AdFormat::Rewarded,
                  Constants::GAME_SCENE, true},
        CloseCase{"GameOverRewardedInterstitial", Constants::PLAYAGAIN_SCENE,
                  AdFormat::RewardedInterstitial, Constants::GAME_SCENE, true},
        CloseCase{"GameOverAppOpen", Constants::PLAYAGAIN_SCENE, AdFormat::AppOpen, -1, true},
        CloseCase{"GameOverBannerPage", Constants::PLAYAGAIN_SCENE, AdFormat::Banner, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsTest, RewardedAdReportsItsEventsAndItsReward) {
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    auto& c = *AdmobController::Instance;
    int rewards = 0, opened = 0, closed = 0;
    c.OnUserEarnedRewardEvent.AddListener([&] { ++rewards; });
    c.OnAdOpeningEvent.AddListener([&] { ++opened; });
    c.OnAdClosedEvent.AddListener([&] { ++closed; });
    c.ShowRewardedAd();
    EXPECT_FALSE(c.isreadytoopen);
    h.runFor(2.5f);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(closeShown());  // the countdown runs
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 4 * 60));
    EXPECT_TRUE(net->rewardGranted());
    EXPECT_EQ(rewards, 0);  // the reward reaches the game with the close
    // Closing loads the game scene and the controller goes with the menu, so from here on only the
    // counters and the log are read, not c.
    tapAd("SafeArea/Close");
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(closed, 1);
    // The paid-event text breaks off after 1250, so what follows the amount is not checked.
    for (const char* line : {"Rewarded ad opening.", "Rewarded ad recorded an impression.",
                             "Rewarded ad received a paid event. (currency: USD, value: 1250",
                             "Rewarded ad granted a reward: 10", "Rewarded ad closed."})
        EXPECT_EQ(log.count(line), 2u) << line;
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
}

TEST_F(AdsTest, ClicksOnTheCreativeAreReported) {
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    AdmobController::Instance->ShowInterstitialAd();
    h.frame();
    tapAd("SafeArea/Creative");
    EXPECT_TRUE(log.contains("Interstitial ad recorded a click."));
    EXPECT_TRUE(net->showing());
}

TEST_F(AdsTest, FailingToShowReloadsOnlyTheRewardedFormats) {
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    auto& c = *AdmobController::Instance;
    struct {
        std::function<void()> show;
        AdFormat format;
        const char* line;
        // The number of loads the failure itself starts: one for both rewarded formats, none for
        // the interstitial.
        size_t newLoads;
    } cases[] = {
        {[&] { c.ShowRewardedAd(); }, AdFormat::Rewarded,
         "Rewarded ad failed to show with error: The ad could not be shown.", 1},
        {[&] { c.ShowRewardedInterstitialAd(); }, AdFormat::RewardedInterstitial,
         "Rewarded interstitial ad failed to show with error: The ad could not be shown.", 1},
        {[&] { c.ShowInterstitialAd(); }, AdFormat::Interstitial,
         "Interstitial ad failed to show with error: The ad could not be shown.", 0},
    };
    for (auto& k : cases) {
        size_t before = net->loadCount(k.format);
        net->failNextShows(1);
        // No frame runs between this call and the checks, so the log line and the new load, if
        // there is one, must both come from within the call.
        k.show();
        EXPECT_TRUE(log.contains(k.line)) << k.line;
        EXPECT_EQ(net->loadCount(k.format), before + k.newLoads) << k.line;
        EXPECT_FALSE(net->showing());
    }
}

// sinceLoad is how far the clock is moved on after the ad has loaded; shown is whether the pause
// must then bring it up.
struct PauseCase {
    const char* name;
    std::chrono::seconds sinceLoad;
    bool shown;
};

class AppOpenOnPause : public AdsTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(AppOpenOnPause, ShowsOnlyAnAdYoungerThanFourHours) {
    auto loadedAt = std::chrono::system_clock::now();
    auto offset = std::make_shared<std::chrono::seconds>(0);
    // The clock stands still at loadedAt until offset is changed, and is in place before the scene
    // opens so the load gets its time from it. The lambda shares offset through the pointer, so it
    // stays usable after the test body ends.
    AdController::clock = [loadedAt, offset] { return loadedAt + *offset; };
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    // Without an ad the expired case would pass for the wrong reason.
    ASSERT_TRUE(AdmobController::Instance->appOpenAd);
    *offset = GetParam().sinceLoad;
    h.engine().notifyPause(true);
    h.frame();
    // showing() is empty when nothing is on screen and then equals no format, so one comparison
    // serves both outcomes.
    EXPECT_EQ(net->showing() == AdFormat::AppOpen, GetParam().shown);
}

// Four hours are 14400 s; 14399 must still show and 14401 must not, while exactly 14400 is left
// open.
INSTANTIATE_TEST_SUITE_P(
    Ages, AppOpenOnPause,
    ::testing::Values(PauseCase{"Fresh", std::chrono::seconds(0), true},
                      PauseCase{"JustUnderFourHours", std::chrono::seconds(4 * 3600 - 1), true},
                      PauseCase{"OlderThanFourHours", std::chrono::seconds(4 * 3600 + 1), false}),
    [](const auto& info) { return std::string(info.param.name); });

// isreadytoopen: cleared when a full-screen ad is shown, set again 2 s after an app-open (or
// rewarded) ad closes, not after an interstitial.
TEST_F(AdsTest, NoAppOpenAdOverAnotherAdNorAfterAnInterstitial) {
    storeIds();
    open(Constants::PLAYAGAIN_SCENE);
    settle();
    auto& c = *GameOverAD::Instance;
    c.RequestAndLoadAppOpenAd();
    c.RequestAndLoadInterstitialAd();
    settle();
    // An ad is ready, so if none appears on the pause below it is not for want of one.
    ASSERT_TRUE(c.IsAppOpenAdAvailable());
    c.ShowInterstitialAd();
    h.engine().notifyPause(true);
    h.frame();
    EXPECT_EQ(net->showing(), AdFormat::Interstitial);
    // The controller must not even try: an attempt that failed would leave this line.
    EXPECT_FALSE(log.contains("App open ad failed to show"));
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 4 * 60));
    tapAd("SafeArea/Close");
    h.runFor(3);
    EXPECT_FALSE(c.isreadytoopen);
    h.engine().notifyPause(true);
    h.frame();
    EXPECT_FALSE(net->showing());

    // Asked for directly, the ad shows although isreadytoopen is still false; the flag holds back
    // the show on pause.
    c.ShowAppOpenAd();
    h.frame();
    ASSERT_EQ(net->showing(), AdFormat::AppOpen);
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 4 * 60));
    tapAd("SafeArea/Close");
    EXPECT_EQ(scene(), Constants::PLAYAGAIN_SCENE);
    // About 1.8 s and then 2.1 s after the close, the two checks bracket the 2 s delay.
    h.runFor(1.8f);
    EXPECT_FALSE(c.isreadytoopen);
    h.runFor(0.3f);
    EXPECT_TRUE(c.isreadytoopen);
    h.engine().notifyPause(true);  // the app-open ad loaded again after closing
    h.frame();
    EXPECT_EQ(net->showing(), AdFormat::AppOpen);
}

TEST_F(AdsTest, InspectorListsEachFormatWithItsIdAndState) {
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    AdmobController::Instance->OpenAdInspector();
    h.frame(2);
    EXPECT_EQ(log.count("Opening Ad inspector."), 2u);
    EXPECT_EQ(log.count("Ad inspector opened successfully."), 2u);
    ASSERT_TRUE(net->inspectorOpen());
    auto text = [&](const std::string& path) {
        return h.object(std::string(Net::kInspectorName) + "/SafeArea/" + path)
            .getComponent<engine::Text>()
            ->text;
    };
    EXPECT_EQ(text("Row2/Format"), "Rewarded");
    EXPECT_EQ(text("Row2/Unit"), kRewardId);
    EXPECT_EQ(text("Row2/State"), "loaded");
    EXPECT_EQ(text("Row0/Format"), "Banner");
    EXPECT_EQ(text("Row0/Unit"), kBannerId);
    // A second opening while the inspector is up must fail, with code 1.
    AdmobController::Instance->OpenAdInspector();
    h.frame(2);
    EXPECT_TRUE(log.contains("Ad inspector failed to open with error: Code: 1, Message: "));
    h.tapUi(std::string(Net::kInspectorName) + "/SafeArea/Close");
    h.frame(2);
    EXPECT_FALSE(net->inspectorOpen());
    // The tap on Close must not reach the button beneath; the tap after it, with the inspector
    // gone, must.
    EXPECT_EQ(probe().clicks, 0);
    h.tapUi("Beneath/Button");
    h.frame(2);
    EXPECT_EQ(probe().clicks, 1);
}

TEST_F(AdsTest, AnAdOnScreenTakesEveryInputFromTheScreenBeneath) {
    storeIds();
    open(Constants::PLAYAGAIN_SCENE);
    settle();
    auto& c = *GameOverAD::Instance;
    c.RequestAndLoadInterstitialAd();
    settle();
    c.ShowInterstitialAd();
    h.frame();
    ASSERT_EQ(net->showing(), AdFormat::Interstitial);
    h.tapUi("Beneath/Button");
    h.tapKey(engine::Key::Escape);
    h.frame(3);
    EXPECT_EQ(probe().clicks, 0);
    EXPECT_EQ(probe().taps, 0);
    EXPECT_EQ(probe().escapes, 0);
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 4 * 60));
    tapAd("SafeArea/Close");
    // The same tap and key again: now they arrive, which shows that the zeros above were the ad's
    // doing.
    h.tapUi("Beneath/Button");
    h.tapKey(engine::Key::Escape);
    h.frame(3);
    EXPECT_EQ(probe().clicks, 1);
    // The button beneath took the press, so game code does not see it as well.
    EXPECT_EQ(probe().taps, 0);
    EXPECT_EQ(probe().escapes, 1);
}

TEST_F(AdsTest, HideBannerWithoutABannerOnlyLogs) {
    open(Constants::PLAYAGAIN_SCENE);
    settle();
    GameOverAD::Instance->HideBannerAd();
    EXPECT_TRUE(log.contains("Inner hide banner "));
    // The ids have to be stored before the menu opens, since its banner is asked for at start and
    // a failed banner is not tried again.
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    ASSERT_TRUE(net->bannerVisible());
    AdmobController::Instance->HideBannerAd();
    h.frame();
    EXPECT_FALSE(net->bannerVisible());
}

// A controller that goes with its scene leaves no dangling Instance and no banner behind.
TEST_F(AdsTest, AControllerThatGoesClearsItsInstanceAndItsBanner) {
    storeIds();
    open(Constants::HOME_SCENE);
    settle();
    ASSERT_NE(AdmobController::Instance, nullptr);
    ASSERT_TRUE(net->bannerVisible());
    AdmobController::Instance->ShowRewardedAd();  // answers after the controller has gone
    open(Constants::PLAYAGAIN_SCENE);
    EXPECT_EQ(AdmobController::Instance, nullptr);
    EXPECT_NE(GameOverAD::Instance, nullptr);
    EXPECT_FALSE(net->bannerVisible());
    // Longer than the countdown, so the close button is there to tap although its controller is
    // gone.
    h.runFor(6);
    tapAd("SafeArea/Close");
    EXPECT_FALSE(net->showing());
    EXPECT_EQ(scene(), Constants::PLAYAGAIN_SCENE);  // the gone controller's close does nothing
    h.loadScene(Constants::GAME_SCENE);
    h.frame(2);
    EXPECT_EQ(GameOverAD::Instance, nullptr);
}

}  // namespace
}  // namespace ads_test
