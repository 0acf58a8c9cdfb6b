#include "server/server.h"

#include <sys/socket.h>

#include <ostream>
#include <thread>

namespace PelkoServer {

void HttpServer::raiseBacklog() {
    // Listening again on a listening socket only changes its backlog.
    ::listen(svr_sock_, SOMAXCONN);
}

Server::Server(ServerOptions options) : options_(std::move(options)) {
    store_ = std::make_unique<Store>(options_.dbPath);
    store_->purgeExpiredTokens(options_.clock());
    if (options_.ads) {
        ads_ = *options_.ads;
    } else {
        std::string path =
            options_.config.adsFile.empty() ? defaultAdsPath() : options_.config.adsFile;
        bool created = false;
        ads_ = AdsCatalogue::loadOrCreate(path, created);
        if (created) logLine("wrote the default ads file " + path);
    }
    auth_ =
        std::make_unique<Auth>(*store_, options_.config.login, options_.clock, options_.lifetimes);
    service_ = std::make_unique<Service>(
        Service{*store_, *auth_, ads_, options_.clock, options_.config.startingTokens,
                [this](const std::string& line) { logLine(line); }});

    std::size_t threads = options_.threads;
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_.set_payload_max_length(options_.maxBodyBytes);
    http_.set_keep_alive_max_count(1000);
    http_.set_tcp_nodelay(true);
    // httplib's default also sets SO_REUSEPORT, which would let a second server share a port
    // that is already taken instead of failing to bind.
    http_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    installRoutes(http_, *service_);
    if (options_.accessLog) {
        http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            // The path only: queries and headers may carry tokens.
            logLine(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }
}

Server::~Server() {
    stop();
    if (thread_.joinable()) thread_.join();
}

bool Server::bind() {
    if (options_.port == 0) {
        port_ = http_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else {
        if (!http_.bind_to_port("127.0.0.1", options_.port)) return false;
        port_ = options_.port;
    }
    http_.raiseBacklog();
    return true;
}

void Server::run() {
    running_ = true;
    if (!stopRequested_) http_.listen_after_bind();
    running_ = false;
}

bool Server::start() {
    if (!bind()) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Server::stop() {
    // httplib ignores a stop() that comes before its loop is running, so wait for the loop when
    // run() has begun; a run() that has not begun sees stopRequested_ and does not start it.
    stopRequested_ = true;
    while (running_ && !http_.is_running()) std::this_thread::yield();
    http_.stop();
}

void Server::logLine(const std::string& line) {
    if (!options_.log) return;
    std::lock_guard lock(logMutex_);
    *options_.log << "pelko-server: " << line << std::endl;
}

}  // namespace PelkoServer
