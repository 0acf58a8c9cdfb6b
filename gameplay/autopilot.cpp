#include "gameplay/autopilot.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/input.h"
#include "platform/physics.h"
#include "platform/render.h"

using engine::Vec2;
using engine::Vec3;

namespace {

// Degrees folded into (-180, 180].
float signedDegrees(float d) {
    float r = std::fmod(d, 360.0f);
    if (r <= -180.0f) r += 360.0f;
    if (r > 180.0f) r -= 360.0f;
    return r;
}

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

// Earliest time > 0 at which a body at y0 rising at vy under gravity g is at height y; the
// later crossing when `falling`. Negative when it never gets there.
float crossing(float y0, float vy, float g, float y, bool falling) {
    float disc = vy * vy - 2 * g * (y - y0);
    if (disc < 0) return -1;
    float s = std::sqrt(disc);
    float t1 = (vy - s) / g, t2 = (vy + s) / g;
    if (falling) return t2;
    return t1 > 0 ? t1 : t2;
}

}  // namespace

Autopilot::Autopilot(Feel feel) : feel_(feel) {
    things_.reserve(512);
    tracks_.reserve(256);
    nextTracks_.reserve(256);
    paths_.reserve(64 * (kHorizon + 1));
    for (auto& c : candidates_) c.reserve(512);
}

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
    planFrames(engine.time().deltaTime, engine.time().fixedDeltaTime);
    if (dt_ > 0) release_ = static_cast<int>(std::ceil(feel_.releaseSeconds / dt_)) + 1;
    if (engine.time().deltaTime <= 0 || !perceive(engine)) {
        press(engine, 0);
        lastMode_ = mode_;
        return;
    }
    follow();
    predictPaths();
    forcedCount_ = 0;

    switch (mode_) {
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
    lastVel_ = playerVel_;
    lastSteps_ = steps_[0];
    lastMode_ = mode_;
}

// ---- seeing ----------------------------------------------------------------------------

bool Autopilot::perceive(engine::Engine& engine) {
    engine::RenderWorld& world = engine::renderWorld(engine);
    things_.clear();
    mode_ = Mode::Absent;
    engine::Camera* cam = world.mainCamera();
    if (!cam) return false;
    const float w = static_cast<float>(world.screenWidth);
    const float h = static_cast<float>(world.screenHeight);
    Vec3 lo = cam->screenToWorldPoint({0, 0, 0});
    Vec3 hi = cam->screenToWorldPoint({w, h, 0});
    left_ = lo.x;
    right_ = hi.x;
    bottom_ = lo.y;
    top_ = hi.y;
    halfHeight_ = (top_ - bottom_) * 0.5f;
    const float camY = cam->transform().position().y;
    const float lastCamY = lastCamY_;
    const bool hadCam = haveCam_;
    camY_ = camY;
    lastCamY_ = camY;
    haveCam_ = true;
    // Low in the middle of the screen: clear of the HUD and the pause button.
    tapPoint_ = {w * 0.5f, h * 0.3f};

    const engine::SpriteRenderer* player = nullptr;
    for (const engine::SpriteRenderer* s : world.sprites()) {
        if (!s->isVisible()) continue;
        const std::string& name = s->sprite.name;
        if (name == "penguin") {
            if (!player) player = s;
            continue;
        }
        Kind kind;
        if (name == "barrel_normal")
            kind = Kind::Barrel;
        else if (name == "barrel_automatic")
            kind = Kind::AutoBarrel;
        else if (name == "log")
            kind = Kind::Log;
        else if (name == "log_broken")
            kind = Kind::BrokenLog;
        else if (name == "coin")
            kind = Kind::Coin;
        else if (name == "coin_power")
            kind = Kind::PowerCoin;
        else
            continue;
        if (s->color.a * s->material.color.a < 0.05f) continue;
        engine::Bounds b = s->bounds();
        Vec3 mn = b.min(), mx = b.max();
        if (mx.x < left_ || mn.x > right_ || mx.y < bottom_ || mn.y > top_) continue;
        const engine::Transform& t = s->transform();
        Vec3 scale = t.lossyScale();
        Thing thing;
        thing.id = s;
        thing.kind = kind;
        thing.pos = t.position().xy();
        thing.angle = t.rotationZ();
        thing.width = std::fabs(s->sprite.size.x * scale.x);
        thing.top = mx.y;
        const float height = std::fabs(s->sprite.size.y * scale.y);
        switch (kind) {
            case Kind::Barrel:
            case Kind::AutoBarrel:
                thing.half = feel_.barrelCatch * 0.5f;
                break;
            case Kind::Log:
            case Kind::BrokenLog:
                thing.lift = feel_.logReach * 0.5f;
                thing.half = {thing.width * 0.5f, height * 0.5f + thing.lift};
                break;
            case Kind::Coin:
            case Kind::PowerCoin:
                thing.half = Vec2{thing.width, height} * (0.5f * feel_.coinReach);
                break;
        }
        things_.push_back(thing);
    }
    std::sort(things_.begin(), things_.end(), [](const Thing& a, const Thing& b) {
        return a.pos.y < b.pos.y || (a.pos.y == b.pos.y && a.pos.x < b.pos.x);
    });

    if (player != playerSprite_) {
        playerSprite_ = player;
        playerBody_ = player ? player->gameObject().getComponent<engine::Rigidbody2D>() : nullptr;
    }
    if (!player) return true;
    const engine::Transform& pt = player->transform();
    playerPos_ = pt.position().xy();
    playerRot_ = pt.rotationZ();
    Vec3 ps = pt.lossyScale();
    playerSize_ = {std::fabs(player->sprite.size.x * ps.x),
                   std::fabs(player->sprite.size.y * ps.y)};
    playerVel_ = playerBody_ ? playerBody_->velocity() : Vec2{};
    const bool still = playerVel_ == Vec2{} && playerPos_ == lastPlayerPos_;
    // The camera climbs by itself while the character is below its centre; clearly below in
    // both frames, so that no frame of following is taken for the climb.
    if (hadCam && dt_ > 0 && lastPlayerY_ < lastCamY - 0.5f && playerPos_.y < camY - 0.5f) {
        float rate = (camY - lastCamY) / dt_;
        if (rate > 0.5f && rate < 20) climb_ = rate;
    }
    lastPlayerPos_ = playerPos_;
    lastPlayerY_ = playerPos_.y;
    if (player->color.a * player->material.color.a < 0.5f)
        mode_ = Mode::InBarrel;  // hidden inside a barrel
    else if (still)
        mode_ = Mode::Standing;  // on a log, waiting for the bounce
    else
        mode_ = Mode::Flying;
    return true;
}

void Autopilot::follow() {
    nextTracks_.clear();
    for (Thing& t : things_) {
        if (t.kind == Kind::Coin || t.kind == Kind::PowerCoin) continue;
        const Track* prev = nullptr;
        const size_t n = tracks_.size();
        for (size_t k = 0; k < n; ++k) {
            size_t i = (trackCursor_ + k) % n;
            if (tracks_[i].id == t.id) {
                prev = &tracks_[i];
                trackCursor_ = i + 1;
                break;
            }
        }
        Track next;
        next.id = t.id;
        next.pos = t.pos;
        next.angle = t.angle;
        float dx = prev ? t.pos.x - prev->pos.x : 0, dy = prev ? t.pos.y - prev->pos.y : 0;
        // A jump further than a frame's slide is the pool placing it anew: start over.
        if (prev && std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f) {
            next = *prev;
            next.pos = t.pos;
            next.angle = t.angle;
            float turn = signedDegrees(t.angle - prev->angle);
            if (prev->turn > 0 && turn < 0) next.turnUp = prev->angle, next.hasUp = true;
            if (prev->turn < 0 && turn > 0) next.turnDown = prev->angle, next.hasDown = true;
            if (prev->slide > 0 && dx < 0) next.slideRight = prev->pos.x, next.hasRight = true;
            if (prev->slide < 0 && dx > 0) next.slideLeft = prev->pos.x, next.hasLeft = true;
            next.turn = turn;
            next.slide = dx;
            if (dy != 0 || dx != 0) next.falling = true;
        }
        nextTracks_.push_back(next);
        bool isLog = t.kind == Kind::Log || t.kind == Kind::BrokenLog;
        t.moving = isLog ? next.falling : (next.turn != 0 || next.slide != 0);
    }
    tracks_.swap(nextTracks_);
    trackCursor_ = 0;
}

void Autopilot::predictPaths() {
    paths_.clear();
    size_t track = 0;
    for (Thing& t : things_) {
        if (t.kind == Kind::Coin || t.kind == Kind::PowerCoin) continue;
        const Track& tr = tracks_[track++];
        if (!t.moving || (t.kind != Kind::Barrel && t.kind != Kind::AutoBarrel)) continue;
        t.path = static_cast<int>(paths_.size());
        float lo = tr.hasLeft ? tr.slideLeft : left_ + t.width * 0.5f + 0.1f;
        float hi = tr.hasRight ? tr.slideRight : right_ - t.width * 0.5f - 0.1f;
        float x = t.pos.x, a = t.angle, turn = tr.turn, slide = tr.slide;
        float rate = std::fabs(slide);
        paths_.push_back({x, a});
        // The same rule a barrel follows: decide the rates from where it is, then move.
        for (int k = 1; k <= kHorizon; ++k) {
            if (rate > 0) {
                if (x <= lo)
                    slide = rate;
                else if (x >= hi)
                    slide = -rate;
            }
            if (turn > 0 && tr.hasUp && std::fabs(signedDegrees(a - tr.turnUp)) < 1.5f)
                turn = -turn;
            else if (turn < 0 && tr.hasDown && std::fabs(signedDegrees(a - tr.turnDown)) < 1.5f)
                turn = -turn;
            x += slide;
            a = engine::normalizeDegrees(a + turn);
            paths_.push_back({x, a});
        }
    }
}

void Autopilot::planFrames(float dt, float fixed) {
    dt_ = dt;
    fixed_ = fixed;
    // The frame loop's accumulator: same float steps, so the count per frame is exact.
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

Vec2 Autopilot::posAt(const Thing& t, int frame) const {
    if (t.path < 0) return t.pos;
    int k = std::clamp(frame, 0, kHorizon);
    return {paths_[static_cast<size_t>(t.path + k)].x, t.pos.y};
}

float Autopilot::angleAt(const Thing& t, int frame) const {
    if (t.path < 0) return t.angle;
    int k = std::clamp(frame, 0, kHorizon);
    return paths_[static_cast<size_t>(t.path + k)].angle;
}

// ---- predicting ------------------------------------------------------------------------

Autopilot::Flight Autopilot::startFlight(float x, float y, float vx, float vy, float rot) const {
    return {x, y, vx, vy, rot, camY_};
}

bool Autopilot::touches(const Flight& f, const Thing& t, int frame) const {
    if (t.kind == Kind::Coin || t.kind == Kind::PowerCoin)
        return circleTouchesBox(t.pos, t.half.x, {f.x, f.y}, feel_.playerBox * 0.5f, f.rot);
    Vec2 p = posAt(t, frame);
    p.y += t.lift;
    float a = (t.kind == Kind::Barrel || t.kind == Kind::AutoBarrel) ? angleAt(t, frame) : 0;
    return boxesOverlap({f.x, f.y}, feel_.playerBox * 0.5f, f.rot, p, t.half, a);
}

int Autopilot::steerCommand(const Flight& f, int frame, const Aim& aim) const {
    if (aim.thing < 0) return aim.cmd;
    if (frame < aim.from) return 0;
    const Thing& t = things_[static_cast<size_t>(aim.thing)];
    float tx, ahead;
    if (frame < aim.frame) {
        tx = aim.x;
        ahead = static_cast<float>(aim.frame - frame) * dt_;
    } else {
        tx = posAt(t, frame + 1).x;
        ahead = dt_;
    }
    float d = tx - (f.x + f.vx * ahead);
    float dead = 0.5f * feel_.steerSpeed * dt_;
    return d > dead ? 1 : d < -dead ? -1 : 0;
}

Autopilot::Outcome Autopilot::fly(Flight f, int frame0, const Aim& aim, const Leave& leave,
                                  int depth) const {
    constexpr int kMaxContacts = 16;
    int contacts[kMaxContacts];
    int held = 0;
    Outcome o;
    const float g = feel_.gravity;
    const float reachY = 2.5f;
    float highest = f.y, camAtTop = f.cam;
    auto lowerIndex = [&](float y) {
        return static_cast<size_t>(
            std::lower_bound(things_.begin(), things_.end(), y,
                             [](const Thing& t, float v) { return t.pos.y < v; }) -
            things_.begin());
    };
    // What the character already overlaps does not count as a new touch.
    for (size_t i = lowerIndex(f.y - reachY); i < things_.size(); ++i) {
        if (things_[i].pos.y > f.y + reachY) break;
        if (held < kMaxContacts && touches(f, things_[i], frame0))
            contacts[held++] = static_cast<int>(i);
    }
    for (int k = frame0; k <= kHorizon; ++k) {
        for (int s = 0; s < steps_[k]; ++s) {
            f.vy -= g * fixed_;
            f.x += f.vx * fixed_;
            f.y += f.vy * fixed_;
            const float r = f.rot * engine::kDegToRad;
            const float c = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
            int now[kMaxContacts];
            int touching = 0;
            for (size_t i = lowerIndex(f.y - reachY); i < things_.size(); ++i) {
                const Thing& t = things_[i];
                if (t.pos.y > f.y + reachY) break;
                if (!touches(f, t, k)) continue;
                int id = static_cast<int>(i);
                if (touching < kMaxContacts) now[touching++] = id;
                if (std::find(contacts, contacts + held, id) != contacts + held) continue;
                switch (t.kind) {
                    case Kind::Barrel:
                    case Kind::AutoBarrel:
                        if (id == leave.barrel && k < leave.release) break;
                        o.what = What::Barrel;
                        break;
                    case Kind::Log: {
                        float h = playerSize_.x * sn + playerSize_.y * c;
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
                if (o.what != What::Open) {
                    o.thing = id;
                    o.frame = k;
                    o.y = o.what == What::Log ? t.top : t.pos.y;
                    o.cam = f.cam;
                    if (o.what == What::Barrel) {
                        // A catch predicted a frame late may meet a shot still to come.
                        int shot = leave.autoShotFrom(k - 1);
                        if (t.kind == Kind::AutoBarrel && (shot < 0 || shot > k + autoDelay_))
                            shot = k + autoDelay_;
                        if (shot >= 0) return forcedShot(o, f, std::max(shot, k), depth);
                    }
                    return o;
                }
            }
            std::copy(now, now + touching, contacts);
            held = touching;
            // A wall puts the character back inside by its own width, after the touches of
            // this step were found where the step left it.
            float hx = feel_.playerBox.x * 0.5f * c + feel_.playerBox.y * 0.5f * sn;
            float width = playerSize_.x * c + playerSize_.y * sn;
            if (f.x + hx > right_)
                f.x = right_ - width;
            else if (f.x - hx < left_)
                f.x = left_ + width;
        }
        if (f.y >= f.cam)
            f.cam += (f.y + feel_.cameraLead - f.cam) * feel_.cameraFollow;
        else
            f.cam += climb_ * dt_;
        if (f.y > highest) {
            highest = f.y;
            camAtTop = f.cam;
        }
        if (f.y < f.cam - halfHeight_ - 1) {
            o.what = highest > top_ - 0.5f ? What::Unseen : What::Death;
            o.frame = k;
            o.y = o.what == What::Unseen ? highest : f.y;
            o.cam = o.what == What::Unseen ? camAtTop : f.cam;
            return o;
        }
        int cmd = steerCommand(f, k, aim);
        if (k == frame0) o.firstCmd = cmd;
        if (cmd == 0) ++o.idle;
        ++o.flown;
        f.x += static_cast<float>(cmd) * feel_.steerSpeed * dt_;
    }
    o.frame = kHorizon;
    o.y = std::max(highest, f.y + (f.vy > 0 ? f.vy * f.vy / (2 * g) : 0));
    o.cam = f.cam;
    if (o.y > top_ - 0.5f) {
        o.what = What::Unseen;
        o.cam = std::min(f.cam, camAtTop);
    }
    return o;
}

// Caught in an automatic barrel, or while an automatic shot is still to come: it fires from
// this barrel, wherever it points then, unless a tap fires it before. The best of those
// moments, each followed by the best steering; deeper than that it is not followed.
Autopilot::Outcome Autopilot::forcedShot(const Outcome& caught, const Flight& f, int shotFrame,
                                         int depth) const {
    Outcome best = caught;
    if (depth > 0) {
        best.penalty = 3;  // not followed further: uncertain
        return best;
    }
    for (int i = 0; i < forcedCount_; ++i) {
        const Forced& m = forced_[i];
        if (m.thing == caught.thing && m.caught == caught.frame && m.shot == shotFrame) {
            best = m.outcome;
            best.firstCmd = caught.firstCmd;
            best.idle = caught.idle;
            best.flown = caught.flown;
            best.coins += caught.coins;
            return best;
        }
    }
    const Thing& b = things_[static_cast<size_t>(caught.thing)];
    const int lat = std::max(latency_, 0);
    best.quality = -1e9f;
    // A barrel that does not move gives the same shot at any moment; one that moves is tried
    // every few frames, and at the automatic shot itself, which leaves after the frame's updates.
    const int stride = b.moving ? 3 : shotFrame + 1;
    for (int k = caught.frame + 1;; k = std::min(k + stride, shotFrame)) {
        int angleFrame = k == shotFrame ? k + 1 : k + lat;
        Vec2 p = posAt(b, angleFrame);
        float a = angleAt(b, angleFrame);
        float r = a * engine::kDegToRad;
        Flight next{p.x, p.y,  -feel_.launchSpeed * std::sin(r), feel_.launchSpeed * std::cos(r),
                    a,   f.cam};
        Leave leave;
        leave.barrel = caught.thing;
        leave.release = k + 1 + release_;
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
    best.firstCmd = caught.firstCmd;
    best.idle = caught.idle;
    best.flown = caught.flown;
    best.coins += caught.coins;
    return best;
}

// How much higher it can get from there: a log's bounce and a power coin's push go straight
// up; a barrel's shot seldom does, so three quarters of a straight shot's rise.
float Autopilot::rise(Kind kind) const {
    float v = kind == Kind::Log         ? feel_.bounceSpeed
              : kind == Kind::PowerCoin ? feel_.powerCoinSpeed
                                        : feel_.launchSpeed;
    float h = v * v / (2 * feel_.gravity);
    return kind == Kind::Log || kind == Kind::PowerCoin ? h : 0.75f * h;
}

float Autopilot::quality(const Outcome& o) const {
    float base;
    switch (o.what) {
        case What::Barrel:
            base = o.y + rise(Kind::Barrel);
            if (things_[static_cast<size_t>(o.thing)].kind == Kind::AutoBarrel) base -= 0.5f;
            break;
        case What::Log:
            base = o.y + rise(Kind::Log);
            break;
        case What::Power:
            base = o.y + rise(Kind::PowerCoin);
            break;
        case What::Open:
            base = o.y - 15;
            break;
        case What::Unseen:
            // The level goes on above the view; what waits there is a guess.
            base = o.y - 6;
            break;
        case What::Death:
        default:
            return -1e6f + static_cast<float>(o.frame);
    }
    // Height over the bottom of the view when it happens: the camera keeps climbing meanwhile.
    // Frames without steering are slack: a plan that needs every frame of steering fails at
    // the smallest misjudgement.
    float flown = static_cast<float>(std::max(o.flown, 1));
    return base - o.cam - o.penalty + 1.5f * static_cast<float>(o.idle) / flown +
           0.3f * static_cast<float>(o.coins);
}

void Autopilot::gatherCandidates(const Flight& f, int frame0, int exclude,
                                 std::vector<Candidate>& out) const {
    out.clear();
    const float g = feel_.gravity;
    const float boxHalf = feel_.playerBox.y * 0.5f;
    const float apex = f.y + (f.vy > 0 ? f.vy * f.vy / (2 * g) : 0);
    auto add = [&](int i, float time, float value, int from) {
        const Thing& t = things_[static_cast<size_t>(i)];
        if (time <= 0) return;
        int frames = static_cast<int>(std::ceil(time / dt_));
        if (frame0 + frames > kHorizon) return;
        float tx = posAt(t, frame0 + frames).x;
        float need = std::fabs(tx - (f.x + f.vx * time));
        float steerTime = time - static_cast<float>(from - frame0) * dt_;
        if (need > feel_.steerSpeed * steerTime + t.half.x + 0.5f) return;
        out.push_back({value - 0.1f * need, Aim{i, frame0 + frames, tx, 0, from}});
    };
    for (size_t n = 0; n < things_.size(); ++n) {
        const Thing& t = things_[n];
        const int i = static_cast<int>(n);
        if (i == exclude) continue;
        switch (t.kind) {
            case Kind::Barrel:
            case Kind::AutoBarrel:
            case Kind::PowerCoin: {
                const float value = t.pos.y + rise(t.kind);
                // Into the middle, and the first and last moments the two can meet, rising
                // and falling, and at the top of the flight: the middle may be out of steering
                // reach when the others are not.
                const float band = t.half.y + boxHalf * 0.5f;
                for (float dy : {0.0f, -band, band}) {
                    float rising = crossing(f.y, f.vy, g, t.pos.y + dy, false);
                    float falling = crossing(f.y, f.vy, g, t.pos.y + dy, true);
                    if (rising > 0) add(i, rising, value, frame0);
                    if (falling > 0 && falling != rising) add(i, falling, value, frame0);
                }
                if (f.vy > 0) {
                    // Turned boxes meet at their corners, further apart than their centres.
                    float a = angleAt(t, frame0) * engine::kDegToRad, r = f.rot * engine::kDegToRad;
                    float reach = t.half.x * std::fabs(std::sin(a)) +
                                  t.half.y * std::fabs(std::cos(a)) +
                                  feel_.playerBox.x * 0.5f * std::fabs(std::sin(r)) +
                                  boxHalf * std::fabs(std::cos(r));
                    if (apex >= t.pos.y - reach + 0.02f) add(i, f.vy / g, value, frame0);
                }
                break;
            }
            case Kind::Log: {
                if (t.moving) break;
                // Between the landing line and the first touch of the two boxes.
                const float ty = t.top + (playerSize_.y / 3 + boxHalf + feel_.logReach) * 0.5f;
                const float time = crossing(f.y, f.vy, g, ty, true);
                if (time <= 0) break;
                const float value = t.top + rise(Kind::Log);
                add(i, time, value, frame0);
                // Rising through a log does not land on it: the same aim, steered only once
                // the flight turns down.
                if (f.vy > 0) add(i, time, value, frame0 + static_cast<int>(f.vy / g / dt_));
                break;
            }
            default:
                break;
        }
    }
}

Autopilot::Outcome Autopilot::bestPlan(const Flight& f, int frame0, const Leave& leave,
                                       int maxPlans, Aim* chosen, int depth) const {
    std::vector<Candidate>& candidates = candidates_[std::min(depth, 1)];
    gatherCandidates(f, frame0, leave.barrel, candidates);
    size_t n = std::min(candidates.size(), static_cast<size_t>(maxPlans));
    std::partial_sort(
        candidates.begin(), candidates.begin() + static_cast<long>(n), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.heuristic > b.heuristic; });
    Aim drift;
    Outcome best = fly(f, frame0, drift, leave, depth);
    best.quality = quality(best);
    if (chosen) *chosen = drift;
    for (size_t i = 0; i < n; ++i) {
        const Aim aim = candidates[i].aim;
        Outcome o = fly(f, frame0, aim, leave, depth);
        o.quality = quality(o);
        // Keeping to the target of the last frame avoids dithering between two near equals.
        if (chosen && things_[static_cast<size_t>(aim.thing)].id == lastTarget_) o.quality += 0.5f;
        if (o.quality > best.quality) {
            best = o;
            if (chosen) *chosen = aim;
        }
    }
    return best;
}

// ---- acting ----------------------------------------------------------------------------

int Autopilot::barrelAtPlayer() const {
    int best = -1;
    float bestD = 0.75f;
    for (size_t i = 0; i < things_.size(); ++i) {
        const Thing& t = things_[i];
        if (t.kind != Kind::Barrel && t.kind != Kind::AutoBarrel) continue;
        float d = std::hypot(t.pos.x - playerPos_.x, t.pos.y - playerPos_.y);
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int Autopilot::framesUntilLost(float y) const {
    float cam = camY_;
    for (int k = 0; k <= kHorizon; ++k) {
        if (y >= cam)
            cam += (y + feel_.cameraLead - cam) * feel_.cameraFollow;
        else
            cam += climb_ * dt_;
        if (y < cam - halfHeight_ - 1) return k;
    }
    return kHorizon + 1;
}

void Autopilot::rememberAutomaticShot(int64_t frame) {
    int64_t* slot = &autoShots_[0];
    for (int64_t& a : autoShots_)
        if (a < *slot) slot = &a;
    *slot = frame;
}

int Autopilot::Leave::autoShotFrom(int frame) const {
    int first = -1;
    for (int a : autoShots)
        if (a >= frame && (first < 0 || a < first)) first = a;
    return first;
}

Autopilot::Leave Autopilot::leaving(int barrel, int release, int after) const {
    Leave leave;
    leave.barrel = barrel;
    leave.release = release;
    int n = 0;
    for (int64_t a : autoShots_)
        if (a - frame_ > after) leave.autoShots[n++] = static_cast<int>(a - frame_);
    return leave;
}

void Autopilot::decideShot(engine::Engine& engine) {
    int b = barrelAtPlayer();
    if (b < 0) return;
    const Thing& cur = things_[static_cast<size_t>(b)];
    if (lastMode_ != Mode::InBarrel) {
        ++stats_.catches;
        // Caught in the physics of the frame before.
        entryFrame_ = frame_ - 1;
        if (cur.kind == Kind::AutoBarrel) rememberAutomaticShot(entryFrame_ + autoDelay_);
    }
    lastBarrel_ = cur.id;
    lastTarget_ = nullptr;

    const int lost = framesUntilLost(cur.pos.y);
    const int autoShot = leaving(b, 0, -1).autoShotFrom(0);
    int window = cur.moving ? std::min(kShotLookahead, lost - 2) : 0;
    if (autoShot >= 0) window = std::min(window, autoShot - 1);
    window = std::max(window, 0);

    // A shot in frame k leaves the barrel at the angle it then has; the flight's first physics
    // step is in the frame after.
    auto shotFrom = [&](int k, int angleFrame, float nudge = 0) {
        Vec2 p = posAt(cur, angleFrame);
        float a = engine::normalizeDegrees(angleAt(cur, angleFrame) + nudge);
        float r = a * engine::kDegToRad;
        Flight f = startFlight(p.x, p.y, -feel_.launchSpeed * std::sin(r),
                               feel_.launchSpeed * std::cos(r), a);
        float cam = camY_;
        for (int j = 0; j < k; ++j)
            cam += p.y >= cam ? (p.y + feel_.cameraLead - cam) * feel_.cameraFollow : climb_ * dt_;
        f.cam = cam;
        return bestPlan(f, k + 1, leaving(b, k + 1 + release_, k), 6, nullptr, 0);
    };
    auto tapAt = [&](int k, float nudge = 0) {
        if (latency_ >= 0) return shotFrom(k, k + latency_, nudge);
        Outcome early = shotFrom(k, k, nudge), late = shotFrom(k, k + 1, nudge);
        return early.quality < late.quality ? early : late;
    };
    auto sure = [](const Outcome& o) {
        return o.what == What::Barrel || o.what == What::Log || o.what == What::Power;
    };
    Outcome now = tapAt(0);
    Outcome later;
    // Further ahead, every other frame is enough to know that something better is coming.
    for (int k = 1; k <= window; k += k < 8 ? 1 : 2) {
        Outcome o = tapAt(k);
        if (o.quality > later.quality) later = o;
    }
    // The automatic shot comes after the frame's updates, at the angle the barrel then has.
    if (autoShot >= 0 && autoShot <= kShotLookahead) {
        Outcome o = shotFrom(autoShot, autoShot + 1);
        if (o.quality > later.quality) later = o;
    }
    const bool best = now.quality >= later.quality - 0.3f;
    // A shot that only brings it much lower than where it sits is kept for when the view is
    // about to leave this barrel: until then the view may still show a way on.
    const float stay = cur.pos.y + rise(Kind::Barrel) - camY_;
    const bool worthIt = now.quality >= stay - 3 || lost <= kUnseenPatience;
    bool fire = false;
    if (sure(now) && best && worthIt)
        fire = true;
    else if (!sure(later) && now.what == What::Unseen && best && lost <= kUnseenPatience)
        fire = true;  // nothing in view to aim at: waiting shows more, until the view leaves
    else if (lost <= 3)
        fire = true;  // nothing better is coming and the view is leaving it behind
    if (fire && sure(now) && lost > kUnseenPatience) {
        // A shot that only works at exactly this angle is left for a better moment.
        for (float nudge : {-1.5f, 1.5f}) {
            Outcome off = tapAt(0, nudge);
            if (!sure(off) || off.quality < now.quality - 3) fire = false;
        }
    }
    if (!fire) return;
    tap(engine);
    tapAngle_ = cur.angle;
    tapTurn_ = cur.path >= 0 ? signedDegrees(angleAt(cur, 1) - cur.angle) : 0;
    tapPending_ = true;
}

// A catch and a shot can fall in one frame (an automatic shot still to come fires at once):
// the character was never seen hidden, but it flies off at the launch speed from a barrel.
void Autopilot::noticeUnseenShot() {
    if (lastMode_ != Mode::Flying) return;
    Vec2 dv = playerVel_ - lastVel_;
    float speed = std::hypot(playerVel_.x, playerVel_.y);
    if (std::hypot(dv.x, dv.y) < 3 || std::fabs(speed - feel_.launchSpeed) > 0.5f) return;
    float r = playerRot_ * engine::kDegToRad;
    Vec2 axis{-std::sin(r), std::cos(r)};
    if (std::fabs(axis.x * playerVel_.x + axis.y * playerVel_.y - speed) > 0.5f) return;
    int best = -1;
    float bestD = 1.2f;
    for (size_t i = 0; i < things_.size(); ++i) {
        const Thing& t = things_[i];
        if (t.kind != Kind::Barrel && t.kind != Kind::AutoBarrel) continue;
        float d = std::hypot(t.pos.x - playerPos_.x, t.pos.y - playerPos_.y);
        if (d < bestD) bestD = d, best = static_cast<int>(i);
    }
    if (best < 0) return;
    const Thing& b = things_[static_cast<size_t>(best)];
    ++stats_.catches;
    shotFrame_ = frame_ - 1;
    lastBarrel_ = b.id;
    if (b.kind == Kind::AutoBarrel) rememberAutomaticShot(shotFrame_ + autoDelay_);
}

// The flight as it is seen: the speed a shot leaves at, and how fast a free fall gains speed.
void Autopilot::learnFeel() {
    if (lastMode_ == Mode::InBarrel && shotFrame_ == frame_ - 1) {
        float speed = std::hypot(playerVel_.x, playerVel_.y);
        if (speed > 5 && speed < 100) feel_.launchSpeed = speed;
    }
    if (lastMode_ != Mode::Flying || lastSteps_ <= 0) return;
    const Vec2 dv = playerVel_ - lastVel_;
    if (dv.x != 0 || dv.y >= 0) return;  // something else changed the flight
    float g = -dv.y / (static_cast<float>(lastSteps_) * fixed_);
    if (g > 1 && g < 200) feel_.gravity = g;
}

void Autopilot::flyNow(engine::Engine& engine) {
    if (lastMode_ == Mode::InBarrel) {
        shotFrame_ = frame_ - 1;
        if (tapPending_ && tapTurn_ != 0) {
            // Which angle the shot left at tells how late a tap acts.
            if (std::fabs(signedDegrees(playerRot_ - tapAngle_)) < 0.5f)
                latency_ = 0;
            else if (std::fabs(signedDegrees(playerRot_ - tapAngle_ - tapTurn_)) < 0.5f)
                latency_ = 1;
        }
    }
    tapPending_ = false;
    noticeUnseenShot();
    learnFeel();
    int last = -1;
    for (size_t i = 0; i < things_.size(); ++i)
        if (things_[i].id == lastBarrel_) last = static_cast<int>(i);
    Leave leave = leaving(last, static_cast<int>(shotFrame_ + release_ - frame_), -1);
    Flight f = startFlight(playerPos_.x, playerPos_.y, playerVel_.x, playerVel_.y, playerRot_);
    Aim aim;
    Outcome o = bestPlan(f, 0, leave, 16, &aim, 0);
    lastTarget_ = aim.thing >= 0 ? things_[static_cast<size_t>(aim.thing)].id : nullptr;
    press(engine, o.firstCmd);
}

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
    engine.input().pressButton(0, tapPoint_);
    buttonHeld_ = true;
    ++stats_.taps;
}
