#pragma once
// The game-over screen's ad controller: every id from the fields set in the scene, only the
// two rewarded formats load at start, closing an interstitial or a banner's page loads no
// scene, and closing a rewarded interstitial starts a run.
#include "ads/ad_controller.h"

class GameOverAD : public AdController {
  public:
    // The most recent live controller; cleared when it goes.
    static GameOverAD* Instance;

    GameOverAD();
    ~GameOverAD() override;

  protected:
    void becomeInstance() override { Instance = this; }
};
