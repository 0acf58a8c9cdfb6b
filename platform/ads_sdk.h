#pragma once
// Mobile ads SDK seam: initialisation, one load per format with an ad unit id and a request,
// ad handles that say whether they can be shown, their events, the banner, and the ad
// inspector. Backends: platform/testads/ (the in-process test ad network; the desktop's
// stand-in and the one the tests use). A phone build adds the real SDK behind this header.
//
// Threading: a backend may call back from any thread. Everything game code runs must reach
// the main thread first, through raiseOnMainThread (the engine's main-thread queue).
//
// Lifetime: handles are shared; the game keeps the ones it wants. A callback passed to a load
// may run after its caller is gone: callers guard what they capture.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::ads {

enum class AdFormat { Banner, Interstitial, Rewarded, RewardedInterstitial, AppOpen };
const char* formatName(AdFormat format);

struct AdError {
    int code = 0;
    std::string message;
    // "Code: 3, Message: No fill.", as the text form of an SDK error.
    std::string toString() const;
};

// Money an impression earned: value in micros of the currency.
struct AdValue {
    std::string currencyCode;
    int64_t value = 0;
};

struct Reward {
    std::string type;
    double amount = 0;
};

struct AdRequest {
    std::vector<std::string> keywords;
};

enum class ScreenOrientation { Portrait, Landscape };
enum class AdPosition { Bottom, Top };

// Events shared by every format. Each runs on the thread the backend reports from.
struct AdEvents {
    std::function<void()> onAdFullScreenContentOpened;
    std::function<void()> onAdFullScreenContentClosed;
    std::function<void()> onAdImpressionRecorded;
    std::function<void()> onAdClicked;
    std::function<void(const AdError&)> onAdFullScreenContentFailed;
    std::function<void(const AdValue&)> onAdPaid;
};

// An interstitial, rewarded, rewarded interstitial or app-open ad, once loaded.
class FullScreenAd {
  public:
    virtual ~FullScreenAd() = default;
    virtual AdFormat format() const = 0;
    virtual const std::string& adUnitId() const = 0;
    // False once shown or destroyed: an ad is shown at most once.
    virtual bool canShowAd() const = 0;
    // Rewarded formats call `onReward` when the reward is earned; others ignore it.
    virtual void show(std::function<void(const Reward&)> onReward = {}) = 0;
    virtual void destroy() = 0;
    virtual std::string toString() const = 0;
    AdEvents events;
};

using LoadCallback = std::function<void(std::shared_ptr<FullScreenAd>, std::optional<AdError>)>;

class BannerView {
  public:
    virtual ~BannerView() = default;
    virtual const std::string& adUnitId() const = 0;
    virtual void loadAd(const AdRequest& request) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void destroy() = 0;
    AdEvents events;
    std::function<void()> onBannerAdLoaded;
    std::function<void(const AdError&)> onBannerAdLoadFailed;
};

class AdsSdk {
  public:
    virtual ~AdsSdk() = default;

    virtual void setiOSAppPauseOnBackground(bool pause) = 0;
    // Completes once, asynchronously.
    virtual void initialize(std::function<void()> onComplete) = 0;
    // Each load answers once, asynchronously, with an ad or an error.
    virtual void load(AdFormat format, const std::string& adUnitId, const AdRequest& request,
                      ScreenOrientation orientation, LoadCallback onLoaded) = 0;
    // Full-width anchored adaptive banner; not loaded yet.
    virtual std::shared_ptr<BannerView> createBanner(const std::string& adUnitId,
                                                     AdPosition position) = 0;
    // Answers once: no error when the inspector opened.
    virtual void openAdInspector(std::function<void(std::optional<AdError>)> onDone) = 0;
    // Runs `fn` on the main thread in a coming frame. Thread-safe.
    virtual void raiseOnMainThread(std::function<void()> fn) = 0;
};

}  // namespace engine::ads
