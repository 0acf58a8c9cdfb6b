#pragma once
// One floating log. It decides whether a character entering its trigger area lands on it: only
// a falling character whose lower third is clear of the log's top does. A whole log then hands
// itself to the character; a broken one vanishes under it.
#include <cstdint>

#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

class FloorScript final : public engine::Behaviour {
  public:
    int32_t floorType = 0;           // 0 carries the character; anything else vanishes under it
    int32_t bounceNormalValue = 30;  // upward speed of the bounce off this log

    void awake() override;
    void start() override;
    void onTriggerEnter(engine::GameObject& other) override;

    // The log drops away: its body turns dynamic with gravity scale 3.
    void removeFloor();

  private:
    engine::Rigidbody2D* body_ = nullptr;
    engine::SpriteRenderer* renderer_ = nullptr;
};
