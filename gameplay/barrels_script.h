#pragma once
// The barrel zone generator: stacks barrel patterns into tall columns of barrels, with the coins
// some patterns place around them. Barrels and barrel coins come from two pools filled once when
// the scene loads; building a zone only re-places, re-turns and re-types pooled objects.
//
// The pools and counters are shared (static) and valid while the game scene is loaded; after
// the generator has gone the slots read null and CreateZone does nothing.
#include <array>
#include <cstdint>
#include <string_view>

#include "gameplay/patterns/pattern_reader.h"
#include "platform/math.h"
#include "platform/scene.h"

class BarrelScript;

class BarrelsScript : public engine::Behaviour {
  public:
    static constexpr int kPoolSize = 100;

    // Set in the scene.
    engine::Template barrel;      // instances carry BarrelScript
    engine::Template barrelCoin;  // instances carry CoinCollisionScript

    static std::array<engine::GameObject*, kPoolSize> barrels;
    static std::array<engine::GameObject*, kPoolSize> barrelsCoins;
    static float lastBarrelY;   // y of the last placed barrel of the newest zone
    static int32_t maxBarrels;  // pattern entries a zone consumes, MIN_BARRELS..MAX_BARRELS
    // The barrel document the zones draw from; the shipped one unless a test swaps it.
    static const LevelPatterns::BarrelPatternDocument* patterns;
    static engine::Vec3 LeftDownSide;  // world corners of the screen, taken in awake
    static engine::Vec3 RightTopSide;
    static int32_t coinIndex;  // next free barrel coin of the zone being built

    void awake() override;
    void onDestroy() override;

    // Lays out one zone upwards from `initY` and sets lastBarrelY. Allocation-free.
    static void CreateZone(float initY);
    // maxBarrels grows by `cant`, never above MAX_BARRELS.
    static void addMaxBarrels(int cant);
    // True when `data` is present and has the member `key`. The typed entry always holds its
    // required members; "ignore" and "coins" only when the document gave them.
    static bool JsonDataContainsKey(const LevelPatterns::BarrelEntry* data, std::string_view key);

    // One pattern by the difficulty rule (easy while maxBarrels <= 10, else any of the three),
    // never the last of its list. Null only when no list has a pattern.
    static const LevelPatterns::BarrelPattern* getPattern();
    static const LevelPatterns::BarrelPattern* getEasyPatterns();
    static const LevelPatterns::BarrelPattern* getMediumPatterns();
    static const LevelPatterns::BarrelPattern* getHardPatterns();

  private:
    static const LevelPatterns::BarrelPattern* draw(LevelPatterns::Difficulty difficulty);
    static void placeCoins(const LevelPatterns::BarrelEntryCoins& coins, engine::Vec3 at);

    static std::array<BarrelScript*, kPoolSize> scripts_;
    static bool surplusReported_;
};
