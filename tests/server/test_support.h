// A pelko-server run in-process on a free 127.0.0.1 port, and HTTP helpers to talk to it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/server.h"

namespace PelkoServerTest {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kTestIdentifier = "tester@pelko.local";
inline constexpr const char* kTestPassword = "correct horse battery";
inline constexpr std::int64_t kStartTime = 1'800'000'000;  // 2027-01-15, inside 32 bits

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct TestServerOptions {
    bool withLogin = true;
    std::optional<PelkoServer::AdsCatalogue> ads = PelkoServer::AdsCatalogue::defaults();
    std::string dbPath;  // empty: a fresh file in the server's own temporary folder
    std::size_t threads = 16;
    PelkoServer::FrontLimits limits;
};

class TestServer {
  public:
    explicit TestServer(TestServerOptions options = {});
    ~TestServer();

    int port() const { return server_->port(); }
    PelkoServer::Store& store() { return server_->store(); }
    std::string dbPath() const { return dbPath_; }
    std::string adsPath() const { return dir_->file("ads.json"); }

    // The clock the server reads; tests move it.
    void setNow(std::int64_t now) { *now_ = now; }
    std::int64_t now() const { return *now_; }
    void advance(std::int64_t seconds) { *now_ += seconds; }

    // A new player with a live service token (as the sign-in exchanges would give).
    struct Signed {
        std::int64_t id;
        std::string token;
        std::string header() const { return "Bearer " + token; }
    };
    Signed newPlayer(const std::string& name, std::int64_t tokens = 10,
                     const std::string& email = "");
    std::string issue(PelkoServer::TokenKind kind, std::int64_t playerId);
    void openSeason(std::int64_t prize = 100, std::int64_t tokensPerGame = 3);

    httplib::Result get(const std::string& path, const std::string& authorization = "");
    httplib::Result postForm(const std::string& path, const Fields& fields,
                             const std::string& authorization = "",
                             const httplib::Headers& extra = {});
    httplib::Result postRaw(const std::string& path, const std::string& body,
                            const std::string& contentType, const httplib::Headers& headers = {});

  private:
    std::unique_ptr<TempDir> dir_;
    std::string dbPath_;
    std::shared_ptr<std::atomic<std::int64_t>> now_;
    std::unique_ptr<PelkoServer::Server> server_;
};

// The body as JSON; a failed assertion (and null) when it is not.
Json body(const httplib::Result& res);
std::vector<std::string> keys(const Json& object);

// URL-encodes one form value the way the game's HTTP client does.
std::string formEncode(const Fields& fields);

}  // namespace PelkoServerTest
