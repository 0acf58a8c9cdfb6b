/*
 * Converts the screen's left and right borders to world x through the main camera, once at start,
 * and moves the two wall objects there.
 */
#include "gameplay/wall_script.h"

#include "platform/engine.h"
#include "platform/render.h"

void WallScript::start() {
    const engine::RenderWorld& world = engine::renderWorld(engine());
    engine::Camera* cam = world.mainCamera();
    // Without a main camera the walls keep their scene positions.
    if (!cam) return;
    float left = cam->screenToWorldPoint({0, 0, 0}).x;
    float right = cam->screenToWorldPoint({static_cast<float>(world.screenWidth),
                                           static_cast<float>(world.screenHeight), 0})
                      .x;
    if (engine::GameObject* l = find("LeftSide")) l->transform.setLocalPosition({left, 0, 1});
    if (engine::GameObject* r = find("RightSide")) r->transform.setLocalPosition({right, 0, 1});
}
