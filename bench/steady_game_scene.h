#pragma once
// The game scene held still for measuring: the camera stands, no stage raises the climb, the
// character hovers at (0, -2), and `barrels` barrels from the scene's own template are spread
// over the view in rows of five from `firstRowY`, every `rowStep` units.
#include <cstdint>

#include "content/game_scene.h"
#include "content/scenes.h"
#include "gameplay/barrel_script.h"
#include "gameplay/game_play_script.h"
#include "platform/box2d/box2d_physics.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "service/constants.h"

namespace bench {

struct SteadyScene {
    int barrels = 0;
    bool moving = true;  // barrels cycle through every motion type; else they stand still
    float firstRowY = 4;
    float rowStep = 3;
};

inline void startSteadyGameScene(engine::Engine& eng, const SteadyScene& s) {
    constexpr float kFrame = 1.0f / 60;
    engine::random::seed(7);
    engine::installBox2DPhysics(eng);
    engine::installHeadlessBackends(eng);
    content::registerScenes(eng.scenes());
    eng.scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
    eng.frame(kFrame);
    engine::Scene& scene = *eng.scenes().activeScene();
    for (int i = 0; i < s.barrels; ++i) {
        engine::Vec3 at{static_cast<float>(i % 5) * 1.6f - 3.2f,
                        s.firstRowY + static_cast<float>(i / 5) * s.rowStep, 1};
        engine::GameObject& b = scene.instantiate(content::barrelTemplate(), at);
        auto* script = b.getComponent<BarrelScript>();
        script->movType = s.moving ? i % 7 : 0;
        script->setBarrelType(1 + i % 2);
        b.transform.setLocalRotationZ(static_cast<float>((i * 37) % 360));
    }
    for (auto& o : scene.objects())
        if (auto* gp = o->getComponent<GamePlayScript>()) {
            gp->gameSpeed = 0;
            gp->nextLvlScore = INT32_MAX;
        }
    auto* player = eng.scenes().find("PenguinPlayer");
    auto* body = player->getComponent<engine::Rigidbody2D>();
    body->setGravityScale(0);
    body->setVelocity({0, 0});
    player->transform.setLocalPosition({0, -2, 0});
    eng.frame(kFrame);
}

}  // namespace bench
