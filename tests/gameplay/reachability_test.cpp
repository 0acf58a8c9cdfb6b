// Every shipped barrel pattern can be climbed with the game scene's own physics values.
//
// The solver flies the character the way the engine does: 60 frames a second, physics at 50
// steps a second through an accumulator (velocity first, then position), steering of 20 units
// a second in the frame update, the side walls pushing it back one body width, and the trigger
// boxes of the character and the barrel turned with their bodies. Barrels move by the motion
// rules frame by frame. A pooled barrel may start fresh (rates 0) or with a rate left from an
// earlier zone, so every barrel is flown in each of those modes. Edge barrels stand as far in
// as the zone generator may put them, and random places at the edges and the centre.
//
// A shot counts when the apex of its flight lies at least kApexMargin above the bottom of the
// catch box it aims for, and the boxes overlap for at least two physics steps (not a graze).
// The player waits in a normal barrel for the moment that works (at most kMaxWait), whatever
// the phase of the barrels was when the character entered; an automatic barrel fires 0.2 s
// after the entry, so its shot must work from every phase. A barrel is passable when a shot
// leads to a barrel higher up that is passable in every mode, or to the first row of every
// pattern that can follow it. A zone's end, wherever it cuts its last pattern, must lead into
// the coin field above it in the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "content/game_scene.h"
#include "gameplay/patterns/pattern_reader.h"

namespace {

using namespace LevelPatterns;
using V = content::GameSceneValues;

constexpr float kFrame = 1.0f / 60;
constexpr float kStep = 0.02f;
constexpr float kShotImpulse = 200;
constexpr float kGravityAfterShot = 3.5f;
constexpr float kSteerSpeed = 20;
constexpr float kHalfWidth = V::cameraSize * 540.0f / 960.0f;  // the reference portrait view
constexpr float kPatternGap = 7;
constexpr float kApexMargin = 0.5f;
constexpr int kMinOverlapSteps = 2;
constexpr float kEnoughMargin = 2;    // margins are reported up to here
constexpr int kAutoDelayFrames = 12;  // 0.2 s
constexpr int kMaxWait = 120;         // frames the player waits in a normal barrel
constexpr int kMotionFrames = 400;    // a recorded motion covers entry, wait and flight
constexpr int kPhases = 8;            // entry phases tried for a moving pattern
constexpr float kRad = std::numbers::pi_v<float> / 180;

struct Vec {
    float x = 0, y = 0;
};

// A box centred at `c`, half sizes `h`, turned `deg` degrees counter-clockwise.
struct Box {
    Vec c, h;
    float deg = 0;
    float halfHeight() const {
        float a = deg * kRad;
        return std::abs(h.x * std::sin(a)) + std::abs(h.y * std::cos(a));
    }
};

bool overlaps(const Box& a, const Box& b) {
    const Box* boxes[2] = {&a, &b};
    Vec d{b.c.x - a.c.x, b.c.y - a.c.y};
    for (const Box* axisBox : boxes) {
        float r = axisBox->deg * kRad;
        Vec axes[2] = {{std::cos(r), std::sin(r)}, {-std::sin(r), std::cos(r)}};
        for (Vec ax : axes) {
            float reach = 0;
            for (const Box* o : boxes) {
                float ro = o->deg * kRad;
                Vec ox{std::cos(ro), std::sin(ro)}, oy{-std::sin(ro), std::cos(ro)};
                reach += o->h.x * std::abs(ox.x * ax.x + ox.y * ax.y) +
                         o->h.y * std::abs(oy.x * ax.x + oy.y * ax.y);
            }
            if (std::abs(d.x * ax.x + d.y * ax.y) > reach) return false;
        }
    }
    return true;
}

float wrap360(float a) {
    a = std::fmod(a, 360.0f);
    return a < 0 ? a + 360 : a;
}

bool within(float a, float lo, float hi) {
    return a >= lo && a <= hi;
}

struct Pose {
    float x, angle;
};

// One barrel as placed by the zone generator, flown through kMotionFrames frames of its motion
// from one starting rate.
struct Motion {
    std::vector<Pose> poses;
    bool still() const {
        return std::all_of(poses.begin(), poses.end(), [&](const Pose& p) {
            return p.x == poses[0].x && p.angle == poses[0].angle;
        });
    }
};

Motion move(int movType, float x, float angle, float turn, float slide) {
    const float w = V::barrelSprite.x;
    const float leftPos = -kHalfWidth + w * 0.5f + 0.1f, rightPos = kHalfWidth - w * 0.5f - 0.1f;
    Motion m;
    for (int f = 0; f < kMotionFrames; ++f) {
        m.poses.push_back({x, angle});
        float a = wrap360(angle);
        switch (movType) {
            case 1:
                if (within(a, 0, 5))
                    turn = -3;
                else if (within(a, 270, 280))
                    turn = 3;
                break;
            case 2:
                if (within(a, 0, 5))
                    turn = 3;
                else if (a >= 90)
                    turn = -3;
                break;
            case 3:
                turn = 3;
                break;
            case 4:
                if (within(a, 270, 280))
                    turn = 3;
                else if (within(a, 90, 100))
                    turn = -3;
                break;
            case 5:
            case 6:
                if (x <= leftPos)
                    slide = 2;
                else if (x >= rightPos)
                    slide = -2;
                if (movType == 6) turn = 3;
                break;
            default:
                continue;
        }
        if (movType == 5 || movType == 6) x += slide * 0.1f;
        if (movType != 5) angle += turn;
    }
    return m;
}

struct Barrel {
    int entry;  // member number; 0 for a barrel of the pattern that follows
    float y;
    bool automatic;
    std::vector<Motion> modes;  // fresh, and with each rate an earlier zone may leave
    // The catch box: the barrel's trigger, or for a coin a square inside its trigger circle.
    Vec half{V::barrelTrigger.x * 0.5f, V::barrelTrigger.y * 0.5f};
};

// The zone generator keeps edge barrels inside by half the bounds width of its first pooled
// barrel as that one stands when the zone is built: upright 1.6, turned up to the 2.56 of the
// barrel's diagonal.
float edgeFor(float boundsWidth) {
    return kHalfWidth - boundsWidth * 0.5f - 0.1f;
}
const float kEdges[] = {edgeFor(V::barrelSprite.x),
                        edgeFor(std::hypot(V::barrelSprite.x, V::barrelSprite.y))};
float gEdge = kEdges[0];

Barrel place(const BarrelEntry& e, int entry, float y, float xRandom) {
    const float xEdge = gEdge;
    float x = e.x == 1 ? xEdge : e.x == -1 ? -xEdge : e.x == 2 ? xRandom : 0.0f;
    Barrel b{entry, y, e.barrelType == 2, {}};
    Motion fresh = move(e.movType, x, e.rotation, 0, 0);
    b.modes.push_back(fresh);
    if (e.movType >= 1 && e.movType <= 6)
        for (float sign : {-1.0f, 1.0f}) {
            Motion carried = move(e.movType, x, e.rotation, 3 * sign, 2 * sign);
            if (!carried.still()) b.modes.push_back(carried);
        }
    return b;
}

// `following`: a pattern that follows the one being solved; its barrels are numbered 0.
std::vector<Barrel> placeAll(const BarrelPattern& p, float xRandom, bool following) {
    std::vector<Barrel> out;
    float y = 0;
    for (size_t k = 0; k < p.entries.size(); ++k) {
        if (p.entries[k].skipped()) continue;
        y += p.entries[k].difY;
        out.push_back(place(p.entries[k], following ? 0 : static_cast<int>(k + 1), y, xRandom));
    }
    return out;
}

// The first row of a pattern: the first used entry and those level with it.
std::vector<Barrel> firstRow(std::vector<Barrel> all) {
    if (all.empty()) return all;
    float y0 = all.front().y;
    std::erase_if(all, [&](const Barrel& b) { return std::abs(b.y - y0) > 1e-3f; });
    return all;
}

// The scene's launch speed; the model cases below fly other masses too.
float gLaunchSpeed = kShotImpulse / V::playerMass;

float launchSpeed() {
    return gLaunchSpeed;
}

struct Flight {
    bool caught = false;
    float margin = 0;  // apex above the bottom of the catch box
    int overlapSteps = 0;
    int frames = 0;
};

enum class Steer { None, Towards, TowardsLate, Left, Right };
constexpr std::array kSteering{Steer::None, Steer::Towards, Steer::TowardsLate, Steer::Left,
                               Steer::Right};

// Fires from `from` at pose `src` towards `to`, whose motion is at frame `toFrame` at the shot.
Flight fly(const Barrel& from, Pose src, const Barrel& to, const Motion& toMotion, int toFrame,
           Steer steer) {
    const float g = V::gravity * kGravityAfterShot;
    const float a = src.angle * kRad;
    Vec p{src.x, from.y};
    Vec v{-std::sin(a) * launchSpeed(), std::cos(a) * launchSpeed()};
    const Vec playerHalf{V::playerTrigger.x * 0.5f, V::playerTrigger.y * 0.5f};
    const float bodyWidth =
        V::playerSprite.x * std::abs(std::cos(a)) + V::playerSprite.y * std::abs(std::sin(a));
    const float wallHalf = V::wallTrigger.x * 0.5f;
    const float wallX = kHalfWidth + V::wallGap + wallHalf;
    Box walls[2] = {{{-wallX, to.y}, {wallHalf, 1000}, 0}, {{wallX, to.y}, {wallHalf, 1000}, 0}};
    bool inWall[2] = {false, false};

    Flight out;
    float apex = p.y, acc = 0;
    bool entered = false, left = false;
    float catchBottom = 0;
    for (int f = 1; f < 150; ++f) {
        const Pose& target = toMotion.poses[std::min<size_t>(toFrame + f - 1, kMotionFrames - 1)];
        Box tb{{target.x, to.y}, to.half, target.angle};
        acc += kFrame;
        while (acc >= kStep) {
            acc -= kStep;
            v.y += g * kStep;
            p.x += v.x * kStep;
            p.y += v.y * kStep;
            apex = std::max(apex, p.y);
            Box pb{p, playerHalf, src.angle};
            for (int side = 0; side < 2; ++side) {
                bool now = overlaps(pb, walls[side]);
                if (now && !inWall[side]) {
                    p.x = side == 0 ? -kHalfWidth + bodyWidth : kHalfWidth - bodyWidth;
                    pb.c = p;
                }
                inWall[side] = now;
            }
            bool now = overlaps(pb, tb);
            if (now && !entered) {
                entered = true;
                out.frames = f;
                catchBottom = to.y - tb.halfHeight() - pb.halfHeight();
            }
            if (entered && !left) {
                if (now)
                    ++out.overlapSteps;
                else
                    left = true;
            }
        }
        if (steer != Steer::None) {
            float dir = 0;
            if (steer == Steer::Left) dir = -1;
            if (steer == Steer::Right) dir = 1;
            if ((steer == Steer::Towards || (steer == Steer::TowardsLate && f > 15)) &&
                std::abs(target.x - p.x) > 0.2f)
                dir = target.x > p.x ? 1.0f : -1.0f;
            p.x += dir * kSteerSpeed * kFrame;
        }
        if (v.y < 0 && p.y < to.y - 4) break;
    }
    if (!entered) return out;
    out.caught = true;
    out.margin = apex - catchBottom;
    return out;
}

bool good(const Flight& f) {
    return f.caught && f.margin >= kApexMargin && f.overlapSteps >= kMinOverlapSteps;
}

// The worst, over the phases the character may meet, of the best shot the player has.
struct Edge {
    bool ok = false;
    float margin = 0;
};

// `enough`: the margin at which the search for a better shot stops.
Edge shot(const Barrel& from, const Motion& fromMotion, const Barrel& to,
          float enough = kEnoughMargin) {
    // Beyond the rise of a straight-up shot nothing is caught: no need to fly it.
    const float rise = launchSpeed() * launchSpeed() / (2 * -V::gravity * kGravityAfterShot);
    if (to.y - from.y > rise + 2) return {};
    Edge edge{true, 1e9f};
    for (const Motion& toMotion : to.modes) {
        const bool moving = !fromMotion.still() || !toMotion.still();
        const int phases = moving ? kPhases : 1;
        for (int ph = 0; ph < phases; ++ph) {
            const int entryFrame = ph * 17;  // spread over the motions' periods
            // The best margin the player can get; searching stops once it is comfortable.
            std::optional<float> best;
            const int waits = from.automatic ? 1 : kMaxWait;
            for (int w = 0; w < waits && best.value_or(0) < enough; w += moving ? 2 : waits) {
                int fire = entryFrame + (from.automatic ? kAutoDelayFrames : w);
                Pose src = fromMotion.poses[fire];
                for (Steer s : kSteering) {
                    Flight fl = fly(from, src, to, toMotion, fire, s);
                    if (good(fl)) best = std::max(best.value_or(0.0f), fl.margin);
                }
            }
            if (!best) return {};
            edge.margin = std::min(edge.margin, *best);
        }
    }
    return edge;
}

struct Verdict {
    bool passable = false;
    std::string detail;
    float worstMargin = 0;  // the smallest margin along the shots that carry the climb
};

// `next` holds the first rows of every pattern that may follow, each set relative to y 0 at
// this pattern's top barrel plus the gap.
// Shots between the barrels of one pattern, by node and target barrel. Nodes and barrels of a
// pattern cut short are a prefix of the whole pattern's, so its cuts can share one memo.
using EdgeMemo = std::vector<std::vector<std::optional<Edge>>>;

Verdict solve(const BarrelPattern& p, const std::vector<std::vector<Barrel>>& nextRows,
              float xRandom, float gap = kPatternGap, EdgeMemo* shared = nullptr) {
    std::vector<Barrel> all = placeAll(p, xRandom, false);
    const float top = all.back().y;
    struct Node {
        size_t barrel, mode;
    };
    std::vector<Node> nodes;
    std::vector<std::vector<size_t>> nodesOf(all.size());
    for (size_t b = 0; b < all.size(); ++b)
        for (size_t m = 0; m < all[b].modes.size(); ++m) {
            nodesOf[b].push_back(nodes.size());
            nodes.push_back({b, m});
        }
    std::vector<char> passable(nodes.size(), 0);
    std::vector<float> margin(nodes.size(), 0);
    // Exits: a shot into the first row of every pattern that may follow.
    for (size_t n = 0; n < nodes.size(); ++n) {
        const Barrel& from = all[nodes[n].barrel];
        const Motion& fm = from.modes[nodes[n].mode];
        bool everyNext = true;
        float worst = 1e9f;
        for (const auto& row : nextRows) {
            bool any = false;
            float best = -1e9f;
            // Nearest first: the first one that works ends the search.
            std::vector<const Barrel*> order;
            for (const Barrel& t : row) order.push_back(&t);
            auto distance = [&](const Barrel* t) {
                return std::abs(t->modes[0].poses[0].x - fm.poses[0].x) +
                       std::abs(t->y + top + gap - from.y);
            };
            std::sort(order.begin(), order.end(),
                      [&](const Barrel* a, const Barrel* b) { return distance(a) < distance(b); });
            for (const Barrel* t : order) {
                Barrel target = *t;
                target.y += top + gap;
                Edge e = shot(from, fm, target, kApexMargin);
                if (e.ok) {
                    any = true;
                    best = std::max(best, e.margin);
                    break;  // one target of the row is enough
                }
            }
            if (!any) {
                everyNext = false;
                break;
            }
            worst = std::min(worst, best);
        }
        if (everyNext) {
            passable[n] = 1;
            margin[n] = worst;
        }
    }
    // Shots within the pattern, to barrels higher up or level, until nothing changes.
    EdgeMemo own;
    EdgeMemo& memo = shared ? *shared : own;
    if (memo.size() < nodes.size()) memo.resize(nodes.size());
    for (auto& row : memo)
        if (row.size() < all.size()) row.resize(all.size());
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t n = 0; n < nodes.size(); ++n) {
            if (passable[n]) continue;
            const Barrel& from = all[nodes[n].barrel];
            for (size_t b = 0; b < all.size() && !passable[n]; ++b) {
                if (b == nodes[n].barrel || all[b].y < from.y - 1e-3f) continue;
                bool allModes = std::all_of(nodesOf[b].begin(), nodesOf[b].end(),
                                            [&](size_t t) { return passable[t]; });
                if (!allModes) continue;
                auto& e = memo[n][b];
                if (!e) e = shot(from, from.modes[nodes[n].mode], all[b]);
                if (!e->ok) continue;
                float worstAbove = 1e9f;
                for (size_t t : nodesOf[b]) worstAbove = std::min(worstAbove, margin[t]);
                passable[n] = 1;
                margin[n] = std::min(e->margin, worstAbove);
                grew = true;
            }
        }
    }
    Verdict v{true, "", 1e9f};
    std::ostringstream stuck;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const Barrel& b = all[nodes[n].barrel];
        bool inFirstRow = std::abs(b.y - all.front().y) < 1e-3f;
        if (!inFirstRow) continue;
        if (!passable[n]) {
            v.passable = false;
            stuck << " entry " << b.entry << " mode " << nodes[n].mode;
        } else {
            v.worstMargin = std::min(v.worstMargin, margin[n]);
        }
    }
    std::ostringstream dead;
    for (size_t n = 0; n < nodes.size(); ++n)
        if (!passable[n]) dead << " " << all[nodes[n].barrel].entry << "/" << nodes[n].mode;
    v.detail =
        "stuck in the first row:" + stuck.str() + "; no way up from (entry/mode):" + dead.str();
    return v;
}

const BarrelPatternDocument& shipped() {
    const auto& s = shippedBarrelPatterns();
    EXPECT_TRUE(s.ok());
    return s.document;
}

// Only the patterns the generator draws: every list but its last element.
std::vector<const BarrelPattern*> drawn(Difficulty d) {
    std::vector<const BarrelPattern*> out;
    const auto& list = shipped().list(d);
    for (size_t i = 0; i + 1 < list.size(); ++i) out.push_back(&list[i]);
    return out;
}

std::vector<std::vector<Barrel>> rowsOf(const std::vector<Difficulty>& lists, float xRandom) {
    std::vector<std::vector<Barrel>> rows;
    for (Difficulty d : lists)
        for (const BarrelPattern* p : drawn(d))
            rows.push_back(firstRow(placeAll(*p, xRandom, true)));
    return rows;
}

bool hasRandomPlace(const BarrelPattern& p, const std::vector<Difficulty>& followers) {
    auto random = [](const BarrelPattern& q, bool firstRowOnly) {
        float y = -1;
        for (const BarrelEntry& e : q.entries) {
            if (e.skipped()) continue;
            if (firstRowOnly && y >= 0 && e.difY > 1e-3f) break;
            y = 0;
            if (e.x == 2) return true;
        }
        return false;
    };
    if (random(p, false)) return true;
    for (Difficulty d : followers)
        for (const BarrelPattern* q : drawn(d))
            if (random(*q, true)) return true;
    return false;
}

TEST(Reachability, EveryDrawnPatternIsPassableWithMargin) {
    for (float edge : kEdges)
        for (Difficulty d : {Difficulty::Easy, Difficulty::Medium, Difficulty::Hard}) {
            gEdge = edge;
            // Stage 0 strings easy patterns only; later any list may follow any other.
            std::vector<Difficulty> followers =
                d == Difficulty::Easy ? std::vector<Difficulty>{Difficulty::Easy}
                                      : std::vector<Difficulty>{
                                            Difficulty::Easy, Difficulty::Medium, Difficulty::Hard};
            const auto& list = drawn(d);
            for (size_t i = 0; i < list.size(); ++i)
                for (float xRandom : {0.0f, -edge, edge}) {
                    // A random place matters only to a pattern that has one ("x" 2).
                    if (xRandom != 0 && !hasRandomPlace(*list[i], followers)) continue;
                    Verdict v = solve(*list[i], rowsOf(followers, xRandom), xRandom);
                    EXPECT_TRUE(v.passable) << listName(d) << "[" << i << "] edge " << edge
                                            << ", random x " << xRandom << ": " << v.detail;
                    std::printf(
                        "[ measured ] %s[%zu], edge %.2f, random x %+.1f: worst margin on the way "
                        "up %.2f\n",
                        listName(d), i, edge, xRandom, v.worstMargin);
                }
        }
    gEdge = kEdges[0];
}

struct ShotCase {
    const char* name;
    float mass;
    BarrelEntry from, to;
    float rise;
    bool passes;
};

BarrelEntry entry(float rotation, int32_t x, int32_t barrelType, int32_t movType) {
    BarrelEntry e;
    e.rotation = rotation;
    e.x = x;
    e.barrelType = barrelType;
    e.movType = movType;
    return e;
}

// A zone ends where its barrel count runs out, which may cut its last pattern after any entry.
// The coin field starts 5 above the last barrel placed, its first figure anywhere across the
// view; its coins are power coins, so touching one carries the climb on.
std::vector<std::vector<Barrel>> firstCoinFigures() {
    // Each drawn figure at its leftmost, middle and rightmost anchor (coin width `cant` = the
    // scaled sprite; the anchor's margins add grid numbers to it).
    const float scale = (540.0f / 960.0f) * 1.3f;
    const float cant = V::coinSprite.x * scale, coinRadius = V::coinTriggerRadius * scale;
    const auto& figures = shippedCoinPatterns().document.patterns;
    std::vector<std::vector<Barrel>> rows;
    for (size_t f = 0; f + 1 < figures.size(); ++f) {
        const CoinPattern& fig = figures[f];
        float lo = cant + std::abs(float(fig.minX)) - kHalfWidth;
        float hi = kHalfWidth - (cant + std::abs(float(fig.maxX)));
        for (float x0 : {lo, (lo + hi) / 2, hi}) {
            std::vector<Barrel> row;
            for (const CoinCell& c : fig.coins) {
                Barrel coin{0,
                            -cant * float(c.yCant),
                            false,
                            {},
                            {coinRadius * 0.7071f, coinRadius * 0.7071f}};
                coin.modes.push_back(
                    Motion{std::vector<Pose>(kMotionFrames, Pose{x0 + cant * float(c.xCant), 0})});
                row.push_back(coin);
            }
            rows.push_back(row);
        }
    }
    return rows;
}

struct ZoneEndCase {
    Difficulty list;
    size_t index;
    size_t edge;  // into kEdges
};

void PrintTo(const ZoneEndCase& c, std::ostream* os) {
    *os << listName(c.list) << "[" << c.index << "], edge " << kEdges[c.edge];
}

class ZoneEnd : public ::testing::TestWithParam<ZoneEndCase> {};

TEST_P(ZoneEnd, LeadsIntoTheCoinFieldWhereverThePatternIsCut) {
    const ZoneEndCase& c = GetParam();
    // Known dead end: cut after its second entry, the first easy example ends on a barrel at
    // the centre that points right and stands still; a figure on the left is out of its reach
    // and of the one below it.
    const std::vector<std::pair<size_t, size_t>> stuck{{0, 2}};
    static const auto coins = firstCoinFigures();
    gEdge = kEdges[c.edge];
    const BarrelPattern& whole = *drawn(c.list).at(c.index);
    EdgeMemo memo;
    for (size_t cut = whole.entries.size(); cut >= 1; --cut) {
        BarrelPattern p = whole;
        p.entries.resize(cut);
        p.cantBarrels = static_cast<int32_t>(cut);
        if (std::all_of(p.entries.begin(), p.entries.end(),
                        [](const BarrelEntry& e) { return e.skipped(); }))
            continue;
        bool known = c.list == Difficulty::Easy &&
                     std::find(stuck.begin(), stuck.end(), std::pair{c.index, cut}) != stuck.end();
        Verdict v = solve(p, coins, 0, 5, &memo);
        EXPECT_EQ(v.passable, !known) << "cut after entry " << cut << ": " << v.detail;
    }
    gEdge = kEdges[0];
}

std::vector<ZoneEndCase> zoneEndCases() {
    std::vector<ZoneEndCase> out;
    for (Difficulty d : {Difficulty::Easy, Difficulty::Medium, Difficulty::Hard})
        for (size_t i = 0; i < drawn(d).size(); ++i)
            for (size_t e = 0; e < std::size(kEdges); ++e) out.push_back({d, i, e});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryDrawnPattern, ZoneEnd, ::testing::ValuesIn(zoneEndCases()),
                         [](const auto& info) {
                             return std::string(listName(info.param.list)) +
                                    std::to_string(info.param.index) + "_edge" +
                                    std::to_string(info.param.edge);
                         });

TEST(Reachability, TheSolverJudgesSingleShots) {
    const float oldMass = 7;
    const ShotCase cases[] = {
        // The first easy example, entry 3 to entry 6: out of reach for the old launch speed.
        {"45 degrees at the right edge to upright at the left edge, old mass", oldMass,
         entry(45, 1, 1, 0), entry(0, -1, 1, 0), 7.300161f, false},
        {"the same shot, scene mass", V::playerMass, entry(45, 1, 1, 0), entry(0, -1, 1, 0),
         7.300161f, true},
        {"upright straight up one step", V::playerMass, entry(0, 0, 1, 0), entry(0, 0, 1, 0), 7.3f,
         true},
        {"upright beyond the rise of a shot", V::playerMass, entry(0, 0, 1, 0), entry(0, 0, 1, 0),
         22, false},
        {"pointing down at a barrel above", V::playerMass, entry(180, 0, 1, 0), entry(0, 0, 1, 0),
         7.3f, false},
        // An automatic spinner fires at whatever angle it has reached.
        {"automatic spinner to the far edge", V::playerMass, entry(0, -1, 2, 3), entry(0, 1, 1, 0),
         7.3f, false},
        {"normal spinner to the far edge", V::playerMass, entry(0, -1, 1, 3), entry(0, 1, 1, 0),
         7.3f, true},
    };
    for (const auto& c : cases) {
        gLaunchSpeed = kShotImpulse / c.mass;
        Barrel from = place(c.from, 1, 0, 0), to = place(c.to, 2, c.rise, 0);
        bool all = true;
        float margin = 1e9f;
        for (const Motion& m : from.modes) {
            Edge e = shot(from, m, to);
            all = all && e.ok;
            margin = std::min(margin, e.margin);
        }
        EXPECT_EQ(all, c.passes) << c.name;
        if (all) std::printf("[ measured ] %s: margin %.2f\n", c.name, margin);
    }
    // The whole first easy example, which the old launch speed could not climb.
    gLaunchSpeed = kShotImpulse / oldMass;
    EXPECT_FALSE(solve(*drawn(Difficulty::Easy)[0], rowsOf({Difficulty::Easy}, 0), 0).passable);
    gLaunchSpeed = kShotImpulse / V::playerMass;
}

}  // namespace
