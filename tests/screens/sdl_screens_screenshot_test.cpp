// Screenshots of the screens and of every kind of alert over the menu, drawn by the offscreen
// SDL renderer, checked for what a player would see: every text fits its place, a dialog
// dims what lies beneath it. PELKO_KEEP_SHOTS=DIR keeps the pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ads/graphql_client.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/sdl_window.h"
#include "tests/screens/screens_fixture.h"

using namespace screens_test;
using PelkoJump::Constants;
namespace fs = std::filesystem;

namespace {

// Averages brightness over r, weighting red, green and blue by 0.299, 0.587 and 0.114. The y of r
// goes to the image as a row number with no flip, so a rect at 0,0 is the top-left corner of the
// picture, unlike screenRect(), which counts from the bottom. An empty rect gives 0 instead of
// dividing by zero.
double lumaIn(const engine::sdl::PixelImage& img, engine::Rect r) {
    double sum = 0;
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
        for (int x = int(r.x); x < int(r.x + r.width); ++x) {
            uint32_t p = img.at(x, y);
            sum += 0.299 * (p >> 16 & 255) + 0.587 * (p >> 8 & 255) + 0.114 * (p & 255);
            ++n;
        }
    return n ? sum / n : 0;
}

// The process id in dir keeps two runs on the same machine from writing over each other's
// pictures.
class ScreenShots : public ScreensFixture {
  protected:
    fs::path dir = fs::temp_directory_path() / ("pelko-screens-" + std::to_string(::getpid()));

    void SetUp() override {
        // The base set-up resets the class state, so the service address is set after it and
        // cannot be replaced by that reset.
        ScreensFixture::SetUp();
        useService("http://127.0.0.1:1/");
        fs::create_directories(dir);
    }
    // Only the temporary pictures go; copies made for PELKO_KEEP_SHOTS lie outside dir and stay.
    void TearDown() override { fs::remove_all(dir); }

    // Draws the current frame to a PNG in dir and returns the picture read back from that file, so
    // checks see what was really written. A failed capture is an EXPECT, because ASSERT cannot be
    // used in a function that returns a value.
    engine::sdl::PixelImage shot(const std::string& name) {
        std::string error;
        auto file = (dir / (name + ".png")).string();
        EXPECT_TRUE(engine::sdl::captureScreenshot(h.engine(), file, error, PELKO_ART_DIR))
            << error;
        // An unset variable and an empty one both mean that nothing is kept.
        if (const char* keep = std::getenv("PELKO_KEEP_SHOTS"); keep && *keep) {
            // Copy errors land in ec and are dropped: a folder that cannot be written costs the
            // kept copy but does not fail the test.
            std::error_code ec;
            fs::create_directories(keep, ec);
            fs::copy_file(file, fs::path(keep) / (name + ".png"),
                          fs::copy_options::overwrite_existing, ec);
        }
        return engine::sdl::readImageFile(file);
    }

    // Every active text of the loaded scenes fits its rect at the size it is drawn; a button's
    // label fits on one line, clear of the button's rounded ends.
    void expectTextsFit(const std::string& where) {
        auto check = [&](engine::GameObject& o) {
            auto* t = o.getComponent<engine::Text>();
            // Texts that are disabled, empty or under an inactive parent are not drawn, so their
            // size does not matter.
            if (!t || !t->enabled || t->text.empty() || !o.activeInHierarchy()) return;
            auto r = o.getComponent<engine::RectTransform>()->screenRect();
            // Font sizes are scaled by screen height over 960. At a height of 1920, s is 2: a font
            // size of 30 is measured at 60, and a button 300 pixels wide leaves 300 - 80 = 220 for
            // its label.
            float s = float(h.render().screenHeight) / 960.0f;
            bool button = o.getComponent<engine::Button>() != nullptr;
            float width = button ? r.width - 40 * s : r.width;
            // A button's label is measured with a wrap width of 0, other texts with the width of
            // their rect, so those may take several lines and are then held to the height.
            engine::Vec2 m = engine::measureText(h.engine(), t->text, int(float(t->fontSize) * s),
                                                 t->bold, button ? 0 : r.width);
            // The extra pixel here, and the two in the height check, leave room for rounding.
            EXPECT_LE(m.x, width + 1) << where << ": " << o.name() << " \"" << t->text << "\"";
            EXPECT_LE(m.y, r.height + 2) << where << ": " << o.name() << " \"" << t->text << "\"";
        };
        // All loaded scenes are walked, so the texts of a dialog and of the screen beneath it are
        // checked in the same pass.
        for (auto& scene : h.engine().scenes().loaded())
            for (auto& o : scene->objects()) check(*o);
    }
};

TEST_F(ScreenShots, EveryScreenAndEveryAlertKind) {
    h.loadScene(Constants::LOADING_SCENE);
    h.frame();
    expectTextsFit("loading");
    shot("loading");
    // An alert raised by the loading screen would otherwise lie over the menu pictures; the menu's
    // own is dismissed below for the same reason.
    presenter().dismiss();

    h.loadScene(Constants::HOME_SCENE);
    h.frame(2);
    presenter().dismiss();
    h.frame();
    expectTextsFit("menu");
    auto plain = shot("menu-not-signed-in");
    // The signed-in state is written straight into the settings and the user, with no request
    // made. The best score is 12480 in both places, so the expected text is the same whichever one
    // the menu reads.
    h.settings().setString("API_TOKEN", "Bearer shown");
    h.settings().setInt("BestScore", 12480);
    Models::User::user = {7, 1250, 1, 12480};
    h.frame();
    EXPECT_EQ(textAt("Canvas/SafeArea/PlayerPanel/playerTxt"), "Tokens 1,250   Best 12,480");
    expectTextsFit("menu signed in");
    shot("menu-signed-in");
    GraphQLClient::Instance->rewardIdStatus = true;  // enabled, but no ad network here
    h.tapUi("Canvas/SafeArea/Buttons/rewardedBtn");
    h.frame(2);
    shot("menu-no-ad");

    h.loadScene(Constants::TUTORIAL_SCENE);
    h.frame(2);
    expectTextsFit("how to play");
    shot("how-to-play");

    // Each request the screens raise, over the menu. The screen base raises them itself;
    // here they are made as it makes them.
    struct Kind {
        const char* name;
        std::function<void(AlertRequest&)> fill;
    };
    using Text = std::optional<std::string>;
    // Cancel and submit are optional so that a kind can tell "no text given" (nullopt) from an
    // empty label, as the no-season alert passes for cancel.
    auto base = [](AlertRequest& r, AlertKind kind, const char* description, Text cancel,
                   Text submit) {
        r.kind = kind;
        r.title = "Sorry!";
        r.description = description;
        r.cancel = cancel;
        r.submit = submit;
    };
    const Kind kinds[] = {
        {"connection-lost",
         [&](AlertRequest& r) {
             base(r, AlertKind::Offline,
                  "our Internet connection was lost. Please reconnect to continue using "
                  "Tallywick.",
                  "Quit", "Retry");
         }},
        {"sign-in-required",
         [&](AlertRequest& r) {
             base(r, AlertKind::WithTitle, "You have to login.", "Quit", "login");
         }},
        {"try-again",
         [&](AlertRequest& r) {
             base(r, AlertKind::WithTitle, "Please try again.", "Quit", "Retry");
         }},
        {"login-failure",
         [&](AlertRequest& r) {
             base(r, AlertKind::WithTitle, "The sign-in code is not valid.", "Quit", "Retry");
         }},
        {"sign-in-problem",
         [&](AlertRequest& r) {
             base(r, AlertKind::WithTitle, "You have to install Tallywick first", "Quit",
                  "Install");
         }},
        {"no-season",
         [&](AlertRequest& r) {
             base(r, AlertKind::WithTitle,
                  "It's not possible to play in this mode because there is no season active. "
                  "If you want to play, go to the Practice mode",
                  "", "OK");
         }},
        {"not-installed",
         [&](AlertRequest& r) {
             base(r, AlertKind::SingleButton, "Tallywick app must be installed.", std::nullopt,
                  "Download Tallywick");
             r.hideCancelButton = true;
         }},
        {"not-enough-tokens",
         [&](AlertRequest& r) {
             base(r, AlertKind::NotEnoughTokens, "You do not have enough tokens to play.", "Quit",
                  std::nullopt);
             r.notEnoughtTokens = true;
         }},
    };
    h.loadScene(Constants::HOME_SCENE);
    h.frame(2);
    presenter().dismiss();
    h.frame();
    // The reference for the dimming check: the same menu with no dialog over it.
    auto menu = shot("menu-under-dialogs");
    // In picture coordinates, the top-left 60 by 60 pixels. If their mean is 100 in the plain
    // menu, it must be below 60 under each dialog.
    engine::Rect corner{0, 0, 60, 60};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // A new request for each kind, so that flags such as hideCancelButton do not carry over to
        // the next one.
        AlertRequest r;
        k.fill(r);
        presenter().present(r);
        h.frame();
        // Without a dialog the text check would pass on the menu alone, so the test stops here.
        ASSERT_TRUE(dialogShowing());
        expectTextsFit(k.name);
        auto img = shot(std::string("alert-") + k.name);
        // The backdrop dims the menu beneath, also where the panel does not reach.
        EXPECT_LT(lumaIn(img, corner), 0.6 * lumaIn(menu, corner));
    }
    (void)plain;
}

}  // namespace
