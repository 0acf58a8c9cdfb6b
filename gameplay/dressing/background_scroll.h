#pragma once
// A background whose texture scrolls upwards without end, `speed` texture turns per second
// of game time.
#include "platform/render.h"
#include "platform/scene.h"

class backgroundScroll : public engine::Behaviour {
  public:
    float speed = 0;
    explicit backgroundScroll(float s = 0) : speed(s) {}
    void start() override;
    void update() override;

  private:
    engine::SpriteRenderer* renderer_ = nullptr;
};
