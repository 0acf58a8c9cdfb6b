// Long runs of the game scene: whatever the play, the scene holds the same objects from its load
// to its end. Nothing is created or destroyed during a run; zones only move pooled objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "gameplay/autopilot.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "platform/input.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using harness::GameHarness;
using PelkoJump::Constants;

namespace {

struct PlayTally {
    int runs = 0;
    int pairs = 0;  // zone pairs built by the schedule during runs
    int bestStage = 0;
    int coins = 0;
    int frames = 0;
};

engine::Scene* gameScene(GameHarness& h) {
    for (auto& s : h.engine().scenes().loaded())
        if (s->buildIndex() == Constants::GAME_SCENE) return s.get();
    return nullptr;
}

// Plays `frames` frames, loading a new run whenever one has ended, and checks after every frame
// that the game scene holds exactly the objects it held when it was loaded, the same number in
// every run. `input` is called before each frame with the frame's number within the run.
PlayTally play(GameHarness& h, int frames, const std::function<void(int)>& input) {
    PlayTally t;
    size_t objects = 0, behaviours = 0;
    engine::Scene* scene = nullptr;
    int inRun = 0, last = 0;
    h.loadScene(Constants::GAME_SCENE);
    for (int f = 0; f < frames; ++f) {
        input(inRun);
        h.frame();
        ++inRun;
        engine::Scene* now = gameScene(h);
        if (!now) {
            ADD_FAILURE() << "no game scene in frame " << f;
            return t;
        }
        if (now != scene) {
            scene = now;
            ++t.runs;
            inRun = 1;
            last = h.controller().last;
            if (t.runs == 1) {
                objects = scene->objectCount();
                behaviours = h.engine().behaviourCount();
            }
        }
        EXPECT_EQ(scene->objectCount(), objects) << "run " << t.runs << ", frame " << inRun;
        if (h.engine().scenes().loaded().size() == 1) {
            EXPECT_EQ(h.engine().behaviourCount(), behaviours)
                << "run " << t.runs << ", frame " << inRun;
        }
        if (::testing::Test::HasFailure()) return t;
        if (h.controller().last != last) {
            ++t.pairs;
            last = h.controller().last;
        }
        t.bestStage = std::max(t.bestStage, static_cast<int>(GamePlayScript::stage));
        ++t.frames;
        // A finished run stays under the game-over screen; the next run is a new load.
        if (GamePlayScript::gamePaused && h.engine().scenes().loaded().size() > 1) {
            t.coins += GamePlayScript::coinsNumberScore;
            h.loadScene(Constants::GAME_SCENE);
        }
    }
    return t;
}

void report(const char* what, const PlayTally& t) {
    std::cout << "[ measured ] " << what << ": " << t.frames << " frames, " << t.runs << " runs, "
              << t.pairs << " zone pairs built, best stage " << t.bestStage << ", coins " << t.coins
              << "\n";
}

TEST(LevelObjects, StayTheSameOverTenThousandFramesOfScriptedPlay) {
    GameHarness h(60, 11);
    // Taps every so often, and the arrows held in turns: left, nothing, right, nothing.
    PlayTally t = play(h, 10000, [&](int frame) {
        if (frame % 37 == 20) h.tap();
        int phase = frame % 160;
        if (phase == 0) h.holdKey(engine::Key::LeftArrow);
        if (phase == 25) h.releaseKey(engine::Key::LeftArrow);
        if (phase == 80) h.holdKey(engine::Key::RightArrow);
        if (phase == 105) h.releaseKey(engine::Key::RightArrow);
    });
    report("scripted play", t);
    EXPECT_GT(t.runs, 1) << "runs ended and new ones began";
}

TEST(LevelObjects, StayTheSameOverTenThousandFramesOfTheAutopilot) {
    GameHarness h(60, 5);
    Autopilot& bot = installAutopilot(h.engine());
    PlayTally t = play(h, 10000, [](int) {});
    report("autopilot", t);
    EXPECT_GT(bot.stats().taps, 20);
    EXPECT_GT(t.pairs, 4) << "the bot climbed through several zones";
    EXPECT_GE(t.bestStage, 2);
}

TEST(LevelObjects, StayTheSameWhileTheScheduleBuildsZonesForTenThousandFrames) {
    // The character rides far ahead of the camera: the camera climbs about 3 units a frame, the
    // schedule builds a pair of zones every few dozen frames and the stages follow the distance.
    GameHarness h;
    PlayTally t = play(h, 10000, [&](int) {
        engine::GameObject* player = h.engine().scenes().find("PenguinPlayer");
        engine::Camera* camera = h.render().mainCamera();
        if (!player || !camera) return;
        player->getComponent<engine::Rigidbody2D>()->setBodyType(engine::RigidbodyType2D::Static);
        float y = camera->transform().localPosition().y;
        player->transform.setLocalPosition({0, y + 60, 0});
    });
    report("schedule churn", t);
    EXPECT_EQ(t.runs, 1) << "the run never ended";
    EXPECT_GT(t.pairs, 150);
    EXPECT_GE(t.bestStage, 4);
    EXPECT_EQ(
        BarrelsScript::maxBarrels,
        std::min(Constants::MIN_BARRELS + 10 * GamePlayScript::stage, Constants::MAX_BARRELS));
}

TEST(RunStart, NoSeedEndsInItsFirstThreeSecondsWithoutInput) {
    std::vector<uint64_t> ended;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        GameHarness h(60, seed);
        const int32_t overs = PlayerMovementScript::gameOvers;
        h.startGameScene();
        h.runFor(3);
        if (PlayerMovementScript::gameOvers != overs) ended.push_back(seed);
    }
    EXPECT_EQ(ended, std::vector<uint64_t>{}) << "seeds whose run ended without input";
}

}  // namespace
