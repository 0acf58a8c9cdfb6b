#pragma once
// Predicting: the character's flight from a given start over the next frames, as the frame
// loop will run it (its fixed physics steps, the sideways steering, the camera and the
// game-over line), and which barrel, log or power coin it meets first. A plan is a steering
// aim; the best plan of a start is the one whose outcome leaves the character highest above
// the bottom of the view, with slack to spare.
//
// Flights are predicted over the view of one frame; what they keep between the calls of that
// frame (the candidate plans of each depth, the forced shots already followed) is scratch
// state that begin() clears.
#include <cstdint>
#include <vector>

#include "gameplay/autopilot_sight.h"

namespace autopilot {

struct Flight {
    float x, y, vx, vy, rot, cam;
};

// Steer from frame `from` on so that the character is at `x` in frame `frame` (frames relative
// to now), then follow the target; thing < 0 holds the fixed command `cmd`.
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

    // Lands it somewhere that goes on: a barrel, a log or a power coin.
    bool sure() const { return what == What::Barrel || what == What::Log || what == What::Power; }
};

// What the last shot leaves behind: the barrel that cannot catch again before frame `release`,
// and the automatic barrels' shots still to come, each firing from whatever barrel the
// character then sits in (frames relative to now; -1 none).
struct Leave {
    int barrel = -1;
    int release = 0;
    int autoShots[4] = {-1, -1, -1, -1};
    // The first automatic shot in frame `frame` or later; -1 none.
    int autoShotFrom(int frame) const;
};

// The game's timings as the autopilot has seen them, in frames.
struct Timing {
    int latency = -1;    // between a tap and the angle it fires at; -1 not yet seen
    int release = 31;    // until the barrel just left can catch again
    int autoDelay = 12;  // from an automatic barrel's catch to its shot
};

class Planner {
  public:
    Planner();

    // The frame loop's physics clock, mirrored: the fixed steps of each frame ahead, from the
    // same float accumulator, so the count per frame is exact. Once per frame.
    void advanceClock(float dt, float fixed);
    float dt() const { return dt_; }
    float fixedStep() const { return fixed_; }
    int stepsNow() const { return steps_[0]; }

    // The view, feel and timings the frame's predictions use (kept by reference: what is
    // learned during the frame counts at once); clears the scratch state.
    void begin(const View& view, const Feel& feel, const Timing& timing);

    Flight startFlight(float x, float y, float vx, float vy, float rot) const {
        return {x, y, vx, vy, rot, view_->camY};
    }
    // depth 0 plans the flight from now; depth 1 the flight after a shot it cannot choose.
    // Flights from one start share what they have in common (see Trail).
    Outcome fly(Flight f, int frame0, const Aim& aim, const Leave& leave, int depth);
    // The best of the drift and the `maxPlans` likeliest aims; `chosen` receives its aim, and
    // an aim at `keep` (the target of the frame before) is favoured a little.
    Outcome bestPlan(const Flight& f, int frame0, const Leave& leave, int maxPlans, Aim* chosen,
                     int depth, const engine::SpriteRenderer* keep = nullptr);
    float quality(const Outcome& o) const;
    // How much higher it can get from something of this kind.
    float rise(Kind kind) const;

  private:
    static constexpr int kMaxContacts = 16;
    struct Contacts {
        int ids[kMaxContacts];
        int count = 0;
        bool has(int id) const;
    };
    struct Candidate {
        float heuristic;
        Aim aim;
    };
    struct Forced {
        int thing, caught, shot;
        Outcome outcome;
    };
    static constexpr int kForcedMemo = 32;

    // The flying character's box; its turn does not change in flight.
    struct Body {
        engine::Vec2 u;  // cosine and sine of its turn
        float c, sn;     // their magnitudes
        engine::Vec2 half;
        float reach;      // half extents' sum, and what keeps two boxes apart for sure
        float hx;         // half of its caught part's width, turned
        float width;      // of its sprite, turned: how far a wall puts it back
        float height;     // of its sprite, turned
        size_t from = 0;  // the first thing in reach below, as of the last step
    };

    Body bodyOf(const Flight& f) const;
    engine::Vec2 turnOf(const Thing& t, size_t i, int frame);
    size_t firstInReach(float y, size_t from) const;
    Contacts touching(float x, float y, Body& b, int frame);
    int meets(float x, float y, float vy, Body& b, int frame, const Leave& leave, Contacts& held,
              Outcome& o);
    Outcome met(Outcome o, float cam, int frame, int thing, const Leave& leave, int depth);
    Outcome forcedShot(const Outcome& caught, float cam, int shotFrame, int depth);
    void gatherCandidates(const Flight& f, int frame0, int exclude, std::vector<Candidate>& out);
    int steerCommand(float x, float vx, int frame, const Aim& aim) const;
    bool touches(float x, float y, const Body& b, size_t i, int frame);

    const View* view_ = nullptr;
    const Feel* feel_ = nullptr;
    const Timing* timing_ = nullptr;

    float accumulator_ = 0;
    // The accumulator after each frame ahead, as of the last advanceClock (valid when
    // clockFrames_ is): the next frame's clock is this one moved on by a frame.
    float accAfter_[kHorizon + 1] = {};
    bool clockFrames_ = false;
    float dt_ = 1.0f / 60.0f;
    float fixed_ = 0.02f;
    int steps_[kHorizon + 2] = {};

    std::vector<Candidate> candidates_[2];  // of the plans at each depth
    // The last flight at each depth, frame by frame as it stood before its steering: flights
    // from one start (the same flight, first frame and leave) are the same up to the first
    // frame they steer apart, and a later one takes over from there, or ends as it did if it
    // never steers apart. Cleared by begin and bestPlan (what the autopilot learns may change
    // the feel between plans).
    struct Trail {
        // Field by field, as the flight's loop keeps them: what of its outcome can change
        // before it ends, and the contacts held.
        struct Frame {
            Flight f;
            float highest, camAtTop;
            int coins, idle, flown, firstCmd;
            int cmd;
            int heldCount;
            size_t from;
            int held[kMaxContacts];
        };
        bool live = false;
        Flight start;
        int frame0 = 0;
        Leave leave;
        int end = 0;  // the frame the flight ended in, with `result`
        Outcome result;
        Frame at[kHorizon + 1];
    };
    Trail trails_[2];
    // Each thing's height, and its place and reach across when it stands still: what a fixed
    // step scans first.
    struct Near {
        float y, x, reach;
        bool still;
    };
    std::vector<Near> near_;
    // Cosine and sine of each thing's turn, and of each path point's; NaN until first needed.
    std::vector<engine::Vec2> thingTurns_, pathTurns_;
    Forced forced_[kForcedMemo];  // forced shots met while flying, already followed
    int forcedCount_ = 0;
};

}  // namespace autopilot
