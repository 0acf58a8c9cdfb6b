#pragma once
// Removes the full-screen fade image once its fade animation has ended (bound to the
// animation's end event).
#include "platform/scene.h"

class fadeAnimationScript : public engine::Behaviour {
  public:
    engine::GameObject* fadeImage = nullptr;
    void onFadeEnd() {
        if (fadeImage) fadeImage->setActive(false);
    }
};
