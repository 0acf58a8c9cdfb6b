// The autopilot playing the real game scene through the input seam, with real physics and the
// real frame loop: it catches barrels placed in reach above (still, turning, sliding, fired by
// a tap or by themselves), steers a fall onto a log that the unsteered flight misses, repeats a
// seeded run exactly, plays the generated level into its stages, and does not allocate; and the
// planner alone, on a view set by hand, knows a catch the game-over line overtakes and flies an
// aim the same whichever flight from the same start came before.
#include "gameplay/autopilot.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "content/game_scene.h"
#include "gameplay/floor_script.h"
#include "tests/harness/allocation_counter.h"
#include "tests/harness/game_harness.h"

using engine::Vec3;
using harness::GameHarness;

namespace {

// The generated level's barrels, logs and coins leave play (the two barrel models stay, they
// are never drawn), so that only what a test places is there to aim at.
void clearLevel(GameHarness& h) {
    for (const engine::SpriteRenderer* s : h.render().sprites()) {
        const std::string& name = s->sprite.name;
        bool level = name == "barrel_normal" || name == "barrel_automatic" || name == "log" ||
                     name == "log_broken" || name == "coin" || name == "coin_power";
        if (level && s->enabled) s->gameObject().setActive(false);
    }
}

engine::GameObject& spawnLog(GameHarness& h, Vec3 at) {
    engine::Scene* scene = h.engine().scenes().activeScene();
    engine::GameObject& log = scene->instantiate(content::logTemplate(), at);
    log.transform.setLocalPosition(at);
    return log;
}

Vec3 playerAt(GameHarness& h) {
    return h.playerObject().transform.position();
}

struct ReachCase {
    const char* name;
    float fromRotation;
    int fromMovType;
    int fromType;  // 1 fires on a tap, 2 by itself
    Vec3 to;
    float toRotation;
    int toMovType;
};

void PrintTo(const ReachCase& c, std::ostream* os) {
    *os << c.name;
}

class BotReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(BotReach, CatchesTheBarrelPlacedAbove) {
    const ReachCase& c = GetParam();
    GameHarness h;
    Autopilot& bot = installAutopilot(h.engine());
    h.startGameScene();
    clearLevel(h);
    engine::GameObject& target = h.spawnBarrel(c.to, c.toRotation, 1, c.toMovType);
    engine::GameObject& from = h.spawnBarrel({0, -3, 1}, c.fromRotation, c.fromType, c.fromMovType);
    h.frame();
    ASSERT_TRUE(h.catchIn(from));
    const int64_t taps = bot.stats().taps;
    bool caught = h.frameUntil([&] { return h.player().barrel == &target; }, 240);
    Vec3 p = playerAt(h);
    EXPECT_TRUE(caught) << "the character ended at " << p.x << ", " << p.y;
    if (c.fromType == 1) {
        EXPECT_EQ(bot.stats().taps, taps + 1) << "one tap fired the shot";
    }
    EXPECT_FALSE(GamePlayScript::gamePaused);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BotReach,
    ::testing::Values(ReachCase{"straightUp", 0, 0, 1, {0, 4, 1}, 0, 0},
                      ReachCase{"upAndAcross", 0, 0, 1, {3, 3.5f, 1}, 0, 0},
                      ReachCase{"tiltedAway", -30, 0, 1, {-2.5f, 3, 1}, 0, 0},
                      ReachCase{"waitsForASpin", 120, 3, 1, {1, 4.3f, 1}, 0, 0},
                      ReachCase{"waitsForASwing", 0, 2, 1, {-3.2f, -1, 1}, 0, 0},
                      ReachCase{"leadsASlidingBarrel", 0, 0, 1, {-3.6f, 4.3f, 1}, 0, 5},
                      ReachCase{"intoASpinningBarrel", 0, 0, 1, {-2, 4, 1}, 0, 3},
                      ReachCase{"steersAnAutomaticShot", 20, 0, 2, {2.5f, 3.5f, 1}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An automatic barrel fires up and to the right; the log stands to the left, clear of the
// rising path. Unsteered, the character bounces along the right wall and falls past it.
struct LogRun {
    bool landed = false;
    int64_t steered = 0;
};

LogRun fallTowardsALog(bool withBot) {
    GameHarness h;
    Autopilot* bot = withBot ? &installAutopilot(h.engine()) : nullptr;
    h.startGameScene();
    clearLevel(h);
    h.controller().gameSpeed = 0;  // the camera does not climb away from the fall
    engine::GameObject& log = spawnLog(h, {-2.5f, 6, 1});
    auto* floor = log.getComponent<FloorScript>();
    engine::GameObject& from = h.spawnBarrel({-2, -2, 1}, -30, 2, 0);
    h.frame();
    EXPECT_TRUE(h.catchIn(from));
    LogRun run;
    run.landed = h.frameUntil([&] { return h.player().floor == floor; }, 240);
    if (bot) run.steered = bot->stats().steeredFrames;
    return run;
}

TEST(BotLog, SteersAFallOntoALogTheFlightWouldMiss) {
    LogRun alone = fallTowardsALog(false);
    EXPECT_FALSE(alone.landed) << "the unsteered flight must miss the log for this test";
    LogRun steered = fallTowardsALog(true);
    EXPECT_TRUE(steered.landed);
    EXPECT_GT(steered.steered, 0);
}

// One run of the generated level: what the summary reports, and where the character was.
struct RunRecord {
    int32_t distance = 0, coins = 0, stage = 0, gameOvers = 0;
    int64_t taps = 0, catches = 0, landings = 0;
    double path = 0;  // sum over frames of the character's position
    bool operator==(const RunRecord&) const = default;
};

RunRecord playLevel(uint64_t seed, int frames) {
    GameHarness h(60, seed);
    Autopilot& bot = installAutopilot(h.engine());
    const int32_t overs = PlayerMovementScript::gameOvers;
    h.startGameScene();
    RunRecord r;
    for (int i = 0; i < frames && PlayerMovementScript::gameOvers == overs; ++i) {
        h.frame();
        Vec3 p = playerAt(h);
        r.path += static_cast<double>(p.x) * 3 + static_cast<double>(p.y);
    }
    r.distance = GamePlayScript::mtsNumberScore;
    r.coins = GamePlayScript::coinsNumberScore;
    r.stage = GamePlayScript::stage;
    r.gameOvers = PlayerMovementScript::gameOvers - overs;
    r.taps = bot.stats().taps;
    r.catches = bot.stats().catches;
    r.landings = bot.stats().landings;
    return r;
}

TEST(BotLevel, TheSameSeedPlaysTheSameRun) {
    RunRecord first = playLevel(7, 1500);
    RunRecord second = playLevel(7, 1500);
    EXPECT_EQ(first, second);
    EXPECT_GT(first.taps + first.landings, 0) << "the bot played";
    RunRecord other = playLevel(8, 1500);
    EXPECT_NE(first.path, other.path) << "another seed lays out another level";
}

TEST(BotLevel, PlaysTheGeneratedLevelIntoItsStages) {
    RunRecord r = playLevel(2, 3600);
    EXPECT_GT(r.stage, 0);
    EXPECT_GT(r.distance, 1000);
    EXPECT_GT(r.catches, 0) << "it went through barrels";
    EXPECT_GT(r.landings, 0) << "it bounced off logs";
    RecordProperty("distance", r.distance);
    RecordProperty("stage", r.stage);
}

TEST(BotLevel, PlaysWithoutAllocating) {
    GameHarness h(60, 3);
    Autopilot bot;  // run by hand before each frame, where the Poll phase would run it
    const int32_t overs = PlayerMovementScript::gameOvers;
    h.startGameScene();
    long during = 0;
    int64_t played = 0;
    for (int i = 0; i < 1500 && PlayerMovementScript::gameOvers == overs; ++i) {
        long before = harness::allocationCount();
        bot.run(h.engine());
        if (i >= 120) during += harness::allocationCount() - before;
        h.frame();
        played = i;
    }
    EXPECT_GT(played, 600) << "a run long enough to cross barrels, logs and coins";
    EXPECT_GT(bot.stats().taps + bot.stats().landings, 0);
    EXPECT_EQ(during, 0) << "allocations in the bot's frames after the warm-up";
}

}  // namespace

// The planner alone, on a view set by hand: where a flight from a given start ends.
struct PlannerCase {
    const char* name;
    engine::Vec2 from, vel;
    float camY;
    std::vector<autopilot::Thing> barrels;  // by height
    int left;  // the barrel the flight was shot from, which cannot catch it again yet; -1 none
    autopilot::What what;
    int thing;  // -1 any
};

void PrintTo(const PlannerCase& c, std::ostream* os) {
    *os << c.name;
}

autopilot::Thing barrelAt(float x, float y, float angle, autopilot::Kind kind) {
    autopilot::Thing t;
    t.kind = kind;
    t.pos = {x, y};
    t.angle = angle;
    t.half = autopilot::Feel{}.barrelCatch * 0.5f;
    t.width = 1.2f;
    return t;
}

class PlannerOutcome : public ::testing::TestWithParam<PlannerCase> {};

TEST_P(PlannerOutcome, OfAFlightWithoutSteering) {
    const PlannerCase& c = GetParam();
    autopilot::View view;
    view.left = -4.5f;
    view.right = 4.5f;
    view.camY = c.camY;
    view.halfHeight = 8;
    view.bottom = c.camY - 8;
    view.top = c.camY + 8;
    view.climb = 3.9f;
    view.things = c.barrels;
    autopilot::Feel feel;
    feel.launchSpeed = 200 / content::GameSceneValues::playerMass;
    autopilot::Timing timing;
    timing.latency = 0;
    autopilot::Planner planner;
    planner.advanceClock(1.0f / 60, 0.02f);
    planner.begin(view, feel, timing);
    autopilot::Flight f = planner.startFlight(c.from.x, c.from.y, c.vel.x, c.vel.y, 0);
    autopilot::Leave leave;
    leave.barrel = c.left;
    leave.release = 29;
    autopilot::Outcome o = planner.fly(f, 0, autopilot::Aim{}, leave, 0);
    EXPECT_EQ(o.what, c.what) << "ends at frame " << o.frame << ", height " << o.y;
    if (c.thing >= 0) {
        EXPECT_EQ(o.thing, c.thing);
    }
    // Flights from one start share what they have in common: each of these aims, flown after
    // another, ends as it does flown first.
    const autopilot::Aim aims[] = {
        {},                          // drift
        {-1, 0, 0, 1, 0},            // right all the way
        {-1, 0, 0, -1, 0},           // left all the way
        {0, 40, 2.0f, 0, 12},        // steered for the first barrel from frame 12 on
        {0, 40, -2.0f, 0, 12},       // the same, the other way
        {0, 70, 1.0f, 0, 30},        // from frame 30 on
    };
    auto same = [](const autopilot::Outcome& a, const autopilot::Outcome& b) {
        return a.what == b.what && a.thing == b.thing && a.frame == b.frame && a.y == b.y &&
               a.idle == b.idle && a.flown == b.flown && a.coins == b.coins &&
               a.firstCmd == b.firstCmd && a.cam == b.cam && a.penalty == b.penalty;
    };
    std::vector<autopilot::Outcome> first;
    for (const autopilot::Aim& aim : aims) {
        planner.begin(view, feel, timing);
        first.push_back(planner.fly(f, 0, aim, leave, 0));
    }
    for (size_t i = 0; i < std::size(aims); ++i) {
        for (size_t j = 0; j < std::size(aims); ++j) {
            planner.begin(view, feel, timing);
            planner.fly(f, 0, aims[i], leave, 0);
            EXPECT_TRUE(same(planner.fly(f, 0, aims[j], leave, 0), first[j]))
                << "aim " << j << " after aim " << i;
        }
    }
}

using autopilot::Kind;
using autopilot::What;
INSTANTIATE_TEST_SUITE_P(
    Table, PlannerOutcome,
    ::testing::Values(
        // Falling into a barrel at the bottom of a view whose camera climbs on by itself: a
        // catch while a tap can still fire it; none when the line passes the barrel first.
        PlannerCase{"catchAboveTheLine",
                    {0, 3},
                    {0, -30},
                    7,
                    {barrelAt(0, 0, 0, Kind::Barrel)},
                    -1,
                    What::Barrel,
                    0},
        PlannerCase{"caughtWithFramesToTap",
                    {0, 3},
                    {0, -30},
                    8.3f,
                    {barrelAt(0, 0, 0, Kind::Barrel)},
                    -1,
                    What::Barrel,
                    0},
        PlannerCase{"caughtAsTheLinePasses",
                    {0, 3},
                    {0, -30},
                    8.8f,
                    {barrelAt(0, 0, 0, Kind::Barrel)},
                    -1,
                    What::Death,
                    -1},
        // An automatic barrel straight above fires sideways into the right wall; the fall
        // along the wall cannot reach the automatic barrel below before the line, which climbs
        // after the camera that followed the character up while it waited to be fired.
        PlannerCase{"aSidewaysShotAtTheCutEnd",
                    {-3.13f, 0.68f},
                    {0, 34.1f},
                    1.01f,
                    {barrelAt(-3.13f, 0, 0, Kind::AutoBarrel),
                     barrelAt(0, 0, 330, Kind::AutoBarrel), barrelAt(3.13f, 0, 0, Kind::AutoBarrel),
                     barrelAt(-3.13f, 8.27f, 270, Kind::AutoBarrel)},
                    0,
                    What::Death,
                    -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The planner's copy of the physics clock counts each frame's fixed steps as the frame loop's
// accumulator does, frame after frame, also when the frame time changes on the way.
TEST(PlannerClock, CountsTheFixedStepsOfEachFrameAsTheFrameLoop) {
    autopilot::Planner planner;
    float acc = 0;
    const float fixed = 0.02f;
    for (int frame = 0; frame < 2000; ++frame) {
        const float dt = frame < 700 ? 1.0f / 60 : frame < 1200 ? 1.0f / 144 : 0.05f;
        planner.advanceClock(dt, fixed);
        acc += dt;
        int steps = 0;
        while (acc >= fixed) {
            acc -= fixed;
            ++steps;
        }
        ASSERT_EQ(planner.stepsNow(), steps) << "frame " << frame;
    }
}
