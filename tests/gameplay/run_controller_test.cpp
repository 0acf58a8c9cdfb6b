// The run controller on the real game scene: run start, the distance counter, pause and back,
// the camera, the walls and the zone probe.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/ui.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using engine::Key;
using harness::GameHarness;
using PelkoJump::Constants;

namespace {

// The text is read at the moment of the call, so a test sees the label as the last frame left it.
// The path must name an object that carries a Text component, since the pointer is used unchecked.
std::string label(GameHarness& h, const char* path) {
    return h.object(path).getComponent<engine::Text>()->text;
}

const char* kDistanceLabel = "Canvas/SafeArea/Panel/mtsTxt";
const char* kCoinsLabel = "Canvas/SafeArea/Panel/coinsPanel/coinsTxt";
const char* kPauseButton = "Canvas/SafeArea/pauseBut";

}  // namespace

TEST(RunStart, ResetsTheRunAndItsStoredResultsBeforeTheFirstStep) {
    GameHarness h;
    h.settings().setInt("ScoreInGame", 55);
    h.settings().setInt("CoinsInGame", 7);
    // Left over from an earlier run.
    GamePlayScript::mtsNumberScore = 99;
    GamePlayScript::coinsNumberScore = 12;
    GamePlayScript::gamePaused = true;
    // Empties the write log after the two setInt calls above, so that writes() holds just what the
    // scene start stores and the size check can ask for exactly two.
    h.settings().clearLog();

    h.startGameScene();

    EXPECT_EQ(GamePlayScript::mtsNumberScore, 0);
    EXPECT_EQ(GamePlayScript::coinsNumberScore, 0);
    EXPECT_FALSE(GamePlayScript::gamePaused);
    // An ASSERT, because the next two lines index into the list and must not run on a shorter one.
    ASSERT_EQ(h.settings().writes().size(), 2u);
    EXPECT_EQ(h.settings().writes()[0].key, "ScoreInGame");
    EXPECT_EQ(h.settings().writes()[1].key, "CoinsInGame");
    EXPECT_EQ(h.settings().getInt("ScoreInGame"), 0);
    EXPECT_EQ(h.settings().getInt("CoinsInGame"), 0);
    // The labels keep their scene text until the first distance step completes.
    EXPECT_EQ(label(h, kDistanceLabel), "0 ft");
    EXPECT_EQ(label(h, kCoinsLabel), "0");

    // The counter is changed directly, and its label follows only when the next distance step
    // completes, in the frame below.
    GamePlayScript::coinsNumberScore = 3;  // as a coin would
    h.frame();
    // The scene start has already run frame 1, so this is frame 2, where the first step lands: 4 +
    // 2.0 × 0.1 = 4.2, cut to 4. The same step rewrites both labels, now with a leading zero.
    EXPECT_EQ(GamePlayScript::mtsNumberScore, 4);
    EXPECT_EQ(label(h, kDistanceLabel), "04 ft");
    EXPECT_EQ(label(h, kCoinsLabel), "03");

    for (const char* sound : {"win", "lose", "GetCoin", "barrelSound", "bounce"})
        EXPECT_FLOAT_EQ(h.object(sound).getComponent<engine::AudioSource>()->volume, 0.5f) << sound;
    // Without this check the comparison below would also pass if the object had no AudioSource and
    // both sides were null.
    ASSERT_NE(GamePlayScript::bounceSound, nullptr);
    EXPECT_EQ(GamePlayScript::bounceSound, h.object("bounce").getComponent<engine::AudioSource>());
    // ShotSound refers to the game object itself, whereas bounceSound above refers to the
    // AudioSource component.
    EXPECT_EQ(GamePlayScript::ShotSound, &h.object("barrelSound"));

    // The walls stand on the screen edges, level with the camera.
    float left = h.camera().screenToWorldPoint({0, 0, 0}).x;
    // The corner opposite to {0, 0} on a 540 × 960 screen; only its x is used.
    float right = h.camera().screenToWorldPoint({540, 960, 0}).x;
    EXPECT_FLOAT_EQ(h.object("LeftSide").transform.localPosition().x, left);
    EXPECT_FLOAT_EQ(h.object("RightSide").transform.localPosition().x, right);
    EXPECT_FLOAT_EQ(h.controller().RightTopSide.x, right);
}

// One row: the frame rate that sets the frame time, the speed given to the controller, and the
// whole distance added per step.
struct DistanceCase {
    int fps;
    float gameSpeed;
    int step;
};

class DistanceSteps : public ::testing::TestWithParam<DistanceCase> {};

// One step every second frame at frame times of 10 ms and more; POINTS + gameSpeed × 0.1,
// truncated in single precision.
TEST_P(DistanceSteps, GrowByOneTruncatedStepEverySecondFrame) {
    const DistanceCase& c = GetParam();
    GameHarness h(c.fps);
    h.startGameScene();
    // Set after frame 1 but before the first step completes in frame 2, so all measured steps use
    // this speed.
    h.controller().gameSpeed = c.gameSpeed;
    std::vector<int> got, want;
    // Counting starts at 2 because startGameScene has run frame 1.
    for (int frame = 2; frame <= 13; ++frame) {
        h.frame();
        got.push_back(GamePlayScript::mtsNumberScore);
        // Integer division gives one step for frames 2 and 3, two for 4 and 5, and six for 12 and
        // 13. With a step of 4 the series runs 4, 4, 8, 8 and so on to 24, 24.
        want.push_back(frame / 2 * c.step);
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(GamePlayScript::gamePaused) << "the run ended during the measurement";
}

// The speeds sit on both sides of a truncation limit: 4 + 0.95 stays 4 while 4 + 1.0 gives 5, and
// 19.5 and 20.0 do the same for 5 and 6. At 100 fps a frame lasts 10 ms, the shortest time for
// which the two-frame rhythm holds.
INSTANTIATE_TEST_SUITE_P(Table, DistanceSteps,
                         ::testing::Values(DistanceCase{60, 2.0f, 4}, DistanceCase{60, 9.5f, 4},
                                           DistanceCase{60, 10.0f, 5}, DistanceCase{60, 19.5f, 5},
                                           DistanceCase{60, 20.0f, 6}, DistanceCase{100, 2.0f, 4},
                                           DistanceCase{30, 2.0f, 4}));

struct BackKeyCase {
    int keyFrame;       // the frame in which Escape goes down (the scene's first frame is 1)
    int distanceAfter;  // the distance from then on
};

class BackKeyPause : public ::testing::TestWithParam<BackKeyCase> {};

TEST_P(BackKeyPause, PausesInItsFrameWhichStillMovesTheCamera) {
    const BackKeyCase& c = GetParam();
    GameHarness h;
    h.startGameScene();
    // Frame 1 is done, so keyFrame - 2 more frames end just before the key's frame. For key frame
    // 3 this runs frame 2 alone.
    h.frame(c.keyFrame - 2);
    float camBefore = h.camera().transform().position().y;

    h.tapKey(Key::Escape);
    h.frame();
    EXPECT_TRUE(GamePlayScript::gamePaused);
    EXPECT_EQ(h.engine().time().timeScale, 0.0f);
    float camAtKey = h.camera().transform().position().y;
    EXPECT_GT(camAtKey, camBefore) << "the frame of the back key still moves the camera";
    EXPECT_EQ(h.object(kPauseButton).getComponent<engine::Image>()->sprite.name, "btn_play");

    float playerY = h.playerObject().transform.position().y;
    h.frame(30);
    // Read after 30 frozen frames rather than right after the key, so a step that a waiting
    // routine added late would show up here.
    EXPECT_EQ(GamePlayScript::mtsNumberScore, c.distanceAfter);
    EXPECT_EQ(h.camera().transform().position().y, camAtKey);
    EXPECT_EQ(h.playerObject().transform.position().y, playerY) << "physics stands still";

    // The pause button resumes; the distance grows again.
    h.tapUi(kPauseButton);
    h.frame(2);
    EXPECT_FALSE(GamePlayScript::gamePaused);
    EXPECT_EQ(h.engine().time().timeScale, 1.0f);
    EXPECT_EQ(h.object(kPauseButton).getComponent<engine::Image>()->sprite.name, "btn_pause");
    // A step takes two frames, so four leave room for at least one after the resume.
    h.frame(4);
    EXPECT_GT(GamePlayScript::mtsNumberScore, c.distanceAfter);
}

// Key in frame 3: the routine it starts waits with time frozen. Key in frame 4: the routine
// already waiting since frame 3 still adds its step in that frame.
INSTANTIATE_TEST_SUITE_P(Table, BackKeyPause,
                         ::testing::Values(BackKeyCase{3, 4}, BackKeyCase{4, 8}));

TEST(BackKey, WhilePausedOpensTheMenuWithTimeRunningAndTheNextRunStartsUnpaused) {
    GameHarness h;
    h.startGameScene();
    h.tapKey(Key::Escape);
    h.frame(3);
    ASSERT_TRUE(GamePlayScript::gamePaused);
    ASSERT_EQ(h.engine().time().timeScale, 0.0f);

    // The second Escape restores the time scale in its own frame; the home scene is active one
    // frame later, with the game scene no longer loaded.
    h.tapKey(Key::Escape);
    h.frame();
    EXPECT_EQ(h.engine().time().timeScale, 1.0f);
    h.frame();
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), Constants::HOME_SCENE);
    EXPECT_EQ(h.engine().scenes().loaded().size(), 1u);

    h.startGameScene();
    // The pause flag and the distance are static and outlive the scene, so a new run depends on
    // the scene start to reset them.
    EXPECT_FALSE(GamePlayScript::gamePaused);
    EXPECT_EQ(GamePlayScript::mtsNumberScore, 0);
}

// The character's height relative to the camera, whether it is boosted, and how far above the
// character the camera aims.
struct CameraCase {
    const char* name;
    float playerAboveCamera;
    bool impulse;
    int lead;  // 0: the camera climbs by itself
};

class CameraMove : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraMove, FollowsAtOrAboveTheCentreAndClimbsBelowIt) {
    const CameraCase& c = GetParam();
    GameHarness h;
    h.startGameScene();
    engine::Transform& cam = h.camera().transform();
    engine::Vec3 before = cam.localPosition();
    float p = before.y + c.playerAboveCamera;
    // A static body keeps physics from moving the character away from the height set below before
    // the frame is measured.
    h.playerBody().setBodyType(engine::RigidbodyType2D::Static);
    h.playerObject().transform.setLocalPosition({0, p, 0});
    h.player().impulse = c.impulse;

    h.frame();
    engine::Vec3 after = cam.localPosition();
    // The camera covers 5% of the way to its target in a frame: 2 above with lead 3 gives (2 + 3)
    // × 0.05 = 0.25, and with lead 7 it gives 0.45. Below the centre the boost makes no difference
    // and the climb is speed times frame time.
    float expected = c.lead > 0 ? before.y + (p + static_cast<float>(c.lead) - before.y) * 0.05f
                                : before.y + h.controller().gameSpeed * h.dt();
    EXPECT_FLOAT_EQ(after.y, expected);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.z, 0.0f);
    // Probe and walls follow the camera as it stands after this frame's move.
    EXPECT_FLOAT_EQ(h.object("ZoneColider").transform.localPosition().y, after.y + 5.77f);
    for (const char* wall : {"LeftSide", "RightSide"}) {
        EXPECT_FLOAT_EQ(h.object(wall).transform.localPosition().y, after.y) << wall;
        EXPECT_EQ(h.object(wall).transform.localPosition().z, 1.0f) << wall;
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CameraMove,
                         ::testing::Values(CameraCase{"above", 2, false, 3},
                                           CameraCase{"aboveBoosted", 2, true, 7},
                                           CameraCase{"level", 0, false, 3},
                                           CameraCase{"below", -0.5f, false, 0},
                                           CameraCase{"belowBoosted", -0.5f, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });
