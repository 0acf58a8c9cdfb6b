#pragma once
// What the autopilot sees of the game scene in one frame: the view's edges, the barrels, logs
// and coins drawn in it (recognised by their game components, read through their sprites:
// position, rotation, bounds, transparency), how the moving ones were seen to move, and the
// character's position, rotation and velocity (the velocity read from its body).
//
// A player learns a moving barrel's motion by watching it: Sight follows each barrel and log
// over frames and extrapolates a moving barrel's slide and turn over the prediction horizon,
// reversing where it was seen to reverse.
#include <cstdint>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

class BarrelScript;
class CoinCollisionScript;
class FloorScript;
namespace engine {
class Camera;
class RenderWorld;
class Rigidbody2D;
class SpriteRenderer;
}  // namespace engine

namespace autopilot {

// Frames of prediction.
inline constexpr int kHorizon = 240;

// The game's feel as a player learns it by playing: world units, seconds. The launch speed
// and the gravity are measured again from every flight seen.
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

enum class Kind : uint8_t { Barrel, AutoBarrel, Log, BrokenLog, Coin, PowerCoin };
enum class Mode : uint8_t { Absent, InBarrel, Standing, Flying };

inline bool isBarrel(Kind k) {
    return k == Kind::Barrel || k == Kind::AutoBarrel;
}
inline bool isCoin(Kind k) {
    return k == Kind::Coin || k == Kind::PowerCoin;
}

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
    int path = -1;      // first entry in View::paths when it moves, else -1
    bool moving = false;
};

struct PathPoint {
    float x, angle;
};

// The frame as seen. Valid until the next Sight::look.
struct View {
    float left = 0, right = 0, bottom = 0, top = 0, camY = 0, halfHeight = 8;
    float climb = 2.0f;         // the camera's own climb, units per second, as last seen
    std::vector<Thing> things;  // sorted by y, then x
    std::vector<PathPoint> paths;
    engine::Vec2 playerPos, playerVel, playerSize{1.2f, 1.2f};
    float playerRot = 0;
    Mode mode = Mode::Absent;
    engine::Vec2 tapPoint;  // screen pixels: low in the middle, clear of the HUD

    // A thing's place and angle `frame` frames from now (clamped to the horizon).
    engine::Vec2 posAt(const Thing& t, int frame) const;
    float angleAt(const Thing& t, int frame) const;
    // The nearest barrel closer than `within` to `p`; -1 none.
    int barrelNear(engine::Vec2 p, float within) const;
    // Index of the thing drawn by `sprite`; -1 when it is not in view.
    int find(const engine::SpriteRenderer* sprite) const;
};

class Sight {
  public:
    Sight();

    // Reads the frame; `dt` is its frame time. False when there is no main camera.
    bool look(engine::Engine& engine, const Feel& feel, float dt);
    const View& view() const { return view_; }
    // Bumped whenever the drawn objects were created or destroyed (a scene loaded): sprites
    // remembered from before may be gone, and their addresses reused.
    uint64_t generation() const { return generation_; }

  private:
    // What a sprite draws, found once from its object's tag and components.
    enum class Role : uint8_t { Other, Player, Barrel, Log, Coin };
    struct Known {
        const engine::SpriteRenderer* sprite = nullptr;
        Role role = Role::Other;
        const BarrelScript* barrel = nullptr;
        const FloorScript* floor = nullptr;
        const CoinCollisionScript* coin = nullptr;
        // Its world position and scale as of its transform's pose stamp `stamp`: most of the
        // pools stand still, and a transform's world values cost a walk up its parents.
        uint64_t stamp = ~0ull;
        engine::Vec3 pos, scale;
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

    void recognise(const engine::RenderWorld& world);
    void readCamera(const engine::Camera& cam, float w, float h);
    void see(Known& k, const Feel& feel);
    void seePlayer(const engine::SpriteRenderer& player, float dt, float lastCamY, bool hadCam);
    void follow();
    void predictPaths();

    View view_;
    std::vector<Known> known_;                  // parallel to the render world's sprites
    std::vector<size_t> players_;               // entries of known_ that draw the character
    uint64_t added_ = ~0ull, removed_ = ~0ull;  // the render world's counts, as last seen
    uint64_t generation_ = 0;
    std::vector<Track> tracks_, nextTracks_;
    size_t trackCursor_ = 0;
    const engine::SpriteRenderer* playerSprite_ = nullptr;
    engine::Rigidbody2D* playerBody_ = nullptr;
    engine::Vec2 lastPlayerPos_;
    float lastPlayerY_ = 0, lastCamY_ = 0;
    bool haveCam_ = false;
};

// Degrees folded into (-180, 180].
float signedDegrees(float d);

}  // namespace autopilot
