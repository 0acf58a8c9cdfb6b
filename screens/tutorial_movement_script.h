#pragma once
// The how-to-play scene's controller (scene 3): the back key and the back button return to
// the menu; the rest is the base's (reload on focus, incoming links).
#include "screens/generic_scene.h"

class TutorialMovementScript : public GenericScene {
  public:
    void onBackPress();
    void update() override;

  protected:
    void onReady() override {}
};
