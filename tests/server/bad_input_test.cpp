// Bad requests get a short JSON error and a 4xx code, and never hurt the server or its data.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "server/sqlite_db.h"
#include "test_support.h"

using namespace PelkoServerTest;

namespace {

// One row of the table: what to send and the status that must come back. The name serves only to
// tell rows apart in failure messages.
struct BadRequest {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;  // empty: none
    bool signedIn;
    int status;
};

// Uses a new client for each request, so a connection the server closes after refusing one row
// does not affect the next. The result is empty when no answer arrived, which the caller must
// check before reading the status.
httplib::Result send(TestServer& server, const BadRequest& r, const std::string& auth) {
    httplib::Client c("127.0.0.1", server.port());
    httplib::Headers h;
    if (r.signedIn) h.emplace("Authorization", auth);
    // Null stands for "no type" and is not passed on: POST sends an empty type instead, PUT and
    // PATCH fall back to text/plain.
    const char* type = r.contentType.empty() ? nullptr : r.contentType.c_str();
    if (r.method == "GET") return c.Get(r.path, h);
    if (r.method == "POST") {
        return type ? c.Post(r.path, h, r.body, type) : c.Post(r.path, h, r.body, "");
    }
    if (r.method == "PUT") return c.Put(r.path, h, r.body, type ? type : "text/plain");
    if (r.method == "DELETE") return c.Delete(r.path, h);
    if (r.method == "PATCH") return c.Patch(r.path, h, r.body, type ? type : "text/plain");
    // A method not matched above is sent as OPTIONS, so a new method in the table needs its own
    // branch here.
    return c.Options(r.path, h);
}

const char* kForm = "application/x-www-form-urlencoded";

// A raw request line over a plain socket, for what no well-behaved client sends.
std::string rawExchange(int port, const std::string& request) {
    // Sends the bytes exactly as given, then collects whatever the server answers until it closes
    // the connection.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // A failed connect gives the same empty string as a connection closed without an answer.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Closing the sending side tells the server that nothing more will come. A request that
    // promises more body than it carries then ends at once instead of leaving the server waiting
    // for the rest.
    shutdown(fd, SHUT_WR);
    std::string out;
    char buf[4096];
    // Zero means the server closed the connection and a negative value means an error; both end
    // the loop, and what was read before is kept.
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

}  // namespace

// All rows share one server and one player, so harm done by any of them shows in a later row or in
// the profile read at the end.
TEST(BadInput, Table) {
    TestServer server;
    server.openSeason();
    auto p = server.newPlayer("tester");
    // 64 KiB is 65536 bytes, well over the cap of 16384. The login row "form under the cap" comes
    // to 11 + 12288 + 11 = 12310 bytes, so it passes the size check and fails on its credentials
    // with 401 instead of 413.
    std::string huge(64 * 1024, 'a');
    std::string hugeForm = "score=1&token=" + huge;
    // A known path with the wrong method gives 405, an unknown path 404. A field that is absent or
    // unreadable gives 400, while a sign-in code that is present but not valid, even an empty one,
    // gives 401.
    std::vector<BadRequest> cases = {
        {"unknown path", "GET", "/nope", "", "", true, 404},
        {"unknown path below a known one", "GET", "/oauth/games/extra", "", "", true, 404},
        {"trailing slash", "GET", "/oauth/games/", "", "", true, 404},
        {"path without leading part", "GET", "/", "", "", false, 404},
        {"GET on a POST endpoint", "GET", "/oauth/games/score", "", "", true, 405},
        {"GET on sign-in", "GET", "/api/v1/auth/login", "", "", false, 405},
        {"POST on a GET endpoint", "POST", "/oauth/users/profile", "a=1", kForm, true, 405},
        {"PUT", "PUT", "/oauth/games", "x", "", true, 405},
        {"DELETE", "DELETE", "/oauth/games/score", "", "", true, 405},
        {"PATCH", "PATCH", "/api/v1/play", "x", "", false, 405},
        {"OPTIONS", "OPTIONS", "/graphql", "", "", false, 405},
        {"GET on graphql", "GET", "/graphql", "", "", false, 405},
        {"score missing", "POST", "/oauth/games/score", "token=x", kForm, true, 400},
        {"score not a number", "POST", "/oauth/games/score", "score=ten&token=x", kForm, true, 400},
        {"broken escape", "POST", "/oauth/games/score", "score=%zz&token=x", kForm, true, 400},
        {"cut escape", "POST", "/oauth/games/score", "score=1%2", kForm, true, 400},
        {"form as JSON", "POST", "/oauth/games/score", R"({"score":1})", "application/json", true,
         415},
        {"form without type", "POST", "/api/v1/auth/login", "identifier=a&password=b", "text/plain",
         false, 415},
        {"huge form", "POST", "/oauth/games/score", hugeForm, kForm, true, 413},
        // Forms have the same 16 KiB cap as every body.
        {"form under the cap", "POST", "/api/v1/auth/login",
         "identifier=" + std::string(12 * 1024, 'i') + "&password=x", kForm, false, 401},
        {"huge graphql", "POST", "/graphql", "{\"query\":\"" + huge + "\"}", "application/json",
         false, 413},
        {"page zero", "GET", "/oauth/games/highscore?page=0&per_page=20", "", "", true, 400},
        {"negative page", "GET", "/oauth/games/highscore?page=-1&per_page=20", "", "", true, 400},
        {"page not a number", "GET", "/oauth/games/highscore?page=one&per_page=20", "", "", true,
         400},
        {"page too large", "GET", "/oauth/games/highscore?page=99999999999&per_page=20", "", "",
         true, 400},
        {"per_page zero", "GET", "/oauth/games/highscore?page=1&per_page=0", "", "", true, 400},
        {"per_page empty", "GET", "/oauth/games/highscore?page=1&per_page=", "", "", true, 400},
        {"per_page with junk", "GET", "/oauth/games/highscore?page=1&per_page=20abc", "", "", true,
         400},
        {"code missing", "POST", "/api/v1/auth/game", "client_id=1", kForm, false, 400},
        {"empty code", "POST", "/api/v1/auth/game", "code=&client_id=1", kForm, false, 401},
        {"binary code", "POST", "/api/v1/auth/game", "code=%00%ff%fe&client_id=1", kForm, false,
         401},
        {"game of another id", "GET", "/oauth/games/canfreeplay?game_id=99", "", "", true, 404},
        {"game id missing", "GET", "/oauth/games/freeplay", "", "", true, 400},
        {"game id overflow", "GET", "/oauth/games/freeplay?game_id=1111111111111111111111", "", "",
         true, 400},
        {"not signed in", "GET", "/oauth/users/profile", "", "", false, 401},
    };
    for (const auto& c : cases) {
        auto res = send(server, c, p.header());
        ASSERT_TRUE(res) << c.name << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
        // With exceptions turned off, a body that is not JSON parses to a discarded value, which
        // is no object, so the next check reports it with the row's name.
        Json j = Json::parse(res->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << c.name << ": " << res->body;
        // Either key is accepted, since GraphQL answers carry their errors in a list named
        // "errors".
        EXPECT_TRUE(j.contains("error") || j.contains("errors")) << c.name << ": " << res->body;
        // The limit also shows that a huge input is not echoed back in the error.
        EXPECT_LT(res->body.size(), 200u) << c.name;
        // Matches only the start of the value, so a charset after the type is allowed.
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u) << c.name;
    }
    // Still serving, and nothing was stored by any of it.
    Json profile = body(server.get("/oauth/users/profile", p.header()));
    // Some refused rows carried a readable score of 1, so 0 here shows that a refusal comes before
    // anything is stored.
    EXPECT_EQ(profile["current_score"], 0);
    EXPECT_EQ(profile["tokens"], 10);
}

TEST(BadInput, MalformedRequestLines) {
    TestServer server;
    for (std::string request : {
             std::string("GARBAGE\r\n\r\n"),
             std::string("GET /oauth/games HTTP/9.9\r\n\r\n"),
             std::string("FOO /oauth/games HTTP/1.1\r\nHost: x\r\n\r\n"),
             "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
             "GET /oauth/games HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'b') +
                 "\r\n\r\n",
             std::string(
                 "POST /oauth/games/score HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n"),
             std::string("POST /oauth/games/score HTTP/1.1\r\nHost: x\r\nContent-Length: "
                         "99999999999999999999\r\n\r\n"),
             std::string(
                 "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\n\r\nzz\r\n"),
         }) {
        std::string answer = rawExchange(server.port(), request);
        // The server may drop such a connection without a word, so an empty answer is accepted; if
        // it does answer, the status must be a 4xx.
        if (!answer.empty()) {
            EXPECT_TRUE(answer.rfind("HTTP/1.1 4", 0) == 0) << answer.substr(0, 80);
        }
    }
    // Creating a player and reading its profile shows that the server still takes ordinary
    // requests after all of the above.
    auto p = server.newPlayer("after");
    EXPECT_EQ(server.get("/oauth/users/profile", p.header())->status, 200);
}

// Requests that mean two things to two readers, or that smuggle a cut-off token in, are refused
// with the status that says so, and an over-large body is refused before the client sends it.
TEST(BadInput, AmbiguousRequestsAreRefused) {
    TestServer server;
    // The tokens in the cases below are real ones, so a refusal comes from how the request is
    // written and not from an unknown token.
    auto p = server.newPlayer("raw");
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // Each case pairs the expected start of the answer with the raw request. The strings with a
    // zero byte are built with an explicit length ("\0junk" is 5 bytes), because a plain C string
    // would end at the zero and send a valid token. The last case announces 100000 bytes but sends
    // none, so the 413 has to come from the headers alone.
    const std::pair<const char*, std::string> cases[] = {
        {"HTTP/1.1 400",
         "POST /oauth/games/start HTTP/1.1\r\nHost: x\r\nAuthorization: " + p.header() + "\r\n" +
             form + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello"},
        {"HTTP/1.1 401", "GET /oauth/users/profile HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                             p.header() + std::string("\0junk", 5) + "\r\n\r\n"},
        {"HTTP/1.1 401", "POST /api/v1/play HTTP/1.1\r\nHost: x\r\nX-Api-Token: Bearer " +
                             server.issue(PelkoServer::TokenKind::App, 1) + std::string("\0", 1) +
                             "\r\n" + form + "Content-Length: 0\r\n\r\n"},
        {"HTTP/1.1 413", "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n" + form +
                             "Content-Length: 100000\r\nExpect: 100-continue\r\n\r\n"},
    };
    for (auto& [status, request] : cases) {
        std::string answer = rawExchange(server.port(), request);
        // The answer must begin with the status. Unlike in the test above, an empty answer fails
        // here.
        EXPECT_EQ(answer.rfind(status, 0), 0u) << status << ": " << answer.substr(0, 80);
    }
    // The same length twice says one thing, and is taken.
    std::string same =
        rawExchange(server.port(),
                    "GET /oauth/users/profile HTTP/1.1\r\nHost: x\r\nAuthorization: " + p.header() +
                        "\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(same.rfind("HTTP/1.1 200", 0), 0u) << same.substr(0, 80);
}

TEST(BadInput, PostWithEmptyBodyIsAnEmptyForm) {
    TestServer server;
    server.openSeason(10, 1);
    auto p = server.newPlayer("empty");
    httplib::Client c("127.0.0.1", server.port());
    // The form carries no field at all; the player is known from the Authorization header alone.
    auto res = c.Post("/oauth/games/start", {{"Authorization", p.header()}}, "", kForm);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

// Many clients at once: balances and scores stay exact and the file stays sound.
TEST(BadInput, ConcurrentClients) {
    TestServerOptions options;
    // More threads than the 24 clients, so that the clients can be served at the same time and not
    // one after another.
    options.threads = 32;
    TestServer server(options);
    server.openSeason(100, 1);
    // The counts are chosen so that tokens run out: 24 clients try 24 * 15 = 360 starts, but hold
    // only 24 * 10 = 240 tokens. So 240 starts must succeed and 120 must be refused with 402.
    constexpr int kClients = 24;
    constexpr int kRounds = 15;
    constexpr int kStartingTokens = 10;
    std::vector<TestServer::Signed> players;
    for (int i = 0; i < kClients; ++i)
        players.push_back(server.newPlayer("c" + std::to_string(i), kStartingTokens));

    std::atomic<int> started{0};
    std::atomic<int> refused{0};
    std::atomic<int> failures{0};
    std::mutex failureMutex;
    std::vector<std::string> failureNotes;
    // Called from the client threads: the counter is atomic, but the list of notes needs the lock.
    // Failures are gathered here and reported by the main thread after the join.
    auto note = [&](const char* what, const httplib::Result& r) {
        ++failures;
        std::lock_guard lock(failureMutex);
        failureNotes.push_back(std::string(what) + ": " +
                               (r ? std::to_string(r->status) + " " + r->body
                                  : "no answer, " + httplib::to_string(r.error())));
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", server.port());
            // The list of players is complete before the first thread starts and does not change
            // afterwards, so the threads read it without a lock.
            const auto& me = players[i];
            // Every client also spends the tokens of its neighbour, so writers contend.
            const auto& other = players[(i + 1) % kClients];
            httplib::Headers mine{{"Authorization", me.header()}};
            for (int r = 0; r < kRounds; ++r) {
                // Even rounds (8 of 15) spend the client's own tokens, odd rounds (7) the
                // neighbour's. Each player thus faces 8 + 7 = 15 starts from two threads with 10
                // tokens to spend, so every balance has to reach zero.
                auto s = c.Post("/oauth/games/start",
                                {{"Authorization", (r % 2 ? other : me).header()}}, "", kForm);
                // Running out of tokens is an expected outcome here and is counted apart; any
                // other status, or no answer, is a failure.
                if (s && s->status == 200)
                    ++started;
                else if (s && s->status == 402)
                    ++refused;
                else
                    note("start", s);
                // Scores rise with each round and differ between clients: client 3 sends 300 to
                // 314.
                std::string form =
                    formEncode({{"score", std::to_string(i * 100 + r)}, {"token", me.header()}});
                auto sc = c.Post("/oauth/games/score", mine, form, kForm);
                if (!sc || sc->status != 200) note("score", sc);
                auto page = c.Get("/oauth/games/highscore?page=1&per_page=20", mine);
                if (!page || page->status != 200) note("page", page);
                // A broken escape mixed in with the good writes must be refused without disturbing
                // them.
                auto junk = c.Post("/oauth/games/score", mine, "score=%%%", kForm);
                if (!junk || junk->status != 400) note("junk", junk);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    for (const auto& n : failureNotes) ADD_FAILURE() << n;
    EXPECT_EQ(started, kClients * kStartingTokens);
    // Each start was either paid for or refused, with none lost: 240 + 120 = 360.
    EXPECT_EQ(started + refused, kClients * kRounds);

    int totalTokens = 0;
    for (int i = 0; i < kClients; ++i) {
        Json profile = body(server.get("/oauth/users/profile", players[i].header()));
        totalTokens += profile["tokens"].get<int>();
        // The score of the last round, which is also the player's highest: 314 for client 3.
        EXPECT_EQ(profile["current_score"], i * 100 + kRounds - 1);
    }
    EXPECT_EQ(totalTokens, 0);
    Json board =
        body(server.get("/oauth/games/highscore?page=1&per_page=100", players[0].header()));
    // Each player has one row on the board, however many scores were sent.
    EXPECT_EQ(board["pagination"]["total"], kClients);

    // Opens the same database file on a second connection while the server is still up, so the
    // check reads what was actually stored.
    PelkoServer::Db db(server.dbPath(), false);
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    // SQLite answers the integrity check with a single row "ok" when it finds no damage, and with
    // descriptions of the problems otherwise.
    EXPECT_EQ(check.text(0), "ok");
}
