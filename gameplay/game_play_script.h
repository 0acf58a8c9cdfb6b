#pragma once
// The controller of the game scene: one run, from the scene's start to the game-over check or
// the back key. Owns the run state the other gameplay behaviours share (static members).
#include <cstdint>

#include "platform/audio.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"

class BgScripts;
class PlayerMovementScript;

class GamePlayScript : public engine::Behaviour {
  public:
    // Shared run state, one copy for the process. The object pointers are valid while the game
    // scene is loaded and null after it has gone.
    static int32_t mtsNumberScore;  // distance of the run, feet
    static int32_t coinsNumberScore;
    static bool gamePaused;  // paused, or the run is over
    static bool practice;    // set by the screen that starts the run
    static bool adFreePlay;
    static engine::GameObject* coinSound;
    static engine::GameObject* loseSound;
    static engine::GameObject* ShotSound;
    static engine::AudioSource* bounceSound;
    static engine::GameObject* winSound;
    // Stage of the run (0 at its start); the stage schedule raises it.
    static int32_t stage;

    engine::Text* mtsScore = nullptr;
    engine::Text* coinScore = nullptr;
    engine::GameObject* zoneCollider = nullptr;
    engine::GameObject* leftSide = nullptr;
    engine::GameObject* rightSide = nullptr;
    engine::GameObject* Player = nullptr;
    bool addPoint = true;
    float gameSpeed = 2.0f;  // the camera's own climb, world units per second
    engine::Vec3 RightTopSide;
    engine::Sprite pauseSprite;  // the pause button while running / while paused
    engine::Sprite playSprite;
    engine::GameObject* PauseButton = nullptr;
    // The zone schedule and the stages.
    int32_t last = 0;                  // 0: coins and logs are built next; 1: coins and barrels
    float createRange = 0;             // how far the camera must be above lastCoinY to build more
    int32_t nextLvlScore = 1000;       // distance at which the next stage begins
    engine::GameObject* bg = nullptr;  // set in the scene; carries BgScripts

    void start() override;
    void update() override;
    void onDestroy() override;

    // Bound to the pause button; the back key calls it during the run.
    void onPausePress();
    void GamePause(bool state);
    void onBackPress();
    // The distance step: at most one is waiting at any time (the addPoint gate).
    engine::Routine addPoints();

    // The zone schedule: the first three zones of a run, laid out once the scene objects are
    // found; then, every unpaused frame after the camera and the zone probe have moved, at most
    // one pair of zones as the camera climbs and at most one stage.
    void startZones();
    void zoneStep();
    void stageStep();

  private:
    void moveCamera(engine::Transform& camera);
    PlayerMovementScript* playerMovement_ = nullptr;
    BgScripts* bgScripts_ = nullptr;
};
