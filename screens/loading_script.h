#pragma once
// The loading scene's controller (scene 0, the first scene). Its start step asks for the menu
// and, in the same step, signs the player in one of three ways (launch link, stored token,
// companion app) and gives the score keys their first values on the very first launch.
//
// The sign-in and the loads it leads to run on the session, not on this controller: the
// loading scene is replaced one frame later, and the answers must still land (the token of a
// link stored, the profile and the season loaded).
#include "platform/animation.h"
#include "platform/ui.h"
#include "screens/generic_scene.h"

class LoadingScript : public GenericScene {
  public:
    // Scene data: the fade's animator (bool "Transition") and the image whose alpha it drives
    // to exactly 1.
    engine::Animator* animator = nullptr;
    engine::Image* fadeImage = nullptr;

    void start() override;
    void update() override;
    void onApplicationFocus(bool focused) override;

  protected:
    void onReady() override;

  private:
    void initApp();
    void InitScoreData();
    engine::Routine transition();
};
