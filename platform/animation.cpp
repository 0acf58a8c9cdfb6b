/*
 * Plays keyframe curves through a small state machine per Animator. AnimationSystem calls advance
 * on the active animators in the Animate phase; advance moves the clocks, fires events, starts or
 * finishes a transition, and ends in applyPose, which writes the blended values to the object. The
 * pose captured before the first write supplies the rest values, both for rebind and for a state
 * that lacks a property. play, rebind and finished transitions all pass through enter, which
 * resets the clock and drops any pending transition.
 */
#include "platform/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace engine {

// Linear between keys and held flat outside them, so keys must be sorted by time. Keys (0, 1) and
// (2, 5) at t = 0.5 give 1 + 4 * 0.25 = 2. An empty curve gives 0.
float AnimationCurve::evaluate(float t) const {
    if (keys.empty()) return 0;
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    for (size_t i = 1; i < keys.size(); ++i) {
        const Keyframe& b = keys[i];
        if (t > b.time) continue;
        const Keyframe& a = keys[i - 1];
        float span = b.time - a.time;
        if (span <= 0) return b.value;
        return a.value + (b.value - a.value) * ((t - a.time) / span);
    }
    return keys.back().value;
}

// Created and registered on first use; later calls find the same system, so it is added to the
// phase once.
AnimationSystem& animationSystem(Engine& engine) {
    if (auto* s = engine.find<AnimationSystem>()) return *s;
    auto& s = engine.provide(std::make_unique<AnimationSystem>());
    engine.addSystem(Phase::Animate, s);
    return s;
}

void AnimationSystem::run(Engine& engine) {
    float dt = engine.time().deltaTime;
    // Index loop: an event may add animators (they start next frame).
    for (size_t i = 0, n = animators_.size(); i < n && i < animators_.size(); ++i) {
        // The loop's second bound covers events that remove animators and so shorten the list.
        Animator* a = animators_[i];
        if (a->enabled && a->gameObject().activeInHierarchy()) a->advance(dt);
    }
}

Animator::Animator(AnimatorController controller) : controller_(std::move(controller)) {
    if (!controller_.defaultState.empty()) {
        int d = stateIndex(controller_.defaultState);
        // An unknown default name falls back to the first state, as in rebind.
        current_ = d >= 0 ? d : 0;
    }
}

void Animator::attached() {
    system_ = &animationSystem(engine());
    system_->animators_.push_back(this);
}

void Animator::detaching() {
    // The system holds plain pointers, so an animator must leave the list before it goes away.
    if (system_) std::erase(system_->animators_, this);
    system_ = nullptr;
}

int Animator::stateIndex(std::string_view name) const {
    for (size_t i = 0; i < controller_.states.size(); ++i)
        if (controller_.states[i].name == name) return static_cast<int>(i);
    return -1;
}

std::string_view Animator::currentStateName() const {
    if (controller_.states.empty()) return {};
    return controller_.states[current_].name;
}

void Animator::play(std::string_view state) {
    int i = stateIndex(state);
    if (i < 0) {
        log::error("Animator: no state named \"" + std::string(state) + "\"");
        return;
    }
    // Has to happen before a curve is written, or the rest values would already be animated ones.
    if (!poseCaptured_) capturePose();
    enter(i, 0);
}

void Animator::rebind() {
    if (poseCaptured_)
        for (auto& [p, v] : pose_) write(p, v);
    int d = controller_.defaultState.empty() ? 0 : stateIndex(controller_.defaultState);
    enter(d >= 0 ? d : 0, 0);
}

// fresh_ makes the next advance count from -1 instead of the start time, so that events placed at
// time 0 fire too.
void Animator::enter(int state, float time) {
    current_ = state;
    time_ = time;
    fresh_ = true;
    next_ = -1;
    transitionTime_ = transitionDuration_ = 0;
}

void Animator::setBool(std::string_view name, bool value) {
    for (auto& [n, v] : controller_.parameters)
        if (n == name) {
            v = value;
            return;
        }
    // Unknown names are added here and read as false by getBool, so a transition waiting for false
    // holds even before its parameter is set.
    controller_.parameters.emplace_back(std::string(name), value);
}

bool Animator::getBool(std::string_view name) const {
    for (auto& [n, v] : controller_.parameters)
        if (n == name) return v;
    return false;
}

// There is a single layer, 0. A transition of zero duration switches at once and never shows up
// here.
bool Animator::isInTransition(int layer) const {
    return layer == 0 && next_ >= 0;
}

bool Animator::conditionHolds(const AnimatorTransition& t) const {
    return t.parameter.empty() || getBool(t.parameter) == t.whenTrue;
}

// Fires events in the half-open span (from, to], so neighbouring frames neither miss nor repeat
// one. In a loop of length 1, an event at 0.25 fires twice between 0.5 and 2.5: at 1.25 and 2.25.
void Animator::fireEvents(const AnimatorState& s, float from, float to) {
    if (s.events.empty() || to <= from) return;
    for (auto& e : s.events) {
        if (!e.callback) continue;
        if (s.loop && s.length > 0) {
            // Every pass of the loop within (from, to].
            float loops = std::max(0.0f, std::floor(from / s.length));
            for (float base = loops * s.length; base + e.time <= to; base += s.length)
                if (base + e.time > from) e.callback();
        } else if (e.time > from && e.time <= to) {
            e.callback();
        }
    }
}

void Animator::advance(float seconds) {
    if (controller_.states.empty()) return;
    if (!poseCaptured_) capturePose();
    float dt = seconds * speed;
    // A stopped clock or a negative speed never moves time back; the current pose is just written
    // again.
    if (dt <= 0) {
        applyPose();
        return;
    }
    // During a transition both clocks run, but only the incoming state's events fire, and no
    // further transition is considered.
    if (next_ >= 0) {
        float from = nextFresh_ ? -1.0f : nextTime_;
        nextFresh_ = false;
        time_ += dt;
        nextTime_ += dt;
        transitionTime_ += dt;
        fireEvents(controller_.states[next_], from, nextTime_);
        if (transitionTime_ >= transitionDuration_) {
            enter(next_, nextTime_);
            // The incoming state has already played its opening events; leaving fresh_ set would
            // fire them again.
            fresh_ = false;
        }
    } else {
        const AnimatorState& s = controller_.states[current_];
        float from = fresh_ ? -1.0f : time_;
        fresh_ = false;
        time_ += dt;
        fireEvents(s, from, time_);
        // Counted in lengths and not wrapped for loops: 1.8 s into a state of length 2 is 0.9, and
        // a third pass lies between 2 and 3. A state without length counts as finished.
        float normalised = s.length > 0 ? time_ / s.length : 1;
        // List order is priority: the first transition that holds, is past its exit time and names
        // a known state wins.
        for (auto& t : s.transitions) {
            if (!conditionHolds(t)) continue;
            if (t.hasExitTime && normalised < t.exitTime) continue;
            int to = stateIndex(t.to);
            if (to < 0) continue;
            if (t.duration <= 0) {
                enter(to, 0);
            } else {
                next_ = to;
                nextTime_ = 0;
                nextFresh_ = true;
                transitionTime_ = 0;
                transitionDuration_ = t.duration;
            }
            break;
        }
    }
    applyPose();
}

void Animator::capturePose() {
    poseCaptured_ = true;
    pose_.clear();
    // Collects each property once over all states, so the rest pose also covers those the current
    // state does not touch.
    for (auto& s : controller_.states)
        for (auto& c : s.curves) {
            bool known = std::any_of(pose_.begin(), pose_.end(),
                                     [&](auto& e) { return e.first == c.property; });
            if (!known) pose_.emplace_back(c.property, valueOf(c.property));
        }
}

void Animator::applyPose() {
    const AnimatorState& cur = controller_.states[current_];
    const AnimatorState* nxt = next_ >= 0 ? &controller_.states[next_] : nullptr;
    // Share of the incoming state, from 0 to 1. With rest value 1, a current value of 3 and a next
    // state lacking the property, a quarter of the way gives 3 + (1 - 3) * 0.25 = 2.5.
    float blend =
        nxt && transitionDuration_ > 0 ? std::min(transitionTime_ / transitionDuration_, 1.0f) : 0;
    for (auto& [p, rest] : pose_) {
        // clang before 16 does not capture structured bindings.
        auto sample = [&, &p = p](const AnimatorState& s, float t, float& out) {
            for (auto& c : s.curves)
                if (c.property == p) {
                    // Replaces a zero length, for which fmod would return NaN.
                    float len = s.length > 0 ? s.length : 1;
                    out = c.evaluate(s.loop ? std::fmod(t, len) : t);
                    return true;
                }
            return false;
        };
        float a = rest, b = rest;
        bool hasA = sample(cur, time_, a);
        bool hasB = nxt && sample(*nxt, nextTime_, b);
        if (!hasA && !hasB) continue;  // neither state animates it: leave it alone
        write(p, nxt ? a + (b - a) * blend : a);
    }
}

float Animator::valueOf(AnimatedProperty p) const {
    GameObject& o = gameObject();
    switch (p) {
        case AnimatedProperty::ScaleX:
            return o.transform.localScale().x;
        case AnimatedProperty::ScaleY:
            return o.transform.localScale().y;
        case AnimatedProperty::SpriteAlpha:
            if (auto* r = o.getComponent<SpriteRenderer>()) return r->color.a;
            return 1;
        case AnimatedProperty::ImageAlpha:
            if (auto* i = o.getComponent<Image>()) return i->color.a;
            return 1;
    }
    return 0;
}

// Scale is read back first so that the other axes keep their values. An alpha whose component is
// absent is skipped, matching the 1 that valueOf reports for it.
void Animator::write(AnimatedProperty p, float v) {
    GameObject& o = gameObject();
    switch (p) {
        case AnimatedProperty::ScaleX: {
            Vec3 s = o.transform.localScale();
            o.transform.setLocalScale({v, s.y, s.z});
            break;
        }
        case AnimatedProperty::ScaleY: {
            Vec3 s = o.transform.localScale();
            o.transform.setLocalScale({s.x, v, s.z});
            break;
        }
        case AnimatedProperty::SpriteAlpha:
            if (auto* r = o.getComponent<SpriteRenderer>()) r->color.a = v;
            break;
        case AnimatedProperty::ImageAlpha:
            if (auto* i = o.getComponent<Image>()) i->color.a = v;
            break;
    }
}

}  // namespace engine
