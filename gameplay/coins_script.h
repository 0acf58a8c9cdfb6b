#pragma once
// The coin field generator: stacks coin figures upwards at random places across the screen,
// up to 100 coins a zone, from one pool filled when the scene loads. lastCoinY, the height of
// the last coin placed, is what the zone schedule watches.
//
// The pool and edges are shared (static) and valid while the game scene is loaded; after the
// generator has gone the pool is empty and CreateZone does nothing.
#include <cstdint>
#include <vector>

#include "gameplay/patterns/pattern_reader.h"
#include "platform/scene.h"

class CoinsScript : public engine::Behaviour {
  public:
    static constexpr int32_t kZoneCapacity = 100;

    // Set in the scene.
    engine::Template coin;  // instances carry CoinCollisionScript
    int32_t coinCant = 100;

    static std::vector<engine::GameObject*> coins;
    static float lastCoinY;  // -500 until the first zone is built
    // The coin document the zones draw from; the shipped one unless a test swaps it.
    static const LevelPatterns::CoinPatternDocument* patterns;
    static float cant;  // coin width in world units, also the figures' grid step
    static float leftCameraEdge;
    static float rightCameraEdge;

    void awake() override;
    void onDestroy() override;

    // Lays out one zone upwards from `initY` and sets lastCoinY. Allocation-free.
    static void CreateZone(float initY);
};
