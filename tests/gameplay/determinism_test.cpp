// The game's state hash: seeded headless runs of the real game scene, one with the autopilot
// and one with scripted input, hash the state every 600 frames (the frame, the run's counters
// and stage, the camera, the character's body, and every active object's position and turn).
// The expected hashes are held below. A change that alters play changes them: update the table
// on purpose, from the failure message, and say in the commit why play changed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gameplay/autopilot.h"
#include "platform/input.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using harness::GameHarness;
using PelkoJump::Constants;

namespace {

constexpr int kCheckpointFrames = 600;
constexpr int kCheckpoints = 6;

// FNV-1a over 32-bit words. Floats are hashed as whole thousandths, so that a sign of zero
// or a last bit of rounding does not count as a different state.
class StateHash {
  public:
    void add(int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h_ ^= static_cast<uint64_t>(v >> (8 * i)) & 0xff;
            h_ *= 0x100000001b3ull;
        }
    }
    void add(float v) { add(static_cast<int64_t>(std::lround(static_cast<double>(v) * 1000))); }
    void add(engine::Vec3 v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

engine::Scene* gameScene(GameHarness& h) {
    for (auto& s : h.engine().scenes().loaded())
        if (s->buildIndex() == Constants::GAME_SCENE) return s.get();
    return nullptr;
}

uint64_t hashState(GameHarness& h, int64_t frame, int32_t gameOvers) {
    StateHash s;
    s.add(frame);
    s.add(static_cast<int64_t>(GamePlayScript::mtsNumberScore));
    s.add(static_cast<int64_t>(GamePlayScript::coinsNumberScore));
    s.add(static_cast<int64_t>(GamePlayScript::stage));
    s.add(static_cast<int64_t>(gameOvers));
    s.add(static_cast<int64_t>(GamePlayScript::gamePaused));
    engine::Scene* scene = gameScene(h);
    if (!scene) return s.value();
    s.add(h.playerBody().velocity().x);
    s.add(h.playerBody().velocity().y);
    for (const auto& o : scene->objects()) {
        if (!o->activeInHierarchy()) continue;
        s.add(o->transform.position());
        s.add(o->transform.rotationZ());
    }
    return s.value();
}

// Taps every so often, and the arrows held in turns: left, nothing, right, nothing.
void scriptedInput(GameHarness& h, int frame) {
    if (frame % 37 == 20) h.tap();
    int phase = frame % 160;
    if (phase == 0) h.holdKey(engine::Key::LeftArrow);
    if (phase == 25) h.releaseKey(engine::Key::LeftArrow);
    if (phase == 80) h.holdKey(engine::Key::RightArrow);
    if (phase == 105) h.releaseKey(engine::Key::RightArrow);
}

using Hashes = std::array<uint64_t, kCheckpoints>;

// A finished run is followed by a new one, so the frames keep playing.
Hashes play(uint64_t seed, bool bot) {
    GameHarness h(60, seed);
    if (bot) installAutopilot(h.engine());
    const int32_t overs = PlayerMovementScript::gameOvers;
    h.startGameScene();
    Hashes out{};
    for (int f = 1; f <= kCheckpointFrames * kCheckpoints; ++f) {
        if (!bot) scriptedInput(h, f);
        h.frame();
        if (f % kCheckpointFrames == 0)
            out[static_cast<size_t>(f / kCheckpointFrames - 1)] =
                hashState(h, f, PlayerMovementScript::gameOvers - overs);
        if (GamePlayScript::gamePaused && h.engine().scenes().loaded().size() > 1)
            h.loadScene(Constants::GAME_SCENE);
    }
    return out;
}

struct HashRun {
    const char* name;
    uint64_t seed;
    bool bot;
    Hashes expected;
};

// clang-format off
const HashRun kRuns[] = {
{"autopilot", 3, true, {0xb73354f7266ffc54ull, 0x3f4bb8f3dd233e63ull, 0xddfd69e7948b3e40ull, 0x88664f7a38eb06e0ull, 0x8073e2eba9782beeull, 0x36931135fabe12a0ull}},
{"scripted", 11, false, {0x6cea2593e7edadb3ull, 0x70c808711dbefba4ull, 0x7f9f37565112c62cull, 0xe8eb57a0e5b06a69ull, 0xeb9b1e10723b7c1full, 0x3d9b2409fbf0746eull}},
};
// clang-format on

std::string tableRow(const HashRun& run, const Hashes& got) {
    std::string row = std::string("    {\"") + run.name + "\", " + std::to_string(run.seed) + ", " +
                      (run.bot ? "true" : "false") + ", {";
    for (size_t i = 0; i < got.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s0x%016llxull", i ? ", " : "",
                      static_cast<unsigned long long>(got[i]));
        row += buf;
    }
    return row + "}},\n";
}

TEST(Determinism, SeededRunsHashAsRecorded) {
    std::string table;
    bool same = true;
    for (const HashRun& run : kRuns) {
        Hashes got = play(run.seed, run.bot);
        table += tableRow(run, got);
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == run.expected[i]) continue;
            same = false;
            ADD_FAILURE() << run.name << " (seed " << run.seed
                          << "): first different hash at frame " << (i + 1) * kCheckpointFrames;
            break;
        }
    }
    EXPECT_TRUE(same) << "Play changed. If that is meant, replace kRuns in "
                         "tests/gameplay/determinism_test.cpp with:"
                      << "\n"
                      << table;
}

}  // namespace
