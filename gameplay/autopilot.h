#pragma once
// The autopilot behind `--bot`. It plays the game scene through the input a person uses: taps on
// the world area and the left and right arrow keys, written in the Poll phase before the frame's
// updates. It reads only what a player sees (autopilot_sight.h): the barrels, logs and coins
// drawn in the main camera's view, and the character's own position, rotation and velocity.
//
// Each frame it predicts the flight from where the character is (autopilot_flight.h): the
// ballistic path of a shot along the barrel's axis or of the fall it is in, the physics steps
// of the frame loop, the sideways steering it would do, the camera and the game-over line, and
// which visible barrel, log or power coin the path meets first. Moving barrels are extrapolated
// from what was seen. In a barrel it taps when the shot's predicted outcome is as good as any in
// the next second; when a clearly better moment lies ahead, it waits and looks again shortly
// before that moment. In the air it steers for the best outcome. From what it sees happen it learns
// the launch speed, the gravity and how late a tap acts.
//
// Deterministic: it holds no randomness of its own, so a seeded run repeats exactly. After a
// warm-up frame it does not allocate. Install it before the first frame (it keeps its own copy
// of the frame loop's physics clock).
#include <cstdint>

#include "gameplay/autopilot_flight.h"
#include "gameplay/autopilot_sight.h"
#include "platform/engine.h"
#include "platform/math.h"

class Autopilot : public engine::System {
  public:
    using Feel = autopilot::Feel;

    // What it has done so far.
    struct Stats {
        int64_t frames = 0;
        int64_t taps = 0;
        int64_t steeredFrames = 0;  // frames with an arrow key held
        int64_t catches = 0;        // times the character was seen to enter a barrel
        int64_t landings = 0;       // times it was seen standing on a log
    };

    explicit Autopilot(Feel feel) : feel_(feel) {}
    Autopilot() : Autopilot(Feel{}) {}
    void run(engine::Engine& engine) override;

    const Stats& stats() const { return stats_; }

    static constexpr int kHorizon = autopilot::kHorizon;
    // Frames ahead it may wait in a barrel for a better shot.
    static constexpr int kShotLookahead = 60;
    // With nothing in view to aim at, frames it waits in a barrel before it fires into the
    // unseen part of the level, counted back from the moment the view would leave it.
    static constexpr int kUnseenPatience = 20;
    // Waiting in a barrel for a better moment it has found, frames before that moment at which
    // it looks again.
    static constexpr int kRecheckBefore = 2;
    // ... and at the latest this many frames on: what it waits for was predicted far ahead,
    // and a moment that would do may come before it.
    static constexpr int kRecheckAtMost = 30;

  private:
    using Outcome = autopilot::Outcome;
    using Thing = autopilot::Thing;

    // In a barrel: whether to tap now.
    void decideShot(engine::Engine& engine);
    // A tap in frame k that fires at the barrel's angle of frame `angleFrame`, then the best
    // steering of that flight.
    Outcome shotFrom(int barrel, int k, int angleFrame, float nudge);
    // As shotFrom, but the tap's latency is not known yet: the worse of the two it may be.
    Outcome tapAt(int barrel, int k, float nudge = 0);
    bool worthFiring(const Thing& cur, const Outcome& now, const Outcome& later, int lost,
                     int barrel);
    // In the air: the steering of the best plan.
    void flyNow(engine::Engine& engine);
    void noticeShot();
    void noticeUnseenShot();
    void learnFeel();
    // Frames until the camera leaves something standing at height y below the view.
    int framesUntilLost(float y) const;
    void rememberAutomaticShot(int64_t frame);
    // The automatic shots still to come after frame `after` (relative to now).
    autopilot::Leave leaving(int barrel, int release, int after) const;
    void forgetSprites();
    void press(engine::Engine& engine, int cmd);
    void tap(engine::Engine& engine);

    Feel feel_;
    Stats stats_;
    autopilot::Sight sight_;
    autopilot::Planner planner_;
    autopilot::Timing timing_;
    uint64_t generation_ = 0;  // of the sight, when the sprites below were remembered
    autopilot::Mode lastMode_ = autopilot::Mode::Absent;
    engine::Vec2 lastVel_;
    int lastSteps_ = 0;  // fixed steps the frame before ran

    // Memory of the last shot and barrel.
    const engine::SpriteRenderer* lastBarrel_ = nullptr;
    const engine::SpriteRenderer* lastTarget_ = nullptr;
    int64_t shotFrame_ = -1000000;
    int64_t entryFrame_ = 0;
    int64_t frame_ = 0;
    float tapAngle_ = 0, tapTurn_ = 0;
    bool tapPending_ = false;
    int64_t autoShots_[4] = {-1, -1, -1, -1};  // frames of automatic shots still to come
    int64_t waitUntil_ = 0;                    // the frame it looks for the moment to fire again
    const engine::SpriteRenderer* waitingIn_ = nullptr;

    // Input held by the bot.
    bool buttonHeld_ = false;
    int heldCmd_ = 0;
    engine::Vec2 tapPoint_;
};

// Creates the autopilot, owned by the engine, and runs it in the Poll phase of every frame.
Autopilot& installAutopilot(engine::Engine& engine);
