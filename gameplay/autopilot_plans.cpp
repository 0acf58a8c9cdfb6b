// Predicting: the physics clock ahead, the aims worth trying from a start, the best of them,
// and what an outcome is worth.
#include <algorithm>
#include <cmath>

#include "gameplay/autopilot_flight.h"

namespace autopilot {

namespace {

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

void Planner::advanceClock(float dt, float fixed) {
    auto stepsAfter = [fixed](float& acc) {
        int n = 0;
        if (fixed > 0)
            while (acc >= fixed) {
                acc -= fixed;
                ++n;
            }
        return n;
    };
    if (clockFrames_ && dt == dt_ && fixed == fixed_) {
        // The same float operations from the same accumulator as the last frame's look ahead,
        // one frame further on: only the last frame is new.
        std::copy(steps_ + 1, steps_ + kHorizon + 1, steps_);
        std::copy(accAfter_ + 1, accAfter_ + kHorizon + 1, accAfter_);
        float acc = accAfter_[kHorizon - 1] + dt;
        steps_[kHorizon] = stepsAfter(acc);
        accAfter_[kHorizon] = acc;
        accumulator_ = accAfter_[0];
        return;
    }
    dt_ = dt;
    fixed_ = fixed;
    float acc = accumulator_;
    for (int k = 0; k <= kHorizon; ++k) {
        acc += dt;
        steps_[k] = stepsAfter(acc);
        accAfter_[k] = acc;
    }
    accumulator_ = accAfter_[0];
    clockFrames_ = true;
}

int Leave::autoShotFrom(int frame) const {
    int first = -1;
    for (int a : autoShots)
        if (a >= frame && (first < 0 || a < first)) first = a;
    return first;
}

// A log's bounce and a power coin's push go straight up; a barrel's shot seldom does, so
// three quarters of a straight shot's rise.
float Planner::rise(Kind kind) const {
    float v = kind == Kind::Log         ? feel_->bounceSpeed
              : kind == Kind::PowerCoin ? feel_->powerCoinSpeed
                                        : feel_->launchSpeed;
    float h = v * v / (2 * feel_->gravity);
    return kind == Kind::Log || kind == Kind::PowerCoin ? h : 0.75f * h;
}

float Planner::quality(const Outcome& o) const {
    float base;
    switch (o.what) {
        case What::Barrel:
            base = o.y + rise(Kind::Barrel);
            if (view_->things[static_cast<size_t>(o.thing)].kind == Kind::AutoBarrel) base -= 0.5f;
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

// Aims likely to pay: into the middle of each barrel, log and power coin it can steer to, and
// the first and last moments the two can meet.
void Planner::gatherCandidates(const Flight& f, int frame0, int exclude,
                               std::vector<Candidate>& out) {
    out.clear();
    const Feel& feel = *feel_;
    const float g = feel.gravity;
    const float boxHalf = feel.playerBox.y * 0.5f;
    const float apex = f.y + (f.vy > 0 ? f.vy * f.vy / (2 * g) : 0);
    auto add = [&](int i, float time, float value, int from) {
        const Thing& t = view_->things[static_cast<size_t>(i)];
        if (time <= 0) return;
        int frames = static_cast<int>(std::ceil(time / dt_));
        if (frame0 + frames > kHorizon) return;
        float tx = view_->posAt(t, frame0 + frames).x;
        float need = std::fabs(tx - (f.x + f.vx * time));
        float steerTime = time - static_cast<float>(from - frame0) * dt_;
        if (need > feel.steerSpeed * steerTime + t.half.x + 0.5f) return;
        out.push_back({value - 0.1f * need, Aim{i, frame0 + frames, tx, 0, from}});
    };
    for (size_t n = 0; n < view_->things.size(); ++n) {
        const Thing& t = view_->things[n];
        const int i = static_cast<int>(n);
        if (i == exclude) continue;
        if (isBarrel(t.kind) || t.kind == Kind::PowerCoin) {
            const float value = t.pos.y + rise(t.kind);
            // Rising and falling, and at the top of the flight: the middle may be out of
            // steering reach when the edges are not.
            const float band = t.half.y + boxHalf * 0.5f;
            for (float dy : {0.0f, -band, band}) {
                float rising = crossing(f.y, f.vy, g, t.pos.y + dy, false);
                float falling = crossing(f.y, f.vy, g, t.pos.y + dy, true);
                if (rising > 0) add(i, rising, value, frame0);
                if (falling > 0 && falling != rising) add(i, falling, value, frame0);
            }
            if (f.vy > 0) {
                // Turned boxes meet at their corners, further apart than their centres.
                float a = view_->angleAt(t, frame0) * engine::kDegToRad,
                      r = f.rot * engine::kDegToRad;
                float reach = t.half.x * std::fabs(std::sin(a)) +
                              t.half.y * std::fabs(std::cos(a)) +
                              feel.playerBox.x * 0.5f * std::fabs(std::sin(r)) +
                              boxHalf * std::fabs(std::cos(r));
                if (apex >= t.pos.y - reach + 0.02f) add(i, f.vy / g, value, frame0);
            }
        } else if (t.kind == Kind::Log && !t.moving) {
            // Between the landing line and the first touch of the two boxes.
            const float ty = t.top + (view_->playerSize.y / 3 + boxHalf + feel.logReach) * 0.5f;
            const float time = crossing(f.y, f.vy, g, ty, true);
            if (time <= 0) continue;
            const float value = t.top + rise(Kind::Log);
            add(i, time, value, frame0);
            // Rising through a log does not land on it: the same aim, steered only once the
            // flight turns down.
            if (f.vy > 0) add(i, time, value, frame0 + static_cast<int>(f.vy / g / dt_));
        }
    }
}

Outcome Planner::bestPlan(const Flight& f, int frame0, const Leave& leave, int maxPlans,
                          Aim* chosen, int depth, const engine::SpriteRenderer* keep) {
    std::vector<Candidate>& candidates = candidates_[std::min(depth, 1)];
    trails_[depth > 0].live = false;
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
        if (chosen && view_->things[static_cast<size_t>(aim.thing)].id == keep) o.quality += 0.5f;
        if (o.quality > best.quality) {
            best = o;
            if (chosen) *chosen = aim;
        }
    }
    return best;
}

}  // namespace autopilot
