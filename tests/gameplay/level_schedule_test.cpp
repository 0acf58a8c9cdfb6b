// The zone schedule and the stages of the game scene's controller, and the scene dressing
// they drive, on the real game scene through the real frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "content/game_scene.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/dressing/auto_scale.h"
#include "gameplay/dressing/background_scroll.h"
#include "gameplay/dressing/bg_scripts.h"
#include "gameplay/dressing/rotate.h"
#include "gameplay/floors_script.h"
#include "platform/render.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using engine::RigidbodyType2D;
using PelkoJump::Constants;

namespace {

// GoogleTest builds a new fixture for each test, so each one gets its own harness and a freshly
// started game scene. The pools, counters and stage are static members of the scripts, so what a
// test writes there outlives the fixture unless a scene start resets it.
class Schedule : public ::testing::Test {
  protected:
    void SetUp() override {
        h.startGameScene();
        // A static body is not pulled by gravity, so the character stays where frameAt puts it for
        // the whole frame instead of falling away from the chosen offset.
        h.playerBody().setBodyType(RigidbodyType2D::Static);
    }
    float cameraY() { return h.camera().transform().localPosition().y; }
    // One frame with the still character `dy` above the camera centre: below it the camera
    // climbs by itself, above it the camera follows; the run never ends.
    void frameAt(float dy, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // The height is worked out from the camera again before each frame because the camera
            // may have moved in the last one. With a single height for all frames, the offset
            // would drift away from `dy`.
            h.playerObject().transform.setLocalPosition({0, cameraY() + dy, 0});
            h.frame();
        }
    }
    BgScripts& sky() { return *h.object("bg").getComponent<BgScripts>(); }

    harness::GameHarness h;
};

// The heights of every pooled object of one kind, to see which ones a frame moved: pooled
// objects change height only when a zone places them (barrels slide and turn, coins spin, but
// none of them rises or falls while the character stays still).
std::vector<float> heights(const std::vector<engine::GameObject*>& pool) {
    // The result keeps the pool's order: lowestMoved compares entry i with the same object i, so
    // both snapshots must come from the same pool listed the same way.
    std::vector<float> out;
    for (auto* o : pool) out.push_back(o->transform.localPosition().y);
    return out;
}

std::vector<engine::GameObject*> barrelPool() {
    return {BarrelsScript::barrels.begin(), BarrelsScript::barrels.end()};
}

// Whole and broken logs are joined because a log zone may place either kind. Whole logs come first
// on each call, which keeps the indices of two snapshots aligned.
std::vector<engine::GameObject*> logPool() {
    std::vector<engine::GameObject*> all = FloorsScript::logs;
    all.insert(all.end(), FloorsScript::brokenLogs.begin(), FloorsScript::brokenLogs.end());
    return all;
}

// The lowest height among the objects whose height changed; +inf when none did.
float lowestMoved(const std::vector<engine::GameObject*>& pool, const std::vector<float>& before) {
    // Infinity makes a frame that moved nothing fail the float-equality checks. It would pass a
    // plain "at least" check, so such a check needs another one beside it that something did move.
    float low = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < pool.size(); ++i) {
        float y = pool[i]->transform.localPosition().y;
        // Exact comparison is right here, since an untouched object keeps the very same float. An
        // object placed again at its old height counts as not moved.
        if (y != before[i]) low = std::min(low, y);
    }
    return low;
}

// Takes -100 as the height of a pooled object that no zone has placed yet, so whatever stands at
// another height counts as placed. A different parking height would break this helper.
float lowestPlaced(const std::vector<engine::GameObject*>& pool) {
    std::vector<float> parked(pool.size(), -100);
    return lowestMoved(pool, parked);
}

TEST_F(Schedule, TheRunStartsWithLogsThenCoinsThenBarrelsBottomToTop) {
    float bottom = -content::GameSceneValues::cameraSize;
    EXPECT_FLOAT_EQ(lowestPlaced(logPool()), bottom + 1.5f);
    EXPECT_FLOAT_EQ(lowestPlaced(CoinsScript::coins), FloorsScript::lastFloorY + 5);
    // The first barrel has a range instead of one height: its pattern may add a rise of its own,
    // up to 8.3 units, to the 5 unit gap above the last coin.
    float firstBarrel = lowestPlaced(barrelPool());
    EXPECT_GE(firstBarrel, CoinsScript::lastCoinY + 5);
    EXPECT_LT(firstBarrel, CoinsScript::lastCoinY + 5 + 8.3f);
    EXPECT_GE(BarrelsScript::lastBarrelY, firstBarrel);
    GamePlayScript& gp = h.controller();
    EXPECT_EQ(gp.last, 0);
    EXPECT_EQ(gp.nextLvlScore, 1000);
    EXPECT_EQ(GamePlayScript::stage, 0);
    EXPECT_EQ(BarrelsScript::maxBarrels, Constants::MIN_BARRELS);
    EXPECT_EQ(gp.bg, &h.object("bg"));
}

// A screen size in pixels and the createRange expected for it.
struct RangeCase {
    int width, height;
    float createRange;
};

// Does not build on Schedule, whose SetUp starts the scene before a case could set its screen
// size.
class CreateRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CreateRange, IsTenPlusTheWorldXOfHalfTheScreenHeightAsAPixel) {
    harness::GameHarness h;
    h.render().setScreen(GetParam().width, GetParam().height);
    h.startGameScene();
    // For 600 x 800 the pixel is x = 400, which is 100 right of the centre at 300; at 16 / 800
    // units a pixel that is 2, so the range is 12. For 541 x 961 the pixel is 480, 209.5 right of
    // 270.5, giving about 3.488.
    EXPECT_NEAR(h.controller().createRange, GetParam().createRange, 1e-4);
}

// The view is 16 units high and as wide as the aspect makes it; on a 9:16 phone the pixel at
// half the height lies 3.5 units right of the centre. An odd height rounds the pixel down.
INSTANTIATE_TEST_SUITE_P(Table, CreateRange,
                         ::testing::Values(RangeCase{540, 960, 13.5f}, RangeCase{1080, 1920, 13.5f},
                                           RangeCase{600, 800, 12.0f},
                                           RangeCase{480, 1040, 14.307692f},
                                           RangeCase{541, 961, 13.488035f}));

TEST_F(Schedule, ZonesFollowInTurnsOfCoinsAndLogsThenCoinsAndBarrelsOnePairAFrame) {
    // The character rides high above the camera centre, so the camera follows it up by about
    // 3 units a frame and the schedule has a pair to build in many frames running.
    struct Built {
        // Which kinds of pooled objects changed height in one frame.
        bool logs, coins, barrels;
    };
    std::vector<Built> pairs;
    int busyFrames = 0;
    GamePlayScript& gp = h.controller();
    for (int f = 0; f < 400; ++f) {
        auto logs0 = heights(logPool()), coins0 = heights(CoinsScript::coins),
             barrels0 = heights(barrelPool());
        float lastFloor = FloorsScript::lastFloorY, lastCoin = CoinsScript::lastCoinY,
              lastBarrel = BarrelsScript::lastBarrelY;
        int last = gp.last;
        frameAt(60);
        // Mixes the camera after the frame with the last coin from before it: the camera moves
        // first, and the schedule then compares its new height with the old coin mark.
        bool due = lastCoin < cameraY() - gp.createRange;
        Built b{heights(logPool()) != logs0, heights(CoinsScript::coins) != coins0,
                heights(barrelPool()) != barrels0};
        // Both kinds of pair contain a coin zone, so coins moving is the sign that a pair was
        // built.
        ASSERT_EQ(b.coins, due) << "frame " << f;
        if (!due) {
            EXPECT_FALSE(b.logs || b.barrels) << "frame " << f;
            EXPECT_EQ(gp.last, last);
            continue;
        }
        ++busyFrames;
        pairs.push_back(b);
        EXPECT_NE(b.logs, b.barrels) << "one pair a frame, frame " << f;
        // `last` flips between 0 and 1 with each pair; 0 means that coins and logs come next, 1
        // that coins and barrels do.
        EXPECT_EQ(gp.last, 1 - last);
        if (last == 0) {
            // Coins from the newest barrel zone's end, then logs from the new coins' end.
            EXPECT_TRUE(b.logs);
            EXPECT_FLOAT_EQ(lowestMoved(CoinsScript::coins, coins0), lastBarrel + 5);
            EXPECT_FLOAT_EQ(lowestMoved(logPool(), logs0), CoinsScript::lastCoinY + 3.5f);
        } else {
            EXPECT_TRUE(b.barrels);
            // The two coin zones start from different marks: here from the end of the newest log
            // zone, in the other branch from the newest barrel zone. Both marks were saved before
            // the frame.
            EXPECT_FLOAT_EQ(lowestMoved(CoinsScript::coins, coins0), lastFloor + 5);
            EXPECT_GE(lowestMoved(barrelPool(), barrels0), CoinsScript::lastCoinY + 5);
        }
    }
    EXPECT_GE(pairs.size(), 8u);
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(pairs[i].logs, i % 2 == 0) << "pair " << i << ": logs, barrels, logs, ...";
}

TEST_F(Schedule, ACameraFarAheadGetsOnePairAFrameUntilTheZonesCatchUp) {
    GamePlayScript& gp = h.controller();
    // With no speed of its own and the character below its centre, the camera stays at 3000. The
    // line the zones must reach therefore stands still, and `due` can be computed before the
    // frame.
    gp.gameSpeed = 0;
    engine::Transform& camera = h.camera().transform();
    camera.setLocalPosition({0, 3000, 0});
    int busy = 0;
    for (int f = 0; f < 60; ++f) {
        float lastFloor = FloorsScript::lastFloorY, lastBarrel = BarrelsScript::lastBarrelY;
        int last = gp.last;
        bool due = CoinsScript::lastCoinY < cameraY() - gp.createRange;
        frameAt(-3);
        // Each zone moves its own end mark, so a changed mark shows which zone was built without
        // comparing whole pools.
        bool logs = FloorsScript::lastFloorY != lastFloor;
        bool barrels = BarrelsScript::lastBarrelY != lastBarrel;
        EXPECT_EQ(logs || barrels, due) << "frame " << f;
        EXPECT_FALSE(logs && barrels) << "frame " << f;
        // The first frame with nothing due ends the loop. If 60 frames were not enough, the final
        // check on the last coin would fail.
        if (!due) break;
        EXPECT_EQ(gp.last, 1 - last);
        ++busy;
    }
    EXPECT_GE(busy, 10) << "the pairs were built over many frames, one in each";
    EXPECT_GE(CoinsScript::lastCoinY, cameraY() - gp.createRange) << "and caught up";
}

struct EdgeCase {
    const char* what;
    int ulps;  // lastCoinY this many floats away from camera y - createRange
    bool builds;
};

// Schedule is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ZoneEdge : public Schedule, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ZoneEdge, ThePairIsBuiltOnlyWhenTheLastCoinIsStrictlyBelowTheLine) {
    h.controller().gameSpeed = 0;
    frameAt(-3);  // the camera stands exactly where it is
    GamePlayScript& gp = h.controller();
    float line = cameraY() - gp.createRange;
    // Steps to neighbouring floats instead of adding a small constant, so the cases differ from
    // the line by the least possible amount and tell "below" from "below or equal".
    float y = line;
    for (int i = 0; i < std::abs(GetParam().ulps); ++i)
        y = std::nextafter(y, GetParam().ulps < 0 ? -1e9f : 1e9f);
    CoinsScript::lastCoinY = y;
    float floorY = FloorsScript::lastFloorY;
    frameAt(-3);
    // The case sits one float from the line, so the slightest camera movement would make the
    // result meaningless.
    ASSERT_EQ(cameraY() - gp.createRange, line) << "the camera stood still";
    EXPECT_EQ(gp.last, GetParam().builds ? 1 : 0) << GetParam().what;
    EXPECT_EQ(FloorsScript::lastFloorY != floorY, GetParam().builds) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, ZoneEdge,
                         ::testing::Values(EdgeCase{"on the line", 0, false},
                                           EdgeCase{"just below", -1, true},
                                           EdgeCase{"just above", 1, false}));

// What the controller and the barrel pool should hold once the stage has begun.
struct StageRow {
    int stage;
    float gameSpeed;
    int maxBarrels;
    int nextLvlScore;
};

TEST_F(Schedule, StagesBeginAtTheirDistancesAndRaiseSpeedBarrelsAndTheThreshold) {
    // Each stage adds 0.5 to the speed and 10 to the barrels and doubles the threshold. Barrels
    // stop at 75: stage 7 would otherwise give 6 + 70 = 76.
    const StageRow table[] = {{1, 2.5f, 16, 2000},   {2, 3.0f, 26, 4000},  {3, 3.5f, 36, 8000},
                              {4, 4.0f, 46, 16000},  {5, 4.5f, 56, 32000}, {6, 5.0f, 66, 64000},
                              {7, 5.5f, 75, 128000}, {8, 6.0f, 75, 256000}};
    GamePlayScript& gp = h.controller();
    for (const StageRow& row : table) {
        SCOPED_TRACE(row.stage);
        // One short of the threshold: no stage in this frame.
        GamePlayScript::mtsNumberScore = gp.nextLvlScore - 1;
        frameAt(-3);
        EXPECT_EQ(GamePlayScript::stage, row.stage - 1);
        // Exactly at it: the stage begins.
        GamePlayScript::mtsNumberScore = gp.nextLvlScore;
        // The score is set from the threshold before this frame, because starting the stage
        // replaces nextLvlScore with the next one.
        frameAt(-3);
        EXPECT_EQ(GamePlayScript::stage, row.stage);
        EXPECT_FLOAT_EQ(gp.gameSpeed, row.gameSpeed);
        EXPECT_EQ(BarrelsScript::maxBarrels, row.maxBarrels);
        EXPECT_EQ(gp.nextLvlScore, row.nextLvlScore);
    }
}

TEST_F(Schedule, AtMostOneStageBeginsInAFrame) {
    GamePlayScript& gp = h.controller();
    // A million lies past the first ten thresholds, 1000 doubled up to 512000, but short of the
    // eleventh, 1024000. Ten frames therefore bring ten stages, and the five after them bring
    // none.
    GamePlayScript::mtsNumberScore = 1000000;
    for (int f = 1; f <= 10; ++f) {
        frameAt(-3);
        EXPECT_EQ(GamePlayScript::stage, f);
    }
    EXPECT_EQ(gp.nextLvlScore, 1024000);
    frameAt(-3, 5);
    EXPECT_EQ(GamePlayScript::stage, 10);
}

TEST_F(Schedule, TheThresholdStopsDoublingBeforeItWouldWrapAround) {
    GamePlayScript& gp = h.controller();
    gp.nextLvlScore = 1500000000;  // twice that is past the int32 range
    GamePlayScript::mtsNumberScore = 1500000000;
    frameAt(-3);
    EXPECT_EQ(GamePlayScript::stage, 1);
    // Doubling would give 3000000000, above the int32 maximum of 2147483647. A wrapped, negative
    // threshold would be met in every frame, so the value is held at the maximum.
    EXPECT_EQ(gp.nextLvlScore, std::numeric_limits<int32_t>::max());
    frameAt(-3, 3);
    EXPECT_EQ(GamePlayScript::stage, 1) << "no stage in every frame";
}

TEST_F(Schedule, TheFirstStageBeginsAfterTwoHundredFiftyDistanceSteps) {
    int frames = 0;
    int before = 0;
    while (GamePlayScript::stage == 0 && frames < 1000) {
        // Read before the frame, so after the loop it holds the score that the stage-starting
        // frame found: exactly the first threshold, 1000.
        before = GamePlayScript::mtsNumberScore;
        frameAt(-3);
        ++frames;
    }
    ASSERT_EQ(GamePlayScript::stage, 1);
    EXPECT_EQ(before, 250 * Constants::POINTS);
    // One step every second frame at 60 frames a second and the run's first speed.
    EXPECT_GE(frames, 499);
    EXPECT_LE(frames, 502);
}

TEST_F(Schedule, AStageStartsTheTenSecondSkyFadeThatStandsStillWhileTheRunIsPaused) {
    BgScripts& bg = sky();
    // A reference, so later checks read the colour as the fade changes it.
    auto& day = h.object("DayBg").getComponent<engine::SpriteRenderer>()->material.color;
    GamePlayScript::mtsNumberScore = 1000;
    frameAt(-3);
    ASSERT_EQ(GamePlayScript::stage, 1);
    EXPECT_TRUE(bg.executingBGTransition);

    frameAt(-3, 300);  // five seconds
    EXPECT_NEAR(day.a, 0.5f, 0.01f);
    float halfway = bg.alpha;
    h.controller().onPausePress();
    // Ten seconds of frames, enough to finish the fade if paused time counted.
    frameAt(-3, 600);
    EXPECT_EQ(bg.alpha, halfway) << "paused time does not count";
    EXPECT_TRUE(bg.executingBGTransition);
    h.controller().onPausePress();
    frameAt(-3, 290);
    EXPECT_TRUE(bg.executingBGTransition) << "9.8 seconds of play";
    EXPECT_EQ(bg.actualAmbient, 0);
    ASSERT_TRUE(h.frameUntil(
        [&] {
            // frameUntil does not place the character as frameAt does, so the condition does it
            // each time it is asked; otherwise the climbing camera would leave the character
            // behind.
            h.playerObject().transform.setLocalPosition({0, cameraY() - 3, 0});
            return !bg.executingBGTransition;
        },
        20));
    EXPECT_EQ(bg.actualAmbient, 1) << "night";
    EXPECT_LT(day.a, 0.01f);
}

TEST_F(Schedule, TwoStagesWithinOneFadeFadeTheSkyOneWayOnly) {
    BgScripts& bg = sky();
    GamePlayScript::mtsNumberScore = 1000;
    frameAt(-3);
    frameAt(-3, 120);
    GamePlayScript::mtsNumberScore = 2000;
    frameAt(-3);
    ASSERT_EQ(GamePlayScript::stage, 2);
    EXPECT_TRUE(bg.executingBGTransition);
    // Starts from the frames already spent in the fade, so the total can be compared with 600, ten
    // seconds at 60 frames a second.
    int frames = 121;
    while (bg.executingBGTransition && frames < 2000) {
        frameAt(-3);
        ++frames;
    }
    EXPECT_NEAR(frames, 600, 3) << "one fade of ten seconds";
    // Two more seconds give a queued second fade time to show itself. The stage must still be 2,
    // or a new request could have started one.
    frameAt(-3, 120);
    ASSERT_EQ(GamePlayScript::stage, 2);
    EXPECT_FALSE(bg.executingBGTransition) << "the second request was lost";
    EXPECT_EQ(bg.actualAmbient, 1);
    EXPECT_LE(bg.alpha, 0.0f);
}

TEST_F(Schedule, DressingSitsOnTheSceneObjectsItFits) {
    engine::GameObject& bg = h.object("bg");
    ASSERT_NE(bg.getComponent<BgScripts>(), nullptr);
    EXPECT_EQ(sky().dayBG, &h.object("DayBg"));
    ASSERT_NE(bg.getComponent<AutoScale>(), nullptr);
    // On a 9:16 screen the 9 x 16 skies fill the view at scale 1.
    EXPECT_NEAR(bg.transform.localScale().x, 1.0f, 1e-5);
    EXPECT_NEAR(bg.transform.localScale().y, 1.0f, 1e-5);
    auto* night = h.object("NightBg").getComponent<engine::SpriteRenderer>();
    auto* day = h.object("DayBg").getComponent<engine::SpriteRenderer>();
    EXPECT_GT(day->sortingOrder, night->sortingOrder) << "the day sky lies over the night sky";
    for (const char* name : {"NightBg", "DayBg"})
        ASSERT_NE(h.object(name).getComponent<backgroundScroll>(), nullptr) << name;

    engine::GameObject& coin = *CoinsScript::coins[0];
    engine::GameObject& barrelCoin = *BarrelsScript::barrelsCoins[0];
    ASSERT_NE(coin.getComponent<Rotate>(), nullptr);
    ASSERT_NE(barrelCoin.getComponent<Rotate>(), nullptr);
    float spin = coin.transform.localEulerAngles().y;
    frameAt(-3, 60);
    // The difference is normalised because the angle may wrap during the second: from 300 to 40 is
    // -260, which stands for the same 100 degrees.
    EXPECT_NEAR(engine::normalizeDegrees(coin.transform.localEulerAngles().y - spin), 100, 1)
        << "coins spin 100 degrees a second";
    EXPECT_EQ(night->material.textureOffset, day->material.textureOffset)
        << "the two skies drift together";
    EXPECT_GT(day->material.textureOffset.y, 0.0f);
}

TEST(ScheduleAcrossRuns, EachLoadOfTheGameSceneStartsAtStageZeroWithTheFirstCounts) {
    harness::GameHarness h;
    h.startGameScene();
    GamePlayScript::mtsNumberScore = 1000;
    h.playerBody().setBodyType(RigidbodyType2D::Static);
    h.frame();
    // Confirms that the first run really changed the static stage and barrel limit, so the values
    // after the reload prove a reset and not just untouched defaults.
    ASSERT_EQ(GamePlayScript::stage, 1);
    ASSERT_EQ(BarrelsScript::maxBarrels, 16);
    h.loadScene(Constants::GAME_SCENE);
    h.frame();
    EXPECT_EQ(GamePlayScript::stage, 0);
    EXPECT_EQ(BarrelsScript::maxBarrels, Constants::MIN_BARRELS);
    EXPECT_EQ(h.controller().nextLvlScore, 1000);
    EXPECT_FLOAT_EQ(h.controller().gameSpeed, 2.0f);
    EXPECT_EQ(h.controller().last, 0);
}

}  // namespace
