/*
 * Derives the texture offset from total game time, so no per-frame error adds up.
 */
#include "gameplay/dressing/background_scroll.h"

#include <cmath>

void backgroundScroll::start() {
    renderer_ = gameObject().getComponent<engine::SpriteRenderer>();
}

void backgroundScroll::update() {
    if (!renderer_) return;
    // Keeps only the fraction of a turn: speed 0.25 at 10 seconds gives 2.5, so 0.5.
    float turns = std::fmod(static_cast<float>(time().time) * speed, 1.0f);
    renderer_->material.textureOffset = {0, turns};
}
