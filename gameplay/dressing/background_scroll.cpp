#include "gameplay/dressing/background_scroll.h"

#include <cmath>

#include "platform/render.h"

void backgroundScroll::update() {
    auto* renderer = gameObject().getComponent<engine::SpriteRenderer>();
    if (!renderer) return;
    float turns = std::fmod(static_cast<float>(time().time) * speed, 1.0f);
    renderer->material.textureOffset = {0, turns};
}
