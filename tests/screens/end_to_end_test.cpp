// The game from its first scene against the stand-in service (pelko-server, started here on a
// free port): launches with and without a link, a refused token, a service that is down or
// slow. Driven by the launch link, clicks at the buttons' rects and keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "server/server.h"
#include "tests/screens/screens_fixture.h"
#include "tests/service/scripted_server.h"

using namespace screens_test;
using PelkoJump::Constants;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlayer = "Canvas/SafeArea/PlayerPanel/playerTxt";

class EndToEnd : public ScreensFixture {
  protected:
    fs::path dir;
    std::unique_ptr<PelkoServer::Server> server;
    std::int64_t playerId = 0;

    void SetUp() override {
        ScreensFixture::SetUp();
        dir = fs::temp_directory_path() / ("pelko-screens-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        PelkoServer::ServerOptions options;
        options.dbPath = (dir / "server.db").string();
        options.port = 0;
        options.threads = 16;  // kept-alive connections each hold one
        options.config.adsFile = (dir / "ads.json").string();
        server = std::make_unique<PelkoServer::Server>(options);
        ASSERT_TRUE(server->start());
        useService("http://127.0.0.1:" + std::to_string(server->port()) + "/");
        auto now = static_cast<std::int64_t>(std::time(nullptr));
        server->store().setSeason({now + 3 * 86400, 750, 5});
        PelkoServer::NewPlayer p;
        p.username = "pelko";
        p.tokens = 1250;
        playerId = server->store().createPlayer(p, now);
        server->store().submitScore(playerId, 4321);
    }
    void TearDown() override {
        harness_.reset();
        if (server) server->stop();
        server.reset();
        fs::remove_all(dir);
    }
    void launch(const std::string& link) {
        h.engine().app().setLaunchLink(link);
        h.loadScene(Constants::LOADING_SCENE);
        h.frame();
    }
    int scene() { return h.engine().scenes().activeSceneIndex(); }
};

TEST_F(EndToEnd, AFirstLaunchWithoutALinkSetsTheKeysAndShowsTheMenu) {
    installCompanion({"com.tallywick.dev"});
    launch("");
    EXPECT_EQ(h.settings().getInt("NewGame"), 1);
    for (const char* key : {"BestScore", "CoinsInGame", "ScoreInGame"})
        EXPECT_TRUE(h.settings().hasKey(key)) << key;
    EXPECT_EQ(opened, std::vector<std::string>{"tallywick://game?id=1"});
    h.frame(3);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_EQ(textAt(kPlayer), "Not signed in");
    EXPECT_FALSE(dialogShowing());
}

TEST_F(EndToEnd, ALaunchLinkSignsInAndTheMenuShowsThePlayer) {
    std::string appToken = server->auth().issue(PelkoServer::TokenKind::App, playerId);
    h.settings().setString("API_TOKEN", "Bearer an-old-token");
    launch("pelko://signin?" + appToken);
    // The menu follows at once; the sign-in lands on the session after the loading scene went.
    h.frame();
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    // The profile and the game information come back on connections of their own, in either
    // order.
    ASSERT_TRUE(runUntil(
        [&] { return textAt(kPlayer) != "Not signed in" && Models::Game::_timeStamp > 0; }));
    EXPECT_EQ(textAt(kPlayer), "Tokens 1,250   Best 4,321");
    std::string token = storedToken();
    EXPECT_TRUE(token.rfind("Bearer ", 0) == 0 && token.size() > 12) << token;
    EXPECT_NE(token, "Bearer an-old-token");
    EXPECT_GT(Models::Game::_timeStamp, 0);
    EXPECT_EQ(Models::Game::prize, 750);
    EXPECT_EQ(h.settings().getInt("BestScore"), 4321);
    EXPECT_FALSE(dialogShowing());
    // Neither the link's token nor the service token went to the log.
    EXPECT_FALSE(log.contains(appToken));
    EXPECT_FALSE(log.contains(token.substr(7)));
    EXPECT_TRUE(log.contains("handle deeplink! "));

    // The next launch, without a link, loads with the stored token.
    Models::User::user = {};
    launch("");
    EXPECT_TRUE(log.contains("is logged in"));
    ASSERT_TRUE(runUntil([&] { return textAt(kPlayer) == "Tokens 1,250   Best 4,321"; }));
}

TEST_F(EndToEnd, ALinkThatReachesTheRunningMenuSignsInThroughTheLoadingScene) {
    launch("");
    h.frame(3);
    ASSERT_EQ(scene(), Constants::HOME_SCENE);
    presenter().dismiss();
    std::string appToken = server->auth().issue(PelkoServer::TokenKind::App, playerId);
    std::string link = "pelko://signin?" + appToken;
    h.engine().app().forwardLink(link);
    // Outside the loading scene the link is kept and the token reset; the loading scene takes
    // the link up again and the menu follows it.
    EXPECT_EQ(h.settings().getString(Constants::DEEP_LINK_URL), link);
    EXPECT_EQ(storedToken(), "Bearer ");
    h.frame();
    EXPECT_EQ(scene(), Constants::LOADING_SCENE);
    ASSERT_TRUE(runUntil([&] { return textAt(kPlayer) == "Tokens 1,250   Best 4,321"; }));
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_FALSE(log.contains(appToken));
}

TEST_F(EndToEnd, ARefusedTokenIsRemovedAndTheMenuAsksToSignIn) {
    installCompanion({"com.tallywick.app"});
    h.settings().setString("API_TOKEN", "Bearer not-a-token-the-service-issued");
    launch("");
    // The profile's refusal ("Please try again.") may come first; the sign-in request replaces it.
    ASSERT_TRUE(runUntil([&] { return dialogShowing() && textAt(kOk) == "login"; }));
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"), "You have to login.");
    EXPECT_FALSE(h.settings().hasKey("API_TOKEN"));
    // The profile's refusal comes too, and does not hide the sign-in request.
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    runUntil([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(textAt(kOk), "login");
    EXPECT_EQ(textAt(kPlayer), "Not signed in");
    // "login" opens the companion app's sign-in.
    press(kOk);
    EXPECT_FALSE(dialogShowing());
    EXPECT_EQ(opened, std::vector<std::string>{"tallywick://game?id=1"});
}

TEST_F(EndToEnd, AServiceThatIsDownOrSlowNeverHoldsAFrameUp) {
    // Down: nothing listens where the game looks for its service.
    useService("http://127.0.0.1:1/");
    h.settings().setString("API_TOKEN", "Bearer kept");
    launch("");
    // The profile's failure ("Please try again.") may come first; the connection-lost dialog
    // replaces it.
    ASSERT_TRUE(
        runUntil([&] { return dialogShowing() && shown()->kind == AlertKind::Offline; }));
    EXPECT_EQ(textAt(kOk), "Retry");
    EXPECT_EQ(storedToken(), "Bearer kept");

    // Slow: the answers are held back while the frames go on; each frame's wall time is
    // reported, not judged (bench/ measures speed).
    press(kCancel);
    testing_servers::ScriptedServer slow;
    useService(slow.url());
    slow.hold();
    Models::User::user = {};
    launch("");
    ASSERT_TRUE(runUntil([&] { return slow.count() >= 2; }));
    double worst = 0;
    int frames = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        auto t0 = std::chrono::steady_clock::now();
        h.frame();
        worst = std::max(
            worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count());
        ++frames;
    }
    slow.release();
    RecordProperty("worst_frame_ms_while_waiting", std::to_string(worst));
    RecordProperty("frames_while_waiting", frames);
    // The frames went on while both requests waited, and the menu stayed usable.
    EXPECT_GT(frames, 30);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_FALSE(dialogShowing());
}

}  // namespace
