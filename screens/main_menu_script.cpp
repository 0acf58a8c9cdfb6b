#include "screens/main_menu_script.h"

#include "ads/admob_controller.h"
#include "ads/graphql_client.h"
#include "gameplay/game_play_script.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "service/config.h"
#include "service/constants.h"
#include "service/helpers.h"
#include "service/user.h"

using PelkoJump::Constants;

void MainMenuScript::playGamePress() {
    scenes().loadScene(Constants::GAME_SCENE);
}

void MainMenuScript::howToPlayPress() {
    settings().setInt("lastlevel", 1);
    scenes().loadScene(Constants::TUTORIAL_SCENE);
}

void MainMenuScript::highScorePress() {
    settings().setInt("lastlevel", 1);
    scenes().loadScene(Constants::HIGHSCORE_SCENE);
}

void MainMenuScript::freePlayPress() {
    GamePlayScript::practice = true;
    onPlaySucesss();
}

void MainMenuScript::Play() {
    AdmobController* ads = AdmobController::Instance;
    GraphQLClient* config = GraphQLClient::Instance;
    // Without a controller, or while the ad configuration has not enabled rewarded ads (not
    // fetched yet, disabled by the service, no network), the button plays at once, as the ad
    // configuration's own play action does: a player is never left at a dead button.
    if (!ads || !config || !config->rewardIdStatus) {
        if (config)
            config->OnPlayButtonClicked();
        else
            scenes().loadScene(Constants::GAME_SCENE);
        return;
    }
    bool ready = ads->rewardedAd != nullptr;
    ads->ShowRewardedAd();
    // The controller only logs that none is ready: the player is told.
    if (!ready) showNoAdNote();
}

void MainMenuScript::showNoAdNote() {
    if (noAdTxt) noAdTxt->text = "No ad available";
    if (noAdNote) {
        noAdNote->setActive(true);
        noteUntil_ = float(time().unscaledTime) + kNoteSeconds;
    }
}

void MainMenuScript::showRewardedVideoButtonClicked() {
    scenes().loadScene(Constants::GAME_SCENE);
}

void MainMenuScript::onAdRewarded() {
    GamePlayScript::practice = false;
    GamePlayScript::adFreePlay = true;
    onPlaySucesss();
}

void MainMenuScript::PrivacyPolicyButton() {
    const std::string& url = PelkoJump::Config::current().PRIVACY_POLICY_URL;
    if (url.empty()) {
        engine::log::error("MainMenuScript: no privacy policy page is configured");
        return;
    }
    engine().app().openURL(url);
}

void MainMenuScript::onPlaySucesss() {
    settings().setInt("lastlevel", 1);
    scenes().loadScene(Constants::GAME_SCENE);
}

void MainMenuScript::start() {
    if (noAdNote) noAdNote->setActive(false);
    showPlayer();
}

void MainMenuScript::update() {
    if (input().getKeyDown(engine::Key::Escape)) engine().app().quit();
    if (noteUntil_ >= 0 && time().unscaledTime >= noteUntil_) {
        noteUntil_ = -1;
        if (noAdNote) noAdNote->setActive(false);
    }
    showPlayer();
}

void MainMenuScript::showPlayer() {
    if (!playerTxt) return;
    // Signed in, for the screens: a stored token (what Auth::isLogin reads; the menu asks the
    // store itself, it sends nothing); the figures once a profile has come.
    bool signedIn =
        !settings().getString(Constants::API_TOKEN).empty() && Models::User::user.id != 0;
    int tokens = Models::User::user.tokens;
    int best = settings().getInt("BestScore");
    if (shownOnce_ && signedIn == shownSignedIn_ && tokens == shownTokens_ && best == shownBest_)
        return;
    shownOnce_ = true;
    shownSignedIn_ = signedIn;
    shownTokens_ = tokens;
    shownBest_ = best;
    if (baseFontSize_ == 0) baseFontSize_ = playerTxt->fontSize;
    playerTxt->text = signedIn ? "Tokens " + PelkoJump::Helpers::formatNumber(float(tokens)) +
                                     "   Best " + PelkoJump::Helpers::formatNumber(float(best))
                               : "Not signed in";
    playerTxt->fontSize = engine::fitFontSize(*playerTxt, baseFontSize_, 16);
}
