#pragma once
// The day/night cross-fade of the game scene's background: the day image ("DayBg") fades over
// the night one over 10 seconds of unpaused play, one way per request.
#include <cstdint>

#include "platform/scene.h"

class BgScripts : public engine::Behaviour {
  public:
    engine::GameObject* dayBG = nullptr;
    float alpha = 1;
    int32_t actualAmbient = 0;  // 0: day shown, the next fade goes to night; 1: night shown
    bool executingBGTransition = false;

    void start() override;
    void update() override;
    void startTransition() { executingBGTransition = true; }
    void executeBGTransition();
};
