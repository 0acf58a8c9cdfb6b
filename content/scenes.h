#pragma once
// The build settings: every scene by build index, as the game loads them.
#include "platform/scene.h"

namespace content {

void registerScenes(engine::SceneManager& scenes);

}  // namespace content
