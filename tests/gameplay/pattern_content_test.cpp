// The shipped level content, read through the game's own readers: the stated figures (lists,
// entries, coins, heights, values used), the worked examples exactly as they are given, and a
// playability check of every barrel pattern against a small model of a shot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "content/game_scene.h"
#include "gameplay/patterns/pattern_reader.h"

namespace {

using namespace LevelPatterns;

const BarrelPatternDocument& barrels() {
    const auto& shipped = shippedBarrelPatterns();
    EXPECT_TRUE(shipped.ok());
    return shipped.document;
}

const std::vector<CoinPattern>& figures() {
    const auto& shipped = shippedCoinPatterns();
    EXPECT_TRUE(shipped.ok());
    return shipped.document.patterns;
}

constexpr std::array kDifficulties{Difficulty::Easy, Difficulty::Medium, Difficulty::Hard};

float height(const BarrelPattern& p) {
    float h = 0.0f;
    for (const auto& e : p.entries)
        if (!e.skipped()) h += e.difY;
    return h;
}

// ---------------------------------------------------------------------------------------------
// Figures

TEST(PatternContent, ListsHoldThePatternsAndEntriesStated) {
    const std::map<Difficulty, std::vector<int32_t>> expected{
        {Difficulty::Easy, {6, 6, 6}},
        {Difficulty::Medium, {8, 8, 8}},
        {Difficulty::Hard, {11, 9, 10}},
    };
    for (auto d : kDifficulties) {
        std::vector<int32_t> counts;
        for (const auto& p : barrels().list(d)) {
            counts.push_back(p.cantBarrels);
            EXPECT_EQ(p.entries.size(), static_cast<size_t>(p.cantBarrels));
        }
        EXPECT_EQ(counts, expected.at(d)) << listName(d);
    }
}

TEST(PatternContent, EveryEasyEntryCarriesIgnoreAndOnlyEasyOnesDo) {
    std::set<int32_t> easyValues;
    for (const auto& p : barrels().easy)
        for (const auto& e : p.entries) {
            ASSERT_TRUE(e.ignore.has_value());
            easyValues.insert(*e.ignore);
        }
    EXPECT_EQ(easyValues, (std::set<int32_t>{0, 1}));
    for (auto d : {Difficulty::Medium, Difficulty::Hard})
        for (const auto& p : barrels().list(d))
            for (const auto& e : p.entries) EXPECT_FALSE(e.ignore.has_value()) << listName(d);
}

TEST(PatternContent, CoinsSitOnTheEntriesNamed) {
    // For each pattern, the coin counts of its entries that carry coins, bottom to top.
    const std::map<Difficulty, std::vector<std::vector<int32_t>>> expected{
        {Difficulty::Easy, {{}, {}, {}}},
        {Difficulty::Medium, {{}, {12, 10, 10}, {3, 1, 6}}},
        {Difficulty::Hard, {{}, {}, {8}}},
    };
    for (auto d : kDifficulties) {
        std::vector<std::vector<int32_t>> actual;
        for (const auto& p : barrels().list(d)) {
            actual.emplace_back();
            for (const auto& e : p.entries) {
                if (!e.coins) continue;
                EXPECT_EQ(e.coins->coins.size(), static_cast<size_t>(e.coins->cantCoins));
                actual.back().push_back(e.coins->cantCoins);
            }
        }
        EXPECT_EQ(actual, expected.at(d)) << listName(d);
    }
}

struct ValuesUsed {
    std::set<int32_t> x, movType, barrelType;
    std::set<float> rotation, difY;
};

ValuesUsed valuesOf(const std::vector<BarrelPattern>& list) {
    ValuesUsed v;
    for (const auto& p : list)
        for (const auto& e : p.entries) {
            v.x.insert(e.x);
            v.movType.insert(e.movType);
            v.barrelType.insert(e.barrelType);
            v.rotation.insert(e.rotation);
            v.difY.insert(e.difY);
        }
    return v;
}

TEST(PatternContent, ListsUseExactlyTheValuesStated) {
    const ValuesUsed easy = valuesOf(barrels().easy);
    EXPECT_EQ(easy.x, (std::set<int32_t>{-1, 0, 1}));
    EXPECT_EQ(easy.rotation, (std::set<float>{-45, 0, 45, 315}));
    EXPECT_EQ(easy.movType, (std::set<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(easy.barrelType, (std::set<int32_t>{1, 2}));
    EXPECT_EQ(easy.difY, (std::set<float>{0.0f, 2.300161f, 6.900161f, 7.300161f}));

    const ValuesUsed medium = valuesOf(barrels().medium);
    EXPECT_EQ(medium.x, (std::set<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(medium.rotation, (std::set<float>{-90, 0, 45, 90, 180, 315}));
    EXPECT_EQ(medium.movType, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(medium.barrelType, (std::set<int32_t>{1, 2}));
    EXPECT_EQ(*medium.difY.begin(), 0.0f);
    EXPECT_EQ(*medium.difY.rbegin(), 7.90961f);

    const ValuesUsed hard = valuesOf(barrels().hard);
    EXPECT_EQ(hard.x, (std::set<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(hard.rotation, (std::set<float>{-90, 0, 45, 180, 315}));
    EXPECT_EQ(hard.movType, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(hard.barrelType, (std::set<int32_t>{1, 2}));
    EXPECT_EQ(hard.difY, (std::set<float>{0.0f, 7.300161f, 8.271481f}));
}

TEST(PatternContent, PatternHeightsSpanTheStatedRanges) {
    struct Range {
        Difficulty list;
        float low, high;  // to one decimal
    };
    const Range ranges[] = {
        {Difficulty::Easy, 23.8f, 36.5f},
        {Difficulty::Medium, 23.7f, 49.8f},
        {Difficulty::Hard, 33.1f, 58.4f},
    };
    for (const auto& r : ranges) {
        std::vector<float> heights;
        for (const auto& p : barrels().list(r.list)) heights.push_back(height(p));
        auto [low, high] = std::minmax_element(heights.begin(), heights.end());
        EXPECT_NEAR(std::round(*low * 10.0f) / 10.0f, r.low, 1e-4f) << listName(r.list);
        EXPECT_NEAR(std::round(*high * 10.0f) / 10.0f, r.high, 1e-4f) << listName(r.list);
    }
}

TEST(PatternContent, CoinFiguresMatchTheStatedFigures) {
    const auto& all = figures();
    ASSERT_EQ(all.size(), 20u);
    int32_t total = 0;
    std::vector<int32_t> counts, topY, minX, maxX;
    for (const auto& f : all) {
        total += f.cantCoins;
        counts.push_back(f.cantCoins);
        topY.push_back(f.topY);
        minX.push_back(f.minX);
        maxX.push_back(f.maxX);
    }
    EXPECT_EQ(total, 278);
    auto span = [](const std::vector<int32_t>& v) {
        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::pair{*lo, *hi};
    };
    EXPECT_EQ(span(counts), std::pair(9, 29));
    EXPECT_EQ(span(topY), std::pair(-12, -2));
    EXPECT_EQ(span(minX), std::pair(-4, 0));
    EXPECT_EQ(span(maxX), std::pair(1, 6));
}

TEST(PatternContent, CoinFiguresFitTheScreenWithRoomForTheMargins) {
    // The anchor range keeps |minX| + |maxX| plus two coin widths inside a screen of about
    // 11.2 units; 8 grid steps leave room for coins up to 1.6 units wide.
    int index = 0;
    for (const auto& f : figures()) {
        EXPECT_LE(std::abs(f.minX) + std::abs(f.maxX), 8) << "figure " << index;
        std::set<std::pair<int32_t, int32_t>> cells;
        for (const auto& c : f.coins) cells.insert({c.xCant, c.yCant});
        EXPECT_EQ(cells.size(), f.coins.size()) << "two coins on one place in figure " << index;
        ++index;
    }
}

// ---------------------------------------------------------------------------------------------
// The worked examples, exactly as given

struct EntryRow {
    float rotation;
    int32_t x;
    float difY;
    int32_t barrelType, movType;
    std::optional<int32_t> ignore;
};

void expectEntries(const BarrelPattern& p, const std::vector<EntryRow>& rows) {
    ASSERT_EQ(p.cantBarrels, static_cast<int32_t>(rows.size()));
    ASSERT_EQ(p.entries.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("entry " + std::to_string(k + 1));
        const auto& e = p.entries[k];
        EXPECT_EQ(e.rotation, rows[k].rotation);
        EXPECT_EQ(e.x, rows[k].x);
        EXPECT_EQ(e.difY, rows[k].difY);
        EXPECT_EQ(e.barrelType, rows[k].barrelType);
        EXPECT_EQ(e.movType, rows[k].movType);
        EXPECT_EQ(e.ignore, rows[k].ignore);
    }
}

TEST(PatternContent, FirstEasyPatternIsTheWorkedExample) {
    expectEntries(barrels().easy.at(0), {
                                            {-45, -1, 2.300161f, 1, 0, 0},
                                            {-45, 0, 7.300161f, 1, 0, 0},
                                            {45, 1, 6.900161f, 1, 0, 0},
                                            {45, 1, 7.300161f, 1, 0, 1},
                                            {0, -1, 0.0f, 2, 0, 1},
                                            {0, -1, 7.300161f, 1, 0, 0},
                                        });
    for (const auto& e : barrels().easy.at(0).entries) EXPECT_FALSE(e.coins.has_value());
}

TEST(PatternContent, FirstHardPatternIsTheWorkedExample) {
    const float h = 8.271481f;
    expectEntries(barrels().hard.at(0), {
                                            {0, -1, 0, 1, 3, {}},
                                            {0, -1, h, 2, 0, {}},
                                            {-90, 0, 0, 1, 3, {}},
                                            {0, 1, 0, 1, 3, {}},
                                            {0, -1, h, 2, 0, {}},
                                            {180, 0, 0, 2, 3, {}},
                                            {0, 1, 0, 2, 0, {}},
                                            {-90, -1, h, 2, 0, {}},
                                            {180, 0, 0, 1, 3, {}},
                                            {0, 1, 0, 2, 0, {}},
                                            {45, 1, h, 1, 2, {}},
                                        });
}

std::vector<std::pair<float, float>> coinsOf(const BarrelEntry& e) {
    std::vector<std::pair<float, float>> out;
    if (e.coins)
        for (const auto& c : e.coins->coins) out.emplace_back(c.difX, c.difY);
    return out;
}

TEST(PatternContent, SecondMediumPatternIsTheWorkedExampleWithItsCoins) {
    const BarrelPattern& p = barrels().medium.at(1);
    expectEntries(p, {
                         {0, 0, 0, 1, 5, {}},
                         {-90, -1, 6.922046f, 1, 3, {}},
                         {0, 1, 0, 2, 0, {}},
                         {0, 0, 3.753269f, 2, 0, {}},
                         {0, 0, 6.395894f, 2, 0, {}},
                         {180, -1, 3.441631f, 2, 0, {}},
                         {90, 1, 0, 2, 0, {}},
                         {0, 0, 3.1561f, 1, 4, {}},
                     });
    std::vector<std::pair<float, float>> first;
    for (float y : {3.194134f, 4.126112f, 5.05809f, 5.990068f, 6.922046f, 7.854024f})
        first.emplace_back(0.0f, y);
    for (float x : {-2.8414f, -1.8768f, -0.9673f, 0.9673f, 1.8768f, 2.8414f})
        first.emplace_back(x, 6.922046f);
    std::vector<std::pair<float, float>> second, third;
    for (float y : {2.360563f, 3.251947f, 4.143331f, 5.034715f, 5.926099f, 6.817483f, 7.708867f,
                    8.600251f, 9.491635f, 1.383019f})
        second.emplace_back(0.0f, y);
    for (float y : {2.360563f, 3.251947f, 4.143331f, 5.034715f, 5.926099f, 6.817483f, 7.708867f,
                    8.600251f, 8.491635f, 8.383019f})
        third.emplace_back(0.0f, y);
    EXPECT_EQ(coinsOf(p.entries.at(0)), first);
    EXPECT_EQ(coinsOf(p.entries.at(1)), second);
    EXPECT_EQ(coinsOf(p.entries.at(2)), third);
    for (size_t k = 3; k < p.entries.size(); ++k) EXPECT_FALSE(p.entries[k].coins.has_value());
}

TEST(PatternContent, FirstAndThirdCoinFiguresAreTheWorkedExamples) {
    struct Figure {
        size_t index;
        std::vector<std::pair<int32_t, int32_t>> coins;
        int32_t topY, minX, maxX;
    };
    const Figure expected[] = {
        {0,
         {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {0, -2}, {3, 0}, {2, -1}, {3, -1}, {4, -1}, {3, -2}},
         -2,
         -1,
         4},
        {2,
         {{0, 0}, {0, -1}, {0, -2}, {1, 0}, {1, -1}, {1, -2}, {2, 0}, {2, -1}, {2, -2}},
         -2,
         0,
         2},
    };
    for (const auto& f : expected) {
        const CoinPattern& p = figures().at(f.index);
        std::vector<std::pair<int32_t, int32_t>> coins;
        for (const auto& c : p.coins) coins.emplace_back(c.xCant, c.yCant);
        EXPECT_EQ(coins, f.coins) << "figure " << f.index;
        EXPECT_EQ(p.cantCoins, static_cast<int32_t>(f.coins.size()));
        EXPECT_EQ(p.topY, f.topY);
        EXPECT_EQ(p.minX, f.minX);
        EXPECT_EQ(p.maxX, f.maxX);
    }
}

// ---------------------------------------------------------------------------------------------
// Playability
//
// The model of a shot. A barrel fires along (-sin a, cos a) and the character rises a fixed
// height above it when fired straight up. Barrels stand at the left edge, the centre, the right
// edge or, for "x" 2, anywhere between; a sliding barrel passes every x between the edges. The
// patterns must hold on every layout below: the screen and flight the patterns were planned
// for, and the game scene's present values. A swinging barrel
// sweeps its arc only once it is moving: a pooled barrel keeps its old rate, so one placed
// outside its turning windows may stand still at its placed angle. An automatic barrel fires
// by itself, so its angle (if it moves) and its position (if it slides) are not the player's
// choice; a normal barrel lets the player wait for the moment that works.

struct Layout {
    const char* name;
    float edgeX;            // x of a barrel at the left or right edge (negated for the left)
    float screenHalfWidth;  // of the view
    float coinHalfWidth;
    std::vector<float> rises;  // heights of a straight-up shot; a shot must work for each
};

// The planning figures (about 5.6 units each side, barrels within 4.5, a rise of 9 to 10), and
// the game scene's: a 9-unit view, 1.6-unit barrels kept 0.1 inside it, coins about 0.91 wide,
// and the rise of its launch speed against 3.5 times its gravity.
float sceneRise() {
    using V = content::GameSceneValues;
    const float launch = 200 / V::playerMass;
    return launch * launch / (2 * 3.5f * -V::gravity);
}

const Layout kLayouts[] = {
    {"planned", 4.5f, 5.6f, 0.3f, {9.0f, 10.0f}},
    {"game scene", 3.6f, 4.5f, 0.46f, {sceneRise()}},
};

constexpr float kMaxStep = 8.3f;
constexpr float kPatternGap = 7.0f;  // the zone generator's gap between two patterns
constexpr float kCatch = 1.0f;       // barrel half-width: centres this close count as caught
constexpr float kLevel = 1e-3f;

float normalised(float degrees) {
    float a = std::fmod(degrees, 360.0f);
    if (a <= -180.0f) a += 360.0f;
    if (a > 180.0f) a -= 360.0f;
    return a;
}

bool inWindow(float degrees, float low, float high) {
    float a = std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
    return a >= low && a <= high;
}

std::vector<float> span(float low, float high, float step) {
    std::vector<float> out;
    for (float v = low; v < high; v += step) out.push_back(v);
    out.push_back(high);
    return out;
}

struct Barrel {
    int entry;  // member number, from 1
    float y;
    std::vector<float> xs;
    bool slides;
    std::vector<float> angles;
    bool automatic;
    bool turns;  // its angle may change while the character sits in it
};

Barrel barrelOf(const BarrelEntry& e, int entry, float y, float edgeX) {
    Barrel b{entry, y, {}, false, {}, e.barrelType == 2, false};
    b.slides = e.movType == 5 || e.movType == 6;
    if (b.slides || e.x == 2)
        b.xs = span(-edgeX, edgeX, 0.75f);
    else
        b.xs = {e.x == -1 ? -edgeX : e.x == 1 ? edgeX : 0.0f};

    const float rot = normalised(e.rotation);
    struct Swing {
        float low, high;  // the arc it keeps to once moving, signed degrees
        std::vector<std::pair<float, float>> windows;  // angles that set it moving, [0, 360)
    };
    const std::map<int32_t, Swing> swings{
        {1, {-80, 0, {{0, 5}, {270, 280}}}},
        {2, {0, 90, {{0, 5}, {90, 360}}}},
        {4, {-80, 90, {{270, 280}, {90, 100}}}},
    };
    if (e.movType == 3 || e.movType == 6) {
        b.turns = true;
        b.angles = span(-178, 180, 2);
    } else if (auto s = swings.find(e.movType); s != swings.end()) {
        b.turns = true;
        bool starts = std::any_of(s->second.windows.begin(), s->second.windows.end(),
                                  [&](auto w) { return inWindow(rot, w.first, w.second); });
        bool onArc = rot >= s->second.low && rot <= s->second.high;
        if (b.automatic) {
            // It fires wherever it happens to point: every angle it may hold must work.
            b.angles = span(s->second.low, s->second.high, 2);
            b.angles.push_back(rot);
        } else if (starts) {
            b.angles = span(s->second.low, s->second.high, 2);
        } else if (onArc) {
            b.angles = {rot};
        }
    } else {
        b.angles = {rot};
    }
    return b;
}

std::vector<Barrel> barrelsOf(const BarrelPattern& p, float edgeX) {
    std::vector<Barrel> out;
    float y = 0.0f;
    for (size_t k = 0; k < p.entries.size(); ++k) {
        if (p.entries[k].skipped()) continue;
        y += p.entries[k].difY;
        out.push_back(barrelOf(p.entries[k], static_cast<int>(k + 1), y, edgeX));
    }
    return out;
}

using Shot = std::function<bool(float dx, float dy, float angle)>;

// An aimed shot: at most kMaxStep higher, towards the side the barrel points to, or straight up
// to a barrel directly above.
bool aimedShot(float dx, float dy, float angle) {
    if (dy > kMaxStep || dy < -kLevel) return false;
    bool above = dy > kCatch;
    if (std::abs(dx) <= kCatch) return !above || std::abs(angle) <= 30.0f;
    float side = dx > 0 ? -angle : angle;  // positive when the barrel points towards it
    return side > 0.0f && (above ? side < 90.0f : side <= 90.0f);
}

bool flightPasses(float dx, float dy, float angle, float rise) {
    const double a = angle * std::numbers::pi / 180.0;
    const double ux = -std::sin(a), uy = std::cos(a);
    for (double s = 0.0; s <= 40.0; s += 0.05) {
        double x = ux * s, y = uy * s - s * s / (4.0 * rise);
        if (std::hypot(x - dx, y - dy) <= kCatch) return true;
        if (y < dy - kCatch && uy - s / (2.0 * rise) < 0.0) return false;
    }
    return false;
}

// A ballistic flight without steering, for each of the layout's rises.
Shot flownShot(const Layout& layout) {
    return [&layout](float dx, float dy, float angle) {
        return dy <= kMaxStep &&
               std::all_of(layout.rises.begin(), layout.rises.end(),
                           [&](float rise) { return flightPasses(dx, dy, angle, rise); });
    };
}

// Whatever the player does not control (random places, an automatic barrel's moment), some
// choice of what the player does control must hit.
bool reaches(const Barrel& from, const Barrel& to, const Shot& shot) {
    if (from.xs.empty() || to.xs.empty() || from.angles.empty()) return false;
    struct Dim {
        const std::vector<float>* values;
        bool chosen;
    };
    const bool timed = !from.automatic;
    const std::array<Dim, 3> dims{Dim{&from.xs, from.slides && timed},
                                  Dim{&to.xs, to.slides && timed},
                                  Dim{&from.angles, timed || !from.turns}};
    std::array<float, 3> v{};
    const float dy = to.y - from.y;
    std::function<bool(size_t)> exists = [&](size_t i) -> bool {
        if (i == dims.size()) return shot(v[1] - v[0], dy, v[2]);
        if (!dims[i].chosen) return exists(i + 1);
        for (float value : *dims[i].values) {
            v[i] = value;
            if (exists(i + 1)) return true;
        }
        return false;
    };
    std::function<bool(size_t)> forAll = [&](size_t i) -> bool {
        if (i == dims.size()) return exists(0);
        if (dims[i].chosen) return forAll(i + 1);
        for (float value : *dims[i].values) {
            v[i] = value;
            if (!forAll(i + 1)) return false;
        }
        return true;
    };
    return forAll(0);
}

// Entries (member numbers) of used barrels that no chain of shots reaches from the first row.
std::vector<int> unreachable(const BarrelPattern& p, const Layout& layout, const Shot& shot) {
    auto all = barrelsOf(p, layout.edgeX);
    std::vector<bool> reached(all.size(), false);
    for (size_t i = 0; i < all.size(); ++i) reached[i] = std::abs(all[i].y - all[0].y) <= kLevel;
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t b = 0; b < all.size(); ++b) {
            if (reached[b]) continue;
            for (size_t a = 0; a < all.size() && !reached[b]; ++a)
                if (reached[a] && a != b && reaches(all[a], all[b], shot)) reached[b] = grew = true;
        }
    }
    std::vector<int> out;
    for (size_t i = 0; i < all.size(); ++i)
        if (!reached[i]) out.push_back(all[i].entry);
    return out;
}

BarrelEntry barrelEntry(float rotation, int32_t x, float difY, int32_t barrelType, int32_t movType,
                        std::optional<int32_t> ignore = {}) {
    BarrelEntry e;
    e.rotation = rotation;
    e.x = x;
    e.difY = difY;
    e.barrelType = barrelType;
    e.movType = movType;
    e.ignore = ignore;
    return e;
}

struct ModelCase {
    const char* name;
    std::vector<BarrelEntry> entries;
    std::vector<int> unreachableAimed, unreachableFlown;
};

TEST(PatternPlayability, TheShotModelJudgesAsDescribed) {
    const ModelCase cases[] = {
        {"upright, straight above",
         {barrelEntry(0, 0, 0, 1, 0), barrelEntry(0, 0, 7.3f, 1, 0)},
         {},
         {}},
        {"above one step", {barrelEntry(0, 0, 0, 1, 0), barrelEntry(0, 0, 8.5f, 1, 0)}, {2}, {2}},
        {"upright, barrel to the side",
         {barrelEntry(0, 0, 0, 1, 0), barrelEntry(0, 1, 5, 1, 0)},
         {2},
         {2}},
        {"pointing away", {barrelEntry(45, 0, 0, 1, 0), barrelEntry(0, 1, 3.4f, 1, 0)}, {2}, {2}},
        {"45 degrees, too high for its flight",
         {barrelEntry(-45, 0, 0, 1, 0), barrelEntry(0, 1, 7.3f, 1, 0)},
         {},
         {2}},
        {"45 degrees, on its flight",
         {barrelEntry(45, 1, 0, 1, 0), barrelEntry(0, 0, 3.4f, 1, 0)},
         {},
         {}},
        {"spinner to a random place",
         {barrelEntry(0, 0, 0, 1, 3), barrelEntry(0, 2, 7, 1, 0)},
         {},
         {}},
        {"automatic spinner", {barrelEntry(0, 0, 0, 2, 3), barrelEntry(0, 0, 7, 1, 0)}, {2}, {2}},
        {"upright to a random place",
         {barrelEntry(0, 0, 0, 1, 0), barrelEntry(0, 2, 7, 1, 0)},
         {2},
         {2}},
        {"upright to a slider", {barrelEntry(0, -1, 0, 1, 0), barrelEntry(0, 0, 7, 1, 5)}, {}, {}},
        {"automatic upright to a slider",
         {barrelEntry(0, -1, 0, 2, 0), barrelEntry(0, 0, 7, 1, 5)},
         {2},
         {2}},
        {"swing placed outside its windows and arc",
         {barrelEntry(45, 0, 0, 1, 1), barrelEntry(0, 1, 7, 1, 0)},
         {2},
         {2}},
        {"swing placed in its window",
         {barrelEntry(0, 0, 0, 1, 1), barrelEntry(0, 1, 7, 1, 0)},
         {},
         {}},
        {"level neighbour by a sideways shot",
         {barrelEntry(0, -1, 0, 1, 0), barrelEntry(-90, -1, 7, 2, 0), barrelEntry(0, 0, 0, 1, 0)},
         {},
         {}},
        {"skipped entries add no height",
         {barrelEntry(0, 0, 0, 1, 0, 0), barrelEntry(0, 0, 5, 1, 0, 1),
          barrelEntry(0, 0, 7.5f, 1, 0, 0)},
         {},
         {}},
    };
    for (const auto& c : cases) {
        BarrelPattern p;
        p.cantBarrels = static_cast<int32_t>(c.entries.size());
        p.entries = c.entries;
        for (const auto& layout : kLayouts) {
            EXPECT_EQ(unreachable(p, layout, aimedShot), c.unreachableAimed)
                << c.name << ", " << layout.name;
            EXPECT_EQ(unreachable(p, layout, flownShot(layout)), c.unreachableFlown)
                << c.name << ", " << layout.name;
        }
    }
}

struct PatternRef {
    Difficulty list;
    size_t index;
    bool workedExample;  // given content, kept as it is
};

const PatternRef kAllPatterns[] = {
    {Difficulty::Easy, 0, true},    {Difficulty::Easy, 1, false},  {Difficulty::Easy, 2, false},
    {Difficulty::Medium, 0, false}, {Difficulty::Medium, 1, true}, {Difficulty::Medium, 2, false},
    {Difficulty::Hard, 0, true},    {Difficulty::Hard, 1, false},  {Difficulty::Hard, 2, false},
};

std::string nameOf(const PatternRef& r) {
    return std::string(listName(r.list)) + "[" + std::to_string(r.index) + "]";
}

TEST(PatternPlayability, EveryRiseBetweenBarrelsIsAtMostOneStep) {
    for (const auto& r : kAllPatterns) {
        for (const auto& b : barrelsOf(barrels().list(r.list).at(r.index), kLayouts[0].edgeX)) {
            const auto& e = barrels().list(r.list).at(r.index).entries.at(b.entry - 1);
            EXPECT_GE(e.difY, 0.0f) << nameOf(r) << " entry " << b.entry;
            EXPECT_LE(e.difY, kMaxStep) << nameOf(r) << " entry " << b.entry;
        }
    }
}

TEST(PatternPlayability, BarrelsUseKnownCodes) {
    for (const auto& r : kAllPatterns)
        for (const auto& e : barrels().list(r.list).at(r.index).entries) {
            EXPECT_TRUE(e.x >= -1 && e.x <= 2) << nameOf(r);
            EXPECT_TRUE(e.barrelType == 1 || e.barrelType == 2) << nameOf(r);
            EXPECT_TRUE(e.movType >= 0 && e.movType <= 6) << nameOf(r);
        }
}

TEST(PatternPlayability, CoinsAroundBarrelsLieOnScreen) {
    for (const auto& layout : kLayouts) {
        const float limit = layout.screenHalfWidth - layout.coinHalfWidth;
        const float edge = layout.edgeX;
        for (const auto& r : kAllPatterns) {
            const auto& p = barrels().list(r.list).at(r.index);
            for (size_t k = 0; k < p.entries.size(); ++k) {
                const auto& e = p.entries[k];
                if (!e.coins) continue;
                // Coins are placed around the barrel's placed x and stay there when it slides.
                float low = e.x == 2 || e.x == -1 ? -edge : e.x == 1 ? edge : 0.0f;
                float high = e.x == 2 ? edge : low;
                for (const auto& c : e.coins->coins) {
                    EXPECT_GE(low + c.difX, -limit) << nameOf(r) << " entry " << k + 1;
                    EXPECT_LE(high + c.difX, limit) << nameOf(r) << " entry " << k + 1;
                }
            }
        }
    }
}

TEST(PatternPlayability, EveryBarrelCanBeReachedByAimedShots) {
    // Beside the centre column of the second medium example stand two barrels (one pointing
    // down, one sideways) that no barrel points at; the player reaches them by steering.
    const std::map<std::string, std::vector<int>> onlyBySteering{{"medium[1]", {6, 7}}};
    for (const auto& r : kAllPatterns) {
        auto it = onlyBySteering.find(nameOf(r));
        std::vector<int> allowed = it == onlyBySteering.end() ? std::vector<int>{} : it->second;
        for (const auto& layout : kLayouts)
            EXPECT_EQ(unreachable(barrels().list(r.list).at(r.index), layout, aimedShot), allowed)
                << nameOf(r) << ", " << layout.name;
    }
}

TEST(PatternPlayability, DesignedPatternsAreReachableInBallisticFlight) {
    for (const auto& r : kAllPatterns) {
        if (r.workedExample) continue;
        for (const auto& layout : kLayouts)
            EXPECT_EQ(unreachable(barrels().list(r.list).at(r.index), layout, flownShot(layout)),
                      std::vector<int>{})
                << nameOf(r) << ", " << layout.name;
    }
}

TEST(PatternPlayability, DesignedPatternsJoinTheirNeighboursWithinOneStep) {
    for (const auto& r : kAllPatterns) {
        if (r.workedExample) continue;
        auto all = barrelsOf(barrels().list(r.list).at(r.index), kLayouts[0].edgeX);
        ASSERT_FALSE(all.empty());
        // The first barrel stands the pattern gap plus its own rise above the last pattern's top.
        EXPECT_LE(kPatternGap + all.front().y, kMaxStep) << nameOf(r);
        // The top barrel can always fire upwards, towards the next pattern.
        const Barrel& top = all.back();
        auto up = [](float a) { return std::abs(a) <= 30.0f; };
        // An automatic barrel that turns fires at whatever angle it holds: all must be upward.
        bool upwards = top.automatic && top.turns
                           ? std::all_of(top.angles.begin(), top.angles.end(), up)
                           : std::any_of(top.angles.begin(), top.angles.end(), up);
        EXPECT_TRUE(upwards) << nameOf(r) << " top entry " << top.entry;
    }
}

}  // namespace
