// A link from another launch during a run waits until the run is over, with the real game
// scene on the harness and the real single-instance socket.
#include "content/link_gate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>

#include "platform/posix/single_instance.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using engine::posix::SingleInstance;
using PelkoJump::Constants;

namespace {

TEST(LinkGate, ALinkDuringARunArrivesAfterTheGameOver) {
    char tmpl[] = "/tmp/pelko-link-gate-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    harness::GameHarness h;
    engine::posix::InstanceOptions options{"game", dir.string(), "pelko"};
    auto claim = SingleInstance::claim(options, "");
    ASSERT_EQ(claim.outcome, SingleInstance::Outcome::Primary) << claim.error;
    auto& instance = *claim.instance;
    instance.setGate([&] { return content::linkMayArrive(h.engine().scenes()); });
    h.engine().addSystem(engine::Phase::Poll, instance);
    std::vector<std::string> received;
    h.engine().app().addLinkListener([&](const std::string& url) { received.push_back(url); });

    // The character starts free and falls: a run that ends by itself after a moment.
    h.startGameScene(harness::GameHarness::Start::Free);
    ASSERT_FALSE(content::linkMayArrive(h.engine().scenes()));
    int overBefore = PlayerMovementScript::gameOvers;
    auto later = std::async(std::launch::async,
                            [&] { return SingleInstance::claim(options, "pelko://signin?t"); });
    while (later.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) h.frame();
    EXPECT_EQ(later.get().outcome, SingleInstance::Outcome::Forwarded);
    h.frame(5);
    EXPECT_TRUE(received.empty()) << "the link cut the run off";
    EXPECT_TRUE(instance.hasPendingLink());

    ASSERT_TRUE(h.frameUntil([&] { return PlayerMovementScript::gameOvers > overBefore; }, 1200));
    ASSERT_TRUE(h.frameUntil([&] { return !received.empty(); }, 10));
    EXPECT_TRUE(content::linkMayArrive(h.engine().scenes()));
    EXPECT_EQ(received, std::vector<std::string>{"pelko://signin?t"});

    // Outside the game scene links arrive at once.
    h.loadScene(Constants::HOME_SCENE);
    h.frame();
    EXPECT_TRUE(content::linkMayArrive(h.engine().scenes()));
    h.engine().removeSystem(instance);
    claim.instance.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
