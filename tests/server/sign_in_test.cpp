// The three sign-in exchanges over HTTP, and which tokens each endpoint accepts.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace PelkoServerTest;
using PelkoServer::TokenKind;

namespace {

// An empty token gives "Bearer " with the trailing space, which is the header the game sends after
// clearing its token.
std::string bearer(const std::string& token) {
    return "Bearer " + token;
}

}  // namespace

// The code is issued straight from the server's auth object, so only the exchange goes over HTTP.
// The first exchange must yield a token that opens this player's profile, and the second, sent
// with identical fields, must fail because success used the code up.
TEST(SignIn, CodeGivesAServiceTokenOnce) {
    TestServer server;
    auto player = server.newPlayer("ana");
    std::string code = server.issue(TokenKind::Code, player.id);

    auto res = server.postForm("/api/v1/auth/game", {{"code", code}, {"client_id", "1"}});
    // This has to be an ASSERT: without an answer, res holds no response and the next line would
    // dereference nothing.
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    Json j = body(res);
    // The type is checked before the value is turned into a std::string further down, since that
    // conversion throws on any other JSON type and would hide the real failure.
    ASSERT_TRUE(j["access_token"].is_string());
    ASSERT_TRUE(j["code"].is_string());
    std::string token = j["access_token"];
    EXPECT_EQ(token.size(), 43u);

    auto profile = server.get("/oauth/users/profile", bearer(token));
    ASSERT_EQ(profile->status, 200);
    EXPECT_EQ(body(profile)["id"], player.id);

    auto again = server.postForm("/api/v1/auth/game", {{"code", code}, {"client_id", "1"}});
    EXPECT_EQ(again->status, 401);
}

TEST(SignIn, CodeExpiresAfterTenMinutes) {
    TestServer server;
    auto player = server.newPlayer("ben");
    std::string code = server.issue(TokenKind::Code, player.id);
    // No real time passes: advance moves the clock the server reads. Exactly 600 seconds after
    // issue the code is already refused, so the last moment it can work is before the ten minutes
    // are full.
    server.advance(10 * 60);
    auto res = server.postForm("/api/v1/auth/game", {{"code", code}, {"client_id", "1"}});
    EXPECT_EQ(res->status, 401);
}

// Separates the two kinds of refusal: a client_id that is present but wrong answers 401, while a
// missing field answers 400. One code serves all the tries, so the final 200 also proves that the
// refusals left it intact.
TEST(SignIn, CodeNeedsOurClientId) {
    TestServer server;
    auto player = server.newPlayer("cy");
    std::string code = server.issue(TokenKind::Code, player.id);
    EXPECT_EQ(server.postForm("/api/v1/auth/game", {{"code", code}, {"client_id", "2"}})->status,
              401);
    EXPECT_EQ(server.postForm("/api/v1/auth/game", {{"code", code}})->status, 400);
    EXPECT_EQ(server.postForm("/api/v1/auth/game", {{"client_id", "1"}})->status, 400);
    // The refused attempts did not use the code up.
    EXPECT_EQ(server.postForm("/api/v1/auth/game", {{"code", code}, {"client_id", "1"}})->status,
              200);
}

// Both tokens are fresh and belong to a real player, so their kind is the only thing left that can
// cause the 401.
TEST(SignIn, OtherKindsOfTokenAreNoCode) {
    TestServer server;
    auto player = server.newPlayer("dee");
    for (auto kind : {TokenKind::App, TokenKind::Service}) {
        auto res = server.postForm("/api/v1/auth/game",
                                   {{"code", server.issue(kind, player.id)}, {"client_id", "1"}});
        EXPECT_EQ(res->status, 401);
    }
}

// The whole test-account road as the game takes it: login, then the exchange that carries the
// app token both as "Authorization" and as "X-Api-Token".
TEST(SignIn, TestAccountThenAppTokenExchange) {
    TestServer server;
    // No player is created beforehand. The login itself has to make one, which is why the profile
    // further down shows the configured starting balance.
    auto login = server.postForm("/api/v1/auth/login",
                                 {{"identifier", kTestIdentifier}, {"password", kTestPassword}});
    ASSERT_EQ(login->status, 200) << login->body;
    Json lj = body(login);
    ASSERT_TRUE(lj["token"].is_string());
    std::string app = lj["token"];

    // An app token is not a service token.
    EXPECT_EQ(server.get("/oauth/users/profile", bearer(app))->status, 401);

    // The field called "code" in this answer is a service token, not a TokenKind::Code: it goes
    // directly into the profile request as the bearer.
    auto play = server.postForm("/api/v1/play", {{"game_id", "1"}}, bearer(app),
                                {{"X-Api-Token", bearer(app)}});
    ASSERT_EQ(play->status, 200) << play->body;
    Json pj = body(play);
    ASSERT_TRUE(pj["code"].is_string());
    std::string service = pj["code"];

    auto profile = server.get("/oauth/users/profile", bearer(service));
    ASSERT_EQ(profile->status, 200);
    EXPECT_EQ(body(profile)["tokens"], 10);  // the configured starting balance

    // A second login finds the same player.
    auto again = server.postForm("/api/v1/auth/login",
                                 {{"identifier", kTestIdentifier}, {"password", kTestPassword}});
    // An empty authorization makes postForm leave that header out, so this exchange shows that
    // "X-Api-Token" is enough without "Authorization".
    auto play2 = server.postForm("/api/v1/play", {{"game_id", "1"}}, "",
                                 {{"X-Api-Token", bearer(body(again)["token"])}});
    auto profile2 = server.get("/oauth/users/profile", bearer(body(play2)["code"]));
    EXPECT_EQ(body(profile2)["id"], body(profile)["id"]);
}

// A pair that does not match answers 401, even when both values are empty, while a field that is
// not sent at all answers 400.
TEST(SignIn, TestAccountRefusesWrongCredentials) {
    TestServer server;
    auto post = [&](const Fields& f) {
        // Without this step the second post would meet the back-off and answer 429 instead of 401.
        // Waits double from one second, so the three refusals here cause at most 4 seconds, far
        // less than 600.
        server.advance(600);  // past any back-off of the try before
        return server.postForm("/api/v1/auth/login", f)->status;
    };
    EXPECT_EQ(post({{"identifier", kTestIdentifier}, {"password", "wrong"}}), 401);
    EXPECT_EQ(post({{"identifier", "someone@else"}, {"password", kTestPassword}}), 401);
    EXPECT_EQ(post({{"identifier", ""}, {"password", ""}}), 401);
    EXPECT_EQ(post({{"identifier", kTestIdentifier}}), 400);
    EXPECT_EQ(post({{"password", kTestPassword}}), 400);
}

// Each failure in a row doubles the wait before the next try, for that identifier and for that
// peer; a success clears both.
TEST(SignIn, FailedTestAccountSignInsBackOff) {
    TestServer server;
    auto login = [&](const char* identifier, const char* password) {
        return server.postForm("/api/v1/auth/login",
                               {{"identifier", identifier}, {"password", password}});
    };
    // In the third round the wrong password is the third failure, so the wait is 4. An immediate
    // try is told "Retry-After: 4", a try after 3 seconds is still held, and one more second opens
    // the way for the fourth failure, which makes it 8. The held tries must not count as failures,
    // or the next wait would be more than double.
    for (int wait : {1, 2, 4, 8}) {
        EXPECT_EQ(login(kTestIdentifier, "wrong")->status, 401);
        auto held = login(kTestIdentifier, kTestPassword);  // right, but too soon
        EXPECT_EQ(held->status, 429);
        EXPECT_EQ(held->get_header_value("Retry-After"), std::to_string(wait));
        // The peer waits too, whatever identifier it names next.
        EXPECT_EQ(login("someone@else", "x")->status, 429);
        server.advance(wait - 1);
        EXPECT_EQ(login(kTestIdentifier, kTestPassword)->status, 429);
        server.advance(1);
    }
    // The last wait of 8 seconds has just run out, so the right password is taken. The failure
    // after it must start again at 1 rather than go on to 16, which shows that the success cleared
    // the count.
    EXPECT_EQ(login(kTestIdentifier, kTestPassword)->status, 200);
    EXPECT_EQ(login(kTestIdentifier, "wrong")->status, 401);
    EXPECT_EQ(login(kTestIdentifier, kTestPassword)->get_header_value("Retry-After"), "1");
}

// With withLogin false the fixture leaves config.login at its default. The endpoint still exists
// and answers 401, not 404.
TEST(SignIn, TestAccountOffWithoutConfig) {
    TestServerOptions options;
    options.withLogin = false;
    TestServer server(options);
    auto res = server.postForm("/api/v1/auth/login", {{"identifier", ""}, {"password", ""}});
    EXPECT_EQ(res->status, 401);
}

// The app token comes from issue() instead of a login, as one in a link would. Unlike a code it is
// not used up by the exchange, so the second post with it succeeds too.
TEST(SignIn, LinkTokenExchange) {
    TestServer server;
    auto player = server.newPlayer("eve");
    std::string app = server.issue(TokenKind::App, player.id);

    // The game clears its token before the exchange, so "Authorization" is a bare "Bearer ".
    auto res = server.postForm("/api/v1/play", {{"game_id", "1"}}, "Bearer ",
                               {{"X-Api-Token", bearer(app)}});
    ASSERT_EQ(res->status, 200) << res->body;
    auto profile = server.get("/oauth/users/profile", bearer(body(res)["code"]));
    EXPECT_EQ(body(profile)["id"], player.id);

    // The same link may be offered again (the game's retry does so).
    EXPECT_EQ(
        server.postForm("/api/v1/play", {{"game_id", "1"}}, "", {{"X-Api-Token", bearer(app)}})
            ->status,
        200);
}

TEST(SignIn, AppTokenExchangeRefusals) {
    TestServer server;
    auto player = server.newPlayer("fox");
    std::string app = server.issue(TokenKind::App, player.id);
    // The empty authorization keeps that header out of each request, so "X-Api-Token" alone
    // decides the outcome.
    auto play = [&](const Fields& f, const httplib::Headers& h) {
        return server.postForm("/api/v1/play", f, "", h)->status;
    };
    EXPECT_EQ(play({{"game_id", "1"}}, {}), 401);
    EXPECT_EQ(play({{"game_id", "1"}}, {{"X-Api-Token", "Bearer "}}), 401);
    EXPECT_EQ(play({{"game_id", "1"}}, {{"X-Api-Token", bearer(player.token)}}), 401);  // service
    EXPECT_EQ(play({{"game_id", "1"}},
                   {{"X-Api-Token", bearer(server.issue(TokenKind::Code, player.id))}}),
              401);
    // From here the token is good and the game is at fault: an unknown number gives 404, a missing
    // or non-numeric one gives 400.
    EXPECT_EQ(play({{"game_id", "2"}}, {{"X-Api-Token", bearer(app)}}), 404);
    EXPECT_EQ(play({}, {{"X-Api-Token", bearer(app)}}), 400);
    EXPECT_EQ(play({{"game_id", "one"}}, {{"X-Api-Token", bearer(app)}}), 400);
    // This must stay the last case, because the refusals above expect a live app token. The final
    // request is one that a fresh token passes, so age is what turns it into a 401, at exactly 30
    // days.
    server.advance(30 * 86400);
    EXPECT_EQ(play({{"game_id", "1"}}, {{"X-Api-Token", bearer(app)}}), 401);
}

// Every endpoint behind the service token refuses a missing, unknown, expired or other token.
TEST(SignIn, ServiceEndpointsRefuseOtherTokens) {
    TestServer server;
    auto player = server.newPlayer("gil");
    std::string app = server.issue(TokenKind::App, player.id);
    std::string code = server.issue(TokenKind::Code, player.id);
    // Covers no header, an empty token, an unknown token as long as a real one, a malformed one,
    // live tokens of the wrong kind, a wrong scheme, no scheme, and a good token with one
    // character too many.
    std::vector<std::string> refused = {
        "",
        "Bearer ",
        "Bearer " + std::string(43, 'A'),
        "Bearer not-a-token",
        bearer(app),
        bearer(code),
        "Basic " + player.token,
        player.token,
        bearer(player.token) + "x",
    };
    const std::vector<std::string> gets = {"/oauth/users/profile",
                                           "/oauth/games/canfreeplay?game_id=1",
                                           "/oauth/games/freeplay?game_id=1", "/oauth/games",
                                           "/oauth/games/highscore?page=1&per_page=20"};
    // Nine headers against five paths make 45 GET requests, and each header is also tried on the
    // two POST endpoints. A new endpoint behind the service token belongs in one of these places.
    for (const auto& auth : refused) {
        for (const auto& path : gets) {
            auto res = server.get(path, auth);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << path << " with \"" << auth << "\"";
            // The refusal must name the scheme the endpoint expects and still carry a JSON error
            // for the client.
            EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
            EXPECT_TRUE(body(res)["error"].is_string());
        }
        EXPECT_EQ(server.postForm("/oauth/games/start", {}, auth)->status, 401);
        EXPECT_EQ(
            server.postForm("/oauth/games/score", {{"score", "5"}, {"token", auth}}, auth)->status,
            401);
    }
    // The same player's proper header works after all the refusals, so those came from the headers
    // and not from the player or the server. It has to run before the clock moves 30 days, where
    // this token ends too.
    EXPECT_EQ(server.get("/oauth/users/profile", bearer(player.token))->status, 200);
    server.advance(30 * 86400);
    EXPECT_EQ(server.get("/oauth/users/profile", bearer(player.token))->status, 401);
}

// Only the scheme word changes case here; the token after it is sent exactly as issued.
TEST(SignIn, BearerSchemeIsCaseInsensitive) {
    TestServer server;
    auto player = server.newPlayer("hal");
    EXPECT_EQ(server.get("/oauth/users/profile", "bearer " + player.token)->status, 200);
    EXPECT_EQ(server.get("/oauth/users/profile", "BEARER " + player.token)->status, 200);
}
