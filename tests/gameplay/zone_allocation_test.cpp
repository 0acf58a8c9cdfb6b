// Building zones allocates nothing: the pools are filled when the scene loads, and a zone only
// moves, turns and re-types pooled objects. Counted through the global allocation functions of
// this test executable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "gameplay/barrels_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/floors_script.h"
#include "platform/random.h"
#include "tests/harness/game_harness.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The library's temporary buffers (stable_sort) ask for the nothrow form: it must come from the
// same malloc as the rest, or a sanitizer sees a mismatched pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++gAllocations;
    return std::malloc(size ? size : 1);
}
// Out of line: inlined into a container's code, GCC takes the pair for malloc/delete.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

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

    long before = gAllocations.load();
    float y = 2000;
    for (int i = 0; i < 20; ++i) {
        FloorsScript::CreateZone(y);
        CoinsScript::CreateZone(FloorsScript::lastFloorY + 5);
        BarrelsScript::CreateZone(CoinsScript::lastCoinY + 5);
        y = BarrelsScript::lastBarrelY + 5;
    }
    EXPECT_EQ(gAllocations.load() - before, 0) << "allocations in 60 zones";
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

    long before = gAllocations.load();
    climb(120);
    long during = gAllocations.load() - before;
    EXPECT_GT(CoinsScript::lastCoinY, lastCoinBefore + 200) << "zones were built";
    EXPECT_GT(GamePlayScript::stage, stageBefore) << "a stage began";
    EXPECT_EQ(during, 0) << "allocations in 120 frames";
}

}  // namespace
