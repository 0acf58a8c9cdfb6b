/*
 * Answers from the scene manager's active and loaded scenes alone, keeping no state of its own.
 */
#include "content/link_gate.h"

#include "service/constants.h"

namespace content {

bool linkMayArrive(const engine::SceneManager& scenes) {
    using PelkoJump::Constants;
    if (scenes.activeSceneIndex() != Constants::GAME_SCENE) return true;
    // The game scene can stay active under the game-over screen, so the loaded scenes are searched
    // as well.
    for (auto& scene : scenes.loaded())
        if (scene->buildIndex() == Constants::PLAYAGAIN_SCENE) return true;
    return false;
}

}  // namespace content
