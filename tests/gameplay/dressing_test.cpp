// Scene dressing: the day/night fade, the scrolling background, the aspect scaler, the spin.
#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/dressing/auto_scale.h"
#include "gameplay/dressing/background_scroll.h"
#include "gameplay/dressing/bg_scripts.h"
#include "gameplay/dressing/fade_animation_script.h"
#include "gameplay/dressing/rotate.h"
#include "gameplay/game_play_script.h"
#include "platform/box2d/box2d_physics.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/render.h"

using namespace engine;

namespace {

// A small scene of its own: the dressing needs no game rules around it.
struct Dressing : ::testing::Test {
    Engine eng;
    // The scene owns these objects. The builder below fills the pointers when the scene loads, and
    // they hold only as long as it stays loaded.
    GameObject* day = nullptr;
    BgScripts* bg = nullptr;
    backgroundScroll* scroll = nullptr;
    Rotate* spin = nullptr;

    void SetUp() override {
        installBox2DPhysics(eng);
        installHeadlessBackends(eng);
        // gamePaused is static and shared by the tests of this process, so a pause left over from
        // another test would freeze the fade.
        GamePlayScript::gamePaused = false;
        eng.scenes().registerScene(0, "dressing", [this](Scene& s) {
            day = &s.createObject("DayBg");
            day->addComponent<SpriteRenderer>().sprite = {"bg_day", {9, 16}};
            bg = &s.createObject("bg").addComponent<BgScripts>();
            auto& layer = s.createObject("layer");
            layer.addComponent<SpriteRenderer>();
            scroll = &layer.addComponent<backgroundScroll>(0.25f);
            spin = &s.createObject("coin").addComponent<Rotate>();
        });
        eng.scenes().loadScene(0);
        // The first frame lets the components start. It also puts 1/60 s on the clock, which the
        // spin test adds to its sum.
        frames(1);
    }
    void TearDown() override { GamePlayScript::gamePaused = false; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng.frame(1.0f / 60);
    }
    float dayAlpha() const { return day->getComponent<SpriteRenderer>()->material.color.a; }
};

TEST_F(Dressing, FadeToNightTakesTenSecondsOfUnpausedPlay) {
    bg->startTransition();
    frames(1);
    EXPECT_FLOAT_EQ(dayAlpha(), 1.0f);  // the colour is applied before the step
    EXPECT_LT(bg->alpha, 1.0f);
    // Ten seconds are 600 frames, each taking about 1/600 off alpha. With the frame above this
    // makes 300, so alpha stands near 0.5.
    frames(299);  // 5 s
    GamePlayScript::gamePaused = true;
    frames(600);  // paused time does not count
    EXPECT_TRUE(bg->executingBGTransition);
    EXPECT_NEAR(bg->alpha, 0.5f, 0.01f);
    GamePlayScript::gamePaused = false;
    // This brings the count to 599. The two frames further down pass the 600th with one to spare,
    // so rounding in the summed steps does not decide the result.
    frames(299);
    EXPECT_TRUE(bg->executingBGTransition);
    frames(2);
    EXPECT_FALSE(bg->executingBGTransition);
    EXPECT_EQ(bg->actualAmbient, 1);
    EXPECT_LE(bg->alpha, 0.0f);   // left unclamped
    EXPECT_GT(dayAlpha(), 0.0f);  // the last value reached is never shown
    EXPECT_LT(dayAlpha(), 0.01f);
}

TEST_F(Dressing, RequestDuringAFadeIsLostAndFadesAlternate) {
    bg->startTransition();
    frames(300);
    bg->startTransition();  // a second stage within the same fade
    // This is 700 frames after the first request. A fade restarted at frame 300 would run until
    // 900, and the 60 frames below show that none was queued either.
    frames(400);
    EXPECT_FALSE(bg->executingBGTransition);
    EXPECT_EQ(bg->actualAmbient, 1);
    frames(60);
    EXPECT_EQ(bg->actualAmbient, 1);  // nothing pending: night stays
    bg->startTransition();
    frames(610);
    EXPECT_EQ(bg->actualAmbient, 0);
    EXPECT_GE(bg->alpha, 1.0f);
    EXPECT_GT(dayAlpha(), 0.99f);
}

TEST_F(Dressing, BackgroundScrollWrapsEveryFourSecondsAtQuarterSpeed) {
    // Steps until the engine's clock, SetUp's frame included, reaches t, then reads the offset. A
    // t already passed runs no frame, so offsetAt(0) below only reads.
    auto offsetAt = [&](double t) {
        while (eng.time().time + 1e-9 < t) eng.frame(0.01f);
        return scroll->gameObject().getComponent<SpriteRenderer>()->material.textureOffset.y;
    };
    EXPECT_NEAR(offsetAt(2.0), 0.5f, 0.01f);
    float nearWrap = offsetAt(3.99);
    EXPECT_GT(nearWrap, 0.99f);
    // At 0.25 per second, 3.99 s gives 0.9975, just short of the wrap, and 4.05 s gives 1.0125,
    // which wraps to 0.0125.
    EXPECT_LT(offsetAt(4.05), 0.02f);
    eng.setTimeScale(0);
    float frozen = offsetAt(0);
    frames(30);
    EXPECT_FLOAT_EQ(scroll->gameObject().getComponent<SpriteRenderer>()->material.textureOffset.y,
                    frozen);
}

TEST_F(Dressing, SpinIsHundredDegreesPerSecondAndStopsAtTimeScaleZero) {
    for (int i = 0; i < 100; ++i) eng.frame(0.01f);
    EXPECT_NEAR(spin->currentAngle().y, (1.0f + 1.0f / 60) * 100.0f, 0.01f);  // SetUp ran one frame
    eng.setTimeScale(0);
    float before = spin->currentAngle().y;
    frames(60);
    EXPECT_FLOAT_EQ(spin->currentAngle().y, before);
    eng.setTimeScale(1);
    for (int i = 0; i < 300; ++i) eng.frame(0.01f);
    // About 4 s and SetUp's frame make 401.7 degrees here, while the transform reads the same turn
    // as 41.7.
    EXPECT_GT(spin->currentAngle().y, 360.0f);  // the behaviour's own angle is not wrapped
    EXPECT_LT(spin->transform().localEulerAngles().y, 360.0f);
}

TEST(AutoScaleTest, WidthFollowsTheAspectRatio) {
    struct Case {
        int w, h;
        // The scale meant for a square screen. Only x is multiplied by width over height: 0.1 *
        // 1080 / 1920 = 0.05625. 540 by 960 has the same ratio and so the same result.
        Vec2 onRatio1;
        Vec3 expected;
    } cases[] = {
        {1080, 1920, {0.1f, 0.1f}, {0.05625f, 0.1f, 1}},
        {540, 960, {0.1f, 0.1f}, {0.05625f, 0.1f, 1}},
        {1000, 1000, {0.3f, 0.2f}, {0.3f, 0.2f, 1}},
    };
    for (auto& c : cases) {
        Engine eng;
        // The screen size is set before the scene loads, so the component starts under the size
        // being tested.
        installHeadlessBackends(eng).render.setScreen(c.w, c.h);
        AutoScale* a = nullptr;
        eng.scenes().registerScene(0, "s", [&](Scene& s) {
            a = &s.createObject("x").addComponent<AutoScale>(c.onRatio1);
        });
        eng.scenes().loadScene(0);
        eng.frame(1.0f / 60);
        Vec3 got = a->transform().localScale();
        EXPECT_FLOAT_EQ(got.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(got.y, c.expected.y);
        EXPECT_FLOAT_EQ(got.z, 1);
    }
}

TEST(FadeSwitch, FadeEndHidesTheImage) {
    Engine eng;
    fadeAnimationScript* f = nullptr;
    GameObject* image = nullptr;
    eng.scenes().registerScene(0, "s", [&](Scene& s) {
        image = &s.createObject("fade");
        f = &s.createObject("switch").addComponent<fadeAnimationScript>();
        f->fadeImage = image;
    });
    eng.scenes().loadScene(0);
    eng.frame(1.0f / 60);
    f->onFadeEnd();
    EXPECT_FALSE(image->activeSelf());
    // find passes over inactive objects. The object itself still exists, which is why the line
    // above can read it through image.
    EXPECT_EQ(eng.scenes().find("fade"), nullptr);
}

}  // namespace
