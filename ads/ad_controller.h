#pragma once
// The behaviour both ad controllers are: AdmobController (the menu's) and GameOverAD (the
// game-over screen's). They differ only in an AdControllerPolicy: where the ad unit ids come
// from, what loads once the SDK is up, two log lines, and what three formats do on closing.
// Each keeps its own class and its own Instance.
//
// Every status line goes to the log at once and again, prefixed "------- ", in the next frame
// through the SDK's main-thread queue. A failed load of a full-screen format is retried after
// 1 s, doubling to at most 64 s, until a load succeeds (which resets the wait).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ads/ad_event_list.h"
#include "platform/ads_sdk.h"
#include "platform/scene.h"

struct AdControllerPolicy {
    // Banner, interstitial, rewarded and app-open ids: read from the settings keys (true) or
    // taken from the fields set in the scene (false). The id log line comes with the first.
    bool idsFromSettings = true;
    // Logs "Admob start " before initialising.
    bool logStartBeforeInit = false;
    // On initialisation: every format (true), or "Intialization complete" and the two
    // rewarded formats only (false).
    bool loadAllOnInit = true;
    int bannerClosedScene = -1;  // scene loaded when a banner's full-screen content closes
    bool interstitialClosedReloadsAndPlays = true;
    int rewardedInterstitialClosedScene = -1;
};

class AdController : public engine::Behaviour {
  public:
    // Wall clock of the app-open expiry; tests replace it.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static Clock clock;

    static constexpr int kFirstRetrySeconds = 1;
    static constexpr int kLongestRetrySeconds = 64;

    // Fields, in their declared order.
    const std::chrono::hours APPOPEN_TIMEOUT{4};
    std::chrono::system_clock::time_point appOpenExpireTime{};
    std::shared_ptr<engine::ads::FullScreenAd> appOpenAd;
    std::shared_ptr<engine::ads::BannerView> bannerView;
    std::shared_ptr<engine::ads::FullScreenAd> interstitialAd;
    std::shared_ptr<engine::ads::FullScreenAd> rewardedAd;
    std::shared_ptr<engine::ads::FullScreenAd> rewardedInterstitialAd;
    AdEventList OnAdLoadedEvent, OnAdFailedToLoadEvent, OnAdOpeningEvent, OnAdFailedToShowEvent,
        OnUserEarnedRewardEvent, OnAdClosedEvent;
    std::string json_id_link;
    std::string Banner_id, Interstial_id, Reward_id, RewardedInterstitial_id, App_open_id;
    bool isreadytoopen = true;

    void IntializationAdmob();
    void RequestBannerAd();
    void DestroyBannerAd();
    void HideBannerAd();
    void RequestAndLoadInterstitialAd();
    void ShowInterstitialAd();
    void DestroyInterstitialAd();
    void RequestAndLoadRewardedAd();
    void ShowRewardedAd();
    void RequestAndLoadRewardedInterstitialAd();
    void ShowRewardedInterstitialAd();
    bool IsAppOpenAdAvailable() const;
    void RequestAndLoadAppOpenAd();
    void DestroyAppOpenAd();
    void ShowAppOpenAd();
    void OpenAdInspector();
    void LoadUmpScene() {}

    // The wait before the next retry of a format's failed load, in seconds.
    int retryDelay(engine::ads::AdFormat format) const { return backoff_[index(format)]; }

    void awake() override;
    void start() override;
    void onApplicationPause(bool paused) override;
    ~AdController() override;

  protected:
    explicit AdController(const AdControllerPolicy& policy) : policy_(policy) {}
    virtual void becomeInstance() = 0;

  private:
    using AdFormat = engine::ads::AdFormat;
    struct LoadTexts {
        const char* error;
        const char* loaded;
        const char* empty;
    };

    void HandleInitCompleteAction();
    engine::ads::AdRequest CreateAdRequest() const;
    void SetupInterstitialCallbacks();
    void PrintStatus(const std::string& message);
    engine::Routine Daily_reopenAdd();

    engine::ads::AdsSdk* sdk() const;
    // The id of a format's load, with its log lines in the policy's order.
    std::string beginLoad(AdFormat format, const char* key, const std::string& field,
                          const char* requesting);
    void load(AdFormat format, const std::string& id,
              std::function<void(std::shared_ptr<engine::ads::FullScreenAd>)> store,
              LoadTexts texts);
    void retryLater(AdFormat format);
    void requestAgain(AdFormat format);
    void attachFullScreenEvents(engine::ads::FullScreenAd& ad, const char* name,
                                std::function<void()> onClosed,
                                std::function<void()> onFailedToShow);
    void paidStatus(const char* text, const engine::ads::AdValue& value);
    // Wraps a callback so that it does nothing once this controller is gone.
    template <class F>
    auto guarded(F f) {
        return [alive = std::weak_ptr<char>(alive_), f = std::move(f)](auto&&... args) mutable {
            if (!alive.expired()) f(std::forward<decltype(args)>(args)...);
        };
    }
    static int index(AdFormat f) { return static_cast<int>(f); }

    AdControllerPolicy policy_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    int backoff_[5] = {kFirstRetrySeconds, kFirstRetrySeconds, kFirstRetrySeconds,
                       kFirstRetrySeconds, kFirstRetrySeconds};
    engine::RoutineHandle retry_[5];
};
