/*
 * Moves the player through three situations, told apart by inBarrel and jump: sitting in a barrel,
 * waiting on a log, or flying and steering. A barrel hit and setJump bring the character to rest
 * by making its body static; ShootPlayer and startJump make it dynamic again and give it its push.
 * update picks the branch each frame and ends the run once the character has dropped below the
 * screen. The static members are shared between instances, and GamePlayScript::gamePaused halts
 * both steering and shooting.
 */
#include "gameplay/player_movement_script.h"

#include <cmath>

#include "gameplay/barrel_script.h"
#include "gameplay/floor_script.h"
#include "gameplay/game_play_script.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "service/constants.h"

using engine::RigidbodyType2D;
using engine::Vec3;

// Static members outlive the scene, so start resets the two flags for each run; gameOvers is left
// out of that and keeps counting.
bool PlayerMovementScript::inBarrel = false;
bool PlayerMovementScript::shooted = false;
engine::GameObject* PlayerMovementScript::player = nullptr;
engine::Rigidbody2D* PlayerMovementScript::body = nullptr;
int32_t PlayerMovementScript::gameOvers = 0;

namespace {
constexpr float kShotImpulse = 200;
constexpr float kGravityAfterShot = 3.5f;
constexpr float kTiltDegrees = 15;
}  // namespace

void PlayerMovementScript::start() {
    inBarrel = false;
    shooted = false;
    speed = 20;
    player = find("PenguinPlayer");
    body = player ? player->getComponent<engine::Rigidbody2D>() : nullptr;
    renderer = player ? player->getComponent<engine::SpriteRenderer>() : nullptr;
    explosion = find("barrelExplosion");
    pelkoAnimator = gameObject().getComponent<engine::Animator>();
    if (explosion) {
        explosionAnim = explosion->getComponent<engine::Animator>();
        explosionRenderer = explosion->getComponent<engine::SpriteRenderer>();
        const engine::RenderWorld& world = engine::renderWorld(engine());
        // The casts keep the ratio from being cut to a whole number: 1080 by 1920 gives 0.5625 *
        // 7, a scale of about 3.94, where integer division would give 0.
        float s =
            static_cast<float>(world.screenWidth) / static_cast<float>(world.screenHeight) * 7;
        explosion->transform.setLocalScale({s, s, 1});
    }
}

void PlayerMovementScript::update() {
    if (GamePlayScript::gamePaused) return;
    // This can set gamePaused in the middle of the frame; a tap handled further down is then
    // refused by ShootPlayer, which tests the flag again.
    checkGameOver();
    if (inBarrel) {
        // Ride along with a sliding or turning barrel.
        if (barrel) transform().setLocalPosition(barrel->transform.localPosition());
    } else if (!jump) {
        horizontalControl();
    } else if (pelkoAnimator && pelkoAnimator->isInTransition(0)) {
        // startJump clears jump, so this branch runs once per landing and the lean is chosen at
        // take-off. Until the transition begins, the character cannot be steered.
        startJump();
        tiltAfterJump();
    }
    if (input().getMouseButtonDown(0) && inBarrel && !shooted) ShootPlayer();
}

// Also leaves the raw sideways acceleration in dir, which horizontalControl scales by the frame
// time. Left is tested first, so it wins when both arrow keys are down.
PlayerMovementScript::Tilt PlayerMovementScript::tiltDirection() {
    float ax = input().acceleration().x;
    dir = {ax, 0, 0};
    if (ax < 0 || input().getKey(engine::Key::LeftArrow)) return Tilt::Left;
    if (ax > 0 || input().getKey(engine::Key::RightArrow)) return Tilt::Right;
    return Tilt::None;
}

void PlayerMovementScript::horizontalControl() {
    Tilt t = tiltDirection();
    float dt = time().deltaTime;
    dir = dir * dt;
    if (t == Tilt::None) return;
    // Steering against the lean taken at the jump stands the character upright again.
    if (t == Tilt::Left && lookingRight) setDefaultRotation();
    if (t == Tilt::Right && lookingLeft) setDefaultRotation();
    float dx;
    // With speed 20 and a frame of 0.02 s, a key moves the character 0.4 units; on a phone an
    // acceleration of 0.5 gives 40 * 0.01, also 0.4.
    if (input().isMobilePlatform()) {
        // The tilt's sign already points the way.
        dx = (speed + 20) * dir.x;
    } else {
        dx = (t == Tilt::Left ? -speed : speed) * dt;
    }
    Vec3 p = transform().position();
    transform().setPosition({p.x + dx, p.y, p.z});
}

// Positive angles turn counter-clockwise, so leaning left is +15. The flags remember the lean for
// horizontalControl.
void PlayerMovementScript::tiltAfterJump() {
    switch (tiltDirection()) {
        case Tilt::Left:
            lookingLeft = true;
            transform().setLocalRotationZ(kTiltDegrees);
            break;
        case Tilt::Right:
            lookingRight = true;
            transform().setLocalRotationZ(-kTiltDegrees);
            break;
        case Tilt::None:
            setDefaultRotation();
            break;
    }
}

void PlayerMovementScript::setDefaultRotation() {
    lookingLeft = false;
    lookingRight = false;
    transform().setLocalRotationZ(0);
}

void PlayerMovementScript::setAlpha(float alpha) {
    if (renderer) renderer->material.color.a = alpha;
}

void PlayerMovementScript::onTriggerEnter(engine::GameObject& other) {
    if (other.compareTag("Wall")) {
        float x = other.transform.localPosition().x;
        float w = renderer ? renderer->bounds().size.x : 0;
        Vec3 p = transform().localPosition();
        // The sign of the wall's x tells the side: a wall at -3 and a sprite 1 wide put the
        // character at -2, one width inwards.
        transform().setLocalPosition({x < 0 ? x + w : x - w, p.y, p.z});
    }
    // Just after a shot the character can still overlap the barrel it left; without this test it
    // could be caught again at once.
    if (lastBarrel && &other == lastBarrel) return;
    if (!other.compareTag("Barrel") || inBarrel) return;
    // The previous shot's timer must not run on: caught after 0.3 s and fired again at 0.4 s, the
    // character would have its new lastBarrel cleared at 0.5 s, only 0.1 s into the flight.
    if (shootedCoroutine) stopRoutine(shootedCoroutine);

    inBarrel = true;
    barrel = lastBarrel = &other;
    barrelScript = other.getComponent<BarrelScript>();
    barrelRenderer = other.getComponent<engine::SpriteRenderer>();
    if (barrelScript) barrelScript->startBlinking();

    transform().setLocalPosition(other.transform.localPosition());
    // Gravity does not pull a static body, so the barrel's position alone decides where the
    // character is during the ride.
    if (body) body->setBodyType(RigidbodyType2D::Static);
    setAlpha(0);

    if (barrelScript && barrelScript->barrelType == 2) startRoutine(automaticShot());
}

// If a tap empties the barrel during the wait, barrel is null and ShootPlayer returns without a
// second shot.
engine::Routine PlayerMovementScript::automaticShot() {
    co_await engine::WaitForSeconds{0.2f};
    ShootPlayer();
}

engine::Routine PlayerMovementScript::releaseLastBarrel() {
    co_await engine::WaitForSeconds{0.5f};
    // A character sitting in a barrel by now has lastBarrel naming that barrel, so it must stay.
    if (!inBarrel) lastBarrel = nullptr;
}

void PlayerMovementScript::ShootPlayer() {
    if (GamePlayScript::gamePaused || !barrel) return;
    shooted = true;
    if (auto* shot = GamePlayScript::ShotSound
                         ? GamePlayScript::ShotSound->getComponent<engine::AudioSource>()
                         : nullptr)
        shot->play();
    if (barrelScript) barrelScript->stopBlink();

    engine::Transform& b = barrel->transform;
    if (explosion) {
        // The flash sits at the barrel's mouth, along its axis.
        explosion->transform.setLocalRotationZ(b.localRotationZ());
        float z = b.localEulerAngles().z * engine::kDegToRad;
        float hE = explosionRenderer ? explosionRenderer->bounds().size.y : 0;
        float hB = barrelRenderer ? barrelRenderer->bounds().size.y : 0;
        // Half of each height: a flash 2 high and a barrel 3 high give 2.5. The axis at angle z is
        // (-sin z, cos z), so 0 points up and 90 degrees points left.
        float reach = hE * 0.5f + hB * 0.5f;
        Vec3 bp = b.localPosition();
        explosion->transform.setLocalPosition(
            {bp.x - reach * std::sin(z), bp.y + reach * std::cos(z), 1});
        if (explosionAnim) {
            // Puts the animated values back to rest first; play then starts from time 0 even if
            // the last flash is still running.
            explosionAnim->rebind();
            explosionAnim->play("BarrelExplosion");
        }
    }

    // Must come before addForce, since a static body does not respond to forces.
    if (body) body->setBodyType(RigidbodyType2D::Dynamic);
    setAlpha(1);
    transform().setLocalPosition(b.localPosition());
    transform().setLocalRotationZ(b.localRotationZ());
    if (body) {
        body->setGravityScale(kGravityAfterShot);
        float z = transform().localEulerAngles().z * engine::kDegToRad;
        body->addForce({-kShotImpulse * std::sin(z), kShotImpulse * std::cos(z)},
                       engine::ForceMode2D::Impulse);
    }
    // Cleared only now, because the flash and the launch read the barrel's transform. lastBarrel
    // stays set until the timer started below clears it.
    barrel = nullptr;
    inBarrel = false;
    shooted = false;
    shootedCoroutine = startRoutine(releaseLastBarrel());
}

void PlayerMovementScript::setJump(float bounceValue, FloorScript* log) {
    jump = true;
    transform().setLocalRotationZ(0);
    impulse = false;
    bounceNormalValue = bounceValue;
    floor = log;
    // Playing a state drops any transition in progress, so isInTransition stays false until
    // jumpAnimation begins a transition of its own. That is update's signal to call startJump.
    if (pelkoAnimator) pelkoAnimator->play("jumpAnimation");
    if (body) body->setBodyType(RigidbodyType2D::Static);
}

void PlayerMovementScript::startJump() {
    jump = false;
    if (GamePlayScript::bounceSound) GamePlayScript::bounceSound->play();
    if (floor) floor->removeFloor();
    if (body) {
        body->setBodyType(RigidbodyType2D::Dynamic);
        // The velocity is replaced, not added to, so earlier motion does not change the bounce.
        body->setVelocity({0, bounceNormalValue});
    }
}

void PlayerMovementScript::checkGameOver() {
    engine::RenderWorld& world = engine::renderWorld(engine());
    engine::Camera* cam = world.mainCamera();
    if (!cam) return;
    float bottom = cam->screenToWorldPoint({static_cast<float>(world.screenWidth), 0, 0}).y;
    // One unit of margin: with the screen's bottom at -5 the run ends only below -6.
    if (!(transform().localPosition().y < bottom - 1)) return;

    settings().setInt("CoinsInGame", GamePlayScript::coinsNumberScore);
    settings().setInt("ScoreInGame", GamePlayScript::mtsNumberScore);
    if (body) body->setBodyType(RigidbodyType2D::Static);
    // Makes update return early from the next frame on, so one fall is counted once.
    GamePlayScript::gamePaused = true;
    if (auto* frame = find("Camera")) frame->setActive(false);
    scenes().loadScene(PelkoJump::Constants::PLAYAGAIN_SCENE, engine::LoadSceneMode::Additive);
    ++gameOvers;
}

// Compares the score stored at the last game over; a run still in progress is not part of it.
void PlayerMovementScript::onApplicationQuit() {
    int32_t last = settings().getInt("ScoreInGame");
    if (last > settings().getInt("BestScore")) settings().setInt("BestScore", last);
}

void PlayerMovementScript::onDestroy() {
    // Only the object the shared pointers refer to may clear them; otherwise a late destruction
    // could wipe what a newer start has set.
    if (player == &gameObject()) {
        player = nullptr;
        body = nullptr;
    }
}
