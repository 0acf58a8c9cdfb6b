// Screenshots of the real game scene at fixed seeds and frames, through the offscreen driver
// and the software renderer, checked for what a player would see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/render.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/sdl_window.h"
#include "platform/ui.h"
#include "tests/harness/game_harness.h"

using namespace engine;
using engine::sdl::PixelImage;
namespace fs = std::filesystem;

namespace {

// Channels are on the 0 to 255 scale. The luma weights add up to 1, so white has a luma of 255 and
// the margins in the tests below are in the same units.
struct Rgb {
    double r = 0, g = 0, b = 0;
    double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

// Averages the pixels of a rectangle, ignoring alpha. Edges are cut down to whole pixels and the
// far edge is left out: x 150 with width 240 covers columns 150 to 389. The rectangle must lie
// inside the picture and use the same y direction as at(). An empty one gives black instead of
// dividing by zero.
Rgb meanIn(const PixelImage& img, Rect r) {
    Rgb m;
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
        for (int x = int(r.x); x < int(r.x + r.width); ++x) {
            uint32_t p = img.at(x, y);
            m.r += p >> 16 & 255, m.g += p >> 8 & 255, m.b += p & 255;
            ++n;
        }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

// Runs a fresh game scene for each test and keeps its pictures in a folder named after the
// process. The shots counter both names the files and tells TearDown how many there are to keep;
// gtest builds a new fixture per test, so numbering restarts at 0.
struct GameShots : ::testing::Test {
    harness::GameHarness game{60, 7};
    fs::path dir = fs::temp_directory_path() / ("pelko-shots-" + std::to_string(::getpid()));
    int shots = 0;
    void SetUp() override {
        fs::create_directories(dir);
        game.startGameScene(harness::GameHarness::Start::Free);
    }
    // PELKO_KEEP_SHOTS=DIR keeps the pictures (for a person or a CI artefact to look at).
    void TearDown() override {
        // A variable that is set but empty counts as not set.
        if (const char* keep = std::getenv("PELKO_KEEP_SHOTS"); keep && *keep) {
            auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            for (int i = 0; i < shots; ++i) {
                auto name = std::string(info->name()) + "-" + std::to_string(i) + ".png";
                // Errors in keeping a picture land in ec and are not looked at, so an unwritable
                // folder does not fail the test. The copying has to come before remove_all deletes
                // the originals.
                std::error_code ec;
                fs::create_directories(keep, ec);
                fs::copy_file(dir / ("shot" + std::to_string(i) + ".png"), fs::path(keep) / name,
                              fs::copy_options::overwrite_existing, ec);
            }
        }
        fs::remove_all(dir);
    }

    // Draws the engine's current state to a PNG and reads that file back. It does not call
    // game.frame itself, so tests can change one thing between two shots and compare them.
    PixelImage shot() {
        std::string error;
        auto file = (dir / ("shot" + std::to_string(shots++) + ".png")).string();
        EXPECT_TRUE(engine::sdl::captureScreenshot(game.engine(), file, error, PELKO_ART_DIR))
            << error;
        return engine::sdl::readImageFile(file);
    }
    // Holds the character still at a world point below the camera, and the camera still.
    void holdPlayerAt(Vec2 p) {
        game.controller().gameSpeed = 0;
        // A static body is not moved by gravity or contacts, so the position set next still holds
        // after the following frames.
        game.playerBody().setBodyType(RigidbodyType2D::Static);
        game.playerObject().transform.setLocalPosition({p.x, p.y, 0});
    }
    Rect uiRect(const char* path) {
        // The path must name an object that has a RectTransform, since the pointer is used
        // unchecked.
        return game.object(path).getComponent<RectTransform>()->screenRect();
    }
    // Pixels that differ between two shots, and their centre.
    static std::pair<int, Vec2> difference(const PixelImage& a, const PixelImage& b) {
        // Both pictures must have the same size, as the loops follow the first one. The centre is
        // the average position of the changed pixels: changes at (10, 4) and (12, 4) give n = 2
        // and centre (11, 4). Identical pictures give 0 and the origin.
        int n = 0;
        double sx = 0, sy = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.at(x, y) != b.at(x, y)) sx += x, sy += y, ++n;
        return {n, n ? Vec2{float(sx / n), float(sy / n)} : Vec2{}};
    }
};

TEST_F(GameShots, AFrameOfTheRunIsAFullPictureNotABlank) {
    game.frame(30);
    auto img = shot();
    ASSERT_EQ(img.width, 540);
    ASSERT_EQ(img.height, 960);
    std::set<uint32_t> colours;
    // Every fourth pixel both ways is enough: 135 × 240 makes 32,400 samples.
    for (int y = 0; y < img.height; y += 4)
        for (int x = 0; x < img.width; x += 4) colours.insert(img.at(x, y));
    EXPECT_GT(colours.size(), 500u) << "gradients, clouds, the character and the HUD";
    // The sky fills the view: no pixel is left at the camera's clear colour.
    Color clear = game.camera().backgroundColor;
    // Packs the clear colour as opaque ARGB, rounding each channel, so bare pixels can be found by
    // exact comparison. A colour of (1, 0.5, 0) becomes 0xFFFF8000.
    uint32_t clearPixel = 0xFF000000u | uint32_t(std::lround(clear.r * 255)) << 16 |
                          uint32_t(std::lround(clear.g * 255)) << 8 |
                          uint32_t(std::lround(clear.b * 255));
    int bare = 0;
    for (uint32_t p : img.argb) bare += p == clearPixel;
    EXPECT_EQ(bare, 0);
}

TEST_F(GameShots, TheCharacterIsDrawnAtTheScreenPointOfItsWorldPosition) {
    struct Case {
        int frames;
        bool hold;
        Vec2 at;  // where it is held, relative to the camera
    } cases[] = {{5, false, {}}, {10, false, {}}, {3, true, {-2.5f, -3}}, {3, true, {2.2f, -6}}};
    // The cases share one game and run in order. The free-running ones come first, because
    // holdPlayerAt stops the camera and makes the body static for the rest of the test.
    for (auto& c : cases) {
        if (c.hold) {
            Vec3 cam = game.camera().transform().position();
            holdPlayerAt({cam.x + c.at.x, cam.y + c.at.y});
        }
        game.frame(c.frames);
        auto with = shot();
        auto* sprite = game.playerObject().getComponent<SpriteRenderer>();
        // Hiding the sprite with no frame in between leaves its own pixels as the only difference
        // between the two shots.
        sprite->enabled = false;
        auto without = shot();
        sprite->enabled = true;
        Vec3 at = game.camera().worldToScreenPoint(game.playerObject().transform.position());
        auto [n, centre] = difference(with, without);
        Bounds b = sprite->bounds();
        // Pixels per world unit: the view is twice orthographicSize units high and fills 960
        // pixels. A size of 8, for example, would give 960 / 16 = 60.
        float ppu = 960.0f / (2 * game.camera().orthographicSize);
        EXPECT_GT(n, int(b.size.x * b.size.y * ppu * ppu * 0.4f)) << "most of its box is penguin";
        EXPECT_NEAR(centre.x, at.x, 4) << c.frames << " " << c.at.x;
        EXPECT_NEAR(centre.y, at.y, 6) << c.frames << " " << c.at.y;
    }
}

TEST_F(GameShots, TheHudShowsTheDistanceAndItChanges) {
    game.frame(10);
    // Read once and used for both shots, so the comparison relies on the text box staying in place
    // while its digits change.
    Rect text = uiRect("Canvas/SafeArea/Panel/mtsTxt");
    auto early = shot();
    int bright = 0;
    // Only blue and red are tested, and both must be high: that accepts white but turns down
    // yellow, which has no blue, and cyan, which has no red.
    for (int y = int(text.y); y < int(text.y + text.height); ++y)
        for (int x = int(text.x); x < int(text.x + text.width); ++x)
            bright += (early.at(x, y) & 0xFF) > 220 && (early.at(x, y) >> 16 & 0xFF) > 220;
    EXPECT_GT(bright, 150) << "white glyphs on the panel";
    game.frame(40);
    auto later = shot();
    int changed = 0;
    for (int y = int(text.y); y < int(text.y + text.height); ++y)
        for (int x = int(text.x); x < int(text.x + text.width); ++x)
            changed += early.at(x, y) != later.at(x, y);
    EXPECT_GT(changed, 50) << "the counter moved on";
    // The panels sit in the top-left corner, the pause button in the top-right one.
    EXPECT_LT(uiRect("Canvas/SafeArea/Panel").x, 100);
    // Screen y grows upwards here: above 800 in a picture 960 high is near the top.
    EXPECT_GT(uiRect("Canvas/SafeArea/Panel").y, 800);
    EXPECT_GT(uiRect("Canvas/SafeArea/pauseBut").x, 400);
}

TEST_F(GameShots, DayAndNightSkiesDiffer) {
    game.frame(10);
    Rect sky{150, 300, 240, 300};
    auto day = shot();
    // What the day/night fade does at its end: the day sky fully transparent.
    auto* dayBg = game.object("DayBg").getComponent<SpriteRenderer>();
    // The colour is set straight on the material and no frame runs before the shot, so no game
    // script gets a chance to overwrite it.
    dayBg->material.color = {1, 1, 1, 0};
    auto night = shot();
    dayBg->material.color = {1, 1, 1, 0.5f};
    auto dusk = shot();
    Rgb d = meanIn(day, sky), n = meanIn(night, sky), m = meanIn(dusk, sky);
    EXPECT_GT(d.luma(), n.luma() + 80);
    // At half alpha the dusk sky should lie about midway. With day and night at least 80 apart,
    // that is some 40 from each, so a margin of 20 leaves room for uneven blending.
    EXPECT_GT(m.luma(), n.luma() + 20);
    EXPECT_LT(m.luma(), d.luma() - 20);
    EXPECT_GT(n.b, n.r) << "a blue night, not a black hole";
}

TEST_F(GameShots, APausedFrameIsDimmedAndShowsThePlayImageOnThePauseButton) {
    game.frame(5);
    Rect button = uiRect("Canvas/SafeArea/pauseBut");
    // The middle 60% of the button each way, to keep its edges and what lies behind them out of
    // the mean. A button 90 pixels wide is sampled over 54, starting 18 in.
    Rect face{button.x + button.width * 0.2f, button.y + button.height * 0.2f, button.width * 0.6f,
              button.height * 0.6f};
    // The run below the HUD, away from the panel in the middle.
    Rect run{0, 620, 540, 300};
    auto img = shot();
    Rgb running = meanIn(img, face), runningWorld = meanIn(img, run);
    EXPECT_GT(running.r, running.g + 40) << "orange pause button";
    game.tapUi("Canvas/SafeArea/pauseBut");
    // The tap needs frames to reach the game and bring up the overlay before the picture is taken.
    game.frame(3);
    ASSERT_TRUE(GamePlayScript::gamePaused);
    img = shot();
    Rgb paused = meanIn(img, face);
    EXPECT_GT(paused.g, paused.r + 40) << "green play button, not dimmed";
    // Measured against the same area before the pause, so the check needs no absolute brightness.
    EXPECT_LT(meanIn(img, run).luma(), runningWorld.luma() * 0.6) << "the run is dimmed";
    Rect panel = uiRect("Canvas/PauseOverlay/Panel");
    Rgb onPanel = meanIn(img, panel);
    EXPECT_GT(onPanel.b, onPanel.r + 30) << "the blue glass panel";
    Rect label{panel.x + panel.width * 0.25f, panel.y + panel.height * 0.3f, panel.width * 0.5f,
               panel.height * 0.4f};
    // The label area is part of the panel, so white letters show up as a mean brighter than that
    // of the panel as a whole.
    EXPECT_GT(meanIn(img, label).luma(), onPanel.luma() + 10) << "white letters of \"Paused\"";
    game.tapUi("Canvas/SafeArea/pauseBut");
    game.frame(3);
    ASSERT_FALSE(GamePlayScript::gamePaused);
    img = shot();
    EXPECT_GT(meanIn(img, face).r, meanIn(img, face).g + 40);
    // Not compared for equality: the run has moved on since the first shot, so other things may be
    // in view.
    EXPECT_GT(meanIn(img, run).luma(), runningWorld.luma() * 0.8) << "the dimming is gone";
}

TEST_F(GameShots, NormalAndAutomaticBarrelsLookApart) {
    Vec3 cam = game.camera().transform().position();
    // Puts the character well away from the barrels, which are 3 units above the camera's centre,
    // and stops the camera so that they stay in view.
    holdPlayerAt({cam.x, cam.y - 6});
    auto& normal = game.spawnBarrel({-1.8f, cam.y + 3, 1}, 0, 1);
    auto& automatic = game.spawnBarrel({1.8f, cam.y + 3, 1}, 0, 2);
    game.frame(2);
    auto img = shot();
    auto boxAround = [&](GameObject& o) {
        Vec3 c = game.camera().worldToScreenPoint(o.transform.position());
        // A barrel is drawn about 96 pixels wide, so its left edge is near c.x - 48 and this box
        // starts some 15 pixels inside it. With c.x = 200 it covers columns 167 to 180.
        return Rect{c.x - 33, c.y - 12, 14, 24};  // its left flank between the hoops
    };
    Rgb wood = meanIn(img, boxAround(normal)), red = meanIn(img, boxAround(automatic));
    // The ratio of red to green tells paint from wood whatever the brightness: (180, 60) counts as
    // red, (150, 100) as wood.
    EXPECT_GT(red.r, 2 * red.g);
    EXPECT_LT(wood.r, 2 * wood.g);
    EXPECT_GT(wood.r, wood.b + 40) << "brown, not the sky behind it";
}

}  // namespace
