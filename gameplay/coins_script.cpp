#include "gameplay/coins_script.h"

#include <algorithm>
#include <cstdlib>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"

std::vector<engine::GameObject*> CoinsScript::coins;
float CoinsScript::lastCoinY = -500;
const LevelPatterns::CoinPatternDocument* CoinsScript::patterns = nullptr;
float CoinsScript::cant = 0;
float CoinsScript::leftCameraEdge = 0;
float CoinsScript::rightCameraEdge = 0;

namespace {
constexpr float kFigureGap = 4;
const engine::Vec3 kParked{-100, -100, 1};
}  // namespace

void CoinsScript::awake() {
    LevelPatterns::validateShippedPatterns();
    coins.clear();
    if (coin) {
        engine::Scene& scene = gameObject().scene();
        for (int32_t i = 0; i < coinCant; ++i) coins.push_back(&scene.instantiate(coin, kParked));
    } else {
        engine::log::error("CoinsScript: the scene gave no coin template");
    }
    patterns = &LevelPatterns::shippedCoinPatterns().document;

    const engine::RenderWorld& world = engine::renderWorld(engine());
    float s = static_cast<float>(world.screenWidth) / static_cast<float>(world.screenHeight) * 1.3f;
    for (auto* c : coins) c->transform.setLocalScale({s, s, 1});
    if (engine::Camera* cam = world.mainCamera()) {
        rightCameraEdge = cam->screenToWorldPoint({static_cast<float>(world.screenWidth), 0, 0}).x;
        leftCameraEdge = cam->screenToWorldPoint({0, 0, 0}).x;
    } else {
        engine::log::error("CoinsScript: no main camera");
    }
    auto* first = coins.empty() ? nullptr : coins.front()->getComponent<engine::SpriteRenderer>();
    cant = first ? first->bounds().size.x : 0;
    lastCoinY = -500;
}

void CoinsScript::onDestroy() {
    // The pooled coins go with the scene; keep the capacity, nothing is freed mid-run.
    coins.clear();
}

void CoinsScript::CreateZone(float initY) {
    if (coins.empty()) return;
    if (!patterns || patterns->patterns.empty()) {
        lastCoinY = initY;
        return;
    }
    const auto& list = patterns->patterns;
    const int32_t capacity = std::min(kZoneCapacity, static_cast<int32_t>(coins.size()));
    float y = initY;
    int32_t total = 0;
    size_t i = 0;
    for (;;) {
        // Never the last figure; a document of one has only that one to give.
        int32_t n = static_cast<int32_t>(list.size());
        const LevelPatterns::CoinPattern& p =
            list[static_cast<size_t>(engine::random::range(0, n - 1))];
        int32_t count = std::min(p.cantCoins, static_cast<int32_t>(p.coins.size()));
        total += count;
        if (total > capacity || count <= 0) break;
        // The margins add the coin width to plain grid numbers; on a narrow screen the two
        // bounds cross, and the anchor falls between them either way.
        float x0 =
            engine::random::range(cant + static_cast<float>(std::abs(p.minX)) + leftCameraEdge,
                                  rightCameraEdge - (cant + static_cast<float>(std::abs(p.maxX))));
        for (int32_t c = 0; c < count; ++c, ++i) {
            const LevelPatterns::CoinCell& cell = p.coins[static_cast<size_t>(c)];
            coins[i]->transform.setLocalPosition({x0 + cant * static_cast<float>(cell.xCant),
                                                  y - cant * static_cast<float>(cell.yCant), 1});
        }
        y = y - (cant * static_cast<float>(p.topY) - kFigureGap);
    }
    // With nothing placed the zone ends where it began.
    lastCoinY = i > 0 ? coins[i - 1]->transform.localPosition().y : initY;
}
