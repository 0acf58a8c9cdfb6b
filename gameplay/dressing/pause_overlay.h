#pragma once
// Shows the pause overlay (a dimming of the run with "Paused" on it) while the run is paused,
// and hides it again when play resumes; the finished run, which is frozen with time running
// on, shows no overlay. Sits on an object that stays active; the overlay is set in the scene.
#include "platform/scene.h"

class PauseOverlay : public engine::Behaviour {
  public:
    engine::GameObject* overlay = nullptr;

    void start() override;
    void lateUpdate() override;
};
