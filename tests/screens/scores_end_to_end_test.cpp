// The game-over screen and the leaderboard against the stand-in service (pelko-server on a
// free port) seeded with 1 000 players, every step driven by clicks, drags and keys: a run's
// total reaches the board, the paid start spends tokens, a practice run submits nothing, a
// failed submission is sent again, and the board is paged at both ends, each page once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "gameplay/game_play_script.h"
#include "gameplay/player_movement_script.h"
#include "screens/highscore_script.h"
#include "screens/play_again_script.h"
#include "server/server.h"
#include "service/helpers.h"
#include "tests/harness/allocation_counter.h"
#include "tests/screens/screens_fixture.h"

using namespace screens_test;
using PelkoJump::Constants;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

constexpr const char* kTotal = "Canvas/SafeArea/Panel/scorePanel/scoreTxt";
constexpr const char* kOverButtons = "Canvas/SafeArea/Panel/buttons/";
constexpr const char* kMenuButtons = "Canvas/SafeArea/Buttons/";
constexpr int kSeeded = 1000;
constexpr int kPrice = 5;

class ScoresEndToEnd : public ScreensFixture {
  protected:
    fs::path dir;
    std::unique_ptr<PelkoServer::Server> server;
    std::int64_t playerId = 0;
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

    void SetUp() override {
        ScreensFixture::SetUp();
        PelkoJump::Helpers::groupSeparator = ",";
        GamePlayScript::practice = false;
        GamePlayScript::adFreePlay = false;
        dir = fs::temp_directory_path() / ("pelko-scores-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        startServer();
        server->store().setSeason({now + 3 * 86400, 125000, kPrice});
        // Scores far apart enough that no two players tie.
        server->store().seed(kSeeded, 7, 10, 50'000'000, now);
        PelkoServer::NewPlayer p;
        p.username = "pelko";
        p.tokens = 50;
        playerId = server->store().createPlayer(p, now);
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
        fs::remove_all(dir);
    }
    void startServer() {
        PelkoServer::ServerOptions options;
        options.dbPath = (dir / "server.db").string();
        options.port = 0;
        options.threads = 16;
        options.config.adsFile = (dir / "ads.json").string();
        server = std::make_unique<PelkoServer::Server>(options);
        ASSERT_TRUE(server->start());
        useService("http://127.0.0.1:" + std::to_string(server->port()) + "/");
    }
    int scene() { return h.engine().scenes().activeSceneIndex(); }
    // A click at the button, and the frame that applies the scene load it asked for.
    void click(const std::string& path) {
        h.tapUi(path);
        h.frame(3);
    }

    // Signs in through the launch link and waits for the menu with the profile and season.
    void signIn() {
        std::string appToken = server->auth().issue(PelkoServer::TokenKind::App, playerId);
        h.engine().app().setLaunchLink("pelko://signin?" + appToken);
        h.loadScene(Constants::LOADING_SCENE);
        h.frame();
        ASSERT_TRUE(runUntil([&] {
            return scene() == Constants::HOME_SCENE && Models::User::user.id == playerId &&
                   Models::Game::_timeStamp > 0;
        }));
    }
    // Frames until the run in progress ends and the game-over screen shows its total.
    void awaitGameOver() {
        int32_t before = PlayerMovementScript::gameOvers;
        ASSERT_TRUE(
            runUntil([&] { return PlayerMovementScript::gameOvers > before; }, seconds(60)));
        ASSERT_TRUE(runUntil([&] { return h.engine().scenes().find(kTotal) != nullptr; }));
    }
    int32_t shownTotal() {
        int32_t total = PlayAgainScript::totalScoreOf(h.settings().getInt("CoinsInGame"),
                                                      h.settings().getInt("ScoreInGame"));
        EXPECT_EQ(textAt(kTotal), PelkoJump::Helpers::formatNumber(float(total)));
        return total;
    }
    std::optional<std::int64_t> boardScore() { return server->store().standing(playerId).score; }
    std::int64_t balance() { return server->store().player(playerId)->tokens; }

    HighscoreScript& board() {
        return *h.object("highScoreScroll")
                    .transform.parent()
                    ->parent()
                    ->gameObject()
                    .getComponent<HighscoreScript>();
    }
    engine::ScrollRect& scroll() { return *board().highScoreScroll; }
    // Runs after every frame of dragList and waitFor.
    std::function<void()> everyFrame;
    void tick() {
        step();
        if (everyFrame) everyFrame();
    }
    bool waitFor(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + seconds(8);
        while (!done())
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                tick();
        return true;
    }
    // A drag on the list by `dy` screen pixels (up: towards the end), then a few frames.
    void dragList(float dy) {
        engine::Rect v = scroll().viewportRect();
        // From inside the list near the end the pointer moves away from.
        engine::Vec2 from{v.x + v.width / 2, dy > 0 ? v.y + 10 : v.y + v.height - 10};
        engine::Input& in = h.engine().input();
        in.pressButton(0, from);
        tick();
        for (int i = 1; i <= 4; ++i) {
            in.moveMouse({from.x, from.y + dy * float(i) / 4});
            tick();
        }
        in.releaseButton(0, {from.x, from.y + dy});
        for (int i = 0; i < 6; ++i) tick();
    }
};

TEST_F(ScoresEndToEnd, ARunEndsOnItsTotalWhichTheBoardThenHoldsAndThePaidStartSpendsTokens) {
    signIn();
    click(std::string(kMenuButtons) + "playBtn");
    ASSERT_EQ(scene(), Constants::GAME_SCENE);
    awaitGameOver();
    int32_t total = shownTotal();
    EXPECT_GT(total, 0);
    ASSERT_TRUE(runUntil([&] { return boardScore() == total; })) << "board: " << *boardScore();
    ASSERT_TRUE(runUntil([&] { return h.settings().getInt("BestScore") == total; }));
    EXPECT_FALSE(Models::HighScores::pendingHighscore);
    // The play button shows the season's price and starts a paid run.
    EXPECT_EQ(textAt(std::string(kOverButtons) + "playBut/priceTxt"), "05 tokens");
    std::int64_t before = balance();
    press(std::string(kOverButtons) + "playBut");
    ASSERT_TRUE(runUntil([&] { return h.engine().scenes().loaded().size() == 1; }));
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
    EXPECT_EQ(balance(), before - kPrice);
    EXPECT_EQ(Models::User::user.tokens, before - kPrice);
    EXPECT_FALSE(GamePlayScript::practice);
    EXPECT_FALSE(GamePlayScript::gamePaused) << "a new run is under way";
}

TEST_F(ScoresEndToEnd, APracticeRunSubmitsNothing) {
    signIn();
    click(std::string(kMenuButtons) + "freePlayBtn");
    ASSERT_TRUE(GamePlayScript::practice);
    awaitGameOver();
    shownTotal();
    // Another practice run from the game-over screen, and its end too.
    click(std::string(kOverButtons) + "practiceBut");
    awaitGameOver();
    for (int i = 0; i < 200; ++i) step();
    EXPECT_FALSE(boardScore().has_value());
    EXPECT_EQ(Models::HighScores::score, 0) << "no submission was started";
}

// The run's total that failed to go out is what goes out again.
TEST_F(ScoresEndToEnd, AFailedSubmissionIsSentAgainByTheNextInformationLoad) {
    signIn();
    click(std::string(kMenuButtons) + "playBtn");
    server->stop();
    awaitGameOver();
    int32_t total = shownTotal();
    ASSERT_TRUE(runUntil([&] { return Models::HighScores::pendingHighscore; }));
    EXPECT_EQ(Models::HighScores::score, total);
    // The best score the service accepted before differs, so the board shows which went out.
    ASSERT_NE(h.settings().getInt("BestScore"), total);
    startServer();
    ASSERT_FALSE(boardScore().has_value());
    click(std::string(kOverButtons) + "more/leaderboardBut");
    ASSERT_EQ(scene(), Constants::HIGHSCORE_SCENE);
    h.engine().notifyFocus(false);
    h.engine().notifyFocus(true);
    ASSERT_TRUE(runUntil([&] { return !Models::HighScores::pendingHighscore; }));
    ASSERT_TRUE(runUntil([&] { return boardScore().has_value(); }));
    // "BestScore" is not checked here: the profile loaded beside the resubmission writes it
    // too, in whichever order the two answers come.
    EXPECT_EQ(boardScore(), total);
}

TEST_F(ScoresEndToEnd, TheBoardOpensAtThePlayersPageAndPagesBothWaysEachPageOnce) {
    // Place the player late on a page, so that the opening position shows the row.
    server->store().submitScore(playerId, 30'000'000);
    signIn();
    const int32_t page = Models::User::user.current_user_page;
    const int64_t rank = server->store().standing(playerId).rank;
    ASSERT_GT(page, 2);
    click(std::string(kMenuButtons) + "highscoresBtn");
    ASSERT_EQ(scene(), Constants::HIGHSCORE_SCENE);
    Models::HighScores& store = board().highscores;
    // Every page the store moves out to, seen frame by frame from the first one on.
    std::vector<std::pair<int32_t, int32_t>> seen;
    auto note = [&] {
        std::pair now{store.bottomPage, store.topPage};
        if (now.first > 0 && (seen.empty() || seen.back() != now)) seen.push_back(now);
    };
    everyFrame = note;
    ASSERT_TRUE(waitFor([&] { return !board().isLoading; }));
    EXPECT_EQ(store.bottomPage, page);
    EXPECT_EQ(store.highScoreModel.current_rank, rank);
    EXPECT_EQ(textAt("Canvas/SafeArea/infoPanel/prizeBox/prizeTxt"), "125k");

    // The player's row is yellow.
    auto rowOf = [&](int64_t position) -> engine::GameObject* {
        for (auto* t : board().highScoresContent->transform.children()) {
            auto* name = t->gameObject().child("scorePanel/nameTxt")->getComponent<engine::Text>();
            if (name->text.rfind(std::to_string(position) + ". ", 0) == 0) return &t->gameObject();
        }
        return nullptr;
    };
    engine::GameObject* mine = rowOf(rank);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->child("scorePanel/nameTxt")->getComponent<engine::Text>()->color.g,
              221.0f / 255);

    // Up to the top, then down to the end: the pages move out one at a time.
    int32_t lastPage = (kSeeded + 1 + 19) / 20;
    ASSERT_EQ(seen.front(), (std::pair{page, page}));
    auto deadline = std::chrono::steady_clock::now() + seconds(90);
    while (store.bottomPage > 1 || scroll().verticalNormalizedPosition() < 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "bottom page " << store.bottomPage;
        dragList(-700);
    }
    while (!store.didReachEnd || scroll().verticalNormalizedPosition() > 0 || board().isLoading) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "top page " << store.topPage;
        dragList(700);
    }
    for (int i = 0; i < 30; ++i) tick();
    EXPECT_EQ(store.bottomPage, 1);
    EXPECT_EQ(store.topPage, lastPage);
    for (size_t i = 1; i < seen.size(); ++i) {
        int moved = (seen[i - 1].first - seen[i].first) + (seen[i].second - seen[i - 1].second);
        EXPECT_EQ(moved, 1) << "step " << i;
    }
    EXPECT_EQ(seen.size(), size_t(lastPage)) << "each page once";

    // The whole board, in the service's order, each row once, drawn in that order.
    std::vector<std::string> expected;
    for (int p = 1; p <= lastPage; ++p)
        for (auto& row : server->store().board(p, 20, 3).rows) expected.push_back(row.username);
    expected.erase(expected.begin(), expected.begin() + 3);  // the leading block's rows
    const auto& merged = store.highScoreModel.highscores;
    ASSERT_EQ(merged.size(), expected.size());
    std::set<int32_t> positions;
    const auto& rows = board().highScoresContent->transform.children();
    ASSERT_EQ(rows.size(), merged.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].username, expected[i]) << i;
        EXPECT_TRUE(positions.insert(merged[i].position).second) << "twice: " << merged[i].position;
        auto* name =
            rows[i]->gameObject().child("scorePanel/nameTxt")->getComponent<engine::Text>();
        EXPECT_EQ(name->text, std::to_string(merged[i].position) + ". " + merged[i].username);
    }
    EXPECT_EQ(board().top3Content->transform.children().size(), 3u);
    // Back goes where "lastlevel" points: the menu.
    h.tapKey(engine::Key::Escape);
    h.frame(2);
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
}

TEST_F(ScoresEndToEnd, AFailedPageLoadStopsThePagingAndPresentsTheAlert) {
    server->store().submitScore(playerId, 30'000'000);
    signIn();
    click(std::string(kMenuButtons) + "highscoresBtn");
    // The opening position is the end of the first page: the next page follows at once.
    ASSERT_TRUE(runUntil([&] {
        auto& b = board();
        return b.highscores.topPage > b.highscores.bottomPage && !b.isLoading && b.canLoadMore;
    }));
    size_t rows = board().highscores.highScoreModel.highscores.size();
    server->stop();
    int32_t top = board().highscores.topPage;
    dragList(900);
    ASSERT_TRUE(runUntil([&] { return dialogShowing(); }));
    EXPECT_EQ(board().highscores.topPage, top + 1) << "the counter moved on";
    press(kClose);
    for (int i = 0; i < 3; ++i) {
        dragList(900);
        dragList(-2000);
    }
    EXPECT_TRUE(board().isLoading);
    EXPECT_FALSE(board().canLoadMore);
    EXPECT_EQ(board().highscores.highScoreModel.highscores.size(), rows);
    EXPECT_EQ(board().highscores.topPage, top + 1);
}

// Scrolling the middle of a loaded board, away from both ends, takes nothing from the heap:
// rows in view are found by position, none is built or laid out again. (Each second the
// countdown formats and logs its text; the frames here fall between two of its steps.)
TEST_F(ScoresEndToEnd, ScrollingThroughTheBoardAllocatesNothing) {
    server->store().submitScore(playerId, 30'000'000);
    signIn();
    click(std::string(kMenuButtons) + "highscoresBtn");
    ASSERT_TRUE(waitFor([&] {
        auto& b = board();
        return b.highscores.topPage > b.highscores.bottomPage && !b.isLoading && b.canLoadMore;
    }));
    // Into the middle of the two pages, and let a glide settle.
    dragList(-300);
    for (int i = 0; i < 240; ++i) tick();
    ASSERT_GT(scroll().verticalNormalizedPosition(), 0.1f);
    ASSERT_LT(scroll().verticalNormalizedPosition(), 0.9f);
    const auto pages = std::pair{board().highscores.bottomPage, board().highscores.topPage};
    // Start just after a countdown step, so that the next is a second of frames away.
    size_t countdowns = log.count("helpers[getHoursFormat]");
    ASSERT_TRUE(waitFor([&] { return log.count("helpers[getHoursFormat]") > countdowns; }));
    countdowns = log.count("helpers[getHoursFormat]");
    long before = harness::allocationCount();
    dragList(120);
    dragList(-120);
    long during = harness::allocationCount() - before;
    EXPECT_EQ((std::pair{board().highscores.bottomPage, board().highscores.topPage}), pages);
    ASSERT_EQ(log.count("helpers[getHoursFormat]"), countdowns);
    EXPECT_EQ(during, 0) << "allocations in 22 frames of dragging";
}

}  // namespace
