/*
 * Turns the figures the run left in the settings into a total, shows them, and settles the result
 * once at start: record look, score submission, free-play report and wallet. After that the update
 * step only expires the ad note, watches the back key and refreshes the price. The two static
 * flags of GamePlayScript link the screens: they tell this one what kind of run has ended, and the
 * handlers here set them again before the next run loads.
 */
#include "screens/play_again_script.h"

#include <cmath>

#include "ads/game_over_ad.h"
#include "gameplay/game_play_script.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "screens/generic_scene.h"
#include "screens/session.h"
#include "service/constants.h"
#include "service/game.h"
#include "service/helpers.h"
#include "service/high_scores.h"
#include "service/user.h"

using PelkoJump::Constants;
using PelkoJump::Helpers;

namespace {
// A missing object is logged and gives null, so a changed scene path costs one label and not the
// whole screen. Callers must check the result before using it.
template <class T>
T* componentAt(const engine::Behaviour& self, const char* path) {
    engine::GameObject* o = self.find(path);
    if (!o) {
        engine::log::error(std::string("PlayAgainScript: no ") + path);
        return nullptr;
    }
    return o->getComponent<T>();
}

void playSound(engine::GameObject* carrier) {
    if (!carrier) return;
    if (auto* a = carrier->getComponent<engine::AudioSource>()) a->play();
}
}  // namespace

// With 5 coins and a distance of 120 the sum is 16.5 + 120 = 136.5, a tie, which goes to the even
// 136.
int32_t PlayAgainScript::totalScoreOf(int32_t coins, int32_t distance) {
    float total =
        static_cast<float>(coins) * Constants::SCORE_MULTIPLIER + static_cast<float>(distance);
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    return static_cast<int32_t>(std::nearbyint(total));
}

void PlayAgainScript::start() {
    if (noAdNote) noAdNote->setActive(false);
    imagePanel = componentAt<engine::Image>(*this, "Canvas/SafeArea/Panel/mtsCoinsImage");
    coinsText = componentAt<engine::Text>(
        *this, "Canvas/SafeArea/Panel/mtsCoinsImage/coinsPanel/coinsScoreTxt");
    mtsText = componentAt<engine::Text>(*this,
                                        "Canvas/SafeArea/Panel/mtsCoinsImage/mtsPanel/mtsScoreTxt");
    scoreText = componentAt<engine::Text>(*this, "Canvas/SafeArea/Panel/scorePanel/scoreTxt");
    scoreTxt = componentAt<engine::Text>(*this, "Canvas/SafeArea/Panel/scorePanel/score");

    coins = settings().getInt("CoinsInGame");
    score = settings().getInt("ScoreInGame");
    // The total must be set before setBestScore, which compares and submits it.
    totalScore = totalScoreOf(coins, score);
    setBestScore();
    if (coinsText) coinsText->text = Helpers::formatNumber(static_cast<float>(coins));
    if (mtsText) mtsText->text = Helpers::formatNumber(static_cast<float>(score));
    if (scoreText) scoreText->text = Helpers::formatNumber(static_cast<float>(totalScore));
    // This adds to the stored value: a wallet of 100 and a run of 25 coins give 125. It must run
    // once per finished run, or the same coins are paid again.
    settings().setInt("Wallet", settings().getInt("Wallet") + settings().getInt("CoinsInGame"));
    showPrice();
}

// Judges the run against the stored best, which it reads but does not write. The comparison is
// strict, so equalling a best of 136 with 136 gets the ordinary look and the losing sound.
void PlayAgainScript::setBestScore() {
    int32_t best = settings().getInt("BestScore");
    if (best < totalScore) {
        playSound(GamePlayScript::winSound);
        if (imagePanel) imagePanel->sprite = NewRecord;
        if (scoreTxt) scoreTxt->color = {209.0f / 255, 21.0f / 255, 59.0f / 255, 1};
    } else {
        if (scoreTxt) {
            scoreTxt->text = "Score";
            scoreTxt->color = {0.8f, 0.8f, 0.8f, 1};
        }
        playSound(GamePlayScript::loseSound);
        if (imagePanel) imagePanel->sprite = Record;
    }
    // Submission does not depend on the record check: a lower score is sent too, as long as the
    // run was not practice.
    if (!GamePlayScript::practice) startRoutine(Models::HighScores::sendHighScore(totalScore));
    if (GamePlayScript::adFreePlay)
        startRoutine(Models::User::freePlay([this](const auto& r) { onFreePlaySuccess(r); },
                                            [this](const auto& e) { onFreePlayError(e); }));
}

void PlayAgainScript::update() {
    // A negative deadline means no note is showing. The clock must be the unscaled one, as in
    // showRewardedAd where the deadline is set.
    if (noteUntil_ >= 0 && time().unscaledTime >= noteUntil_) {
        noteUntil_ = -1;
        if (noAdNote) noAdNote->setActive(false);
    }
    if (input().getKeyDown(engine::Key::Escape)) onBackPress();
    showPrice();
}

void PlayAgainScript::showPrice() {
    // The price is known once some screen has loaded the game information.
    int32_t price = Models::Game::tokensPerGame;
    // Called every frame, so the text is rebuilt only when the price changes. The shown price
    // starts at -1, which lets a first price of 0 through to clear the label.
    if (!priceTxt || price == shownPrice_) return;
    shownPrice_ = price;
    priceTxt->text = price > 0 ? Helpers::formatNumber(static_cast<float>(price)) +
                                     (price == 1 ? " token" : " tokens")
                               : "";
}

void PlayAgainScript::onBackPress() {
    scenes().loadScene(Constants::HOME_SCENE);
}

void PlayAgainScript::PrecticButton() {
    scenes().loadScene(Constants::GAME_SCENE);
}

void PlayAgainScript::onPlayGame() {
    scenes().loadScene(Constants::GAME_SCENE);
}

void PlayAgainScript::onDashboard() {
    settings().setInt("lastlevel", 1);
    scenes().loadScene(Constants::HIGHSCORE_SCENE);
}

// Both flags are cleared before the request, so a paid run is neither practice nor reported as a
// free one. The game scene loads only from the success callback; after an error the player stays
// here.
void PlayAgainScript::onPlayGameHasSeason(bool hasActiveSeason) {
    if (!hasActiveSeason) return;
    GamePlayScript::practice = false;
    GamePlayScript::adFreePlay = false;
    startRoutine(Models::Game::play([this] { onPlaySucesss(); },
                                    [this](const Models::ErrorModel& e) { onPlayError(e); }));
}

// Skips Game::play, unlike the paid path. The adFreePlay flag makes setBestScore report the free
// play when this run ends.
void PlayAgainScript::onAdRewarded() {
    GamePlayScript::practice = false;
    GamePlayScript::adFreePlay = true;
    onPlaySucesss();
}

void PlayAgainScript::onShowRewardHasSeason(bool hasActiveSeason) {
    if (hasActiveSeason) checkIfCanPlay();
}

void PlayAgainScript::checkIfCanPlay() {
    startRoutine(Models::User::canFreePlay(
        [this](const Models::CanPlayModel& c) { onCanFreePlaySuccess(c); },
        [this](const Models::ErrorModel& e) { onCanFreePlayError(e); }));
}

void PlayAgainScript::onPlaySucesss() {
    scenes().loadScene(Constants::GAME_SCENE);
}

void PlayAgainScript::playPress() {
    startRoutine(GenericScene::hasSeason([this](bool season) { onPlayGameHasSeason(season); },
                                         [this](bool season) {
                                             onPlayGameHasSeason(season);
                                             Session::of(engine()).showNoSeasonAlert(season);
                                         }));
}

void PlayAgainScript::showRewardedAd() {
    GameOverAD* ads = GameOverAD::Instance;
    if (!ads) {
        scenes().loadScene(Constants::GAME_SCENE);
        return;
    }
    // Read before the call, so that nothing ShowRewardedAd does to the pointer can change the
    // answer.
    bool ready = ads->rewardedAd != nullptr;
    ads->ShowRewardedAd();
    if (!ready && noAdNote) {
        noAdNote->setActive(true);
        // Shown at 10.0 s, the note goes at the first update at or after 12.5 s.
        noteUntil_ = time().unscaledTime + kNoteSeconds;
    }
}

// With a season this goes on to checkIfCanPlay, whose handlers do nothing; showing the ad is left
// to showRewardedAd.
void PlayAgainScript::rewardPress() {
    startRoutine(GenericScene::hasSeason([this](bool season) { onShowRewardHasSeason(season); },
                                         [this](bool season) { onShowRewardHasSeason(season); }));
}
