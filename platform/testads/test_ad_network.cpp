/*
 * Plays an ad service inside the process: it answers load requests after a delay, draws the ads on
 * the engine's own canvases and raises their events. load() only queues a request; run(), which
 * the engine calls as a system, hands due answers to their callbacks, grants rewards, and builds
 * or drops overlays to match shown_, the banners and inspector_. Button listeners on those
 * overlays lead back to closeShown(), clickShown() and bannerClicked(). Each overlay root carries
 * an Anchor that clears the stored pointer when the object goes away with its scene, so that a
 * later run() can build it again.
 */
#include "platform/testads/test_ad_network.h"

#include <algorithm>
#include <cmath>

#include "platform/ui.h"

namespace engine::ads {

// Built on the first call and shared after that. Each network copies it into accepted_, so
// acceptAdUnitId() on one network leaves this set as it is.
const std::set<std::string>& defaultTestAdUnitIds() {
    static const std::set<std::string> ids = {
        "ca-app-pub-3940256099942544/6300978111",  // banner
        "ca-app-pub-3940256099942544/9214589741",  // adaptive banner
        "ca-app-pub-3940256099942544/1033173712",  // interstitial
        "ca-app-pub-3940256099942544/5224354917",  // rewarded
        "ca-app-pub-3940256099942544/5354046379",  // rewarded interstitial
        "ca-app-pub-3940256099942544/9257395921",  // app open
        "ca-app-pub-3940256099942544/2247696110",  // native
    };
    return ids;
}

namespace {
// A higher order is hit first: a full-screen ad covers the banner, and the inspector, one above
// that, covers even an ad that is showing.
constexpr int kBannerOrder = 29000;
constexpr int kFullScreenOrder = 30000;
constexpr int kInspectorOrder = 30001;

const Color kBackdrop{0.05f, 0.07f, 0.12f, 0.94f};
const Color kBadge{1.0f, 0.82f, 0.16f, 1};
const Color kDark{0.08f, 0.09f, 0.12f, 1};
const Color kCard{0.96f, 0.97f, 1.0f, 1};
const Color kMuted{0.55f, 0.6f, 0.7f, 1};

// These formats count down to a reward and can be closed once it is earned; the other full-screen
// ads can be closed after options_.closeAfter.
bool rewarded(AdFormat f) {
    return f == AdFormat::Rewarded || f == AdFormat::RewardedInterstitial;
}

// A deterministic colour per format, so that screenshots tell the formats apart.
Color creativeColor(AdFormat f) {
    switch (f) {
        case AdFormat::Interstitial:
            return {0.23f, 0.51f, 0.96f, 1};
        case AdFormat::Rewarded:
            return {0.13f, 0.72f, 0.45f, 1};
        case AdFormat::RewardedInterstitial:
            return {0.58f, 0.36f, 0.92f, 1};
        case AdFormat::AppOpen:
            return {0.95f, 0.45f, 0.2f, 1};
        // Leaves for the grey below, which a banner's landing page gets too, since
        // buildFullScreen() treats it as the Banner format.
        case AdFormat::Banner:
            break;
    }
    return {0.3f, 0.33f, 0.4f, 1};
}

// Pins the object to one point of its parent: with equal anchors the parent adds nothing to the
// size, so `size` is the whole size in canvas units. Y grows upwards, so a badge at anchor {0, 1}
// with offset {24, -24} sits 24 units in from the left and 24 below the top.
RectTransform& place(GameObject& o, Vec2 anchor, Vec2 pivot, Vec2 offset, Vec2 size) {
    auto* r = o.getComponent<RectTransform>();
    if (!r) r = &o.addComponent<RectTransform>();
    r->anchorMin = r->anchorMax = anchor;
    r->pivot = pivot;
    r->offset = offset;
    r->size = size;
    return *r;
}

// Text adds a RectTransform to its object when it is attached, so callers can fetch one from the
// result and use it without a null check. The same holds for panel() and Image.
Text& label(Scene& scene, GameObject& parent, std::string name, std::string text, int fontSize,
            Color color, bool bold = false) {
    GameObject& o = scene.createObject(std::move(name), &parent);
    auto& t = o.addComponent<Text>();
    t.text = std::move(text);
    t.fontSize = fontSize;
    t.color = color;
    t.bold = bold;
    return t;
}

Image& panel(Scene& scene, GameObject& parent, std::string name, Color color) {
    GameObject& o = scene.createObject(std::move(name), &parent);
    auto& img = o.addComponent<Image>();
    img.color = color;
    return img;
}

GameObject& canvasRoot(Scene& scene, const char* name, int order) {
    GameObject& root = scene.createObject(name);
    auto& canvas = root.addComponent<Canvas>();
    canvas.sortingOrder = order;
    return root;
}

// screenRect() gives an object with a SafeArea the safe area as its rectangle, whatever its
// anchors, so overlay parts parented here stay clear of the screen's cut-outs.
GameObject& safeArea(Scene& scene, GameObject& root) {
    GameObject& area = scene.createObject("SafeArea", &root);
    area.addComponent<RectTransform>().stretch();
    area.addComponent<SafeArea>();
    return area;
}

// A full-screen image that takes every click and touch, so nothing beneath reacts.
void blocker(Scene& scene, GameObject& root) {
    // Must be made before the overlay's buttons: hit testing takes the last matching target in
    // tree order, so a backdrop added after them would swallow their clicks as well.
    Image& back = panel(scene, root, "Backdrop", kBackdrop);
    back.gameObject().getComponent<RectTransform>()->stretch();
    back.raycastTarget = true;
}

GameObject& badge(Scene& scene, GameObject& parent, Vec2 anchor, Vec2 pivot, Vec2 offset, Vec2 size,
                  int fontSize) {
    Image& b = panel(scene, parent, "Badge", kBadge);
    place(b.gameObject(), anchor, pivot, offset, size);
    label(scene, b.gameObject(), "Text", "Test ad", fontSize, kDark, true)
        .gameObject()
        .getComponent<RectTransform>()
        ->stretch();
    return b.gameObject();
}
}  // namespace

// Marks an overlay's root, so that the network learns when its scene went (the engine ends).
class TestAdNetwork::Anchor : public Component {
  public:
    // Null means the network no longer wants to hear about this overlay, because it is dropping
    // the overlay itself or is being destroyed.
    TestAdNetwork* network = nullptr;

  protected:
    // Runs for each way the root can go. Only a removal the network did not ask for finds the
    // pointer still set, and then overlayGone() forgets the overlay without forgetting the ad.
    void detaching() override {
        if (network) network->overlayGone(&gameObject());
    }
};

// A loaded full-screen ad, handed to the game through a shared pointer. It must be owned by a
// std::shared_ptr, as run() creates it, because show() calls shared_from_this(). It refers to the
// network by reference and so must not be shown after the network is gone.
class TestAdNetwork::Ad : public FullScreenAd, public std::enable_shared_from_this<Ad> {
  public:
    // Loaded moves to Showing in TestAdNetwork::show() and to Shown in closeShown(), or straight
    // to Destroyed. Nothing leads back to Loaded, so an ad is shown at most once.
    enum class State { Loaded, Showing, Shown, Destroyed };
    Ad(TestAdNetwork& net, AdFormat format, std::string id)
        : net_(net), format_(format), id_(std::move(id)) {}

    AdFormat format() const override { return format_; }
    const std::string& adUnitId() const override { return id_; }
    bool canShowAd() const override { return state == State::Loaded; }
    void show(std::function<void(const Reward&)> onReward) override {
        net_.show(shared_from_this(), std::move(onReward));
    }
    // Has an effect only before the ad is shown. One that is on screen stays there until it is
    // closed, since shown_ shares its ownership.
    void destroy() override {
        if (state == State::Loaded) state = State::Destroyed;
    }
    std::string toString() const override {
        return std::string("TestAd(") + formatName(format_) + ", " + id_ + ")";
    }
    State state = State::Loaded;

  private:
    TestAdNetwork& net_;
    AdFormat format_;
    std::string id_;
};

// A banner is three independent flags, and run() turns them into an overlay on its next pass;
// show() and hide() touch no scene objects. The game owns the banner, while the network keeps weak
// pointers to it.
class TestAdNetwork::Banner : public BannerView, public std::enable_shared_from_this<Banner> {
  public:
    Banner(TestAdNetwork& net, std::string id) : net_(net), id_(std::move(id)) {}
    const std::string& adUnitId() const override { return id_; }
    // Safe to call again for a new ad, but destroy() is final: nothing clears that flag, so later
    // loads are ignored.
    void loadAd(const AdRequest& request) override {
        if (!destroyed) net_.bannerLoad(shared_from_this(), request);
    }
    void show() override { hidden = false; }
    void hide() override { hidden = true; }
    void destroy() override { destroyed = true; }
    // hide() before the answer arrives still holds afterwards, because loading does not touch
    // `hidden`.
    bool onScreen() const { return loaded && !hidden && !destroyed; }

    bool loaded = false;
    bool hidden = false;
    bool destroyed = false;

  private:
    TestAdNetwork& net_;
    std::string id_;
};

TestAdNetwork::TestAdNetwork(Engine& engine, TestAdNetworkOptions options)
    : engine_(engine), options_(std::move(options)), accepted_(defaultTestAdUnitIds()) {}

TestAdNetwork::~TestAdNetwork() {
    // Overlays still in a scene must not call back into a network that is gone.
    for (GameObject* o : {shown_ ? shown_->overlay : nullptr, bannerOverlay_, inspector_.overlay})
        if (o)
            if (auto* a = o->getComponent<Anchor>()) a->network = nullptr;
}

void TestAdNetwork::initialize(std::function<void()> onComplete) {
    // Once initialized, a repeated call changes nothing but still answers its callback, by the
    // same posted route as the first.
    if (initialized_) {
        if (onComplete) raiseOnMainThread(std::move(onComplete));
        return;
    }
    initializing_ = true;
    raiseOnMainThread([this, done = std::move(onComplete)] {
        // Set before the callback, so that code in `done` already sees initialized() return true.
        initialized_ = true;
        initializing_ = false;
        if (done) done();
    });
}

void TestAdNetwork::raiseOnMainThread(std::function<void()> fn) {
    engine_.post(std::move(fn));
}

// Decides the outcome now and delivers it later: the result is fixed here, while run() calls
// onLoaded once the delay has passed. With loadDelay 0.5, a load asked for at 10.0 s is answered
// in the first run() at or after 10.5 s. Unscaled time keeps ads loading while the game is paused
// by its time scale.
void TestAdNetwork::load(AdFormat format, const std::string& adUnitId, const AdRequest& request,
                         ScreenOrientation, LoadCallback onLoaded) {
    PendingLoad p{format, adUnitId,     engine_.time().unscaledTime + options_.loadDelay,
                  false,  {},           std::move(onLoaded),
                  {},     loads_.size()};
    // An injected fault comes before the id checks and is used up even by a load that would have
    // failed anyway. After failNextLoads(2) the next two loads of whatever format fail.
    if (failLoads_ > 0) {
        --failLoads_;
        p.fail = true;
        p.error = "Network error.";
    } else if (adUnitId.empty()) {
        p.fail = true;
        p.error = "Invalid request: empty ad unit id.";
    } else if (!accepted_.count(adUnitId)) {
        p.fail = true;
        p.error = "Ad unit id not found.";
    }
    // Recorded at the time of the request, so loads() already tells the outcome while the game is
    // still waiting for its callback.
    loads_.push_back({format, adUnitId, request.keywords, engine_.time().unscaledTime, !p.fail});
    note(format, adUnitId, "loading");
    pending_.push_back(std::move(p));
}

// Creates the object only; nothing appears until loadAd() has been answered. The caller must keep
// the pointer, because banners_ does not keep the banner alive.
std::shared_ptr<BannerView> TestAdNetwork::createBanner(const std::string& adUnitId, AdPosition) {
    auto banner = std::make_shared<Banner>(*this, adUnitId);
    // Entries of released banners are swept out here, so the list does not grow as banners come
    // and go.
    std::erase_if(banners_, [](const std::weak_ptr<Banner>& b) { return b.expired(); });
    banners_.push_back(banner);
    note(AdFormat::Banner, adUnitId, "created");
    return banner;
}

// Shares load() so that banner requests get the same delay, faults and records, but with an empty
// callback: run() reports to the banner itself.
void TestAdNetwork::bannerLoad(const std::shared_ptr<Banner>& banner, const AdRequest& request) {
    load(AdFormat::Banner, banner->adUnitId(), request, ScreenOrientation::Portrait, {});
    // load() has just appended this request, so it is the last one. Nothing may add another
    // pending load between the two lines, or the banner would be tied to the wrong answer.
    pending_.back().banner = banner;
}

void TestAdNetwork::openAdInspector(std::function<void(std::optional<AdError>)> onDone) {
    // A second request while the inspector is open gets an error and leaves the open one alone.
    if (inspector_.open) {
        if (onDone)
            raiseOnMainThread([onDone] {
                onDone(AdError{1, "The ad inspector is already open."});
            });
        return;
    }
    // Only the flag is set here; run() builds the overlay when it sees the flag without one. The
    // callback reports that the inspector opened and does not wait for it to close.
    inspector_.open = true;
    raiseOnMainThread([onDone] {
        if (onDone) onDone(std::nullopt);
    });
}

// Counts requests, failed ones and banner loads included.
size_t TestAdNetwork::loadCount(AdFormat format) const {
    return size_t(std::count_if(loads_.begin(), loads_.end(),
                                [&](const LoadRecord& r) { return r.format == format; }));
}

// A landing page has no Ad, so it is reported as the Banner format.
std::optional<AdFormat> TestAdNetwork::showing() const {
    if (!shown_) return std::nullopt;
    return shown_->ad ? shown_->ad->format() : AdFormat::Banner;
}

// True from the moment the countdown ends until the ad closes. The game's reward callback has not
// run yet during that time.
bool TestAdNetwork::rewardGranted() const {
    return shown_ && shown_->earned;
}

// Goes by the banners' own flags, not by the overlay: a banner hidden behind a full-screen ad
// still counts, and run() uses that to bring it back afterwards.
bool TestAdNetwork::bannerVisible() const {
    for (auto& w : banners_)
        if (auto b = w.lock(); b && b->onScreen()) return true;
    return false;
}

bool TestAdNetwork::modal() const {
    return shown_.has_value() || inspector_.open;
}

// Keeps one line per format, so the latest event wins even when several ids of a format are in
// use. An inspector that is on screen is updated at once. The format's value is the index, and
// must stay below the size of formats_.
void TestAdNetwork::note(AdFormat format, const std::string& id, std::string state) {
    auto& f = formats_[static_cast<int>(format)];
    f.adUnitId = id;
    f.state = std::move(state);
    if (inspector_.overlay) refreshInspector();
}

// Either reports a failure and leaves the ad's state alone, or makes it the one ad on screen. The
// opened, impression and paid events are raised before this returns.
void TestAdNetwork::show(const std::shared_ptr<Ad>& ad,
                         std::function<void(const Reward&)> onReward) {
    auto fail = [&](const char* message) {
        // Copied first, so the handler can replace the ad's events while it runs.
        auto handler = ad->events.onAdFullScreenContentFailed;
        note(ad->format(), ad->adUnitId(), std::string("failed to show: ") + message);
        if (handler) handler(AdError{0, message});
    };
    if (ad->state != Ad::State::Loaded) return fail("The ad has already been shown.");
    if (shown_) return fail("Another ad is showing.");
    // Counts only shows that would otherwise have worked. The ad stays Loaded, so the game may try
    // the same one again: after failNextShows(1) the second attempt succeeds.
    if (failShows_ > 0) {
        --failShows_;
        return fail("The ad could not be shown.");
    }
    ad->state = Ad::State::Showing;
    // From here shown_ owns a share of the ad, which lives until it is closed even if the game
    // lets go of it. `since` is the start for both the close delay and the reward countdown.
    shown_ = Shown{ad, nullptr, std::move(onReward), engine_.time().unscaledTime, false, nullptr};
    note(ad->format(), ad->adUnitId(), "showing");
    if (Scene* s = overlayScene()) shown_->overlay = buildFullScreen(*s);
    AdEvents events = ad->events;  // a handler may replace them
    if (events.onAdFullScreenContentOpened) events.onAdFullScreenContentOpened();
    if (events.onAdImpressionRecorded) events.onAdImpressionRecorded();
    if (events.onAdPaid) events.onAdPaid(AdValue{"USD", options_.paidMicros});
}

// Ends an ad or a landing page. The order is: clear the network's state, remove the overlay, then
// the reward, then the closed event.
void TestAdNetwork::closeShown() {
    if (!shown_) return;
    // Taken out of shown_ before a handler runs, so that a closed handler can show the next ad
    // straight away instead of failing with "Another ad is showing."
    Shown s = std::move(*shown_);
    shown_.reset();
    dropOverlay(s.overlay);
    if (s.ad) {
        s.ad->state = Ad::State::Shown;
        note(s.ad->format(), s.ad->adUnitId(), s.earned ? "shown, rewarded" : "shown");
        // Copied before the reward callback, which may replace the ad's handlers or load a new ad.
        AdEvents events = s.ad->events;
        if (s.earned && s.onReward) s.onReward(Reward{options_.rewardType, options_.rewardAmount});
        if (events.onAdFullScreenContentClosed) events.onAdFullScreenContentClosed();
    } else if (s.fromBanner) {
        if (auto closed = s.fromBanner->events.onAdFullScreenContentClosed) closed();
    }
}

// A tap on the creative raises the click event and leaves the ad open. On a landing page it does
// nothing, as there is no Ad.
void TestAdNetwork::clickShown() {
    if (!shown_) return;
    if (shown_->ad) {
        if (auto click = shown_->ad->events.onAdClicked) click();
    }
}

// Needs a banner owned by a shared pointer, and the caller must hold one during the call, since
// the click handler may release the game's own.
void TestAdNetwork::bannerClicked(Banner& banner) {
    if (auto click = banner.events.onAdClicked) click();
    // Checked after the click event, because its handler may itself have shown an ad; that ad then
    // stays and no landing page opens.
    if (shown_) return;
    // The banner's landing page: full-screen content until the player closes it.
    shown_ =
        Shown{nullptr, banner.shared_from_this(), {}, engine_.time().unscaledTime, false, nullptr};
    if (Scene* s = overlayScene()) shown_->overlay = buildFullScreen(*s);
    if (auto opened = banner.events.onAdFullScreenContentOpened) opened();
}

// One frame of the network. Loads are answered first, so an ad shown from a load callback gets its
// overlay refreshed in the same pass; the overlays are then matched to the state, and last the
// input is closed to the game.
void TestAdNetwork::run(Engine& engine) {
    double now = engine.time().unscaledTime;
    if (!pending_.empty()) {
        // Due loads are moved out before a callback runs. A callback that calls load() appends to
        // pending_, which would invalidate the iterators of a loop still walking it.
        std::vector<PendingLoad> due;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->readyAt <= now) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        // Answers may start new loads: they go to pending_, answered in a later frame.
        for (auto& p : due) {
            std::optional<AdError> error;
            // The code follows from the text that load() set: "Network error." gives 2, an empty
            // or unknown id gives 1. Changing that text in one place only would change the code.
            if (p.fail) error = AdError{p.error == "Network error." ? 2 : 1, p.error};
            note(p.format, p.adUnitId, error ? "failed: " + p.error : "loaded");
            if (p.format == AdFormat::Banner) {
                auto banner = p.banner.lock();
                // The banner may have been released or destroyed during the delay. The inspector
                // still records the answer, but no handler is called.
                if (!banner || banner->destroyed) continue;
                // A failed reload also clears the flag, so a banner that was on screen disappears
                // until a later load succeeds.
                banner->loaded = !error;
                if (error) {
                    if (auto failed = banner->onBannerAdLoadFailed) failed(*error);
                } else if (auto loaded = banner->onBannerAdLoaded) {
                    loaded();
                }
                continue;
            }
            if (!p.onLoaded) continue;
            if (error)
                p.onLoaded(nullptr, error);
            else
                p.onLoaded(std::make_shared<Ad>(*this, p.format, p.adUnitId), std::nullopt);
        }
    }

    if (shown_) {
        if (!shown_->overlay)
            if (Scene* s = overlayScene()) {
                // Reached when the scene took the overlay away while the ad was still showing.
                // `since` and `earned` are kept, so the countdown goes on where it was.
                shown_->overlay = buildFullScreen(*s);
                // No real key is 0, so refreshFullScreen() is sure to fill in the new, empty
                // countdown text.
                shown_->shownKey = 0;
            }
        if (shown_->ad && rewarded(shown_->ad->format()) && !shown_->earned &&
            now - shown_->since >= options_.rewardAfter) {
            // Only marks the reward as earned, once per ad; closeShown() delivers it. This comes
            // before the refresh, so the close button appears in the same frame.
            shown_->earned = true;
            note(shown_->ad->format(), shown_->ad->adUnitId(), "showing, reward granted");
        }
        refreshFullScreen();
    }

    // One overlay serves the banners. It is taken down while full-screen content is up and built
    // again after the close, with no new load.
    bool bannerUp = bannerVisible() && !shown_;
    if (bannerUp && !bannerOverlay_) {
        if (Scene* s = overlayScene()) bannerOverlay_ = buildBanner(*s);
    } else if (!bannerUp && bannerOverlay_) {
        dropOverlay(bannerOverlay_);
    }

    if (inspector_.open && !inspector_.overlay)
        if (Scene* s = overlayScene()) inspector_.overlay = buildInspector(*s);

    // The buttons have had this frame's input (the UI system runs first); behaviours get none.
    if (modal()) engine.input().endFrame();
}

// Compares pointers, because the same Anchor type serves all the overlays. shown_ itself stays
// set, so the ad is still showing and run() rebuilds its canvas.
void TestAdNetwork::overlayGone(GameObject* overlay) {
    if (shown_ && shown_->overlay == overlay) shown_->overlay = nullptr;
    if (bannerOverlay_ == overlay) bannerOverlay_ = nullptr;
    if (inspector_.overlay == overlay) inspector_.overlay = nullptr;
}

// Removes an overlay on purpose and nulls the caller's pointer through the reference. The Anchor
// is silenced first, so the removal does not come back as overlayGone().
void TestAdNetwork::dropOverlay(GameObject*& overlay) {
    if (!overlay) return;
    if (auto* a = overlay->getComponent<Anchor>()) a->network = nullptr;
    engine_.destroy(*overlay);
    overlay = nullptr;
}

// Ads stay on screen while the scenes beneath them change.
Scene* TestAdNetwork::overlayScene() const {
    return &engine_.scenes().persistentScene();
}

// Needs shown_ to be set, as the title, colour and unit id come from it. The names
// "SafeArea/Close" and "SafeArea/Countdown" are looked up by refreshFullScreen() and must match
// there.
GameObject* TestAdNetwork::buildFullScreen(Scene& scene) {
    GameObject& root = canvasRoot(scene, kFullScreenName, kFullScreenOrder);
    root.addComponent<Anchor>().network = this;
    blocker(scene, root);
    GameObject& area = safeArea(scene, root);
    badge(scene, area, {0, 1}, {0, 1}, {24, -24}, {150, 44}, 26);

    AdFormat format = shown_->ad ? shown_->ad->format() : AdFormat::Banner;
    std::string title =
        shown_->ad ? std::string(formatName(format)) + " ad" : "Banner landing page";
    place(label(scene, area, "Title", title, 40, kCard, true).gameObject(), {0.5f, 1}, {0.5f, 1},
          {0, -110}, {500, 60});

    Image& creative = panel(scene, area, "Creative", creativeColor(format));
    place(creative.gameObject(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 20}, {440, 460});
    creative.gameObject().addComponent<Button>().onClick.addListener([this] { clickShown(); });
    place(label(scene, creative.gameObject(), "Headline", options_.advertiser, 52, kCard, true)
              .gameObject(),
          {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 60}, {420, 70});
    place(label(scene, creative.gameObject(), "Body", "A test creative from the test ad network",
                22, kCard)
              .gameObject(),
          {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {420, 40});
    // One of the two pointers is set whenever shown_ is: an ad for show(), a banner for
    // bannerClicked().
    std::string id = shown_->ad ? shown_->ad->adUnitId() : shown_->fromBanner->adUnitId();
    place(label(scene, creative.gameObject(), "Unit", id, 18, {1, 1, 1, 0.8f}).gameObject(),
          {0.5f, 0}, {0.5f, 0}, {0, 20}, {420, 30});

    place(label(scene, area, "Countdown", "", 34, kCard, true).gameObject(), {0.5f, 0}, {0.5f, 0},
          {0, 120}, {500, 50});

    Image& close = panel(scene, area, "Close", kCard);
    place(close.gameObject(), {1, 1}, {1, 1}, {-24, -24}, {84, 84});
    close.gameObject().addComponent<Button>().onClick.addListener([this] { closeShown(); });
    label(scene, close.gameObject(), "Text", "X", 44, kDark, true)
        .gameObject()
        .getComponent<RectTransform>()
        ->stretch();
    // Starts hidden, and an inactive object is no click target, so the ad cannot be closed early.
    // refreshFullScreen() turns it on when the wait is over.
    close.gameObject().setActive(false);
    return &root;
}

// Runs each frame while something is shown, and changes the scene only when the button or the text
// has to differ.
void TestAdNetwork::refreshFullScreen() {
    if (!shown_ || !shown_->overlay) return;
    GameObject* close = shown_->overlay->child("SafeArea/Close");
    GameObject* countdown = shown_->overlay->child("SafeArea/Countdown");
    double elapsed = engine_.time().unscaledTime - shown_->since;
    bool canClose;
    int left;  // whole seconds still to wait, shown counting down
    const char* waiting;
    // A landing page has no waiting time: it can be closed from its first refresh.
    if (!shown_->ad) {
        canClose = true;
        left = 0;
        waiting = "";
    } else if (rewarded(shown_->ad->format())) {
        canClose = shown_->earned;
        // Rounded up, so the number reaches 1 and not 0 in the last second: with rewardAfter 5 and
        // 1.2 s gone, 3.8 becomes "Reward in 4".
        left = int(std::ceil(options_.rewardAfter - elapsed));
        waiting = "Reward in ";
    } else {
        canClose = elapsed >= options_.closeAfter;
        left = int(std::ceil(options_.closeAfter - elapsed));
        waiting = "Close in ";
    }
    if (close && close->activeSelf() != canClose) close->setActive(canClose);
    if (auto* t = countdown ? countdown->getComponent<Text>() : nullptr) {
        // The text changes once a second at most: no string is built in the frames between.
        int key = canClose ? (shown_->earned ? -2 : -3) : std::max(left, 1);
        // Keys from 1 up are seconds left, -2 stands for the reward text, -3 for an empty text,
        // and 0 for nothing written yet. An interstitial with closeAfter 3 goes through 3, 2, 1
        // and then -3.
        if (key != shown_->shownKey) {
            shown_->shownKey = key;
            t->text =
                canClose ? (shown_->earned ? "Reward granted" : "") : waiting + std::to_string(key);
        }
    }
}

GameObject* TestAdNetwork::buildBanner(Scene& scene) {
    GameObject& root = canvasRoot(scene, kBannerName, kBannerOrder);
    root.addComponent<Anchor>().network = this;
    GameObject& area = safeArea(scene, root);
    Image& ad = panel(scene, area, "Ad", kCard);
    place(ad.gameObject(), {0.5f, 0}, {0.5f, 0}, {0, 0}, {320, 50});
    // A weak pointer, so the button does not keep a banner alive that the game has released; a
    // click then does nothing.
    std::weak_ptr<Banner> which;
    // Does not stop at the first match: with several banners on screen, the one created last gets
    // the clicks.
    for (auto& w : banners_)
        if (auto b = w.lock(); b && b->onScreen()) which = b;
    ad.gameObject().addComponent<Button>().onClick.addListener([this, which] {
        if (auto b = which.lock()) bannerClicked(*b);
    });
    badge(scene, ad.gameObject(), {0, 0.5f}, {0, 0.5f}, {6, 0}, {86, 34}, 18);
    place(label(scene, ad.gameObject(), "Text", options_.advertiser, 24, kDark, true).gameObject(),
          {0.5f, 0.5f}, {0.5f, 0.5f}, {44, 0}, {220, 40});
    return &root;
}

// Builds empty rows first and lets refreshInspector() fill them, so that first display and later
// updates share one path.
GameObject* TestAdNetwork::buildInspector(Scene& scene) {
    GameObject& root = canvasRoot(scene, kInspectorName, kInspectorOrder);
    root.addComponent<Anchor>().network = this;
    blocker(scene, root);
    GameObject& area = safeArea(scene, root);
    badge(scene, area, {0, 1}, {0, 1}, {24, -24}, {150, 44}, 26);
    place(label(scene, area, "Title", "Ad inspector", 44, kCard, true).gameObject(), {0.5f, 1},
          {0.5f, 1}, {0, -110}, {500, 60});
    for (int i = 0; i < 5; ++i) {
        Image& row = panel(scene, area, "Row" + std::to_string(i), {0.14f, 0.17f, 0.24f, 1});
        // Rows are 118 units apart and 106 high, which leaves a gap of 12: row 0 starts 200 below
        // the top, row 1 at 318.
        place(row.gameObject(), {0.5f, 1}, {0.5f, 1}, {0, -200.0f - 118.0f * float(i)}, {500, 106});
        Text& name = label(scene, row.gameObject(), "Format", "", 28, kBadge, true);
        name.alignment = TextAnchor::MiddleLeft;
        place(name.gameObject(), {0, 1}, {0, 1}, {16, -8}, {470, 34});
        Text& id = label(scene, row.gameObject(), "Unit", "", 18, kMuted);
        id.alignment = TextAnchor::MiddleLeft;
        place(id.gameObject(), {0, 0.5f}, {0, 0.5f}, {16, -4}, {470, 26});
        Text& state = label(scene, row.gameObject(), "State", "", 22, kCard);
        state.alignment = TextAnchor::MiddleLeft;
        place(state.gameObject(), {0, 0}, {0, 0}, {16, 8}, {470, 28});
    }
    Image& close = panel(scene, area, "Close", kCard);
    place(close.gameObject(), {0.5f, 0}, {0.5f, 0}, {0, 60}, {240, 80});
    close.gameObject().addComponent<Button>().onClick.addListener([this] {
        // Cleared along with the overlay; if the flag stayed set, the next run() would build the
        // inspector again.
        inspector_.open = false;
        dropOverlay(inspector_.overlay);
    });
    label(scene, close.gameObject(), "Text", "Close", 36, kDark, true)
        .gameObject()
        .getComponent<RectTransform>()
        ->stretch();
    // Set here although run() stores the result too, because refreshInspector() returns at once
    // while this pointer is null.
    inspector_.overlay = &root;
    refreshInspector();
    return &root;
}

// The row number is both the index into formats_ and the AdFormat value, so rows, array and enum
// have to keep the same size and order.
void TestAdNetwork::refreshInspector() {
    if (!inspector_.overlay) return;
    for (int i = 0; i < 5; ++i) {
        GameObject* row = inspector_.overlay->child("SafeArea/Row" + std::to_string(i));
        if (!row) continue;
        const auto& f = formats_[i];
        row->child("Format")->getComponent<Text>()->text = formatName(static_cast<AdFormat>(i));
        row->child("Unit")->getComponent<Text>()->text =
            f.adUnitId.empty() ? "(no ad unit id)" : f.adUnitId;
        row->child("State")->getComponent<Text>()->text = f.state;
    }
}

TestAdNetwork& installTestAdNetwork(Engine& engine, TestAdNetworkOptions options) {
    // Calling this twice gives the same network, and the options of the later call are then
    // ignored. A different AdsSdk does not match the cast and is followed by a new test network.
    if (auto* existing = dynamic_cast<TestAdNetwork*>(engine.find<AdsSdk>())) return *existing;
    auto network = std::make_unique<TestAdNetwork>(engine, std::move(options));
    // Taken before the move: the engine owns the network afterwards, and the local pointer is
    // empty.
    TestAdNetwork& ref = *network;
    engine.provide<AdsSdk>(std::move(network));
    // After the UI system: the ads' own buttons take this frame's clicks first.
    engine.addSystem(Phase::Poll, ref);
    return ref;
}

}  // namespace engine::ads
