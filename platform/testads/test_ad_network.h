#pragma once
// The test ad network: an in-process, deterministic AdsSdk. Loads answer after `loadDelay`
// seconds of real frame time: an ad for an accepted test id, an error for an empty or
// unknown one. Its ads are drawn by the game's own renderer on canvases above every scene (in
// the scene that outlives loads), each marked "Test ad", and while a full-screen one is on
// screen the game beneath takes no input:
//   banner                 320 x 50 reference pixels at the bottom of the safe area
//   interstitial, app-open full screen; the close button appears after `closeAfter`
//   rewarded, rewarded interstitial
//                          a countdown of `rewardAfter`, then the reward, then close
// A full-screen ad covers the game as on a phone: the reward reaches the game together with
// the close (just before it), when the game would be running again.
// Tests inject faults (failNextLoads, failNextShows) and read what was asked of it.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ads_sdk.h"
#include "platform/engine.h"

namespace engine::ads {

struct TestAdNetworkOptions {
    float loadDelay = 0.5f;
    float closeAfter = 3;
    float rewardAfter = 5;
    int64_t paidMicros = 1250;  // every impression: USD 0.00125
    std::string rewardType = "reward";
    double rewardAmount = 10;
    std::string advertiser = "Sample app";  // the headline of every test creative
};

// The ids the network serves: the ad network's public sample ids (those of the stand-in
// service's entries) and the ids the scenes set.
const std::set<std::string>& defaultTestAdUnitIds();

class TestAdNetwork : public AdsSdk, public System {
  public:
    TestAdNetwork(Engine& engine, TestAdNetworkOptions options);
    ~TestAdNetwork() override;

    void setiOSAppPauseOnBackground(bool pause) override { pauseOnBackground_ = pause; }
    void initialize(std::function<void()> onComplete) override;
    void load(AdFormat format, const std::string& adUnitId, const AdRequest& request,
              ScreenOrientation orientation, LoadCallback onLoaded) override;
    std::shared_ptr<BannerView> createBanner(const std::string& adUnitId,
                                             AdPosition position) override;
    void openAdInspector(std::function<void(std::optional<AdError>)> onDone) override;
    void raiseOnMainThread(std::function<void()> fn) override;

    // Faults: the next `n` loads fail with a network error; the next `n` shows fail.
    void failNextLoads(int n) { failLoads_ = n; }
    void failNextShows(int n) { failShows_ = n; }
    void acceptAdUnitId(const std::string& id) { accepted_.insert(id); }

    // What was asked, for tests.
    struct LoadRecord {
        AdFormat format;
        std::string adUnitId;
        std::vector<std::string> keywords;
        double at;  // real seconds of the engine
        bool succeeded;
    };
    const std::vector<LoadRecord>& loads() const { return loads_; }
    size_t loadCount(AdFormat format) const;
    bool initialized() const { return initialized_; }
    // The full-screen ad on screen (banner landing pages included), if any.
    std::optional<AdFormat> showing() const;
    bool rewardGranted() const;  // the ad on screen has earned its reward
    bool bannerVisible() const;
    bool inspectorOpen() const { return inspector_.open; }
    // Something modal is on screen: a full-screen ad, a landing page or the inspector.
    bool modal() const;

    void run(Engine& engine) override;  // Poll: answers loads, runs the ad on screen

    // Scene object names of the overlays (the tests tap their parts by path).
    static constexpr const char* kFullScreenName = "TestAdFullScreen";
    static constexpr const char* kBannerName = "TestAdBanner";
    static constexpr const char* kInspectorName = "TestAdInspector";

  private:
    class Ad;
    class Banner;
    class Anchor;
    friend class Ad;
    friend class Banner;
    friend class Anchor;

    struct PendingLoad {
        AdFormat format;
        std::string adUnitId;
        double readyAt;
        bool fail;
        std::string error;
        LoadCallback onLoaded;         // full-screen formats
        std::weak_ptr<Banner> banner;  // banner loads
        size_t record;
    };
    struct Shown {
        std::shared_ptr<Ad> ad;  // null for a banner's landing page
        std::shared_ptr<Banner> fromBanner;
        std::function<void(const Reward&)> onReward;
        double since = 0;
        bool earned = false;
        GameObject* overlay = nullptr;
        int shownKey = 0;  // what the countdown text says now
    };
    struct FormatState {
        std::string adUnitId;
        std::string state = "not requested";
    };

    void show(const std::shared_ptr<Ad>& ad, std::function<void(const Reward&)> onReward);
    void closeShown();
    void clickShown();
    void bannerLoad(const std::shared_ptr<Banner>& banner, const AdRequest& request);
    void bannerClicked(Banner& banner);
    void overlayGone(GameObject* overlay);
    void note(AdFormat format, const std::string& id, std::string state);

    Scene* overlayScene() const;
    GameObject* buildFullScreen(Scene& scene);
    GameObject* buildBanner(Scene& scene);
    GameObject* buildInspector(Scene& scene);
    void refreshFullScreen();
    void refreshInspector();
    void dropOverlay(GameObject*& overlay);

    Engine& engine_;
    TestAdNetworkOptions options_;
    std::set<std::string> accepted_;
    bool pauseOnBackground_ = false;
    bool initialized_ = false;
    bool initializing_ = false;
    int failLoads_ = 0;
    int failShows_ = 0;
    std::vector<PendingLoad> pending_;
    std::vector<LoadRecord> loads_;
    std::optional<Shown> shown_;
    std::vector<std::weak_ptr<Banner>> banners_;
    GameObject* bannerOverlay_ = nullptr;
    struct {
        bool open = false;
        GameObject* overlay = nullptr;
    } inspector_;
    FormatState formats_[5];
};

TestAdNetwork& installTestAdNetwork(Engine& engine, TestAdNetworkOptions options = {});

}  // namespace engine::ads
