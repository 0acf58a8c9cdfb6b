#pragma once
// The main menu's controller (scene 1), a plain behaviour: the ways into a run (play, free
// play, play after a rewarded ad), how to play, the leaderboard and the privacy page; the
// back key quits. It starts no service call; below the buttons it shows the signed-in
// player's tokens and best score once the profile has loaded, and "Not signed in" otherwise.
#include <string>

#include "platform/ui.h"
#include "service/error_model.h"
#include "service/game_model.h"

class MainMenuScript : public engine::Behaviour {
  public:
    // Scene data: the player line, and the note (its text and the object shown and hidden
    // with it) for when no rewarded ad can be had.
    engine::Text* playerTxt = nullptr;
    engine::Text* noAdTxt = nullptr;
    engine::GameObject* noAdNote = nullptr;
    static constexpr float kNoteSeconds = 2.5f;

    void playGamePress();
    void howToPlayPress();
    void highScorePress();
    void freePlayPress();
    void Play();
    void showRewardedVideoButtonClicked();
    void onAdRewarded();
    void PrivacyPolicyButton();

    void onCancel() {}
    void onFreePlaySuccess(const Models::EmptyResponse&) {}
    void onFreePlayError(const Models::ErrorModel&) {}
    void onShowRewardHasSeason(bool) {}
    void onCanFreePlaySuccess(const Models::CanPlayModel&) {}

    void start() override;
    void update() override;
    void onApplicationPause(bool) override {}

  private:
    void onPlaySucesss();
    void showPlayer();
    void showNoAdNote();

    float noteUntil_ = -1;
    // What the player line shows, so that it is rebuilt only when it changes.
    int shownTokens_ = -1, shownBest_ = -1;
    bool shownSignedIn_ = false, shownOnce_ = false;
    int baseFontSize_ = 0;
};
