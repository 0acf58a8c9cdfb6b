/*
 * Multiplies the width scale by screen width over height and leaves the height scale alone: at 720
 * by 1280, 0.1 becomes 0.05625.
 */
#include "gameplay/dressing/auto_scale.h"

#include "platform/engine.h"
#include "platform/render.h"

void AutoScale::start() {
    // SetScale writes through this pointer, so it has to be set first.
    myTrans = &transform();
    SetScale();
}

void AutoScale::SetScale() {
    const auto& world = engine::renderWorld(engine());
    widthHeightRatio =
        static_cast<float>(world.screenWidth) / static_cast<float>(world.screenHeight);
    myTrans->setLocalScale({widthHeightRatio * scaleOnRatio1.x, scaleOnRatio1.y, 1});
}
