#pragma once
// The menu's ad controller. Banner, interstitial, rewarded and app-open ids come from the
// settings keys the ad configuration client stores, read afresh at every load; the rewarded
// interstitial's from its field. Closing a rewarded ad or an interstitial starts a run.
#include "ads/ad_controller.h"

class AdmobController : public AdController {
  public:
    // The most recent live controller; cleared when it goes.
    static AdmobController* Instance;

    AdmobController();
    ~AdmobController() override;

  protected:
    void becomeInstance() override { Instance = this; }
};
