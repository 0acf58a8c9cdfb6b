#include "content/scenes.h"

#include "content/game_scene.h"
#include "service/constants.h"

namespace content {

using PelkoJump::Constants;

namespace {
// A scene whose content has not been built yet: just its camera, so it loads and runs.
void bareScene(engine::Scene& scene) {
    scene.createObject("Main Camera");
}
}  // namespace

void registerScenes(engine::SceneManager& scenes) {
    scenes.registerScene(Constants::LOADING_SCENE, "Loading", bareScene);
    scenes.registerScene(Constants::HOME_SCENE, "Menu", bareScene);
    scenes.registerScene(Constants::GAME_SCENE, "Game", buildGameScene);
    scenes.registerScene(Constants::TUTORIAL_SCENE, "HowToPlay", bareScene);
    scenes.registerScene(Constants::HIGHSCORE_SCENE, "Leaderboard", bareScene);
    scenes.registerScene(Constants::PLAYAGAIN_SCENE, "GameOver", bareScene);
}

}  // namespace content
