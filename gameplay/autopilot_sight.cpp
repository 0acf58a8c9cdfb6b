// Seeing: the autopilot's view of the frame, and how what moves in it was seen to move.
#include "gameplay/autopilot_sight.h"

#include <algorithm>
#include <cmath>

#include "gameplay/barrel_script.h"
#include "gameplay/coin_collision_script.h"
#include "gameplay/floor_script.h"
#include "platform/physics.h"
#include "platform/render.h"

using engine::Vec2;
using engine::Vec3;

namespace autopilot {

// std::fmod keeps the sign of d and leaves it within 360 either way, so one correction is enough
// to bring it into (-180, 180]. A turn from 359 to 1 degrees arrives as -358 and comes out as 2,
// and -180 comes out as 180.
float signedDegrees(float d) {
    float r = std::fmod(d, 360.0f);
    if (r <= -180.0f) r += 360.0f;
    if (r > 180.0f) r -= 360.0f;
    return r;
}

// A thing with a path owns kHorizon + 1 consecutive entries starting at t.path, entry 0 being this
// frame. Frames beyond the horizon get the last entry. Only x is predicted; the height stays the
// one seen now.
Vec2 View::posAt(const Thing& t, int frame) const {
    if (t.path < 0) return t.pos;
    int k = std::clamp(frame, 0, kHorizon);
    return {paths[static_cast<size_t>(t.path + k)].x, t.pos.y};
}

float View::angleAt(const Thing& t, int frame) const {
    if (t.path < 0) return t.angle;
    int k = std::clamp(frame, 0, kHorizon);
    return paths[static_cast<size_t>(t.path + k)].angle;
}

// The comparison is strict: a barrel exactly `within` away is not found, and of two equally near
// ones the earlier in the list wins. The index holds only until the next look, which refills and
// sorts the list; -1 means none.
int View::barrelNear(Vec2 p, float within) const {
    int best = -1;
    float bestD = within;
    for (size_t i = 0; i < things.size(); ++i) {
        const Thing& t = things[i];
        if (!isBarrel(t.kind)) continue;
        float d = std::hypot(t.pos.x - p.x, t.pos.y - p.y);
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int View::find(const engine::SpriteRenderer* sprite) const {
    int found = -1;
    for (size_t i = 0; i < things.size(); ++i)
        if (things[i].id == sprite) found = static_cast<int>(i);
    return found;
}

Sight::Sight() {
    // Capacity only, so that ordinary frames need not allocate: the paths have room for 64 moving
    // barrels. Larger levels still work, the vectors then grow.
    view_.things.reserve(512);
    view_.paths.reserve(64 * (kHorizon + 1));
    known_.reserve(1024);
    players_.reserve(4);
    tracks_.reserve(256);
    nextTracks_.reserve(256);
}

// The pools are made once per run, so what each sprite draws is found again only when sprites
// come or go. When some went, what was remembered of them is forgotten.
void Sight::recognise(const engine::RenderWorld& world) {
    if (world.spritesAdded() == added_ && world.spritesRemoved() == removed_) return;
    // Tracks are matched by sprite address, and a new sprite may get the address of a removed one,
    // so a removal drops them all along with the cached player. Additions alone leave the tracks
    // valid.
    if (world.spritesRemoved() != removed_) {
        ++generation_;
        tracks_.clear();
        trackCursor_ = 0;
        playerSprite_ = nullptr;
        playerBody_ = nullptr;
    }
    added_ = world.spritesAdded();
    removed_ = world.spritesRemoved();
    known_.clear();
    players_.clear();
    for (const engine::SpriteRenderer* s : world.sprites()) {
        Known k;
        k.sprite = s;
        engine::GameObject& o = s->gameObject();
        if (o.compareTag("Player")) {
            k.role = Role::Player;
            // The index this entry is about to get: k is pushed only at the end of the loop body.
            players_.push_back(known_.size());
        } else if ((k.barrel = o.getComponent<BarrelScript>()))
            k.role = Role::Barrel;
        else if ((k.floor = o.getComponent<FloorScript>()))
            k.role = Role::Log;
        else if ((k.coin = o.getComponent<CoinCollisionScript>()))
            k.role = Role::Coin;
        known_.push_back(k);
    }
}

// False only when there is no main camera. The order matters: the camera is read before anything
// is tested against the view, and sorting comes before follow and predictPaths, which pair things
// with tracks by position in the list.
bool Sight::look(engine::Engine& engine, const Feel& feel, float dt) {
    engine::RenderWorld& world = engine::renderWorld(engine);
    view_.things.clear();
    view_.mode = Mode::Absent;
    engine::Camera* cam = world.mainCamera();
    if (!cam) return false;
    recognise(world);
    const float w = static_cast<float>(world.screenWidth);
    const float h = static_cast<float>(world.screenHeight);
    // Copied before readCamera overwrites them; seePlayer compares the camera's height with that
    // of the frame before.
    const float lastCamY = lastCamY_;
    const bool hadCam = haveCam_;
    readCamera(*cam, w, h);

    const engine::SpriteRenderer* player = nullptr;
    for (size_t i : players_)
        if (known_[i].sprite->isVisible()) {
            player = known_[i].sprite;
            break;
        }
    if (player != playerSprite_) {
        playerSprite_ = player;
        playerBody_ = player ? player->gameObject().getComponent<engine::Rigidbody2D>() : nullptr;
    }
    if (player) {
        seePlayer(*player, dt, lastCamY, hadCam);
        // Fallen out of the view: the run is lost, and there is nothing left to look at.
        if (view_.playerPos.y < view_.camY - view_.halfHeight - 1) {
            view_.mode = Mode::Absent;
            return true;
        }
    }

    for (Known& k : known_)
        if (k.role != Role::Other && k.role != Role::Player && k.sprite->isVisible()) see(k, feel);
    std::sort(view_.things.begin(), view_.things.end(), [](const Thing& a, const Thing& b) {
        return a.pos.y < b.pos.y || (a.pos.y == b.pos.y && a.pos.x < b.pos.x);
    });
    follow();
    predictPaths();
    return true;
}

// The world rectangle comes from two opposite screen corners, while camY is the camera's own
// height. The tap point stays in screen units: on a 1000 by 2000 screen it is (500, 600).
void Sight::readCamera(const engine::Camera& cam, float w, float h) {
    Vec3 lo = cam.screenToWorldPoint({0, 0, 0});
    Vec3 hi = cam.screenToWorldPoint({w, h, 0});
    view_.left = lo.x;
    view_.right = hi.x;
    view_.bottom = lo.y;
    view_.top = hi.y;
    view_.halfHeight = (view_.top - view_.bottom) * 0.5f;
    view_.camY = cam.transform().position().y;
    lastCamY_ = view_.camY;
    haveCam_ = true;
    view_.tapPoint = {w * 0.5f, h * 0.3f};
}

void Sight::see(Known& k, const Feel& feel) {
    const engine::SpriteRenderer& s = *k.sprite;
    if (s.color.a * s.material.color.a < 0.05f) return;
    const engine::Transform& t = s.transform();
    // Position and scale are read again only when the pose stamp has changed, as most pooled
    // sprites stand still from frame to frame.
    if (uint64_t stamp = t.poseStamp(); stamp != k.stamp) {
        k.stamp = stamp;
        k.pos = t.position();
        k.scale = t.lossyScale();
    }
    const Vec3 pos = k.pos;
    const Vec3 scale = k.scale;
    const float width = std::fabs(s.sprite.size.x * scale.x);
    const float height = std::fabs(s.sprite.size.y * scale.y);
    // However it is turned or tilted, its bounds reach no further than this from its centre;
    // most of the pools lie outside the view, and their exact bounds are not needed.
    const float reach = width * 0.5f + height * 0.5f;
    const View& v = view_;
    // Half the width plus half the height is never less than half the diagonal: a 2 by 1 sprite
    // gets 1.5, where its corners reach about 1.12. This test can let too much through, which the
    // exact bounds below sort out.
    if (pos.x + reach < v.left || pos.x - reach > v.right || pos.y + reach < v.bottom ||
        pos.y - reach > v.top)
        return;
    engine::Bounds b = s.bounds();
    Vec3 mn = b.min(), mx = b.max();
    if (mx.x < v.left || mn.x > v.right || mx.y < v.bottom || mn.y > v.top) return;
    // What it is, asked of its game component only for what is in view.
    Kind kind;
    switch (k.role) {
        case Role::Barrel:
            kind = k.barrel->getBarrelType() == 1 ? Kind::Barrel : Kind::AutoBarrel;
            break;
        case Role::Log:
            kind = k.floor->floorType == 0 ? Kind::Log : Kind::BrokenLog;
            break;
        // Only coins are left here, since look passes on no players and no sprites without a role;
        // k.coin is therefore set.
        default:
            kind = k.coin->impulse ? Kind::PowerCoin : Kind::Coin;
            break;
    }
    Thing thing;
    thing.id = &s;
    thing.kind = kind;
    thing.pos = pos.xy();
    thing.angle = t.rotationZ();
    thing.width = width;
    // The upper edge of the bounds as the sprite is turned now, which is what the landing aims in
    // gatherCandidates start from, not pos.y plus half the height.
    thing.top = mx.y;
    switch (kind) {
        case Kind::Barrel:
        case Kind::AutoBarrel:
            thing.half = feel.barrelCatch * 0.5f;
            break;
        case Kind::Log:
        case Kind::BrokenLog:
            // The log's box grows by logReach in height overall: with a height of 1 and a logReach
            // of 0.2, lift is 0.1 and half.y is 0.6.
            thing.lift = feel.logReach * 0.5f;
            thing.half = {thing.width * 0.5f, height * 0.5f + thing.lift};
            break;
        case Kind::Coin:
        case Kind::PowerCoin:
            thing.half = Vec2{thing.width, height} * (0.5f * feel.coinReach);
            break;
    }
    view_.things.push_back(thing);
}

void Sight::seePlayer(const engine::SpriteRenderer& player, float dt, float lastCamY, bool hadCam) {
    View& v = view_;
    const engine::Transform& pt = player.transform();
    v.playerPos = pt.position().xy();
    v.playerRot = pt.rotationZ();
    Vec3 ps = pt.lossyScale();
    v.playerSize = {std::fabs(player.sprite.size.x * ps.x), std::fabs(player.sprite.size.y * ps.y)};
    v.playerVel = playerBody_ ? playerBody_->velocity() : Vec2{};
    // Both must hold: a frame without a physics step leaves the position unchanged in mid-flight,
    // but the velocity then still tells it from standing.
    const bool still = v.playerVel == Vec2{} && v.playerPos == lastPlayerPos_;
    // The camera climbs by itself while the character is below its centre; clearly below in
    // both frames, so that no frame of following is taken for the climb.
    if (hadCam && dt > 0 && lastPlayerY_ < lastCamY - 0.5f && v.playerPos.y < v.camY - 0.5f) {
        // A climb of 0.05 in a frame of 1/60 s is a rate of 3 per second. Rates outside the
        // window, such as a resting or jumping camera, leave the last good value in place.
        float rate = (v.camY - lastCamY) / dt;
        if (rate > 0.5f && rate < 20) v.climb = rate;
    }
    lastPlayerPos_ = v.playerPos;
    lastPlayerY_ = v.playerPos.y;
    // Tested before `still`, because a character hidden in a barrel may be motionless too and must
    // not count as standing.
    if (player.color.a * player.material.color.a < 0.5f)
        v.mode = Mode::InBarrel;  // hidden inside a barrel
    else if (still)
        v.mode = Mode::Standing;  // on a log, waiting for the bounce
    else
        v.mode = Mode::Flying;
}

// Builds one new track for each thing that is not a coin, in the order of the things, from the
// track with the same sprite. Turn and slide are per frame, not per second.
void Sight::follow() {
    nextTracks_.clear();
    for (Thing& t : view_.things) {
        if (isCoin(t.kind)) continue;
        const Track* prev = nullptr;
        const size_t n = tracks_.size();
        for (size_t k = 0; k < n; ++k) {
            // The search resumes behind the last match: both lists are sorted by height, so the
            // wanted track is usually the next one. The modulo wraps round for those that changed
            // places.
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
            // A change of sign between two frames means the previous pose was the extreme. Angles
            // 40, 42, 41 give turns of 2 and -1, so turnUp becomes 42, where predictPaths will
            // turn the barrel back.
            if (prev->turn > 0 && turn < 0) next.turnUp = prev->angle, next.hasUp = true;
            if (prev->turn < 0 && turn > 0) next.turnDown = prev->angle, next.hasDown = true;
            if (prev->slide > 0 && dx < 0) next.slideRight = prev->pos.x, next.hasRight = true;
            if (prev->slide < 0 && dx > 0) next.slideLeft = prev->pos.x, next.hasLeft = true;
            next.turn = turn;
            next.slide = dx;
            // Copied along with the track, so a log that has once moved counts as moving until its
            // track starts over, even in frames where it rests. gatherCandidates offers no aims at
            // such logs.
            if (dy != 0 || dx != 0) next.falling = true;
        }
        nextTracks_.push_back(next);
        bool isLog = t.kind == Kind::Log || t.kind == Kind::BrokenLog;
        t.moving = isLog ? next.falling : (next.turn != 0 || next.slide != 0);
    }
    tracks_.swap(nextTracks_);
    trackCursor_ = 0;
}

// The same rule a barrel follows: decide the rates from where it is, then move.
void Sight::predictPaths() {
    view_.paths.clear();
    size_t track = 0;
    for (Thing& t : view_.things) {
        if (isCoin(t.kind)) continue;
        // The counter must advance for everything that follow gave a track, before the next line
        // skips what needs no path; otherwise later barrels would read another's track.
        const Track& tr = tracks_[track++];
        if (!t.moving || !isBarrel(t.kind)) continue;
        // An offset, not a pointer, as the vector may move when it grows.
        t.path = static_cast<int>(view_.paths.size());
        // Until a reversal has been seen on a side, the barrel is taken to turn back where its
        // edge is 0.1 short of the view's: with the left at -3 and a width of 1, at -2.4.
        float lo = tr.hasLeft ? tr.slideLeft : view_.left + t.width * 0.5f + 0.1f;
        float hi = tr.hasRight ? tr.slideRight : view_.right - t.width * 0.5f - 0.1f;
        float x = t.pos.x, a = t.angle, turn = tr.turn, slide = tr.slide;
        float rate = std::fabs(slide);
        view_.paths.push_back({x, a});
        for (int k = 1; k <= kHorizon; ++k) {
            if (rate > 0) {
                // The direction is set outright rather than negated, so a barrel still past its
                // limit after one step keeps heading back instead of flipping each frame.
                if (x <= lo)
                    slide = rate;
                else if (x >= hi)
                    slide = -rate;
            }
            // Steps seldom land exactly on the extreme, hence the tolerance: with turnUp at 42 and
            // a turn of 2, a barrel at 41 goes to 39 next. Checking the sign keeps it from
            // reversing again at the same end. With no extreme seen it keeps turning the same way.
            if (turn > 0 && tr.hasUp && std::fabs(signedDegrees(a - tr.turnUp)) < 1.5f)
                turn = -turn;
            else if (turn < 0 && tr.hasDown && std::fabs(signedDegrees(a - tr.turnDown)) < 1.5f)
                turn = -turn;
            x += slide;
            a = engine::normalizeDegrees(a + turn);
            view_.paths.push_back({x, a});
        }
    }
}

}  // namespace autopilot
