// The per-frame path of a running game scene does not allocate: counted through the global
// allocation functions (the harness counter).
#include <gtest/gtest.h>

#include "tests/harness/allocation_counter.h"
#include "tests/harness/game_harness.h"

TEST(FrameAllocations, TheCounterSeesAllocations) {
    long before = harness::allocationCount();
    void* p = ::operator new(16);  // a direct call: a new-expression may be optimised away
    ::operator delete(p);
    EXPECT_EQ(harness::allocationCount() - before, 1)
        << "the counting operator new is not linked in";
}

TEST(FrameAllocations, NoneInASteadyRunWithMovingBarrelsAndAFlyingCharacter) {
    harness::GameHarness h;
    h.startGameScene();
    for (int i = 0; i < 40; ++i) {
        engine::GameObject& b = h.spawnBarrel(
            {static_cast<float>(i % 5) * 1.6f - 3.2f, 4.0f + static_cast<float>(i / 5) * 3.0f, 1},
            static_cast<float>((i * 37) % 360), 1 + i % 2, i % 7);
        (void)b;
    }
    h.controller().gameSpeed = 0;  // the camera stands: the run goes on
    h.playerBody().setGravityScale(0);
    h.playerBody().setVelocity({0, 0});
    h.holdKey(engine::Key::LeftArrow);
    h.frame(120);  // warm-up: pools and vectors reach their size
    h.releaseKey(engine::Key::LeftArrow);
    h.holdKey(engine::Key::RightArrow);
    long before = harness::allocationCount();
    h.frame(300);
    long during = harness::allocationCount() - before;
    ASSERT_FALSE(GamePlayScript::gamePaused);
    EXPECT_GT(GamePlayScript::mtsNumberScore, 400) << "the distance counted on";
    EXPECT_EQ(during, 0) << "allocations in 300 frames";
}
