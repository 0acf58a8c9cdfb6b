// Predicting: flights, what they meet, and the best plan of a start.
#include "gameplay/autopilot_flight.h"

#include <algorithm>
#include <cmath>

using engine::Vec2;

namespace autopilot {

namespace {

// Two rotated rectangles overlap (separating axis test).
bool boxesOverlap(Vec2 ca, Vec2 ha, float degA, Vec2 cb, Vec2 hb, float degB) {
    const float ra = degA * engine::kDegToRad, rb = degB * engine::kDegToRad;
    const Vec2 ua{std::cos(ra), std::sin(ra)}, va{-ua.y, ua.x};
    const Vec2 ub{std::cos(rb), std::sin(rb)}, vb{-ub.y, ub.x};
    const Vec2 d = cb - ca;
    auto dot = [](Vec2 p, Vec2 q) { return p.x * q.x + p.y * q.y; };
    for (Vec2 axis : {ua, va, ub, vb}) {
        float ra2 = ha.x * std::fabs(dot(ua, axis)) + ha.y * std::fabs(dot(va, axis));
        float rb2 = hb.x * std::fabs(dot(ub, axis)) + hb.y * std::fabs(dot(vb, axis));
        if (std::fabs(dot(d, axis)) > ra2 + rb2) return false;
    }
    return true;
}

// A circle and a rotated rectangle overlap.
bool circleTouchesBox(Vec2 centre, float radius, Vec2 box, Vec2 half, float deg) {
    const float r = deg * engine::kDegToRad;
    const float c = std::cos(r), s = std::sin(r);
    const Vec2 d = centre - box;
    // The circle's centre in the rectangle's own axes, then the nearest point of the rectangle.
    const float lx = d.x * c + d.y * s, ly = -d.x * s + d.y * c;
    const float nx = lx - std::clamp(lx, -half.x, half.x),
                ny = ly - std::clamp(ly, -half.y, half.y);
    return nx * nx + ny * ny <= radius * radius;
}

// Things further above or below the character than this cannot touch it.
constexpr float kReachY = 2.5f;

}  // namespace

int Leave::autoShotFrom(int frame) const {
    int first = -1;
    for (int a : autoShots)
        if (a >= frame && (first < 0 || a < first)) first = a;
    return first;
}

bool Planner::Contacts::has(int id) const {
    return std::find(ids, ids + count, id) != ids + count;
}

Planner::Planner() {
    for (auto& c : candidates_) c.reserve(512);
}

void Planner::advanceClock(float dt, float fixed) {
    dt_ = dt;
    fixed_ = fixed;
    float acc = accumulator_;
    for (int k = 0; k <= kHorizon; ++k) {
        acc += dt;
        int n = 0;
        if (fixed > 0)
            while (acc >= fixed) {
                acc -= fixed;
                ++n;
            }
        steps_[k] = n;
        if (k == 0) accumulator_ = acc;
    }
}

void Planner::begin(const View& view, const Feel& feel, const Timing& timing) {
    view_ = &view;
    feel_ = &feel;
    timing_ = &timing;
    forcedCount_ = 0;
}

bool Planner::touches(const Flight& f, const Thing& t, int frame) const {
    const Vec2 box = feel_->playerBox * 0.5f;
    if (isCoin(t.kind)) return circleTouchesBox(t.pos, t.half.x, {f.x, f.y}, box, f.rot);
    Vec2 p = view_->posAt(t, frame);
    p.y += t.lift;
    float a = isBarrel(t.kind) ? view_->angleAt(t, frame) : 0;
    return boxesOverlap({f.x, f.y}, box, f.rot, p, t.half, a);
}

size_t Planner::firstBelow(float y) const {
    const auto& things = view_->things;
    return static_cast<size_t>(
        std::lower_bound(things.begin(), things.end(), y,
                         [](const Thing& t, float v) { return t.pos.y < v; }) -
        things.begin());
}

// What the character already overlaps does not count as a new touch.
Planner::Contacts Planner::touching(const Flight& f, int frame) const {
    Contacts held;
    const auto& things = view_->things;
    for (size_t i = firstBelow(f.y - kReachY); i < things.size(); ++i) {
        if (things[i].pos.y > f.y + kReachY) break;
        if (held.count < kMaxContacts && touches(f, things[i], frame))
            held.ids[held.count++] = static_cast<int>(i);
    }
    return held;
}

// One fixed step of the flight in frame `frame`. Returns the thing it newly meets and stops
// on (the outcome's kind set), else -1; coins it collects are counted.
int Planner::physicsStep(Flight& f, int frame, const Leave& leave, Contacts& held,
                         Outcome& o) const {
    const auto& things = view_->things;
    f.vy -= feel_->gravity * fixed_;
    f.x += f.vx * fixed_;
    f.y += f.vy * fixed_;
    const float r = f.rot * engine::kDegToRad;
    const float c = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
    Contacts now;
    for (size_t i = firstBelow(f.y - kReachY); i < things.size(); ++i) {
        const Thing& t = things[i];
        if (t.pos.y > f.y + kReachY) break;
        if (!touches(f, t, frame)) continue;
        int id = static_cast<int>(i);
        if (now.count < kMaxContacts) now.ids[now.count++] = id;
        if (held.has(id)) continue;
        switch (t.kind) {
            case Kind::Barrel:
            case Kind::AutoBarrel:
                if (id == leave.barrel && frame < leave.release) break;
                o.what = What::Barrel;
                break;
            case Kind::Log: {
                const Vec2 size = view_->playerSize;
                float h = size.x * sn + size.y * c;
                if (!t.moving && f.vy < 0 && t.top < f.y - h / 3) o.what = What::Log;
                break;
            }
            case Kind::PowerCoin:
                o.what = What::Power;
                break;
            case Kind::Coin:
                ++o.coins;
                break;
            case Kind::BrokenLog:
                break;
        }
        if (o.what != What::Open) return id;
    }
    held = now;
    // A wall puts the character back inside by its own width, after the touches of this step
    // were found where the step left it.
    const Vec2 box = feel_->playerBox, size = view_->playerSize;
    float hx = box.x * 0.5f * c + box.y * 0.5f * sn;
    float width = size.x * c + size.y * sn;
    if (f.x + hx > view_->right)
        f.x = view_->right - width;
    else if (f.x - hx < view_->left)
        f.x = view_->left + width;
    return -1;
}

void Planner::followCamera(Flight& f) const {
    if (f.y >= f.cam)
        f.cam += (f.y + feel_->cameraLead - f.cam) * feel_->cameraFollow;
    else
        f.cam += view_->climb * dt_;
}

// The flight stops on `thing` in frame `frame`. A barrel that will fire by itself, or an
// automatic shot still to come, carries it on.
Outcome Planner::met(Outcome o, const Flight& f, int frame, int thing, const Leave& leave,
                     int depth) {
    const Thing& t = view_->things[static_cast<size_t>(thing)];
    o.thing = thing;
    o.frame = frame;
    o.y = o.what == What::Log ? t.top : t.pos.y;
    o.cam = f.cam;
    if (o.what != What::Barrel) return o;
    // A catch predicted a frame late may meet a shot still to come.
    int shot = leave.autoShotFrom(frame - 1);
    if (t.kind == Kind::AutoBarrel && (shot < 0 || shot > frame + timing_->autoDelay))
        shot = frame + timing_->autoDelay;
    if (shot >= 0) return forcedShot(o, f, std::max(shot, frame), depth);
    return o;
}

Outcome Planner::fly(Flight f, int frame0, const Aim& aim, const Leave& leave, int depth) {
    Outcome o;
    Contacts held = touching(f, frame0);
    float highest = f.y, camAtTop = f.cam;
    for (int k = frame0; k <= kHorizon; ++k) {
        for (int s = 0; s < steps_[k]; ++s) {
            int thing = physicsStep(f, k, leave, held, o);
            if (thing >= 0) return met(o, f, k, thing, leave, depth);
        }
        followCamera(f);
        if (f.y > highest) {
            highest = f.y;
            camAtTop = f.cam;
        }
        if (f.y < f.cam - view_->halfHeight - 1) {
            // Below the view: lost, unless it rose past the top first.
            o.what = highest > view_->top - 0.5f ? What::Unseen : What::Death;
            o.frame = k;
            o.y = o.what == What::Unseen ? highest : f.y;
            o.cam = o.what == What::Unseen ? camAtTop : f.cam;
            return o;
        }
        int cmd = steerCommand(f, k, aim);
        if (k == frame0) o.firstCmd = cmd;
        if (cmd == 0) ++o.idle;
        ++o.flown;
        f.x += static_cast<float>(cmd) * feel_->steerSpeed * dt_;
    }
    o.frame = kHorizon;
    o.y = std::max(highest, f.y + (f.vy > 0 ? f.vy * f.vy / (2 * feel_->gravity) : 0));
    o.cam = f.cam;
    if (o.y > view_->top - 0.5f) {
        o.what = What::Unseen;
        o.cam = std::min(f.cam, camAtTop);
    }
    return o;
}

int Planner::steerCommand(const Flight& f, int frame, const Aim& aim) const {
    if (aim.thing < 0) return aim.cmd;
    if (frame < aim.from) return 0;
    const Thing& t = view_->things[static_cast<size_t>(aim.thing)];
    float tx, ahead;
    if (frame < aim.frame) {
        tx = aim.x;
        ahead = static_cast<float>(aim.frame - frame) * dt_;
    } else {
        tx = view_->posAt(t, frame + 1).x;
        ahead = dt_;
    }
    float d = tx - (f.x + f.vx * ahead);
    float dead = 0.5f * feel_->steerSpeed * dt_;
    return d > dead ? 1 : d < -dead ? -1 : 0;
}

// Caught in an automatic barrel, or while an automatic shot is still to come: it fires from
// this barrel, wherever it points then, unless a tap fires it before. The best of those
// moments, each followed by the best steering; deeper than that it is not followed.
Outcome Planner::forcedShot(const Outcome& caught, const Flight& f, int shotFrame, int depth) {
    Outcome best = caught;
    if (depth > 0) {
        best.penalty = 3;  // not followed further: uncertain
        return best;
    }
    auto fromCatch = [&](Outcome o) {
        o.firstCmd = caught.firstCmd;
        o.idle = caught.idle;
        o.flown = caught.flown;
        o.coins += caught.coins;
        return o;
    };
    for (int i = 0; i < forcedCount_; ++i) {
        const Forced& m = forced_[i];
        if (m.thing == caught.thing && m.caught == caught.frame && m.shot == shotFrame)
            return fromCatch(m.outcome);
    }
    const Thing& b = view_->things[static_cast<size_t>(caught.thing)];
    const int lat = std::max(timing_->latency, 0);
    const float speed = feel_->launchSpeed;
    best.quality = -1e9f;
    // A barrel that does not move gives the same shot at any moment; one that moves is tried
    // every few frames, and at the automatic shot itself, which leaves after the frame's updates.
    const int stride = b.moving ? 3 : shotFrame + 1;
    for (int k = caught.frame + 1;; k = std::min(k + stride, shotFrame)) {
        int angleFrame = k == shotFrame ? k + 1 : k + lat;
        Vec2 p = view_->posAt(b, angleFrame);
        float a = view_->angleAt(b, angleFrame);
        float r = a * engine::kDegToRad;
        Flight next{p.x, p.y, -speed * std::sin(r), speed * std::cos(r), a, f.cam};
        Leave leave;
        leave.barrel = caught.thing;
        leave.release = k + 1 + timing_->release;
        Outcome o = bestPlan(next, k + 1, leave, 3, nullptr, depth + 1);
        if (o.quality > best.quality) best = o;
        if (k >= shotFrame) break;
    }
    if (best.what == What::Unseen) {
        // Fired on into the unseen part of the level: about as good as the catch itself.
        Outcome held = caught;
        held.penalty = 3;
        held.coins = 0;  // counted once, below
        held.quality = quality(held);
        if (held.quality > best.quality) best = held;
    }
    if (forcedCount_ < kForcedMemo)
        forced_[forcedCount_++] = {caught.thing, caught.frame, shotFrame, best};
    return fromCatch(best);
}

}  // namespace autopilot
