#pragma once
// One coin, of a coin field or around a barrel. The character touching it counts it once and
// parks it right of the screen until a later zone places it again; a power coin also throws the
// character upwards.
#include <cstdint>

#include "platform/render.h"
#include "platform/scene.h"

class CoinCollisionScript : public engine::Behaviour {
  public:
    static constexpr int32_t PlayerBounce = 34;  // upward speed given by a power coin

    bool impulse = false;    // set per template: a power coin
    float outOfScreenX = 0;  // the screen's right edge, world x

    CoinCollisionScript() = default;
    explicit CoinCollisionScript(bool power) : impulse(power) {}

    void start() override;
    void onTriggerEnter(engine::GameObject& other) override;

    // The coin sound of the run controller.
    static void PlaySound();

  private:
    engine::RenderWorld* world_ = nullptr;
};
