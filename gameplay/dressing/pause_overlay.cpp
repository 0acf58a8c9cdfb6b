/*
 * Compares the wanted state with the overlay's own in each late update and switches it only on a
 * change.
 */
#include "gameplay/dressing/pause_overlay.h"

#include "gameplay/game_play_script.h"

void PauseOverlay::start() {
    if (overlay) overlay->setActive(false);
}

void PauseOverlay::lateUpdate() {
    if (!overlay) return;
    bool paused = GamePlayScript::gamePaused && time().timeScale == 0;
    if (overlay->activeSelf() != paused) overlay->setActive(paused);
}
