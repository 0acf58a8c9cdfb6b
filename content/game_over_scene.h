#pragma once
// The game-over screen (build index 5), loaded on top of the finished run: a dimmed backdrop
// that takes every press, the results panel and the buttons onward, with PlayAgainScript.
#include "platform/scene.h"

namespace content {

void buildGameOverScene(engine::Scene& scene);

}  // namespace content
