#pragma once
// The player character "PenguinPlayer": flying and steering, hiding in barrels and being
// fired from them, standing on a log and bouncing off it, and the game-over check.
#include <cstdint>

#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

class BarrelScript;
class FloorScript;

class PlayerMovementScript : public engine::Behaviour {
  public:
    enum class Tilt { Left, Right, None };  // "left", "right", "none"

    float speed = 0;  // sideways speed on desktops, world units per second
    engine::Vec3 dir;
    engine::Animator* explosionAnim = nullptr;
    engine::GameObject* explosion = nullptr;
    engine::GameObject* barrel = nullptr;      // the barrel the character sits in
    engine::GameObject* lastBarrel = nullptr;  // cannot catch the character until cleared
    engine::SpriteRenderer* barrelRenderer = nullptr;
    BarrelScript* barrelScript = nullptr;
    engine::Animator* pelkoAnimator = nullptr;
    bool jump = false;  // standing on a log, waiting for the jump animation's hand-over
    engine::SpriteRenderer* renderer = nullptr;
    engine::SpriteRenderer* explosionRenderer = nullptr;
    FloorScript* floor = nullptr;
    float bounceNormalValue = 0;
    bool impulse = false;  // carried by a power coin's boost: the camera leads further
    bool lookingLeft = false;
    bool lookingRight = false;
    engine::RoutineHandle shootedCoroutine;

    static bool inBarrel;
    static bool shooted;  // a shot is under way
    static engine::GameObject* player;
    static engine::Rigidbody2D* body;
    // Game-over checks that fired in this process; the headless summary reports it.
    static int32_t gameOvers;

    void start() override;
    void update() override;
    void onTriggerEnter(engine::GameObject& other) override;
    void onApplicationQuit() override;
    void onDestroy() override;

    // On a tap, and by the automatic barrel's routine.
    void ShootPlayer();
    // A log hands itself over when the character lands on it.
    void setJump(float bounceValue, FloorScript* floor);
    bool getImpulse() const { return impulse; }
    void setImpulse() { impulse = true; }

  private:
    Tilt tiltDirection();
    void horizontalControl();
    void tiltAfterJump();
    void setDefaultRotation();
    void startJump();
    void checkGameOver();
    void setAlpha(float alpha);
    engine::Routine automaticShot();
    engine::Routine releaseLastBarrel();
};
