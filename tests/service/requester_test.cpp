// The request layer against real servers: what every endpoint sends, the headers, the codes
// each failure arrives with, the callback rules, and what reaches the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/log.h"
#include "platform/sqlite/sqlite_settings.h"
#include "raw_server.h"
#include "scripted_server.h"
#include "service/api_definition.h"
#include "service/high_scores.h"
#include "service/model_helper.h"
#include "service_fixture.h"

namespace {

using namespace Models;
using PelkoJump::ApiDefinition;
using PelkoJump::Constants;
using service_test::ServiceFixture;
using testing_servers::RawServer;
using testing_servers::ScriptedServer;

// Counts what the callbacks of one call saw.
struct Calls {
    // Each callback raises exactly one of these counters, so total() is the number of callbacks
    // that ran and a second one for the same call shows up.
    int success = 0, failure = 0, empty = 0;
    ErrorModel error;
    EmptyResponse emptyResponse;
    int total() const { return success + failure + empty; }

    // The callbacks made here and below keep a pointer to this object, so it has to outlive the
    // routine that may call them.
    ErrorCallback onError() {
        return [this](const ErrorModel& e) {
            ++failure;
            error = e;
        };
    }
    template <class T>
    Callback<T> onRecord(T* into = nullptr) {
        // With a null `into` the record is only counted, which is enough for tests that don't look
        // at its contents.
        return [this, into](const T& r) {
            ++success;
            if (into) *into = r;
        };
    }
    Action onDone() {
        return [this] { ++success; };
    }
    // Counted apart from success, so a test can tell that the empty-answer callback ran and no
    // other did.
    EmptyCallback onEmpty() {
        return [this](const EmptyResponse& r) {
            ++empty;
            emptyResponse = r;
        };
    }
};

class RequesterTest : public ServiceFixture {
  protected:
    ScriptedServer server;
    // The override would otherwise hide the base setup, so it calls that first and then points the
    // service at this fixture's own server.
    void SetUp() override {
        ServiceFixture::SetUp();
        useService(server.url());
    }
    // Starts the routine on the host and steps frames until the expected number of callbacks has
    // come. A failed ASSERT in here leaves only this helper; the calling test goes on with its own
    // checks.
    void runToEnd(engine::Routine r, Calls& calls, int expected = 1) {
        host->startRoutine(std::move(r));
        ASSERT_TRUE(runUntil([&] { return calls.total() >= expected; }));
        runFrames(3);  // a second callback would show up here
    }
};

// One endpoint: how to call it and what must arrive.
struct EndpointCase {
    const char* name;
    // Only builds the routine; the test starts it on the host. The Calls object is passed in so
    // that each run counts into its own.
    std::function<engine::Routine(Calls&)> call;
    const char* method;
    const char* target;
    // The form as it travels, with values already percent-encoded; empty for requests without one.
    const char* body;
    const char* extraHeader;  // name, or nullptr
    const char* extraValue;
};

// Form values are percent-encoded one by one: in "c0de&x y" the ampersand becomes %26 and the
// space %20, not a plus sign. The test account's values come from the config that the test sets
// up, so "p&ss w=rd" there must match p%26ss%20w%3Drd here.
const EndpointCase kEndpoints[] = {
    {"CodeSignIn",
     [](Calls& c) { return Auth::login("c0de&x y", c.onRecord<std::string>(), c.onError()); },
     "POST", "/api/v1/auth/game", "code=c0de%26x%20y&client_id=1", nullptr, nullptr},
    {"AppTokenSignIn",
     [](Calls& c) { return Auth::loginApp("app-tok", c.onRecord<std::string>(), c.onError()); },
     "POST", "/api/v1/play", "game_id=1", "X-Api-Token", "Bearer app-tok"},
    {"TestAccountSignIn",
     [](Calls& c) { return Auth::editorLogin(c.onRecord<std::string>(), c.onError(), nullptr); },
     "POST", "/api/v1/auth/login", "identifier=editor%40studio.test&password=p%26ss%20w%3Drd",
     nullptr, nullptr},
    {"Profile", [](Calls& c) { return User::getUser(c.onRecord<UserModel>(), c.onError()); }, "GET",
     "/oauth/users/profile", "", nullptr, nullptr},
    {"CanFreePlay",
     [](Calls& c) { return User::canFreePlay(c.onRecord<CanPlayModel>(), c.onError()); }, "GET",
     "/oauth/games/canfreeplay?game_id=1", "", nullptr, nullptr},
    {"FreePlay", [](Calls& c) { return User::freePlay(c.onEmpty(), c.onError()); }, "GET",
     "/oauth/games/freeplay?game_id=1", "", nullptr, nullptr},
    {"GameInfo", [](Calls& c) { return Game::getGameInfo(c.onDone(), c.onError()); }, "GET",
     "/oauth/games", "", nullptr, nullptr},
    {"PaidStart", [](Calls& c) { return Game::play(c.onDone(), c.onError()); }, "POST",
     "/oauth/games/start", "", nullptr, nullptr},
    {"HighscorePage",
     [](Calls& c) {
         return HighScores::getHighScores(3, 20, c.onRecord<ResponseModel<HighScoresModel>>(),
                                          c.onError());
     },
     "GET", "/oauth/games/highscore?page=3&per_page=20", "", nullptr, nullptr},
    {"ScoreSubmission", [](Calls&) { return HighScores::sendHighScore(800); }, "POST",
     "/oauth/games/score", "score=800&token=Bearer%20tok-1", nullptr, nullptr},
};

// The fixture already derives from the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class Endpoints : public RequesterTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(Endpoints, SendTheirMethodPathFormAndHeaders) {
    const auto& c = GetParam();
    PelkoJump::Config config;
    // The config carries the service address along with the test account, so it has to name this
    // server again before it is applied.
    config.API_URL = server.url();
    config.EDITOR_LOGIN_IDENTIFIER = "editor@studio.test";
    config.EDITOR_LOGIN_PASSWORD = "p&ss w=rd";
    config.apply();
    // Set without a prefix; the "Bearer " in the Authorization header and in the score form's
    // token field is added on the way.
    Auth::setAuthToken("tok-1");
    Calls calls;
    host->startRoutine(c.call(calls));
    // Waits for the request and not for a callback, because the score submission takes no
    // callbacks and would never raise a counter.
    ASSERT_TRUE(runUntil([&] { return server.count() >= 1; }));
    runFrames(3);
    auto seen = server.seen();
    // More than one request is allowed here; only the first is compared with the table.
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].target, c.target);
    EXPECT_EQ(seen[0].body, c.body);
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
    if (std::string(c.method) == "POST") {
        EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    }
    if (c.extraHeader) {
        EXPECT_EQ(seen[0].header(c.extraHeader), c.extraValue);
    } else {
        // The app token header belongs to its one endpoint and must not turn up on the others.
        EXPECT_FALSE(seen[0].has("X-Api-Token"));
    }
}

INSTANTIATE_TEST_SUITE_P(All, Endpoints, ::testing::ValuesIn(kEndpoints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApiPaths, FreePlayPathsCarryTheGameId) {
    auto id = std::to_string(Constants::GAME_ID);
    // The id is part of the path constant itself, so it must agree with GAME_ID, which the
    // endpoint table above expects to be 1.
    EXPECT_EQ(ApiDefinition::CAN_PLAY, "oauth/games/canfreeplay?game_id=" + id);
    EXPECT_EQ(ApiDefinition::FREE_PLAY, "oauth/games/freeplay?game_id=" + id);
}

TEST(QueryText, JoinsInOrderWithoutTrailingAmpersandAndEncodesValues) {
    EXPECT_EQ(Requester::getGetParams(ModelHelper::getPageParameter(2, 20)), "page=2&per_page=20");
    // Values are written as they are: a page of -1 and a size of 0 are neither corrected nor
    // dropped.
    EXPECT_EQ(Requester::getGetParams(ModelHelper::getPageParameter(-1, 0)), "page=-1&per_page=0");
    // z stays ahead of a, so the pairs keep the given order and are not sorted. Inside a value, &
    // and = become %26 and %3D, so they can't be taken for separators.
    EXPECT_EQ(Requester::getGetParams({{"z", "1"}, {"a", "x&y=z w"}}), "z=1&a=x%26y%3Dz%20w");
}

// The exact header bytes, seen by a bare server: no token, "Bearer " alone, a real token.
TEST_F(RequesterTest, AuthorizationHeaderFollowsTheToken) {
    RawServer raw([](RawServer& s, int fd) {
        s.readRequest(fd);
        RawServer::sendAll(fd, RawServer::answer(200, "{}"));
    });
    useService(raw.url());
    struct Case {
        const char* stored;  // nullptr: nothing stored
        const char* line;    // expected header line, nullptr: none
    };
    // The order matters: a token stays set from one pass to the next, so the case with nothing
    // stored has to come first. An empty token is not the same as none: its header is still sent,
    // with nothing after "Bearer ".
    const Case cases[] = {{nullptr, nullptr},
                          {"", "Authorization: Bearer \r\n"},
                          {"abc.def", "Authorization: Bearer abc.def\r\n"}};
    size_t n = 0;
    for (auto c : cases) {
        if (c.stored) Auth::setAuthToken(c.stored);
        Calls calls;
        runToEnd(User::getUser(calls.onRecord<UserModel>(), calls.onError()), calls);
        auto requests = raw.requests();
        // The server keeps its requests over all passes, so the total must grow by exactly one
        // each time, and the last entry is the one from this pass.
        ASSERT_EQ(requests.size(), ++n);
        const std::string& r = requests.back();
        EXPECT_NE(r.find("\r\nAccept: application/json\r\n"), std::string::npos) << r;
        if (c.line) {
            EXPECT_NE(r.find(c.line), std::string::npos) << r;
        } else {
            EXPECT_EQ(r.find("Authorization"), std::string::npos) << r;
        }
    }
}

struct FailureCase {
    const char* name;
    int status;
    // The code the failure callback gets, which is not always the HTTP status: in the list below
    // only 401 is passed on, and the other statuses arrive as 0.
    int code;
};

class Failures : public RequesterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ArriveWithTheirCodeAndNoMessage) {
    server.answer(GetParam().status, R"({"message":"service text never shown"})");
    // User::user is shared by the whole program, so it is compared with its own earlier value: a
    // failed request must not touch it.
    UserModel before = User::user;
    Calls calls;
    runToEnd(User::getUser(calls.onRecord<UserModel>(), calls.onError()), calls);
    EXPECT_EQ(calls.failure, 1);
    EXPECT_EQ(calls.success, 0);
    EXPECT_EQ(calls.error.Default.code, GetParam().code);
    // The answer has a message in its body, but it must not be handed to the caller.
    EXPECT_FALSE(calls.error.Default.message.has_value());
    EXPECT_EQ(User::user, before);
}

INSTANTIATE_TEST_SUITE_P(Codes, Failures,
                         ::testing::Values(FailureCase{"BadRequest", 400, 0},
                                           FailureCase{"Unauthorized", 401, 401},
                                           FailureCase{"Forbidden", 403, 0},
                                           FailureCase{"NotFound", 404, 0},
                                           FailureCase{"ServerError", 500, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequesterTest, RefusedConnectionGivesMinusOneAndTheClientsText) {
    int port = testing_servers::closedPort();
    useService("http://127.0.0.1:" + std::to_string(port) + "/");
    Calls calls;
    runToEnd(Game::getGameInfo(calls.onDone(), calls.onError()), calls);
    EXPECT_EQ(calls.failure, 1);
    // -1 stands for a request that got no complete HTTP answer, as opposed to 0 or 401 for one
    // that did.
    EXPECT_EQ(calls.error.Default.code, -1);
    ASSERT_TRUE(calls.error.Default.message.has_value());
    // Looks only for the port number, because the rest of the wording belongs to the HTTP client.
    EXPECT_NE(calls.error.Default.message->find(std::to_string(port)), std::string::npos);
}

TEST_F(RequesterTest, AnswerCutOffOrStalledGivesMinusOne) {
    RawServer cut([](RawServer& s, int fd) {
        s.readRequest(fd);
        // Promises 50 bytes but sends 5, then the script returns and the server closes the
        // connection, so the client sees the body end too early.
        RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"tok");
    });
    RawServer stall([](RawServer& s, int fd) {
        s.readRequest(fd);
        // Holds the connection open without a byte of answer until the server is destroyed, or for
        // 20 s at most.
        s.waitForStop();
    });
    // Only the client's own time limit can end the stalled request, so the limits are set well
    // below the 20 s for which the server would hold it.
    http->setTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    for (auto* url : {&cut, &stall}) {
        useService(url->url());
        Calls calls;
        runToEnd(Auth::login("c", calls.onRecord<std::string>(), calls.onError()), calls);
        EXPECT_EQ(calls.failure, 1) << url->url();
        EXPECT_EQ(calls.error.Default.code, -1);
        EXPECT_TRUE(calls.error.Default.message.has_value());
    }
    // The cut answer broke off inside its first key, and such a piece must not count as a sign-in.
    EXPECT_FALSE(Auth::isLogin());
}

TEST_F(RequesterTest, SuccessBodyThatIsNotTheRecordIsAFailureWithCodeZero) {
    // Four ways to miss the record under status 200: not JSON, a wrong field type, a list in place
    // of an object, and no body.
    const char* bodies[] = {"<html>maintenance</html>", R"({"tokens":"12"})", R"([1,2])", ""};
    for (auto* body : bodies) {
        server.answer(200, body);
        // A new capture for each body, so a line logged for an earlier one can't satisfy the check
        // below.
        engine::LogCapture cap;
        Calls calls;
        runToEnd(User::getUser(calls.onRecord<UserModel>(), calls.onError()), calls);
        EXPECT_EQ(calls.failure, 1) << body;
        EXPECT_EQ(calls.success, 0) << body;
        // The same code as for status 500; what tells this case apart is the log line checked
        // next.
        EXPECT_EQ(calls.error.Default.code, 0);
        EXPECT_TRUE(cap.contains("oauth/users/profile is not the expected record")) << body;
    }
    EXPECT_EQ(User::user, UserModel{});
}

TEST_F(RequesterTest, EmptyAnswerCallbackGetsOnlyTheStatus) {
    // The first body would fail as a record, yet it is no error here: this kind of callback gets
    // the status and the body is not judged.
    const std::pair<int, const char*> answers[] = {{200, "not json at all"}, {204, ""}};
    for (auto [status, body] : answers) {
        server.answer(status, body);
        Calls calls;
        runToEnd(User::freePlay(calls.onEmpty(), calls.onError()), calls);
        EXPECT_EQ(calls.empty, 1);
        EXPECT_EQ(calls.success + calls.failure, 0);
        EXPECT_EQ(calls.emptyResponse.statusCode, status);
    }
}

TEST_F(RequesterTest, FailureWithoutFailureCallbackEndsQuietly) {
    server.answer(500, "{}");
    // Goes to the requester directly in order to pass a null failure callback. The success
    // callback fails the test if it is ever called.
    auto r = Requester::getInstance().get<UserModel>(
        ApiDefinition::GET_USER, [](const UserModel&) { FAIL(); }, nullptr);
    auto handle = host->startRoutine(std::move(r));
    // With no callback to count, the end of the routine is the only sign that the request is over.
    ASSERT_TRUE(runUntil([&] { return !eng.scheduler().running(handle); }));
    // One request in total, so a failure is not tried again.
    EXPECT_EQ(server.count(), 1u);
}

TEST_F(RequesterTest, RoutineOfADestroyedBehaviourCallsNothing) {
    // The server holds back its answer until release(), so the behaviour can be destroyed while
    // its request is still open.
    server.hold();
    server.answer(200, R"({"current_score": 77})");
    Calls calls;
    host->startRoutine(User::getUser(calls.onRecord<UserModel>(), calls.onError()));
    ASSERT_TRUE(runUntil([&] { return server.count() == 1; }));
    eng.destroy(*hostObject);
    // One step after the destruction is enough for the open request to be dropped, as the count of
    // active requests shows.
    step();
    EXPECT_EQ(http->activeCount(), 0u);
    server.release();
    // The answer with score 77 is free to go now. These frames give a late callback time to show
    // up, and neither the user record nor the stored best score may take the 77.
    runFrames(30);
    EXPECT_EQ(calls.total(), 0);
    EXPECT_EQ(User::user, UserModel{});
    EXPECT_EQ(eng.settings().getInt("BestScore"), 0);
}

// Deleting the token ends the sign-in and removes the stored key, but the requester still sends
// the old value in its header. Code that signs out must not expect the next request to go without
// one.
TEST_F(RequesterTest, DeletedTokenStillTravelsInThisRun) {
    Auth::setAuthToken("old");
    Requester::deleteApiToken();
    EXPECT_FALSE(Auth::isLogin());
    EXPECT_FALSE(eng.settings().hasKey(Constants::API_TOKEN));
    Calls calls;
    runToEnd(User::getUser(calls.onRecord<UserModel>(), calls.onError()), calls);
    EXPECT_EQ(server.seen().back().header("Authorization"), "Bearer old");
}

TEST_F(RequesterTest, TokenIsReadAsEachRequestGoesOut) {
    server.hold();
    Calls first, second;
    host->startRoutine(User::getUser(first.onRecord<UserModel>(), first.onError()));
    // The first request must have reached the server before the token is set, or it could carry
    // the new token as well.
    ASSERT_TRUE(runUntil([&] { return server.count() == 1; }));
    Auth::setAuthToken("new");
    host->startRoutine(Game::getGameInfo(second.onDone(), second.onError()));
    ASSERT_TRUE(runUntil([&] { return server.count() == 2; }));
    server.release();
    ASSERT_TRUE(runUntil([&] { return first.total() == 1 && second.total() == 1; }));
    // The requests are listed in arrival order: [0] left before the token was set, [1] after it.
    auto seen = server.seen();
    EXPECT_FALSE(seen[0].has("Authorization"));
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer new");
}

TEST(RequesterStore, TokenIsLoadedFromTheStoredSettings) {
    // The process id in the name keeps test runs at the same time apart, and the directory is
    // emptied first in case an earlier run with the same id left files.
    auto dir =
        std::filesystem::temp_directory_path() / ("pelko-requester-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        auto store = engine::openSqliteSettings(dir.string());
        // The stored value includes the "Bearer " prefix, and apiToken() gives it back unchanged.
        // This store goes out of scope before the engine opens the same directory.
        store->setString(Constants::API_TOKEN, "Bearer from-disk");
    }
    ScriptedServer server;
    engine::Engine eng;
    // The settings are in place before the requester is installed, so the saved token is there for
    // it to find.
    eng.setSettings(engine::openSqliteSettings(dir.string()));
    engine::installCurlHttp(eng);
    Requester::install(eng);
    EXPECT_EQ(Requester::getInstance().apiToken(), "Bearer from-disk");
    EXPECT_TRUE(Auth::isLogin());
    Auth::setAuthToken("fresh");
    Requester::deleteApiToken();
    // Opens the store anew, so the check sees what is on disk and not a value kept in memory by
    // the engine's settings.
    EXPECT_FALSE(engine::openSqliteSettings(dir.string())->hasKey(Constants::API_TOKEN));
    std::filesystem::remove_all(dir);
}

// Every secret contains the word SECRET, so one search covers them all, and its number tells which
// one got into a line. They come from all sides: the config, the arguments of the calls and the
// server's answers.
TEST_F(RequesterTest, SecretsNeverReachTheLog) {
    PelkoJump::Config config;
    config.API_URL = server.url();
    config.EDITOR_LOGIN_IDENTIFIER = "editor";
    config.EDITOR_LOGIN_PASSWORD = "pw-SECRET-1";
    config.apply();
    // Each sign-in path answers with its own credential. Any other path gets a text that ends in ]
    // where } belongs, so it is not valid JSON although a token stands in it.
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/v1/auth/login")
            res.set_content(R"({"token":"app-SECRET-2"})", "application/json");
        else if (req.path == "/api/v1/play")
            res.set_content(R"({"code":"code-SECRET-3"})", "application/json");
        else if (req.path == "/api/v1/auth/game")
            res.set_content(R"({"access_token":"tok-SECRET-4"})", "application/json");
        else
            res.set_content(R"({"access_token": "tok-SECRET-5" ])", "application/json");
    });
    engine::LogCapture cap;
    Calls a, b, c, d;
    runToEnd(Auth::editorLogin(a.onRecord<std::string>(), a.onError(), host), a);
    runToEnd(Auth::login("signin-SECRET-6", b.onRecord<std::string>(), b.onError()), b);
    runToEnd(Auth::loginApp("link-SECRET-7", c.onRecord<std::string>(), c.onError()), c);
    host->startRoutine(HighScores::sendHighScore(5));
    // The four calls above arrive as five requests, so at least one of them takes more than one
    // request.
    ASSERT_TRUE(runUntil([&] { return server.count() == 5; }));
    runFrames(5);
    // A broken answer to a sign-in must not quote the token either.
    useService(server.url() + "broken/");
    // With "broken/" in the address the path is /broken/api/v1/auth/game, which matches none of
    // the handler's exact paths, so this sign-in gets the malformed text with tok-SECRET-5.
    runToEnd(Auth::login("x", d.onRecord<std::string>(), d.onError()), d);
    EXPECT_EQ(d.failure, 1);
    // Without this check the loop below would also pass if nothing had been logged at all.
    EXPECT_FALSE(cap.lines().empty());
    for (auto& line : cap.lines())
        EXPECT_EQ(line.text.find("SECRET"), std::string::npos) << line.text;
    // The method and the address stand together without a space in the log line.
    EXPECT_TRUE(cap.contains("POST" + server.url() + "api/v1/auth/login"));
    EXPECT_TRUE(cap.contains("POST" + server.url() + "api/v1/auth/game"));
}

TEST_F(RequesterTest, OnlyTwoFormsLogAndTheHighscoreLineHasNoQuery) {
    engine::LogCapture cap;
    Calls page, profile, play;
    runToEnd(HighScores::getHighScores(2, 20, page.onRecord<ResponseModel<HighScoresModel>>(),
                                       page.onError()),
             page);
    runToEnd(User::getUser(profile.onRecord<UserModel>(), profile.onError()), profile);
    runToEnd(Game::play(play.onDone(), play.onError()), play);
    std::vector<std::string> lines;
    for (auto& l : cap.lines()) lines.push_back(l.text);
    // The whole list is compared, so the profile and paid start requests must log nothing. The
    // highscore line stops at the question mark, without page=2&per_page=20.
    EXPECT_EQ(lines, std::vector<std::string>{server.url() + "oauth/games/highscore?"});
}

}  // namespace
