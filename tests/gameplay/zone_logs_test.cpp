// Log zones on the real game scene: rows and their spacing, broken rows and their partners,
// reuse of dropped logs, the landing rule through real physics, and the side walls.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "content/game_scene.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/floor_script.h"
#include "gameplay/floors_script.h"
#include "gameplay/wall_script.h"
#include "platform/random.h"
#include "platform/render.h"
#include "tests/harness/game_harness.h"

using engine::RigidbodyType2D;
using engine::Vec3;

namespace {

// Gives each log its own spot, far from where the tests build zones: x 60 for the whole pool, 61
// for the broken one, and y -7000 minus the index. These are integers a float holds exactly, so
// moved() can compare with == and take a log still on its spot as unused.
Vec3 parked(size_t i, bool broken) {
    return {60.0f + (broken ? 1.0f : 0.0f), -7000 - static_cast<float>(i), 1};
}

// Fixture that builds log zones and reads them back from the two pools. The order is parkPools(),
// then a seed, then CreateZone(), then rows(); without the parking, logs from an earlier zone
// would be read as rows of the new one.
class LogZone : public ::testing::Test {
  protected:
    // The character is made static and set 3 below the camera centre so that it neither falls nor
    // touches the logs, which are static too, while a test looks at the zone.
    void SetUp() override {
        h.startGameScene(harness::GameHarness::Start::Free);
        h.controller().gameSpeed = 0;
        h.playerBody().setBodyType(RigidbodyType2D::Static);
        h.playerObject().transform.setLocalPosition({0, cameraY() - 3, 0});
    }
    float cameraY() { return h.camera().transform().localPosition().y; }
    // One index runs over both pools, so they must be equally long; the first test checks that
    // both hold 30.
    void parkPools() {
        for (size_t i = 0; i < FloorsScript::logs.size(); ++i) {
            FloorsScript::logs[i]->transform.setLocalPosition(parked(i, false));
            FloorsScript::brokenLogs[i]->transform.setLocalPosition(parked(i, true));
        }
    }
    // Tells a placed log from an unused one only after parkPools(), since anything not exactly on
    // its parking spot counts as moved.
    static bool moved(size_t i, bool broken) {
        auto& pool = broken ? FloorsScript::brokenLogs : FloorsScript::logs;
        return !(pool[i]->transform.localPosition() == parked(i, broken));
    }
    static Vec3 at(size_t i, bool broken = false) {
        return (broken ? FloorsScript::brokenLogs : FloorsScript::logs)[i]
            ->transform.localPosition();
    }
    // Rows of the zone just built, read back from the pools: (pool index, broken).
    struct Row {
        // For a broken row this is the index into brokenLogs, and the partner is logs[index + 1];
        // for a whole row it is the index into logs.
        size_t index;
        bool broken;
    };
    // Scans the pools in index order, which is also the order of the rows from the bottom up. The
    // broken pool is asked first, because a broken row also moves a whole log. With brokenLogs[4]
    // moved, logs[5] is its partner, so the scan goes on at 6 instead of counting logs[5] as
    // another row.
    std::vector<Row> rows() {
        std::vector<Row> out;
        // Stops one short of the pool's end because a broken row needs logs[i + 1]. With 30 logs
        // the last index that can start a row is 28.
        for (size_t i = 0; i + 1 < FloorsScript::logs.size(); ++i) {
            if (moved(i, true)) {
                out.push_back({i, true});
                ++i;  // its partner, logs[i + 1], belongs to the same row
            } else if (moved(i, false)) {
                out.push_back({i, false});
            }
        }
        return out;
    }
    // The expected x of a broken row's whole log: on the other side of the screen, its outer end
    // one unit in from the edge. Half the width is added because positions are log centres. A
    // broken log at exactly x 0 gets its partner on the right.
    static float partnerX(float brokenX) {
        float w = FloorsScript::floorWidth;
        return brokenX > 0 ? FloorsScript::LeftDownSide.x + w * 0.5f + 1
                           : FloorsScript::RightTopSide.x - w * 0.5f - 1;
    }

    harness::GameHarness h;
};

TEST_F(LogZone, PoolsAndEdgesComeFromTheTemplatesAndTheScreen) {
    ASSERT_EQ(FloorsScript::logs.size(), 30u);
    ASSERT_EQ(FloorsScript::brokenLogs.size(), 30u);
    std::set<engine::GameObject*> distinct;
    for (size_t i = 0; i < 30; ++i) {
        for (bool broken : {false, true}) {
            engine::GameObject* log = (broken ? FloorsScript::brokenLogs : FloorsScript::logs)[i];
            distinct.insert(log);
            auto* script = log->getComponent<FloorScript>();
            ASSERT_NE(script, nullptr);
            // A nonzero floorType is what marks a log as broken, so each pool must hold one kind
            // only.
            EXPECT_EQ(script->floorType != 0, broken);
            EXPECT_EQ(script->bounceNormalValue, 30);
            auto* body = log->getComponent<engine::Rigidbody2D>();
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->bodyType(), RigidbodyType2D::Static);
            EXPECT_EQ(body->gravityScale(), 0.0f);
            // As a trigger the log reports contact without blocking, which lets the character rise
            // through it from below.
            EXPECT_TRUE(log->getComponent<engine::BoxCollider2D>()->isTrigger());
        }
    }
    // Both pools go into one set, so 60 also proves that no log sits in the two pools at once.
    EXPECT_EQ(distinct.size(), 60u);
    EXPECT_FLOAT_EQ(FloorsScript::floorWidth, content::GameSceneValues::logSprite.x);
    EXPECT_FLOAT_EQ(FloorsScript::minPos, -4.5f + 1.2f);
    EXPECT_FLOAT_EQ(FloorsScript::maxPos, 4.5f - 1.2f);
    // The run's first zone starts 1.5 above the bottom of the view, with a whole or a broken
    // log in its first row.
    EXPECT_TRUE(at(0).y == -8 + 1.5f || at(0, true).y == -8 + 1.5f);
}

TEST_F(LogZone, RowsStandThreeApartAndAZoneWithoutBrokenRowsSpansEightyFour) {
    bool sawWhole = false;
    std::set<size_t> rowCounts;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        parkPools();
        engine::random::seed(seed);
        FloorsScript::CreateZone(100);
        std::vector<Row> r = rows();
        rowCounts.insert(r.size());
        // A whole row uses one index and a broken row two. If every row is broken they start at 0,
        // 2, ... 28, which makes 15 rows; one row on each index from 0 to 28 makes 29.
        ASSERT_GE(r.size(), 15u);
        ASSERT_LE(r.size(), 29u);
        for (size_t k = 0; k < r.size(); ++k) {
            float y = at(r[k].index, r[k].broken).y;
            EXPECT_FLOAT_EQ(y, 100 + 3 * static_cast<float>(k));
            // For a broken row this is the broken log's x; the partner stands at an edge position
            // of its own and is checked in the next test.
            float x = at(r[k].index, r[k].broken).x;
            EXPECT_GE(x, FloorsScript::minPos);
            EXPECT_LE(x, FloorsScript::maxPos);
        }
        // The zone's end is the y of its last row, not the place for the next one: 15 rows from
        // 100 end at 100 + 3 × 14 = 142, and 29 rows at 184.
        EXPECT_FLOAT_EQ(FloorsScript::lastFloorY, 100 + 3 * static_cast<float>(r.size() - 1));
        if (r.size() == 29) {
            sawWhole = true;
            EXPECT_FLOAT_EQ(FloorsScript::lastFloorY - 100, 84);
            EXPECT_FALSE(moved(29, false)) << "the last whole log is only a broken row's partner";
        }
    }
    EXPECT_TRUE(sawWhole) << "no zone without broken rows in 400 seeds";
    EXPECT_GT(rowCounts.size(), 4u);
}

TEST_F(LogZone, ABrokenRowPairsABrokenLogWithAWholeOneAtTheOppositeEdge) {
    // left and right count the side the partner stands on, so a broken log at positive x adds to
    // left.
    int broken = 0, left = 0, right = 0;
    bool sawLastRowBroken = false;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        parkPools();
        engine::random::seed(seed);
        FloorsScript::CreateZone(0);
        for (const Row& r : rows()) {
            if (!r.broken) continue;
            ++broken;
            Vec3 b = at(r.index, true), partner = at(r.index + 1);
            EXPECT_EQ(partner.y, b.y);
            EXPECT_FLOAT_EQ(partner.x, partnerX(b.x)) << "broken log at x " << b.x;
            (b.x > 0 ? left : right) += 1;
            // The row uses the whole log one index further on. The one at its own index is passed
            // over and must still be on its parking spot.
            EXPECT_FALSE(moved(r.index, false)) << "the whole log at the broken log's index stays";
            // Index 28 is the last place a row can start, and its partner is logs[29], which no
            // other row can use.
            if (r.index == 28) {
                sawLastRowBroken = true;
                EXPECT_EQ(FloorsScript::lastFloorY, b.y) << "the zone ends with that row";
            }
        }
    }
    EXPECT_TRUE(sawLastRowBroken) << "no seed drew a broken row at index 28";
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
    // About one row in seven.
    EXPECT_NEAR(static_cast<double>(broken) / (300 * 25), 1.0 / 7, 0.05);
}

TEST_F(LogZone, ALaterZoneTakesDroppedLogsBackButLeavesAVanishedBrokenLogUnseen) {
    engine::GameObject* whole = FloorsScript::logs[0];
    engine::GameObject* broken = FloorsScript::brokenLogs[0];
    whole->getComponent<FloorScript>()->removeFloor();
    broken->getComponent<FloorScript>()->removeFloor();
    // Alpha 0 is the state a broken log is left in after a landing, set here by hand so that the
    // end of the test can see whether reuse changes it.
    broken->getComponent<engine::SpriteRenderer>()->material.color.a = 0;
    float before = whole->transform.localPosition().y;
    h.frame(20);
    EXPECT_LT(whole->transform.localPosition().y, before - 1) << "a dropped log falls";

    // Zones until each of the two leads the first row again.
    auto rebuildUntil = [&](engine::GameObject* log, float y) {
        // Whether index 0 gets a whole or a broken log depends on the draw, so seeds are tried
        // until the wanted log stands at exactly y. The two calls use different heights, 200 and
        // 300, so a position left by the first search can't satisfy the second.
        for (uint64_t seed = 1; seed <= 100; ++seed) {
            engine::random::seed(seed);
            FloorsScript::CreateZone(y);
            if (log->transform.localPosition().y == y) return true;
        }
        return false;
    };
    ASSERT_TRUE(rebuildUntil(whole, 200));
    ASSERT_TRUE(rebuildUntil(broken, 300));
    for (engine::GameObject* log : {whole, broken}) {
        auto* body = log->getComponent<engine::Rigidbody2D>();
        // Placing a log has to undo the drop. With a dynamic body or gravity left on, it would
        // fall out of its new row.
        EXPECT_EQ(body->bodyType(), RigidbodyType2D::Static);
        EXPECT_EQ(body->gravityScale(), 0.0f);
    }
    float y = broken->transform.localPosition().y;
    h.frame(10);
    EXPECT_EQ(broken->transform.localPosition().y, y) << "placed logs hold still";
    // The colour of a reused log is not reset.
    EXPECT_EQ(broken->getComponent<engine::SpriteRenderer>()->material.color.a, 0.0f);
}

// A log and the character alone in the view: everything else of the level far away.
class Landing : public LogZone {
  protected:
    // The base SetUp comes first because it starts the scene that owns the pools. It leaves the
    // character at the height later stored in logY, so a test that runs frames calls fly() first
    // to move it off the log.
    void SetUp() override {
        LogZone::SetUp();
        parkPools();
        for (size_t i = 0; i < BarrelsScript::barrels.size(); ++i) {
            BarrelsScript::barrels[i]->transform.setLocalPosition({-60, -9000, 1});
            BarrelsScript::barrelsCoins[i]->transform.setLocalPosition({-70, -9000, 1});
        }
        for (auto* c : CoinsScript::coins) c->transform.setLocalPosition({-80, -9000, 1});
        h.frame();
        logY = cameraY() - 3;
    }
    engine::GameObject& placeLog(bool broken) {
        engine::GameObject& log = *(broken ? FloorsScript::brokenLogs : FloorsScript::logs)[0];
        log.transform.setLocalPosition({0, logY, 1});
        return log;
    }
    // The flying character at `dy` above the log's centre, moving at `vy`, without gravity.
    void fly(float dy, float vy, float gravity = 0) {
        auto& body = h.playerBody();
        // The body must be dynamic again, since a static character and a static log make no
        // contact. With the default gravity of 0 the character meets the log at exactly the speed
        // given.
        body.setBodyType(RigidbodyType2D::Dynamic);
        body.setGravityScale(gravity);
        h.playerObject().transform.setLocalPosition({0, logY + dy, 0});
        body.setVelocity({0, vy});
    }
    float logY = 0;
};

struct LandingCase {
    const char* what;
    bool broken;
    float dy;  // the character's centre above the log's, when the contact begins
    float vy;
    // For a whole log this means the character is held; for a broken one it means the log vanishes
    // and the character flies on.
    bool lands;
};

class LandingRule : public Landing, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(LandingRule, OnlyAFallingCharacterWithItsLowerThirdClearOfTheTopLands) {
    const LandingCase& c = GetParam();
    engine::GameObject& log = placeLog(c.broken);
    auto* renderer = log.getComponent<engine::SpriteRenderer>();
    fly(c.dy, c.vy);
    h.frame(3);
    bool whole = !c.broken;
    // A whole log's landing shows in three places: the jump flag, the floor pointing at this log's
    // script, and a static body. A broken log must leave all three unset even when the landing
    // rule is met.
    EXPECT_EQ(h.player().jump, whole && c.lands) << c.what;
    EXPECT_EQ(h.player().floor == log.getComponent<FloorScript>(), whole && c.lands) << c.what;
    EXPECT_EQ(h.playerBody().bodyType() == RigidbodyType2D::Static, whole && c.lands) << c.what;
    EXPECT_EQ(renderer->material.color.a, c.broken && c.lands ? 0.0f : 1.0f) << c.what;
}

// The character's sprite is 1.2 high, so its lower third ends 0.4 below its centre; the log's
// top is 0.25 above the log's centre: a landing needs the centres more than 0.65 apart.
INSTANTIATE_TEST_SUITE_P(
    Table, LandingRule,
    ::testing::Values(LandingCase{"falling, clear", false, 1.0f, -1, true},
                      LandingCase{"falling fast, clear", false, 1.3f, -20, true},
                      LandingCase{"rising, clear", false, 1.0f, 1, false},
                      LandingCase{"at rest, clear", false, 1.0f, 0, false},
                      LandingCase{"falling, lower third on the log", false, 0.55f, -1, false},
                      LandingCase{"falling, centre on the log", false, 0.0f, -1, false},
                      LandingCase{"broken, falling, clear", true, 1.0f, -1, true},
                      LandingCase{"broken, rising", true, 1.0f, 1, false},
                      LandingCase{"broken, lower third on it", true, 0.5f, -1, false}));

TEST_F(Landing, TheBoundaryIsStrictAtTheTopOfTheLowerThird) {
    engine::GameObject& log = placeLog(false);
    auto* floor = log.getComponent<FloorScript>();
    float top = logY + log.getComponent<engine::SpriteRenderer>()->bounds().size.y * 0.5f;
    float h3 = h.playerObject().getComponent<engine::SpriteRenderer>()->bounds().size.y / 3;
    // The character's centre for which c - h / 3 is exactly the log's top.
    float c = top + h3;
    while (c - h3 < top) c = std::nextafter(c, 1e9f);
    while (c - h3 > top) c = std::nextafter(c, -1e9f);
    // Rounding could make the subtraction step over the top, and then the strict comparison would
    // not be tested at all, so equality is required before going on.
    ASSERT_EQ(c - h3, top);
    fly(c - logY, -1);
    // fly() adds logY back to c - logY, which may round to a neighbouring float, so the exact
    // centre is written again.
    h.playerObject().transform.setLocalPosition({0, c, 0});
    // The handler is called directly, with no frame in between, because a physics step would move
    // the character off the exact value.
    floor->onTriggerEnter(h.playerObject());
    EXPECT_FALSE(h.player().jump) << "on the line is not clear of it";
    float above = c;
    while (above - h3 <= top) above = std::nextafter(above, 1e9f);
    h.playerObject().transform.setLocalPosition({0, above, 0});
    floor->onTriggerEnter(h.playerObject());
    EXPECT_TRUE(h.player().jump);
}

// A broken log is used because its alpha would show a landing at once. The barrel stands 1 above
// the centre, a height at which the table lets a falling character land.
TEST_F(Landing, AnotherObjectEnteringTheLogIsNoLanding) {
    engine::GameObject& log = placeLog(true);
    engine::GameObject& barrel = *BarrelsScript::barrels[0];
    barrel.transform.setLocalPosition({0, logY + 1, 1});
    log.getComponent<FloorScript>()->onTriggerEnter(barrel);
    EXPECT_EQ(log.getComponent<engine::SpriteRenderer>()->material.color.a, 1.0f);
}

TEST_F(Landing, ACharacterThatRoseIntoTheLogDoesNotLandWhenItFallsBackThroughIt) {
    placeLog(false);
    // From below, fast enough to reach about 1 above the log's centre: the contact begins on
    // the way up and lasts through the turn.
    float g = 9.81f * content::GameSceneValues::playerGravityScale;
    // The speed v = sqrt(2gh) with h = 2.5 carries the character from 1.5 below the log's centre
    // to about 1 above it, past the 0.65 that a landing needs.
    fly(-1.5f, std::sqrt(2 * g * 2.5f), content::GameSceneValues::playerGravityScale);
    float highest = -1e9f;
    bool landed = false;
    for (int f = 0; f < 90 && h.playerObject().transform.localPosition().y > logY - 2; ++f) {
        h.frame();
        highest = std::max(highest, h.playerObject().transform.localPosition().y - logY);
        // Collected over all frames, because a landing ends in a bounce that clears jump again and
        // a check after the loop could miss it.
        landed = landed || h.player().jump;
    }
    EXPECT_GT(highest, 0.7f) << "it rose clear of the landing line";
    EXPECT_LT(highest, 1.4f) << "and stayed in the log's trigger area";
    // On the way down the character is falling and clear of the top, yet the rule is applied only
    // when a contact begins, and this one began while it was rising.
    EXPECT_FALSE(landed);
    EXPECT_LT(h.playerObject().transform.localPosition().y, logY - 1) << "it fell through";
}

TEST_F(Landing, ALandingHoldsTheCharacterThenItBouncesAndTheLogDropsAway) {
    engine::GameObject& log = placeLog(false);
    fly(2.5f, 0, content::GameSceneValues::playerGravityScale);
    ASSERT_TRUE(h.frameUntil([&] { return h.player().jump; }, 60)) << "it did not land";
    auto* logBody = log.getComponent<engine::Rigidbody2D>();
    EXPECT_EQ(logBody->bodyType(), RigidbodyType2D::Static);
    // jump turning false marks the bounce. The speed is compared on that very frame, before
    // gravity can take anything off the 30, the bounceNormalValue checked on the pool.
    ASSERT_TRUE(h.frameUntil([&] { return !h.player().jump; }, 60));
    EXPECT_EQ(h.playerBody().velocity().y, 30.0f);
    // The log stays static while it holds the character and becomes dynamic with the bounce, so
    // only then can gravity pull it down.
    EXPECT_EQ(logBody->bodyType(), RigidbodyType2D::Dynamic);
    EXPECT_EQ(logBody->gravityScale(), 3.0f);
    h.frame(20);
    EXPECT_LT(log.transform.localPosition().y, logY - 0.5f);
}

TEST_F(LogZone, WallsStandOnTheScreenEdges) {
    engine::GameObject& left = h.object("LeftSide");
    engine::GameObject& right = h.object("RightSide");
    EXPECT_NE(left.getComponent<WallScript>(), nullptr);
    EXPECT_EQ(left.transform.localPosition().x, -4.5f);
    EXPECT_EQ(right.transform.localPosition().x, 4.5f);
    // Moved away, a wall script's first frame puts them back.
    left.transform.setLocalPosition({-1, 3, 1});
    right.transform.setLocalPosition({2, 3, 1});
    // The script sits on a new object that is neither wall, yet both sides must return, so it
    // places the two walls and not the object it belongs to.
    h.engine().scenes().activeScene()->createObject("Walls").addComponent<WallScript>();
    h.frame();
    EXPECT_EQ(left.transform.localPosition().x, -4.5f);
    EXPECT_EQ(right.transform.localPosition().x, 4.5f);
}

}  // namespace
