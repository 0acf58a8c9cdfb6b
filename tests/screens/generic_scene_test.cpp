// The screen base on a real screen object of the harness, against a scripted HTTP server on
// loopback: onReady after the second answer, failures mapped by code to the dialogs they
// present, the link protocol, the companion-app checks.
#include <gtest/gtest.h>

#include <thread>

#include "tests/screens/screens_fixture.h"
#include "tests/service/scripted_server.h"

using namespace screens_test;
using PelkoJump::Constants;

namespace {

class TestScreen : public GenericScene {
  public:
    int ready = 0;
    using GenericScene::deeplinkURL;
    using GenericScene::getInfo;
    using GenericScene::isGameError;
    using GenericScene::isUserError;
    using GenericScene::login;
    using GenericScene::onDeepLinkActivated;
    using GenericScene::onRequestError;

  protected:
    void onReady() override { ++ready; }
};

constexpr const char* kGame = R"({"season_end": 1900000000, "prize": 500, "tokens_per_game": 5})";
constexpr const char* kUser =
    R"({"id": 7, "tokens": 40, "current_user_page": 1, "current_score": 321})";

class GenericSceneTest : public ScreensFixture {
  protected:
    testing_servers::ScriptedServer server;
    TestScreen* screen = nullptr;

    void SetUp() override {
        ScreensFixture::SetUp();
        useService(server.url());
        open(Constants::LOADING_SCENE);
    }
    // Puts a TestScreen in place of the scene `index` and loads it.
    void open(int index) {
        h.engine().scenes().registerScene(index, "screen", [this](engine::Scene& s) {
            s.createObject("Main Camera");
            screen = &s.createObject("Screen").addComponent<TestScreen>();
        });
        h.loadScene(index);
        h.frame();
    }
    // Game information and profile answered by path, each after `delay` milliseconds.
    void answer(int gameStatus, int userStatus, int gameDelay = 0, int userDelay = 0) {
        server.setHandler([=](const httplib::Request& req, httplib::Response& res) {
            bool game = req.path == "/oauth/games";
            std::this_thread::sleep_for(std::chrono::milliseconds(game ? gameDelay : userDelay));
            res.status = game ? gameStatus : userStatus;
            res.set_content(game ? kGame : kUser, "application/json");
        });
    }
    size_t requestsTo(const std::string& path) {
        size_t n = 0;
        for (auto& r : server.seen())
            if (r.target.rfind(path, 0) == 0) ++n;
        return n;
    }
    bool settled() { return !screen || (!dialogShowing() && screen->ready == 0); }
};

TEST_F(GenericSceneTest, ReadyOnceAfterTheSecondAnswerInEitherOrder) {
    for (bool gameFirst : {true, false}) {
        SCOPED_TRACE(gameFirst ? "game information first" : "profile first");
        answer(200, 200, gameFirst ? 0 : 250, gameFirst ? 250 : 0);
        screen->ready = 0;
        screen->getInfo();
        ASSERT_TRUE(runUntil([&] { return screen->ready > 0; }));
        h.frame(10);
        EXPECT_EQ(screen->ready, 1);
        EXPECT_FALSE(screen->isGameError);
        EXPECT_FALSE(screen->isUserError);
        EXPECT_EQ(Models::User::user.tokens, 40);
        EXPECT_FALSE(dialogShowing());
    }
}

TEST_F(GenericSceneTest, FailuresPresentTheirDialog) {
    struct Case {
        const char* name;
        int gameStatus, userStatus;
        const char* description;
        const char* submit;
        bool tokenRemoved;
    };
    const Case cases[] = {
        {"401 on the game information", 401, 200, "You have to login.", "login", true},
        {"500 on the game information", 500, 200, "Please try again.", "Retry", false},
        // The profile's failure comes later and is plainer: the sign-in dialog stays.
        {"401 on both, the profile last", 401, 401, "You have to login.", "login", true},
        {"401 on the profile only", 200, 401, "Please try again.", "Retry", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.settings().setString("API_TOKEN", "Bearer stored");
        answer(c.gameStatus, c.userStatus, 0, 100);
        screen->ready = 0;
        screen->getInfo();
        ASSERT_TRUE(runUntil([&] { return dialogShowing() && requestsTo("/oauth") >= 2; }));
        // Both answers are in well within this.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        runUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_EQ(screen->ready, 0);
        EXPECT_EQ(textAt("AlertDialog/alertPanel/titleTxt"), "Sorry!");
        EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"), c.description);
        EXPECT_EQ(textAt(kOk), c.submit);
        EXPECT_EQ(textAt(kCancel), "Quit");
        EXPECT_EQ(storedToken().empty(), c.tokenRemoved);
        // Quit: the dialog goes and nothing else happens.
        size_t before = server.count();
        press(kCancel);
        EXPECT_FALSE(dialogShowing());
        h.frame(5);
        EXPECT_EQ(server.count(), before);
    }
    // Retry on the try-again dialog asks for both again, and this time both arrive.
    answer(500, 200);
    screen->getInfo();
    ASSERT_TRUE(runUntil([&] { return dialogShowing(); }));
    answer(200, 200);
    press(kOk);
    // The first round's profile answer may still be on its way; the retry's callbacks take
    // over its reporting, so one frame can bring two answers and onReady twice.
    ASSERT_TRUE(runUntil([&] { return screen->ready >= 1; }));
}

TEST_F(GenericSceneTest, ADownServerPresentsConnectionLostAndRetrySignsInTheTestAccount) {
    useService("http://127.0.0.1:1/");  // nothing listens there
    h.settings().setString("API_TOKEN", "Bearer stored");
    screen->getInfo();
    // The profile's failure ("Please try again.") may come first; the connection-lost dialog
    // replaces it.
    ASSERT_TRUE(
        runUntil([&] { return dialogShowing() && shown()->kind == AlertKind::Offline; }));
    EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"),
              "our Internet connection was lost. Please reconnect to continue using Tallywick.");
    EXPECT_EQ(textAt(kOk), "Retry");
    EXPECT_EQ(storedToken(), "Bearer stored");  // a lost connection removes nothing
    // Retry signs in with the test account, against the service that is back.
    useService(server.url());
    server.answer(200, R"({"token": "apptoken"})");
    press(kOk);
    ASSERT_TRUE(runUntil([&] { return requestsTo("/api/v1/auth/login") == 1; }));
}

TEST_F(GenericSceneTest, LinkTokensAndTheSignInExchange) {
    struct Case {
        const char* link;
        const char* token;  // "" when no request may be sent
    };
    const Case cases[] = {{"pelko://signin?abc123", "abc123"},
                          {"pelko://signin?first?second", "first"},
                          {"pelko://signin?", ""},
                          {"pelko://signin", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(GenericScene::tokenOf(c.link), c.token);
    }
    // An empty token: no request, the flag ends false, the sign-in-problem dialog.
    screen->onDeepLinkActivated("pelko://signin?");
    h.frame(3);
    EXPECT_FALSE(screen->deeplinkActive);
    EXPECT_EQ(server.count(), 0u);
    EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"), "Please try again later.");
    EXPECT_EQ(storedToken(), "Bearer ");
    press(kCancel);

    // A token: exchanged, stored, then game information and profile.
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/v1/play")
            res.set_content(R"({"code": "servicetoken"})", "application/json");
        else
            res.set_content(req.path == "/oauth/games" ? kGame : kUser, "application/json");
    });
    screen->onDeepLinkActivated("pelko://signin?abc123");
    EXPECT_TRUE(screen->deeplinkActive);
    screen->login();  // opens nothing while the link's sign-in is under way
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(runUntil([&] { return screen->ready == 1; }));
    EXPECT_FALSE(screen->deeplinkActive);
    EXPECT_EQ(storedToken(), "Bearer servicetoken");
    EXPECT_EQ(server.seen().front().header("X-Api-Token"), "Bearer abc123");
    EXPECT_FALSE(log.contains("abc123"));
    EXPECT_FALSE(log.contains("servicetoken"));

    // A refused exchange: the login-failure dialog; Retry offers the same link again.
    server.answer(422, R"({"message": "bad"})");
    screen->onDeepLinkActivated("pelko://signin?again");
    ASSERT_TRUE(runUntil([&] { return dialogShowing(); }));
    EXPECT_FALSE(screen->deeplinkActive);
    EXPECT_EQ(textAt(kOk), "Retry");
    size_t exchanges = requestsTo("/api/v1/play");
    press(kOk);
    ASSERT_TRUE(runUntil([&] { return requestsTo("/api/v1/play") == exchanges + 1; }));
    EXPECT_EQ(server.seen().back().header("X-Api-Token"), "Bearer again");
    EXPECT_TRUE(opened.empty());
}

TEST_F(GenericSceneTest, ALinkOutsideTheLoadingSceneGoesBackThere) {
    open(Constants::TUTORIAL_SCENE);
    h.settings().setString("API_TOKEN", "Bearer old");
    screen->onDeepLinkActivated("pelko://signin?later");
    EXPECT_EQ(h.settings().getString(Constants::DEEP_LINK_URL), "pelko://signin?later");
    EXPECT_EQ(storedToken(), "Bearer ");
    h.frame(5);
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), Constants::LOADING_SCENE);
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(GenericSceneTest, TheCompanionAppIsAskedForByItsTwoBuilds) {
    struct Case {
        std::vector<std::string> installed;
        bool opens;
        size_t queries;
    };
    const Case cases[] = {
        {{"com.tallywick.dev"}, true, 1}, {{"com.tallywick.app"}, true, 2}, {{}, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.empty() ? "none" : c.installed[0]);
        installCompanion(c.installed);
        opened.clear();
        engine::LogCapture lines;
        screen->login();
        h.frame();
        EXPECT_EQ(lines.count("before packageInfo"), c.queries);
        if (c.opens) {
            EXPECT_EQ(opened, std::vector<std::string>{"tallywick://game?id=1"});
            EXPECT_FALSE(dialogShowing());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(lines.lines().back().text,
                      "pelko_jump: GenericScene[openURL] - app is not installed  ");
            EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"),
                      "Tallywick app must be installed.");
            EXPECT_EQ(textAt(kOk), "Download Tallywick");
            EXPECT_FALSE(h.engine().scenes().find(kCancel));
            press(kOk);
            EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=com.tallywick.app"});
            EXPECT_FALSE(dialogShowing());
        }
    }
}

TEST_F(GenericSceneTest, FocusReloadsAndTheSeasonCheckUsesTheLastKnownSeason) {
    answer(200, 200);
    h.engine().notifyFocus(false);
    h.frame(3);
    EXPECT_EQ(server.count(), 0u);
    h.engine().notifyFocus(true);
    ASSERT_TRUE(runUntil([&] { return screen->ready == 1; }));

    std::vector<std::string> answers;
    auto check = [&] {
        size_t before = answers.size();
        screen->startRoutine(
            GenericScene::hasSeason([&](bool b) { answers.push_back(b ? "season" : "?"); },
                                    [&](bool b) { answers.push_back(b ? "?" : "none"); }));
        ASSERT_TRUE(runUntil([&] { return answers.size() > before; }));
    };
    check();
    server.answer(500, "{}");
    check();  // a failure keeps the season that was known
    server.answer(200, R"({"season_end": 0, "prize": 0, "tokens_per_game": 5})");
    check();
    EXPECT_EQ(answers, (std::vector<std::string>{"season", "season", "none"}));
}

}  // namespace
