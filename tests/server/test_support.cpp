/*
 * Runs a real server inside the test process and talks to it over HTTP on the local machine. The
 * constructor prepares a temporary folder, a settable clock and the options, then starts the
 * server; the request helpers build headers and form bodies and send each request through a new
 * client. Players, tokens and seasons skip HTTP and go straight to the store and the auth object,
 * which share the server's state. Answers pass through body(), which turns a missing or unreadable
 * one into a test failure.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace PelkoServerTest {

using namespace PelkoServer;

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pelko-server-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a string it may
    // change.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code version reports trouble without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

// The temporary folder is made even when the caller names a database, because the ads file lives
// there. A caller's database stays outside it and outlives this server, which restart tests rely
// on.
TestServer::TestServer(TestServerOptions options)
    : dir_(std::make_unique<TempDir>()),
      now_(std::make_shared<std::atomic<std::int64_t>>(kStartTime)) {
    dbPath_ = options.dbPath.empty() ? dir_->file("server.db") : options.dbPath;
    ServerOptions server;
    server.dbPath = dbPath_;
    // Port 0 lets the system choose a free port, so servers can run side by side.
    server.port = 0;
    server.threads = options.threads;
    server.limits = options.limits;
    server.ads = options.ads;
    server.config.adsFile = dir_->file("ads.json");
    if (options.withLogin) {
        // Few iterations keep the tests quick; the format and the check are the real ones.
        server.config.login = LoginAccount{kTestIdentifier, hashPassword(kTestPassword, 1000)};
    }
    // The clock captures a copy of the shared pointer rather than this object, so the time value
    // lives as long as the server can ask for it.
    auto now = now_;
    server.clock = [now] { return now->load(); };
    server_ = std::make_unique<Server>(server);
    if (!server_->start()) throw std::runtime_error("cannot start the test server");
}

TestServer::~TestServer() {
    // The server goes first, so its files are closed before the folder is removed.
    server_.reset();
}

TestServer::Signed TestServer::newPlayer(const std::string& name, std::int64_t tokens,
                                         const std::string& email) {
    std::int64_t id = store().createPlayer({name, name + " Full", email, tokens}, now());
    return {id, issue(TokenKind::Service, id)};
}

std::string TestServer::issue(TokenKind kind, std::int64_t playerId) {
    return server_->auth().issue(kind, playerId);
}

void TestServer::openSeason(std::int64_t prize, std::int64_t tokensPerGame) {
    store().setSeason({now() + 7 * 86400, prize, tokensPerGame});
}

namespace {

httplib::Client client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
}

httplib::Headers baseHeaders(const std::string& authorization) {
    httplib::Headers h{{"Accept", "application/json"}};
    // An empty text means no header at all, which differs from sending a bare "Bearer ".
    if (!authorization.empty()) h.emplace("Authorization", authorization);
    return h;
}

}  // namespace

httplib::Result TestServer::get(const std::string& path, const std::string& authorization) {
    return client(port()).Get(path, baseHeaders(authorization));
}

httplib::Result TestServer::postForm(const std::string& path, const Fields& fields,
                                     const std::string& authorization,
                                     const httplib::Headers& extra) {
    auto headers = baseHeaders(authorization);
    // Headers may repeat, so this adds to the basic ones and does not replace any with the same
    // name.
    headers.insert(extra.begin(), extra.end());
    return client(port()).Post(path, headers, formEncode(fields),
                               "application/x-www-form-urlencoded");
}

// Sends exactly the headers it is given, without the basic ones.
httplib::Result TestServer::postRaw(const std::string& path, const std::string& body,
                                    const std::string& contentType,
                                    const httplib::Headers& headers) {
    return client(port()).Post(path, headers, body, contentType);
}

Json body(const httplib::Result& res) {
    if (!res) {
        ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
        // The failure is recorded but the test runs on. Looking up a key in the null value gives
        // null again, so later comparisons fail without a crash.
        return nullptr;
    }
    // The false turns off exceptions, so bad text comes back as a discarded value.
    Json j = Json::parse(res->body, nullptr, false);
    if (j.is_discarded()) {
        ADD_FAILURE() << "not JSON: " << res->body;
        return nullptr;
    }
    return j;
}

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

// Names and values are encoded separately, so a value cannot break the form: code "a&b" with
// client_id "1" becomes code=a%26b&client_id=1. No fields give an empty body.
std::string formEncode(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out +=
            httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
    }
    return out;
}

}  // namespace PelkoServerTest
