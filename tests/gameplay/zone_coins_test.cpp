// Coin zones and coins on the real game scene: the hundred-coin limit, stacking, anchors,
// collection through real physics, power coins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "content/game_scene.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coin_collision_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/floors_script.h"
#include "platform/random.h"
#include "platform/render.h"
#include "tests/harness/game_harness.h"

using engine::RigidbodyType2D;
using engine::Vec3;
using LevelPatterns::CoinCell;
using LevelPatterns::CoinPattern;
using LevelPatterns::CoinPatternDocument;

namespace {

CoinPattern figure(std::vector<CoinCell> cells) {
    CoinPattern p;
    p.coins = cells;
    p.cantCoins = static_cast<int32_t>(cells.size());
    p.topY = p.minX = p.maxX = 0;
    for (auto c : cells) {
        p.topY = std::min(p.topY, c.yCant);
        p.minX = std::min(p.minX, c.xCant);
        p.maxX = std::max(p.maxX, c.xCant);
    }
    return p;
}

// `count` coins in rows of `width`, bottom row first: (0, 0), (1, 0), ... then (0, -1), ...
CoinPattern rows(int count, int width) {
    std::vector<CoinCell> cells;
    for (int i = 0; i < count; ++i) cells.push_back({i % width, -(i / width)});
    return figure(cells);
}

// A column of `count` coins going up.
CoinPattern column(int count) {
    std::vector<CoinCell> cells;
    for (int i = 0; i < count; ++i) cells.push_back({0, -i});
    return figure(cells);
}

Vec3 parked(size_t i) {
    return {70, -8000 - static_cast<float>(i), 1};
}

class CoinZone : public ::testing::Test {
  protected:
    void SetUp() override {
        h.startGameScene(harness::GameHarness::Start::Free);
        h.controller().gameSpeed = 0;
        h.playerBody().setBodyType(RigidbodyType2D::Static);
        h.playerObject().transform.setLocalPosition({0, cameraY() - 3, 0});
        shipped = CoinsScript::patterns;
    }
    void TearDown() override { CoinsScript::patterns = shipped; }
    float cameraY() { return h.camera().transform().localPosition().y; }
    void parkPool() {
        for (size_t i = 0; i < CoinsScript::coins.size(); ++i)
            CoinsScript::coins[i]->transform.setLocalPosition(parked(i));
    }
    static size_t placed() {
        size_t n = 0;
        while (n < CoinsScript::coins.size() && !(at(n) == parked(n))) ++n;
        for (size_t i = n; i < CoinsScript::coins.size(); ++i)
            EXPECT_EQ(at(i), parked(i)) << "coins are taken from the pool in order";
        return n;
    }
    static Vec3 at(size_t i) { return CoinsScript::coins[i]->transform.localPosition(); }

    harness::GameHarness h;
    const CoinPatternDocument* shipped = nullptr;
};

TEST_F(CoinZone, PoolHoldsAHundredPowerCoinsScaledToTheScreen) {
    ASSERT_EQ(CoinsScript::coins.size(), 100u);
    float s = 540.0f / 960.0f * 1.3f;
    std::set<engine::GameObject*> distinct(CoinsScript::coins.begin(), CoinsScript::coins.end());
    EXPECT_EQ(distinct.size(), 100u);
    for (auto* c : CoinsScript::coins) {
        EXPECT_EQ(c->transform.localScale(), (Vec3{s, s, 1}));
        auto* script = c->getComponent<CoinCollisionScript>();
        ASSERT_NE(script, nullptr);
        EXPECT_TRUE(script->impulse) << "coin fields hold power coins";
        EXPECT_FLOAT_EQ(script->outOfScreenX, 4.5f);
    }
    EXPECT_FLOAT_EQ(CoinsScript::cant, content::GameSceneValues::coinSprite.x * s);
    EXPECT_EQ(CoinsScript::leftCameraEdge, -4.5f);
    EXPECT_EQ(CoinsScript::rightCameraEdge, 4.5f);
}

TEST_F(CoinZone, StopsAtTheFirstFigureThatWouldPassAHundred) {
    // Figures of 19 and of 9, told apart by their second coin; the third is the last, never
    // drawn. Five figures of 19 make 95: the next figure, 19 or 9, does not fit.
    CoinPattern nineteen = rows(19, 10), nine = column(9), last = figure({{0, 0}, {1, -1}});
    CoinPatternDocument doc{{nineteen, nine, last}};
    CoinsScript::patterns = &doc;
    bool saw95 = false;
    std::set<size_t> totals;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        parkPool();
        engine::random::seed(seed);
        CoinsScript::CreateZone(0);
        size_t n = placed();
        totals.insert(n);
        EXPECT_LE(n, 100u);
        EXPECT_GT(n, 100u - 19) << "only a figure that does not fit ends the zone";
        // Walk the figures back out of the pool.
        size_t i = 0;
        int nineteens = 0;
        while (i < n) {
            ASSERT_LT(i + 1, n);
            bool isNineteen = at(i + 1).y == at(i).y;
            EXPECT_FALSE(at(i + 1).x != at(i).x && at(i + 1).y != at(i).y) << "the last figure";
            nineteens += isNineteen;
            i += isNineteen ? 19 : 9;
        }
        EXPECT_EQ(i, n) << "only whole figures are placed";
        EXPECT_EQ(CoinsScript::lastCoinY, at(n - 1).y);
        if (n == 95 && nineteens == 5) saw95 = true;
    }
    EXPECT_TRUE(saw95) << "no zone of five figures of 19";
    EXPECT_GT(totals.size(), 3u);
}

TEST_F(CoinZone, AllowsExactlyAHundredAndStacksFiguresUpwards) {
    // Five figures of 20 in three rows (topY -2): each takes two coin widths and 4 units.
    CoinPattern twenty = rows(20, 7);
    ASSERT_EQ(twenty.topY, -2);
    CoinPatternDocument doc{{twenty, column(3)}};
    CoinsScript::patterns = &doc;
    parkPool();
    CoinsScript::CreateZone(1000);
    ASSERT_EQ(placed(), 100u);
    float cant = CoinsScript::cant;
    float line = 1000;
    for (size_t f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        float x0 = at(f * 20).x;
        // The anchor keeps the coin width plus the grid's extent from the edges.
        EXPECT_GE(x0, cant + 0 + CoinsScript::leftCameraEdge);
        EXPECT_LE(x0, CoinsScript::rightCameraEdge - (cant + 6));
        for (size_t c = 0; c < 20; ++c) {
            const CoinCell& cell = twenty.coins[c];
            EXPECT_FLOAT_EQ(at(f * 20 + c).x, x0 + cant * static_cast<float>(cell.xCant));
            EXPECT_FLOAT_EQ(at(f * 20 + c).y, line - cant * static_cast<float>(cell.yCant));
        }
        line = line - (cant * -2 - 4);
    }
    EXPECT_EQ(CoinsScript::lastCoinY, at(99).y);
    EXPECT_FLOAT_EQ(at(20).y - at(0).y, 2 * cant + 4);
}

TEST_F(CoinZone, AnchorsFallBetweenCrossedBoundsOnANarrowScreen) {
    // Grid extents wider than the view: the bounds cross, and the anchor lies between them.
    CoinPattern wide = figure({{-4, 0}, {6, 0}});
    CoinPatternDocument doc{{wide, wide}};
    CoinsScript::patterns = &doc;
    float low = CoinsScript::rightCameraEdge - (CoinsScript::cant + 6);
    float high = CoinsScript::cant + 4 + CoinsScript::leftCameraEdge;
    ASSERT_LT(low, high);
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        engine::random::seed(seed);
        CoinsScript::CreateZone(0);
        float x0 = at(0).x + 4 * CoinsScript::cant;
        EXPECT_GE(x0, low - 1e-4f);
        EXPECT_LE(x0, high + 1e-4f);
    }
}

TEST_F(CoinZone, ShippedFiguresMakeZonesOfSeventyTwoToAHundredCoins) {
    size_t fewest = 100, most = 0;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        parkPool();
        engine::random::seed(seed);
        CoinsScript::CreateZone(0);
        size_t n = placed();
        fewest = std::min(fewest, n);
        most = std::max(most, n);
        EXPECT_EQ(CoinsScript::lastCoinY, at(n - 1).y);
        for (size_t i = 0; i < n; ++i) {
            // Coins stay on screen: the anchor margins hold the shipped figures inside.
            float half = CoinsScript::cant * 0.5f;
            EXPECT_GE(at(i).x - half, CoinsScript::leftCameraEdge - 1e-4f) << seed << " " << i;
            EXPECT_LE(at(i).x + half, CoinsScript::rightCameraEdge + 1e-4f) << seed << " " << i;
            EXPECT_GE(at(i).y, 0.0f);
        }
    }
    EXPECT_GE(fewest, 72u);
    EXPECT_LE(most, 100u);
}

TEST_F(CoinZone, ADocumentWithoutFiguresPlacesNothingAndTheZoneEndsWhereItBegan) {
    CoinPatternDocument none;
    CoinsScript::patterns = &none;
    parkPool();
    CoinsScript::CreateZone(77);
    EXPECT_EQ(placed(), 0u);
    EXPECT_EQ(CoinsScript::lastCoinY, 77);
    // A document of one figure draws that figure.
    CoinPatternDocument single{{column(10)}};
    CoinsScript::patterns = &single;
    CoinsScript::CreateZone(77);
    EXPECT_EQ(placed(), 100u);
}

// One coin and the character alone in the view.
class Collect : public CoinZone {
  protected:
    void SetUp() override {
        CoinZone::SetUp();
        for (auto* c : CoinsScript::coins) c->transform.setLocalPosition({-80, -9000, 1});
        for (size_t i = 0; i < FloorsScript::logs.size(); ++i) {
            FloorsScript::logs[i]->transform.setLocalPosition({-60, -9000, 1});
            FloorsScript::brokenLogs[i]->transform.setLocalPosition({-60, -9000, 1});
        }
        for (size_t i = 0; i < BarrelsScript::barrels.size(); ++i) {
            BarrelsScript::barrels[i]->transform.setLocalPosition({-70, -9000, 1});
            BarrelsScript::barrelsCoins[i]->transform.setLocalPosition({-70, -9000, 1});
        }
        h.frame();
    }
    // The character flies (without gravity) onto a coin placed `dy` above the camera centre.
    engine::GameObject& meet(engine::GameObject& coin, float dy) {
        float y = cameraY() + dy;
        coin.transform.setLocalPosition({0, y + 0.3f, 1});
        auto& body = h.playerBody();
        body.setBodyType(RigidbodyType2D::Dynamic);
        body.setGravityScale(0);
        h.playerObject().transform.setLocalPosition({0, y, 0});
        h.playerObject().transform.setLocalRotationZ(30);
        body.setVelocity({0, -1});
        return coin;
    }
};

struct CoinCase {
    const char* what;
    bool power;
    float dy;  // above the camera centre
    float speed;
    bool impulse;
};

class CoinRule : public Collect, public ::testing::WithParamInterface<CoinCase> {};

TEST_P(CoinRule, CountsOnceParksTheCoinAndAPowerCoinThrowsTheCharacterUp) {
    const CoinCase& c = GetParam();
    engine::GameObject& coin =
        meet(c.power ? *CoinsScript::coins[0] : *BarrelsScript::barrelsCoins[0], c.dy);
    int before = GamePlayScript::coinsNumberScore;
    size_t sounds = h.audio().count("coin");
    ASSERT_TRUE(h.frameUntil([&] { return GamePlayScript::coinsNumberScore != before; }, 5));
    EXPECT_EQ(h.playerBody().velocity().y, c.speed) << c.what;
    EXPECT_EQ(h.playerBody().velocity().x, 0.0f) << c.what;
    EXPECT_EQ(h.player().impulse, c.impulse) << c.what;
    EXPECT_FLOAT_EQ(h.playerObject().transform.localRotationZ(), c.power ? 0.0f : 30.0f)
        << "a power coin stands the character upright";
    EXPECT_EQ(coin.transform.localPosition(), (Vec3{4.5f + 200, 0, 1}))
        << "parked right of the screen";
    EXPECT_EQ(h.audio().count("coin"), sounds + 1);
    h.frame(30);
    EXPECT_EQ(GamePlayScript::coinsNumberScore, before + 1) << "counted once";
}

// A power coin gives 34 while the character is less than 960 × 0.009 = 8.64 above the camera.
INSTANTIATE_TEST_SUITE_P(Table, CoinRule,
                         ::testing::Values(CoinCase{"power, low in the view", true, -4, 34, true},
                                           CoinCase{"power, at the centre", true, 0, 34, true},
                                           CoinCase{"power, high above the view", true, 12, 14,
                                                    false},
                                           CoinCase{"plain", false, -4, -1, false}));

TEST_F(Collect, ThePowerCoinsHeightLineIsStrictInDoublePrecision) {
    engine::GameObject& coin = *CoinsScript::coins[0];
    auto* script = coin.getComponent<CoinCollisionScript>();
    struct Case {
        float cameraY, y;
        float speed;
    };
    const Case cases[] = {
        // 8.64f is a little above 8.64 as a double; the float just below it is under the line.
        {0, std::nextafter(8.64f, 0.0f), 34},
        {0, 8.64f, 14},
        // -10 + 8.64 in double lies just above -1.36f: in float the two would be equal.
        {-10, -1.36f, 34},
    };
    for (const Case& c : cases) {
        h.camera().transform().setLocalPosition({0, c.cameraY, 0});
        auto& body = h.playerBody();
        body.setBodyType(RigidbodyType2D::Dynamic);
        body.setVelocity({0, 0});
        h.playerObject().transform.setLocalPosition({0, c.y, 0});
        script->onTriggerEnter(h.playerObject());
        EXPECT_EQ(body.velocity().y, c.speed) << c.cameraY << " " << c.y;
    }
}

TEST_F(Collect, AParkedCoinReturnsToPlayWhenALaterZonePlacesIt) {
    engine::GameObject& coin = meet(*CoinsScript::coins[0], -4);
    int before = GamePlayScript::coinsNumberScore;
    ASSERT_TRUE(h.frameUntil([&] { return GamePlayScript::coinsNumberScore == before + 1; }, 5));
    h.frame(3);  // physics sees the two apart: the next touch is a new contact
    CoinsScript::CreateZone(cameraY() - 6);
    EXPECT_LT(std::abs(coin.transform.localPosition().x), 4.5f);
    EXPECT_GE(coin.transform.localPosition().y, cameraY() - 6);
    // Collected again where it now stands (with its neighbours in the figure, maybe).
    h.playerBody().setGravityScale(0);
    h.playerBody().setVelocity({0, 0});
    h.playerObject().transform.setLocalPosition(coin.transform.localPosition());
    ASSERT_TRUE(h.frameUntil([&] { return GamePlayScript::coinsNumberScore >= before + 2; }, 5));
    EXPECT_EQ(coin.transform.localPosition(), (Vec3{4.5f + 200, 0, 1}));
}

TEST_F(Collect, AStaticCharacterCollectsNothing) {
    // In a barrel or on a log the character's body is static, like the coins: no contact.
    engine::GameObject& coin = *CoinsScript::coins[0];
    coin.transform.setLocalPosition(h.playerObject().transform.localPosition());
    int before = GamePlayScript::coinsNumberScore;
    h.frame(10);
    EXPECT_EQ(GamePlayScript::coinsNumberScore, before);
}

}  // namespace
