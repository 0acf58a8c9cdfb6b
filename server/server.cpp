/*
 * Builds the service from its options and runs it. A request goes from HttpFront through
 * Router::dispatch to a handler, which works on the store, auth and ads that Service refers to.
 * Callers use bind() and then run(), or start() for both.
 */
#include "server/server.h"

#include <ostream>
#include <thread>

namespace PelkoServer {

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
    // Service keeps references to the store, auth and ads, so all three must be in place first and
    // must not be replaced later.
    service_ = std::make_unique<Service>(
        Service{*store_, *auth_, ads_, options_.clock, options_.config.startingTokens,
                [this](const std::string& line) { logLine(line); }});

    installRoutes(router_, *service_);
    FrontLimits limits = options_.limits;
    limits.workers = options_.threads;
    limits.maxBodyBytes = options_.maxBodyBytes;
    http_ = std::make_unique<HttpFront>(
        limits, [this](const httplib::Request& req, httplib::Response& res) {
            router_.dispatch(req, res);
        });
    if (options_.accessLog) {
        http_->setLogger([this](const httplib::Request& req, const httplib::Response& res) {
            // The path only: queries and headers may carry tokens.
            logLine(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }
}

Server::~Server() {
    // Must come before the join, which would otherwise wait for a run() that nobody has told to
    // end.
    stop();
    if (thread_.joinable()) thread_.join();
}

bool Server::bind() {
    port_ = http_->bind(options_.port);
    return port_ > 0;
}

void Server::run() {
    http_->run();
}

bool Server::start() {
    // Binding on the caller's thread lets a failure be returned and makes port() valid before the
    // new thread begins.
    if (!bind()) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Server::stop() {
    http_->stop();
}

void Server::logLine(const std::string& line) {
    if (!options_.log) return;
    std::lock_guard lock(logMutex_);
    *options_.log << "pelko-server: " << line << std::endl;
}

}  // namespace PelkoServer
