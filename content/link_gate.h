#pragma once
// When a link from another launch may reach the screens: not while a run is going on (the game
// scene is active and its game-over screen has not come up on top), so a link never cuts a run
// off; it waits until the run is over.
#include "platform/scene.h"

namespace content {

bool linkMayArrive(const engine::SceneManager& scenes);

}  // namespace content
