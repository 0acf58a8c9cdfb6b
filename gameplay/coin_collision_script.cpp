/*
 * Reacts to the character entering a coin's trigger: plays the sound, throws the character if
 * impulse is set, then parks the coin and raises the run's coin count. start takes the parking
 * place from the screen's right edge and keeps the render world, which the throw needs for its
 * height test.
 */
#include "gameplay/coin_collision_script.h"

#include "gameplay/game_play_script.h"
#include "gameplay/player_movement_script.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace {
// A power coin collected this far above the camera centre or higher gives the weak push.
constexpr double kHighPerPixel = 0.009;
constexpr float kWeakPush = 14;
constexpr float kParkBeyond = 200;
}  // namespace

void CoinCollisionScript::start() {
    world_ = &engine::renderWorld(engine());
    if (engine::Camera* cam = world_->mainCamera())
        outOfScreenX = cam->screenToWorldPoint({static_cast<float>(world_->screenWidth),
                                                static_cast<float>(world_->screenHeight), 0})
                           .x;
}

void CoinCollisionScript::PlaySound() {
    if (!GamePlayScript::coinSound) return;
    if (auto* source = GamePlayScript::coinSound->getComponent<engine::AudioSource>())
        source->play();
}

void CoinCollisionScript::onTriggerEnter(engine::GameObject& other) {
    if (!other.compareTag("Player")) return;
    PlaySound();
    if (impulse) {
        // Covers a trigger that arrives before start has set world_.
        if (!world_) world_ = &engine::renderWorld(engine());
        engine::Camera* cam = world_->mainCamera();
        double p = other.transform.localPosition().y;
        double cy = cam ? cam->transform().localPosition().y : 0;
        auto* body = other.getComponent<engine::Rigidbody2D>();
        auto* character = other.getComponent<PlayerMovementScript>();
        // On a screen 1280 high the limit lies 1280 * 0.009 = 11.52 units above the camera centre.
        // Below it the push is 34 and setImpulse is called; from there up it is 14 without that
        // call.
        if (p < cy + static_cast<double>(world_->screenHeight) * kHighPerPixel) {
            if (body) body->setVelocity({0, static_cast<float>(PlayerBounce)});
            if (character) character->setImpulse();
        } else if (body) {
            body->setVelocity({0, kWeakPush});
        }
        engine::Transform& t = other.transform;
        // Turns the character upright: at 30 degrees, 30 - 30 leaves 0.
        t.setLocalRotationZ(t.localRotationZ() - t.eulerAngles().z);
    }
    // The coin is moved and not destroyed, because its pool still points to it.
    transform().setLocalPosition({outOfScreenX + kParkBeyond, 0, 1});
    ++GamePlayScript::coinsNumberScore;
}
