#pragma once
// The game scene (build index 2): camera and background, character, shot flash, side walls,
// zone probe, sounds, barrel models, HUD, the three zone generators and the templates of
// their pools (barrel, barrel coin, log, broken log, coin).
#include "platform/math.h"
#include "platform/scene.h"

namespace content {

// The scene's tuning, in world units, seconds and kilograms (portrait 540 × 960 reference).
struct GameSceneValues {
    static constexpr float cameraSize = 8;  // half the view's height: the view is 9 × 16
    static constexpr float gravity = -9.81f;
    static constexpr float playerMass = 5.75f;  // a shot's impulse of 200 launches at 34.8 u/s
    static constexpr float playerGravityScale = 3.5f;  // as after a shot, so bounces match
    static constexpr engine::Vec3 playerStart{0, -1, 0};
    static constexpr engine::Vec2 playerSprite{1.2f, 1.2f};
    static constexpr engine::Vec2 playerTrigger{0.9f, 1.1f};
    static constexpr engine::Vec2 barrelSprite{1.6f, 2.0f};
    static constexpr engine::Vec2 barrelTrigger{1.2f, 1.6f};
    static constexpr engine::Vec2 flashSprite{0.45f, 0.45f};  // scaled ×(w/h × 7) by the character
    static constexpr engine::Vec2 wallTrigger{2.0f, 40.0f};
    // From the screen edge out to the wall's box. A push leaves the character one body width
    // (1.2) inside the wall, its half-box (up to 0.55) clear of the box by 0.65 + wallGap. The
    // physics sees it next only after up to two frames of steering (2 x 20 / 60) and a step of
    // the fastest sideways shot (34.8 / 50): less than that clearance, so a new touch is a new
    // contact and pushes again, instead of one long contact that lets it through.
    static constexpr float wallGap = 0.8f;
    static constexpr engine::Vec2 zoneProbe{12.0f, 0.5f};
    static constexpr engine::Vec2 background{9.0f, 16.0f};
    static constexpr engine::Vec2 logSprite{2.4f, 0.5f};
    // A log's trigger reaches above its top, so that a falling character is caught in the
    // first physics step of the contact while its lower third is still clear of the log: up
    // to about 37 units per second at 50 steps a second.
    static constexpr engine::Vec2 logTrigger{2.4f, 1.1f};
    static constexpr engine::Vec2 logTriggerOffset{0, 0.3f};
    // Coins are scaled by (w / h) × 1.3 when pooled: about 0.91 units wide on a phone.
    static constexpr engine::Vec2 coinSprite{1.25f, 1.25f};
    static constexpr float coinTriggerRadius = 0.55f;
    // The day sky is drawn over the night sky; both tile vertically and drift slowly.
    static constexpr float skyScroll = 0.02f;  // texture turns per second
    // The background's scale at an aspect ratio of 1: the 9 × 16 skies fill the view's width
    // at any aspect.
    static constexpr engine::Vec2 backgroundOnRatio1{16.0f / 9.0f, 1.0f};
    // The pause overlay's dimming: the night sky's deep blue, a little more than half opaque.
    static constexpr engine::Color pauseDim{0.04f, 0.09f, 0.19f, 0.6f};
};

void buildGameScene(engine::Scene& scene);

// A barrel tagged "Barrel": sprite, trigger area and BarrelScript.
engine::Template barrelTemplate();
// A whole log (FloorScript floorType 0) and a broken one (floorType 1): sprite, static body
// with gravity scale 0, trigger area.
engine::Template logTemplate();
engine::Template brokenLogTemplate();
// A power coin of the coin fields and a plain coin of the barrel zones: sprite, trigger area,
// CoinCollisionScript and a spin.
engine::Template coinTemplate();
engine::Template barrelCoinTemplate();

}  // namespace content
