#pragma once
// The headless harness: an Engine with the headless backends (Box2D physics, silent audio,
// render world, animators, UI input), the real scenes from content/, and frames stepped at a
// fixed frame time with input injected between them. Results are read through the game's own
// state (its static run state, components, the settings store).
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "gameplay/barrel_script.h"
#include "gameplay/game_play_script.h"
#include "gameplay/player_movement_script.h"
#include "platform/engine.h"
#include "platform/headless/silent_audio.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "tests/harness/recording_settings.h"

namespace harness {

class GameHarness {
  public:
    explicit GameHarness(int fps = 60, uint64_t seed = 1);
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    engine::Engine& engine() { return eng_; }
    engine::PhysicsWorld& physics() { return *physics_; }
    engine::SilentAudioOutput& audio() { return *audio_; }
    engine::RenderWorld& render() { return *render_; }
    RecordingSettings& settings() { return *settings_; }
    float dt() const { return dt_; }

    // Queues a scene load; the next frame applies it.
    void loadScene(int buildIndex);
    // Loads the game scene and runs its first frame (start steps and the first update). As
    // shipped, the character starts in the start barrel; the tests of single rules take the
    // start barrel out of play before the first frame, so the character starts free.
    enum class Start { InStartBarrel, Free };
    void startGameScene(Start start = Start::InStartBarrel);

    void frame(int count = 1);
    // Frames until `done` holds after one of them; false if it never did within `maxFrames`.
    bool frameUntil(const std::function<bool()>& done, int maxFrames);
    // Frames for at least `seconds` of frame time.
    void runFor(float seconds);

    // Input for the next frame. A tapped key goes down in it and up after it; a tap presses
    // the primary button in it and releases it in the frame after (a click).
    void tapKey(engine::Key key);
    void holdKey(engine::Key key);
    void releaseKey(engine::Key key);
    void tap(engine::Vec2 screen = {270, 480});
    // A tap at the centre of a UI element's rect.
    void tapUi(std::string_view path);

    // Active object by name or path; a missing one fails the test and throws.
    engine::GameObject& object(std::string_view path);

    // The game scene's parts.
    GamePlayScript& controller();
    PlayerMovementScript& player();
    engine::GameObject& playerObject();
    engine::Rigidbody2D& playerBody();
    engine::Camera& camera();
    // A barrel built from the scene's own template, placed like the zone generator does
    // (motion type, then barrel type, position, rotation). Its first frame is the next one.
    engine::GameObject& spawnBarrel(engine::Vec3 position, float rotation, int barrelType = 1,
                                    int movType = 0);
    // Keeps the character out of play: static, high above the view, so the run cannot end.
    void parkPlayer();
    // Puts the flying character onto `barrel` and frames until the trigger has caught it.
    bool catchIn(engine::GameObject& barrel, int maxFrames = 10);

  private:
    engine::Engine eng_;
    RecordingSettings* settings_ = nullptr;
    engine::PhysicsWorld* physics_ = nullptr;
    engine::SilentAudioOutput* audio_ = nullptr;
    engine::RenderWorld* render_ = nullptr;
    float dt_;
    std::vector<std::function<void()>> afterNextFrame_;
};

}  // namespace harness
