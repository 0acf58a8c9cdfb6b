#pragma once
// The game-over screen's controller (scene 5, loaded on top of the finished run), a plain
// behaviour: the run's distance, coins and total score, the record look and sound, the
// score submission (not for a practice run), the free-play report of a rewarded run, the
// wallet, and the ways onward. Its public operations are bound to the screen's buttons in
// content/. The screen's canvas lies above the game's and blocks every press, so nothing of
// the finished run beneath reacts to a tap.
#include <cstdint>

#include "platform/render.h"
#include "platform/ui.h"
#include "service/error_model.h"
#include "service/game_model.h"

class PlayAgainScript : public engine::Behaviour {
  public:
    // Found at start by their paths.
    engine::Text* coinsText = nullptr;
    engine::Text* mtsText = nullptr;
    engine::Text* scoreText = nullptr;
    engine::Text* scoreTxt = nullptr;
    engine::Image* imagePanel = nullptr;
    // Scene data: the panel's sprite for a new record and for any other result, and the
    // label on the play button that shows the season's price (null: none).
    engine::Sprite NewRecord;
    engine::Sprite Record;
    engine::Text* priceTxt = nullptr;
    // The note shown for a while when no rewarded ad can be had (null: none).
    engine::GameObject* noAdNote = nullptr;
    static constexpr float kNoteSeconds = 2.5f;

    int32_t coins = 0;
    int32_t score = 0;
    int32_t totalScore = 0;

    // coins × 3.3 + distance in single precision, to the nearest integer, halves to even.
    static int32_t totalScoreOf(int32_t coins, int32_t distance);

    void start() override;
    void update() override;

    void onBackPress();
    void PrecticButton();
    void onPlayGame();
    void onDashboard();
    void onPlayGameHasSeason(bool hasActiveSeason);
    // Called by the rewarded ad of this screen once its reward is earned.
    void onAdRewarded();
    void onShowRewardHasSeason(bool hasActiveSeason);
    void checkIfCanPlay();

    // The play button: the season check, whose answer goes to onPlayGameHasSeason; without a
    // season the no-season alert is presented.
    void playPress();
    // The rewarded-run button: the season check, whose answer goes to onShowRewardHasSeason.
    void rewardPress();
    // Beside it on the same button: GameOverAD's rewarded ad (its reward calls onAdRewarded,
    // its close starts the run). With no controller the run starts directly; with no ad
    // loaded the player is told.
    void showRewardedAd();

    // Bound operations that do nothing.
    void PlayButton() {}
    void showPlayFee() {}
    void onPlayFeeAccepted() {}
    void showRewardedVideoButtonClicked() {}
    void onFreePlaySuccess(const Models::EmptyResponse&) {}
    void onFreePlayError(const Models::ErrorModel&) {}
    void onCanFreePlaySuccess(const Models::CanPlayModel&) {}
    void onCanFreePlayError(const Models::ErrorModel&) {}
    void onPlayError(const Models::ErrorModel&) {}
    void onCancel() {}

  private:
    void setBestScore();
    void onPlaySucesss();
    void showPrice();

    int32_t shownPrice_ = -1;
    double noteUntil_ = -1;
};
