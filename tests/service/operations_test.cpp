// The service operations over real HTTP: the three sign-ins and their shared slots, profile,
// season and paid start, leaderboard page merging, and score submission with its resend.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/log.h"
#include "scripted_server.h"
#include "service/high_scores.h"
#include "service_fixture.h"

namespace {

using namespace Models;
using PelkoJump::Constants;
using PelkoJump::TimeSpan;
using service_test::Host;
using service_test::ServiceFixture;
using testing_servers::ScriptedServer;

// Gives each test its own scripted server and points the service client at it. The base SetUp has
// to run first, because useService relies on what it prepares.
class Operations : public ServiceFixture {
  protected:
    ScriptedServer server;
    void SetUp() override {
        ServiceFixture::SetUp();
        useService(server.url());
    }
    // Reads the token from the saved settings. Requester holds the value it sends with requests,
    // and the sign-in tests check that the two agree.
    std::string stored() { return eng.settings().getString(Constants::API_TOKEN); }
};

// ---- sign-in ----

struct SignInCase {
    const char* name;
    int kind;                 // 0 code, 1 app token, 2 test account
    const char* loginAnswer;  // api/v1/auth/login
    const char* playAnswer;   // api/v1/play
    const char* gameAnswer;   // api/v1/auth/game
    // Applies to api/v1/play alone; the other two paths answer 200 in every case.
    int playStatus;
    // An empty text is still a success, so just nullptr stands for failure.
    const char* reported;     // text given to the success callback, nullptr: failure
    const char* storedAfter;  // "API_TOKEN" afterwards
};

// The code flow takes access_token and ignores a code field beside it, while the other two end
// with the code from api/v1/play. A missing token counts as empty text and not as a failure, so
// CodeWithoutToken reports "" and stores "Bearer ".
const SignInCase kSignIns[] = {
    {"Code", 0, "{}", "{}", R"({"access_token":"T1","code":"other"})", 200, "T1", "Bearer T1"},
    {"CodeWithoutToken", 0, "{}", "{}", R"({"code":"x"})", 200, "", "Bearer "},
    {"AppToken", 1, "{}", R"({"code":"C1"})", "{}", 200, "C1", "Bearer C1"},
    {"TestAccount", 2, R"({"token":"A1"})", R"({"code":"C2"})", "{}", 200, "C2", "Bearer C2"},
    // The app token stays stored when its exchange fails.
    {"TestAccountExchangeFails", 2, R"({"token":"A1"})", "{}", "{}", 500, nullptr, "Bearer A1"},
    // A token a header cannot carry would refuse every later request: it is never kept.
    {"CodeWithPoisonedToken", 0, "{}", "{}", R"({"access_token":"T1\r\nX-Injected: 1"})", 200,
     nullptr, ""},
    {"AppTokenWithPoisonedCode", 1, "{}", R"({"code":"C1\u0000"})", "{}", 200, nullptr, ""},
    {"TestAccountWithPoisonedAppToken", 2, R"({"token":"A1\nB"})", "{}", "{}", 200, nullptr, ""},
};

class SignIn : public Operations, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignIn, StoresTheTokenAndReportsOnce) {
    const auto& c = GetParam();
    server.setHandler([&c](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/v1/auth/login") res.set_content(c.loginAnswer, "application/json");
        if (req.path == "/api/v1/auth/game") res.set_content(c.gameAnswer, "application/json");
        if (req.path == "/api/v1/play") {
            res.status = c.playStatus;
            res.set_content(c.playAnswer, "application/json");
        }
    });
    std::vector<std::string> reported;
    std::vector<int> failures;
    auto ok = [&](const std::string& t) { reported.push_back(t); };
    auto fail = [&](const ErrorModel& e) { failures.push_back(e.Default.code); };
    if (c.kind == 0) host->startRoutine(Auth::login("code-1", ok, fail));
    if (c.kind == 1) host->startRoutine(Auth::loginApp("link-tok", ok, fail));
    if (c.kind == 2) host->startRoutine(Auth::editorLogin(ok, fail, host));
    ASSERT_TRUE(runUntil([&] { return reported.size() + failures.size() >= 1; }));
    // The wait ends at the first report. These extra frames would bring out a second one, which
    // the exact comparisons below would catch.
    runFrames(3);
    if (c.reported) {
        EXPECT_EQ(reported, std::vector<std::string>{c.reported});
        EXPECT_TRUE(failures.empty());
    } else {
        EXPECT_TRUE(reported.empty());
        // The failing cases all report code 0, both the exchange answered with 500 and the tokens
        // refused because of their characters.
        EXPECT_EQ(failures, std::vector<int>{0});
    }
    EXPECT_EQ(stored(), c.storedAfter);
    EXPECT_EQ(Requester::getInstance().apiToken(), c.storedAfter);
    // Being signed in means that the stored text is not empty, so a kept app token counts even
    // when its exchange failed.
    EXPECT_EQ(Auth::isLogin(), *c.storedAfter != 0);
    // With a poisoned app token nothing is stored and the exchange is never sent, so there would
    // be no second request to look at.
    if (c.kind == 2 && *c.storedAfter) {
        // The exchange carries the app token twice.
        auto seen = server.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].target, "/api/v1/play");
        EXPECT_EQ(seen[1].header("Authorization"), "Bearer A1");
        EXPECT_EQ(seen[1].header("X-Api-Token"), "Bearer A1");
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, SignIn, ::testing::ValuesIn(kSignIns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Operations, FailedExchangeKeepsTheTokenThatWasStored) {
    // Puts a token in place so that the refused sign-in has something it could wrongly erase or
    // replace.
    Auth::setAuthToken("before");
    server.answer(401, "{}");
    std::vector<int> codes;
    host->startRoutine(
        Auth::login("c", nullptr, [&](const ErrorModel& e) { codes.push_back(e.Default.code); }));
    ASSERT_TRUE(runUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{401});
    EXPECT_EQ(stored(), "Bearer before");
}

TEST_F(Operations, EmptyTokenStillCountsAsSignedIn) {
    EXPECT_FALSE(Auth::isLogin());
    // The prefix is added even to an empty token. The stored "Bearer " is therefore not empty, and
    // that is all isLogin looks at.
    Auth::setAuthToken("");
    EXPECT_EQ(stored(), "Bearer ");
    EXPECT_TRUE(Auth::isLogin());
    Auth::setDeepLinkUrl("pelko://login?token=abc");
    EXPECT_EQ(Auth::getDeepLinkUrl(), "pelko://login?token=abc");
    EXPECT_EQ(eng.settings().getString(Constants::DEEP_LINK_URL), "pelko://login?token=abc");
}

TEST_F(Operations, TwoSignInsReportToTheLaterCallersCallbacks) {
    // Both sign-ins have to be waiting at the same time, because the second one then replaces the
    // shared callbacks before the first is answered.
    server.hold();
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        // Returns the sent code as the token, so each report shows which of the two sign-ins it
        // answers.
        res.set_content(R"({"access_token":")" + req.get_param_value("code") + "\"}",
                        "application/json");
    });
    Host& second = addHost("second");
    std::vector<std::string> first, later;
    host->startRoutine(Auth::login(
        "one", [&](const std::string& t) { first.push_back(t); }, nullptr));
    second.startRoutine(Auth::login(
        "two", [&](const std::string& t) { later.push_back(t); }, nullptr));
    ASSERT_TRUE(runUntil([&] { return server.count() == 2; }));
    server.release();
    ASSERT_TRUE(runUntil([&] { return later.size() == 2; }));
    runFrames(3);
    EXPECT_TRUE(first.empty());
    // Both answers reach the second caller, once as "one" and once as "two". The order in which
    // they arrive is not fixed, hence the multiset.
    EXPECT_EQ(std::multiset<std::string>(later.begin(), later.end()),
              (std::multiset<std::string>{"one", "two"}));
}

TEST_F(Operations, LaterCallerGoneBeforeTheAnswersMeansNoCallbackRuns) {
    server.hold();
    server.answer(200, R"({"access_token":"T"})");
    Host& second = addHost("second");
    int firstCalls = 0, laterCalls = 0;
    host->startRoutine(Auth::login(
        "one", [&](const std::string&) { ++firstCalls; }, nullptr));
    second.startRoutine(Auth::login(
        "two", [&](const std::string&) { ++laterCalls; }, nullptr));
    ASSERT_TRUE(runUntil([&] { return server.count() == 2; }));
    // The second sign-in replaced the shared callbacks, and with its object gone they must not be
    // called any more. The first caller's callback is not put back, so neither counter moves.
    eng.destroy(second.gameObject());
    step();
    server.release();
    // No callback will signal the end here, so the test waits until no transfer is left.
    ASSERT_TRUE(runUntil([&] { return http->activeCount() == 0; }));
    runFrames(5);
    EXPECT_EQ(firstCalls + laterCalls, 0);
    EXPECT_EQ(stored(), "Bearer T");  // the answer itself still counts
}

TEST_F(Operations, TestAccountSecondStepRunsOnGameObj) {
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.path == "/api/v1/auth/login" ? R"({"token":"A"})" : R"({"code":"C"})",
                        "application/json");
    });
    Host& screen = addHost("screen");
    std::vector<std::string> reported;
    host->startRoutine(
        Auth::editorLogin([&](const std::string& t) { reported.push_back(t); }, nullptr, &screen));
    // Two requests mean that the exchange has been sent. Destroying the first host earlier would
    // stop the app token request instead, and the second step would never start.
    ASSERT_TRUE(runUntil([&] { return server.count() == 2; }));
    // The first step's host goes; the exchange belongs to gameObj and still reports.
    eng.destroy(*hostObject);
    ASSERT_TRUE(runUntil([&] { return reported.size() == 1; }));
    EXPECT_EQ(reported[0], "C");
    // The screen passed as the last argument stays in the shared gameObj field after the sign-in
    // has finished.
    EXPECT_EQ(Auth::gameObj, &screen);
}

TEST_F(Operations, TestAccountWithGameObjGoneStopsAfterTheFirstStep) {
    server.hold();
    server.answer(200, R"({"token":"A"})");
    Host& screen = addHost("screen");
    int calls = 0;
    host->startRoutine(Auth::editorLogin([&](const std::string&) { ++calls; },
                                         [&](const ErrorModel&) { ++calls; }, &screen));
    ASSERT_TRUE(runUntil([&] { return server.count() == 1; }));
    // The first step runs on the other host and goes on, but the object that should run the
    // exchange no longer exists.
    eng.destroy(screen.gameObject());
    step();
    // Capturing starts before the answer is released. The log line is the sign that the first step
    // is over, as no callback will run.
    engine::LogCapture cap;
    server.release();
    ASSERT_TRUE(runUntil([&] { return cap.contains("Auth[onLoginApp]"); }));
    runFrames(5);
    EXPECT_EQ(server.count(), 1u);
    EXPECT_EQ(calls, 0);
    // The app token was stored before the exchange was due, so it stays although the sign-in went
    // no further.
    EXPECT_EQ(stored(), "Bearer A");
}

// ---- profile, season, paid start ----

TEST_F(Operations, ProfileIsKeptAndItsScoreBecomesBestScore) {
    // Higher than the score in the profile, to show that the service's value replaces the local
    // one even when it is lower.
    eng.settings().setInt("BestScore", 5000);
    server.answer(200, R"({"id":9,"tokens":12,"current_user_page":3,"current_score":1234})");
    UserModel got;
    int calls = 0;
    host->startRoutine(User::getUser(
        [&](const UserModel& u) {
            ++calls;
            got = u;
            // Stored before the callback runs.
            EXPECT_EQ(User::user, u);
            EXPECT_EQ(eng.settings().getInt("BestScore"), 1234);
        },
        nullptr));
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    // The fields are id, tokens, page and score, in that order.
    EXPECT_EQ(got, (UserModel{9, 12, 3, 1234}));
}

TEST_F(Operations, CanFreePlayHandsTheAnswerOver) {
    server.answer(200, R"({"canPlay":true})");
    std::vector<bool> answers;
    host->startRoutine(
        User::canFreePlay([&](const CanPlayModel& m) { answers.push_back(m.canPlay); }, nullptr));
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));
    EXPECT_TRUE(answers[0]);
}

TEST_F(Operations, GameInfoKeepsTheSeasonAndCountsDown) {
    auto now = static_cast<int32_t>(std::time(nullptr));
    struct Case {
        int32_t seasonEnd;
        // Bounds for the time left. The future case allows ten seconds for the test itself to run:
        // 3590 to 3600.
        int64_t minLeft, maxLeft;  // seconds
        int32_t stampAfterRead;
    };
    // No season, a season that ends in an hour and one that ended ten seconds ago. The last must
    // give zero time left, not a negative span.
    const Case cases[] = {{0, 0, 0, 0}, {now + 3600, 3590, 3600, now + 3600}, {now - 10, 0, 0, 0}};
    for (auto c : cases) {
        server.answer(200, R"({"season_end":)" + std::to_string(c.seasonEnd) +
                               R"(,"prize":50000,"tokens_per_game":5})");
        int calls = 0;
        host->startRoutine(Game::getGameInfo([&] { ++calls; }, nullptr));
        ASSERT_TRUE(runUntil([&] { return calls == 1; }));
        // Has to be checked before seasonEnd is called, because that call sets the stamp to 0 once
        // the end has passed.
        EXPECT_EQ(Game::_timeStamp, c.seasonEnd);
        EXPECT_EQ(Game::dateSeasonEnd.unixSeconds, c.seasonEnd);
        EXPECT_EQ(Game::prize, 50000);
        EXPECT_EQ(Game::tokensPerGame, 5);
        TimeSpan left = Game::seasonEnd();
        EXPECT_GE(left.totalSeconds(), c.minLeft) << c.seasonEnd;
        EXPECT_LE(left.totalSeconds(), c.maxLeft) << c.seasonEnd;
        EXPECT_EQ(Game::_timeStamp, c.stampAfterRead);
        if (c.stampAfterRead == 0) {
            // A second read, now with the stamp at 0, still gives an empty span.
            EXPECT_EQ(Game::seasonEnd(), TimeSpan{});
        }
    }
}

TEST_F(Operations, FailedGameInfoKeepsTheSeason) {
    // Values unlike anything an answer here could bring, so any write by the failed request would
    // show.
    Game::_timeStamp = 77;
    Game::prize = 3;
    server.answer(503, "{}");
    int failures = 0;
    host->startRoutine(Game::getGameInfo([] { FAIL(); }, [&](const ErrorModel&) { ++failures; }));
    ASSERT_TRUE(runUntil([&] { return failures == 1; }));
    EXPECT_EQ(Game::_timeStamp, 77);
    EXPECT_EQ(Game::prize, 3);
}

TEST_F(Operations, PaidStartTakesTheLastKnownPriceBeforeTheCallback) {
    struct Case {
        int32_t price, balance;
        int status;
        int32_t balanceAfter;
    };
    // A price of 5 takes 12 tokens down to 7, a price of 0 takes nothing, and a refused start
    // leaves the balance alone. In the last case 5 less than INT32_MIN does not fit 32 bits, so
    // the balance must stay where it is and not wrap round to a large positive number.
    const Case cases[] = {
        {5, 12, 200, 7}, {0, 12, 200, 12}, {5, 12, 402, 12}, {5, INT32_MIN, 200, INT32_MIN}};
    for (auto c : cases) {
        Game::tokensPerGame = c.price;
        User::user.tokens = c.balance;
        // Not valid JSON on purpose: a paid start is decided by the status alone.
        server.answer(c.status, "not read");
        int done = 0, failed = 0;
        int32_t seenInCallback = 0;
        host->startRoutine(Game::play(
            [&] {
                ++done;
                // Records the balance as the callback sees it, which must already be reduced,
                // since a screen may show it from there.
                seenInCallback = User::user.tokens;
            },
            [&](const ErrorModel&) { ++failed; }));
        ASSERT_TRUE(runUntil([&] { return done + failed == 1; }));
        EXPECT_EQ(done, c.status < 400 ? 1 : 0);
        EXPECT_EQ(User::user.tokens, c.balanceAfter);
        if (done) {
            EXPECT_EQ(seenInCallback, c.balanceAfter);
        }
    }
}

// ---- leaderboard pages ----

constexpr int kTop = 3;

std::string label(const char* prefix, int n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

// A leaderboard of `lastPage` pages of `perPage` rows; page 1 repeats the top rows first.
ResponseModel<HighScoresModel> makePage(int page, int perPage, int lastPage) {
    ResponseModel<HighScoresModel> r;
    r.data.current_score = 640;
    r.data.current_rank = 25;
    // The top rows come with every page, whatever its number, and hold positions 1 to 3.
    for (int i = 0; i < kTop; ++i)
        r.data.top_highscores.push_back({1000 - i, "", "", i + 1, label("top", i + 1)});
    for (int i = 0; i < perPage; ++i) {
        // Positions run on across pages: with 20 rows a page, page 2 starts at 21. The merge test
        // relies on this to find gaps and repeats.
        int pos = (page - 1) * perPage + i + 1;
        r.data.highscores.push_back({1000 - pos, "", "", pos, label("p", pos)});
    }
    r.pagination = {lastPage * perPage, perPage, page, page < lastPage, perPage};
    return r;
}

// One call for a neighbouring page and what it must lead to. The merged list grows by exactly the
// rows reported, or not at all when there is no page left in that direction.
struct PageStep {
    bool next;         // getNextPage, else getPrevPage
    int requested;     // page asked of the service, 0: answered at once
    int rowsReported;  // rows in the callback's model
    int mergedAfter;   // rows in the merged list afterwards
};

struct MergeCase {
    const char* name;
    int firstPage, lastPage;
    // Rows after the first load: 20 on most pages, but 17 on page 1, where the three top rows are
    // taken out because they are kept in a list of their own.
    int mergedFirst;
    std::vector<PageStep> steps;
    int firstPosition;  // position of the first merged row at the end
};

// FirstPageFour starts with positions 61 to 80. Going back adds pages 3 and 2 for 40 and 60 rows,
// then 17 rows of page 1 for 77, which is positions 4 to 80. Page 5 then makes 97. LastPageFirst
// never gets to page 1, so its list begins at 61, the first row of page 4.
const MergeCase kMerges[] = {
    {"FirstPageOne",
     1,
     3,
     17,
     {{false, 0, 0, 17}, {true, 2, 20, 37}, {true, 3, 20, 57}, {true, 0, 0, 57}},
     4},
    {"FirstPageFour",
     4,
     9,
     20,
     {{false, 3, 20, 40},
      {false, 2, 20, 60},
      {false, 1, 17, 77},
      {false, 0, 0, 77},
      {true, 5, 20, 97}},
     4},
    {"OnlyPage", 1, 1, 17, {{true, 0, 0, 17}, {false, 0, 0, 17}}, 4},
    {"LastPageFirst", 5, 5, 20, {{true, 0, 0, 20}, {false, 4, 20, 40}}, 61},
};

class Merge : public Operations, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, PagesJoinIntoOneContinuousList) {
    const auto& c = GetParam();
    // Builds each page from the query, so a wrong page number or page size in a request shows up
    // as wrong rows.
    server.setHandler([&c](const httplib::Request& req, httplib::Response& res) {
        int page = std::stoi(req.get_param_value("page"));
        int per = std::stoi(req.get_param_value("per_page"));
        res.set_content(engine::json::toJson(makePage(page, per, c.lastPage)), "application/json");
    });
    HighScores scores;
    int loaded = 0;
    host->startRoutine(HighScores::getHighScores(
        c.firstPage, Constants::HIGHSCORE_PER_PAGE,
        [&](const ResponseModel<HighScoresModel>& r) {
            scores.assign(r);
            ++loaded;
        },
        nullptr));
    ASSERT_TRUE(runUntil([&] { return loaded == 1; }));
    EXPECT_EQ(scores.topPage, c.firstPage);
    EXPECT_EQ(scores.bottomPage, c.firstPage);
    EXPECT_EQ(scores.highScoreModel.highscores.size(), size_t(c.mergedFirst));
    EXPECT_EQ(scores.highScoreModel.top_highscores.size(), size_t(kTop));
    // Loading the last page first must set the end flag at once, or getNextPage would ask for a
    // page that does not exist.
    EXPECT_EQ(scores.didReachEnd, c.firstPage == c.lastPage);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const auto& s = c.steps[i];
        size_t before = server.count();
        std::vector<HighScoresModel> reported;
        auto cb = [&](const HighScoresModel& m) { reported.push_back(m); };
        host->startRoutine(s.next ? scores.getNextPage(cb, nullptr)
                                  : scores.getPrevPage(cb, nullptr));
        // With no page left the callback runs during startRoutine itself, with no rows. The frames
        // after it show that no request follows.
        if (s.requested == 0) {
            // Answered inside the start, before any frame.
            ASSERT_EQ(reported.size(), 1u) << "step " << i;
            runFrames(3);
            EXPECT_EQ(server.count(), before) << "step " << i;
        } else {
            ASSERT_TRUE(runUntil([&] { return reported.size() == 1; })) << "step " << i;
            auto seen = server.seen();
            EXPECT_EQ(seen.back().target, "/oauth/games/highscore?page=" +
                                              std::to_string(s.requested) + "&per_page=20");
        }
        EXPECT_EQ(reported[0].highscores.size(), size_t(s.rowsReported)) << "step " << i;
        EXPECT_EQ(scores.highScoreModel.highscores.size(), size_t(s.mergedAfter)) << "step " << i;
    }
    // Each position must be one more than the last. This catches a page joined at the wrong end, a
    // repeated row and top rows that were left in.
    auto& rows = scores.highScoreModel.highscores;
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].position, c.firstPosition + int(i)) << "row " << i;
    EXPECT_EQ(scores.highScoreModel.current_rank, 25);
    EXPECT_EQ(scores.highScoreModel.top_highscores[0].username, "top1");
}

INSTANTIATE_TEST_SUITE_P(Leaderboard, Merge, ::testing::ValuesIn(kMerges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MergeRules, ShortFirstPageLosesOnlyWhatItHas) {
    HighScores scores;
    // Three rows are to be dropped but the page holds two. The list must end up empty, without
    // running past its end.
    auto page = makePage(1, 2, 1);  // 3 top rows, only 2 rows on the page
    scores.assign(page);
    EXPECT_TRUE(scores.highScoreModel.highscores.empty());
    EXPECT_EQ(scores.highScoreModel.top_highscores.size(), 3u);
}

TEST(MergeRules, EndFlagNeverTurnsBack) {
    HighScores scores;
    // The third value is the current page and the fourth tells whether more pages follow.
    scores.setPagination({0, 20, 3, false, 0});
    EXPECT_TRUE(scores.didReachEnd);
    // An earlier page that does have a next one must not clear the flag, since the end was already
    // loaded. The pagination itself does follow the latest answer.
    scores.setPagination({0, 20, 2, true, 0});
    EXPECT_TRUE(scores.didReachEnd);
    ASSERT_TRUE(scores.pagination().has_value());
    EXPECT_EQ(scores.pagination()->current_page, 2);
}

TEST_F(Operations, FailedPageLoadLeavesTheListAndMovesTheCounter) {
    int failNext = 1;
    server.setHandler([&](const httplib::Request& req, httplib::Response& res) {
        int page = std::stoi(req.get_param_value("page"));
        // The counter goes down only for requests for page 2, so the first of those fails and any
        // later one would succeed.
        if (page == 2 && failNext-- > 0) {
            res.status = 500;
            return;
        }
        res.set_content(engine::json::toJson(makePage(page, 20, 9)), "application/json");
    });
    HighScores scores;
    scores.assign(makePage(1, 20, 9));
    std::vector<int> codes;
    int ok = 0;
    host->startRoutine(
        scores.getNextPage([&](const HighScoresModel&) { ++ok; },
                           [&](const ErrorModel& e) { codes.push_back(e.Default.code); }));
    ASSERT_TRUE(runUntil([&] { return codes.size() == 1; }));
    EXPECT_EQ(codes[0], 0);
    // The counter moves on even though the load failed, while the list keeps its 17 rows. The next
    // call therefore asks for page 3 and not for page 2 again.
    EXPECT_EQ(scores.topPage, 2);
    EXPECT_EQ(scores.highScoreModel.highscores.size(), 17u);
    host->startRoutine(scores.getNextPage([&](const HighScoresModel&) { ++ok; }, nullptr));
    ASSERT_TRUE(runUntil([&] { return ok == 1; }));
    EXPECT_EQ(server.seen().back().target, "/oauth/games/highscore?page=3&per_page=20");
}

TEST_F(Operations, PageLoadsBeforeTheFirstPageAnswerEmpty) {
    HighScores scores;
    int answers = 0;
    host->startRoutine(scores.getNextPage(
        [&](const HighScoresModel& m) { answers += m.highscores.empty() ? 1 : 100; }, nullptr));
    host->startRoutine(scores.getPrevPage(
        [&](const HighScoresModel& m) { answers += m.highscores.empty() ? 1 : 100; }, nullptr));
    runFrames(3);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(server.count(), 0u);
}

// ---- score submission ----

TEST_F(Operations, AcceptedScoreBecomesBestScoreEvenWhenLower) {
    eng.settings().setInt("BestScore", 1000);
    // Set beforehand so that the accepted submission has a flag to clear, and the test can wait
    // for that.
    HighScores::pendingHighscore = true;
    host->startRoutine(HighScores::sendHighScore(800));
    ASSERT_TRUE(runUntil([&] { return !HighScores::pendingHighscore; }));
    EXPECT_EQ(eng.settings().getInt("BestScore"), 800);
    EXPECT_EQ(HighScores::score, 800);
}

// The score that failed goes out again, not the stored best score: a record whose
// submission failed used to be lost, with the best score accepted before sent in its place.
TEST_F(Operations, FailedSubmissionIsResentAsTheHighestScoreThatFailed) {
    eng.settings().setInt("BestScore", 1000);
    server.answer(500, "{}");
    // The lower score fails second, which shows that the pending score keeps the larger of the two
    // and not the latest.
    for (int32_t failed : {1500, 700}) {
        host->startRoutine(HighScores::sendHighScore(failed));
        ASSERT_TRUE(
            runUntil([&] { return http->activeCount() == 0 && HighScores::pendingHighscore; }));
    }
    // A failed submission must leave the stored best score alone, which changes only on
    // acceptance.
    EXPECT_EQ(eng.settings().getInt("BestScore"), 1000);

    server.answer(200, "{}");
    host->startRoutine(HighScores::sendPendingHighScore());
    ASSERT_TRUE(runUntil([&] { return !HighScores::pendingHighscore; }));
    EXPECT_EQ(server.seen().back().body, "score=1500&token=");
    EXPECT_EQ(eng.settings().getInt("BestScore"), 1500);

    // After a success a later failure starts afresh.
    server.answer(500, "{}");
    host->startRoutine(HighScores::sendHighScore(300));
    ASSERT_TRUE(runUntil([&] { return HighScores::pendingHighscore; }));
    // 300 and not 1500: the accepted resend ended the earlier series, so its maximum no longer
    // counts.
    EXPECT_EQ(HighScores::pendingScore, 300);
}

TEST_F(Operations, TwoWaitingSubmissionsBothStoreTheLaterScore) {
    server.hold();
    host->startRoutine(HighScores::sendHighScore(300));
    // Replaces the 300 in the shared HighScores::score while the first submission is still waiting
    // for its answer.
    host->startRoutine(HighScores::sendHighScore(200));
    ASSERT_TRUE(runUntil([&] { return server.count() == 2; }));
    server.release();
    ASSERT_TRUE(runUntil([&] { return http->activeCount() == 0; }));
    runFrames(3);
    // Each accepted submission stores the shared score as it stands when the answer comes, so the
    // result is 200 whichever answer arrives first.
    EXPECT_EQ(eng.settings().getInt("BestScore"), 200);
}

}  // namespace
