#pragma once
// Animation seam: animators with named states, transitions, bool parameters and events,
// driving a few properties (scale, sprite alpha, image alpha) that every backend can show.
//
// An Animator advances in the Animate phase (after routines, before lateUpdate) by the
// frame's scaled time, so it stands still while the time scale is 0. The first advance takes
// the default pose: the values of every property some state animates; rebind() returns to it.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/scene.h"

namespace engine {

enum class AnimatedProperty {
    ScaleX,  // the object's local scale
    ScaleY,
    SpriteAlpha,  // alpha of the SpriteRenderer's colour on the object
    ImageAlpha,   // alpha of the UI Image's colour on the object
};

struct Keyframe {
    float time;  // seconds into the state
    float value;
};

// Linear between keys, held before the first and after the last (the last value is reached
// exactly).
struct AnimationCurve {
    AnimatedProperty property;
    std::vector<Keyframe> keys;
    float evaluate(float t) const;
};

// Runs once each time the state's clock passes `time` (looping states: once per loop).
struct AnimationEvent {
    float time;
    std::function<void()> callback;
};

struct AnimatorTransition {
    std::string to;
    // With an exit time the transition waits until the state's normalised time reaches
    // exitTime (1: its end); without one it starts as soon as the condition holds.
    bool hasExitTime = true;
    float exitTime = 1;
    float duration = 0;  // seconds of cross-fade; the animator is "in transition" meanwhile
    // Optional condition on a bool parameter.
    std::string parameter;
    bool whenTrue = true;
};

struct AnimatorState {
    std::string name;
    float length = 1;  // seconds
    bool loop = false;
    std::vector<AnimationCurve> curves;
    std::vector<AnimationEvent> events;
    std::vector<AnimatorTransition> transitions;  // the first that can fire wins
};

struct AnimatorController {
    std::vector<AnimatorState> states;
    std::string defaultState;  // empty: the first state
    std::vector<std::pair<std::string, bool>> parameters;
};

class Animator : public Component {
  public:
    explicit Animator(AnimatorController controller);

    bool enabled = true;
    float speed = 1;

    // Starts `state` from its beginning at once, ending any transition. Unknown names are
    // logged and ignored.
    void play(std::string_view state);
    // Back to the default pose and the default state at time 0; parameters keep their values.
    void rebind();
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;
    // True while a transition cross-fades from one state to the next.
    bool isInTransition(int layer = 0) const;

    std::string_view currentStateName() const;
    float stateTime() const { return time_; }  // seconds into the current state
    const AnimatorController& controller() const { return controller_; }

    // One step of `seconds` (the Animate-phase system calls it).
    void advance(float seconds);

  protected:
    void attached() override;
    void detaching() override;

  private:
    int stateIndex(std::string_view name) const;
    void capturePose();
    void applyPose();
    void fireEvents(const AnimatorState& s, float from, float to);
    bool conditionHolds(const AnimatorTransition& t) const;
    void enter(int state, float time);
    float valueOf(AnimatedProperty p) const;
    void write(AnimatedProperty p, float v);

    AnimatorController controller_;
    int current_ = 0;
    float time_ = 0;
    bool fresh_ = true;  // entered, its time-0 events not yet fired
    int next_ = -1;      // target while in transition
    float nextTime_ = 0;
    bool nextFresh_ = false;
    float transitionTime_ = 0;
    float transitionDuration_ = 0;
    bool poseCaptured_ = false;
    std::vector<std::pair<AnimatedProperty, float>> pose_;
    class AnimationSystem* system_ = nullptr;
};

// Advances every active, enabled animator once a frame.
class AnimationSystem : public System {
  public:
    void run(Engine& engine) override;
    size_t animatorCount() const { return animators_.size(); }

  private:
    friend class Animator;
    std::vector<Animator*> animators_;
};

// The engine's AnimationSystem, created and hooked into the Animate phase on first use.
AnimationSystem& animationSystem(Engine& engine);

}  // namespace engine
