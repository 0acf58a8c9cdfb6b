// The game scene as content/ builds it: the objects the game code finds, and whole runs in
// the headless frame loop.
#include "content/game_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/headless/headless_loop.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using harness::GameHarness;

namespace {

struct Expected {
    // Slashes lead from parent to child, so a lookup checks the nesting as well as the name.
    const char* path;
    const char* tag;  // null: any
};

// Every object the run controller, the character and the barrels look up.
const Expected kObjects[] = {
    {"PenguinPlayer", "Player"},
    {"barrelExplosion", nullptr},
    {"Camera", nullptr},
    {"LeftSide", "Wall"},
    {"RightSide", "Wall"},
    {"ZoneColider", nullptr},
    {"win", nullptr},
    {"lose", nullptr},
    {"GetCoin", nullptr},
    {"barrelSound", nullptr},
    {"bounce", nullptr},
    {"Canvas/SafeArea/Panel/mtsTxt", nullptr},
    {"Canvas/SafeArea/pauseBut", nullptr},
    {"Canvas/SafeArea/Panel/coinsPanel/coinsTxt", nullptr},
    {"NormalBarrelModel", nullptr},
    {"AutomaticBarrelModel", nullptr},
};

TEST(GameScene, HoldsEveryObjectTheGameLooksUp) {
    GameHarness h;
    h.startGameScene();
    for (const Expected& e : kObjects) {
        engine::GameObject* o = h.engine().scenes().find(e.path);
        // The assertion ends the test when an object is missing, because the tag check below would
        // read through a null pointer.
        ASSERT_NE(o, nullptr) << e.path;
        if (e.tag) {
            EXPECT_EQ(o->tag, e.tag) << e.path;
        }
    }
    // The pieces those lookups are for.
    EXPECT_NE(h.object("PenguinPlayer").getComponent<engine::Rigidbody2D>(), nullptr);
    EXPECT_NE(h.object("PenguinPlayer").getComponent<engine::Animator>(), nullptr);
    EXPECT_NE(h.object("barrelExplosion").getComponent<engine::Animator>(), nullptr);
    EXPECT_NE(h.object("Canvas/SafeArea/Panel/mtsTxt").getComponent<engine::Text>(), nullptr);
    EXPECT_NE(h.object("Canvas/SafeArea/pauseBut").getComponent<engine::Button>(), nullptr);
    // A trigger reports an overlap without blocking the body, so touching a wall is left to the
    // game code to handle.
    for (const char* wall : {"LeftSide", "RightSide"})
        EXPECT_TRUE(h.object(wall).getComponent<engine::BoxCollider2D>()->isTrigger()) << wall;

    struct Clip {
        const char* object;
        const char* clip;
    };
    // GetCoin and barrelSound play clips with other names than their own, so each object is paired
    // with its clip explicitly.
    for (auto [object, clip] : {Clip{"win", "win"}, Clip{"lose", "lose"}, Clip{"GetCoin", "coin"},
                                Clip{"barrelSound", "barrel_shot"}, Clip{"bounce", "bounce"}})
        EXPECT_EQ(h.object(object).getComponent<engine::AudioSource>()->clip, clip) << object;

    // The main camera is not "Camera", which the game-over check switches off.
    engine::Camera& cam = h.camera();
    EXPECT_EQ(cam.gameObject().tag, "MainCamera");
    EXPECT_NE(&cam.gameObject(), &h.object("Camera"));
    EXPECT_FLOAT_EQ(cam.orthographicSize, content::GameSceneValues::cameraSize);
}

TEST(GameScene, BarrelTemplateIsATaggedTriggerWithItsScript) {
    GameHarness h;
    h.startGameScene();
    // The template is instantiated directly, without spawnBarrel, and no frame runs before the
    // checks, so they see what the template itself holds.
    engine::GameObject& b =
        h.engine().scenes().activeScene()->instantiate(content::barrelTemplate(), {0, 40, 1});
    EXPECT_EQ(b.tag, "Barrel");
    ASSERT_NE(b.getComponent<engine::BoxCollider2D>(), nullptr);
    EXPECT_TRUE(b.getComponent<engine::BoxCollider2D>()->isTrigger());
    EXPECT_NE(b.getComponent<BarrelScript>(), nullptr);
    EXPECT_EQ(b.getComponent<engine::Rigidbody2D>(), nullptr) << "barrels are static colliders";
}

TEST(GameScene, RunsInTheHeadlessLoopFromStartToGameOverAndKeepsTheBestAtQuit) {
    GameHarness h;
    h.loadScene(PelkoJump::Constants::GAME_SCENE);
    // gameOvers is static and carries over from earlier tests in the process, so only the
    // difference says what this run did.
    int before = PlayerMovementScript::gameOvers;
    engine::HeadlessOptions loop;
    loop.maxFrames = 600;
    // No input is given, so the run is lost without a tap. The loop still plays all 600 frames,
    // because a game over does not end it.
    EXPECT_EQ(engine::runHeadless(h.engine(), loop), 600);
    EXPECT_EQ(PlayerMovementScript::gameOvers - before, 1);
    EXPECT_TRUE(GamePlayScript::gamePaused);
    EXPECT_EQ(h.engine().scenes().loaded().back()->buildIndex(),
              PelkoJump::Constants::PLAYAGAIN_SCENE);
    int score = h.settings().getInt("ScoreInGame");
    // A score above zero keeps the next comparison from passing on two zeros.
    EXPECT_GT(score, 0);
    EXPECT_EQ(h.settings().getInt("BestScore"), score) << "the quit at the end keeps the best";
}

// The same input gives the same run: physics, triggers and routines in a fixed order.
TEST(GameScene, ReplaysIdenticallyFromTheSameInput) {
    // Each call builds its own harness, places the same barrels and feeds the same input, so the
    // two traces can be compared value by value.
    auto play = [] {
        GameHarness h;
        h.startGameScene();
        h.spawnBarrel({0, 0, 1}, 0, 1, 5);
        h.spawnBarrel({2, 9, 1}, 30, 2, 1);
        h.spawnBarrel({-2, 9, 1}, 330, 1, 3);
        std::vector<float> trace;
        // A game over ends the loop early, so the length of the trace is part of the result; the
        // vector comparison at the end covers it too.
        for (int f = 0; f < 400 && !GamePlayScript::gamePaused; ++f) {
            if (f == 20) h.tap();
            if (f == 30) h.holdKey(engine::Key::RightArrow);
            if (f == 45) h.releaseKey(engine::Key::RightArrow);
            // Input is given before the frame that is to see it. These taps fall at 0, 25, 50 and
            // so on, besides the single one at 20.
            if (f % 25 == 0) h.tap();
            h.frame();
            engine::Vec3 p = h.playerObject().transform.position();
            trace.push_back(p.x);
            trace.push_back(p.y);
            trace.push_back(static_cast<float>(GamePlayScript::mtsNumberScore));
        }
        return trace;
    };
    std::vector<float> first = play();
    std::vector<float> second = play();
    // Each frame adds three values, so more than 60 means at least 21 frames: the run lasted
    // through the tap at frame 20.
    EXPECT_GT(first.size(), 60u);
    // The floats are compared exactly, with no tolerance, so even a difference in the last bit of
    // a position counts as another run.
    EXPECT_EQ(first, second);
}

}  // namespace
