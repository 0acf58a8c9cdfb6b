#include "gameplay/dressing/bg_scripts.h"

#include "gameplay/game_play_script.h"
#include "platform/render.h"

void BgScripts::start() {
    alpha = 1;
    dayBG = find("DayBg");
}

void BgScripts::update() {
    if (GamePlayScript::gamePaused) return;
    executeBGTransition();
}

void BgScripts::executeBGTransition() {
    if (!executingBGTransition || !dayBG) return;
    auto* renderer = dayBG->getComponent<engine::SpriteRenderer>();
    if (!renderer) return;
    // The colour is set before the step, so the value that ends a fade is never shown, and
    // alpha is left unclamped for the next fade to start from.
    const float step = time().deltaTime * 0.1f;
    if (actualAmbient == 1) {
        renderer->material.color = {1, 1, 1, alpha};
        alpha += step;
        if (alpha >= 1) {
            actualAmbient = 0;
            executingBGTransition = false;
        }
    } else if (actualAmbient == 0) {
        renderer->material.color = {1, 1, 1, alpha};
        alpha -= step;
        if (alpha <= 0) {
            actualAmbient = 1;
            executingBGTransition = false;
        }
    }
}
