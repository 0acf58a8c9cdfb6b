// The game-over screen on the real game scene: the run ends by itself (the character falls
// out of the view), the screen loads on top and is read through its own elements.
#include <gtest/gtest.h>

#include "gameplay/game_play_script.h"
#include "gameplay/player_movement_script.h"
#include "screens/play_again_script.h"
#include "service/helpers.h"
#include "tests/screens/screens_fixture.h"

namespace {

using PelkoJump::Constants;

constexpr const char* kPanel = "Canvas/SafeArea/Panel/mtsCoinsImage";
constexpr const char* kCoins = "Canvas/SafeArea/Panel/mtsCoinsImage/coinsPanel/coinsScoreTxt";
constexpr const char* kDistance = "Canvas/SafeArea/Panel/mtsCoinsImage/mtsPanel/mtsScoreTxt";
constexpr const char* kTotal = "Canvas/SafeArea/Panel/scorePanel/scoreTxt";
constexpr const char* kCaption = "Canvas/SafeArea/Panel/scorePanel/score";
constexpr const char* kButtons = "Canvas/SafeArea/Panel/buttons/";

class GameOver : public screens_test::ScreensFixture {
  protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        PelkoJump::Helpers::groupSeparator = ",";
        GamePlayScript::practice = false;
        GamePlayScript::adFreePlay = false;
        // Nothing listens here: every request fails at once.
        useService("http://127.0.0.1:1/");
    }

    // Plays a run until it ends; the game-over scene is loaded in the next frame, and its
    // start step reads the run's counters written at the game over (which the test may
    // replace before that frame).
    void endRun(std::function<void()> beforeScreen = {}) {
        h.startGameScene(harness::GameHarness::Start::Free);
        int32_t before = PlayerMovementScript::gameOvers;
        ASSERT_TRUE(h.frameUntil([&] { return PlayerMovementScript::gameOvers > before; }, 1200));
        if (beforeScreen) beforeScreen();
        h.frame(2);
        ASSERT_NE(h.engine().scenes().find(kTotal), nullptr);
    }
    void endRunWith(int32_t coins, int32_t distance) {
        endRun([&] {
            h.settings().setInt("CoinsInGame", coins);
            h.settings().setInt("ScoreInGame", distance);
        });
    }
    PlayAgainScript& screen() {
        return *h.object("backdrop")
                    .transform.parent()
                    ->gameObject()
                    .getComponent<PlayAgainScript>();
    }
    engine::Text& text(const char* path) { return *h.object(path).getComponent<engine::Text>(); }
};

TEST_F(GameOver, TotalScoreIsSinglePrecisionRoundedHalfToEven) {
    struct Case {
        int32_t coins, distance, total;
    } cases[] = {{3, 10, 20}, {5, 0, 16}, {5, 1, 18}, {15, 0, 50}, {0, 0, 0}, {1000, 1234, 4534}};
    for (auto c : cases)
        EXPECT_EQ(PlayAgainScript::totalScoreOf(c.coins, c.distance), c.total)
            << c.coins << " coins, " << c.distance << " ft";
}

TEST_F(GameOver, ShowsTheRunAndMarksARecordOnlyAboveTheBest) {
    struct Case {
        int32_t best, coins, distance;
        bool record;
        const char* total;
    } cases[] = {
        {0, 15, 0, true, "50"},         // 49.5 goes to the even 50
        {50, 15, 0, false, "50"},       // equal to the best is no record
        {0, 0, 0, false, "0"},          // 0 against 0
        {100, 3, 1200, true, "1,210"},  // group separator
        {5000, 7, 40, false, "63"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "best " << c.best << ", " << c.coins << " coins, " << c.distance << " ft");
        h.settings().setInt("BestScore", c.best);
        h.settings().setInt("Wallet", 40);
        h.audio().clear();
        endRunWith(c.coins, c.distance);
        EXPECT_EQ(text(kTotal).text, c.total);
        EXPECT_EQ(text(kCoins).text, PelkoJump::Helpers::formatNumber(float(c.coins)));
        EXPECT_EQ(text(kDistance).text, PelkoJump::Helpers::formatNumber(float(c.distance)));
        auto* panel = h.object(kPanel).getComponent<engine::Image>();
        engine::Text& caption = text(kCaption);
        if (c.record) {
            EXPECT_EQ(panel->sprite.name, "panel_record_new");
            EXPECT_EQ(caption.text, "New record!");
            EXPECT_NEAR(caption.color.r, 209.0f / 255, 1e-6);
            EXPECT_NEAR(caption.color.g, 21.0f / 255, 1e-6);
            EXPECT_EQ(h.audio().count("win"), 1u);
            EXPECT_EQ(h.audio().count("lose"), 0u);
        } else {
            EXPECT_EQ(panel->sprite.name, "panel_record");
            EXPECT_EQ(caption.text, "Score");
            EXPECT_NEAR(caption.color.r, 0.8f, 1e-6);
            EXPECT_EQ(h.audio().count("lose"), 1u);
            EXPECT_EQ(h.audio().count("win"), 0u);
        }
        EXPECT_EQ(h.settings().getInt("Wallet"), 40 + c.coins);
        // The screen never writes the best score itself.
        EXPECT_EQ(h.settings().getInt("BestScore"), c.best);
    }
}

// Tapping where the game's pause button is, after the game over, once un-paused the
// finished run: its game-over check fired again and the distance kept growing.
TEST_F(GameOver, TapsOnTheFinishedRunBeneathReachNothing) {
    endRun();
    const int32_t overs = PlayerMovementScript::gameOvers;
    const int32_t distance = GamePlayScript::mtsNumberScore;
    engine::Rect pause =
        h.object("Canvas/SafeArea/pauseBut").getComponent<engine::RectTransform>()->screenRect();
    for (int i = 0; i < 6; ++i) {
        h.tap({pause.x + pause.width / 2, pause.y + pause.height / 2});
        h.frame(30);
        h.tap({270, 25});  // on the run below the panel: a tap there would fire the character
        h.frame(30);
    }
    EXPECT_EQ(PlayerMovementScript::gameOvers, overs);
    EXPECT_TRUE(GamePlayScript::gamePaused);
    EXPECT_EQ(GamePlayScript::mtsNumberScore, distance);
    EXPECT_EQ(h.engine().scenes().loaded().size(), 2u);
}

TEST_F(GameOver, ButtonsLeadOnward) {
    struct Case {
        const char* button;
        int scene;
        int lastlevel;
    } cases[] = {{"more/menuBut", Constants::HOME_SCENE, 0},
                 {"practiceBut", Constants::GAME_SCENE, 0},
                 {"more/leaderboardBut", Constants::HIGHSCORE_SCENE, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.button);
        h.settings().setInt("lastlevel", 0);
        GamePlayScript::practice = true;
        endRun();
        h.tapUi(std::string(kButtons) + c.button);
        h.frame(3);
        ASSERT_EQ(h.engine().scenes().loaded().size(), 1u);
        EXPECT_EQ(h.engine().scenes().activeSceneIndex(), c.scene);
        EXPECT_EQ(h.settings().getInt("lastlevel"), c.lastlevel);
        // Practice keeps the flags as they were.
        EXPECT_TRUE(GamePlayScript::practice);
    }
    // The back key goes to the menu as the menu button does.
    endRun();
    h.tapKey(engine::Key::Escape);
    h.frame(3);
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), Constants::HOME_SCENE);
}

TEST_F(GameOver, PlayWithoutASeasonPresentsTheNoSeasonAlertAndStartsNothing) {
    GamePlayScript::practice = true;
    endRun();
    press(std::string(kButtons) + "playBut");
    ASSERT_TRUE(runUntil([&] { return dialogShowing(); }));
    EXPECT_EQ(textAt(std::string(screens_test::kDialog) + "/titleTxt"), "Sorry!");
    EXPECT_TRUE(GamePlayScript::practice);
    h.frame(5);
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), Constants::GAME_SCENE);
    EXPECT_EQ(h.engine().scenes().loaded().size(), 2u);
}

TEST_F(GameOver, PaidStartWithASeasonClearsTheFlagsAtOnceAndAFailedStartStaysPut) {
    GamePlayScript::practice = true;
    GamePlayScript::adFreePlay = true;
    endRun();
    auto& s = screen();
    s.onPlayGameHasSeason(false);
    EXPECT_TRUE(GamePlayScript::practice);
    EXPECT_TRUE(GamePlayScript::adFreePlay);
    s.onPlayGameHasSeason(true);
    EXPECT_FALSE(GamePlayScript::practice);
    EXPECT_FALSE(GamePlayScript::adFreePlay);
    h.frame(20);  // the service is unreachable: the start fails and nothing happens
    EXPECT_EQ(h.engine().scenes().loaded().size(), 2u);
}

TEST_F(GameOver, RewardedRunSetsItsFlagsAndStarts) {
    GamePlayScript::practice = true;
    endRun();
    screen().onAdRewarded();
    h.frame(2);
    EXPECT_FALSE(GamePlayScript::practice);
    EXPECT_TRUE(GamePlayScript::adFreePlay);
    EXPECT_EQ(h.engine().scenes().loaded().size(), 1u);
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), Constants::GAME_SCENE);
}

}  // namespace
