/*
 * Fills the pools in awake, then lays out zones through static calls that share the pools, the
 * pattern document, the screen corners and the coin counter. CreateZone draws patterns through
 * getPattern and draw, uses one pool slot for each entry it walks, and hands a barrel's coins to
 * placeCoins. awake has to run first, since it supplies the barrels, the document and the edges;
 * onDestroy empties the slots again.
 */
#include "gameplay/barrels_script.h"

#include <algorithm>

#include "gameplay/barrel_script.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"
#include "service/constants.h"

using LevelPatterns::BarrelEntry;
using LevelPatterns::BarrelPattern;
using LevelPatterns::Difficulty;
using PelkoJump::Constants;

std::array<engine::GameObject*, BarrelsScript::kPoolSize> BarrelsScript::barrels{};
std::array<engine::GameObject*, BarrelsScript::kPoolSize> BarrelsScript::barrelsCoins{};
float BarrelsScript::lastBarrelY = 0;
int32_t BarrelsScript::maxBarrels = Constants::MIN_BARRELS;
const LevelPatterns::BarrelPatternDocument* BarrelsScript::patterns = nullptr;
engine::Vec3 BarrelsScript::LeftDownSide;
engine::Vec3 BarrelsScript::RightTopSide;
int32_t BarrelsScript::coinIndex = 0;
// Holds the BarrelScript of the barrel at the same index, or null, so that building a zone needs
// no script lookup per barrel.
std::array<BarrelScript*, BarrelsScript::kPoolSize> BarrelsScript::scripts_{};
// Limits the surplus message to one per awake, however many zones run out of coins.
bool BarrelsScript::surplusReported_ = false;

namespace {
constexpr float kPatternGap = 7;
constexpr float kEdgeMargin = 0.1f;
const engine::Vec3 kParked{-100, -100, 1};
}  // namespace

void BarrelsScript::awake() {
    LevelPatterns::validateShippedPatterns();
    patterns = &LevelPatterns::shippedBarrelPatterns().document;
    maxBarrels = Constants::MIN_BARRELS;
    coinIndex = 0;
    surplusReported_ = false;

    engine::Scene& scene = gameObject().scene();
    const engine::RenderWorld& world = engine::renderWorld(engine());
    // On a 720 by 1280 screen this is 0.5625 * 1.3 = 0.73; it scales width and height alike, so
    // coins get smaller on a narrower screen.
    float s = static_cast<float>(world.screenWidth) / static_cast<float>(world.screenHeight) * 1.3f;
    for (int i = 0; i < kPoolSize; ++i) {
        barrels[i] = barrel ? &scene.instantiate(barrel, kParked) : nullptr;
        scripts_[i] = barrels[i] ? barrels[i]->getComponent<BarrelScript>() : nullptr;
        barrelsCoins[i] = barrelCoin ? &scene.instantiate(barrelCoin, kParked) : nullptr;
        if (barrelsCoins[i]) barrelsCoins[i]->transform.setLocalScale({s, s, 1});
    }
    if (!barrel || !barrelCoin)
        engine::log::error("BarrelsScript: the scene gave no barrel or barrel coin template");

    if (engine::Camera* cam = world.mainCamera()) {
        // CreateZone uses only the x of the two corners, and they keep the values taken here even
        // if the camera moves later.
        LeftDownSide = cam->screenToWorldPoint({0, 0, 0});
        RightTopSide = cam->screenToWorldPoint(
            {static_cast<float>(world.screenWidth), static_cast<float>(world.screenHeight), 0});
    } else {
        engine::log::error("BarrelsScript: no main camera");
    }
}

void BarrelsScript::onDestroy() {
    // The pooled objects go with the scene.
    barrels.fill(nullptr);
    barrelsCoins.fill(nullptr);
    scripts_.fill(nullptr);
}

void BarrelsScript::addMaxBarrels(int cant) {
    maxBarrels = std::min(maxBarrels + cant, static_cast<int32_t>(Constants::MAX_BARRELS));
}

// CreateZone asks this before it dereferences the optional members; an unknown key gives false.
bool BarrelsScript::JsonDataContainsKey(const BarrelEntry* data, std::string_view key) {
    if (!data) return false;
    if (key == "ignore") return data->ignore.has_value();
    if (key == "coins") return data->coins.has_value();
    // A typed entry only exists when the document gave every required member.
    return key == "rotation" || key == "x" || key == "difY" || key == "barrelType" ||
           key == "movType";
}

const BarrelPattern* BarrelsScript::draw(Difficulty difficulty) {
    if (!patterns) return nullptr;
    const auto* list = &patterns->list(difficulty);
    // Only a broken document leaves a list empty: draw from one that has patterns.
    for (Difficulty other : {Difficulty::Easy, Difficulty::Medium, Difficulty::Hard}) {
        // The test comes before each step, so a list with patterns is kept, and an empty Medium
        // list tries Easy first. Once Hard has been taken the loop ends untested, hence the second
        // check after it.
        if (!list->empty()) break;
        list = &patterns->list(other);
    }
    if (list->empty()) return nullptr;
    // Never the last pattern; a list of one has only that one to give.
    int32_t n = static_cast<int32_t>(list->size());
    // The upper bound is exclusive for integers: 5 patterns give range(0, 4), so index 0 to 3, and
    // a single one gives range(0, 0), so index 0.
    return &(*list)[static_cast<size_t>(engine::random::range(0, n - 1))];
}

const BarrelPattern* BarrelsScript::getEasyPatterns() {
    return draw(Difficulty::Easy);
}
const BarrelPattern* BarrelsScript::getMediumPatterns() {
    return draw(Difficulty::Medium);
}
const BarrelPattern* BarrelsScript::getHardPatterns() {
    return draw(Difficulty::Hard);
}

const BarrelPattern* BarrelsScript::getPattern() {
    if (maxBarrels <= 10) return getEasyPatterns();
    // Gives 0, 1 or 2, so each difficulty gets about a third of the draws and default stands for 2
    // alone.
    switch (engine::random::range(0, 3)) {
        case 0:
            return getEasyPatterns();
        case 1:
            return getMediumPatterns();
        default:
            return getHardPatterns();
    }
}

void BarrelsScript::placeCoins(const LevelPatterns::BarrelEntryCoins& coins, engine::Vec3 at) {
    // The smaller of the stated count and the list's length: a document that states 5 coins but
    // lists 3 gets 3, and nothing is read past the end.
    int32_t count = std::min(coins.cantCoins, static_cast<int32_t>(coins.coins.size()));
    for (int32_t j = 0; j < count; ++j) {
        if (coinIndex >= kPoolSize) {
            // A zone of many coin-carrying patterns can ask for more than the pool holds.
            if (!surplusReported_) {
                surplusReported_ = true;
                engine::log::info(
                    "BarrelsScript: a zone asked for more than 100 barrel coins; "
                    "the surplus is left out");
            }
            return;
        }
        const LevelPatterns::BarrelCoin& c = coins.coins[static_cast<size_t>(j)];
        if (engine::GameObject* coin = barrelsCoins[static_cast<size_t>(coinIndex)])
            coin->transform.setLocalPosition({at.x + c.difX, at.y + c.difY, 1});
        // A slot is used up even when it holds no coin, so the index still reaches the pool's
        // limit.
        ++coinIndex;
    }
}

void BarrelsScript::CreateZone(float initY) {
    // Coins are handed out from slot 0 again, so this zone takes over those of the zone before,
    // collected or not.
    coinIndex = 0;
    if (!barrels[0]) return;
    auto* first = barrels[0]->getComponent<engine::SpriteRenderer>();
    float w = first ? first->bounds().size.x : 0;
    // Half the width plus the margin keeps the whole barrel on screen: with the left edge at -3
    // and a width of 1, the centre goes no further left than -2.4.
    float xL = LeftDownSide.x + w * 0.5f + kEdgeMargin;
    float xR = RightTopSide.x - w * 0.5f - kEdgeMargin;

    float y = initY;
    int32_t c = 0;
    size_t i = 0;
    bool anyPattern = false;
    do {
        const BarrelPattern* p = getPattern();
        // A count of zero would leave c unchanged, and the loop could run on without end.
        if (!p || p->cantBarrels <= 0) break;
        anyPattern = true;
        int32_t d = p->cantBarrels;
        // With maxBarrels 10 and 8 entries consumed, a pattern of 5 is cut to its first 2 and c
        // becomes 10, which ends the loop.
        if (c + d > maxBarrels) {
            d = maxBarrels - c;
            c = maxBarrels;
        } else {
            c += d;
        }
        // c has already counted the stated number, so a pattern that lists fewer entries still
        // uses up its full share of maxBarrels.
        d = std::min(d, static_cast<int32_t>(p->entries.size()));
        for (int32_t k = 0; k < d && i < barrels.size(); ++k, ++i) {
            const BarrelEntry& e = p->entries[static_cast<size_t>(k)];
            // An ignored entry still takes its slot: i moves on, the pooled barrel stays where it
            // was, and difY is not added to y.
            if (JsonDataContainsKey(&e, "ignore") && *e.ignore == 1) continue;
            engine::GameObject* b = barrels[i];
            BarrelScript* script = scripts_[i];
            if (!b || !script) continue;
            script->movType = e.movType;
            script->setBarrelType(e.barrelType);
            float x = 0;
            // 2 is a random place between the edges, 1 the right edge, -1 the left; other values
            // keep world x 0.
            switch (e.x) {
                case 2:
                    x = engine::random::range(xL, xR);
                    break;
                case 1:
                    x = xR;
                    break;
                case -1:
                    x = xL;
                    break;
                default:
                    break;
            }
            // difY counts from the height reached so far, so a pattern's first barrel adds it to
            // initY or to the gap of 7 left after the pattern before.
            y += e.difY;
            b->transform.setLocalPosition({x, y, 1});
            b->transform.setLocalRotationZ(e.rotation);
            if (JsonDataContainsKey(&e, "coins")) placeCoins(*e.coins, {x, y, 1});
        }
        y += kPatternGap;
    } while (c < maxBarrels);
    // Takes back the gap added after the last pattern; if no pattern could be drawn, the zone ends
    // where it began.
    lastBarrelY = anyPattern ? y - kPatternGap : initY;
}
