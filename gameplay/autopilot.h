#pragma once
// The autopilot behind `--bot`. It plays the game scene through the input a person uses: taps on
// the world area and the left and right arrow keys, written in the Poll phase before the frame's
// updates. It reads only what a player sees: the sprites registered in the render world that lie
// in the main camera's view (name, position, rotation, bounds, transparency), and the
// character's own position, rotation and velocity (the velocity read from its body).
//
// Each frame it predicts the flight from where the character is: the ballistic path of a shot
// along the barrel's axis or of the fall it is in, the physics steps of the frame loop, the
// sideways steering it would do, the camera and the game-over line, and which visible barrel,
// log or power coin the path meets first. Moving barrels are extrapolated from what was seen:
// their turn and slide per frame, and the turning points they were seen to reverse at. In a
// barrel it taps when the shot's predicted outcome is as good as any in the next second; in the
// air it steers for the best outcome.
//
// Deterministic: it holds no randomness of its own, so a seeded run repeats exactly. After a
// warm-up frame it does not allocate. Install it before the first frame (it keeps its own copy
// of the frame loop's physics clock).
#include <cstdint>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

namespace engine {
class Rigidbody2D;
class SpriteRenderer;
}  // namespace engine

class Autopilot : public engine::System {
  public:
    // The game's feel as a player learns it by playing: world units, seconds. The launch
    // speed and the gravity are measured again from every flight seen.
    struct Feel {
        float launchSpeed = 200.0f / 7.0f;  // out of a barrel, along its axis
        float gravity = 9.81f * 3.5f;       // on the flying character
        float steerSpeed = 20;              // sideways, while a key is held in free flight
        float bounceSpeed = 30;             // off a log
        float powerCoinSpeed = 34;
        engine::Vec2 barrelCatch{1.2f, 1.6f};  // the part of a barrel that catches
        engine::Vec2 playerBox{0.9f, 1.1f};    // the part of the character that is caught
        float logReach = 0.6f;        // a log catches a falling character this far above its top
        float coinReach = 0.9f;       // of a coin's half width, the part that is collected
        float releaseSeconds = 0.5f;  // the barrel just left cannot catch again until then
        float cameraLead = 3;         // the camera follows this far above the character
        float cameraFollow = 0.05f;   // fraction of the gap closed per frame
    };

    // What it has done so far.
    struct Stats {
        int64_t frames = 0;
        int64_t taps = 0;
        int64_t steeredFrames = 0;  // frames with an arrow key held
        int64_t catches = 0;        // times the character was seen to enter a barrel
        int64_t landings = 0;       // times it was seen standing on a log
    };

    explicit Autopilot(Feel feel);
    Autopilot() : Autopilot(Feel{}) {}
    void run(engine::Engine& engine) override;

    const Stats& stats() const { return stats_; }

    // Frames of prediction; also how far ahead it may wait for a better shot (in frames).
    static constexpr int kHorizon = 240;
    static constexpr int kShotLookahead = 60;
    // With nothing in view to aim at, frames it waits in a barrel before it fires into the
    // unseen part of the level, counted back from the moment the view would leave it.
    static constexpr int kUnseenPatience = 20;

  private:
    enum class Kind : uint8_t { Barrel, AutoBarrel, Log, BrokenLog, Coin, PowerCoin };
    enum class Mode : uint8_t { Absent, InBarrel, Standing, Flying };

    // One visible object of the current frame.
    struct Thing {
        const engine::SpriteRenderer* id = nullptr;
        Kind kind = Kind::Coin;
        engine::Vec2 pos;
        float angle = 0;    // degrees, [0, 360)
        engine::Vec2 half;  // half extents of the unrotated area that touches the character
        float lift = 0;     // that area's centre above the sprite's
        float width = 0;    // unrotated sprite width (slide bounds)
        float top = 0;      // top of its bounds (logs)
        int path = -1;      // first entry in paths_ when it moves, else -1
        bool moving = false;
    };
    // An object followed over frames, to see how it moves.
    struct Track {
        const engine::SpriteRenderer* id = nullptr;
        engine::Vec2 pos;
        float angle = 0;
        float turn = 0;                  // degrees per frame
        float slide = 0;                 // units per frame
        float turnUp = 0, turnDown = 0;  // angles where the turn went from + to -, and - to +
        bool hasUp = false, hasDown = false;
        float slideLeft = 0, slideRight = 0;  // x where the slide reversed
        bool hasLeft = false, hasRight = false;
        bool falling = false;  // a log that moves has dropped away
    };
    struct PathPoint {
        float x, angle;
    };
    struct Flight {
        float x, y, vx, vy, rot, cam;
    };
    // Steer from frame `from` on so that the character is at `x` in frame `frame` (frames
    // relative to now), then follow the target; thing < 0 holds the fixed command `cmd`.
    struct Aim {
        int thing = -1;
        int frame = 0;
        float x = 0;
        int cmd = 0;
        int from = 0;
    };
    // Unseen: the flight rises past the top of the view, where what it meets is not known yet.
    enum class What : uint8_t { Open, Barrel, Log, Power, Unseen, Death };
    struct Outcome {
        What what = What::Open;
        int thing = -1;
        int frame = 0;
        float y = 0;
        int idle = 0;  // frames without steering: slack of the plan
        int flown = 0;
        float penalty = 0;  // for what the prediction leaves open
        int coins = 0;
        int firstCmd = 0;  // the steering of the first frame
        float cam = 0;     // camera height when it happens
        float quality = -1e9f;
    };
    // What the last shot leaves behind: the barrel that cannot catch again before frame
    // `release`, and the automatic barrels' shots still to come, each firing from whatever
    // barrel the character then sits in (frames relative to now; -1 none).
    struct Leave {
        int barrel = -1;
        int release = 0;
        int autoShots[4] = {-1, -1, -1, -1};
        // The first automatic shot in frame `frame` or later; -1 none.
        int autoShotFrom(int frame) const;
    };
    struct Candidate {
        float heuristic;
        Aim aim;
    };

    bool perceive(engine::Engine& engine);
    void follow();
    void predictPaths();
    void planFrames(float dt, float fixed);
    engine::Vec2 posAt(const Thing& t, int frame) const;
    float angleAt(const Thing& t, int frame) const;
    Flight startFlight(float x, float y, float vx, float vy, float rot) const;
    void gatherCandidates(const Flight& f, int frame0, int exclude,
                          std::vector<Candidate>& out) const;
    void rememberAutomaticShot(int64_t frame);
    // The automatic shots still to come after frame `after` (relative to now).
    Leave leaving(int barrel, int release, int after) const;
    // depth 0 plans the flight from now; depth 1 the flight after a shot it cannot choose.
    Outcome fly(Flight f, int frame0, const Aim& aim, const Leave& leave, int depth) const;
    Outcome bestPlan(const Flight& f, int frame0, const Leave& leave, int maxPlans, Aim* chosen,
                     int depth) const;
    Outcome forcedShot(const Outcome& caught, const Flight& f, int shotFrame, int depth) const;
    int steerCommand(const Flight& f, int frame, const Aim& aim) const;
    bool touches(const Flight& f, const Thing& t, int frame) const;
    float quality(const Outcome& o) const;
    float rise(Kind kind) const;
    void decideShot(engine::Engine& engine);
    void flyNow(engine::Engine& engine);
    void noticeUnseenShot();
    void learnFeel();
    int framesUntilLost(float y) const;
    void press(engine::Engine& engine, int cmd);
    void tap(engine::Engine& engine);
    int barrelAtPlayer() const;

    Feel feel_;
    Stats stats_;

    // The frame loop's physics clock, mirrored: fixed steps of each frame ahead.
    float accumulator_ = 0;
    float dt_ = 1.0f / 60.0f;
    float fixed_ = 0.02f;
    int steps_[kHorizon + 2] = {};
    int lastSteps_ = 0;  // fixed steps the frame before ran

    // This frame's view.
    float left_ = 0, right_ = 0, bottom_ = 0, top_ = 0, camY_ = 0, halfHeight_ = 8;
    float climb_ = 2.0f;  // the camera's own climb, units per second, as last seen
    float lastCamY_ = 0;
    bool haveCam_ = false;
    std::vector<Thing> things_;  // sorted by y
    std::vector<Track> tracks_, nextTracks_;
    std::vector<PathPoint> paths_;
    // Candidates of the plans at each depth; forced shots met while flying, already followed.
    mutable std::vector<Candidate> candidates_[2];
    struct Forced {
        int thing, caught, shot;
        Outcome outcome;
    };
    static constexpr int kForcedMemo = 32;
    mutable Forced forced_[kForcedMemo];
    mutable int forcedCount_ = 0;
    size_t trackCursor_ = 0;

    // The character.
    const engine::SpriteRenderer* playerSprite_ = nullptr;
    engine::Rigidbody2D* playerBody_ = nullptr;
    engine::Vec2 playerPos_, playerVel_, lastVel_, lastPlayerPos_;
    float playerRot_ = 0;
    engine::Vec2 playerSize_{1.2f, 1.2f};
    float lastPlayerY_ = 0;
    Mode mode_ = Mode::Absent;
    Mode lastMode_ = Mode::Absent;

    // Memory of the last shot and barrel.
    const engine::SpriteRenderer* lastBarrel_ = nullptr;
    int64_t shotFrame_ = -1000000;
    int64_t entryFrame_ = 0;
    int64_t frame_ = 0;
    float tapAngle_ = 0, tapTurn_ = 0;
    bool tapPending_ = false;
    int latency_ = -1;    // frames between the tap and the angle it fires at; -1 not yet seen
    int release_ = 31;    // frames until the barrel just left can catch again
    int autoDelay_ = 12;  // frames from an automatic barrel's catch to its shot
    int64_t autoShots_[4] = {-1, -1, -1, -1};  // frames of automatic shots still to come
    const engine::SpriteRenderer* lastTarget_ = nullptr;

    // Input held by the bot.
    bool buttonHeld_ = false;
    int heldCmd_ = 0;
    engine::Vec2 tapPoint_;
};

// Creates the autopilot, owned by the engine, and runs it in the Poll phase of every frame.
Autopilot& installAutopilot(engine::Engine& engine);
