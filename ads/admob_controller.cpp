/*
 * Builds the menu's policy for the shared controller and gives up the static Instance when the
 * object goes.
 */
#include "ads/admob_controller.h"

#include "service/constants.h"

AdmobController* AdmobController::Instance = nullptr;

namespace {
AdControllerPolicy menuPolicy() {
    AdControllerPolicy p;
    p.idsFromSettings = true;
    p.logStartBeforeInit = false;
    p.loadAllOnInit = true;
    p.bannerClosedScene = PelkoJump::Constants::HOME_SCENE;
    p.interstitialClosedReloadsAndPlays = true;
    p.rewardedInterstitialClosedScene = PelkoJump::Constants::HOME_SCENE;
    return p;
}
}  // namespace

AdmobController::AdmobController() : AdController(menuPolicy()) {}

AdmobController::~AdmobController() {
    // A newer controller may already have taken Instance over, so only its current holder clears
    // it.
    if (Instance == this) Instance = nullptr;
}
