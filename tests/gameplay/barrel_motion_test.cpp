// Barrel motion types on barrels built from the scene's template, stepped by the real frame
// loop. The character is parked out of play so that the run does not end meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/render.h"
#include "tests/harness/game_harness.h"

using harness::GameHarness;

namespace {

// Index i holds the state after i + 1 measured frames. Angles are read back wrapped, so in these
// cases a full turn shows as 0 and not as 360.
struct Track {
    std::vector<float> angle;  // after each frame
    std::vector<float> x;
};

// A row gives a barrel's past, its placement and the rule its track must meet. The check also
// receives the script, because the slide bounds are known only once the barrel has run.
struct MotionCase {
    const char* name;
    int movType;
    float rotation;
    // Before the measured placement the barrel runs `warmFrames` as `warmType` (a barrel
    // reused from the pool keeps the rates it had).
    int warmType;
    int warmFrames;
    // Where the measured placement puts the barrel's x: a slide bound or a plain value.
    enum class At { Centre, LeftBound, RightBound } at;
    int frames;
    std::function<void(const Track&, const BarrelScript&)> check;
};

// Both ends are inclusive, so equal limits demand the exact value on every frame. An empty track
// would pass.
bool allWithin(const std::vector<float>& v, float lo, float hi) {
    return std::all_of(v.begin(), v.end(), [&](float a) { return a >= lo && a <= hi; });
}

class BarrelMotion : public ::testing::TestWithParam<MotionCase> {};

TEST_P(BarrelMotion, FollowsItsRule) {
    const MotionCase& c = GetParam();
    GameHarness h;
    h.startGameScene();
    h.parkPlayer();
    engine::GameObject& barrel = h.spawnBarrel({0, 30, 1}, 0, 1, c.warmType);
    auto& script = *barrel.getComponent<BarrelScript>();
    // Even with warmFrames at 0 one frame runs here: it lets the script start and take leftPos and
    // rightPos, which the placement below reads.
    h.frame(1 + c.warmFrames);

    // Only the type changes; the script is not reset, so the rates from the warm-up carry over,
    // and the rows with a reused barrel depend on that.
    script.movType = c.movType;
    float x = c.at == MotionCase::At::LeftBound    ? script.leftPos
              : c.at == MotionCase::At::RightBound ? script.rightPos
                                                   : 0.5f;
    barrel.transform.setLocalPosition({x, 30, 1});
    barrel.transform.setLocalRotationZ(c.rotation);
    Track t;
    for (int i = 0; i < c.frames; ++i) {
        h.frame();
        t.angle.push_back(barrel.transform.eulerAngles().z);
        t.x.push_back(barrel.transform.localPosition().x);
    }
    // A paused game stops the barrels, so the rows that expect no movement would then pass for the
    // wrong reason.
    ASSERT_FALSE(GamePlayScript::gamePaused);
    c.check(t, script);
}

// A barrel of type 1, 2, 4 or 5 that starts without a rate rests while it is inside its range;
// placed at or beyond a turning point, it is set going. The rows cover both.
const MotionCase kMotionCases[] = {
    {"freshType1At315StaysStill", 1, 315, 0, 0, MotionCase::At::Centre, 40,
     [](const Track& t, const BarrelScript&) { EXPECT_TRUE(allWithin(t.angle, 315, 315)); }},
    {"freshType2At45StaysStill", 2, 45, 0, 0, MotionCase::At::Centre, 40,
     [](const Track& t, const BarrelScript&) { EXPECT_TRUE(allWithin(t.angle, 45, 45)); }},
    {"freshType4At0StaysStill", 4, 0, 0, 0, MotionCase::At::Centre, 40,
     [](const Track& t, const BarrelScript&) { EXPECT_TRUE(allWithin(t.angle, 0, 0)); }},
    {"reusedSpinnerAsType1KeepsTurningThenSwings", 1, 315, 3, 10, MotionCase::At::Centre, 200,
     [](const Track& t, const BarrelScript&) {
         EXPECT_FLOAT_EQ(t.angle[0], 318);  // still counter-clockwise
         // 315 + 15 * 3 = 360, which reads as 0 at index 14, so the swing is examined from index
         // 15.
         EXPECT_FLOAT_EQ(t.angle[14], 0);   // reached upright, then swings
         std::vector<float> swing(t.angle.begin() + 15, t.angle.end());
         EXPECT_TRUE(std::all_of(swing.begin(), swing.end(),
                                 [](float a) { return a == 0 || (a >= 279 && a <= 357); }));
         // Upright reads as 0, the smallest number, although it is the upper end of this swing.
         // The zeros have to be dropped before the minimum can show the far end, 279.
         EXPECT_FLOAT_EQ(*std::min_element(swing.begin(), swing.end()), 0);
         std::vector<float> low;
         for (float a : swing)
             if (a > 0) low.push_back(a);
         EXPECT_FLOAT_EQ(*std::min_element(low.begin(), low.end()), 279);
     }},
    {"type2AtOrPast90TurnsDownThenSwingsLeft", 2, 180, 0, 0, MotionCase::At::Centre, 200,
     [](const Track& t, const BarrelScript&) {
         EXPECT_FLOAT_EQ(t.angle[0], 177);
         // 180 - 30 * 3 = 90. At the same rate the barrel is down to 0 at index 59, so the swing
         // is examined from index 60.
         EXPECT_FLOAT_EQ(t.angle[29], 90);
         EXPECT_FLOAT_EQ(t.angle[30], 87) << "90 itself still turns down";
         std::vector<float> swing(t.angle.begin() + 60, t.angle.end());
         EXPECT_TRUE(allWithin(swing, 0, 90));
         EXPECT_FLOAT_EQ(*std::max_element(swing.begin(), swing.end()), 90);
         EXPECT_LE(*std::min_element(swing.begin(), swing.end()), 3);
     }},
    {"spinTurnsCounterClockwiseForEver", 3, 350, 0, 0, MotionCase::At::Centre, 10,
     [](const Track& t, const BarrelScript&) {
         EXPECT_FLOAT_EQ(t.angle[0], 353);
         EXPECT_FLOAT_EQ(t.angle[3], 2);  // through 360 back to the start of the circle
     }},
    {"wideSwingTurnsBackAt90To100", 4, 270, 0, 0, MotionCase::At::Centre, 120,
     [](const Track& t, const BarrelScript&) {
         EXPECT_FLOAT_EQ(t.angle[0], 273);
         EXPECT_FLOAT_EQ(t.angle[29], 0);  // through upright towards the left
         // Without a turn the angle at index i would be (i - 29) * 3: 90 at index 59 and 120 at
         // index 69, the last one looked at. Readings of 180 or more lie on the other side of
         // upright and would swamp the maximum, so they are skipped.
         float top = 0;
         for (size_t i = 31; i < 70; ++i)
             if (t.angle[i] < 180) top = std::max(top, t.angle[i]);
         EXPECT_GE(top, 90);
         // In steps of 3 the last angle inside the zone is 99, so one more step gives 102.
         EXPECT_LE(top, 102) << "turns back inside [90, 100] (plus one step)";
     }},
    {"slideAtLeftBoundStartsRightAtOnce", 5, 0, 0, 0, MotionCase::At::LeftBound, 3,
     [](const Track& t, const BarrelScript& b) {
         EXPECT_FLOAT_EQ(t.x[0], b.leftPos + 0.2f);
         EXPECT_FLOAT_EQ(t.x[1], b.leftPos + 0.4f);
         EXPECT_TRUE(allWithin(t.angle, 0, 0)) << "a slide does not turn";
     }},
    {"slideBetweenBoundsAtRestStaysPut", 5, 0, 0, 0, MotionCase::At::Centre, 30,
     [](const Track& t, const BarrelScript&) { EXPECT_TRUE(allWithin(t.x, 0.5f, 0.5f)); }},
    {"slideReversesAndOvershootsByAtMostOneStep", 5, 0, 5, 0, MotionCase::At::LeftBound, 200,
     [](const Track& t, const BarrelScript& b) {
         float hi = *std::max_element(t.x.begin(), t.x.end());
         float lo = *std::min_element(t.x.begin(), t.x.end());
         // Reaching rightPos proves that the barrel crossed the whole width; the overshoot limits
         // alone would also hold for one that stayed put.
         EXPECT_GE(hi, b.rightPos);
         EXPECT_LE(hi, b.rightPos + 0.2f + 1e-4f);
         EXPECT_GE(lo, b.leftPos - 0.2f - 1e-4f);
         EXPECT_LT(t.x.back(), hi) << "it came back";
     }},
    {"slideAndSpin", 6, 0, 0, 0, MotionCase::At::RightBound, 2,
     [](const Track& t, const BarrelScript& b) {
         EXPECT_FLOAT_EQ(t.x[0], b.rightPos - 0.2f);
         EXPECT_FLOAT_EQ(t.angle[0], 3);
         EXPECT_FLOAT_EQ(t.angle[1], 6);
     }},
    {"unknownTypeIgnoresRatesItHad", 7, 100, 3, 10, MotionCase::At::Centre, 20,
     [](const Track& t, const BarrelScript&) {
         // The warm-up left a turning rate of 3. With equal limits a single step, to 103, fails
         // the check.
         EXPECT_TRUE(allWithin(t.angle, 100, 100));
         EXPECT_TRUE(allWithin(t.x, 0.5f, 0.5f));
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, BarrelMotion, ::testing::ValuesIn(kMotionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BarrelSlideBounds, AreTakenAtTheFirstStartAndKeptWhenTheBarrelTurns) {
    GameHarness h;
    h.startGameScene();
    h.parkPlayer();
    engine::GameObject& barrel = h.spawnBarrel({0, 30, 1}, 0, 1, 0);
    auto& script = *barrel.getComponent<BarrelScript>();
    h.frame();
    float w = barrel.getComponent<engine::SpriteRenderer>()->bounds().size.x;
    float left = h.camera().screenToWorldPoint({0, 0, 0}).x;
    float right = h.camera().screenToWorldPoint({540, 960, 0}).x;
    // The bounds are for the barrel's centre: half its width plus a margin of 0.1 in from each
    // edge of the view.
    EXPECT_FLOAT_EQ(script.leftPos, left + w * 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(script.rightPos, right - w * 0.5f - 0.1f);

    float leftPos = script.leftPos, rightPos = script.rightPos;
    barrel.transform.setLocalRotationZ(90);  // a wider box now
    // Sliding after the turn gives the script a chance to take its bounds again; the wider box
    // would then move them inwards and the exact comparisons would fail.
    script.movType = 5;
    h.frame(5);
    EXPECT_EQ(script.leftPos, leftPos);
    EXPECT_EQ(script.rightPos, rightPos);
}

TEST(BarrelMotionWhilePaused, StandsStill) {
    GameHarness h;
    h.startGameScene();
    h.parkPlayer();
    engine::GameObject& barrel = h.spawnBarrel({0, 30, 1}, 0, 1, 3);
    h.frame(3);
    float angle = barrel.transform.eulerAngles().z;
    h.controller().GamePause(true);
    h.frame(20);
    EXPECT_EQ(barrel.transform.eulerAngles().z, angle);
    h.controller().GamePause(false);
    h.frame();
    // One step and not 21: paused frames are not caught up, and the rate outlives the pause. After
    // so few frames the angle is far below 360, so the sum needs no wrapping.
    EXPECT_FLOAT_EQ(barrel.transform.eulerAngles().z, angle + 3);
}

struct TypeCase {
    int type;
    const char* sprite;
};

class BarrelLook : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BarrelLook, CopiesItsSpriteFromTheModel) {
    GameHarness h;
    h.startGameScene();
    engine::GameObject& barrel = h.spawnBarrel({0, 30, 1}, 0, 1, 0);
    barrel.getComponent<BarrelScript>()->setBarrelType(GetParam().type);
    EXPECT_EQ(barrel.getComponent<engine::SpriteRenderer>()->sprite.name, GetParam().sprite);
    EXPECT_EQ(barrel.getComponent<BarrelScript>()->getBarrelType(), GetParam().type);
}

// Of these numbers only 1 gets the normal look; 0 and 3 check that other values fall back to the
// automatic one.
INSTANTIATE_TEST_SUITE_P(Table, BarrelLook,
                         ::testing::Values(TypeCase{1, "barrel_normal"},
                                           TypeCase{2, "barrel_automatic"},
                                           TypeCase{3, "barrel_automatic"},
                                           TypeCase{0, "barrel_automatic"}));

}  // namespace
