// Predicting: flights, what they meet, and the best plan of a start.
#include "gameplay/autopilot_flight.h"

#include <algorithm>
#include <cmath>
#include <limits>

using engine::Vec2;

namespace autopilot {

// What each fixed step of a flight calls, built into the step loop: without it the loop keeps
// its state in memory around every call.
#if defined(__GNUC__)
#define PELKO_FLIGHT_INLINE [[gnu::always_inline]] inline
#else
#define PELKO_FLIGHT_INLINE inline
#endif

namespace {

// Two rotated rectangles overlap (separating axis test); ua and ub are the cosine and sine of
// each one's turn.
PELKO_FLIGHT_INLINE bool boxesOverlap(Vec2 ca, Vec2 ha, Vec2 ua, Vec2 cb, Vec2 hb, Vec2 ub) {
    const Vec2 va{-ua.y, ua.x}, vb{-ub.y, ub.x};
    const Vec2 d = cb - ca;
    auto dot = [](Vec2 p, Vec2 q) { return p.x * q.x + p.y * q.y; };
    for (Vec2 axis : {ua, va, ub, vb}) {
        float ra2 = ha.x * std::fabs(dot(ua, axis)) + ha.y * std::fabs(dot(va, axis));
        float rb2 = hb.x * std::fabs(dot(ub, axis)) + hb.y * std::fabs(dot(vb, axis));
        if (std::fabs(dot(d, axis)) > ra2 + rb2) return false;
    }
    return true;
}

// A circle and a rectangle turned by the angle whose cosine and sine are u overlap.
bool circleTouchesBox(Vec2 centre, float radius, Vec2 box, Vec2 half, Vec2 u) {
    const float c = u.x, s = u.y;
    const Vec2 d = centre - box;
    // The circle's centre in the rectangle's own axes, then the nearest point of the rectangle.
    const float lx = d.x * c + d.y * s, ly = -d.x * s + d.y * c;
    const float nx = lx - std::clamp(lx, -half.x, half.x),
                ny = ly - std::clamp(ly, -half.y, half.y);
    return nx * nx + ny * ny <= radius * radius;
}

Vec2 turn(float degrees) {
    const float r = degrees * engine::kDegToRad;
    return {std::cos(r), std::sin(r)};
}

// Things further above or below the character than this cannot touch it.
constexpr float kReachY = 2.5f;
// Beyond the sum of two boxes' half extents and this, they are apart however they are turned.
constexpr float kApart = 0.05f;
constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();

}  // namespace

bool Planner::Contacts::has(int id) const {
    return std::find(ids, ids + count, id) != ids + count;
}

Planner::Planner() {
    for (auto& c : candidates_) c.reserve(512);
    thingTurns_.reserve(512);
    near_.reserve(512);
    pathTurns_.reserve(64 * (kHorizon + 1));
}

void Planner::begin(const View& view, const Feel& feel, const Timing& timing) {
    view_ = &view;
    feel_ = &feel;
    timing_ = &timing;
    forcedCount_ = 0;
    for (Trail& t : trails_) t.live = false;
    thingTurns_.assign(view.things.size(), {kUnknown, kUnknown});
    pathTurns_.assign(view.paths.size(), {kUnknown, kUnknown});
    const Vec2 half = feel.playerBox * 0.5f;
    const float reach = half.x + half.y + kApart;
    near_.clear();
    for (const Thing& t : view.things)
        near_.push_back({t.pos.y, t.pos.x,
                         isCoin(t.kind) ? t.half.x + reach : t.half.x + t.half.y + reach,
                         t.path < 0});
}

Planner::Body Planner::bodyOf(const Flight& f) const {
    Body b;
    b.u = turn(f.rot);
    b.c = std::fabs(b.u.x);
    b.sn = std::fabs(b.u.y);
    b.half = feel_->playerBox * 0.5f;
    b.reach = b.half.x + b.half.y + kApart;
    const Vec2 box = feel_->playerBox, size = view_->playerSize;
    b.hx = box.x * 0.5f * b.c + box.y * 0.5f * b.sn;
    b.width = size.x * b.c + size.y * b.sn;
    b.height = size.x * b.sn + size.y * b.c;
    return b;
}

// A turn's cosine and sine are found once per frame of the view and thing (or path point).
Vec2 Planner::turnOf(const Thing& t, size_t i, int frame) {
    if (!isBarrel(t.kind)) return {1, 0};
    if (t.path < 0) {
        Vec2& u = thingTurns_[i];
        if (std::isnan(u.x)) u = turn(t.angle);
        return u;
    }
    const size_t k = static_cast<size_t>(t.path + std::clamp(frame, 0, kHorizon));
    Vec2& u = pathTurns_[k];
    if (std::isnan(u.x)) u = turn(view_->paths[k].angle);
    return u;
}

PELKO_FLIGHT_INLINE bool Planner::touches(float x, float y, const Body& b, size_t i, int frame) {
    const Thing& t = view_->things[i];
    if (isCoin(t.kind)) {
        if (std::fabs(t.pos.x - x) > t.half.x + b.reach) return false;
        return circleTouchesBox(t.pos, t.half.x, {x, y}, b.half, b.u);
    }
    Vec2 p = view_->posAt(t, frame);
    p.y += t.lift;
    const float reach = t.half.x + t.half.y + b.reach;
    if (std::fabs(p.x - x) > reach || std::fabs(p.y - y) > reach) return false;
    return boxesOverlap({x, y}, b.half, b.u, p, t.half, turnOf(t, i, frame));
}

// The first thing at or above y - kReachY; moved from where the flight's last step left it.
PELKO_FLIGHT_INLINE size_t Planner::firstInReach(float y, size_t from) const {
    const size_t n = near_.size();
    y -= kReachY;
    while (from > 0 && near_[from - 1].y >= y) --from;
    while (from < n && near_[from].y < y) ++from;
    return from;
}

// What the character already overlaps does not count as a new touch.
Planner::Contacts Planner::touching(float x, float y, Body& b, int frame) {
    Contacts held;
    const auto& things = view_->things;
    b.from =
        static_cast<size_t>(std::lower_bound(things.begin(), things.end(), y - kReachY,
                                             [](const Thing& t, float v) { return t.pos.y < v; }) -
                            things.begin());
    for (size_t i = b.from; i < things.size(); ++i) {
        if (things[i].pos.y > y + kReachY) break;
        if (held.count < kMaxContacts && touches(x, y, b, i, frame))
            held.ids[held.count++] = static_cast<int>(i);
    }
    return held;
}

// Where a fixed step in frame `frame` left the character: the thing it newly meets and stops
// on (the outcome's kind set), else -1; coins it collects are counted.
PELKO_FLIGHT_INLINE int Planner::meets(float x, float y, float vy, Body& b, int frame, const Leave& leave,
                   Contacts& held, Outcome& o) {
    const auto& things = view_->things;
    Contacts now;
    b.from = firstInReach(y, b.from);
    const float above = y + kReachY;
    for (size_t i = b.from; i < near_.size(); ++i) {
        const Near& n = near_[i];
        if (n.y > above) break;
        // The first test of touches(), for what stands still: most are far to the side.
        if (n.still && std::fabs(n.x - x) > n.reach) continue;
        if (!touches(x, y, b, i, frame)) continue;
        const Thing& t = things[i];
        int id = static_cast<int>(i);
        if (now.count < kMaxContacts) now.ids[now.count++] = id;
        if (held.has(id)) continue;
        switch (t.kind) {
            case Kind::Barrel:
            case Kind::AutoBarrel:
                if (id == leave.barrel && frame < leave.release) break;
                o.what = What::Barrel;
                break;
            case Kind::Log:
                if (!t.moving && vy < 0 && t.top < y - b.height / 3) o.what = What::Log;
                break;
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
    held.count = now.count;
    std::copy(now.ids, now.ids + now.count, held.ids);
    return -1;
}

// The flight stops on `thing` in frame `frame`, the camera at `cam`. A barrel that will fire by
// itself, or an automatic shot still to come, carries it on.
Outcome Planner::met(Outcome o, float cam, int frame, int thing, const Leave& leave, int depth) {
    const Thing& t = view_->things[static_cast<size_t>(thing)];
    o.thing = thing;
    o.frame = frame;
    o.y = o.what == What::Log ? t.top : t.pos.y;
    o.cam = cam;
    if (o.what != What::Barrel) return o;
    // Caught below the middle of the view, the character sits in the barrel while the camera
    // climbs on by itself; once the game-over line passes the barrel, the run is lost in it.
    // A tap acts no sooner than the frame after the catch.
    int last = kHorizon;
    const float line = cam - view_->halfHeight - 1, climb = view_->climb * dt_;
    if (o.y < cam && climb > 0) last = frame + static_cast<int>((o.y - line) / climb) - 1;
    if (last < frame + 1 + std::max(timing_->latency, 0)) {
        o.what = What::Death;
        return o;
    }
    // A catch predicted a frame late may meet a shot still to come.
    int shot = leave.autoShotFrom(frame - 1);
    if (t.kind == Kind::AutoBarrel && (shot < 0 || shot > frame + timing_->autoDelay))
        shot = frame + timing_->autoDelay;
    if (shot >= 0) return forcedShot(o, cam, std::clamp(shot, frame, last), depth);
    return o;
}

namespace {
bool sameStart(const Flight& a, const Flight& b) {
    return a.x == b.x && a.y == b.y && a.vx == b.vx && a.vy == b.vy && a.rot == b.rot &&
           a.cam == b.cam;
}
bool sameLeave(const Leave& a, const Leave& b) {
    return a.barrel == b.barrel && a.release == b.release &&
           std::equal(a.autoShots, a.autoShots + 4, b.autoShots);
}
}  // namespace

Outcome Planner::fly(Flight f, int frame0, const Aim& aim, const Leave& leave, int depth) {
    Trail& trail = trails_[depth > 0];
    if (trail.live &&
        !(trail.frame0 == frame0 && sameStart(trail.start, f) && sameLeave(trail.leave, leave)))
        trail.live = false;
    Outcome o;
    Body body = bodyOf(f);
    Contacts held;
    const float g = feel_->gravity, left = view_->left, right = view_->right;
    const float lead = feel_->cameraLead, follow = feel_->cameraFollow;
    const float climb = view_->climb * dt_, lost = view_->halfHeight;
    const float steer = feel_->steerSpeed * dt_;
    float highest, camAtTop;
    int k = frame0;
    auto steerBy = [&](int cmd) {
        if (k == frame0) o.firstCmd = cmd;
        if (cmd == 0) ++o.idle;
        ++o.flown;
        f.x += static_cast<float>(cmd) * steer;
    };
    if (trail.live) {
        // An earlier flight of this plan's start: the same as long as this aim steers as it did.
        int cmd = 0;
        for (; k < trail.end; ++k) {
            const Trail::Frame& at = trail.at[k];
            cmd = steerCommand(at.f.x, at.f.vx, k, aim);
            if (cmd != at.cmd) break;
        }
        if (k == trail.end) return trail.result;
        Trail::Frame& at = trail.at[k];
        f = at.f;
        o.coins = at.coins;
        o.idle = at.idle;
        o.flown = at.flown;
        o.firstCmd = at.firstCmd;
        held.count = at.heldCount;
        std::copy(at.held, at.held + at.heldCount, held.ids);
        body.from = at.from;
        highest = at.highest;
        camAtTop = at.camAtTop;
        at.cmd = cmd;  // from here on the trail is this flight's
        steerBy(cmd);
        ++k;
    } else {
        held = touching(f.x, f.y, body, frame0);
        highest = f.y;
        camAtTop = f.cam;
        trail.live = true;
        trail.start = f;
        trail.frame0 = frame0;
        trail.leave = leave;
    }
    auto end = [&](const Outcome& result) {
        trail.end = k;
        trail.result = result;
        return result;
    };
    for (; k <= kHorizon; ++k) {
        for (int s = 0; s < steps_[k]; ++s) {
            f.vy -= g * fixed_;
            f.x += f.vx * fixed_;
            f.y += f.vy * fixed_;
            int thing = meets(f.x, f.y, f.vy, body, k, leave, held, o);
            if (thing >= 0) return end(met(o, f.cam, k, thing, leave, depth));
            // A wall puts the character back inside by its own width, after the touches of
            // this step were found where the step left it.
            if (f.x + body.hx > right)
                f.x = right - body.width;
            else if (f.x - body.hx < left)
                f.x = left + body.width;
        }
        if (f.y >= f.cam)
            f.cam += (f.y + lead - f.cam) * follow;
        else
            f.cam += climb;
        if (f.y > highest) {
            highest = f.y;
            camAtTop = f.cam;
        }
        if (f.y < f.cam - lost - 1) {
            // Below the view: lost, unless it rose past the top first.
            o.what = highest > view_->top - 0.5f ? What::Unseen : What::Death;
            o.frame = k;
            o.y = o.what == What::Unseen ? highest : f.y;
            o.cam = o.what == What::Unseen ? camAtTop : f.cam;
            return end(o);
        }
        int cmd = steerCommand(f.x, f.vx, k, aim);
        Trail::Frame& at = trail.at[k];
        // Member by member: the flight's floats were just written one by one, and a copy of
        // the whole would read them back in wider pieces than they were written in.
        at.f.x = f.x;
        at.f.y = f.y;
        at.f.vx = f.vx;
        at.f.vy = f.vy;
        at.f.rot = f.rot;
        at.f.cam = f.cam;
        at.highest = highest;
        at.camAtTop = camAtTop;
        at.coins = o.coins;
        at.idle = o.idle;
        at.flown = o.flown;
        at.firstCmd = o.firstCmd;
        at.cmd = cmd;
        at.heldCount = held.count;
        std::copy(held.ids, held.ids + held.count, at.held);
        at.from = body.from;
        steerBy(cmd);
    }
    o.frame = kHorizon;
    o.y = std::max(highest, f.y + (f.vy > 0 ? f.vy * f.vy / (2 * g) : 0));
    o.cam = f.cam;
    if (o.y > view_->top - 0.5f) {
        o.what = What::Unseen;
        o.cam = std::min(f.cam, camAtTop);
    }
    return end(o);
}

PELKO_FLIGHT_INLINE int Planner::steerCommand(float x, float vx, int frame, const Aim& aim) const {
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
    float d = tx - (x + vx * ahead);
    float dead = 0.5f * feel_->steerSpeed * dt_;
    return d > dead ? 1 : d < -dead ? -1 : 0;
}

// Caught in an automatic barrel, or while an automatic shot is still to come: it fires from
// this barrel, wherever it points then, unless a tap fires it before. The best of those
// moments, each followed by the best steering; deeper than that it is not followed.
Outcome Planner::forcedShot(const Outcome& caught, float cam, int shotFrame, int depth) {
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
    // The camera moves on while the character waits in the barrel.
    float camThen = cam;
    int camFrame = caught.frame;
    for (int k = caught.frame + 1;; k = std::min(k + stride, shotFrame)) {
        for (; camFrame < k; ++camFrame)
            camThen += b.pos.y >= camThen
                           ? (b.pos.y + feel_->cameraLead - camThen) * feel_->cameraFollow
                           : view_->climb * dt_;
        int angleFrame = k == shotFrame ? k + 1 : k + lat;
        Vec2 p = view_->posAt(b, angleFrame);
        float a = view_->angleAt(b, angleFrame);
        float r = a * engine::kDegToRad;
        Flight next{p.x, p.y, -speed * std::sin(r), speed * std::cos(r), a, camThen};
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
