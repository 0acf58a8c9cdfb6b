#pragma once
// Adapts an object's width to the screen's aspect ratio, once, before the first frame.
#include "platform/math.h"
#include "platform/scene.h"

class AutoScale : public engine::Behaviour {
  public:
    engine::Vec2 scaleOnRatio1{0.1f, 0.1f};  // the scale at an aspect ratio of 1
    engine::Transform* myTrans = nullptr;
    float widthHeightRatio = 0;

    AutoScale() = default;
    explicit AutoScale(engine::Vec2 onRatio1) : scaleOnRatio1(onRatio1) {}
    void start() override;
    void SetScale();
};
