// Screenshots of the game-over screen (a record and not) over the finished run, and of the
// leaderboard against the stand-in service: at the top, in the middle with the player's row,
// and pulled past its end mid-drag. Drawn by the offscreen SDL renderer and checked where a
// player would look: the run shows dimmed beneath the game-over panel, and the list is
// clipped to its viewport. PELKO_KEEP_SHOTS=DIR keeps the pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "gameplay/player_movement_script.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/sdl_window.h"
#include "screens/highscore_script.h"
#include "server/server.h"
#include "tests/screens/screens_fixture.h"

using namespace screens_test;
using PelkoJump::Constants;
namespace fs = std::filesystem;

namespace {

class ScoresShots : public ScreensFixture {
  protected:
    fs::path dir = fs::temp_directory_path() / ("pelko-scores-shots-" + std::to_string(::getpid()));
    std::unique_ptr<PelkoServer::Server> server;

    void SetUp() override {
        ScreensFixture::SetUp();
        fs::remove_all(dir);
        fs::create_directories(dir);
        useService("http://127.0.0.1:1/");
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
        fs::remove_all(dir);
    }
    engine::sdl::PixelImage shot(const std::string& name) {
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
    // Top-down pixel row of a screen y (origin bottom-left).
    int rowOf(float y) { return h.render().screenHeight - 1 - int(y); }
    HighscoreScript& board() {
        return *h.object("highScoreScroll")
                    .transform.parent()
                    ->parent()
                    ->gameObject()
                    .getComponent<HighscoreScript>();
    }
};

TEST_F(ScoresShots, GameOverWithAndWithoutARecord) {
    for (bool record : {true, false}) {
        SCOPED_TRACE(record);
        h.settings().setInt("BestScore", record ? 10 : 1'000'000);
        h.startGameScene();
        int32_t overs = PlayerMovementScript::gameOvers;
        ASSERT_TRUE(h.frameUntil([&] { return PlayerMovementScript::gameOvers > overs; }, 3000));
        h.settings().setInt("CoinsInGame", 27);
        h.frame(3);
        auto img = shot(record ? "game-over-record" : "game-over");
        // The run beneath is dimmed but seen: the backdrop is not opaque.
        engine::Rect pause = h.object("Canvas/SafeArea/pauseBut")
                                 .getComponent<engine::RectTransform>()
                                 ->screenRect();
        uint32_t p = img.at(int(pause.x + pause.width / 2), rowOf(pause.y + pause.height / 2));
        int luma = int(0.3 * (p >> 16 & 255) + 0.59 * (p >> 8 & 255) + 0.11 * (p & 255));
        EXPECT_GT(luma, 8) << "the pause button shows through";
        EXPECT_LT(luma, 200) << "dimmed";
    }
}

TEST_F(ScoresShots, LeaderboardTopMiddleAndPastItsEnd) {
    PelkoServer::ServerOptions options;
    options.dbPath = (dir / "server.db").string();
    options.port = 0;
    options.config.adsFile = (dir / "ads.json").string();
    server = std::make_unique<PelkoServer::Server>(options);
    ASSERT_TRUE(server->start());
    useService("http://127.0.0.1:" + std::to_string(server->port()) + "/");
    auto now = static_cast<std::int64_t>(std::time(nullptr));
    server->store().setSeason({now + 2 * 86400 + 3723, 125000, 5});
    server->store().seed(1000, 7, 10, 50'000'000, now);
    PelkoServer::NewPlayer me;
    me.username = "pelko";
    auto id = server->store().createPlayer(me, now);
    server->store().submitScore(id, 30'000'000);
    std::string token = server->auth().issue(PelkoServer::TokenKind::App, id);
    h.engine().app().setLaunchLink("pelko://signin?" + token);
    h.loadScene(Constants::LOADING_SCENE);
    h.frame();
    ASSERT_TRUE(runUntil([&] { return Models::User::user.id == id && Models::Game::prize > 0; }));
    h.loadScene(Constants::HIGHSCORE_SCENE);
    h.frame();
    ASSERT_TRUE(runUntil([&] { return !board().isLoading && board().canLoadMore; }));
    h.frame(2);
    auto middle = shot("leaderboard-middle");
    engine::ScrollRect& scroll = *board().highScoreScroll;
    engine::Rect view = scroll.viewportRect();
    // Rows are clipped to the viewport: below it only the sky shows, never a row's band.
    uint32_t inside = middle.at(int(view.x + 30), rowOf(view.y + 20));
    uint32_t below = middle.at(int(view.x + 30), rowOf(view.y - 6));
    EXPECT_NE(inside, below);

    // The first page: the top of the board.
    Models::User::user.current_user_page = 1;
    h.loadScene(Constants::HIGHSCORE_SCENE);
    h.frame();
    ASSERT_TRUE(runUntil([&] { return !board().isLoading && board().canLoadMore; }));
    board().highScoreScroll->setVerticalNormalizedPosition(1);
    h.frame(2);
    shot("leaderboard-top");

    // Pulled down past the top, still held.
    engine::ScrollRect& top = *board().highScoreScroll;
    top.movementType = engine::ScrollRect::MovementType::Elastic;
    engine::Rect v = top.viewportRect();
    engine::Input& in = h.engine().input();
    in.pressButton(0, {v.x + v.width / 2, v.y + v.height - 20});
    h.frame();
    for (int i = 1; i <= 6; ++i) {
        in.moveMouse({v.x + v.width / 2, v.y + v.height - 20 - 60.0f * float(i)});
        h.frame();
    }
    EXPECT_LT(top.scrollOffset(), 0);
    EXPECT_GT(top.verticalNormalizedPosition(), 1);
    shot("leaderboard-past-top");
    in.releaseButton(0, in.mousePosition());
    h.frame(60);
}

}  // namespace
