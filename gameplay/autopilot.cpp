// Acting: when to tap, which way to steer, and what the autopilot learns from what it did.
#include "gameplay/autopilot.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/input.h"

using autopilot::Kind;
using autopilot::Leave;
using autopilot::Mode;
using autopilot::View;
using engine::Vec2;

Autopilot& installAutopilot(engine::Engine& engine) {
    Autopilot& bot = engine.provide(std::make_unique<Autopilot>());
    engine.addSystem(engine::Phase::Poll, bot);
    return bot;
}

void Autopilot::run(engine::Engine& engine) {
    if (buttonHeld_) {
        engine.input().releaseButton(0, tapPoint_);
        buttonHeld_ = false;
    }
    ++frame_;
    ++stats_.frames;
    const float dt = engine.time().deltaTime;
    planner_.advanceClock(dt, engine.time().fixedDeltaTime);
    if (dt > 0) timing_.release = static_cast<int>(std::ceil(feel_.releaseSeconds / dt)) + 1;
    if (dt <= 0 || !sight_.look(engine, feel_, dt)) {
        press(engine, 0);
        lastMode_ = sight_.view().mode;
        return;
    }
    if (sight_.generation() != generation_) forgetSprites();
    const View& view = sight_.view();
    planner_.begin(view, feel_, timing_);

    switch (view.mode) {
        case Mode::InBarrel:
            press(engine, 0);
            decideShot(engine);
            break;
        case Mode::Flying:
            flyNow(engine);
            break;
        case Mode::Standing:
            if (lastMode_ == Mode::Flying) ++stats_.landings;
            press(engine, 0);
            break;
        case Mode::Absent:
            press(engine, 0);
            break;
    }
    if (heldCmd_ != 0) ++stats_.steeredFrames;
    lastVel_ = view.playerVel;
    lastSteps_ = planner_.stepsNow();
    lastMode_ = view.mode;
}

// The sprites remembered may be gone, and a new one may have taken an old one's address.
void Autopilot::forgetSprites() {
    generation_ = sight_.generation();
    lastBarrel_ = nullptr;
    lastTarget_ = nullptr;
    waitingIn_ = nullptr;
}

// ---- in a barrel -----------------------------------------------------------------------

Autopilot::Outcome Autopilot::shotFrom(int barrel, int k, int angleFrame, float nudge) {
    const View& view = sight_.view();
    const Thing& cur = view.things[static_cast<size_t>(barrel)];
    Vec2 p = view.posAt(cur, angleFrame);
    float a = engine::normalizeDegrees(view.angleAt(cur, angleFrame) + nudge);
    float r = a * engine::kDegToRad;
    autopilot::Flight f = planner_.startFlight(p.x, p.y, -feel_.launchSpeed * std::sin(r),
                                               feel_.launchSpeed * std::cos(r), a);
    // The camera meanwhile, while the character waits in the barrel.
    float cam = view.camY;
    for (int j = 0; j < k; ++j)
        cam += p.y >= cam ? (p.y + feel_.cameraLead - cam) * feel_.cameraFollow
                          : view.climb * planner_.dt();
    f.cam = cam;
    // A shot in frame k leaves the barrel at the angle it then has; the flight's first physics
    // step is in the frame after.
    return planner_.bestPlan(f, k + 1, leaving(barrel, k + 1 + timing_.release, k), 6, nullptr, 0);
}

Autopilot::Outcome Autopilot::tapAt(int barrel, int k, float nudge) {
    if (timing_.latency >= 0) return shotFrom(barrel, k, k + timing_.latency, nudge);
    Outcome early = shotFrom(barrel, k, k, nudge), late = shotFrom(barrel, k, k + 1, nudge);
    return early.quality < late.quality ? early : late;
}

void Autopilot::decideShot(engine::Engine& engine) {
    const View& view = sight_.view();
    int b = view.barrelNear(view.playerPos, 0.75f);
    if (b < 0) return;
    const Thing& cur = view.things[static_cast<size_t>(b)];
    if (lastMode_ != Mode::InBarrel) {
        ++stats_.catches;
        // Caught in the physics of the frame before.
        entryFrame_ = frame_ - 1;
        if (cur.kind == Kind::AutoBarrel) rememberAutomaticShot(entryFrame_ + timing_.autoDelay);
        waitUntil_ = 0;
    }
    lastBarrel_ = cur.id;
    lastTarget_ = nullptr;
    // A better moment was found ahead: it is looked for again only shortly before it.
    if (frame_ < waitUntil_ && waitingIn_ == cur.id) return;
    waitUntil_ = 0;

    const int lost = framesUntilLost(cur.pos.y);
    const int autoShot = leaving(b, 0, -1).autoShotFrom(0);
    int window = cur.moving ? std::min(kShotLookahead, lost - 2) : 0;
    if (autoShot >= 0) window = std::min(window, autoShot - 1);
    window = std::max(window, 0);

    Outcome now = tapAt(b, 0);
    Outcome later;
    int laterFrame = 0;
    // Further ahead, every other frame is enough to know that something better is coming.
    for (int k = 1; k <= window; k += k < 8 ? 1 : 2) {
        Outcome o = tapAt(b, k);
        if (o.quality > later.quality) later = o, laterFrame = k;
    }
    // The automatic shot comes after the frame's updates, at the angle the barrel then has.
    if (autoShot >= 0 && autoShot <= kShotLookahead) {
        Outcome o = shotFrom(b, autoShot, autoShot + 1, 0);
        if (o.quality > later.quality) later = o;
    }
    if (!worthFiring(cur, now, later, lost, b)) {
        const bool clearlyLater = later.sure() && later.quality > now.quality + 0.3f;
        if (clearlyLater && laterFrame >= kRecheckBefore + 2 &&
            lost > laterFrame + kUnseenPatience) {
            waitUntil_ = frame_ + std::min(laterFrame - kRecheckBefore, kRecheckAtMost);
            waitingIn_ = cur.id;
        }
        return;
    }
    tap(engine);
    tapAngle_ = cur.angle;
    tapTurn_ = cur.path >= 0 ? autopilot::signedDegrees(view.angleAt(cur, 1) - cur.angle) : 0;
    tapPending_ = true;
}

bool Autopilot::worthFiring(const Thing& cur, const Outcome& now, const Outcome& later, int lost,
                            int barrel) {
    const bool best = now.quality >= later.quality - 0.3f;
    // A shot that only brings it much lower than where it sits is kept for when the view is
    // about to leave this barrel: until then the view may still show a way on.
    const float stay = cur.pos.y + planner_.rise(Kind::Barrel) - sight_.view().camY;
    const bool worthIt = now.quality >= stay - 3 || lost <= kUnseenPatience;
    bool fire = false;
    if (now.sure() && best && worthIt)
        fire = true;
    else if (!later.sure() && now.what == autopilot::What::Unseen && best &&
             lost <= kUnseenPatience)
        fire = true;  // nothing in view to aim at: waiting shows more, until the view leaves
    else if (lost <= 3 && !(later.sure() && later.quality > now.quality))
        fire = true;  // nothing better is coming and the view is leaving it behind
    if (fire && now.sure() && lost > kUnseenPatience) {
        // A shot that only works at exactly this angle is left for a better moment.
        for (float nudge : {-1.5f, 1.5f}) {
            Outcome off = tapAt(barrel, 0, nudge);
            if (!off.sure() || off.quality < now.quality - 3) fire = false;
        }
    }
    return fire;
}

int Autopilot::framesUntilLost(float y) const {
    const View& view = sight_.view();
    float cam = view.camY;
    for (int k = 0; k <= kHorizon; ++k) {
        if (y >= cam)
            cam += (y + feel_.cameraLead - cam) * feel_.cameraFollow;
        else
            cam += view.climb * planner_.dt();
        if (y < cam - view.halfHeight - 1) return k;
    }
    return kHorizon + 1;
}

void Autopilot::rememberAutomaticShot(int64_t frame) {
    int64_t* slot = &autoShots_[0];
    for (int64_t& a : autoShots_)
        if (a < *slot) slot = &a;
    *slot = frame;
}

Leave Autopilot::leaving(int barrel, int release, int after) const {
    Leave leave;
    leave.barrel = barrel;
    leave.release = release;
    int n = 0;
    for (int64_t a : autoShots_)
        if (a - frame_ > after) leave.autoShots[n++] = static_cast<int>(a - frame_);
    return leave;
}

// ---- in the air ------------------------------------------------------------------------

// Just out of a barrel: which angle the shot left at tells how late a tap acts.
void Autopilot::noticeShot() {
    if (lastMode_ == Mode::InBarrel) {
        shotFrame_ = frame_ - 1;
        const float rot = sight_.view().playerRot;
        if (tapPending_ && tapTurn_ != 0) {
            if (std::fabs(autopilot::signedDegrees(rot - tapAngle_)) < 0.5f)
                timing_.latency = 0;
            else if (std::fabs(autopilot::signedDegrees(rot - tapAngle_ - tapTurn_)) < 0.5f)
                timing_.latency = 1;
        }
    }
    tapPending_ = false;
}

// A catch and a shot can fall in one frame (an automatic shot still to come fires at once):
// the character was never seen hidden, but it flies off at the launch speed from a barrel.
void Autopilot::noticeUnseenShot() {
    if (lastMode_ != Mode::Flying) return;
    const View& view = sight_.view();
    const Vec2 vel = view.playerVel;
    Vec2 dv = vel - lastVel_;
    float speed = std::hypot(vel.x, vel.y);
    if (std::hypot(dv.x, dv.y) < 3 || std::fabs(speed - feel_.launchSpeed) > 0.5f) return;
    float r = view.playerRot * engine::kDegToRad;
    Vec2 axis{-std::sin(r), std::cos(r)};
    if (std::fabs(axis.x * vel.x + axis.y * vel.y - speed) > 0.5f) return;
    int best = view.barrelNear(view.playerPos, 1.2f);
    if (best < 0) return;
    const Thing& b = view.things[static_cast<size_t>(best)];
    ++stats_.catches;
    shotFrame_ = frame_ - 1;
    lastBarrel_ = b.id;
    if (b.kind == Kind::AutoBarrel) rememberAutomaticShot(shotFrame_ + timing_.autoDelay);
}

// The flight as it is seen: the speed a shot leaves at, and how fast a free fall gains speed.
void Autopilot::learnFeel() {
    const Vec2 vel = sight_.view().playerVel;
    if (lastMode_ == Mode::InBarrel && shotFrame_ == frame_ - 1) {
        float speed = std::hypot(vel.x, vel.y);
        if (speed > 5 && speed < 100) feel_.launchSpeed = speed;
    }
    if (lastMode_ != Mode::Flying || lastSteps_ <= 0) return;
    const Vec2 dv = vel - lastVel_;
    if (dv.x != 0 || dv.y >= 0) return;  // something else changed the flight
    float g = -dv.y / (static_cast<float>(lastSteps_) * planner_.fixedStep());
    if (g > 1 && g < 200) feel_.gravity = g;
}

void Autopilot::flyNow(engine::Engine& engine) {
    noticeShot();
    noticeUnseenShot();
    learnFeel();
    const View& view = sight_.view();
    const int last = view.find(lastBarrel_);
    Leave leave = leaving(last, static_cast<int>(shotFrame_ + timing_.release - frame_), -1);
    autopilot::Flight f = planner_.startFlight(view.playerPos.x, view.playerPos.y, view.playerVel.x,
                                               view.playerVel.y, view.playerRot);
    autopilot::Aim aim;
    Outcome o = planner_.bestPlan(f, 0, leave, 16, &aim, 0, lastTarget_);
    lastTarget_ = aim.thing >= 0 ? view.things[static_cast<size_t>(aim.thing)].id : nullptr;
    press(engine, o.firstCmd);
}

// ---- input -----------------------------------------------------------------------------

void Autopilot::press(engine::Engine& engine, int cmd) {
    if (cmd == heldCmd_) return;
    engine::Input& in = engine.input();
    if (heldCmd_ < 0) in.releaseKey(engine::Key::LeftArrow);
    if (heldCmd_ > 0) in.releaseKey(engine::Key::RightArrow);
    if (cmd < 0) in.pressKey(engine::Key::LeftArrow);
    if (cmd > 0) in.pressKey(engine::Key::RightArrow);
    heldCmd_ = cmd;
}

void Autopilot::tap(engine::Engine& engine) {
    tapPoint_ = sight_.view().tapPoint;
    engine.input().pressButton(0, tapPoint_);
    buttonHeld_ = true;
    ++stats_.taps;
}
