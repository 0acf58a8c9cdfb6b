#pragma once
// The game scene (build index 2): camera, character, shot flash, side walls, zone probe,
// sounds, barrel models, HUD, and the barrel template the zone generator instantiates.
#include "platform/math.h"
#include "platform/scene.h"

namespace content {

// The scene's tuning, in world units, seconds and kilograms (portrait 540 × 960 reference).
struct GameSceneValues {
    static constexpr float cameraSize = 8;  // half the view's height: the view is 9 × 16
    static constexpr float gravity = -9.81f;
    static constexpr float playerMass = 7;  // a shot's impulse of 200 launches at 28.6 u/s
    static constexpr float playerGravityScale = 3.5f;  // as after a shot, so bounces match
    static constexpr engine::Vec3 playerStart{0, -1, 0};
    static constexpr engine::Vec2 playerSprite{1.2f, 1.2f};
    static constexpr engine::Vec2 playerTrigger{0.9f, 1.1f};
    static constexpr engine::Vec2 barrelSprite{1.6f, 2.0f};
    static constexpr engine::Vec2 barrelTrigger{1.2f, 1.6f};
    static constexpr engine::Vec2 flashSprite{0.45f, 0.45f};  // scaled ×(w/h × 7) by the character
    static constexpr engine::Vec2 wallTrigger{2.0f, 40.0f};
    static constexpr engine::Vec2 zoneProbe{12.0f, 0.5f};
    static constexpr engine::Vec2 background{9.0f, 16.0f};
    // For the log and coin templates of the level.
    static constexpr engine::Vec2 logSprite{2.4f, 0.5f};
    static constexpr engine::Vec2 coinSprite{1.25f, 1.25f};
};

void buildGameScene(engine::Scene& scene);

// A barrel tagged "Barrel": sprite, trigger area and BarrelScript.
engine::Template barrelTemplate();

}  // namespace content
