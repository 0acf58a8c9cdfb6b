// The animator and audio seams as the game's scenes use them, advanced by the frame loop.
#include <gtest/gtest.h>

#include <string>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/ui.h"
#include "tests/harness/game_harness.h"

using engine::AnimatedProperty;
using engine::AnimatorController;
using engine::AnimatorState;
using engine::AnimatorTransition;

namespace {

// Drives an Animator and an AudioSource on one object in an otherwise empty scene, with the
// harness stepping fixed 20 ms frames, so that times in seconds turn into frame counts. state and
// to build the controller data; a test sets the object's starting values, adds the animator
// through animate, then runs frames and reads back the image, the transform or the state. The
// starting values come first because rebind is expected to return to them. The sound test needs no
// animator and reads what the harness's audio output recorded.
constexpr int kProbeScene = 91;

AnimatorState state(const char* name, float length, bool loop = false) {
    AnimatorState s;
    s.name = name;
    s.length = length;
    s.loop = loop;
    return s;
}

AnimatorTransition to(const char* target, float duration, const char* parameter = "") {
    AnimatorTransition t;
    t.to = target;
    t.duration = duration;
    t.parameter = parameter;
    // Without a parameter the transition waits for the end of its state; with one, the bool
    // triggers it instead.
    t.hasExitTime = *parameter == 0;
    return t;
}

class AnimationSeam : public ::testing::Test {
  protected:
    void SetUp() override {
        h.engine().scenes().registerScene(kProbeScene, "probe", [](engine::Scene&) {});
        h.loadScene(kProbeScene);
        h.frame();
        object = &h.engine().scenes().activeScene()->createObject("animated");
        image = &object->addComponent<engine::Image>();
    }
    engine::Animator& animate(AnimatorController c) {
        animator = &object->addComponent<engine::Animator>(std::move(c));
        return *animator;
    }

    harness::GameHarness h{50};  // 20 ms frames
    engine::GameObject* object = nullptr;
    engine::Image* image = nullptr;
    engine::Animator* animator = nullptr;
};

TEST_F(AnimationSeam, AStatesEndHandsOverThroughATransitionThatIsReportedMeanwhile) {
    AnimatorState jump = state("jump", 0.09f);
    jump.transitions = {to("idle", 0.05f)};
    AnimatorController c;
    c.states = {state("idle", 1, true), jump};
    engine::Animator& a = animate(c);
    a.play("jump");
    std::string trace;
    // At 20 ms a frame, 0.02 to 0.08 s give four j; 0.10 s is past the 0.09 s end and gives the
    // first T.
    for (int i = 0; i < 10; ++i) {
        h.frame();
        trace += a.isInTransition(0) ? 'T' : (a.currentStateName() == "jump" ? 'j' : 'i');
    }
    // The frame that passes the end (0.1 s) starts the transition; it lasts until 0.05 s more
    // have passed (the third frame after).
    EXPECT_EQ(trace, "jjjjTTTiii");
}

TEST_F(AnimationSeam, ABoolDrivenFadeEndsAtExactlyFullAlpha) {
    image->color.a = 0;
    AnimatorState fade = state("fadeIn", 0.5f);
    fade.curves = {{AnimatedProperty::ImageAlpha, {{0, 0}, {0.5f, 1}}}};
    AnimatorState idle = state("idle", 1, true);
    idle.transitions = {to("fadeIn", 0, "Transition")};
    AnimatorController c;
    c.states = {idle, fade};
    engine::Animator& a = animate(c);
    h.frame(5);
    EXPECT_EQ(image->color.a, 0.0f);
    a.setBool("Transition", true);
    EXPECT_TRUE(a.getBool("Transition"));
    h.frame(2);
    EXPECT_EQ(a.currentStateName(), "fadeIn");
    EXPECT_GT(image->color.a, 0.0f);
    EXPECT_LT(image->color.a, 1.0f);
    // 0.8 s is more than the 0.5 s fade, so the alpha must rest on the last key itself; the
    // comparison is exact.
    h.frame(40);
    EXPECT_EQ(image->color.a, 1.0f);
}

TEST_F(AnimationSeam, EventsFireOncePerPassIncludingAtEntry) {
    int start = 0, middle = 0, loops = 0;
    AnimatorState once = state("once", 0.2f);
    once.events = {{0, [&] { ++start; }}, {0.1f, [&] { ++middle; }}};
    AnimatorState loop = state("loop", 0.1f, true);
    loop.events = {{0.05f, [&] { ++loops; }}};
    AnimatorController c;
    c.states = {once, loop};
    engine::Animator& a = animate(c);
    // 0.4 s is twice the length of once, so a state that does not loop must not fire its events
    // again.
    h.frame(20);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(middle, 1);
    a.play("loop");
    h.frame(25);  // half a second: five passes
    EXPECT_EQ(loops, 5);
}

TEST_F(AnimationSeam, RebindRestoresTheDefaultPoseAndState) {
    object->transform.setLocalScale({2, 2, 1});
    AnimatorState squash = state("squash", 1);
    squash.curves = {{AnimatedProperty::ScaleY, {{0, 1}, {1, 0.5f}}}};
    AnimatorController c;
    c.states = {state("rest", 1, true), squash};
    engine::Animator& a = animate(c);
    a.play("squash");
    h.frame(10);
    EXPECT_LT(object->transform.localScale().y, 1.0f);
    // No frame runs after rebind, so it must take effect at once. The scale returns to 2, set
    // before the animator existed, not to the curve's first value of 1.
    a.rebind();
    EXPECT_EQ(object->transform.localScale().y, 2.0f);
    EXPECT_EQ(a.currentStateName(), "rest");
    EXPECT_EQ(a.stateTime(), 0.0f);
}

TEST_F(AnimationSeam, StandsStillAtTimeScaleZero) {
    AnimatorState s = state("run", 1);
    s.curves = {{AnimatedProperty::ImageAlpha, {{0, 1}, {1, 0}}}};
    AnimatorController c;
    c.states = {s};
    animate(c);
    h.frame(5);
    float a = image->color.a;
    h.engine().setTimeScale(0);
    // These 0.4 s would lower the alpha further if the animator ran on real time.
    h.frame(20);
    EXPECT_EQ(image->color.a, a);
}

TEST_F(AnimationSeam, AudioSourcesPlayThroughTheOutputInRealTime) {
    auto& src = object->addComponent<engine::AudioSource>("coin", 0.5f);
    h.audio().setClipLength("coin", 0.1f);
    src.play();
    ASSERT_EQ(h.audio().played().size(), 1u);
    EXPECT_EQ(h.audio().played()[0].clip, "coin");
    EXPECT_FLOAT_EQ(h.audio().played()[0].volume, 0.5f);
    h.engine().setTimeScale(0);  // sound does not pause with the game
    h.frame(2);
    EXPECT_TRUE(src.isPlaying());
    // Six frames in all make 0.12 s, past the 0.1 s clip; the first two made 0.04 s.
    h.frame(4);
    EXPECT_FALSE(src.isPlaying());
    src.mute = true;
    // Muting does not skip the play: the output still receives it, at volume 0.
    src.play();
    EXPECT_EQ(h.audio().played().back().volume, 0.0f);
}

}  // namespace
