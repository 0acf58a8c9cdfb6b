/*
 * Loads, shows and replaces banner and full-screen ads through the platform's ads SDK. start()
 * initialises the SDK, whose completion callback queues the first loads on the main thread. A
 * full-screen load gets its id from beginLoad and goes out through load, which either stores the
 * ad with its event handlers or schedules another try through retryLater and requestAgain. The
 * show methods for interstitial and rewarded ads clear isreadytoopen, which keeps an app-open ad
 * from appearing on a pause; closing a rewarded or app-open ad sets it again after a delay.
 */
#include "ads/ad_controller.h"

#include <algorithm>
#include <charconv>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "service/config.h"
#include "service/constants.h"

using engine::ads::AdError;
using engine::ads::AdFormat;
using engine::ads::AdValue;
using engine::ads::FullScreenAd;
using engine::ads::Reward;
using PelkoJump::Constants;

// The expiry stamp of an app-open ad and the later check against it both read this function, so a
// replacement clock governs the two alike.
AdController::Clock AdController::clock = [] { return std::chrono::system_clock::now(); };

namespace {
// A double as .NET writes it by default: the shortest text that reads back the same.
std::string numberText(double value) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer is large enough and to_string is a mere fallback.
    char buf[32];
    // Without a format argument to_chars picks the shortest exact text: 10.0 becomes "10", where
    // std::to_string would give "10.000000".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}
}  // namespace

// alive_ goes with the other members after this body, and from then on the guarded callbacks that
// the SDK still holds do nothing.
AdController::~AdController() {
    // The banner belongs to the screen that asked for it: it does not stay over the next one.
    if (bannerView) bannerView->destroy();
}

// Looked up afresh on each call and null when the engine has no ads SDK, so test the result before
// using it.
engine::ads::AdsSdk* AdController::sdk() const {
    return engine().find<engine::ads::AdsSdk>();
}

void AdController::awake() {
    engine::log::info("Admob start 1");
    // The base class has no Instance of its own; the derived class records itself in its static
    // pointer here.
    becomeInstance();
}

void AdController::start() {
    if (policy_.logStartBeforeInit) engine::log::info("Admob start ");
    IntializationAdmob();
}

// Acts on the way into the background, not on the return. The flag is false once an interstitial
// or rewarded ad has been shown, so a pause during such an ad does not put an app-open ad on top
// of it.
void AdController::onApplicationPause(bool paused) {
    if (paused && isreadytoopen) ShowAppOpenAd();
}

void AdController::PrintStatus(const std::string& message) {
    engine::log::info(message);
    // The closure owns its own copy of the text, because message is a reference that may be gone
    // when the queue runs it.
    auto second = [line = "------- " + message] { engine::log::info(line); };
    if (auto* s = sdk())
        s->raiseOnMainThread(std::move(second));
    else
        engine().post(std::move(second));
}

void AdController::IntializationAdmob() {
    auto* s = sdk();
    if (!s) {
        engine::log::error("AdmobController: no ads SDK in this build");
        return;
    }
    // Set before initialize, so the setting is in place before the first ad can be loaded or
    // shown.
    s->setiOSAppPauseOnBackground(true);
    s->initialize(guarded([this] { HandleInitCompleteAction(); }));
}

void AdController::HandleInitCompleteAction() {
    engine::log::info("Initialization complete.");
    // The loads start routines and change controller state, so they are moved to the main thread's
    // queue. This second guard is needed because the controller can be destroyed between the
    // completion callback and the queued step.
    sdk()->raiseOnMainThread(guarded([this] {
        if (policy_.loadAllOnInit) {
            RequestAndLoadAppOpenAd();
            RequestAndLoadInterstitialAd();
            RequestAndLoadRewardedAd();
            RequestAndLoadRewardedInterstitialAd();
            RequestBannerAd();
        } else {
            engine::log::info("Intialization complete");
            RequestAndLoadRewardedAd();
            RequestAndLoadRewardedInterstitialAd();
        }
    }));
}

engine::ads::AdRequest AdController::CreateAdRequest() const {
    return {{PelkoJump::Config::current().AD_KEYWORD}};
}

// Starts a load by cancelling the format's waiting retry and choosing the id. A null key marks a
// format without a settings entry, which uses its scene field under either policy.
std::string AdController::beginLoad(AdFormat format, const char* key, const std::string& field,
                                    const char* requesting) {
    // Without this a request made by hand and the scheduled retry would both go out, giving two
    // loads of one format.
    if (retry_[index(format)]) {
        stopRoutine(retry_[index(format)]);
        retry_[index(format)] = {};
    }
    if (!policy_.idsFromSettings || !key) {
        PrintStatus(requesting);
        return field;
    }
    std::string id = settings().getString(key);
    engine::log::info(std::string("Loaded ") + key + ":" + id);
    PrintStatus(requesting);
    return id;
}

// Common path of the four full-screen formats. The answer has three outcomes: an error, an ad, or
// neither; the first and last both lead to a retry, and store runs only with a non-null ad.
void AdController::load(AdFormat format, const std::string& id,
                        std::function<void(std::shared_ptr<FullScreenAd>)> store, LoadTexts texts) {
    auto* s = sdk();
    if (!s) return;
    s->load(format, id, CreateAdRequest(), engine::ads::ScreenOrientation::Portrait,
            guarded([this, format, store = std::move(store), texts](
                        std::shared_ptr<FullScreenAd> ad, std::optional<AdError> error) {
                if (error) {
                    PrintStatus(texts.error + error->message);
                    retryLater(format);
                } else if (ad) {
                    PrintStatus(texts.loaded);
                    // Success alone resets the wait: after failures that waited 1, 2 and 4 s, a
                    // loaded ad makes the next failure wait 1 s again.
                    backoff_[index(format)] = kFirstRetrySeconds;
                    store(std::move(ad));
                } else {
                    PrintStatus(texts.empty);
                    retryLater(format);
                }
            }));
}

// A failed load asks again later, not at once: with no id stored every answer is a failure,
// and asking at once would be a request each frame for as long as the scene lives.
void AdController::retryLater(AdFormat format) {
    int i = index(format);
    int delay = backoff_[i];
    // delay keeps the old value for this retry while the doubled one is saved for the next. The
    // waits run 1, 2, 4 and so on up to 64, where min(128, 64) holds them.
    backoff_[i] = std::min(delay * 2, kLongestRetrySeconds);
    // Keeps at most one retry waiting for each format.
    if (retry_[i]) stopRoutine(retry_[i]);
    // The values are passed as parameters, not captured: a coroutine copies its parameters into
    // its frame, while captures would live in this temporary lambda, which is gone by the time the
    // routine resumes.
    retry_[i] = startRoutine([](AdController* self, AdFormat f, double until) -> engine::Routine {
        co_await engine::WaitUntil([self, until] { return self->time().unscaledTime >= until; });
        // Must be cleared before requestAgain. That call reaches beginLoad, which stops the
        // routine of a set handle, and here that would be the very routine now running.
        self->retry_[index(f)] = {};
        self->requestAgain(f);
    }(this, format, time().unscaledTime + delay));
}

void AdController::requestAgain(AdFormat format) {
    switch (format) {
        case AdFormat::Interstitial:
            return RequestAndLoadInterstitialAd();
        case AdFormat::Rewarded:
            return RequestAndLoadRewardedAd();
        case AdFormat::RewardedInterstitial:
            return RequestAndLoadRewardedInterstitialAd();
        case AdFormat::AppOpen:
            return RequestAndLoadAppOpenAd();
        // Banners do not go through load, so no retry is scheduled for them; the case keeps the
        // switch complete.
        case AdFormat::Banner:
            return;
    }
}

void AdController::paidStatus(const char* text, const AdValue& value) {
    PrintStatus(std::string(text) + " (currency: " + value.currencyCode +
                ", value: " + std::to_string(value.value));
}

// Binds the handlers common to the full-screen formats, with name as the prefix of their status
// lines. onClosed must be callable, since it is called without a test; onFailedToShow may be null.
void AdController::attachFullScreenEvents(FullScreenAd& ad, const char* name,
                                          std::function<void()> onClosed,
                                          std::function<void()> onFailedToShow) {
    std::string n = name;
    auto& e = ad.events;
    const bool appOpen = ad.format() == AdFormat::AppOpen;
    // The handlers capture copies of the name and callbacks because they stay with the ad long
    // after this call has returned.
    e.onAdFullScreenContentOpened = guarded([this, n, appOpen] {
        PrintStatus(n + (appOpen ? " ad opened." : " ad opening."));
        OnAdOpeningEvent.Invoke();
    });
    e.onAdFullScreenContentClosed = guarded([this, n, onClosed] {
        PrintStatus(n + " ad closed.");
        onClosed();
    });
    e.onAdImpressionRecorded =
        guarded([this, n] { PrintStatus(n + " ad recorded an impression."); });
    e.onAdClicked = guarded([this, n] { PrintStatus(n + " ad recorded a click."); });
    e.onAdFullScreenContentFailed = guarded([this, n, onFailedToShow](const AdError& error) {
        PrintStatus(n + " ad failed to show with error: " + error.message);
        // Interstitial and app-open ads pass no callback, so a failed show is only logged; the two
        // rewarded formats request a new ad.
        if (onFailedToShow) onFailedToShow();
    });
    e.onAdPaid = guarded([this, paid = n + " ad received a paid event."](const AdValue& value) {
        paidStatus(paid.c_str(), value);
    });
}

// Banner

void AdController::RequestBannerAd() {
    std::string id = beginLoad(AdFormat::Banner, "banner_id", Banner_id, "Requesting Banner ad.");
    auto* s = sdk();
    if (!s) return;
    // The old view is destroyed before its successor is created, so two banners do not share the
    // bottom of the screen.
    if (bannerView) bannerView->destroy();
    bannerView = s->createBanner(id, engine::ads::AdPosition::Bottom);
    auto& b = *bannerView;
    // The handlers are attached before loadAd is called at the end, so even an immediate answer
    // finds them in place.
    b.onBannerAdLoaded = guarded([this] {
        PrintStatus("Banner ad loaded.");
        OnAdLoadedEvent.Invoke();
    });
    b.onBannerAdLoadFailed = guarded([this](const AdError& error) {
        PrintStatus("Banner ad failed to load with error: " + error.message);
        // A failed banner load ends here with its listeners told; it has no backoff of its own.
        OnAdFailedToLoadEvent.Invoke();
    });
    b.events.onAdImpressionRecorded =
        guarded([this] { PrintStatus("Banner ad recorded an impression."); });
    b.events.onAdClicked = guarded([this] { PrintStatus("Banner ad recorded a click."); });
    b.events.onAdFullScreenContentOpened = guarded([this] {
        PrintStatus("Banner ad opening.");
        OnAdOpeningEvent.Invoke();
    });
    b.events.onAdFullScreenContentClosed = guarded([this] {
        PrintStatus("Banner ad closed.");
        OnAdClosedEvent.Invoke();
        // Scene index 0 is valid, so a negative number stands for staying in the scene. The load
        // comes after the listeners have run.
        if (policy_.bannerClosedScene >= 0) scenes().loadScene(policy_.bannerClosedScene);
    });
    b.events.onAdPaid = guarded(
        [this](const AdValue& value) { paidStatus("Banner ad received a paid event.", value); });
    b.loadAd(CreateAdRequest());
}

void AdController::DestroyBannerAd() {
    if (bannerView) bannerView->destroy();
}

void AdController::HideBannerAd() {
    engine::log::info("Inner hide banner ");
    if (bannerView) {
        bannerView->hide();
        bannerView->destroy();
    }
}

// Interstitial

void AdController::RequestAndLoadInterstitialAd() {
    std::string id =
        beginLoad(AdFormat::Interstitial, "inter_id", Interstial_id, "Requesting Interstitial ad.");
    if (interstitialAd) interstitialAd->destroy();
    load(AdFormat::Interstitial, id,
         [this](std::shared_ptr<FullScreenAd> ad) {
             // The member must be set first, since SetupInterstitialCallbacks takes the ad from
             // it.
             interstitialAd = std::move(ad);
             SetupInterstitialCallbacks();
         },
         {"Interstitial ad failed to load with error: ", "Interstitial ad loaded.",
          "Interstitial ad failed to load."});
}

void AdController::SetupInterstitialCallbacks() {
    attachFullScreenEvents(
        *interstitialAd, "Interstitial",
        [this] {
            // With the policy flag set, closing requests the next ad, tells the listeners and then
            // loads the game scene. Without it the listeners alone decide what follows.
            if (policy_.interstitialClosedReloadsAndPlays) {
                RequestAndLoadInterstitialAd();
                OnAdClosedEvent.Invoke();
                scenes().loadScene(Constants::GAME_SCENE);
            } else {
                OnAdClosedEvent.Invoke();
            }
        },
        nullptr);
}

void AdController::ShowInterstitialAd() {
    engine::log::info("Show interstitial ads " +
                      (interstitialAd ? interstitialAd->toString() : std::string()));
    if (interstitialAd && interstitialAd->canShowAd()) {
        isreadytoopen = false;
        interstitialAd->show();
    } else {
        PrintStatus("Interstitial ad is not ready yet.");
        // Nothing is shown for this call; the request prepares a later one. It also replaces a
        // waiting retry, so it goes out at once instead of after up to 64 s, but the backoff is
        // not reset.
        RequestAndLoadInterstitialAd();
    }
}

void AdController::DestroyInterstitialAd() {
    if (interstitialAd) interstitialAd->destroy();
}

// Rewarded

void AdController::RequestAndLoadRewardedAd() {
    std::string id =
        beginLoad(AdFormat::Rewarded, "reward_id", Reward_id, "Requesting Rewarded ad.");
    load(AdFormat::Rewarded, id,
         [this](std::shared_ptr<FullScreenAd> ad) {
             rewardedAd = std::move(ad);
             attachFullScreenEvents(
                 *rewardedAd, "Rewarded",
                 [this] {
                     RequestAndLoadRewardedAd();
                     // Lets app-open ads appear again shortly after the close, once the routine's
                     // delay has passed.
                     startRoutine(Daily_reopenAdd());
                     OnAdClosedEvent.Invoke();
                     // The close handler does not look at the reward, so the game scene follows
                     // whether or not one was granted.
                     scenes().loadScene(Constants::GAME_SCENE);
                 },
                 [this] { RequestAndLoadRewardedAd(); });
         },
         {"Rewarded ad failed to load with error: ", "Rewarded ad loaded.",
          "Rewarded ad failed to load."});
}

void AdController::ShowRewardedAd() {
    // Unlike the interstitial's show method, this one requests nothing when no ad is held; it
    // leaves that to the load or retry already started.
    if (!rewardedAd) {
        PrintStatus("Rewarded ad is not ready yet.");
        return;
    }
    // Cleared before show, because showing the ad may itself bring a pause.
    isreadytoopen = false;
    rewardedAd->show(guarded([this](const Reward& reward) {
        // Cleared again because a Daily_reopenAdd left from an earlier ad may have set the flag
        // while this one was on screen.
        isreadytoopen = false;
        PrintStatus("Rewarded ad granted a reward: " + numberText(reward.amount));
        // The scene's reward hook (the screens' onAdRewarded) is bound here.
        OnUserEarnedRewardEvent.Invoke();
    }));
}

// Rewarded interstitial

void AdController::RequestAndLoadRewardedInterstitialAd() {
    // The result is not needed: with a null key it is the same field that load receives below. The
    // call is made for its cancelled retry and its status line.
    beginLoad(AdFormat::RewardedInterstitial, nullptr, RewardedInterstitial_id,
              "Requesting Rewarded Interstitial ad.");
    load(AdFormat::RewardedInterstitial, RewardedInterstitial_id,
         [this](std::shared_ptr<FullScreenAd> ad) {
             rewardedInterstitialAd = std::move(ad);
             attachFullScreenEvents(
                 *rewardedInterstitialAd, "Rewarded interstitial",
                 [this] {
                     RequestAndLoadRewardedInterstitialAd();
                     startRoutine(Daily_reopenAdd());
                     OnAdClosedEvent.Invoke();
                     if (policy_.rewardedInterstitialClosedScene >= 0)
                         scenes().loadScene(policy_.rewardedInterstitialClosedScene);
                 },
                 [this] { RequestAndLoadRewardedInterstitialAd(); });
         },
         {"Rewarded interstitial ad failed to load with error: ",
          "Rewarded interstitial ad loaded.", "Rewarded interstitial ad failed to load."});
}

void AdController::ShowRewardedInterstitialAd() {
    if (!rewardedInterstitialAd) {
        PrintStatus("Rewarded interstitial ad is not ready yet.");
        return;
    }
    isreadytoopen = false;
    rewardedInterstitialAd->show(guarded([this](const Reward& reward) {
        isreadytoopen = false;
        PrintStatus("Rewarded interstitial granded a reward: " + numberText(reward.amount));
        OnUserEarnedRewardEvent.Invoke();
    }));
}

// App open

bool AdController::IsAppOpenAdAvailable() const {
    // The comparison is strict, so an ad loaded at 10:00 counts as available until just before
    // 14:00 and as expired at 14:00 itself.
    return appOpenAd && appOpenAd->canShowAd() && clock() < appOpenExpireTime;
}

void AdController::RequestAndLoadAppOpenAd() {
    std::string id =
        beginLoad(AdFormat::AppOpen, "appOpen_id", App_open_id, "Requesting App Open ad.");
    // This also clears the pointer, so IsAppOpenAdAvailable answers false until the new ad
    // arrives.
    DestroyAppOpenAd();
    load(AdFormat::AppOpen, id,
         [this](std::shared_ptr<FullScreenAd> ad) {
             appOpenAd = std::move(ad);
             // The lifetime counts from the moment the ad arrived, not from its request.
             appOpenExpireTime = clock() + APPOPEN_TIMEOUT;
             attachFullScreenEvents(
                 *appOpenAd, "App open",
                 [this] {
                     RequestAndLoadAppOpenAd();
                     startRoutine(Daily_reopenAdd());
                     OnAdClosedEvent.Invoke();
                 },
                 nullptr);
         },
         {"App open ad failed to load with error: ",
          "App Open ad loaded. Please background the app and return.",
          "App open ad failed to load."});
}

void AdController::DestroyAppOpenAd() {
    if (appOpenAd) {
        appOpenAd->destroy();
        appOpenAd = nullptr;
    }
}

void AdController::ShowAppOpenAd() {
    if (IsAppOpenAdAvailable()) appOpenAd->show();
}

void AdController::OpenAdInspector() {
    PrintStatus("Opening Ad inspector.");
    auto* s = sdk();
    if (!s) return;
    s->openAdInspector(guarded([this](std::optional<AdError> error) {
        if (error)
            PrintStatus("Ad inspector failed to open with error: " + error->toString());
        else
            PrintStatus("Ad inspector opened successfully.");
    }));
}

// Waits two seconds before allowing app-open ads again, so a pause right around the closing of
// another ad does not trigger one.
engine::Routine AdController::Daily_reopenAdd() {
    co_await engine::WaitForSeconds{2};
    isreadytoopen = true;
}
