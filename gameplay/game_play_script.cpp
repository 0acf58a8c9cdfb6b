/*
 * Runs one play-through of the climb: it moves the camera, counts distance, lays out zones and
 * raises the difficulty by stages. start() finds the scene objects by path, resets the shared run
 * state and lays the opening zones. update() then does its work on unpaused frames, moving the
 * camera first because the zone probe, the zone check and the screen sides depend on its new
 * height. The score drives the stage check, which adds to gameSpeed, and gameSpeed feeds back into
 * both the camera's own climb and the points per step.
 */
#include "gameplay/game_play_script.h"

#include <limits>

#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/dressing/bg_scripts.h"
#include "gameplay/floors_script.h"
#include "gameplay/player_movement_script.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "service/constants.h"
#include "service/helpers.h"

using PelkoJump::Constants;

// Statics outlive the scene object, so a run begins from what start() writes, not from these
// values. start() leaves practice and adFreePlay alone, so a value set before the scene loads
// carries into the run.
int32_t GamePlayScript::mtsNumberScore = 0;
int32_t GamePlayScript::coinsNumberScore = 0;
bool GamePlayScript::gamePaused = false;
bool GamePlayScript::practice = false;
bool GamePlayScript::adFreePlay = false;
engine::GameObject* GamePlayScript::coinSound = nullptr;
engine::GameObject* GamePlayScript::loseSound = nullptr;
engine::GameObject* GamePlayScript::ShotSound = nullptr;
engine::AudioSource* GamePlayScript::bounceSound = nullptr;
engine::GameObject* GamePlayScript::winSound = nullptr;
int32_t GamePlayScript::stage = 0;

namespace {

// A missing object is logged and returned as null instead of stopping the scene, so every pointer
// kept from here needs a check before use.
engine::GameObject* required(engine::Behaviour& self, const char* path) {
    engine::GameObject* o = self.find(path);
    if (!o) engine::log::error(std::string("GamePlayScript: the scene has no \"") + path + "\"");
    return o;
}

// Passes null through, so it can wrap required() without a check in between.
template <class T>
T* componentOf(engine::GameObject* o) {
    return o ? o->getComponent<T>() : nullptr;
}

void setVolume(engine::GameObject* o, float volume) {
    if (auto* a = componentOf<engine::AudioSource>(o)) a->volume = volume;
}

}  // namespace

void GamePlayScript::start() {
    winSound = required(*this, "win");
    loseSound = required(*this, "lose");
    coinSound = required(*this, "GetCoin");
    ShotSound = required(*this, "barrelSound");
    bounceSound = componentOf<engine::AudioSource>(required(*this, "bounce"));
    for (auto* o : {winSound, loseSound, coinSound, ShotSound}) setVolume(o, 0.5f);
    if (bounceSound) bounceSound->volume = 0.5f;

    mtsNumberScore = 0;
    coinsNumberScore = 0;
    stage = 0;

    mtsScore = componentOf<engine::Text>(required(*this, "Canvas/SafeArea/Panel/mtsTxt"));
    PauseButton = required(*this, "Canvas/SafeArea/pauseBut");
    coinScore =
        componentOf<engine::Text>(required(*this, "Canvas/SafeArea/Panel/coinsPanel/coinsTxt"));
    zoneCollider = required(*this, "ZoneColider");
    leftSide = required(*this, "LeftSide");
    rightSide = required(*this, "RightSide");
    Player = required(*this, "PenguinPlayer");
    playerMovement_ = componentOf<PlayerMovementScript>(Player);
    bgScripts_ = componentOf<BgScripts>(bg);
    if (!bgScripts_) engine::log::error("GamePlayScript: the scene's bg carries no BgScripts");

    engine::RenderWorld& world = engine::renderWorld(engine());
    if (engine::Camera* cam = world.mainCamera()) {
        float w = static_cast<float>(world.screenWidth), h = static_cast<float>(world.screenHeight);
        RightTopSide = cam->screenToWorldPoint({w, h, 0});
        // Pixel x 0 and pixel x screenWidth are the screen's edges, so the sides stand at the
        // visible borders whatever the aspect ratio. Their y of 0 is replaced by the camera's
        // height in update().
        float leftX = cam->screenToWorldPoint({0, 0, 0}).x;
        if (leftSide) leftSide->transform.setLocalPosition({leftX, 0, 1});
        if (rightSide) rightSide->transform.setLocalPosition({RightTopSide.x, 0, 1});
    } else {
        engine::log::error("GamePlayScript: no main camera");
    }

    startZones();
    gameSpeed = 2.0f;
    settings().setInt("ScoreInGame", 0);
    settings().setInt("CoinsInGame", 0);
    gamePaused = false;
}

void GamePlayScript::update() {
    bool paused = gamePaused;
    bool back = input().getKeyDown(engine::Key::Escape);
    if (paused) {
        // The first press of Escape pauses; a press in a later frame gets here and leaves for the
        // home scene.
        if (back) onBackPress();
        return;
    }
    // Pausing here still lets the rest of this frame run.
    if (back) onPausePress();

    // Started on every unpaused frame; while a step is waiting, the addPoint gate makes the extra
    // routines end at once.
    startRoutine(addPoints());

    engine::Camera* cam = engine::renderWorld(engine()).mainCamera();
    if (!cam) return;
    engine::Transform& camera = cam->transform();
    moveCamera(camera);
    // Read after moveCamera(); taken before it, the probe and the sides would trail the camera by
    // one frame.
    float camY = camera.localPosition().y;

    if (zoneCollider) {
        engine::Vec3 z = zoneCollider->transform.localPosition();
        zoneCollider->transform.setLocalPosition({z.x, camY + 5.77f, 0});
    }
    zoneStep();
    stageStep();
    for (auto* side : {leftSide, rightSide})
        if (side) side->transform.setLocalPosition({side->transform.localPosition().x, camY, 1});
}

void GamePlayScript::moveCamera(engine::Transform& camera) {
    engine::Vec3 c = camera.localPosition();
    if (!Player) return;
    float p = Player->transform.localPosition().y;
    if (p >= c.y) {
        bool boosted = playerMovement_ && playerMovement_->impulse;
        float lead = static_cast<float>(boosted ? Constants::CAMERA_SPEED_WHEN_IMPULSE
                                                : Constants::CAMERA_SPEED_WHEN_NORMAL);
        // With the camera at 10, the player at 12 and a lead of 3, the target is 15 and this frame
        // moves the camera to 10.25.
        engine::Vec3 target{c.x, p + lead, 0};
        // A fixed fraction per frame, on purpose not scaled by the frame time.
        camera.setLocalPosition(c + (target - c) * 0.05f);
    } else {
        // The player is below, so the camera climbs by itself: from 10, with gameSpeed 2 and a
        // frame of 0.02 s, to 10.04.
        camera.setLocalPosition({c.x, c.y + gameSpeed * time().deltaTime, 0});
    }
}

void GamePlayScript::onPausePress() {
    GamePause(!gamePaused);
}

void GamePlayScript::GamePause(bool state) {
    // Flag, time scale and button picture change together here. Setting gamePaused alone stops the
    // work in update() but leaves the time scale as it was.
    gamePaused = state;
    engine().setTimeScale(state ? 0.0f : 1.0f);
    if (auto* image = componentOf<engine::Image>(PauseButton))
        image->sprite = state ? playSprite : pauseSprite;
}

void GamePlayScript::onBackPress() {
    // Undoes the 0 set by GamePause() before the next scene is asked for.
    engine().setTimeScale(1.0f);
    scenes().loadScene(Constants::HOME_SCENE);
}

engine::Routine GamePlayScript::addPoints() {
    if (!addPoint) co_return;
    addPoint = false;
    co_await engine::WaitForSeconds{0.01f};
    // Single precision and truncation: 4 until gameSpeed reaches 10, then 5.
    float step = static_cast<float>(Constants::POINTS) + gameSpeed * 0.1f;
    mtsNumberScore += static_cast<int32_t>(step);
    if (mtsScore)
        mtsScore->text =
            PelkoJump::Helpers::formatNumber(static_cast<float>(mtsNumberScore)) + " ft";
    // The distance step refreshes the coin label too, so a change to coinsNumberScore shows at the
    // next step.
    if (coinScore)
        coinScore->text = PelkoJump::Helpers::formatNumber(static_cast<float>(coinsNumberScore));
    addPoint = true;
}

void GamePlayScript::startZones() {
    engine::RenderWorld& world = engine::renderWorld(engine());
    engine::Camera* cam = world.mainCamera();
    if (!cam) return;
    // Each zone is placed from the last height of the one before it, so the order matters. Setting
    // last to 0 then records that barrels were built last.
    FloorsScript::CreateZone(cam->screenToWorldPoint({0, 0, 0}).y + 1.5f);
    CoinsScript::CreateZone(FloorsScript::lastFloorY + 5);
    BarrelsScript::CreateZone(CoinsScript::lastCoinY + 5);
    last = 0;
    // Half the screen's height taken as an x pixel, as the level was tuned with.
    float pixel = static_cast<float>(world.screenHeight / 2);
    createRange = cam->screenToWorldPoint({pixel, 0, 0}).x + 10;
}

void GamePlayScript::zoneStep() {
    engine::Camera* cam = engine::renderWorld(engine()).mainCamera();
    if (!cam) return;
    float cameraY = cam->transform().localPosition().y;
    // With createRange 12 and the last coin at 30, nothing is built until the camera has passed
    // 42.
    if (!(CoinsScript::lastCoinY < cameraY - createRange)) return;
    // The branches take turns so that coins go on top of the kind built last: floors in this one,
    // barrels in the other. Coins come first because the second zone is placed from the new
    // lastCoinY.
    if (last == 1) {
        CoinsScript::CreateZone(FloorsScript::lastFloorY + 5);
        BarrelsScript::CreateZone(CoinsScript::lastCoinY + 5);
        last = 0;
    } else {
        CoinsScript::CreateZone(BarrelsScript::lastBarrelY + 5);
        FloorsScript::CreateZone(CoinsScript::lastCoinY + 3.5f);
        last = 1;
    }
}

void GamePlayScript::stageStep() {
    // A single test, not a loop: a score that jumps past two thresholds begins its stages in
    // successive calls. At 4 a step, 250 steps reach the first threshold of 1000.
    if (mtsNumberScore < nextLvlScore) return;
    BarrelsScript::addMaxBarrels(Constants::ADD_BARRELS_PER_STAGE);
    gameSpeed += Constants::ADD_GAME_SPEED_PER_STAGE;
    if (bgScripts_) bgScripts_->executingBGTransition = true;
    // Doubling past the int32 range would wrap to a negative threshold and begin a stage
    // every frame; the last threshold stays put instead.
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    // Dividing first tests for overflow without causing it. With a multiplier of 2 the limit is
    // 1073741823: 1048576000 still doubles to 2097152000, and the stage after that sets the
    // maximum.
    nextLvlScore = nextLvlScore > kMost / Constants::NEW_LVL_MULTIPLIER
                       ? kMost
                       : nextLvlScore * Constants::NEW_LVL_MULTIPLIER;
    ++stage;
}

void GamePlayScript::onDestroy() {
    // Like destroyed objects in a scene editor's runtime: the references read as none.
    coinSound = loseSound = ShotSound = winSound = nullptr;
    bounceSound = nullptr;
}
