/*
 * Fills the two tables the game draws its screens from: the dialog template for each alert kind,
 * and the builder for each scene's build index. One call to registerScenes does both, dialogs
 * first, so alerts have their templates before any scene is registered.
 */
#include "content/scenes.h"

#include "content/game_over_scene.h"
#include "content/game_scene.h"
#include "content/leaderboard_scene.h"
#include "content/screen_scenes.h"
#include "content/ui_builder.h"
#include "screens/alert_presenter.h"
#include "service/constants.h"

namespace content {

using PelkoJump::Constants;

// The dialog each kind of alert request is shown in.
void registerAlertDialogs() {
    // The reference return type matters: without it the lambda would return a copy, and the
    // assignments below would leave the table unchanged. The enum's value is the index, so the
    // table needs a slot for each kind.
    auto at = [](AlertKind k) -> engine::Template& {
        return AlertPresenter::templates[static_cast<size_t>(k)];
    };
    // Three flags in a row are easy to swap: the order is title, cancel, token buttons.
    auto options = [](bool title, bool cancel, bool tokens, const char* icon) {
        ui::DialogOptions o;
        o.withTitle = title;
        o.withCancel = cancel;
        o.withTokenButtons = tokens;
        o.icon = icon;
        return o;
    };
    at(AlertKind::WithTitle) = ui::dialog(options(true, true, false, ""));
    at(AlertKind::NoTitle) = ui::dialog(options(false, true, false, ""));
    at(AlertKind::SingleButton) = ui::dialog(options(true, false, false, ""));
    at(AlertKind::NotEnoughTokens) = ui::dialog(options(true, true, true, "coin"));
    at(AlertKind::Offline) = ui::dialog(options(true, true, false, "icon_offline"));
}

void registerScenes(engine::SceneManager& scenes) {
    registerAlertDialogs();
    scenes.registerScene(Constants::LOADING_SCENE, "Loading", buildLoadingScene);
    scenes.registerScene(Constants::HOME_SCENE, "Menu", buildMenuScene);
    scenes.registerScene(Constants::GAME_SCENE, "Game", buildGameScene);
    scenes.registerScene(Constants::TUTORIAL_SCENE, "HowToPlay", buildTutorialScene);
    scenes.registerScene(Constants::HIGHSCORE_SCENE, "Leaderboard", buildLeaderboardScene);
    scenes.registerScene(Constants::PLAYAGAIN_SCENE, "GameOver", buildGameOverScene);
}

}  // namespace content
