#pragma once
// The screens around the game: the loading scene (0), the main menu (1) and how to play (3).
// Each builder says beside its layout which button calls which public operation.
#include "platform/scene.h"

namespace content {

void buildLoadingScene(engine::Scene& scene);
void buildMenuScene(engine::Scene& scene);
void buildTutorialScene(engine::Scene& scene);

}  // namespace content
