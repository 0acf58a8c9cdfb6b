// Screenshots of the test ad network's ads through the SDL renderer: each is drawn where it
// belongs, marked "Test ad". PELKO_KEEP_SHOTS=DIR keeps the pictures.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "content/scenes.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/sdl_window.h"
#include "tests/ads/ads_fixture.h"

namespace ads_test {
namespace {

namespace fs = std::filesystem;
using engine::Rect;
using engine::sdl::PixelImage;
using Net = engine::ads::TestAdNetwork;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

class AdShots : public AdsTest {
  protected:
    fs::path dir = fs::temp_directory_path() / ("pelko-ad-shots-" + std::to_string(::getpid()));

    void SetUp() override {
        AdsTest::SetUp();
        fs::create_directories(dir);
        storeIds();
        open(Constants::HOME_SCENE);
        settle();
    }
    void TearDown() override {
        fs::remove_all(dir);
        AdsTest::TearDown();
    }
    PixelImage shot(const std::string& name) {
        std::string error;
        auto file = (dir / (name + ".png")).string();
        EXPECT_TRUE(engine::sdl::captureScreenshot(h.engine(), file, error, PELKO_ART_DIR))
            << error;
        if (const char* keep = std::getenv("PELKO_KEEP_SHOTS"); keep && *keep) {
            std::error_code ec;
            fs::create_directories(keep, ec);
            fs::copy_file(file, fs::path(keep) / (name + ".png"),
                          fs::copy_options::overwrite_existing, ec);
        }
        return engine::sdl::readImageFile(file);
    }
    Rect rect(const std::string& path) {
        return h.object(path).getComponent<engine::RectTransform>()->screenRect();
    }
    // Mean colour of the middle half of a UI rect (both count from the bottom-left).
    static Rgb mean(const PixelImage& img, Rect r) {
        Rgb m;
        int n = 0;
        int y0 = int(r.y + r.height / 4), y1 = int(r.y + r.height * 0.75f);
        for (int y = y0; y < y1; ++y)
            for (int x = int(r.x + r.width / 4); x < int(r.x + r.width * 0.75f); ++x) {
                uint32_t p = img.at(x, y);
                m.r += p >> 16 & 255, m.g += p >> 8 & 255, m.b += p & 255;
                ++n;
            }
        if (n) m.r /= n, m.g /= n, m.b /= n;
        return m;
    }
    static void expectNear(Rgb got, Rgb want, double tolerance, const char* what) {
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }
    // The yellow "Test ad" badge: its text is dark on yellow, so the mean leans dark a little.
    void expectBadge(const PixelImage& img, const std::string& path) {
        Rgb b = mean(img, rect(path));
        EXPECT_GT(b.r, 150) << path;
        EXPECT_GT(b.g, 110) << path;
        EXPECT_LT(b.b, 90) << path;
    }
};

TEST_F(AdShots, BannerAtTheBottomOfTheMenu) {
    content::registerScenes(h.engine().scenes());  // the game's own menu
    open(Constants::HOME_SCENE);
    settle();
    ASSERT_TRUE(net->bannerVisible());
    h.frame();
    auto img = shot("banner");
    Rect ad = rect(std::string(Net::kBannerName) + "/SafeArea/Ad");
    EXPECT_LT(ad.y, 1);  // the safe area is the whole screen here
    Rgb card = mean(img, {ad.x + ad.width * 0.9f, ad.y, ad.width * 0.1f, ad.height});
    expectNear(card, {245, 247, 255}, 20, "banner card");
    expectBadge(img, std::string(Net::kBannerName) + "/SafeArea/Ad/Badge");
    // The menu's own buttons stay clear of it.
    for (const char* button : {"privacyBtn", "adInspectorBtn", "PlayerPanel"}) {
        Rect r = rect(button);
        EXPECT_GE(r.y, ad.y + ad.height) << button;
    }
}

TEST_F(AdShots, InterstitialCoversTheScreen) {
    AdmobController::Instance->ShowInterstitialAd();
    h.runFor(3.2f);
    auto img = shot("interstitial");
    const std::string root = std::string(Net::kFullScreenName) + "/SafeArea/";
    expectNear(mean(img, rect(root + "Creative")), {59, 130, 245}, 45, "interstitial creative");
    expectBadge(img, root + "Badge");
    Rgb close = mean(img, rect(root + "Close"));
    EXPECT_GT(close.r + close.g + close.b, 450) << "the close button after 3 s";
    // The banner is under the full-screen ad, not drawn over it.
    EXPECT_EQ(h.engine().scenes().find(Net::kBannerName), nullptr);
}

TEST_F(AdShots, RewardedAdMidCountdown) {
    AdmobController::Instance->ShowRewardedAd();
    h.runFor(2.2f);
    auto img = shot("rewarded-countdown");
    const std::string root = std::string(Net::kFullScreenName) + "/SafeArea/";
    expectNear(mean(img, rect(root + "Creative")), {33, 184, 115}, 45, "rewarded creative");
    expectBadge(img, root + "Badge");
    EXPECT_EQ(h.object(root + "Countdown").getComponent<engine::Text>()->text, "Reward in 3");
    EXPECT_EQ(h.engine().scenes().find(root + "Close"), nullptr);
}

TEST_F(AdShots, AdInspectorListsTheFormats) {
    AdmobController::Instance->OpenAdInspector();
    h.frame(2);
    auto img = shot("inspector");
    const std::string root = std::string(Net::kInspectorName) + "/SafeArea/";
    for (int i = 0; i < 5; ++i) {
        Rect row = rect(root + "Row" + std::to_string(i));
        Rgb m = mean(img, row);
        EXPECT_GT(m.r + m.g + m.b, 3 * 30.0) << "row " << i;  // panel with its text
    }
    expectBadge(img, root + "Badge");
}

}  // namespace
}  // namespace ads_test
