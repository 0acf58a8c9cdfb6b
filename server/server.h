// The stand-in game and content service as an object: tests run it in-process on a free port,
// `pelko-server serve` runs it in the foreground. Listens on 127.0.0.1 only.
#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/ads.h"
#include "server/auth.h"
#include "server/clock.h"
#include "server/config.h"
#include "server/http_front.h"
#include "server/routes.h"
#include "server/store.h"

namespace PelkoServer {

struct ServerOptions {
    std::string dbPath;
    int port = 8765;  // 0 picks a free one
    ServerConfig config;
    std::optional<AdsCatalogue> ads;  // given: used instead of reading config.adsFile
    std::size_t threads = 16;         // workers; only complete requests reach them
    std::size_t maxBodyBytes = 16 * 1024;
    FrontLimits limits;  // connection caps and deadlines (its workers and body cap come from above)
    Clock clock = systemNow;
    std::ostream* log = nullptr;  // error lines (and the access log when asked for)
    bool accessLog = false;
    TokenLifetimes lifetimes;
};

class Server {
  public:
    // Opens the store and the ads file; throws SqlError, AdsError or ConfigError.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1:port and gives the port; false when it cannot.
    bool bind();
    // Serves until stop(); call after bind().
    void run();
    // bind() and run() on a thread of its own; false when the bind fails.
    bool start();
    // Safe from any thread; run() returns soon after.
    void stop();

    int port() const { return port_; }
    Store& store() { return *store_; }
    Auth& auth() { return *auth_; }

  private:
    void logLine(const std::string& line);

    ServerOptions options_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Auth> auth_;
    AdsCatalogue ads_;
    std::unique_ptr<Service> service_;
    Router router_;
    std::unique_ptr<HttpFront> http_;
    std::thread thread_;
    std::mutex logMutex_;
    int port_ = 0;
};

}  // namespace PelkoServer
