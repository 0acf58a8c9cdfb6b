// The menu, how to play and the loading scene as a player uses them: clicks at the buttons'
// screen rects and keys, on the real scenes of the headless harness.
#include <gtest/gtest.h>

#include "ads/graphql_client.h"
#include "content/screen_scenes.h"
#include "gameplay/game_play_script.h"
#include "platform/animation.h"
#include "screens/loading_script.h"
#include "screens/main_menu_script.h"
#include "tests/screens/screens_fixture.h"

using namespace screens_test;
using PelkoJump::Constants;

namespace {

constexpr const char* kButtons = "Canvas/SafeArea/Buttons/";

class MenuFlow : public ScreensFixture {
  protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        useService("http://127.0.0.1:1/");  // nothing answers: these screens send nothing
        GamePlayScript::practice = false;
        GamePlayScript::adFreePlay = false;
    }
    void openMenu() {
        h.loadScene(Constants::HOME_SCENE);
        h.frame();
    }
    int scene() { return h.engine().scenes().activeSceneIndex(); }
    void click(const std::string& path) {
        h.tapUi(path);
        h.frame(3);
    }
};

TEST_F(MenuFlow, EveryButtonLeadsWhereItShouldAndBack) {
    struct Case {
        const char* button;
        int scene;
        bool practice, adFreePlay;
        int lastlevel;
    };
    const Case cases[] = {
        {"playBtn", Constants::GAME_SCENE, false, false, 0},
        {"freePlayBtn", Constants::GAME_SCENE, true, false, 1},
        {"howToPlayBtn", Constants::TUTORIAL_SCENE, false, false, 1},
        {"highscoresBtn", Constants::HIGHSCORE_SCENE, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        GamePlayScript::practice = false;
        h.settings().setInt("lastlevel", 0);
        openMenu();
        click(std::string(kButtons) + c.button);
        EXPECT_EQ(scene(), c.scene);
        EXPECT_EQ(GamePlayScript::practice, c.practice);
        EXPECT_EQ(GamePlayScript::adFreePlay, c.adFreePlay);
        EXPECT_EQ(h.settings().getInt("lastlevel"), c.lastlevel);
    }
    // How to play: its back button and the back key both return to the menu.
    openMenu();
    click(std::string(kButtons) + "howToPlayBtn");
    click("Canvas/SafeArea/backBtn");
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    click(std::string(kButtons) + "howToPlayBtn");
    h.tapKey(engine::Key::Escape);
    h.frame(3);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_FALSE(h.engine().app().quitRequested());
    // A run: Escape pauses it, Escape again leaves for the menu.
    click(std::string(kButtons) + "playBtn");
    ASSERT_EQ(scene(), Constants::GAME_SCENE);
    h.tapKey(engine::Key::Escape);
    h.frame(3);
    h.tapKey(engine::Key::Escape);
    h.frame(3);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    // The back key in the menu quits.
    h.tapKey(engine::Key::Escape);
    h.frame();
    EXPECT_TRUE(h.engine().app().quitRequested());
}

TEST_F(MenuFlow, KeyboardOnlyAndTheRewardedButtonWithoutAnAd) {
    openMenu();
    // Tab reaches the buttons in order; the third is the rewarded one. Without an ad
    // configuration that enables rewarded ads it plays at once.
    for (int i = 0; i < 3; ++i) {
        h.tapKey(engine::Key::Tab);
        h.frame(2);
    }
    h.tapKey(engine::Key::Return);
    h.frame(3);
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
    EXPECT_FALSE(GamePlayScript::adFreePlay);
    // With rewarded ads enabled but none loaded (no ad network here), the player is told.
    openMenu();
    GraphQLClient::Instance->rewardIdStatus = true;
    h.tapUi("Canvas/SafeArea/Buttons/rewardedBtn");
    h.frame(2);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_EQ(textAt("Canvas/SafeArea/NoAdPanel/noAdTxt"), "No ad available");
    h.runFor(MainMenuScript::kNoteSeconds + 0.2f);
    EXPECT_EQ(h.engine().scenes().find("Canvas/SafeArea/NoAdPanel"), nullptr);
    // Round the seven buttons (the five, the privacy link, the ad inspector) to the first.
    for (int i = 0; i < 8; ++i) {
        h.tapKey(engine::Key::Tab);
        h.frame(2);
    }
    h.tapKey(engine::Key::Return);
    h.frame(3);
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
}

TEST_F(MenuFlow, ADialogOverTheMenuTakesEveryClick) {
    openMenu();
    int cancels = 0;
    AlertRequest r;
    r.title = "Sorry!";
    r.description = "Please try again.";
    r.cancel = "Quit";
    r.submit = "Retry";
    r.onCancel = [&] { ++cancels; };
    presenter().present(r);
    h.frame();
    // The play button lies under the dialog's backdrop, and so does the player line.
    click(std::string(kButtons) + "playBtn");
    click("Canvas/SafeArea/PlayerPanel");
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_TRUE(dialogShowing());
    press(kCancel);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialogShowing());
    click(std::string(kButtons) + "playBtn");
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
}

TEST_F(MenuFlow, FirstLaunchSetsTheKeysAndTheMenuFollowsAtOnce) {
    installCompanion({"com.tallywick.app"});
    h.settings().setInt("BestScore", 77);
    h.loadScene(Constants::LOADING_SCENE);
    h.frame();
    EXPECT_EQ(scene(), Constants::LOADING_SCENE);
    EXPECT_EQ(h.settings().getInt("NewGame"), 1);
    EXPECT_EQ(h.settings().getInt("BestScore"), 0);
    EXPECT_TRUE(log.contains("login"));
    EXPECT_EQ(opened, std::vector<std::string>{"tallywick://game?id=1"});
    h.frame();
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_EQ(textAt("Canvas/SafeArea/PlayerPanel/playerTxt"), "Not signed in");

    // A second launch keeps the score keys; without the companion app the menu shows why.
    h.engine().provide<engine::JavaBridge>(std::make_unique<Packages>(std::vector<std::string>{}));
    h.settings().setInt("BestScore", 55);
    h.loadScene(Constants::LOADING_SCENE);
    h.frame(3);
    EXPECT_EQ(h.settings().getInt("BestScore"), 55);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
    EXPECT_EQ(textAt("AlertDialog/alertPanel/descriptionTxt"), "Tallywick app must be installed.");
}

TEST_F(MenuFlow, TheLoadingScenesFadeEndsAtExactlyOneAndItsBackKeyQuits) {
    // The loading scene's content with its controller held back, so that it stays.
    engine::Image* fade = nullptr;
    h.engine().scenes().registerScene(9, "fade", [&](engine::Scene& s) {
        content::buildLoadingScene(s);
        for (auto& o : s.objects())
            if (auto* l = o->getComponent<LoadingScript>()) {
                l->enabled = false;
                fade = l->fadeImage;
            }
    });
    h.loadScene(9);
    h.frame(5);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->color.a, 0.0f);
    fade->gameObject().getComponent<engine::Animator>()->setBool("Transition", true);
    EXPECT_TRUE(h.frameUntil([&] { return fade->color.a == 1.0f; }, 120));
    h.frame(30);
    EXPECT_EQ(fade->color.a, 1.0f);

    h.loadScene(Constants::LOADING_SCENE);
    h.tapKey(engine::Key::Escape);
    h.frame();
    EXPECT_TRUE(h.engine().app().quitRequested());
}

}  // namespace
