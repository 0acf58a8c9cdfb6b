// A whole session of the game's service client against the stand-in service: sign in with a
// companion-app link token, profile and season, a paid start, a score, the leaderboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "server/server.h"
#include "tests/service/service_fixture.h"

namespace fs = std::filesystem;
using namespace Models;

namespace {

// Runs the service inside the test process on its own database and points the client at it over
// local HTTP. Tests can therefore compare what the client believes with what server->store()
// holds. The seeded state is one player with 12 tokens and no score, and 45 rivals with scores.
class ClientAgainstServer : public service_test::ServiceFixture {
  protected:
    fs::path dir;
    std::unique_ptr<PelkoServer::Server> server;
    std::int64_t playerId = 0;

    void SetUp() override {
        ServiceFixture::SetUp();
        // The process id keeps test processes that run side by side apart. Tests in one process
        // share the path, so leftovers are removed before the directory is made.
        dir = fs::temp_directory_path() / ("pelko-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        PelkoServer::ServerOptions options;
        options.dbPath = (dir / "server.db").string();
        // Port 0 lets the system pick a free port, which is why the address is built from
        // server->port() after start() and not from the options.
        options.port = 0;
        options.threads = 4;
        options.config.adsFile = (dir / "ads.json").string();
        server = std::make_unique<PelkoServer::Server>(options);
        ASSERT_TRUE(server->start());
        useService("http://127.0.0.1:" + std::to_string(server->port()) + "/");

        auto now = static_cast<std::int64_t>(std::time(nullptr));
        // The season ends in three days, offers a prize of 750 and costs 5 tokens per game; the
        // assertions on Game below rely on these numbers.
        server->store().setSeason({now + 3 * 86400, 750, 5});
        PelkoServer::NewPlayer p;
        p.username = "pelko";
        p.tokens = 12;
        playerId = server->store().createPlayer(p, now);
        // Other players, so that the board has pages.
        for (int i = 0; i < 45; ++i) {
            PelkoServer::NewPlayer o;
            o.username = "rival" + std::to_string(i);
            std::int64_t id = server->store().createPlayer(o, now);
            // Scores run from 1000 to 2628 in steps of 37, so no two rivals tie and the order of
            // the board is fixed.
            server->store().submitScore(id, 1000 + 37 * i);
        }
    }
    void TearDown() override {
        // The server goes before its directory, because its database file lives there. The pointer
        // is still null if SetUp() failed early, and TearDown() runs in that case too.
        if (server) server->stop();
        server.reset();
        fs::remove_all(dir);
    }

    // Runs one client call to its answer. start receives the error callback and returns the
    // routine; the caller's own success callback must set done, which has to be false on entry or
    // the wait could end without an answer. The checks are EXPECT because gtest's ASSERT macros
    // need a function that returns void. On success the returned model is a default one.
    template <class Start>
    ErrorModel expectSuccess(Start start, bool& done) {
        ErrorModel failure;
        bool failed = false;
        host->startRoutine(start([&](const ErrorModel& e) {
            failure = e;
            failed = true;
        }));
        EXPECT_TRUE(runUntil([&] { return done || failed; })) << "no answer";
        EXPECT_FALSE(failed) << "code " << failure.Default.code;
        return failure;
    }
};

TEST_F(ClientAgainstServer, SignInPlayAPaidRunSubmitAndPageTheBoard) {
    // The companion app hands over an app token; the client exchanges it for the service token.
    std::string appToken = server->auth().issue(PelkoServer::TokenKind::App, playerId);
    bool signedIn = false;
    expectSuccess(
        [&](ErrorCallback onError) {
            return Auth::loginApp(
                appToken, [&](const std::string&) { signedIn = true; }, onError);
        },
        signedIn);
    ASSERT_TRUE(Auth::isLogin());
    // The scheme word with nothing behind it would mean that an empty token had been stored.
    EXPECT_NE(eng.settings().getString(PelkoJump::Constants::API_TOKEN), "Bearer ");

    bool gotUser = false;
    expectSuccess(
        [&](ErrorCallback e) {
            return User::getUser([&](const UserModel&) { gotUser = true; }, e);
        },
        gotUser);
    EXPECT_EQ(User::user.id, playerId);
    EXPECT_EQ(User::user.tokens, 12);

    bool gotSeason = false;
    expectSuccess([&](ErrorCallback e) { return Game::getGameInfo([&] { gotSeason = true; }, e); },
                  gotSeason);
    EXPECT_EQ(Game::prize, 750);
    EXPECT_EQ(Game::tokensPerGame, 5);
    // The end was set three days ahead, so comparing with two leaves a day of slack for the time
    // the test takes.
    EXPECT_GT(Game::seasonEnd().totalSeconds(), 2 * 86400);

    bool started = false;
    expectSuccess([&](ErrorCallback e) { return Game::play([&] { started = true; }, e); }, started);
    // 12 tokens less the price of 5 leave 7, checked in the client's copy and in the service's
    // record.
    EXPECT_EQ(User::user.tokens, 7) << "the paid start took the season's price";
    EXPECT_EQ(server->store().player(playerId)->tokens, 7);

    // A finished run's score; the service keeps it as the best and it becomes "BestScore".
    host->startRoutine(HighScores::sendHighScore(2500));
    // This call takes no callbacks, so the stored best score is what shows that the answer has
    // arrived.
    ASSERT_TRUE(runUntil([&] { return eng.settings().getInt("BestScore") == 2500; }));
    EXPECT_FALSE(HighScores::pendingHighscore);
    EXPECT_EQ(server->store().player(playerId)->score, 2500);

    bool gotUserAgain = false;
    expectSuccess(
        [&](ErrorCallback e) {
            return User::getUser([&](const UserModel&) { gotUserAgain = true; }, e);
        },
        gotUserAgain);
    EXPECT_EQ(User::user.current_score, 2500);
    // 2500 beats the 1000 + 37 i of rivals 0..40 only below 2500: rivals 41..44 are above.
    EXPECT_EQ(User::user.current_user_page, 1);

    // The leaderboard: the page of 20 with the player's row, then the next pages to the end.
    HighScores board;
    bool firstPage = false;
    expectSuccess(
        [&](ErrorCallback e) {
            return HighScores::getHighScores(
                1, PelkoJump::Constants::HIGHSCORE_PER_PAGE,
                [&](const ResponseModel<HighScoresModel>& page) {
                    board.assign(page);
                    firstPage = true;
                },
                e);
        },
        firstPage);
    ASSERT_EQ(board.highScoreModel.top_highscores.size(), 3u);
    // The best rival is number 44, with 1000 + 37 * 44 = 2628.
    EXPECT_EQ(board.highScoreModel.top_highscores[0].score, 1000 + 37 * 44);
    // The board tracks its own position; page here just bounds the loop in case the end is never
    // reported. The 46 scored players fill pages of 20, 20 and 6, so two further calls are
    // expected.
    for (int page = 2; !board.didReachEnd && page < 10; ++page) {
        bool more = false;
        expectSuccess(
            [&](ErrorCallback e) {
                return board.getNextPage([&](const HighScoresModel&) { more = true; }, e);
            },
            more);
    }
    EXPECT_TRUE(board.didReachEnd);
    // Page 1 comes with the top three at its start; the client keeps them in their own block.
    auto& rows = board.highScoreModel.highscores;
    auto& top = board.highScoreModel.top_highscores;
    // 45 rivals and the player make 46: three in the top block and 43 in the rows.
    ASSERT_EQ(rows.size() + top.size(), 46u) << "every player with a score, once";
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].score, rows[i].score) << i;
    EXPECT_GE(top.back().score, rows.front().score);
    // Rivals 44, 43 and 42 form the top block, so rows[0] is rival 41 with 2517 and the player
    // comes next.
    EXPECT_EQ(rows[1].score, 2500) << "four rivals are above the player";
}

TEST_F(ClientAgainstServer, RefusedTokenAndShortBalanceArriveWithTheirCodes) {
    bool unexpected = false;
    ErrorModel refused;
    bool failed = false;
    // Started directly and not through expectSuccess(), which would count the expected refusal as
    // a failure.
    host->startRoutine(Auth::loginApp(
        "not-a-token", [&](const std::string&) { unexpected = true; },
        [&](const ErrorModel& e) {
            refused = e;
            failed = true;
        }));
    ASSERT_TRUE(runUntil([&] { return failed || unexpected; }));
    EXPECT_FALSE(unexpected);
    EXPECT_EQ(refused.Default.code, 401);

    std::string appToken = server->auth().issue(PelkoServer::TokenKind::App, playerId);
    bool signedIn = false;
    expectSuccess(
        [&](ErrorCallback e) {
            return Auth::loginApp(
                appToken, [&](const std::string&) { signedIn = true; }, e);
        },
        signedIn);
    // The season is replaced after sign-in, raising the price to 50 while the player still holds
    // 12 tokens.
    server->store().setSeason({static_cast<std::int64_t>(std::time(nullptr)) + 86400, 750, 50});
    bool started = false;
    ErrorModel shortBalance;
    // The flag is still true from the refused sign-in and would end the next wait at once.
    failed = false;
    host->startRoutine(Game::play([&] { started = true; },
                                  [&](const ErrorModel& e) {
                                      shortBalance = e;
                                      failed = true;
                                  }));
    ASSERT_TRUE(runUntil([&] { return failed || started; }));
    EXPECT_FALSE(started) << "12 tokens do not pay for a run of 50";
    // A short balance arrives with code 0, unlike the refused token's 401, so a caller can tell
    // the two apart.
    EXPECT_EQ(shortBalance.Default.code, 0);
    // A refused start must take nothing from the balance.
    EXPECT_EQ(server->store().player(playerId)->tokens, 12);
}

}  // namespace
