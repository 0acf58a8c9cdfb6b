// Building zones allocates nothing: the pools are filled when the scene loads, and a zone only
// moves, turns and re-types pooled objects. Counted through the global allocation functions of
// this test executable.
#include <gtest/gtest.h>

#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/floors_script.h"
#include "platform/random.h"
#include "tests/harness/allocation_counter.h"
#include "tests/harness/game_harness.h"

namespace {

// A barrel document whose one drawable pattern asks for more coins than the pool holds, so the
// one-off report of the surplus is written before counting starts.
LevelPatterns::BarrelPatternDocument overflowingDocument() {
    LevelPatterns::BarrelEntry e;
    e.coins = LevelPatterns::BarrelEntryCoins{};
    e.coins->cantCoins = BarrelsScript::kPoolSize + 1;
    e.coins->coins.resize(BarrelsScript::kPoolSize + 1);
    LevelPatterns::BarrelPattern p;
    p.cantBarrels = 1;
    p.entries = {e};
    LevelPatterns::BarrelPatternDocument doc;
    doc.easy = doc.medium = doc.hard = {p, p};
    return doc;
}

TEST(ZoneAllocations, NoneWhenZonesOfEveryKindAreBuilt) {
    harness::GameHarness h;
    h.startGameScene();
    h.parkPlayer();
    auto overflow = overflowingDocument();
    const auto* shipped = BarrelsScript::patterns;
    BarrelsScript::patterns = &overflow;
    BarrelsScript::CreateZone(2000);
    BarrelsScript::patterns = shipped;
    BarrelsScript::maxBarrels = 75;

    long before = harness::allocationCount();
    float y = 2000;
    for (int i = 0; i < 20; ++i) {
        FloorsScript::CreateZone(y);
        CoinsScript::CreateZone(FloorsScript::lastFloorY + 5);
        BarrelsScript::CreateZone(CoinsScript::lastCoinY + 5);
        y = BarrelsScript::lastBarrelY + 5;
    }
    EXPECT_EQ(harness::allocationCount() - before, 0) << "allocations in 60 zones";
    EXPECT_GT(y, 2000 + 20 * 100.0f) << "the zones were laid out";
}

// The frames of a climbing run, where the schedule builds a pair of zones in many of them and
// stages begin, cost no allocation either once the first frames have run.
TEST(ZoneAllocations, NoneInFramesThatBuildZonesAndBeginStages) {
    harness::GameHarness h;
    h.startGameScene();
    auto overflow = overflowingDocument();
    const auto* shipped = BarrelsScript::patterns;
    BarrelsScript::patterns = &overflow;
    BarrelsScript::CreateZone(-2000);
    BarrelsScript::patterns = shipped;

    auto& body = h.playerBody();
    body.setBodyType(engine::RigidbodyType2D::Static);
    auto& camera = h.camera().transform();
    // The character rides at the camera centre, so the camera follows it up and never ends
    // the run; a fast climb makes the schedule build a pair in most frames.
    auto climb = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            engine::Vec3 c = camera.localPosition();
            h.playerObject().transform.setLocalPosition({0, c.y + 60, 0});
            h.frame();
        }
    };
    climb(30);
    int stageBefore = GamePlayScript::stage;
    float lastCoinBefore = CoinsScript::lastCoinY;
    GamePlayScript::mtsNumberScore = 1000;

    long before = harness::allocationCount();
    climb(120);
    long during = harness::allocationCount() - before;
    EXPECT_GT(CoinsScript::lastCoinY, lastCoinBefore + 200) << "zones were built";
    EXPECT_GT(GamePlayScript::stage, stageBefore) << "a stage began";
    EXPECT_EQ(during, 0) << "allocations in 120 frames";
}

}  // namespace
