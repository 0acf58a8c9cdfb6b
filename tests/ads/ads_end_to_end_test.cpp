// The real menu and game scenes with the test ad network, against the stand-in service's ad
// configuration, driven by clicks on the menu's buttons.
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "gameplay/game_play_script.h"
#include "screens/play_again_script.h"
#include "server/server.h"
#include "tests/ads/ads_fixture.h"

namespace ads_test {
namespace {

namespace fs = std::filesystem;

class AdsEndToEnd : public ::testing::Test {
  protected:
    // Held by pointer so TearDown can destroy the game before the server; h is bound to it, so
    // harness_ must be declared first and h must not be used after the reset.
    std::unique_ptr<harness::GameHarness> harness_ = std::make_unique<harness::GameHarness>();
    harness::GameHarness& h = *harness_;
    engine::ads::TestAdNetwork* net = nullptr;
    engine::LogCapture log;
    fs::path dir;
    std::unique_ptr<PelkoServer::Server> server;

    void SetUp() override {
        GamePlayScript::practice = false;
        GamePlayScript::adFreePlay = false;
        AdController::clock = [] { return std::chrono::system_clock::now(); };
        net = &engine::ads::installTestAdNetwork(h.engine());
        engine::installCurlHttp(h.engine(),
                                {std::chrono::milliseconds(2000), std::chrono::milliseconds(1500)});
        // The harness runs simulated seconds in wall milliseconds: libcurl is opened before the
        // first frame, as the game's own frames give it time to open aside.
        engine::curl::openNow();
        // The request layer sends through the HTTP backend installed last.
        Models::Requester::install(h.engine());
        dir = fs::temp_directory_path() /
              ("pelko-ads-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        useService("http://127.0.0.1:9/");  // nothing listens there
    }
    void TearDown() override {
        harness_.reset();
        server.reset();
        fs::remove_all(dir);
        GamePlayScript::practice = false;
        GamePlayScript::adFreePlay = false;
        AdController::clock = [] { return std::chrono::system_clock::now(); };
        PelkoJump::Config{}.apply();
    }
    // Both services at `base` ("http://127.0.0.1:PORT/"); by default at a closed port.
    void useService(const std::string& base) {
        PelkoJump::Config c;
        c.API_URL = base;
        c.GRAPHQL_ENDPOINT = base + "graphql";
        c.apply();
    }
    void serve(PelkoServer::AdsCatalogue ads) {
        PelkoServer::ServerOptions options;
        options.dbPath = (dir / "server.db").string();
        options.port = 0;
        options.threads = 2;
        options.ads = std::move(ads);
        server = std::make_unique<PelkoServer::Server>(options);
        ASSERT_TRUE(server->start());
        useService("http://127.0.0.1:" + std::to_string(server->port()) + "/");
    }
    // The stand-in's entry with every status set to `enabled`.
    static PelkoServer::AdsCatalogue catalogue(bool enabled) {
        auto json = PelkoServer::AdsCatalogue::defaults().toJson();
        for (auto& e : json["ads"])
            for (const char* k : {"banner_id_status", "inter_id_status", "appOpen_id_status",
                                  "reward_id_status", "adShow_status"})
                e["attributes"][k] = enabled;
        return PelkoServer::AdsCatalogue::parse(json.dump(), "test");
    }
    int scene() { return h.engine().scenes().activeSceneIndex(); }
    bool gameOverShown() {
        for (auto& s : h.engine().scenes().loaded())
            if (s->buildIndex() == Constants::PLAYAGAIN_SCENE) return true;
        return false;
    }
    // A signed-in player in an open season.
    std::int64_t signIn() {
        auto now = static_cast<std::int64_t>(std::time(nullptr));
        server->store().setSeason({now + 3 * 86400, 500, 5});
        std::int64_t id =
            server->store().createPlayer({"pelko", "Pelko", "p@pelko.local", 10}, now);
        h.settings().setString(
            Constants::API_TOKEN,
            "Bearer " + server->auth().issue(PelkoServer::TokenKind::Service, id));
        Models::Requester::install(h.engine());  // it takes the stored token when installed
        return id;
    }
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
    void openMenu() {
        h.loadScene(Constants::HOME_SCENE);
        h.frame();
        ASSERT_NE(AdmobController::Instance, nullptr);
        ASSERT_NE(GraphQLClient::Instance, nullptr);
    }
    // Answers (or failures) of the ad configuration requests so far.
    size_t answers() { return log.count("Received: ") + log.count("Error: "); }
    void click(const char* button) {
        h.tapUi(button);
        h.frame(3);
    }
    bool closeShown() {
        auto* o = h.engine().scenes().find(
            std::string(engine::ads::TestAdNetwork::kFullScreenName) + "/SafeArea/Close");
        return o != nullptr;
    }
};

TEST_F(AdsEndToEnd, WithAdsEnabledTheRewardedButtonPlaysAnAdAndTheRunIsAFreePlay) {
    serve(catalogue(true));
    std::int64_t player = signIn();
    openMenu();
    ASSERT_TRUE(waitFor([&] { return answers() > 0; }));
    ASSERT_TRUE(GraphQLClient::Instance->rewardIdStatus);
    // The first loads found no ids yet; the retry a second later uses the stored ones.
    ASSERT_TRUE(waitFor([] { return AdmobController::Instance->rewardedAd != nullptr; }));
    // Either outcome is accepted: a banner is not tried again, so it stays away if its only load
    // ran before the ids were stored.
    EXPECT_TRUE(h.frameUntil([&] { return net->bannerVisible(); }, 120) ||
                log.contains("Banner ad failed to load"));
    click("rewardedBtn");
    ASSERT_EQ(net->showing(), AdFormat::Rewarded);
    h.runFor(2);
    click("playBtn");  // beneath the ad: nothing happens
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 5 * 60));
    h.tapUi(std::string(engine::ads::TestAdNetwork::kFullScreenName) + "/SafeArea/Close");
    h.frame(3);
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
    EXPECT_TRUE(GamePlayScript::adFreePlay);
    EXPECT_FALSE(GamePlayScript::practice);
    EXPECT_EQ(h.settings().getInt("lastlevel"), 1);
    EXPECT_FALSE(net->showing());
    EXPECT_FALSE(net->bannerVisible());  // no ad over the run
    EXPECT_EQ(AdmobController::Instance, nullptr);
    // The run ends and reports its free play to the service.
    h.tap();
    // Up to 120 s of game time, at 60 frames a second, for the run to end by itself.
    ASSERT_TRUE(h.frameUntil([&] { return gameOverShown(); }, 120 * 60));
    auto today = PelkoServer::utcDay(static_cast<std::int64_t>(std::time(nullptr)));
    // The report travels over HTTP, so the store is polled until the player's free play for the
    // current UTC day is used up.
    EXPECT_TRUE(waitFor([&] { return !server->store().freePlayAvailable(player, today); }))
        << log.joined();
}

TEST_F(AdsEndToEnd, WithAdsDisabledByTheServiceBothPlayButtonsStartTheRun) {
    serve(catalogue(false));
    for (const char* button : {"playBtn", "rewardedBtn"}) {
        // The log keeps the first round's answers, so the second has to wait for the count to grow
        // past them.
        size_t before = answers();
        openMenu();
        ASSERT_TRUE(waitFor([&] { return answers() > before; }));
        EXPECT_FALSE(GraphQLClient::Instance->rewardIdStatus);
        click(button);
        EXPECT_EQ(scene(), Constants::GAME_SCENE) << button;
        EXPECT_FALSE(net->showing()) << button;
        EXPECT_FALSE(GamePlayScript::adFreePlay) << button;
    }
}

// The service enables rewarded ads, but the ad network has none to give: the player is told.
TEST_F(AdsEndToEnd, WithAdsEnabledButNoAdToHaveTheRewardedButtonSaysSo) {
    serve(catalogue(true));
    // Far more failures than the test can ask for, so no load succeeds.
    net->failNextLoads(1000000);
    openMenu();
    ASSERT_TRUE(waitFor([&] { return answers() > 0; }));
    // This has to be true before the click: with the status off, the button would start the run
    // without trying an ad, as in the test above.
    ASSERT_TRUE(GraphQLClient::Instance->rewardIdStatus);
    click("rewardedBtn");
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_TRUE(log.contains("Rewarded ad is not ready yet."));
    EXPECT_EQ(h.object("Canvas/SafeArea/NoAdPanel/noAdTxt").getComponent<engine::Text>()->text,
              "No ad available");
}

// With no service and no ad network the game is fully playable, and the ad loads back off.
TEST_F(AdsEndToEnd, WithTheNetworkDownTheGameIsPlayableAndLoadsBackOff) {
    net->failNextLoads(1000000);
    openMenu();
    h.runFor(120);
    for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen,
                       AdFormat::RewardedInterstitial})
        EXPECT_EQ(net->loadCount(f), 7u) << engine::ads::formatName(f);  // 0, 1.5, 4 ... 66 s
    EXPECT_EQ(net->loadCount(AdFormat::Banner), 1u);
    // The configuration request's failure arrives in wall time, not in simulated seconds.
    EXPECT_TRUE(waitFor([&] { return log.contains("Error: "); }));
    click("rewardedBtn");
    ASSERT_EQ(scene(), Constants::GAME_SCENE);
    h.tap();  // out of the start barrel
    EXPECT_TRUE(h.frameUntil([&] { return gameOverShown(); }, 120 * 60));
}

// The game-over screen's rewarded button plays GameOverAD's ad and leads into a free run, or
// says that no ad can be had.
TEST_F(AdsEndToEnd, TheGameOverScreensRewardedButtonPlaysItsOwnAd) {
    // The failing round has to be last, since the failures asked for stay in force. No server runs
    // here: the game-over button plays its ad without the service's configuration.
    for (bool adsLoad : {true, false}) {
        GamePlayScript::adFreePlay = false;
        if (!adsLoad) net->failNextLoads(1000000);
        openMenu();
        click("playBtn");
        ASSERT_EQ(scene(), Constants::GAME_SCENE);
        h.tap();
        ASSERT_TRUE(h.frameUntil([&] { return gameOverShown(); }, 120 * 60));
        ASSERT_NE(GameOverAD::Instance, nullptr);
        // A load is answered after 0.5 s, so one second settles it either way.
        h.runFor(1);
        EXPECT_EQ(GameOverAD::Instance->rewardedAd != nullptr, adsLoad);
        click("rewardBut");
        if (!adsLoad) {
            EXPECT_FALSE(net->showing());
            EXPECT_EQ(h.object("NoAdPanel/noAdTxt").getComponent<engine::Text>()->text,
                      "No ad available");
            EXPECT_TRUE(gameOverShown());
            // The note goes away by itself after kNoteSeconds; the 0.2 s is slack.
            h.runFor(PlayAgainScript::kNoteSeconds + 0.2f);
            EXPECT_EQ(h.engine().scenes().find("NoAdPanel"), nullptr);
            continue;
        }
        ASSERT_EQ(net->showing(), AdFormat::Rewarded);
        ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 6 * 60));
        h.tapUi(std::string(engine::ads::TestAdNetwork::kFullScreenName) + "/SafeArea/Close");
        h.frame(3);
        EXPECT_EQ(scene(), Constants::GAME_SCENE);
        EXPECT_FALSE(gameOverShown());
        EXPECT_TRUE(GamePlayScript::adFreePlay);
        EXPECT_EQ(GameOverAD::Instance, nullptr);
    }
}

// age is added to the clock once the ad has loaded.
struct PauseCase {
    const char* name;
    std::chrono::seconds age;
    bool shown;
};

class AppOpenInTheMenu : public AdsEndToEnd, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(AppOpenInTheMenu, OnPauseOnlyWhenYoungerThanFourHours) {
    serve(catalogue(true));
    auto start = std::chrono::system_clock::now();
    auto offset = std::make_shared<std::chrono::seconds>(0);
    // The clock does not move while the wait below takes real time, so the ad is exactly age old
    // at the pause.
    AdController::clock = [start, offset] { return start + *offset; };
    openMenu();
    ASSERT_TRUE(waitFor([] { return AdmobController::Instance->appOpenAd != nullptr; }));
    *offset = GetParam().age;
    h.engine().notifyPause(true);
    h.frame();
    EXPECT_EQ(net->showing() == AdFormat::AppOpen, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Ages, AppOpenInTheMenu,
                         ::testing::Values(PauseCase{"Fresh", std::chrono::seconds(60), true},
                                           PauseCase{"OlderThanFourHours",
                                                     std::chrono::seconds(4 * 3600 + 60), false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ads_test
