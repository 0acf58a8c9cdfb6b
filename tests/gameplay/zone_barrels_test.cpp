// Barrel zones on the real game scene: the pools, the entries a zone consumes, cut patterns,
// ignored entries, the gap between patterns, the difficulty rule and the coins around barrels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "content/game_scene.h"
#include "gameplay/barrel_script.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coin_collision_script.h"
#include "gameplay/coins_script.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using LevelPatterns::BarrelEntry;
using LevelPatterns::BarrelPattern;
using LevelPatterns::BarrelPatternDocument;
using PelkoJump::Constants;

namespace {

// The defaults describe a plain entry: no ignore key, barrel type 1, motion 0. The coins member
// stays unset. x is a place code rather than a coordinate, and difY is the rise over the barrel
// placed before.
BarrelEntry entry(float rotation, int32_t x, float difY, std::optional<int32_t> ignore = {},
                  int32_t barrelType = 1, int32_t movType = 0) {
    BarrelEntry e;
    e.rotation = rotation;
    e.x = x;
    e.difY = difY;
    e.barrelType = barrelType;
    e.movType = movType;
    e.ignore = ignore;
    return e;
}

BarrelPattern pattern(std::vector<BarrelEntry> entries) {
    BarrelPattern p;
    // The count is taken before the move below, which leaves the argument without its entries. It
    // keeps cantBarrels equal to the real length of the list.
    p.cantBarrels = static_cast<int32_t>(entries.size());
    p.entries = std::move(entries);
    return p;
}

// `count` entries in the centre, each `step` above the last, turned by first, first + 1, ...
// degrees: a pooled barrel's angle tells which entry placed it.
BarrelPattern marked(int count, float first, float step = 1) {
    // The first entry is raised by step too. marked(8, 10, 2) therefore gives angles 10 to 17 at
    // heights 2 to 16 above the zone's start.
    std::vector<BarrelEntry> entries;
    for (int k = 0; k < count; ++k)
        entries.push_back(entry(first + static_cast<float>(k), 0, step));
    return pattern(entries);
}

// The same list for every difficulty, so that only the pattern index is drawn at random.
BarrelPatternDocument everyList(std::vector<BarrelPattern> list) {
    BarrelPatternDocument doc;
    // The assignments run from right to left: the list is moved into hard and then copied to the
    // other two, so the three lists hold separate patterns with separate addresses.
    doc.easy = doc.medium = doc.hard = std::move(list);
    return doc;
}

// Base of the parking places, beyond the screen edges at ±4.5 and far below the view.
const engine::Vec3 kAway{50, -5000, 1};

// Runs each test on a freshly started game scene. The pools, the pattern pointer and the zone
// limits are static members of BarrelsScript, so tests set them directly and read the result back
// from the pooled objects.
class BarrelZone : public ::testing::Test {
  protected:
    void SetUp() override {
        h.startGameScene();
        // The camera stands and the character waits, still, inside the view: frames go on, the
        // run does not end and the schedule builds nothing over the test's own zones.
        h.controller().gameSpeed = 0;
        h.playerBody().setBodyType(engine::RigidbodyType2D::Static);
        h.playerObject().transform.setLocalPosition(
            {0, h.camera().transform().localPosition().y - 3, 0});
        // Kept so that a test can swap in its own document and TearDown can put this one back.
        shipped = BarrelsScript::patterns;
    }
    // Tests point patterns at documents on their own stack, which are gone once the test body
    // returns. Putting the pointer back here keeps it from dangling while the harness shuts down
    // and in later tests.
    void TearDown() override { BarrelsScript::patterns = shipped; }

    // Every pooled barrel and barrel coin at its own place far below, to see which ones a zone
    // moves and which it leaves.
    void parkPools() {
        // The angle is reset along with the place because edges() measures the first barrel, and a
        // turned barrel has a different bounding width.
        for (size_t i = 0; i < BarrelsScript::barrels.size(); ++i) {
            BarrelsScript::barrels[i]->transform.setLocalPosition(parked(i));
            BarrelsScript::barrels[i]->transform.setLocalRotationZ(0);
            BarrelsScript::barrelsCoins[i]->transform.setLocalPosition(parked(i));
        }
    }
    // Each index gets its own height, -5000 for 0 and -5099 for 99, so an object that was swapped
    // with another would also count as moved.
    static engine::Vec3 parked(size_t i) { return {kAway.x, kAway.y - static_cast<float>(i), 1}; }
    // Exact comparison is enough: an untouched object still holds the very numbers parkPools
    // stored. The answer means something only after parkPools has run.
    static bool moved(engine::GameObject* o, size_t i) {
        return !(o->transform.localPosition() == parked(i));
    }
    // Counts the barrels that were placed, not the entries consumed: an ignored entry uses up an
    // index but leaves its barrel parked.
    int movedBarrels() {
        int n = 0;
        for (size_t i = 0; i < BarrelsScript::barrels.size(); ++i)
            n += moved(BarrelsScript::barrels[i], i);
        return n;
    }
    // The left and right places of the next zone, from the first pooled barrel as it is now.
    std::pair<float, float> edges() {
        // Must run before CreateZone, because the zone may turn barrel 0 and so change the width
        // read here. Half the width plus 0.1 is kept free at both sides.
        float w =
            BarrelsScript::barrels[0]->getComponent<engine::SpriteRenderer>()->bounds().size.x;
        return {BarrelsScript::LeftDownSide.x + w * 0.5f + 0.1f,
                BarrelsScript::RightTopSide.x - w * 0.5f - 0.1f};
    }
    static engine::Vec3 at(size_t i) {
        return BarrelsScript::barrels[i]->transform.localPosition();
    }
    static float angle(size_t i) { return BarrelsScript::barrels[i]->transform.localRotationZ(); }

    harness::GameHarness h;
    const BarrelPatternDocument* shipped = nullptr;
};

TEST_F(BarrelZone, PoolsHoldAHundredOfEachOutOfSightAndBarrelCoinsScaledToTheScreen) {
    std::set<engine::GameObject*> distinct;
    // 540 / 960 × 1.3 = 0.73125, the coin scale for this screen.
    float s = 540.0f / 960.0f * 1.3f;
    for (size_t i = 0; i < BarrelsScript::barrels.size(); ++i) {
        engine::GameObject* b = BarrelsScript::barrels[i];
        engine::GameObject* c = BarrelsScript::barrelsCoins[i];
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        // Barrels and coins go into one set, so its final size of 200 shows that no object appears
        // twice or sits in both pools.
        distinct.insert(b);
        distinct.insert(c);
        EXPECT_EQ(b->tag, "Barrel");
        EXPECT_NE(b->getComponent<BarrelScript>(), nullptr);
        auto* coin = c->getComponent<CoinCollisionScript>();
        ASSERT_NE(coin, nullptr);
        EXPECT_FALSE(coin->impulse) << "coins around barrels are plain coins";
        EXPECT_EQ(c->transform.localScale(), (engine::Vec3{s, s, 1}));
        EXPECT_EQ(b->transform.localScale(), (engine::Vec3{1, 1, 1})) << "barrels keep their size";
    }
    EXPECT_EQ(distinct.size(), 200u);
    // The first zone used six entries of the pool; the rest has never left its parking place.
    for (size_t i = 6; i < BarrelsScript::barrels.size(); ++i)
        EXPECT_EQ(at(i), (engine::Vec3{-100, -100, 1})) << "barrel " << i;
    EXPECT_EQ(BarrelsScript::LeftDownSide.x, -4.5f);
    EXPECT_EQ(BarrelsScript::RightTopSide.x, 4.5f);
}

TEST_F(BarrelZone, TheFirstZoneOfARunIsOneSixEntryEasyPattern) {
    EXPECT_EQ(BarrelsScript::maxBarrels, Constants::MIN_BARRELS);
    // Which of the drawable easy patterns was laid out, read back from the pool.
    const auto& easy = shipped->easy;
    // The barrel zone starts 5 above the last coin of the coin zone below it.
    float initY = CoinsScript::lastCoinY + 5;
    // The zone took its edges from the first barrel while it was still parked, upright.
    float w = content::GameSceneValues::barrelSprite.x;
    float xL = BarrelsScript::LeftDownSide.x + w * 0.5f + 0.1f;
    float xR = BarrelsScript::RightTopSide.x - w * 0.5f - 0.1f;
    int matches = 0;
    // Lays out each drawable pattern on paper and compares it with the pool. The last one is left
    // out since it is never drawn, and writing p + 1 on the left keeps an empty list from wrapping
    // the unsigned size.
    for (size_t p = 0; p + 1 < easy.size(); ++p) {
        ASSERT_EQ(easy[p].cantBarrels, 6);
        float y = initY;
        bool same = true;
        for (size_t k = 0; k < 6; ++k) {
            const BarrelEntry& e = easy[p].entries[k];
            // A skipped entry adds no height, and its barrel must still be at the place where the
            // pool was created.
            if (e.skipped()) {
                same = same && at(k) == (engine::Vec3{-100, -100, 1});
                continue;
            }
            y += e.difY;
            // Any code other than -1 and 1 is taken as the centre here, so a pattern with a
            // randomly placed barrel would not be recognised unless it slides.
            float x = e.x == -1 ? xL : e.x == 1 ? xR : 0;
            // The first frame has run: sliding barrels have moved along x already.
            bool slides = e.movType == 5 || e.movType == 6;
            // Heights are compared exactly, which works because y is summed from the same start in
            // the same order as in the zone.
            same = same && at(k).y == y && (slides || at(k).x == x);
        }
        if (same) {
            ++matches;
            EXPECT_FLOAT_EQ(BarrelsScript::lastBarrelY, y);
        }
    }
    // Zero would mean the layout fits no drawable pattern, and two that the patterns cannot be
    // told apart.
    EXPECT_EQ(matches, 1);
}

TEST_F(BarrelZone, IgnoredEntriesUseAPoolIndexAndLeaveThatBarrelWhereItWas) {
    // The first shipped easy pattern: entries 4 and 5 are ignored, four barrels stand.
    const BarrelPattern& first = shipped->easy.at(0);
    // Indices 3 and 4 are the fourth and fifth entries. The expectations below rest on them, so
    // the test stops here if the shipped pattern differs.
    ASSERT_TRUE(first.entries[3].skipped());
    ASSERT_TRUE(first.entries[4].skipped());
    // The same pattern twice takes chance out of the draw: the last one in a list is never drawn,
    // so the first comes up whatever the random state.
    BarrelPatternDocument doc = everyList({first, first});
    BarrelsScript::patterns = &doc;
    parkPools();
    // Taken while barrel 0 is still upright; the zone turns it to 315 degrees.
    auto [xL, xR] = edges();
    BarrelsScript::CreateZone(1000);

    struct Expect {
        size_t index;
        std::optional<engine::Vec3> place;  // none: left where it was
        float rotation;
    };
    // Heights add up over the standing barrels only: about 1002.3, 1009.6, 1016.5 and 1023.8. The
    // barrel at index 5 is one rise above index 2, as the two ignored entries between them add
    // none.
    const Expect expected[] = {
        {0, engine::Vec3{xL, 1000 + 2.300161f, 1}, 315},
        {1, engine::Vec3{0, 1000 + 2.300161f + 7.300161f, 1}, 315},
        {2, engine::Vec3{xR, 1000 + 2.300161f + 7.300161f + 6.900161f, 1}, 45},
        {3, std::nullopt, 0},
        {4, std::nullopt, 0},
        {5, engine::Vec3{xL, 1000 + 2.300161f + 7.300161f + 6.900161f + 7.300161f, 1}, 0},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.index);
        if (!e.place) {
            EXPECT_EQ(at(e.index), parked(e.index));
            continue;
        }
        EXPECT_FLOAT_EQ(at(e.index).x, e.place->x);
        EXPECT_FLOAT_EQ(at(e.index).y, e.place->y);
        EXPECT_EQ(at(e.index).z, 1.0f);
        EXPECT_FLOAT_EQ(angle(e.index), e.rotation);
    }
    EXPECT_EQ(movedBarrels(), 4);
    EXPECT_FLOAT_EQ(BarrelsScript::lastBarrelY, expected[5].place->y);
}

TEST_F(BarrelZone, ALongPatternIsCutWhereTheZoneIsFullAndTheGapFollowsEachPattern) {
    // Patterns of 8 and 11 entries, told apart by their angles; maxBarrels 16 takes one pattern
    // whole and the next one cut after the entries that fit.
    BarrelPatternDocument doc = everyList({marked(8, 10, 2), marked(11, 100, 3), marked(1, 200)});
    BarrelsScript::patterns = &doc;
    BarrelsScript::maxBarrels = 16;
    std::map<std::pair<int, int>, int> seen;  // (first pattern, second pattern) -> zones
    bool checkedEightThenEleven = false;
    // Fixed seeds make the draws repeatable, and forty of them are enough to meet all four pairs
    // of patterns.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        parkPools();
        engine::random::seed(seed);
        BarrelsScript::CreateZone(0);
        EXPECT_EQ(movedBarrels(), 16) << "the zone consumes exactly 16 entries";
        // The first index past the limit must still be parked.
        EXPECT_EQ(at(16), parked(16));
        // Which pattern each stretch of the pool came from.
        int first = angle(0) < 50 ? 8 : 11;
        int second = angle(first) < 50 ? 8 : 11;
        ++seen[{first, second}];
        float step1 = first == 8 ? 2 : 3, step2 = second == 8 ? 2 : 3;
        // Height of the first pattern's top barrel: 8 × 2 = 16 or 11 × 3 = 33. The next pattern
        // starts 7 higher, so after the pattern of 8 a step of 3 puts its first barrel at 16 + 7 +
        // 3 = 26.
        float top1 = step1 * static_cast<float>(first);
        for (int k = 0; k < first; ++k) EXPECT_FLOAT_EQ(at(k).y, step1 * static_cast<float>(k + 1));
        // What is left for the second pattern: 8 entries after the pattern of 8, 5 after the
        // pattern of 11.
        for (int k = 0; k < 16 - first; ++k)
            EXPECT_FLOAT_EQ(at(first + k).y, top1 + 7 + step2 * static_cast<float>(k + 1));
        EXPECT_FLOAT_EQ(BarrelsScript::lastBarrelY, at(15).y)
            << "the cut pattern's gap is not kept";
        if (first == 8 && second == 11) {
            checkedEightThenEleven = true;
            // Angles 100 to 107 show that a cut pattern keeps its beginning and loses its last
            // three entries.
            for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(angle(8 + k), 100 + static_cast<float>(k));
        }
    }
    // The check above sits inside a condition, so without this line it could be passed over
    // unnoticed.
    EXPECT_TRUE(checkedEightThenEleven) << "no seed drew 8 then 11";
    EXPECT_EQ(seen.size(), 4u) << "both patterns are drawn in both places";
}

TEST_F(BarrelZone, LevelEntriesStandSideBySideAndThePlaceCodeChoosesTheEdge) {
    // Place codes: -1 left, 1 right, 0 and unknown codes the centre, 2 anywhere in between.
    BarrelPattern row = pattern({entry(0, -1, 4), entry(0, 1, 0), entry(0, 0, 0), entry(0, 7, 0),
                                 entry(0, 2, 0), entry(0, -3, 0)});
    BarrelPatternDocument doc = everyList({row, row});
    BarrelsScript::patterns = &doc;
    parkPools();
    // Measured once for all seeds: every entry of the row has angle 0, so barrel 0 stays upright
    // from zone to zone and the edges do not change.
    auto [xL, xR] = edges();
    std::set<float> randomPlaces;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        engine::random::seed(seed);
        BarrelsScript::CreateZone(500);
        // NAN marks the entry with place code 2, whose x is only known to lie between the edges.
        // It needs isnan below, as NAN equals nothing, not even itself.
        const float expectedX[] = {xL, xR, 0, 0, NAN, 0};
        for (size_t i = 0; i < 6; ++i) {
            // Only the first entry rises, by 4; the other five have difY 0 and share its height,
            // 500 + 4.
            EXPECT_FLOAT_EQ(at(i).y, 504) << "entry " << i + 1;
            if (std::isnan(expectedX[i])) {
                EXPECT_GE(at(i).x, xL);
                EXPECT_LE(at(i).x, xR);
                randomPlaces.insert(at(i).x);
            } else {
                EXPECT_FLOAT_EQ(at(i).x, expectedX[i]) << "entry " << i + 1;
            }
        }
    }
    // Twenty zones must give more than ten different places, which a fixed place or a choice
    // between the two edges could not.
    EXPECT_GT(randomPlaces.size(), 10u) << "code 2 draws its place afresh";
    // The edges keep a whole upright barrel on screen with 0.1 to spare.
    float w = content::GameSceneValues::barrelSprite.x;
    EXPECT_FLOAT_EQ(xL, -4.5f + w * 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(xR, 4.5f - w * 0.5f - 0.1f);
}

TEST_F(BarrelZone, EntriesSetMotionBarrelTypeAndTheMatchingLook) {
    BarrelPattern p =
        pattern({entry(0, 0, 1, {}, 1, 3), entry(90, 0, 1, 0, 2, 5), entry(180, 0, 1, {}, 3, 6)});
    BarrelPatternDocument doc = everyList({p, p});
    BarrelsScript::patterns = &doc;
    // Equal to the pattern's length, so the zone is exactly one pattern and indices 0 to 2 match
    // its entries.
    BarrelsScript::maxBarrels = 3;
    BarrelsScript::CreateZone(800);
    struct Expect {
        int movType, barrelType;
        const char* sprite;
    };
    // The look follows the barrel type and not the motion: types 2 and 3 share one sprite.
    const Expect expected[] = {
        {3, 1, "barrel_normal"}, {5, 2, "barrel_automatic"}, {6, 3, "barrel_automatic"}};
    for (size_t i = 0; i < 3; ++i) {
        auto* script = BarrelsScript::barrels[i]->getComponent<BarrelScript>();
        EXPECT_EQ(script->movType, expected[i].movType) << i;
        EXPECT_EQ(script->barrelType, expected[i].barrelType) << i;
        EXPECT_EQ(BarrelsScript::barrels[i]->getComponent<engine::SpriteRenderer>()->sprite.name,
                  expected[i].sprite)
            << i;
    }
}

struct MaxCase {
    int from, add, expected;
};

class AddMaxBarrels : public ::testing::TestWithParam<MaxCase> {};

TEST_P(AddMaxBarrels, GrowsByTheGivenCountUpToSeventyFive) {
    // The limit is a static member, so the rule can be tested without starting a scene.
    BarrelsScript::maxBarrels = GetParam().from;
    BarrelsScript::addMaxBarrels(GetParam().add);
    EXPECT_EQ(BarrelsScript::maxBarrels, GetParam().expected);
}

// 66 + 10 would be 76 and is held at 75, and a limit already at 75 stays there. 70 + 3 = 73 shows
// that the given count is what is added.
INSTANTIATE_TEST_SUITE_P(Table, AddMaxBarrels,
                         ::testing::Values(MaxCase{6, 10, 16}, MaxCase{56, 10, 66},
                                           MaxCase{66, 10, 75}, MaxCase{75, 10, 75},
                                           MaxCase{70, 3, 73}));

struct DifficultyCase {
    int maxBarrels;
    bool onlyEasy;
};

// BarrelZone is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Difficulty : public BarrelZone, public ::testing::WithParamInterface<DifficultyCase> {};

TEST_P(Difficulty, EasyUpToTenEntriesThenAnyListButNeverTheLastPattern) {
    BarrelPatternDocument doc;
    // The tens digit of the angle names the list and the ones digit the position in it, which
    // makes the failure message below readable.
    doc.easy = {marked(1, 1), marked(1, 2), marked(1, 3)};
    doc.medium = {marked(1, 11), marked(1, 12), marked(1, 13)};
    doc.hard = {marked(1, 21), marked(1, 22), marked(1, 23), marked(1, 24)};
    BarrelsScript::patterns = &doc;
    BarrelsScript::maxBarrels = GetParam().maxBarrels;
    std::map<const BarrelPattern*, int> drawn;
    // getPattern returns a pointer into the current document, so the address identifies the
    // pattern. The lists must not be changed while these keys are in use.
    for (int i = 0; i < 600; ++i) ++drawn[BarrelsScript::getPattern()];
    // The last pattern of each list is missing on purpose: easy[2], medium[2] and hard[3] must not
    // come up.
    std::set<const BarrelPattern*> allowed{&doc.easy[0], &doc.easy[1]};
    if (!GetParam().onlyEasy)
        allowed.insert({&doc.medium[0], &doc.medium[1], &doc.hard[0], &doc.hard[1], &doc.hard[2]});
    for (auto [p, n] : drawn)
        EXPECT_TRUE(allowed.count(p)) << "drew angle " << p->entries[0].rotation;
    // The loop above rejects forbidden patterns, while this line catches an allowed one that was
    // never drawn. With 600 draws over at most seven patterns, a miss by chance is practically
    // ruled out.
    EXPECT_EQ(drawn.size(), allowed.size()) << "every allowed pattern comes up";
}

// 10 is the highest limit that still draws from the easy list alone, and 11 the lowest that draws
// from all three.
INSTANTIATE_TEST_SUITE_P(Table, Difficulty,
                         ::testing::Values(DifficultyCase{6, true}, DifficultyCase{10, true},
                                           DifficultyCase{11, false}, DifficultyCase{75, false}));

TEST_F(BarrelZone, BrokenDocumentsLeaveNoListToDrawFromUnguarded) {
    // An empty list is drawn around; with no patterns at all the zone is empty and ends where
    // it began, instead of reading past a list.
    BarrelPatternDocument someEmpty;
    someEmpty.easy = {marked(6, 1), marked(6, 50)};
    BarrelsScript::patterns = &someEmpty;
    // Above 10, so the medium and hard lists would take part if they held anything. The 26 entries
    // are four whole patterns of 6 and two entries of a fifth.
    BarrelsScript::maxBarrels = 26;
    parkPools();
    BarrelsScript::CreateZone(100);
    EXPECT_EQ(movedBarrels(), 26);

    // A list of one pattern gives that pattern.
    BarrelPatternDocument single = everyList({marked(6, 1)});
    // The rule against the last pattern gives way here; otherwise a list of one would have nothing
    // to offer.
    BarrelsScript::patterns = &single;
    BarrelsScript::maxBarrels = 6;
    parkPools();
    BarrelsScript::CreateZone(100);
    EXPECT_EQ(movedBarrels(), 6);

    BarrelPatternDocument none;
    BarrelsScript::patterns = &none;
    parkPools();
    BarrelsScript::CreateZone(321);
    EXPECT_EQ(movedBarrels(), 0);
    // With nothing to draw, the zone still records its start as its end, so whatever is stacked on
    // top of it continues from 321.
    EXPECT_EQ(BarrelsScript::lastBarrelY, 321);
    EXPECT_EQ(BarrelsScript::getPattern(), nullptr);
}

// When present is false a null entry is passed, and the other fields then play no part in the
// answer.
struct KeyCase {
    bool present;
    std::optional<int32_t> ignore;
    bool coins;
    const char* key;
    bool expected;
};

class ContainsKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ContainsKey, AnswersForTheOptionalMembersAsTheDocumentGaveThem) {
    const KeyCase& c = GetParam();
    BarrelEntry e = entry(0, 0, 0, c.ignore);
    // An empty coins member is enough: the question is whether the key was given, not whether it
    // lists anything.
    if (c.coins) e.coins = LevelPatterns::BarrelEntryCoins{};
    EXPECT_EQ(BarrelsScript::JsonDataContainsKey(c.present ? &e : nullptr, c.key), c.expected);
}

// ignore counts as contained with value 0 as well as 1, since only its presence is asked. rotation
// and movType are plain members and always there; cantBarrels belongs to the pattern, not to an
// entry. A null entry contains nothing.
INSTANTIATE_TEST_SUITE_P(Table, ContainsKey,
                         ::testing::Values(KeyCase{true, 1, false, "ignore", true},
                                           KeyCase{true, 0, false, "ignore", true},
                                           KeyCase{true, {}, false, "ignore", false},
                                           KeyCase{true, {}, true, "coins", true},
                                           KeyCase{true, 1, false, "coins", false},
                                           KeyCase{true, {}, false, "rotation", true},
                                           KeyCase{true, {}, false, "movType", true},
                                           KeyCase{true, {}, false, "cantBarrels", false},
                                           KeyCase{false, 1, true, "ignore", false},
                                           KeyCase{false, 1, true, "coins", false}));

BarrelEntry withCoins(float difY, std::vector<engine::Vec2> offsets, int32_t cant = -1) {
    BarrelEntry e = entry(0, 0, difY);
    LevelPatterns::BarrelEntryCoins c;
    // A negative cant means the number of offsets; any other value is stored as given, even if it
    // differs from the length of the list.
    c.cantCoins = cant < 0 ? static_cast<int32_t>(offsets.size()) : cant;
    for (auto o : offsets) c.coins.push_back({o.x, o.y});
    e.coins = c;
    return e;
}

TEST_F(BarrelZone, CoinsSurroundTheirBarrelAndStayWhenItSlidesAway) {
    BarrelEntry sliding = withCoins(3, {{0, 2}, {-1.5f, 1}, {1.5f, 1}});
    sliding.movType = 5;
    // The slider starts at the left edge, which leaves it the width of the screen to move right.
    sliding.x = -1;
    // The ignored middle entry takes barrel index 1 but no coins. The first three coins belong to
    // barrel 0 and the fourth to barrel 2.
    BarrelPattern p = pattern({sliding, entry(0, 0, 0, 1), withCoins(4, {{0.5f, -0.5f}})});
    BarrelPatternDocument doc = everyList({p, p});
    BarrelsScript::patterns = &doc;
    BarrelsScript::maxBarrels = 3;
    parkPools();
    // The zone begins 4 below the camera centre, so the first barrel stands 1 below it and the
    // last one 3 above.
    BarrelsScript::CreateZone(h.camera().transform().localPosition().y - 4);
    EXPECT_EQ(BarrelsScript::coinIndex, 4);
    // Copies taken before any frame runs: the coins are compared with the place where their barrel
    // was put, not where it slides to.
    engine::Vec3 b0 = at(0), b2 = at(2);
    const engine::Vec3 expected[] = {{b0.x, b0.y + 2, 1},
                                     {b0.x - 1.5f, b0.y + 1, 1},
                                     {b0.x + 1.5f, b0.y + 1, 1},
                                     {b2.x + 0.5f, b2.y - 0.5f, 1}};
    for (size_t j = 0; j < 4; ++j) {
        engine::Vec3 c = BarrelsScript::barrelsCoins[j]->transform.localPosition();
        EXPECT_FLOAT_EQ(c.x, expected[j].x) << j;
        EXPECT_FLOAT_EQ(c.y, expected[j].y) << j;
    }
    EXPECT_EQ(BarrelsScript::barrelsCoins[4]->transform.localPosition(), parked(4));

    h.frame(30);
    // The barrel has to move clearly first, or the unchanged coin below would prove nothing.
    EXPECT_GT(at(0).x, b0.x + 1) << "the barrel slides";
    EXPECT_FLOAT_EQ(BarrelsScript::barrelsCoins[0]->transform.localPosition().x, b0.x)
        << "its coins stay";
}

TEST_F(BarrelZone, AZoneAskingForMoreThanAHundredCoinsPlacesAHundredAndSaysSoOnce) {
    std::vector<engine::Vec2> offsets;
    // Thirty coins in a column above the barrel, from 0.5 up to 15, so that a coin's height tells
    // its position in the list.
    for (int j = 0; j < 30; ++j) offsets.push_back({0, 0.5f * static_cast<float>(j + 1)});
    BarrelPattern p = pattern({withCoins(2, offsets), withCoins(2, offsets)});  // 60 a pattern
    BarrelPatternDocument doc = everyList({p, p});
    BarrelsScript::patterns = &doc;
    BarrelsScript::maxBarrels = 6;  // 180 coins asked for
    // Must exist before the first zone is built, as the surplus is reported only once.
    engine::LogCapture log;
    parkPools();
    BarrelsScript::CreateZone(2000);
    EXPECT_EQ(BarrelsScript::coinIndex, BarrelsScript::kPoolSize);
    EXPECT_EQ(movedBarrels(), 6) << "all barrels stand; only coins are left out";
    // The first hundred coins asked for are the ones placed: 30, 30, 30 and ten of the fourth.
    for (size_t j = 0; j < BarrelsScript::barrelsCoins.size(); ++j) {
        // Coins are handed out in entry order. Coin 95 belongs to barrel 3 as its sixth coin, so
        // it stands 3 above that barrel.
        size_t owner = j / 30, nth = j % 30;
        engine::Vec3 c = BarrelsScript::barrelsCoins[j]->transform.localPosition();
        EXPECT_FLOAT_EQ(c.y, at(owner).y + 0.5f * static_cast<float>(nth + 1)) << j;
    }
    // This zone asks for too many coins again and fills the whole pool from the start, yet the log
    // still holds a single report.
    BarrelsScript::CreateZone(3000);
    EXPECT_EQ(BarrelsScript::coinIndex, BarrelsScript::kPoolSize);
    EXPECT_EQ(log.count("more than 100 barrel coins"), 1u) << log.joined();
}

TEST_F(BarrelZone, FullZonesFromTheShippedPatternsStayInsideThePoolsAndOnScreen) {
    BarrelsScript::maxBarrels = Constants::MAX_BARRELS;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        parkPools();
        engine::random::seed(seed);
        // Measured anew for each seed, after parkPools has turned barrel 0 upright again.
        auto [xL, xR] = edges();
        float initY = 10000;
        BarrelsScript::CreateZone(initY);
        int placed = movedBarrels();
        // An upper limit rather than an exact count, because ignored entries of the shipped
        // patterns use up indices without placing a barrel.
        EXPECT_LE(placed, Constants::MAX_BARRELS);
        // Keeps the loop below from passing on a zone that is almost empty.
        EXPECT_GT(placed, 40);
        for (size_t i = Constants::MAX_BARRELS; i < BarrelsScript::barrels.size(); ++i)
            EXPECT_EQ(at(i), parked(i));
        float previous = initY, top = initY;
        for (size_t i = 0; i < static_cast<size_t>(Constants::MAX_BARRELS); ++i) {
            if (!moved(BarrelsScript::barrels[i], i)) continue;
            // Equal heights are allowed, since entries with difY 0 stand side by side.
            EXPECT_GE(at(i).y, previous) << "barrels stack upwards, " << i;
            EXPECT_GE(at(i).x, xL);
            EXPECT_LE(at(i).x, xR);
            previous = top = at(i).y;
        }
        // The zone's end is the height of its topmost standing barrel, with no gap added.
        EXPECT_FLOAT_EQ(BarrelsScript::lastBarrelY, top);
        EXPECT_LE(BarrelsScript::coinIndex, BarrelsScript::kPoolSize);
    }
}

TEST(BarrelPools, AreEmptiedWhenTheSceneGoesSoALaterZoneTouchesNothing) {
    {
        harness::GameHarness h;
        h.startGameScene();
        // Shows that the pool was filled while the scene was alive; without it the null checks
        // after the block would also pass for a pool that was never filled.
        ASSERT_NE(BarrelsScript::barrels[0], nullptr);
    }
    EXPECT_EQ(BarrelsScript::barrels[0], nullptr);
    EXPECT_EQ(BarrelsScript::barrelsCoins[99], nullptr);
    // lastBarrelY is static and keeps its value after the scene is gone. With empty pools
    // CreateZone must leave it alone, unlike a zone without patterns, which sets it to the zone's
    // start.
    float before = BarrelsScript::lastBarrelY;
    BarrelsScript::CreateZone(5);  // would write through dangling pointers under ASan
    EXPECT_EQ(BarrelsScript::lastBarrelY, before);
}

}  // namespace
