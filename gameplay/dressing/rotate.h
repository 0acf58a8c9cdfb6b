#pragma once
// A constant spin about the vertical axis, 100 degrees per second of game time.
#include "platform/math.h"
#include "platform/scene.h"

class Rotate : public engine::Behaviour {
  public:
    void start() override;
    void update() override;
    const engine::Vec3& currentAngle() const { return angle; }

  private:
    engine::Vec3 angle;  // grows without wrapping; the transform folds what it is given
    // Found once: two hundred coins spin every frame.
    const engine::Time* clock_ = nullptr;
    engine::Transform* spun_ = nullptr;
};
