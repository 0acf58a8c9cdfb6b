#pragma once
// One barrel cannon: moves or turns every frame by its motion type, shows its kind by its
// sprite, and turns translucent while the character sits in it. Barrels are pooled: the zone
// generator re-places and re-types them, and the rates they had carry over.
#include <cstdint>

#include "platform/render.h"
#include "platform/scene.h"

class BarrelScript final : public engine::Behaviour {
  public:
    int32_t movType = 0;     // 0 still, 1..4 swings and spin, 5 slide, 6 slide and spin
    int32_t barrelType = 0;  // 1 normal; 2 automatic (fires by itself); others look automatic
    float rotateCant = 0;    // degrees per frame
    float movCant = 0;       // slide rate: movCant * 0.1 world units per frame
    float leftPos = 0;       // slide bounds of the centre, fixed at the first start
    float rightPos = 0;
    engine::SpriteRenderer* sprite = nullptr;

    void start() override;
    void update() override;

    void setBarrelType(int type);
    void startBlinking();
    void stopBlink();
    int getBarrelType() const { return barrelType; }
    void setMovType(int type) { movType = type; }
};
