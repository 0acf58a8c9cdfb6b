/*
 * Builds the game-over screen's policy for the shared controller and gives up the static Instance
 * when the object goes.
 */
#include "ads/game_over_ad.h"

#include "service/constants.h"

GameOverAD* GameOverAD::Instance = nullptr;

namespace {
AdControllerPolicy gameOverPolicy() {
    AdControllerPolicy p;
    p.idsFromSettings = false;
    p.logStartBeforeInit = true;
    p.loadAllOnInit = false;
    // The base tests for an index of 0 or more, so -1 loads no scene.
    p.bannerClosedScene = -1;
    p.interstitialClosedReloadsAndPlays = false;
    p.rewardedInterstitialClosedScene = PelkoJump::Constants::GAME_SCENE;
    return p;
}
}  // namespace

GameOverAD::GameOverAD() : AdController(gameOverPolicy()) {}

GameOverAD::~GameOverAD() {
    if (Instance == this) Instance = nullptr;
}
